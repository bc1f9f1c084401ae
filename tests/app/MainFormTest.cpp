// The main window as a controller, on the plain test doubles: menus, toasts,
// the favourites switch, moving channels, sorting and recording requests.
#include "app/ChannelListModel.h"
#include "app/ChannelOverview.h"
#include "app/MainForm.h"
#include "core/Settings.h"
#include "data/ChannelList.h"
#include "data/EPGBuffer.h"
#include "data/Favorites.h"
#include "playback/MediaPlayer.h"
#include "playback/VideoForm.h"
#include "services/Torvix.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Plays nothing and remembers the volumes it was asked for.
class TVolumePlayer : public TMediaPlayer {
public:
    using TMediaPlayer::TMediaPlayer;
    double Volume() const override { return FVolume; }
    void SetVolume(double AValue) override
    {
        FVolume = AValue;
        Requests.push_back(AValue);
    }
    double FVolume = 0.4;
    std::vector<double> Requests;
};

// The texts of the toasts currently over AWindow.
QStringList ToastTexts(QWidget *AWindow)
{
    QStringList texts;
    for (QWidget *toast : AWindow->findChildren<QWidget *>(QStringLiteral("MainLayout"), Qt::FindDirectChildrenOnly))
        if (auto *label = toast->findChild<QLabel *>(QStringLiteral("ToastText")))
            texts << label->text();
    return texts;
}

class MainFormTest : public THeadEndSuite {
protected:
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        FData = std::make_unique<TTempDataDir>();
        ASSERT_TRUE(QDir().mkpath(FData->DataFolder()));
        ResetAppSettingsForTest();
        ChannelList().Clear();
        Favorites().Clear();
        EPGBuffer()->ClearBuffer();
        TorvixClient().Logout();
        TVideoServices services;
        services.CreatePlayer = [](QWidget *AOwner) -> TMediaPlayer * { return new TVolumePlayer(AOwner); };
        FPreviousServices = SetDefaultVideoServices(services);
    }

    void TearDown() override
    {
        if (FForm)
            FForm->CloseVideos();
        FForm.reset();
        ChannelList().Clear();
        Favorites().Clear();
        SetDefaultVideoServices(FPreviousServices);
        ResetAppSettingsForTest();
        FData.reset();
    }

    TfrmMain &Form()
    {
        if (!FForm) {
            FForm = std::make_unique<TfrmMain>();
            FForm->UpdateTranslation();
        }
        return *FForm;
    }

    QString File(const char *AName) const { return FData->DataFolder() + QLatin1String(AName); }

    static void AddChannels(const std::vector<int64_t> &AIds)
    {
        for (const int64_t id : AIds) {
            TBaseChannel *channel = ChannelList().Add();
            channel->SetID(id);
            channel->SetName(QStringLiteral("Sender %1").arg(id));
        }
    }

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
        ASSERT_NE(action, nullptr) << c.Action;
        EXPECT_EQ(action->text(), QString::fromUtf16(c.Caption)) << c.Action;
        EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText), QLatin1String(c.Shortcut)) << c.Action;
    }
    EXPECT_FALSE(form.Action(QStringLiteral("mnuSatIPScanner"))->isVisible());
    EXPECT_EQ(form.SortMenu()->title(), QStringLiteral("Sortiere Senderliste"));

    // The HbbTV switch retitles its action and is stored.
    form.Action(QStringLiteral("actHbbtv"))->trigger();
    EXPECT_EQ(form.Action(QStringLiteral("actHbbtv"))->text(), QStringLiteral("HbbTV (beta) deaktivieren"));
    EXPECT_TRUE(AppSettings().UseHbbTV());
    form.UpdateActions();
    EXPECT_TRUE(form.Action(QStringLiteral("actHbbtv"))->isChecked());
}

TEST_F(MainFormTest, SortMenuOrdersTheListForTheState)
{
    AddChannels({1, 500, 28, 27});
    TfrmMain &form = Form();
    const QList<QAction *> items = form.SortMenu()->actions();
    ASSERT_EQ(items.size(), 16);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Baden-Württemberg"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Bayern"));
    EXPECT_EQ(items[1]->data().toInt(), 1);
    EXPECT_EQ(items[15]->text(), QStringLiteral("Thüringen"));
    items[1]->trigger();
    EXPECT_EQ(Ids(), (std::vector<int64_t>{27, 28, 1, 500}));
    EXPECT_EQ(form.Overview()->ChannelRows(), 4);
    EXPECT_FALSE(QFileInfo::exists(File("channels.xml"))) << "sorting saves nothing by itself";
}

