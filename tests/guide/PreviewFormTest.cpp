// The programme preview: the watch text and the recordability rule, filling
// from a programme copy, keys handed to the guide grid, closing when another
// window is activated, and pictures that arrive too late.

#include "data/ChannelList.h"
#include "guide/PreviewForm.h"
#include "guide/Timeline.h"
#include "headend/DemoGuide.h"
#include "headend/MiddlewareRoutes.h"
#include "services/QuentaRecorder.h"
#include "support/AccessibilitySupport.h"
#include "support/TestSupport.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Usage-rights strings that the tests below treat as allowing and as refusing a recording.
const QString Recordable = QStringLiteral("0000001000000000");
const QString NotRecordable = QStringLiteral("0000000000000000");

// Builds a guide item with a duration of AMinutes * OneMinute. The title defaults to "Tatort", and
// Event and Description stay empty.
TEPGItem Item(int64_t AChannel, TDateTime AStart, int AMinutes, const QString &ARights, const char *ATitle = "Tatort")
{
    TEPGItem item;
    item.ChannelID = AChannel;
    item.Time = AStart;
    item.Duration = AMinutes * OneMinute;
    item.Title = QString::fromUtf8(ATitle);
    item.UsageRights = ARights;
    return item;
}

// Stands in for the guide grid: Right shows the next programme of the
// channel in the preview, as the control centre does on a new selection.
class TFakeGrid : public QWidget {
public:
    // A QPointer, so a preview that has deleted itself reads as null and Right then does nothing.
    QPointer<TfrmPreview> Preview;
    // The programme that the fake grid last handed the preview. Its address is what LoadContent
    // receives.
    TEPGItem Current;
    // Every key that reaches the grid, kept apart for press and release, so tests can check which
    // keys the preview passed on.
    QList<int> Pressed, Released;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override
    {
        Pressed << AEvent->key();
        if (AEvent->key() == Qt::Key_Right && Preview) {
            // The next programme of the same channel after the current start time becomes the new
            // current one.
            Current = EPGBuffer()->ItemAfter(Current.ChannelID, Current.Time);
            Preview->LoadContent(this, &Current);
        }
    }
    void keyReleaseEvent(QKeyEvent *AEvent) override { Released << AEvent->key(); }
};

class PreviewFormTest : public THeadEndSuite {
protected:
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        // The process-wide list and buffer are emptied first, so channel 27 is index 0 and channel
        // 28 is index 1.
        ChannelList().Clear();
        EPGBuffer()->ClearBuffer();
        TBaseChannel replay;
        replay.SetID(27);
        replay.SetName(QStringLiteral("Replaysender"));
        replay.SetReplay(true);
        ChannelList().Add(&replay);
        TBaseChannel plain;
        plain.SetID(28);
        plain.SetName(QStringLiteral("Ohne Replay"));
        ChannelList().Add(&plain);
        // Noon today. The override makes Now() return it, so every time relative to FNow is fixed,
        // whatever the clock says.
        FNow = DateOf(Now()) + EncodeTime(12, 0, 0, 0);
        SetNowOverride([this] { return FNow; });
    }
    void TearDown() override
    {
        // Without this reset, later suites would keep reading the frozen noon.
        SetNowOverride(nullptr);
        ChannelList().Clear();
        EPGBuffer()->ClearBuffer();
    }
    TDateTime FNow = 0;
};

} // namespace

// Each item is 30 minutes long. Started 10 minutes ago, it runs and reads "Jetzt ansehen".
// Starting a minute ahead, or having started exactly 30 minutes ago, it names the channel. The end
// instant itself therefore counts as over.
TEST_F(PreviewFormTest, TheWatchButtonNamesTheChannelUnlessTheProgrammeRuns)
{
    const TDateTime now = FNow;
    EXPECT_EQ(QStringLiteral("Jetzt ansehen"),
              PreviewWatchText(Item(27, now - 10 * OneMinute, 30, Recordable), QStringLiteral("ZDF"), now));
    EXPECT_EQ(QStringLiteral("\"ZDF\" ansehen"),
              PreviewWatchText(Item(27, now + OneMinute, 30, Recordable), QStringLiteral("ZDF"), now));
    EXPECT_EQ(QStringLiteral("\"ZDF\" ansehen"),
              PreviewWatchText(Item(27, now - 30 * OneMinute, 30, Recordable), QStringLiteral("ZDF"), now))
        << "a programme ending now has ended";
}

