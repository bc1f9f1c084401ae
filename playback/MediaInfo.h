#pragma once
// One replay or finished recording to play: the library pages fill it, the
// main window passes it on and the video window plays it.

#include "platform/DateTime.h"

#include <QString>

struct TMediaInfo {
    QString Url;
    QString Picture;
    QString Title;
    QString Name;
    TDateTime Time = 0;       // local start; 0 when unknown
    TDateTime Duration = 0;   // length as a date-time difference
    QString Description;

    void Clear() { *this = TMediaInfo(); }
    bool IsEmpty() const { return Url.isEmpty(); }
};
