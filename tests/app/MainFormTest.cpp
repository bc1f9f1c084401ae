// The main window as a controller, on the plain test doubles: menus, toasts,
// the favourites switch, moving channels, sorting and recording requests.
#include "app/ChannelListModel.h"
#include "app/MainForm.h"
#include "core/Settings.h"
#include "data/ChannelList.h"
#include "data/EPGBuffer.h"
#include "data/Favorites.h"
#include "guide/EPGForm.h"
#include "playback/MediaPlayer.h"
#include "playback/MprisService.h"
#include "playback/VideoForm.h"
#include "services/Quenta.h"
#include "services/Torvix.h"
#include "windows/AboutForm.h"
#include "windows/MediaViewForm.h"
#include "windows/RemoteForm.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Plays nothing and remembers the volumes it was asked for.
class TVolumePlayer : public TMediaPlayer {
public:
    using TMediaPlayer::TMediaPlayer;
    double Volume() const override { return FVolume; }
    // Returns whatever SetVolume last stored, so a volume step computed from Volume() builds on
    // the previous request: starting at 0.4, three louder steps ask for 0.7, 1.0 and then 1.0
    // again.
    void SetVolume(double AValue) override
    {
        // Keeps the requested value unchanged, with no limit of its own, so any cap seen in
        // Requests was applied by the caller.
        FVolume = AValue;
        Requests.push_back(AValue);
    }
    // The level a fresh player reports; the volume test sets it to 0.4 again before counting, so
    // both windows start equal.
    double FVolume = 0.4;
    // Every value passed to SetVolume, in call order, including repeats.
    std::vector<double> Requests;
};

// The texts of the toasts currently over AWindow.
QStringList ToastTexts(QWidget *AWindow)
{
    // Toasts are found as direct children of the window named "MainLayout"; a child without a
    // "ToastText" label adds nothing, and the texts come in findChildren order.
    QStringList texts;
    for (QWidget *toast : AWindow->findChildren<QWidget *>(QStringLiteral("MainLayout"), Qt::FindDirectChildrenOnly))
        if (auto *label = toast->findChild<QLabel *>(QStringLiteral("ToastText")))
            texts << label->text();
    return texts;
}

// Each test starts from an empty temporary data folder, reset settings, empty global channel and
// favourite lists, an empty guide buffer and a signed-out client; the main window is built only
// when a test first asks for it.
class MainFormTest : public THeadEndSuite {
protected:
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        FData = std::make_unique<TTempDataDir>();
        // ASSERT here ends SetUp early, so a test never runs against a data folder that could not
        // be made.
        ASSERT_TRUE(QDir().mkpath(FData->DataFolder()));
        ResetAppSettingsForTest();
        ChannelList().Clear();
        Favorites().Clear();
        EPGBuffer()->ClearBuffer();
        TorvixClient().Logout();
        TVideoServices services;
        // Every video window then gets a TVolumePlayer, which is what Player() later casts to.
        services.CreatePlayer = [](QWidget *AOwner) -> TMediaPlayer * { return new TVolumePlayer(AOwner); };
        // The replaced services are kept so TearDown can put them back for the next suite.
        FPreviousServices = SetDefaultVideoServices(services);
    }

    void TearDown() override
    {
        // FForm stays null when a test never called Form(), so there is nothing to close.
        if (FForm)
            FForm->CloseVideos();
        FForm.reset();
        ChannelList().Clear();
        Favorites().Clear();
        // Settings are reset before the temporary folder goes, and the services are restored for
        // later suites.
        SetDefaultVideoServices(FPreviousServices);
        ResetAppSettingsForTest();
        FData.reset();
    }

    TfrmMain &Form()
    {
        // Built lazily, so a test can fill the channel list and favourites before the window reads
        // them, as the guide test relies on for its stored line-up.
        if (!FForm) {
            FForm = std::make_unique<TfrmMain>();
            // The captions and toast texts checked below are read after this call.
            FForm->UpdateTranslation();
        }
        return *FForm;
    }

    // Appends the name directly to DataFolder() as it is returned, e.g. "settings.ini" or
    // "favorites.xml".
    QString File(const char *AName) const { return FData->DataFolder() + QLatin1String(AName); }

    // Channels are appended in the order given and named after their id, e.g. 500 becomes "Sender
    // 500"; the command-line tests look channels up by these names.
    static void AddChannels(const std::vector<int64_t> &AIds)
    {
        for (const int64_t id : AIds) {
            TBaseChannel *channel = ChannelList().Add();
            channel->SetID(id);
            channel->SetName(QStringLiteral("Sender %1").arg(id));
        }
    }

    // Reads the global list in its current order, which is how sorting and moving are checked.
    static std::vector<int64_t> Ids()
    {
        std::vector<int64_t> ids;
        for (int i = 0; i < ChannelList().Count(); ++i)
            ids.push_back(ChannelList()[i]->ID());
        return ids;
    }

    std::unique_ptr<TTempDataDir> FData;
    std::unique_ptr<TfrmMain> FForm;
    TVideoServices FPreviousServices;
};