// Every case is a 60-minute programme on channel 27. On a replay channel, starts one and two hours
// back can be recorded and a start three hours back cannot. Without replay only starts at or after
// now count, the rights string must allow it, and a channel that was not found always refuses.
TEST_F(PreviewFormTest, RecordabilityFollowsRightsStartAndReplay)
{
    const TDateTime now = FNow, hour = 1.0 / 24;
    const struct {
        const char *Name;
        TDateTime Start;
        QString Rights;
        bool Found, Replay, Expected;
    } cases[] = {
        {"replay channel, an hour back", now - hour, Recordable, true, true, true},
        {"replay channel, two hours back", now - 2 * hour, Recordable, true, true, true},
        {"replay channel, three hours back", now - 3 * hour, Recordable, true, true, false},
        {"no replay, an hour back", now - hour, Recordable, true, false, false},
        {"future with the right", now + hour, Recordable, true, false, true},
        {"starting now", now, Recordable, true, false, true},
        {"future without the right", now + hour, NotRecordable, true, true, false},
        {"unknown channel", now + hour, Recordable, false, false, false},
    };
    // c.Found and c.Replay are handed in directly, so the fixture's channel list plays no part
    // here.
    for (const auto &c : cases)
        EXPECT_EQ(c.Expected, PreviewCanRecord(Item(27, c.Start, 60, c.Rights), c.Found, c.Replay, now)) << c.Name;
}

TEST_F(PreviewFormTest, LoadContentFillsTheWindowFromTheCopy)
{
    auto *preview = new TfrmPreview;
    QPointer<TfrmPreview> guard(preview);
    // Starts at 11:00 (noon minus 60 minutes) and lasts 90 minutes, giving "11:00-12:30". It runs
    // now on replay channel 27, so both buttons are enabled.
    TEPGItem running = Item(27, FNow - OneMinute * 60, 90, Recordable);
    running.Event = QStringLiteral("Der Fall");
    running.Description = QStringLiteral("Kommissare ermitteln");
    preview->LoadContent(nullptr, &running);
    EXPECT_EQ(QStringLiteral("Tatort"), preview->lblTitle->text());
    EXPECT_EQ(QStringLiteral("Der Fall"), preview->lblEvent->text());
    EXPECT_EQ(QStringLiteral("11:00-12:30"), preview->lblTime->text());
    EXPECT_EQ(QStringLiteral("Jetzt ansehen"), preview->btnWatch->text());
    EXPECT_TRUE(preview->btnRecord->isEnabled());
    EXPECT_TRUE(preview->btnWatch->isEnabled());

    // TDateTime counts in days, so FNow + 1 is noon tomorrow. The item is on channel 28, and its
    // refusing rights disable Record.
    const TEPGItem later = Item(28, FNow + 1, 30, NotRecordable);
    preview->LoadContent(nullptr, &later);
    EXPECT_EQ(QStringLiteral("\"Ohne Replay\" ansehen"), preview->btnWatch->text());
    EXPECT_FALSE(preview->btnRecord->isEnabled());

    // A channel outside the list: texts, no actions, the watch text stays.
    const TEPGItem stray = Item(99, FNow + 1, 30, Recordable, "Fremd");
    preview->LoadContent(nullptr, &stray);
    EXPECT_EQ(QStringLiteral("Fremd"), preview->lblTitle->text());
    EXPECT_EQ(QStringLiteral("\"Ohne Replay\" ansehen"), preview->btnWatch->text());
    EXPECT_FALSE(preview->btnWatch->isEnabled());
    EXPECT_FALSE(preview->btnRecord->isEnabled());

    // Channel 28 is the second in the list, so watching it reports index 1, without asking for a
    // new player.
    int played = -1;
    preview->OnLoadChannel = [&](int AIndex, bool AForceNew) {
        EXPECT_FALSE(AForceNew);
        played = AIndex;
    };
    preview->LoadContent(nullptr, &later);
    preview->btnWatch->click();
    EXPECT_EQ(1, played);

    // A null item clears the texts and disables Watch.
    preview->LoadContent(nullptr, nullptr);
    EXPECT_TRUE(preview->lblTitle->text().isEmpty());
    EXPECT_FALSE(preview->btnWatch->isEnabled());
    delete guard.data();
}

