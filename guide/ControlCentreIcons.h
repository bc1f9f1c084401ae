#pragma once
// The control centre's icons, drawn as vector shapes so they stay sharp at
// every screen scale. Indexes are those of the side menu's icon list.

#include <QIcon>

enum class TMenuIcon {
    Home = 0,
    Guide = 1,
    Replay = 2,
    Settings = 3,
    Exit = 4,
    Favorite = 5,      // filled star
    NotFavorite = 6,   // empty star
    Recordings = 7,
    Archive = 8,
    Search = 9,
    Shadow = 10,
    Plus = 11,
    Portal = 12,
};

// The icon; made once and kept.
QIcon ControlCentreIcon(TMenuIcon AIcon);
