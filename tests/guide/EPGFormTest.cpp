// The control centre driven through its public operations against the
// sandbox's demo line-up and guide, with a host double in place of the main
// window.

#include "EPGFormFixture.h"

#include "core/Globals.h"
#include "data/LogoArchive.h"
#include "guide/EPGForm.h"
#include "guide/Timeline.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Loads the demo channels and two days of guide once per suite, and builds a fresh host and form
// for each test.
class EPGFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        LoadDemoChannels();
        LoadDemoGuide(2);
    }

    void SetUp() override
    {
        // SetUpTestSuite runs only once. If an earlier suite (such as EPGFormSearchTest's
        // TearDownTestSuite) left either store empty, both are loaded again here.
        if (ChannelList().Count() == 0 || EPGBuffer()->ChannelCount() == 0) {
            LoadDemoChannels();
            LoadDemoGuide(2);
        }
        Favorites().Clear();
        // Routes the host's favourites switch back into the form as an update. The lambda reads
        // FForm, which is assigned on the next line, before any switch can happen.
        FHost.OnFavoritesChanged = [this] { FForm->Update(TUpdateInformation::uiFavorites); };
        FForm = std::make_unique<TfrmEPG>(&FHost);
        FForm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    }
    void TearDown() override
    {
        // The form is destroyed first, while the host it points to still exists.
        FForm.reset();
        Favorites().Clear();
    }

    // Mimics typing and pressing Enter: the text goes into the box, then FindText runs with it.
    // Each repeat steps to the next hit.
    void Enter(const QString &AText)
    {
        FForm->SearchBox()->setText(AText);
        FForm->FindText(AText);
    }
    int SelectedRow() const
    {
        const QModelIndex index = FForm->ChannelView()->currentIndex();
        return index.isValid() ? index.row() : -1;
    }

    // Declared first, so it is destroyed after the form and host.
    TTempDataDir FData;
    // Declared before FForm, so it outlives the form that holds a pointer to it.
    TFakeHost FHost;
    std::unique_ptr<TfrmEPG> FForm;
};

TEST_F(EPGFormTest, StartsOnTheChannelPageWithTheLineUp)
{
    EXPECT_EQ(FForm->windowTitle(), "Lumaro Max Control Center");
    EXPECT_EQ(FForm->PageIndex(), TfrmEPG::pgChannels);
    EXPECT_EQ(FForm->PageTitle(), "Alle Sender");
    EXPECT_EQ(FForm->ChannelModel()->Count(), ChannelList().Count());
    // Channels were there at creation, so the spinner is gone again.
    EXPECT_FALSE(FForm->SpinnerVisible());
    EXPECT_TRUE(FForm->ChannelView()->isVisible());
}

TEST_F(EPGFormTest, StarTogglesFavouritesAndIsIgnoredInFavouritesMode)
{
    const int64_t id = FForm->ChannelModel()->Row(2)->Id;
    // In a row, x = 70 hits the star; x = 120 lies beside it and must not toggle.
    const QPoint star(70, 15);
    FForm->ClickChannelRow(2, star);
    EXPECT_TRUE(Favorites().IsFavorite(id));
    // The toggle is written out at once: the saved favourites file already contains the channel
    // ID.
    const QByteArray saved = ReadAll(GetDataFolder() + "favorites.xml");
    EXPECT_TRUE(saved.contains(QByteArray::number(id)));

    FForm->ClickChannelRow(2, QPoint(120, 15));   // beside the star
    EXPECT_TRUE(Favorites().IsFavorite(id));
    FForm->ClickChannelRow(2, star);
    EXPECT_FALSE(Favorites().IsFavorite(id));

    Favorites().Add(id);
    FHost.SetShowFavorites(true);
    EXPECT_EQ(FForm->PageTitle(), "Favoriten");
    ASSERT_EQ(FForm->ChannelModel()->Count(), 1);
    // In favourites mode a star click is ignored: the only favourite stays, and the count stays 1.
    FForm->ClickChannelRow(0, star);
    EXPECT_TRUE(Favorites().IsFavorite(id));
    EXPECT_EQ(Favorites().Count(), 1);
}