TEST_F(PreviewFormTest, KeysGoToTheGridAndRightShowsTheNextProgramme)
{
    // Three one-hour programmes on channel 27, back to back from noon, with event IDs 1 to 3.
    for (int i = 0; i < 3; ++i) {
        TEPGClass e;
        e.SetEPGChannelID(27);
        e.SetEventID(static_cast<uint32_t>(i + 1));
        e.SetTime(FNow + i * OneMinute * 60);
        e.SetDuration(OneMinute * 60);
        e.SetTitle(QStringLiteral("Sendung %1").arg(i + 1));
        EPGBuffer()->AddEntry(&e, true);
    }
    TFakeGrid grid;
    auto *preview = new TfrmPreview;
    grid.Preview = preview;
    // The programme running at noon, "Sendung 1", is the starting point for the Right presses.
    grid.Current = EPGBuffer()->ItemAt(27, FNow);
    preview->LoadContent(&grid, &grid.Current);
    preview->show();
    // The preview passes Right on to the grid, and the grid loads the next programme back into it.
    QTest::keyClick(preview, Qt::Key_Right);
    EXPECT_EQ(QStringLiteral("Sendung 2"), preview->lblTitle->text());
    QTest::keyClick(preview, Qt::Key_Right);
    EXPECT_EQ(QStringLiteral("Sendung 3"), preview->Item().Title);
    QTest::keyClick(preview, Qt::Key_Return);
    // Return is passed on too. Equal press and release lists show that both halves of every key
    // reach the grid.
    EXPECT_EQ((QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Return}), grid.Pressed);
    EXPECT_EQ(grid.Pressed, grid.Released);
    delete grid.Preview.data();
}

TEST_F(PreviewFormTest, EscapeClosesThePreviewWithoutReachingTheGrid)
{
    TFakeGrid grid;
    QPointer<TfrmPreview> preview(new TfrmPreview);
    const TEPGItem item = Item(27, FNow, 60, Recordable);
    preview->LoadContent(&grid, &item);
    preview->show();
    // Escape closes the preview, which then deletes itself; the QPointer going null within 300 ms
    // shows this.
    QTest::keyClick(preview.data(), Qt::Key_Escape);
    // Well before the grace time after which an inactive preview goes by itself.
    EXPECT_TRUE(WaitFor([&] { return preview.isNull(); }, 300));
    EXPECT_TRUE(grid.Pressed.isEmpty());
    EXPECT_TRUE(grid.Released.isEmpty());
}

