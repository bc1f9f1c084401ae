#pragma once
// The sandbox's programme guide: for every demo channel about 35 programmes a
// day, generated from the channel id and the date alone, so the guide, the
// recordings and the replay offer always agree, on every run, without a
// database. A day always runs from 00:00 to 24:00 local time and has a
// programme starting at 20:15.

#include "DemoLineup.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <vector>

struct TDemoShow {
    int64_t Channel = 0;
    int64_t Serial = 0;        // entry number, unique within the channel
    QDateTime Start;           // local
    QDateTime End;
    QString Title;
    QString Subtitle;
    QString Description;
    bool Recordable = false;   // usage rights allow a network recording

    int DurationMinutes() const { return static_cast<int>(Start.secsTo(End) / 60); }
    QString ExtRef() const;       // "<serial>-1"
    QString UsageRights() const;  // 16 characters; position 6 is the recording right
    QString GnId() const;
    QString RecFileId() const;
    QString PicturePath() const;  // below the base address
};

// The programmes of one local day of AChannel, in time order.
std::vector<TDemoShow> DemoDay(const TDemoChannel &AChannel, QDate ADate);

// The programme of AChannel that starts at AUtcStart (milliseconds since
// 1970), if any.
bool FindDemoShow(int64_t AChannel, int64_t AUtcStartMs, TDemoShow &AShow);

// One channel's guide document: ADays days from AFirst. With AWithRights the
// shows carry "usage-rights" and "recFileId" (the rights-info variant). A
// channel the line-up does not know gives a document without channel.
QByteArray DemoGuideXml(const QString &ABase, int64_t AChannel, QDate AFirst, int ADays, bool AWithRights);

// ISO 8601 local time with its offset, "2026-12-12T20:15:00+01:00".
QByteArray IsoLocal(const QDateTime &ALocal);