TEST_F(EPGFormTest, PageTitleSwitchesFavouritesOnTheChannelPageOnly)
{
    QLabel *title = FForm->findChild<QLabel *>("lblPage");
    ASSERT_NE(title, nullptr);
    // A click on the page title flips favourites mode through the host.
    QTest::mouseClick(title, Qt::LeftButton);
    EXPECT_TRUE(FHost.FavoritesMode);
    // No favourites yet: an understandable empty page instead of a blank list.
    EXPECT_TRUE(FForm->EmptyChannelsLabel()->isVisible());
    EXPECT_TRUE(FForm->EmptyChannelsLabel()->text().contains("Favoriten"));
    QTest::mouseClick(title, Qt::LeftButton);
    EXPECT_FALSE(FHost.FavoritesMode);

    FForm->SelectPage(TfrmEPG::pgGuide);
    // On the guide page the title click does nothing, so the count stays at the two switches made
    // above.
    QTest::mouseClick(title, Qt::LeftButton);
    EXPECT_EQ(FHost.FavoriteSwitches, 2);
    EXPECT_EQ(FForm->PageTitle(), "Programm (EPG)");
}

TEST_F(EPGFormTest, DropReordersThroughTheHostAndIgnoresDropsOnItself)
{
    const QString first = FForm->ChannelModel()->Row(1)->Name;
    struct {
        int Source, Target;
    } nothing[] = {{1, 1}, {1, -1}, {-1, 3}, {1, 100000}};
    for (const auto &c : nothing)
        EXPECT_FALSE(FForm->DropChannel(c.Source, c.Target));
    EXPECT_TRUE(FHost.Moves.empty());

    // The drop goes through the host's MoveChannel, which moves the shared list. The model then
    // shows the moved channel at row 4 and selects it.
    EXPECT_TRUE(FForm->DropChannel(1, 4));
    ASSERT_EQ(FHost.Moves.size(), 1u);
    EXPECT_EQ(FForm->ChannelModel()->Row(4)->Name, first);
    EXPECT_EQ(SelectedRow(), 4);
}

TEST_F(EPGFormTest, EnterCyclesThroughChannelHitsAndWraps)
{
    std::vector<int> hits;
    // Collects, ignoring case, the rows whose name contains "sport", in row order.
    for (int i = 0; i < FForm->ChannelModel()->Count(); ++i)
        if (FForm->ChannelModel()->Row(i)->Name.toLower().contains("sport"))
            hits.push_back(i);
    ASSERT_GE(hits.size(), 2u);
    // Two full rounds: each Enter moves to the next hit and wraps after the last. With hits {a, b}
    // the sequence is a, b, a, b.
    for (size_t round = 0; round < hits.size() * 2; ++round) {
        Enter("SpOrT");
        EXPECT_EQ(SelectedRow(), hits[round % hits.size()]) << round;
    }
    // A miss leaves the selection where the last search put it, which after an even number of
    // rounds is hits.back().
    Enter("no such channel at all");
    EXPECT_EQ(SelectedRow(), hits.back());
}

TEST_F(EPGFormTest, DoubleClickWithShiftOpensANewVideoWindow)
{
    // As the platform sends it: the modifiers before the key went down.
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    // The press carries no Shift modifier, so the form has to notice Shift from the key itself.
    QCoreApplication::sendEvent(FForm->ChannelView(), &shift);
    EXPECT_TRUE(FForm->ShiftPressed());
    // The host receives the row's ChannelIndex, not its row number, and ForceNew is true while
    // Shift is held.
    emit FForm->ChannelView()->doubleClicked(FForm->ChannelModel()->index(3));
    ASSERT_FALSE(FHost.Played.empty());
    EXPECT_EQ(FHost.Played.back().Index, FForm->ChannelModel()->Row(3)->ChannelIndex);
    EXPECT_TRUE(FHost.Played.back().ForceNew);

    // The release carries ShiftModifier, the state before release, and the form must still clear
    // its flag.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    QCoreApplication::sendEvent(FForm->ChannelView(), &release);
    EXPECT_FALSE(FForm->ShiftPressed());
    FForm->PlayChannelRow(3, FForm->ShiftPressed());
    EXPECT_FALSE(FHost.Played.back().ForceNew);
}

