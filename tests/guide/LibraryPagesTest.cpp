// The library pages against the sandbox head-end: replay day filter, search
// and header rows, the selection handed over for playing, archive and
// recordings lists with the quota, deleting, and the empty states.

#include "data/ChannelList.h"
#include "guide/LibraryPages.h"
#include "guide/LibraryRows.h"
#include "headend/MiddlewareRoutes.h"
#include "services/QuentaRecorder.h"
#include "support/AccessibilitySupport.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QLocale>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

TMiddlewareState &Mw()
{
    // Shortcut to the middleware state of the shared sandbox head-end.
    return THeadEndSuite::HeadEnd().State<TMiddlewareState>();
}

QByteArray Show(int AChannel, const char *ATopic, const char *ATitle, const QDateTime &AStart, bool AWithVideo = true)
{
    const QString fmt = QStringLiteral("yyyy-MM-ddTHH:mm:ssZ");
    return "{\"channelId\":" + QByteArray::number(AChannel) + ",\"title\":{\"content\":\"" + ATopic
           + "\"},\"subtitle\":{\"content\":\"" + ATitle + "\"},\"description\":{\"content\":\"Beschreibung "
           + ATopic + "\"},\"start\":\"" + AStart.toUTC().toString(fmt).toLatin1() + "\",\"end\":\""
           + AStart.addSecs(45 * 60).toUTC().toString(fmt).toLatin1()
           + "\",\"imageUrl\":\"http://127.0.0.1:1/bild.png\",\"recordingData\":{\"streamUrl\":\""
           + (AWithVideo ? "http://replay/" + QByteArray::number(AChannel) + "/" + ATopic : QByteArray()) + "\"}}";
}

QDateTime LocalAt(int ADaysBack, int AHour)
{
    // Whole hours in local time, so LocalAt(0, 0) is today's midnight and LocalAt(1, 20) is 20:00
    // yesterday; this keeps the day filter in step with local days.
    return QDateTime(QDate::currentDate().addDays(-ADaysBack), QTime(AHour, 0));
}

QStringList Shown(const TLibraryModel &AModel)
{
    QStringList lines;
    for (const TLibraryRow &row : AModel.Rows())
        lines << (row.Header ? QStringLiteral("# ") + row.Channel : row.Detail);
    return lines;
}

class LibraryPagesTest : public THeadEndSuite {
protected:
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        Mw().Reset();
        HeadEnd().ClearFaults();
        // Only channel 27 ("Sender 27") is known, so recordings on channel 27 get a name and those
        // on other channels do not.
        ChannelList().Clear();
        TBaseChannel c;
        c.SetID(27);
        c.SetName(QStringLiteral("Sender 27"));
        ChannelList().Add(&c);
    }
    void TearDown() override
    {
        HeadEnd().ClearFaults();
        ChannelList().Clear();
    }
    // Building the page starts the replay request, and this waits for its first response. It uses
    // EXPECT because gtest ASSERT macros work only in functions returning void.
    static std::unique_ptr<TframeReplay> OpenReplay()
    {
        auto page = std::make_unique<TframeReplay>();
        EXPECT_TRUE(WaitFor([&] { return page->Responses() > 0; }));
        return page;
    }
    // Puts recordings into the head-end's state for AUser and loads them.
    static void GiveRecordings(const QString &AUser)
    {
        // Milliseconds, matching QDateTime::currentMSecsSinceEpoch.
        const int64_t now = QDateTime::currentMSecsSinceEpoch(), hour = 3600000;
        // Ids are taken from the user's ANext counter, so each added recording gets a fresh id.
        Mw().WithUser(AUser, [&](TMiddlewareState::TUser &AState, int32_t &ANext) {
            const auto add = [&](int64_t AChannel, int64_t AStart, const char *ATitle) {
                TDemoRecording r;
                r.Id = ANext++;
                r.Channel = AChannel;
                r.StartMs = AStart;
                r.EndMs = AStart + hour;
                r.Title = QString::fromUtf8(ATitle);
                r.Subtitle = QStringLiteral("Folge");
                r.Picture = QStringLiteral("/pictures/27/1.png");
                AState.Items.push_back(r);
            };
            // Two recordings ended in the past, 30 and 50 hours ago, and belong to the archive;
            // the future one on the unknown channel 99 is scheduled.
            add(27, now - 30 * hour, "Fertig gestern");
            add(99, now + 20 * hour, "Geplant morgen");
            add(27, now - 50 * hour, "Fertig vorgestern");
            return 0;
        });
        QuentaRecorder().SetUserId(AUser);
        // Loads the new recordings into the recorder for that user; the ASSERT aborts the helper
        // if the head-end fails.
        ASSERT_TRUE(QuentaRecorder().Update());
    }
};

} // namespace

