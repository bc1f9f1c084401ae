#pragma once
// Where the sandbox head-end serves its HbbTV red-button application. The
// middleware's application list points here, so a channel opened with HbbTV
// switched on starts this application in the player.

// Path of the application's start document below the head-end's base address.
// Served as "application/vnd.hbbtv.xhtml+xml"; its scripts and pictures sit
// beside it and in the parent folders, so the relay has to walk up the base.
inline constexpr const char *HbbTVAppPath = "/hbbtv/apps/redbutton/index.xhtml";

// DVB triplet (onid.tsid.sid) the middleware reports together with the
// application; the application shows the channel the polyfill tells it.
inline constexpr const char *HbbTVAppTriplet = "1.1019.10302";