TEST_F(EPGFormTest, GuidePageShowsEveryChannelWithProgrammesFromNow)
{
    FForm->SelectPage(TfrmEPG::pgGuide);
    TTimeline *grid = FForm->Timeline();
    // The grid has one row for each listed channel.
    EXPECT_EQ(grid->Count(), ChannelList().Count());
    EXPECT_FALSE(FForm->RecordButton()->isEnabled());
    // The grid opens at the quarter hour that holds now, with the programme
    // running then selected (it may have ended since, later in that quarter).
    ASSERT_NE(grid->Selected(), nullptr);
    // One second after the start lies inside the opening quarter hour. The selected programme must
    // cover it, even if it ended later in that quarter.
    EXPECT_TRUE(grid->Selected()->Includes(grid->StartTime() + OneSecond));
    EXPECT_LE(grid->StartTime(), Now());
    // The start is the quarter hour below now: at 20:37 the grid starts at 20:30, which is no
    // later than now and less than 15 minutes earlier.
    EXPECT_GT(grid->StartTime(), Now() - 15 * OneMinute);

    // Jumping to 20:07 rounds down to 20:00.
    grid->JumpTo(DateOf(Now()) + 20 * OneHour + 7 * OneMinute);
    EXPECT_DOUBLE_EQ(grid->StartTime(), DateOf(Now()) + 20 * OneHour);

    // Enter on a programme plays its channel; a double click does the same.
    ASSERT_NE(grid->Selected(), nullptr);
    QKeyEvent enter(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    // Enter arrives as a key release and plays the channel number of the selected programme's row.
    QCoreApplication::sendEvent(grid, &enter);
    ASSERT_EQ(FHost.Played.size(), 1u);
    EXPECT_EQ(FHost.Played[0].Index, grid->Selected()->Parent()->ChannelNr);
    const QPointF cell = grid->Selected()->Rect.center() / 2;
    QMouseEvent dbl(QEvent::MouseButtonDblClick, cell, grid->viewport()->mapToGlobal(cell), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid->viewport(), &dbl);
    ASSERT_EQ(FHost.Played.size(), 2u);
    // A plain double click plays without forcing a new window.
    EXPECT_FALSE(FHost.Played[1].ForceNew);
}

TEST_F(EPGFormTest, TimeButtonsJumpWithinTheShownDay)
{
    FForm->SelectPage(TfrmEPG::pgGuide);
    TTimeline *grid = FForm->Timeline();
    const TDateTime day = DateOf(grid->StartTime());
    // The labels are not in ascending order, so both forward and backward jumps within the day are
    // tried.
    for (const char *label : {"16:00", "8:00", "20:00"}) {
        QPushButton *button = nullptr;
        // Buttons are found by their text; if several match, the last one found is used.
        for (QPushButton *candidate : FForm->findChildren<QPushButton *>())
            if (candidate->text() == label)
                button = candidate;
        ASSERT_NE(button, nullptr) << label;
        QTest::mouseClick(button, Qt::LeftButton);
        // The hour comes from the label: "8:00" gives 8, so the start must be the shown day plus 8
        // hours, within a second.
        EXPECT_NEAR(grid->StartTime(), day + QString(label).section(':', 0, 0).toInt() * OneHour, OneSecond) << label;
        ASSERT_NE(grid->Selected(), nullptr);
        EXPECT_TRUE(grid->Selected()->Includes(grid->StartTime() + OneSecond));
    }
}

TEST_F(EPGFormTest, GuideLogosComeFromTheHostAndAFailedOneIsNotAskedAgain)
{
    TLogoArchive archive;
    FHost.Archive = &archive;
    const QString broken = ChannelList().Item(1)->Logo();
    QImage logo(60, 30, QImage::Format_ARGB32_Premultiplied);
    logo.fill(Qt::red);
    // Answers at once: the broken row's logo gets a null image, and every other logo gets the red
    // picture.
    FHost.AnswerLogos = [&](const QString &ALogo) { return ALogo == broken ? QImage() : logo; };
    FForm->SelectPage(TfrmEPG::pgGuide);
    TTimeline *grid = FForm->Timeline();
    // At least three rows are shown, so rows 0 and 1 have both been rendered and asked for logos.
    ASSERT_GT(grid->ShowRows(), 2);
    EXPECT_FALSE(grid->GetChannelItem(0)->Bitmap.isNull());
    EXPECT_TRUE(grid->GetChannelItem(1)->Bitmap.isNull());
    // After the null answer, row 1 has no logo names left, and that keeps it from being asked
    // again.
    EXPECT_TRUE(grid->GetChannelItem(1)->Logo.isEmpty());
    EXPECT_TRUE(grid->GetChannelItem(1)->LogoOnline.isEmpty());
    const size_t asked = FHost.LogoRequests.size();
    // A second render must add no requests.
    grid->RenderGrid();
    // Rows with a logo are not asked again, nor is the row whose logo failed.
    EXPECT_EQ(FHost.LogoRequests.size(), asked);
}

TEST_F(EPGFormTest, PortalButtonOpensTheBroadcastersPage)
{
    // Only names starting with "ZDF" get a portal address; every other channel gets an empty one
    // and no portal.
    FForm->SetFindPortalAddress([](const TBaseChannel &AChannel) {
        return AChannel.Name().startsWith("ZDF") ? QStringLiteral("https://portal.example/zdf") : QString();
    });
    // Refills the rows so they pick up the portal address in MediaView.
    FForm->FillChannels(true);
    int row = -1;
    for (int i = 0; i < FForm->ChannelModel()->Count() && row < 0; ++i)
        if (!FForm->ChannelModel()->Row(i)->MediaView.isEmpty())
            row = i;
    ASSERT_GE(row, 0);
    const int width = FForm->ChannelView()->viewport()->width();
    // Clicks 50 px from the right edge at y = 30, where the row's portal button sits.
    FForm->ClickChannelRow(row, QPoint(width - 50, 30));
    ASSERT_EQ(FHost.Portals.size(), 1u);
    EXPECT_EQ(FHost.Portals[0], "https://portal.example/zdf");
    // Any row before the first portal row has none. When that first row is 0, row 1 is used
    // instead. The portal count must stay at 1.
    FForm->ClickChannelRow(row == 0 ? 1 : 0, QPoint(width - 50, 30));   // a row without portal
    EXPECT_EQ(FHost.Portals.size(), 1u);
}

TEST_F(EPGFormTest, DeletingASavedSearchReturnsToTheChannelPage)
{
    // The hooks read a local list, so the test can add and remove saved searches and then rebuild
    // the side bar.
    QStringList searches{"Krimi", "Sport"};
    int loaded = -1;
    TSmartEPGHooks hooks;
    hooks.Count = [&] { return static_cast<int>(searches.size()); };
    hooks.Title = [&](int AIndex) { return searches.at(AIndex); };
    hooks.Add = [&](const QString &ATitle) {
        searches.append(ATitle);
        // Rebuilding with false keeps the current page after an add.
        FForm->RebuildSideBar(false);
    };
    hooks.Load = [&](int AIndex) { loaded = AIndex; };
    FForm->SetSmartEPG(hooks);

    QListWidget *menu = FForm->SideMenu();
    auto entry = [&](const QString &AText) -> QListWidgetItem * {
        const auto found = menu->findItems(AText, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    };
    ASSERT_NE(entry("Sport"), nullptr);
    // Clicking "Sport" loads search index 1 and opens the smart-EPG page.
    QTest::mouseClick(menu->viewport(), Qt::LeftButton, Qt::NoModifier, menu->visualItemRect(entry("Sport")).center());
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(FForm->PageIndex(), TfrmEPG::pgSmartEPG);

    QTest::mouseClick(FForm->findChild<QWidget *>("btnAddSmartEPG"), Qt::LeftButton);
    // With two saved searches, the added one appears as "Kriterium3", and the page stays on smart
    // EPG.
    EXPECT_NE(entry("Kriterium3"), nullptr);
    EXPECT_EQ(FForm->PageIndex(), TfrmEPG::pgSmartEPG);

    searches.removeAt(0);
    // After a search is removed, rebuilding with true falls back to the channel page.
    FForm->RebuildSideBar(true);
    EXPECT_EQ(FForm->PageIndex(), TfrmEPG::pgChannels);
    EXPECT_EQ(entry("Krimi"), nullptr);
    EXPECT_NE(entry("Kriterium3"), nullptr);
}

TEST_F(EPGFormTest, UpdateFillsAccountAndReactsToChannelsAndFavourites)
{
    FHost.UserName = "demo@lumaro.example";
    FHost.Expires = "31.12.2027";
    FHost.Replay = true;
    FForm->Update(TUpdateInformation::uiUser);
    EXPECT_EQ(FForm->findChild<QLabel *>("lblAccountValue")->text(), "demo@lumaro.example");
    EXPECT_EQ(FForm->findChild<QLabel *>("lblAccountExpires")->text(), "Gültig bis zum 31.12.2027");
    // Side menu item 3 is shown only while the host reports replay.
    EXPECT_FALSE(FForm->SideMenu()->item(3)->isHidden());
    FHost.Expires.clear();
    FHost.Replay = false;
    FForm->Update(TUpdateInformation::uiUser);
    // With no expiry date, the label is empty rather than showing the prefix alone.
    EXPECT_EQ(FForm->findChild<QLabel *>("lblAccountExpires")->text(), "");
    EXPECT_TRUE(FForm->SideMenu()->item(3)->isHidden());
    FForm->Update(TUpdateInformation::uiLogout);
    EXPECT_EQ(FForm->findChild<QLabel *>("lblAccountValue")->text(), "");

    // A new line-up refills the channel page.
    const int before = FForm->ChannelModel()->Count();
    // The first channel is deleted and the update refills the page with one row less. The demo
    // line-up is then restored for later tests in this suite.
    ChannelList().Delete(0);
    FForm->Update(TUpdateInformation::uiChannels);
    EXPECT_EQ(FForm->ChannelModel()->Count(), before - 1);
    LoadDemoChannels();
}

TEST_F(EPGFormTest, NewLineUpWhileAnotherPageIsShownPlaysAndListsByChannelId)
{
    FForm->SelectPage(TfrmEPG::pgGuide);
    TTimeline *grid = FForm->Timeline();
    ASSERT_NE(grid->Selected(), nullptr);
    const int64_t id = grid->Selected()->Data.ChannelID;
    // The new line-up moves the selected programme's channel; the grid has
    // rows, so it stays as it is.
    ChannelList().Move(ChannelList().IndexOf(id), ChannelList().Count() - 1);
    FForm->Update(TUpdateInformation::uiChannels);

    QKeyEvent enter(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(grid, &enter);
    const QPointF cell = grid->Selected()->Rect.center() / 2;
    QMouseEvent dbl(QEvent::MouseButtonDblClick, cell, grid->viewport()->mapToGlobal(cell), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid->viewport(), &dbl);
    ASSERT_EQ(FHost.Played.size(), 2u);
    // Both plays resolve the channel by its ID to the new last index, not to the channel's earlier
    // position.
    for (const TFakeHost::TPlay &play : FHost.Played)
        EXPECT_EQ(play.Index, ChannelList().Count() - 1);

    // Back on the channel page the rows follow the new order.
    FForm->SelectPage(TfrmEPG::pgChannels);
    ASSERT_EQ(FForm->ChannelModel()->Count(), ChannelList().Count());
    EXPECT_EQ(FForm->ChannelModel()->Row(ChannelList().Count() - 1)->Id, id);
    FForm->PlayChannelRow(ChannelList().Count() - 1, false);
    EXPECT_EQ(FHost.Played.back().Index, ChannelList().Count() - 1);
    LoadDemoChannels();
}

TEST_F(EPGFormTest, SpinnerStaysUntilEveryShowIsMatched)
{
    // Shows and hides are counted: after two shows, one hide leaves the spinner up.
    FForm->ShowSpinner(true);
    FForm->ShowSpinner(true);
    EXPECT_TRUE(FForm->SpinnerVisible());
    FForm->ShowSpinner(false);
    EXPECT_TRUE(FForm->SpinnerVisible());
    FForm->Update(TUpdateInformation::uiChannels);
    // A channel update with channels present takes the spinner down, whatever the count.
    EXPECT_FALSE(FForm->SpinnerVisible());
    // An extra hide doesn't push the count below zero, so the next show shows the spinner again.
    FForm->ShowSpinner(false);   // more hides than shows: the next show still shows
    FForm->ShowSpinner(true);
    EXPECT_TRUE(FForm->SpinnerVisible());
}

// A small guide of its own where the search order is plain to see.
class EPGFormSearchTest : public EPGFormTest {
protected:
    void SetUp() override
    {
        // Replaces the demo line-up with three channels before the base SetUp runs. Its reload
        // check then finds both stores filled and keeps this data.
        ChannelList().Clear();
        for (int64_t id : {101, 102, 103}) {
            TBaseChannel channel;
            channel.SetID(id);
            channel.SetName(QStringLiteral("Kanal %1").arg(id));
            ChannelList().Add(&channel);
        }
        EPGBuffer()->ClearBuffer();
        const TDateTime today = DateOf(Now());
        // Events 1 and 2 share the start 20:00 and GnID GN1, and only event 2 is recordable.
        // Events 3, 4 and 5 follow at 21, 22 and 23 o'clock.
        struct {
            int64_t Channel;
            uint32_t Event;
            int Hour;
            const char *Title;
            bool Recordable;
            const char *GnId;
        } events[] = {
            {101, 1, 20, "Tagesschau", false, "GN1"}, {102, 2, 20, "Tagesschau", true, "GN1"},
            {103, 3, 21, "Tagesschau extra", true, "GN2"}, {101, 4, 22, "Nachtmagazin Tagesschau", true, "GN3"},
            {102, 5, 23, "Film", true, "GN4"},
        };
        for (const auto &e : events) {
            TEPGClass entry;
            entry.SetEPGChannelID(e.Channel);
            entry.SetEventID(e.Event);
            entry.SetTime(today + e.Hour * OneHour);
            entry.SetDuration(45 * OneMinute);
            entry.SetTitle(QString::fromUtf8(e.Title));
            entry.SetGnID(QString::fromUtf8(e.GnId));
            // The two usage-rights strings mark an entry as recordable or not.
            entry.SetUsageRights(e.Recordable ? "1100001000000000" : "1100000000000000");
            EPGBuffer()->AddEntry(&entry, true);
        }
        // The base SetUp runs after the stores are filled, so the form is built on this guide.
        EPGFormTest::SetUp();
        FForm->SelectPage(TfrmEPG::pgGuide);
    }
    static void TearDownTestSuite()
    {
        // Leaves both stores empty after the suite, so the next suite's SetUp loads the demo data
        // again.
        ChannelList().Clear();
        EPGBuffer()->ClearBuffer();
    }

    // Returns 0 when no programme is selected.
    uint32_t SelectedEvent() const { return FForm->SelectedEPG() ? FForm->SelectedEPG()->EventID : 0; }
};

TEST_F(EPGFormSearchTest, GuideSearchStepsToLaterHitsAndSkipsEqualStartsUntilItWraps)
{
    // Event 2 starts at the same time as event 1 and is skipped, so the search visits 1, 3 and 4
    // and then wraps to 1.
    const uint32_t expected[] = {1, 3, 4, 1, 3};
    for (uint32_t id : expected) {
        Enter("tagesschau");
        EXPECT_EQ(SelectedEvent(), id);
        ASSERT_NE(FForm->Timeline()->Selected(), nullptr);
        EXPECT_EQ(FForm->Timeline()->Selected()->Data.EventID, id);
    }
    // The first hit cannot be recorded: the preview gets the recordable
    // broadcast of the same programme on another channel.
    ASSERT_FALSE(FHost.Previews.empty());
    Enter("film");
    EXPECT_EQ(SelectedEvent(), 5u);
    EXPECT_TRUE(FForm->RecordButton()->isEnabled());
}

TEST_F(EPGFormSearchTest, FindRecordableEventTakesTheRecordableTwin)
{
    // Event 1 on channel 101 is not recordable. Its twin with the same GnID and start on 102
    // (event 2) replaces it.
    TEPGItem item = EPGBuffer()->ItemAt(101, DateOf(Now()) + 20 * OneHour);
    ASSERT_EQ(item.EventID, 1u);
    FForm->FindRecordableEvent(item);
    EXPECT_EQ(item.ChannelID, 102);
    EXPECT_EQ(item.EventID, 2u);

    TEPGItem recordable = EPGBuffer()->ItemAt(103, DateOf(Now()) + 21 * OneHour);
    // An already recordable programme stays on its own channel, 103.
    FForm->FindRecordableEvent(recordable);
    EXPECT_EQ(recordable.ChannelID, 103);
}

TEST_F(EPGFormSearchTest, FailedRecordingToastsAndLeavesTheListsAlone)
{
    Enter("film");
    ASSERT_TRUE(FForm->RecordButton()->isEnabled());
    const int rows = FForm->Timeline()->Count();
    const TTimelineItem *selected = FForm->Timeline()->Selected();
    // With a failing recorder, the click must show a notice and leave the rows, the selection and
    // the selected EPG as they were.
    FHost.RecorderWorks = false;
    QTest::mouseClick(FForm->RecordButton(), Qt::LeftButton);
    ASSERT_EQ(FHost.Recordings.size(), 1u);
    // The film runs on channel 102.
    EXPECT_EQ(FHost.Recordings[0].Channel, 102);
    EXPECT_EQ(FHost.Notices.back(), "Die Aufnahme konnte nicht angelegt werden.");
    EXPECT_EQ(FForm->Timeline()->Count(), rows);
    EXPECT_EQ(FForm->Timeline()->Selected(), selected);
    EXPECT_TRUE(FForm->SelectedEPG().has_value());

    FHost.RecorderWorks = true;
    QTest::mouseClick(FForm->RecordButton(), Qt::LeftButton);
    EXPECT_TRUE(FHost.Notices.back().startsWith("Aufnahme geplant"));
}

TEST_F(EPGFormSearchTest, GuideDownloadWhileTheGridIsOpenLeavesItConsistent)
{
    Enter("tagesschau extra");
    ASSERT_EQ(SelectedEvent(), 3u);
    // A download replaces the store's programmes under the open grid.
    EPGBuffer()->ClearBuffer();
    TEPGClass entry;
    entry.SetEPGChannelID(103);
    entry.SetEventID(9);
    entry.SetTime(DateOf(Now()) + 6 * OneHour);
    entry.SetDuration(OneHour);
    entry.SetTitle("Morgenmagazin");
    EPGBuffer()->AddEntry(&entry, true);

    FForm->Timeline()->RenderGrid();
    FForm->Timeline()->grab();
    // The grid already has rows, so the update keeps its items: the selection is still the earlier
    // programme.
    FForm->Update(TUpdateInformation::uiChannels);   // rows exist: the grid stays
    ASSERT_NE(FForm->Timeline()->Selected(), nullptr);
    EXPECT_EQ(FForm->Timeline()->Selected()->Title, "Tagesschau extra");
    Enter("tagesschau");
    // The search still steps through the grid's own items: after event 3 comes event 4.
    EXPECT_EQ(SelectedEvent(), 4u);

    // Entering the page again shows the new guide.
    FForm->SelectPage(TfrmEPG::pgGuide);
    // Opening the page again rebuilds the grid from the store: one row with the new entry and no
    // selection.
    ASSERT_EQ(FForm->Timeline()->Count(), 1);
    EXPECT_EQ(FForm->Timeline()->GetChannelItem(0)->GetItem(0)->Title, "Morgenmagazin");
    EXPECT_FALSE(FForm->SelectedEPG().has_value());
}

TEST(EPGFormEmptyTest, NoChannelsAndNoGuideShowGermanEmptyPages)
{
    TTempDataDir data;
    ChannelList().Clear();
    EPGBuffer()->ClearBuffer();
    TFakeHost host;
    TfrmEPG form(&host);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // With no channels the spinner stays up, and the empty-channels text explains the page.
    EXPECT_TRUE(form.SpinnerVisible());
    EXPECT_TRUE(form.EmptyChannelsLabel()->isVisible());
    EXPECT_TRUE(form.EmptyChannelsLabel()->text().startsWith("Keine Sender"));

    TBaseChannel channel;
    channel.SetID(7);
    channel.SetName("Ohne Programm");
    ChannelList().Add(&channel);
    // Adding a channel and updating takes the spinner and the empty text down. The channel has no
    // programmes, so the guide page shows its empty label.
    form.Update(TUpdateInformation::uiChannels);
    EXPECT_FALSE(form.SpinnerVisible());
    EXPECT_FALSE(form.EmptyChannelsLabel()->isVisible());
    form.SelectPage(TfrmEPG::pgGuide);
    EXPECT_TRUE(form.EmptyGuideLabel()->isVisible());
    EXPECT_TRUE(form.EmptyGuideLabel()->text().startsWith("Keine Programminformationen"));
    // A search on an empty guide finds nothing and leaves the record button off.
    form.FindText("x");
    EXPECT_FALSE(form.RecordButton()->isEnabled());
    // Leaves the list empty, so the next suite's SetUp loads the demo data again.
    ChannelList().Clear();
}

} // namespace