TEST_F(MainFormTest, MenuCaptionsAndShortcuts)
{
    TfrmMain &form = Form();
    const struct {
        const char *Action;
        const char16_t *Caption;
        const char *Shortcut;
    } cases[] = {
        {"mnuAbout", u"Über Lumaro Max", ""},
        {"actPreferences", u"Einstellungen...", ""},
        {"actUpdateList", u"Aktualisiere Senderliste", ""},
        {"actUpdateEPG", u"EPG aktualisieren", ""},
        {"mnuClose", u"Beenden", ""},
        {"actEPG", u"Programminfo", "Ctrl+I"},
        {"actProgramGuide", u"Programmführer", "Ctrl+G"},
        {"actFormatInfo", u"Formatinfo", "Ctrl+Alt+I"},
        {"actHbbTVRemote", u"Virtuelle Fernbedienung", ""},
        {"actSmall", u"Kleines Bild", ""},
        {"actHalfSize", u"Halbe Größe", ""},
        {"actNormalSize", u"Normale Größe", ""},
        {"actMaximumSize", u"Maximale Größe", ""},
        {"actFullscreen", u"VollbildModus", ""},
        {"actStayOnTop", u"Player immer im Vordergrund", ""},
        {"actHbbtv", u"HbbTV (beta) aktivieren", ""},
        {"actShowFavorites", u"Zeige Favoriten", ""},
        {"actLouder", u"Lauter", ""},
        {"actQuieter", u"Leiser", ""},
        {"actMute", u"Ton aus", ""},
    };
    for (const auto &c : cases) {
        QAction *action = form.Action(QLatin1String(c.Action));
        // ASSERT stops at the first missing action, since the lines after it would dereference
        // null.
        ASSERT_NE(action, nullptr) << c.Action;
        EXPECT_EQ(action->text(), QString::fromUtf16(c.Caption)) << c.Action;
        EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText), QLatin1String(c.Shortcut)) << c.Action;
    }
    // The scanner entry exists but is hidden.
    EXPECT_FALSE(form.Action(QStringLiteral("mnuSatIPScanner"))->isVisible());
    EXPECT_EQ(form.SortMenu()->title(), QStringLiteral("Sortiere Senderliste"));

    // The HbbTV switch retitles its action and is stored.
    form.Action(QStringLiteral("actHbbtv"))->trigger();
    EXPECT_EQ(form.Action(QStringLiteral("actHbbtv"))->text(), QStringLiteral("HbbTV (beta) deaktivieren"));
    EXPECT_TRUE(AppSettings().UseHbbTV());
    // UpdateActions re-reads the stored state, so the check mark here comes from the setting
    // written by the trigger.
    form.UpdateActions();
    EXPECT_TRUE(form.Action(QStringLiteral("actHbbtv"))->isChecked());
}

TEST_F(MainFormTest, SortMenuOrdersTheListForTheState)
{
    // The ids are given out of order so the sort has something to change.
    AddChannels({1, 500, 28, 27});
    TfrmMain &form = Form();
    // The control centre is opened before sorting so the test can see that it follows the new
    // order.
    TfrmEPG *centre = form.OpenControlCentre();
    const QList<QAction *> items = form.SortMenu()->actions();
    // One entry per state; each entry's data holds its index, e.g. "Bayern" carries 1.
    ASSERT_EQ(items.size(), 16);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Baden-Württemberg"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Bayern"));
    EXPECT_EQ(items[1]->data().toInt(), 1);
    EXPECT_EQ(items[15]->text(), QStringLiteral("Thüringen"));
    items[1]->trigger();
    // Sorting for Bayern turns 1, 500, 28, 27 into 27, 28, 1, 500.
    EXPECT_EQ(Ids(), (std::vector<int64_t>{27, 28, 1, 500}));
    ASSERT_EQ(centre->ChannelModel()->Count(), 4);
    EXPECT_EQ(centre->ChannelModel()->Row(0)->Id, 27) << "the control centre shows the new order";
    EXPECT_FALSE(QFileInfo::exists(File("channels.xml"))) << "sorting saves nothing by itself";
}