TEST_F(PreviewFormTest, RightInThePreviewSelectsTheNextProgrammeOfTheGuide)
{
    // A real timeline with one channel row and three hourly cells. Each cell's start and end are
    // copied from its data, as the grid draws from them.
    TTimeline grid;
    grid.resize(1000, 560);
    TChannelItem *row = grid.Add();
    row->Name = QStringLiteral("Replaysender");
    for (int i = 0; i < 3; ++i) {
        TTimelineItem *cell = row->Add();
        cell->Data = Item(27, FNow + i * OneMinute * 60, 60, Recordable);
        cell->Data.Title = QStringLiteral("Sendung %1").arg(i + 1);
        cell->Title = cell->Data.Title;
        cell->StartTime = cell->Data.Time;
        cell->EndTime = cell->Data.EndTime();
    }
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.SetSelected(row->GetItem(0));
    QPointer<TfrmPreview> preview = ShowEventPreview(&grid, grid.Selected()->Data, QPoint(100, 400), nullptr);
    // The control centre reloads the preview on every new selection.
    grid.OnSelected = [&](TTimeline *) {
        if (preview && grid.Selected())
            ShowEventPreview(&grid, grid.Selected()->Data, QPoint(100, 400), nullptr);
    };
    // Find returns the preview that is open. Reloading through ShowEventPreview must give back
    // that same window.
    EXPECT_EQ(preview.data(), TfrmPreview::Find());
    QTest::keyClick(preview.data(), Qt::Key_Right);
    EXPECT_EQ(QStringLiteral("Sendung 2"), preview->lblTitle->text());
    EXPECT_EQ(preview.data(), TfrmPreview::Find()) << "the one preview is reused";
    delete preview.data();
}

TEST_F(PreviewFormTest, ItClosesOnceAnotherWindowIsActive)
{
    QWidget other;
    other.resize(200, 200);
    other.show();
    auto *preview = new TfrmPreview;
    QPointer<TfrmPreview> guard(preview);
    preview->show();
    preview->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(preview));
    EXPECT_EQ(preview, TfrmPreview::Find());
    // Two check intervals pass while the preview is active, and it must still exist afterwards.
    QTest::qWait(2 * TfrmPreview::CheckInterval);
    ASSERT_FALSE(guard.isNull()) << "stays while it is active";
    other.activateWindow();
    // Once the other window is active, the preview deletes itself within 2 s and Find returns
    // null.
    EXPECT_TRUE(WaitFor([&] { return guard.isNull(); }, 2000));
    EXPECT_EQ(nullptr, TfrmPreview::Find());
}

TEST_F(PreviewFormTest, ALogoForAnEarlierProgrammeOrAClosedWindowIsDropped)
{
    // Only channel 27 has a logo address, so only withLogo causes a logo request.
    ChannelList()[0]->SetLogoOnline(HeadEnd().BaseUrl() + QStringLiteral("/logos/27.png"));
    const TEPGItem withLogo = Item(27, FNow + 1, 30, Recordable);
    const TEPGItem without = Item(28, FNow + 2, 30, Recordable, "Ohne Logo");

    auto *preview = new TfrmPreview;
    QPointer<TfrmPreview> guard(preview);
    preview->LoadContent(nullptr, &withLogo);
    // The second load replaces the programme before the first logo arrives.
    preview->LoadContent(nullptr, &without);
    ASSERT_TRUE(WaitFor([] { return HeadEnd().RequestCount("mw.logo") >= 1; }));
    // The predicate is always false, so this waits the full 300 ms, giving a late reply time to
    // land.
    WaitFor([] { return false; }, 300);
    EXPECT_TRUE(preview->imgpreview->pixmap().isNull()) << "the logo belongs to the programme shown before";

    // Loaded again and left in place, the same logo now shows.
    preview->LoadContent(nullptr, &withLogo);
    EXPECT_TRUE(WaitFor([&] { return !preview->imgpreview->pixmap().isNull(); }));

    // Closed before its logo arrives: the window goes away and nothing touches it.
    HeadEnd().ResetCounters();
    preview->show();
    preview->LoadContent(nullptr, &withLogo);
    // Closing deletes the window, and the wait after the request lets the reply arrive after it is
    // gone.
    preview->close();
    EXPECT_TRUE(WaitFor([&] { return guard.isNull(); }));
    ASSERT_TRUE(WaitFor([] { return HeadEnd().RequestCount("mw.logo") >= 1; }));
    WaitFor([] { return false; }, 300);
}