TEST_F(MainFormTest, FavoritesSwitchStaysOffWithoutFavoritesAndWritesNothing)
{
    TfrmMain &form = Form();
    const QByteArray before = ReadAll(File("settings.ini"));
    form.UpdateActions();
    EXPECT_FALSE(form.Action(QStringLiteral("actShowFavorites"))->isEnabled());
    form.SetShowFavorites(true);
    EXPECT_FALSE(form.ShowFavorites());
    form.Action(QStringLiteral("actShowFavorites"))->trigger();
    EXPECT_FALSE(form.ShowFavorites());
    EXPECT_FALSE(form.Action(QStringLiteral("actShowFavorites"))->isChecked());
    EXPECT_EQ(ReadAll(File("settings.ini")), before);

    AddChannels({1, 2});
    Favorites().Add(2);
    form.SetShowFavorites(true);
    EXPECT_TRUE(form.ShowFavorites());
    form.UpdateActions();
    EXPECT_TRUE(form.Action(QStringLiteral("actShowFavorites"))->isChecked());
}

TEST_F(MainFormTest, MovingInFavoritesModeSavesOnlyTheFavorites)
{
    AddChannels({1, 2, 3});
    Favorites().Add(3);
    Favorites().Add(1);
    TfrmMain &form = Form();
    form.SetShowFavorites(true);
    form.MoveChannel(1, 0);
    EXPECT_EQ(Favorites().Items(), (QList<int64_t>{1, 3}));
    EXPECT_TRUE(QFileInfo::exists(File("favorites.xml")));
    EXPECT_FALSE(QFileInfo::exists(File("channels.xml")));
    EXPECT_EQ(Ids(), (std::vector<int64_t>{1, 2, 3}));

    form.SetShowFavorites(false);
    form.MoveChannel(0, 2);
    EXPECT_EQ(Ids(), (std::vector<int64_t>{2, 3, 1}));
    EXPECT_TRUE(QFileInfo::exists(File("channels.xml")));
}

TEST_F(MainFormTest, PlayingWhileLoggedOutSaysSoAndOpensNothing)
{
    AddChannels({1});
    TfrmMain &form = Form();
    const int windows = QApplication::topLevelWidgets().size();
    form.LoadChannel(0, false);
    EXPECT_EQ(ToastTexts(&form), QStringList{QStringLiteral("Sie sind nicht angemeldet.")});
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
    form.LoadChannel(5, false);   // outside the list: nothing at all
    EXPECT_EQ(ToastTexts(&form).size(), 1);
}

TEST_F(MainFormTest, ConnectionEventsToastAndALostOneLogsOut)
{
    TfrmMain &form = Form();
    ASSERT_TRUE(TorvixClient().Login(QStringLiteral("demo@lumaro.example"), QStringLiteral("demo1234")));
    form.DoConnectionFailed(&TorvixClient(), true);
    EXPECT_FALSE(TorvixClient().Token().isEmpty());
    form.DoConnectionFailed(&TorvixClient(), false);
    EXPECT_TRUE(TorvixClient().Token().isEmpty());
    EXPECT_EQ(ToastTexts(&form), (QStringList{QStringLiteral("Verbindung wurde erneut aufgebaut."),
                                              QStringLiteral("Verbindung fehlgeschlagen.")}));
    EXPECT_TRUE(form.Overview()->StatusText().contains(QStringLiteral("Nicht angemeldet")));
}