TEST_F(MainFormTest, FavoritesSwitchStaysOffWithoutFavoritesAndWritesNothing)
{
    TfrmMain &form = Form();
    // The settings file is read byte for byte before and after, so any write, even of an unchanged
    // value, would show.
    const QByteArray before = ReadAll(File("settings.ini"));
    form.UpdateActions();
    EXPECT_FALSE(form.Action(QStringLiteral("actShowFavorites"))->isEnabled());
    // With no favourites the request is refused, whether it comes from the setter or from the menu
    // entry.
    form.SetShowFavorites(true);
    EXPECT_FALSE(form.ShowFavorites());
    form.Action(QStringLiteral("actShowFavorites"))->trigger();
    EXPECT_FALSE(form.ShowFavorites());
    EXPECT_FALSE(form.Action(QStringLiteral("actShowFavorites"))->isChecked());
    EXPECT_EQ(ReadAll(File("settings.ini")), before);

    // Favourite 2 is in the list, so the same request now takes effect.
    AddChannels({1, 2});
    Favorites().Add(2);
    form.SetShowFavorites(true);
    EXPECT_TRUE(form.ShowFavorites());
    form.UpdateActions();
    EXPECT_TRUE(form.Action(QStringLiteral("actShowFavorites"))->isChecked());
}

TEST_F(MainFormTest, MovingInFavoritesModeSavesOnlyTheFavorites)
{
    // The favourites are kept in the order added, 3 then 1, independent of the channel list's
    // order.
    AddChannels({1, 2, 3});
    Favorites().Add(3);
    Favorites().Add(1);
    TfrmMain &form = Form();
    form.SetShowFavorites(true);
    // In favourites mode the row numbers index the favourites: moving row 1 to row 0 turns 3, 1
    // into 1, 3.
    form.MoveChannel(1, 0);
    EXPECT_EQ(Favorites().Items(), (QList<int64_t>{1, 3}));
    EXPECT_TRUE(QFileInfo::exists(File("favorites.xml")));
    EXPECT_FALSE(QFileInfo::exists(File("channels.xml")));
    // The channel list itself is untouched by a favourites move.
    EXPECT_EQ(Ids(), (std::vector<int64_t>{1, 2, 3}));

    form.SetShowFavorites(false);
    // In full mode the row numbers index the channel list: moving row 0 to row 2 turns 1, 2, 3
    // into 2, 3, 1, and only this move writes channels.xml.
    form.MoveChannel(0, 2);
    EXPECT_EQ(Ids(), (std::vector<int64_t>{2, 3, 1}));
    EXPECT_TRUE(QFileInfo::exists(File("channels.xml")));
}

TEST_F(MainFormTest, PlayingWhileLoggedOutSaysSoAndOpensNothing)
{
    AddChannels({1});
    TfrmMain &form = Form();
    // The top-level window count taken here shows whether a video window was opened.
    const int windows = QApplication::topLevelWidgets().size();
    form.LoadChannel(0, false);
    EXPECT_EQ(ToastTexts(&form), QStringList{QStringLiteral("Sie sind nicht angemeldet.")});
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
    form.LoadChannel(5, false);   // outside the list: nothing at all
    // Still one toast: the out-of-range index adds none.
    EXPECT_EQ(ToastTexts(&form).size(), 1);
}

TEST_F(MainFormTest, ConnectionEventsToastAndALostOneLogsOut)
{
    TfrmMain &form = Form();
    // Logging in after the form exists lets the control centre show the account.
    ASSERT_TRUE(TorvixClient().Login(QStringLiteral("demo@lumaro.example"), QStringLiteral("demo1234")));
    auto *account = form.OpenControlCentre()->findChild<QLabel *>(QStringLiteral("lblAccountValue"));
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->text(), QStringLiteral("demo@lumaro.example"));
    // The true flag reports a reconnection: the token is kept and only a toast is shown.
    form.DoConnectionFailed(&TorvixClient(), true);
    EXPECT_FALSE(TorvixClient().Token().isEmpty());
    // The false flag reports a lost connection: the token is dropped and the account label is
    // emptied.
    form.DoConnectionFailed(&TorvixClient(), false);
    EXPECT_TRUE(TorvixClient().Token().isEmpty());
    EXPECT_EQ(ToastTexts(&form), (QStringList{QStringLiteral("Verbindung wurde erneut aufgebaut."),
                                              QStringLiteral("Verbindung fehlgeschlagen.")}));
    EXPECT_TRUE(account->text().isEmpty()) << "the control centre forgets the account";
}