TEST_F(LibraryPagesTest, ReplayDayFilterSearchAndHeaders)
{
    // Channel 15 only gets shows without a stream URL, which tests how the page treats a channel
    // with no video.
    Mw().SetReplayChannelsReply(
        R"([{"id":7,"name":"Sieben","channelLogo":""},{"id":12,"name":"Zwölf","channelLogo":""},{"id":15,"name":"Ohne Video","channelLogo":""}])");
    // Only "Tatort" (00:01 today) falls on today; the other four shows are yesterday.
    Mw().SetReplayShowsReply("[" + Show(7, "Tatort", "Der Fall", LocalAt(0, 0).addSecs(60)) + ","
                             + Show(7, "Polizeiruf", "Gestern Abend", LocalAt(1, 20)) + ","
                             + Show(12, "Nachrichten", "Spät", LocalAt(1, 22)) + ","
                             + Show(15, "Kaputt", "Ohne Adresse", LocalAt(1, 19), false) + ","
                             + Show(15, "Kaputt", "Auch ohne", LocalAt(1, 21), false) + "]");
    auto page = OpenReplay();
    // The page opens on day 0, today, so only Sieben's Tatort is listed.
    EXPECT_EQ(QStringList({QStringLiteral("# Sieben"), QStringLiteral("Der Fall")}), Shown(*page->Rows()));

    // The second day button selects yesterday, which is day filter 1.
    page->FDays[1]->click();
    EXPECT_EQ(1, page->DayFilter());
    // Channel 15 keeps its header even though none of its shows has a video address, so no row
    // follows it.
    EXPECT_EQ(QStringList({QStringLiteral("# Sieben"), QStringLiteral("Gestern Abend"), QString::fromUtf8("# Zwölf"),
                           QString::fromUtf8("Spät"), QStringLiteral("# Ohne Video")}),
              Shown(*page->Rows()))
        << "a channel without any video address keeps its header";
    const TLibraryRow &row = page->Rows()->Rows()[1];
    // Row text is the topic, a blank line, then the description; the channel text ends with the
    // local 20:00 start and the 45-minute end.
    EXPECT_EQ(QStringLiteral("Polizeiruf\r\n\r\nBeschreibung Polizeiruf"), row.Text);
    EXPECT_TRUE(row.Channel.endsWith(QStringLiteral(" 20:00 - 20:45"))) << "shown in local time";

    // The search ignores the day and the letter case, and is used once.
    page->Search(QStringLiteral("TATORT"));
    // The search found today's Tatort while yesterday was selected, and the upper-case query still
    // matched.
    EXPECT_EQ(QStringList({QStringLiteral("# Sieben"), QStringLiteral("Der Fall")}), Shown(*page->Rows()));
    // The query matches the description "Beschreibung Nachrichten" regardless of case.
    page->Search(QStringLiteral("beschreibung NACHRICHTEN"));
    EXPECT_EQ(QStringList({QString::fromUtf8("# Zwölf"), QString::fromUtf8("Spät")}), Shown(*page->Rows()));
    page->FillReplay();
    // The refill is back on the yesterday filter: headers Sieben, Zwölf and Ohne Video plus two
    // shows make five rows.
    EXPECT_EQ(5, page->Rows()->rowCount()) << "the next refill uses the day filter again";
    page->Search(QStringLiteral("gibt es nicht"));
    EXPECT_TRUE(page->EmptyText().contains(QStringLiteral("gibt es nicht")));
}