TEST_F(PreviewFormTest, RecordingAsksTheSandboxAndTellsTheOutcome)
{
    // DemoDay is built from the real date, so the frozen clock is dropped. The middleware's
    // recordings are reset for a known count.
    SetNowOverride(nullptr);
    HeadEnd().State<TMiddlewareState>().Reset();
    QuentaRecorder().SetUserId(QStringLiteral("preview-user"));
    TDemoShow recordable, refused;
    // From tomorrow's schedule of channel 27, this takes the first recordable show of at most 120
    // minutes and the first show that is not recordable.
    for (const TDemoShow &s : DemoDay(*FindDemoChannel(27), QDate::currentDate().addDays(1))) {
        if (s.Recordable && recordable.Title.isEmpty() && s.DurationMinutes() <= 120)
            recordable = s;
        if (!s.Recordable && refused.Title.isEmpty())
            refused = s;
    }
    ASSERT_FALSE(recordable.Title.isEmpty());
    ASSERT_FALSE(refused.Title.isEmpty());

    TfrmPreview preview;
    QStringList notices;
    preview.OnNotify = [&](const QString &AText) { notices << AText; };
    // The local rights string allows recording, so Record is enabled and the outcome depends on
    // the sandbox alone.
    TEPGItem item = Item(27, DateTimeFromQt(recordable.Start), recordable.DurationMinutes(), Recordable);
    item.Title = recordable.Title;
    preview.LoadContent(nullptr, &item);
    ASSERT_TRUE(preview.btnRecord->isEnabled());
    preview.btnRecord->click();
    ASSERT_EQ(1, notices.size());
    EXPECT_EQ(QStringLiteral("\"%1\" wird aufgezeichnet").arg(recordable.Title), notices[0]);
    EXPECT_EQ(1u, HeadEnd().State<TMiddlewareState>().Recordings(QStringLiteral("preview-user")).size());
    EXPECT_FALSE(preview.btnRecord->isEnabled()) << "a scheduled programme is not offered again";

    // The middleware refuses a programme without the right: the user hears so.
    TEPGItem other = Item(27, DateTimeFromQt(refused.Start), refused.DurationMinutes(), Recordable);
    other.Title = refused.Title;
    preview.LoadContent(nullptr, &other);
    // Record() is called directly, giving the same notice path as the button click.
    preview.Record();
    ASSERT_EQ(2, notices.size());
    EXPECT_EQ(QStringLiteral("\"%1\" konnte nicht aufgezeichnet werden").arg(refused.Title), notices[1]);
    EXPECT_TRUE(preview.btnRecord->isEnabled()) << "a refused recording may be asked for again";
    // The refused request adds no recording, so the user still has one.
    EXPECT_EQ(1u, HeadEnd().State<TMiddlewareState>().Recordings(QStringLiteral("preview-user")).size());
}

TEST_F(PreviewFormTest, TheButtonsAreNamedAsTheyReadForAScreenReader)
{
    TFakeGrid grid;
    QPointer<TfrmPreview> preview(new TfrmPreview);
    const TEPGItem later = Item(28, FNow + OneHour, 60, Recordable);
    preview->LoadContent(&grid, &later);
    preview->show();
    // UnnamedControls gives an empty string when every control has an accessible name.
    EXPECT_EQ("", UnnamedControls(preview.data()));
    EXPECT_EQ(QStringLiteral("\"Ohne Replay\" ansehen"),
              QAccessible::queryAccessibleInterface(preview->btnWatch)->text(QAccessible::Name))
        << "the name follows the caption that names the channel";
    // A programme that started a minute ago runs now, and the accessible name changes along with
    // the caption.
    const TEPGItem running = Item(27, FNow - OneMinute, 60, Recordable);
    preview->LoadContent(&grid, &running);
    EXPECT_EQ(QStringLiteral("Jetzt ansehen"),
              QAccessible::queryAccessibleInterface(preview->btnWatch)->text(QAccessible::Name));
    delete preview.data();
}