TEST_F(MainFormTest, ARecordingRequestLostInTransportIsToasted)
{
    TfrmMain &form = Form();
    THeadEndFault drop;
    // The head end drops the body of its reply to this one request, so the call fails in transport
    // rather than with an error answer.
    drop.Body = THeadEndFault::TBody::Drop;
    HeadEnd().SetFault("mw.recordings.add", drop);
    // The date and time only have to be valid; the call is expected to return false and toast.
    EXPECT_FALSE(form.AddRecording(27, EncodeDate(2026, 12, 12) + EncodeTime(20, 15, 0, 0)));
    EXPECT_EQ(ToastTexts(&form), QStringList{QStringLiteral("Die Aufnahme konnte nicht angelegt werden.")});
}

TEST_F(MainFormTest, ChannelRowsKeepIdsAndSurviveTheListBeingEmptied)
{
    AddChannels({1, 2, 3});
    Favorites().Add(3);
    Favorites().Add(99);   // not in the list: skipped
    Favorites().Add(1);
    TfrmMain &form = Form();
    TChannelListModel model;
    // Favourite rows follow the favourites' order, so 3 comes before 1.
    form.BuildChannelList(model, true);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.ChannelId(0), 3);
    // Channel 3 is at index 2 of the channel list.
    EXPECT_EQ(model.Tag(0), 2) << "the tag is the channel-list index";
    EXPECT_EQ(model.data(model.index(1), TChannelListModel::SenderRole).toString(), QStringLiteral("Sender 1"));
    // Rebuilding the same model without favourites replaces its rows with every channel.
    form.BuildChannelList(model, false);
    ASSERT_EQ(model.rowCount(), 3);

    // "Aktualisiere Senderliste" frees the channels; the rows still read.
    ChannelList().Clear();
    // The rows answer from their own id and text, without the channel list.
    EXPECT_EQ(model.data(model.index(2), TChannelListModel::IdRole).toLongLong(), 3);
    // A logo request for a row whose image is loading already starts nothing.
    form.LoadImage(model, 0, 40, 30);
    // BeginImage reports false because LoadImage already began loading row 0.
    EXPECT_FALSE(model.BeginImage(0, QSize(40, 30)));
    // The row already answers with an image of the requested size.
    EXPECT_EQ(model.data(model.index(0), TChannelListModel::ImageRole).value<QImage>().size(), QSize(40, 30));
}

// Every test here starts with channels 1, 2 and 3 and a signed-in client, so loading a channel
// opens a real window.
class MainFormVideoTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        AddChannels({1, 2, 3});
        ASSERT_TRUE(TorvixClient().Login(QStringLiteral("demo@lumaro.example"), QStringLiteral("demo1234")));
    }

    void TearDown() override
    {
        // The base TearDown closes the video windows while still signed in; the logout comes
        // after.
        MainFormTest::TearDown();
        TorvixClient().Logout();
    }

    // Shows the window, which signs in with the stored credentials; returns
    // once that is done, so its logout cannot close a window a test opens.
    TfrmMain &ShowSignedIn()
    {
        // The credentials must be stored before Form() builds the window, since the start-up
        // sign-in reads them.
        AppSettings().WriteCredentials(QStringLiteral("demo@lumaro.example"), QStringLiteral("demo1234"));
        // Counting login requests first means only a login started by this showing satisfies the
        // wait.
        const int logins = HeadEnd().RequestCount("account.login");
        TfrmMain &form = Form();
        form.resize(1000, 600);
        form.show();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        auto *account = form.ControlCentre()->findChild<QLabel *>(QStringLiteral("lblAccountValue"));
        // The wait lasts up to 10000 ms and needs both a new login request and a filled account
        // label.
        EXPECT_TRUE(WaitFor([&] {
            return HeadEnd().RequestCount("account.login") > logins && !account->text().isEmpty();
        }, 10000));
        return form;
    }

    // The static_cast relies on SetUp's factory having made every player a TVolumePlayer.
    static TVolumePlayer *Player(TfrmVideo *AForm) { return static_cast<TVolumePlayer *>(AForm->MediaPlayer()); }
};