TEST_F(LibraryPagesTest, DayButtonsNameTheDaysInTheUsersLanguage)
{
    auto page = OpenReplay();
    // A default-constructed QLocale copies the current default, so it can be restored afterwards.
    const QLocale previous;
    // The clock is fixed at noon (+ 0.5 of a day) on a Sunday, so the labels do not depend on the
    // real date.
    SetNowOverride([] { return EncodeDate(2026, 12, 13) + 0.5; });   // a Sunday
    const struct {
        QLocale Locale;
        // Button i stands for i days back: index 2 is the Friday and index 6 the Monday. Only the
        // weekday name follows the locale; the day.month part stays the same.
        const char *Day3, *Day7;
    } cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), "Fr, 11.12", "Mo, 07.12"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "Fri, 11.12", "Mon, 07.12"},
    };
    for (const auto &c : cases) {
        QLocale::setDefault(c.Locale);
        // Entering the page labels the day buttons again with the current default locale.
        page->EnterPage();
        EXPECT_EQ(QString::fromUtf8(c.Day3), page->FDays[2]->text());
        EXPECT_EQ(QString::fromUtf8(c.Day7), page->FDays[6]->text());
    }
    // Restores the locale and the real clock so later tests are unaffected.
    QLocale::setDefault(previous);
    SetNowOverride({});
}

TEST_F(LibraryPagesTest, ReplaySelectionBecomesTheMediaToPlay)
{
    Mw().SetReplayChannelsReply(R"([{"id":7,"name":"Sieben","channelLogo":""}])");
    // The second show has an empty subtitle, so its description stands alone.
    Mw().SetReplayShowsReply("[" + Show(7, "Tatort", "Der Fall", LocalAt(0, 0).addSecs(120)) + "," +
                             Show(7, "Nur Thema", "", LocalAt(0, 0).addSecs(3600)) + "]");
    auto page = OpenReplay();
    // One Sieben header followed by its two shows.
    ASSERT_EQ(3, page->Rows()->rowCount());
    page->SelectRow(0);
    EXPECT_TRUE(page->MediaInfo().Url.isEmpty()) << "a header selects nothing";
    page->SelectRow(1);
    const TMediaInfo &info = page->MediaInfo();
    EXPECT_EQ(QStringLiteral("http://replay/7/Tatort"), info.Url);
    EXPECT_EQ(QStringLiteral("Tatort"), info.Title);
    EXPECT_EQ(QStringLiteral("Sieben"), info.Name);
    EXPECT_EQ(QStringLiteral("Der Fall\r\n\r\nBeschreibung Tatort"), info.Description);
    // Durations are in day units; Show makes every show 45 minutes long.
    EXPECT_NEAR(45 * OneMinute, info.Duration, 1e-9);
    // Compared within one second, because the local start goes through a date conversion.
    EXPECT_NEAR(DateTimeFromQt(LocalAt(0, 0).addSecs(120)), info.Time, OneSecond) << "local time";
    page->SelectRow(2);
    EXPECT_EQ(QStringLiteral("Beschreibung Nur Thema"), page->MediaInfo().Description) << "no subtitle: description alone";

    TMediaInfo played;
    bool forced = true;
    page->OnLoadMedia = [&](const TMediaInfo &AInfo, bool AForceNew) {
        played = AInfo;
        forced = AForceNew;
    };
    // Plays the last selection (row 2) with force-new false, and both are passed to OnLoadMedia
    // unchanged.
    page->PlaySelected(false);
    EXPECT_EQ(QStringLiteral("Nur Thema"), played.Title);
    EXPECT_FALSE(forced);
}

TEST_F(LibraryPagesTest, EmptyReplayOfferSaysSo)
{
    Mw().SetReplayChannelsReply(R"([{"id":7,"name":"Sieben","channelLogo":""}])");
    Mw().SetReplayShowsReply("[]");
    auto page = OpenReplay();
    EXPECT_EQ(0, page->Rows()->rowCount());
    EXPECT_EQ(QStringLiteral("Zurzeit gibt es keine Replay-Sendungen."), page->EmptyText());
}

