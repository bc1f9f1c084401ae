#pragma once
// Play state shared by the web player host and the player facade; the values
// and their order are passed through unchanged between them.

enum class TMediaState { Unavailable = 0, Playing = 1, Stopped = 2 };