TEST_F(MainFormVideoTest, SizeActionsResizeTheActiveWindow)
{
    TfrmMain &form = Form();
    // Triggered before any video window exists, so the action must do nothing without one.
    form.Action(QStringLiteral("actNormalSize"))->trigger();   // no window: nothing
    // LoadChannel(0, false) opens the window the size actions then work on.
    form.LoadChannel(0, false);
    TfrmVideo *video = form.ActiveVideoForm();
    ASSERT_NE(video, nullptr);
    // The table is built only after the window exists, because the maximum case reads that
    // window's screen.
    const struct {
        const char *Action;
        QSize Size;
    } cases[] = {
        {"actNormalSize", {1280, 720}}, {"actHalfSize", {640, 360}}, {"actMaximumSize", video->screen()->size()},
    };
    for (const auto &c : cases) {
        form.Action(QLatin1String(c.Action))->trigger();
        EXPECT_EQ(video->size(), c.Size) << c.Action;
    }
}

TEST_F(MainFormVideoTest, VolumeActionsReachEveryOpenWindow)
{
    TfrmMain &form = Form();
    // The true flag asks for another window, so two are open.
    form.LoadChannel(0, false);
    form.LoadChannel(1, true);
    const QList<TfrmVideo *> videos = form.VideoForms();
    ASSERT_EQ(videos.size(), 2);
    // Both players are reset to the same level with no earlier requests, so three steps can be
    // traced from 0.4.
    for (TfrmVideo *video : videos) {
        ASSERT_NE(Player(video), nullptr);
        Player(video)->FVolume = 0.4;
        Player(video)->Requests.clear();
    }
    // Each step is 0.3 from the current level: 0.4 to 0.7, then 1.0, then 1.3, which the window
    // caps at 1.0.
    for (int i = 0; i < 3; ++i)
        form.Action(QStringLiteral("actLouder"))->trigger();
    for (TfrmVideo *video : videos) {
        const std::vector<double> &asked = Player(video)->Requests;
        ASSERT_EQ(asked.size(), 3u);
        // A tolerance is used because 0.4 + 0.3 is not exact in binary floating point.
        EXPECT_NEAR(asked[0], 0.7, 1e-9);
        EXPECT_NEAR(asked[1], 1.0, 1e-9);
        // The menu asks for 1.3; the window limits it.
        EXPECT_NEAR(asked[2], 1.0, 1e-9);
    }
    // Muting sends 0.0 to every open window.
    form.Action(QStringLiteral("actMute"))->trigger();
    for (TfrmVideo *video : videos)
        EXPECT_EQ(Player(video)->Requests.back(), 0.0);
}

TEST_F(MainFormVideoTest, ARemoteKeyWithoutAWindowOpensOne)
{
    TfrmMain &form = Form();
    ASSERT_TRUE(form.VideoForms().isEmpty());
    // A null sender with a channel key and no window open makes a window.
    form.DoRemoteButton(nullptr, QStringLiteral("VK_CHNEXT"));
    EXPECT_EQ(form.VideoForms().size(), 1);
    form.DoRemoteButton(nullptr, QStringLiteral("VK_CHPREV"));
    EXPECT_EQ(form.VideoForms().size(), 1) << "the open window takes the next key";
}

TEST_F(MainFormVideoTest, VideoChannelListsFollowTheListAndTheFavoritesSwitch)
{
    // Channel 3 is the only favourite, which the switch below makes visible in the window.
    Favorites().Add(3);
    TfrmMain &form = Form();
    // Set before loading, so the new window picks the switch up with its channel.
    form.SetUseHbbtv(true);
    // Row 1 holds channel 2.
    form.LoadChannel(1, false);
    TfrmVideo *video = form.ActiveVideoForm();
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(video->UseHbbtv()) << "the window takes the switch with the channel";
    EXPECT_EQ(video->CurrentChannelId(), 2);
    EXPECT_EQ(video->ChannelIds(), (std::vector<int64_t>{1, 2, 3}));
    // The open window's channel list follows the switch at once, without reloading.
    form.SetShowFavorites(true);
    EXPECT_EQ(video->ChannelIds(), std::vector<int64_t>{3});
    form.SetShowFavorites(false);
    // Bayern's regional programme (1) goes to third place.
    form.SortChannels(QStringLiteral("Bayern"));
    // Sorting for Bayern turns 1, 2, 3 into 3, 2, 1.
    EXPECT_EQ(video->ChannelIds(), (std::vector<int64_t>{3, 2, 1}));
    // Logging out closes every video window.
    form.LogOut();
    EXPECT_TRUE(form.VideoForms().isEmpty());
    EXPECT_EQ(form.ActiveVideoForm(), nullptr);
}