TEST_F(LibraryPagesTest, QuotaTextFollowsTheAccount)
{
    const struct {
        int Account, Available;
        const char *Text;
    } cases[] = {{0, 0, "0%"}, {-5, 0, "0%"}, {600, 600, "0%"}, {600, 300, "50%"}, {600, 0, "100%"}, {300, 299, "0%"}, {300, 298, "1%"}};
    for (const auto &c : cases)
        EXPECT_EQ(QString::fromUtf8(c.Text), RecordingQuota(c.Account, c.Available).Text) << c.Account << " " << c.Available;
}

TEST_F(LibraryPagesTest, ArchiveShowsFinishedRecordingsAndTheListTheOthers)
{
    GiveRecordings(QStringLiteral("library-user"));
    Mw().SetQuota(QStringLiteral("library-user"), 0);
    // The kind picks the list: the archive page lists finished recordings, and the scheduled page
    // lists the rest.
    TframeRecordings archive(TframeRecordings::TKind::Archive);
    TframeRecordings scheduled(TframeRecordings::TKind::Scheduled);
    archive.EnterPage();
    scheduled.EnterPage();
    EXPECT_EQ(QStringList({QStringLiteral("Fertig gestern"), QStringLiteral("Fertig vorgestern")}), Shown(*archive.Rows()));
    EXPECT_EQ(QStringList{QStringLiteral("Geplant morgen")}, Shown(*scheduled.Rows()));
    EXPECT_EQ(QStringLiteral("0%"), archive.lblPercentage->text());
    EXPECT_EQ(QStringLiteral("0%"), scheduled.lblPercentage->text());
    EXPECT_EQ(QStringLiteral("lvArchive"), archive.lvList->objectName());
    EXPECT_EQ(QStringLiteral("lvRecordings"), scheduled.lvList->objectName());

    const TLibraryRow &done = archive.Rows()->Rows().front();
    // The channel text is the channel name, three tabs, a clock symbol and then the time;
    // recordings on the unknown channel 99 start directly with the tabs.
    EXPECT_TRUE(done.Channel.startsWith(QString::fromUtf8("Sender 27\t\t\t\U0001F551 ")));
    EXPECT_TRUE(done.Availability.startsWith(QString::fromUtf8("Verfügbar bis: ")));
    EXPECT_FALSE(done.StreamUrl.isEmpty());
    EXPECT_TRUE(scheduled.Rows()->Rows().front().Channel.startsWith(QString::fromUtf8("\t\t\t\U0001F551 ")))
        << "an unknown channel leaves the name empty";

    TMediaInfo played;
    archive.OnLoadMedia = [&](const TMediaInfo &AInfo, bool) { played = AInfo; };
    // A double-click on a row hands that recording over for playing.
    emit archive.lvList->doubleClicked(archive.Rows()->index(0));
    EXPECT_EQ(done.StreamUrl, played.Url);
    EXPECT_EQ(QStringLiteral("Fertig gestern"), played.Title);
    EXPECT_TRUE(played.Name.isEmpty());
    // One hour of recording is 1/24 of a day; archived recordings carry no channel name in the
    // media info.
    EXPECT_NEAR(1.0 / 24, played.Duration, 1e-6);

    Mw().SetQuota(QStringLiteral("library-user"), 600);
    scheduled.EnterPage();
    // With a quota of 600, the three one-hour recordings use 180, which is 30%; the progress bar
    // shows that as 180 of 600.
    EXPECT_EQ(QStringLiteral("30%"), scheduled.lblPercentage->text()) << "three hours of ten";
    EXPECT_EQ(600, scheduled.pgAvailable->maximum());
    EXPECT_EQ(180, scheduled.pgAvailable->value());
}