TEST_F(MainFormTest, ARecordingRequestLostInTransportIsToasted)
{
    TfrmMain &form = Form();
    THeadEndFault drop;
    drop.Body = THeadEndFault::TBody::Drop;
    HeadEnd().SetFault("mw.recordings.add", drop);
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
    form.BuildChannelList(model, true);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.ChannelId(0), 3);
    EXPECT_EQ(model.Tag(0), 2) << "the tag is the channel-list index";
    EXPECT_EQ(model.data(model.index(1), TChannelListModel::SenderRole).toString(), QStringLiteral("Sender 1"));
    form.BuildChannelList(model, false);
    ASSERT_EQ(model.rowCount(), 3);

    // "Aktualisiere Senderliste" frees the channels; the rows still read.
    ChannelList().Clear();
    EXPECT_EQ(model.data(model.index(2), TChannelListModel::IdRole).toLongLong(), 3);
    // A logo request for a row whose image is loading already starts nothing.
    form.LoadImage(model, 0, 40, 30);
    EXPECT_FALSE(model.BeginImage(0, QSize(40, 30)));
    EXPECT_EQ(model.data(model.index(0), TChannelListModel::ImageRole).value<QImage>().size(), QSize(40, 30));
}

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
        MainFormTest::TearDown();
        TorvixClient().Logout();
    }

    static TVolumePlayer *Player(TfrmVideo *AForm) { return static_cast<TVolumePlayer *>(AForm->MediaPlayer()); }
};

TEST_F(MainFormVideoTest, SizeActionsResizeTheActiveWindow)
{
    TfrmMain &form = Form();
    form.Action(QStringLiteral("actNormalSize"))->trigger();   // no window: nothing
    form.LoadChannel(0, false);
    TfrmVideo *video = form.ActiveVideoForm();
    ASSERT_NE(video, nullptr);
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
    form.LoadChannel(0, false);
    form.LoadChannel(1, true);
    const QList<TfrmVideo *> videos = form.VideoForms();
    ASSERT_EQ(videos.size(), 2);
    for (TfrmVideo *video : videos) {
        ASSERT_NE(Player(video), nullptr);
        Player(video)->FVolume = 0.4;
        Player(video)->Requests.clear();
    }
    for (int i = 0; i < 3; ++i)
        form.Action(QStringLiteral("actLouder"))->trigger();
    for (TfrmVideo *video : videos) {
        const std::vector<double> &asked = Player(video)->Requests;
        ASSERT_EQ(asked.size(), 3u);
        EXPECT_NEAR(asked[0], 0.7, 1e-9);
        EXPECT_NEAR(asked[1], 1.0, 1e-9);
        // The menu asks for 1.3; the window limits it.
        EXPECT_NEAR(asked[2], 1.0, 1e-9);
    }
    form.Action(QStringLiteral("actMute"))->trigger();
    for (TfrmVideo *video : videos)
        EXPECT_EQ(Player(video)->Requests.back(), 0.0);
}

TEST_F(MainFormVideoTest, ARemoteKeyWithoutAWindowOpensOne)
{
    TfrmMain &form = Form();
    ASSERT_TRUE(form.VideoForms().isEmpty());
    form.DoRemoteButton(nullptr, QStringLiteral("VK_CHNEXT"));
    EXPECT_EQ(form.VideoForms().size(), 1);
    form.DoRemoteButton(nullptr, QStringLiteral("VK_CHPREV"));
    EXPECT_EQ(form.VideoForms().size(), 1) << "the open window takes the next key";
}

TEST_F(MainFormVideoTest, VideoChannelListsFollowTheListAndTheFavoritesSwitch)
{
    Favorites().Add(3);
    TfrmMain &form = Form();
    form.SetUseHbbtv(true);
    form.LoadChannel(1, false);
    TfrmVideo *video = form.ActiveVideoForm();
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(video->UseHbbtv()) << "the window takes the switch with the channel";
    EXPECT_EQ(video->CurrentChannelId(), 2);
    EXPECT_EQ(video->ChannelIds(), (std::vector<int64_t>{1, 2, 3}));
    form.SetShowFavorites(true);
    EXPECT_EQ(video->ChannelIds(), std::vector<int64_t>{3});
    form.SetShowFavorites(false);
    // Bayern's regional programme (1) goes to third place.
    form.SortChannels(QStringLiteral("Bayern"));
    EXPECT_EQ(video->ChannelIds(), (std::vector<int64_t>{3, 2, 1}));
    // Logging out closes every video window.
    form.LogOut();
    EXPECT_TRUE(form.VideoForms().isEmpty());
    EXPECT_EQ(form.ActiveVideoForm(), nullptr);
}

} // namespace