TEST_F(MainFormVideoTest, DoubleClickOnAChannelRowPlaysItInOneVideoWindow)
{
    // Shown signed in, so the control centre fills its list and accepts mouse input.
    TfrmMain &form = ShowSignedIn();
    TfrmEPG *centre = form.ControlCentre();
    ASSERT_NE(centre, nullptr) << "the first showing puts the control centre in the window";
    EXPECT_EQ(form.centralWidget(), centre);
    QListView *list = centre->ChannelView();
    // The list may be filled only after showing, so the test waits for all three rows.
    ASSERT_TRUE(WaitFor([&] { return list->model()->rowCount() == 3; }));
    const QRect row = list->visualRect(list->model()->index(1, 0));
    ASSERT_TRUE(row.isValid());
    // A double click near the row's left edge, away from the star and the
    // portal button; the view only takes one that follows a click.
    const QPoint at(row.left() + 60, row.center().y());
    const auto doubleClick = [&] {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    };
    doubleClick();
    ASSERT_TRUE(WaitFor([&] { return form.VideoForms().size() == 1; }));
    // Row 1 is channel 2.
    EXPECT_EQ(form.VideoForms().first()->CurrentChannelId(), 2);
    doubleClick();
    // A second double click must not open another window.
    EXPECT_EQ(form.VideoForms().size(), 1) << "the open window takes the next channel";
}

TEST_F(MainFormVideoTest, TheControlCentreIsNamedAndWorksFromTheKeyboard)
{
    TfrmMain &form = ShowSignedIn();
    TfrmEPG *centre = form.ControlCentre();
    // Each control must report the expected accessible role and a non-empty accessible name.
    const struct {
        QWidget *Control;
        QAccessible::Role Role;
    } controls[] = {
        {centre->SideMenu(), QAccessible::List},
        {centre->SearchBox(), QAccessible::EditableText},
        {centre->ChannelView(), QAccessible::List},
        {centre->RecordButton(), QAccessible::Button},
    };
    for (const auto &c : controls) {
        QAccessibleInterface *control = QAccessible::queryAccessibleInterface(c.Control);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->role(), c.Role) << c.Control->objectName().toStdString();
        EXPECT_FALSE(control->text(QAccessible::Name).isEmpty()) << c.Control->objectName().toStdString();
    }
    EXPECT_EQ(centre->SearchBox()->accessibleName(), QStringLiteral("Suchen"));

    // Enter on the current row plays it, without a mouse.
    QListView *list = centre->ChannelView();
    ASSERT_TRUE(WaitFor([&] { return list->model()->rowCount() == 3; }));
    // The window is made active and the list focused, so the key reaches the list as it would from
    // the keyboard.
    QApplication::setActiveWindow(&form);
    list->setFocus();
    // Row 2 holds channel 3.
    list->setCurrentIndex(list->model()->index(2, 0));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(form.VideoForms().size(), 1);
    EXPECT_EQ(form.VideoForms().first()->CurrentChannelId(), 3);
}

TEST_F(MainFormTest, ProgramGuideActionClosesAndReopensTheControlCentre)
{
    AddChannels({1, 2});
    TfrmMain &form = Form();
    QAction *guide = form.Action(QStringLiteral("actProgramGuide"));
    // The first trigger opens the control centre and checks the action; the second closes it.
    guide->trigger();
    ASSERT_NE(form.ControlCentre(), nullptr);
    EXPECT_TRUE(guide->isChecked());
    EXPECT_EQ(form.ControlCentre()->ChannelModel()->Count(), 2) << "a new control centre shows the stored line-up";
    guide->trigger();
    EXPECT_EQ(form.ControlCentre(), nullptr);
    EXPECT_FALSE(guide->isChecked());
    // While closed, a placeholder label named "lblGuideClosed" takes the central widget.
    EXPECT_EQ(form.centralWidget()->objectName(), QStringLiteral("lblGuideClosed"));
    // Messages while it is closed go nowhere.
    form.BroadcastMessage(TUpdateInformation::uiChannels);
    guide->trigger();
    // Reopening puts a new control centre back as the central widget.
    EXPECT_EQ(form.centralWidget(), form.ControlCentre());
}