TEST_F(LibraryPagesTest, DeletingRemovesTheRecordingHereAndOnTheHeadEnd)
{
    const QString user = QStringLiteral("delete-user");
    GiveRecordings(user);
    TframeRecordings archive(TframeRecordings::TKind::Archive);
    archive.EnterPage();
    ASSERT_EQ(2, archive.Rows()->rowCount());
    // Delete stays disabled until a row is selected.
    EXPECT_FALSE(archive.btnDelete->isEnabled()) << "nothing selected";
    const int32_t id = archive.Rows()->Rows().front().Id;
    archive.lvList->setCurrentIndex(archive.Rows()->index(0));
    ASSERT_TRUE(archive.btnDelete->isEnabled());
    archive.btnDelete->click();
    EXPECT_EQ(QStringList{QStringLiteral("Fertig vorgestern")}, Shown(*archive.Rows()));
    const auto left = Mw().Recordings(user);
    // The head-end keeps the other archived recording and the scheduled one, but not the deleted
    // id.
    EXPECT_EQ(2u, left.size());
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [&](const TDemoRecording &r) { return r.Id == id; }));
}

TEST_F(LibraryPagesTest, AFailedDeleteToastsAndKeepsTheList)
{
    GiveRecordings(QStringLiteral("failing-user"));
    TframeRecordings archive(TframeRecordings::TKind::Archive);
    QStringList notices;
    archive.OnNotify = [&](const QString &AText) { notices << AText; };
    archive.EnterPage();
    const QStringList before = Shown(*archive.Rows());
    THeadEndFault drop;
    drop.Body = THeadEndFault::TBody::Drop;
    // The head-end drops the delete request, so the page must keep its rows and report the failure
    // exactly once.
    HeadEnd().SetFault("mw.recordings.delete", drop);
    archive.lvList->setCurrentIndex(archive.Rows()->index(0));
    archive.btnDelete->click();
    EXPECT_EQ(before, Shown(*archive.Rows()));
    ASSERT_EQ(1, notices.size());
    EXPECT_EQ(QStringLiteral("Die Aufnahme konnte nicht gelöscht werden."), notices[0]);
}

TEST_F(LibraryPagesTest, EmptyAndUnreachableRecordingPagesSaySo)
{
    // A user with no recordings, so both pages show their empty texts.
    QuentaRecorder().SetUserId(QStringLiteral("nobody-records"));
    ASSERT_TRUE(QuentaRecorder().Update());
    TframeRecordings archive(TframeRecordings::TKind::Archive);
    TframeRecordings scheduled(TframeRecordings::TKind::Scheduled);
    archive.EnterPage();
    scheduled.EnterPage();
    EXPECT_EQ(QStringLiteral("Im Filmarchiv liegen noch keine fertigen Aufnahmen."), archive.EmptyText());
    EXPECT_EQ(QStringLiteral("Es sind keine Aufnahmen geplant."), scheduled.EmptyText());

    THeadEndFault drop;
    drop.Body = THeadEndFault::TBody::Drop;
    // With the list request dropped, entering the page again shows the unreachable text instead of
    // the empty one.
    HeadEnd().SetFault("mw.recordings.list", drop);
    scheduled.EnterPage();
    EXPECT_TRUE(scheduled.EmptyText().contains(QStringLiteral("nicht erreichbar")));
}

TEST_F(LibraryPagesTest, EveryControlOfThePagesHasAnAccessibleName)
{
    GiveRecordings(QStringLiteral("library-names"));
    const auto replay = OpenReplay();
    TframeRecordings archive(TframeRecordings::TKind::Archive);
    TframeRecordings scheduled(TframeRecordings::TKind::Scheduled);
    archive.EnterPage();
    scheduled.EnterPage();
    for (QWidget *page : std::initializer_list<QWidget *>{replay.get(), &archive, &scheduled}) {
        page->resize(900, 600);
        page->show();
        // UnnamedControls returns an empty string when every control on the page has an accessible
        // name.
        EXPECT_EQ("", UnnamedControls(page)) << page->objectName().toStdString();
    }
    EXPECT_TRUE(archive.lvList->isVisible());
    EXPECT_EQ(QStringLiteral("Aufnahmen"),
              QAccessible::queryAccessibleInterface(archive.lvList)->text(QAccessible::Name));
    // The archive and scheduled lists must be told apart by their accessible names.
    EXPECT_NE(QAccessible::queryAccessibleInterface(archive.lvList)->text(QAccessible::Name),
              QAccessible::queryAccessibleInterface(scheduled.lvList)->text(QAccessible::Name));
}
