// lumaro-inspect epg and smartepg on sound and damaged files.
#include "data/EPGBuffer.h"
#include "data/SmartEPG.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds a guide store holding two events on channel 7 and returns its serialised bytes. The clock
// is pinned to half a day past the events' date while the events are added, then released, so the
// bytes do not depend on when the test runs and later tests see the real clock again.
QByteArray GuideBytes()
{
    SetNowOverride([] { return EncodeDate(2026, 5, 11) + 0.5; });
    TEPGBuffer store;
    const char *titles[] = {"Tagesschau", "Tatort"};
    for (int i = 0; i < 2; ++i) {
        TEPGClass e;
        e.SetEPGChannelID(7);
        e.SetEventID(static_cast<uint32_t>(100 + i));
        // Event 0 starts at 20:00 and lasts 15 minutes. Event 1 starts at 20:00 + 1 × 15 min =
        // 20:15 and lasts 90 minutes, which is the row asserted later.
        e.SetTime(EncodeDate(2026, 5, 11) + EncodeTime(20, 0, 0, 0) + i * 15 * OneMinute);
        e.SetDuration((i == 0 ? 15 : 90) * OneMinute);
        e.SetTitle(QString::fromUtf8(titles[i]));
        e.SetDescription(QStringLiteral("Zeile 1\nZeile 2"));
        store.AddEntry(&e, true);
    }
    const QByteArray data = store.SaveToBytes();
    SetNowOverride(nullptr);
    return data;
}

TEST(InspectEpg, PrintsLinesAndJson)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("epgbuffer.db");
    WriteAll(file, GuideBytes());

    const TInspectRun lines = RunInspect({"epg", file});
    ASSERT_EQ(lines.ExitCode, 0) << lines.Err.toStdString();
    EXPECT_TRUE(lines.Out.contains("version: 274"));
    EXPECT_TRUE(lines.Out.contains("events: 2"));
    EXPECT_TRUE(lines.Out.contains("7\t101\t2026-05-11 20:15:00\t90\tTatort"));
    // The line form escapes the description's newline as a backslash and n, so each event stays on
    // one output line. The JSON form at the end keeps the real newline.
    EXPECT_TRUE(lines.Out.contains("Zeile 1\\nZeile 2"));

    const TInspectRun json = RunInspect({"epg", file, "--json"});
    ASSERT_EQ(json.ExitCode, 0);
    const QJsonObject root = QJsonDocument::fromJson(json.Out.toUtf8()).object();
    EXPECT_EQ(root["eventCount"].toInt(), 2);
    // Events are grouped per channel; the store has only channel 7, so index 0 holds both events.
    const QJsonArray events = root["channels"].toArray().at(0).toObject()["events"].toArray();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.at(1).toObject()["title"].toString(), "Tatort");
    EXPECT_EQ(events.at(1).toObject()["description"].toString(), "Zeile 1\nZeile 2");
}

TEST(InspectEpg, RejectsDamagedFiles)
{
    QTemporaryDir dir;
    const QByteArray good = GuideBytes();
    QByteArray oldVersion = good;
    // 274 and 273 differ only in their low byte, so replacing the first byte makes the file claim
    // version 273 if that byte holds the version's low byte. The reader must name that version in
    // its message.
    oldVersion[0] = static_cast<char>(273 & 0xFF);
    struct {
        const char *Name;
        QByteArray Data;
        const char *Message;
    } cases[] = {
        {"cut", good.left(good.size() - 3), "damaged event record"},
        {"old version", oldVersion, "unsupported format version 273"},
        {"empty", QByteArray(), "too short"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = dir.filePath(c.Name);
        WriteAll(file, c.Data);
        const TInspectRun run = RunInspect({"epg", file});
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_TRUE(run.Err.contains(c.Message)) << run.Err.toStdString();
    }
    EXPECT_EQ(RunInspect({"epg", dir.filePath("missing")}).ExitCode, 1);
    // A missing file is a read failure (1), and a missing file argument is a usage error (2).
    EXPECT_EQ(RunInspect({"epg"}).ExitCode, 2);
}

TEST(InspectSmartEpg, PrintsSearchesAndRejectsDamage)
{
    TSearchList list;
    TCriteriaList *search = list.Add(new TCriteriaList);
    search->SetTitle("Krimis");
    auto *title = new TCriteria;
    title->_Type = ctTitle;
    title->Comparer = ccContain;
    title->SearchString = "Tatort";
    search->Add(title);
    auto *duration = new TCriteria;
    duration->_Type = ctDuration;
    duration->Comparer = ccBetween;
    // Durations are fractions of a day: 30 / 1440 is 30 minutes and 90 / 1440 is 90 minutes, which
    // the printout renders as "30 min und 90 min".
    duration->SearchFrom = 30.0 / 1440;
    duration->SearchTo = 90.0 / 1440;
    search->Add(duration);

    QTemporaryDir dir;
    const QString file = dir.filePath("smartepg.db");
    const QByteArray data = list.SaveToBytes();
    WriteAll(file, data);
    const TInspectRun run = RunInspect({"smartepg", file});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains("searches: 1"));
    EXPECT_TRUE(run.Out.contains(QString::fromUtf8("Titel enthält \"Tatort\"")));
    EXPECT_TRUE(run.Out.contains("Dauer liegt zwischen 30 min und 90 min"));

    // Cutting two bytes off a valid file and writing plain text both have to fail with exit code
    // 1. The first must also say "damaged".
    WriteAll(file, data.left(data.size() - 2));
    const TInspectRun cut = RunInspect({"smartepg", file});
    EXPECT_EQ(cut.ExitCode, 1);
    EXPECT_TRUE(cut.Err.contains("damaged"));
    WriteAll(file, "not a smart-EPG file");
    EXPECT_EQ(RunInspect({"smartepg", file}).ExitCode, 1);
}

} // namespace