TEST_F(MainFormTest, MenuWindowsAreMadeOnceAndFoundAgain)
{
    TfrmMain &form = Form();
    QAction *remoteAction = form.Action(QStringLiteral("actHbbTVRemote"));
    // The remote action toggles one window: the first trigger shows it, the second hides it, and
    // the third shows the same window again.
    remoteAction->trigger();
    auto *remote = form.findChild<TfrmRemote *>();
    ASSERT_NE(remote, nullptr) << "the remote belongs to the main window";
    EXPECT_TRUE(remote->isVisible());
    // The remote comes with its button handler already set.
    ASSERT_TRUE(remote->OnButtonClick);
    remoteAction->trigger();
    EXPECT_FALSE(remote->isVisible());
    remoteAction->trigger();
    EXPECT_EQ(form.findChildren<TfrmRemote *>().size(), 1);

    // The second trigger finds the about window already open instead of making another.
    form.Action(QStringLiteral("mnuAbout"))->trigger();
    form.Action(QStringLiteral("mnuAbout"))->trigger();
    QList<TfrmAbout *> abouts;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *about = qobject_cast<TfrmAbout *>(widget))
            abouts << about;
    ASSERT_EQ(abouts.size(), 1);
    // The about window has no parent, so it is looked for among the top-level windows.
    EXPECT_EQ(abouts.first()->parentWidget(), nullptr);
    EXPECT_TRUE(abouts.first()->isVisible());
    abouts.first()->close();   // frees itself
    // The QPointer is taken after close() and reads null once the window is deleted; the wait lets
    // the event loop run until then.
    QPointer<TfrmAbout> gone(abouts.first());
    EXPECT_TRUE(WaitFor([&] { return gone.isNull(); }));

    form.OpenMediaView(QStringLiteral("about:blank"), false);
    // A second view with false reuses the open one; true always opens another.
    form.OpenMediaView(QStringLiteral("about:blank"), false);
    EXPECT_EQ(form.findChildren<TfrmMediaView *>().size(), 1);
    form.OpenMediaView(QStringLiteral("about:blank"), true);
    EXPECT_EQ(form.findChildren<TfrmMediaView *>().size(), 2);
}

