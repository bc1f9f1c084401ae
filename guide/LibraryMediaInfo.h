#pragma once
// The record a library page hands to the main window to play a replay or a
// recording.

#include "platform/DateTime.h"

#include <QString>

struct TMediaInfo {
    QString Url;
    QString Picture;
    QString Title;
    QString Name;
    TDateTime Time = 0;
    TDateTime Duration = 0;
    QString Description;

    void Clear() { *this = TMediaInfo(); }
};