TEST_F(MainFormTest, CommandLineChannelsAreFoundByPositionOrName)
{
    AddChannels({10, 20, 30});
    ChannelList()[1]->SetName(QStringLiteral("Das Erste HD"));
    const struct {
        const char *Text;
        int Index;
    } cases[] = {
        {"1", 0}, {"3", 2}, {"0", -1}, {"4", -1}, {"-2", -1}, {"das erste hd", 1}, {" DAS ERSTE HD ", 1},
        {"Das Erste", -1}, {"", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FindCommandLineChannel(ChannelList(), QString::fromUtf8(c.Text)), c.Index) << c.Text;
}

TEST_F(MainFormVideoTest, MediaKeysControlTheActiveVideoWindow)
{
    TfrmMain &form = Form();
    // With no video window, the media keys have no target.
    ASSERT_NE(form.Mpris(), nullptr);
    EXPECT_EQ(form.Mpris()->Target(), nullptr);
    form.LoadChannel(0, false);
    TfrmVideo *first = form.ActiveVideoForm();
    EXPECT_EQ(form.Mpris()->Target(), static_cast<IMprisTarget *>(first));
    // The newly opened window becomes the target.
    form.LoadChannel(1, true);
    TfrmVideo *second = form.ActiveVideoForm();
    ASSERT_NE(second, first);
    EXPECT_EQ(form.Mpris()->Target(), static_cast<IMprisTarget *>(second));
    // A change the window reports reaches what the bus sees.
    second->SetVolume(0.25);
    // Emitting the signal makes the service read the window's state again, so the new volume shows
    // there.
    emit second->MprisChanged();
    EXPECT_NEAR(form.Mpris()->State().Volume, 0.25, 1e-9);
    // Closing the active window hands the keys to the one still open.
    second->close();
    EXPECT_EQ(form.Mpris()->Target(), static_cast<IMprisTarget *>(first)) << "the keys go on to the open window";
    form.CloseVideos();
    EXPECT_EQ(form.Mpris()->Target(), nullptr);
}

TEST_F(MainFormVideoTest, ACommandLineChannelIsTunedOrToastedWhenUnknown)
{
    TfrmMain &form = Form();
    // The lookup ignores case, so "sender 3" tunes channel 3.
    form.TuneCommandLineChannel(QStringLiteral("sender 3"));
    ASSERT_EQ(form.VideoForms().size(), 1);
    EXPECT_EQ(form.VideoForms().first()->CurrentChannelId(), 3);
    // An unknown name opens nothing and toasts the name in quotes.
    form.TuneCommandLineChannel(QStringLiteral("Kein Sender"));
    EXPECT_EQ(ToastTexts(&form), QStringList{QStringLiteral("Der Sender \"Kein Sender\" wurde nicht gefunden.")});

    // Signed out, the wish waits for the sign-in.
    form.CloseVideos();
    TorvixClient().Logout();
    // Signed out, the request is kept and no window opens yet.
    form.TuneCommandLineChannel(QStringLiteral("2"));
    EXPECT_TRUE(form.VideoForms().isEmpty());
    AppSettings().WriteCredentials(QStringLiteral("demo@lumaro.example"), QStringLiteral("demo1234"));
    // Signing in with the stored credentials carries out the kept request: position 2 is channel
    // 2.
    form.Login(false);
    ASSERT_EQ(form.VideoForms().size(), 1);
    EXPECT_EQ(form.VideoForms().first()->CurrentChannelId(), 2);
}

// Every entry of the menus once, in menu order, with whatever dialog an entry
// opens answered by closing it: nothing may crash, signed out or signed in.
class MainFormMenuTest : public MainFormTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MainFormMenuTest, EveryMenuEntrySurvivesAClick)
{
    // The parameter chooses the signed-out run (false) or the signed-in run (true).
    const bool signedIn = GetParam();
    AddChannels({1, 2, 3});
    Favorites().Add(2);
    if (signedIn) {
        AppSettings().WriteCredentials(QStringLiteral("demo@lumaro.example"), QStringLiteral("demo1234"));
        ASSERT_TRUE(TorvixClient().Login(QStringLiteral("demo@lumaro.example"), QStringLiteral("demo1234")));
    }
    // The variable is set only for this test and removed again before it ends.
    qputenv("LUMARO_REGION", "-");
    TfrmMain &form = Form();
    // Not shown: the start-up sign-in would otherwise end a signed-out window.
    form.OpenControlCentre();
    // A dialog an entry opens (login) is cancelled as soon as it shows.
    QTimer closer;
    // Every 20 ms any modal dialog is closed, so an action that opens one returns instead of
    // waiting for input.
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    closer.start(20);
    QStringList triggered;
    for (QMenu *menu : form.menuBar()->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly)) {
        for (QAction *action : menu->actions()) {
            // "Beenden" is skipped here and triggered only at the end, after every other entry.
            if (action->isSeparator() || !action->isVisible() || action->objectName() == QLatin1String("mnuClose"))
                continue;
            if (action->menu()) {
                // For a submenu, only its first entry is triggered, and the submenu's name is
                // recorded.
                action->menu()->actions().first()->trigger();
                triggered << action->menu()->objectName();
                continue;
            }
            if (signedIn && action->objectName() == QLatin1String("actEPG"))
                form.LoadChannel(0, false);   // the video entries then have a window to work on
            action->trigger();
            triggered << action->objectName();
        }
    }
    // Stopped before the checks, so no later modal dialog is closed behind the test's back.
    closer.stop();
    EXPECT_TRUE(triggered.contains(QStringLiteral("actHbbTVRemote")));
    EXPECT_TRUE(triggered.contains(QStringLiteral("mnuSort")));
    // The guide download started by "EPG aktualisieren" ends before the next test.
    EXPECT_TRUE(WaitFor([] { return !QuentaClient().IsUpdating(); }, 60000));
    form.Action(QStringLiteral("mnuClose"))->trigger();
    qunsetenv("LUMARO_REGION");
    // About windows have no parent, so they are deleted here rather than left open for later
    // tests.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<TfrmAbout *>(widget))
            delete widget;
}

// ::testing::Bool() runs the suite twice, once with false and once with true.
INSTANTIATE_TEST_SUITE_P(SignedOutAndIn, MainFormMenuTest, ::testing::Bool());

} // namespace
