// The video window driven through a scripted player (state, position,
// duration and volume set by the test) and a guide filled here, so tuning,
// keys, the heartbeat and the on-screen display are checked without a browser.

#include "support/AccessibilitySupport.h"
#include "support/TestSupport.h"
#include "core/Settings.h"
#include "data/ChannelList.h"
#include "data/EPGBuffer.h"
#include "playback/MediaPlayer.h"
#include "playback/MprisService.h"
#include "playback/VideoForm.h"
#include "playback/VideoOSD.h"
#include "widgets/SimpleTrackBar.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Stands in for the real player: every getter returns a field the test sets, and every command
// only records the request. A seek or volume change therefore never moves Position or MediaVolume;
// a test that wants the form to see the page's result sets those fields itself before the next
// heartbeat.
class TScriptedPlayer : public TMediaPlayer {
public:
    using TMediaPlayer::TMediaPlayer;

    int64_t CurrentTime() const override { return Position; }
    int64_t Duration() const override { return MediaDuration; }
    void SetCurrentTime(int64_t AValue) override { Seeks.push_back(AValue); }
    TMediaState State() const override { return MediaState; }
    double Volume() const override { return MediaVolume; }
    void SetVolume(double AValue) override { VolumeRequests.push_back(AValue); }
    void Stop() override { ++Stops; }
    void Play() override { ++Plays; }
    // Passes the load on to the base class before noting the address, so the base's own accessors
    // (licence address, HbbTV values, file name) still reflect the load that the checks read back.
    void Load(const QString &AUrl, const QString &ALicenseUrl, bool AIsRadio, const QString &AHbbTVUrl,
              const QString &AHbbTVTriplet) override
    {
        TMediaPlayer::Load(AUrl, ALicenseUrl, AIsRadio, AHbbTVUrl, AHbbTVTriplet);
        Loads << AUrl;
    }
    void PerformKeyPress(const QString &AKey) override { Keys << AKey; }

    // Position and MediaDuration are in media units (see Second), as the form reads them through
    // CurrentTime and Duration.
    int64_t Position = 0;
    int64_t MediaDuration = 0;
    // Starts as Unavailable, so a heartbeat treats the player as not playing until a test sets
    // Playing or Stopped.
    TMediaState MediaState = TMediaState::Unavailable;
    double MediaVolume = 1.0;
    // Seeks and VolumeRequests keep every request in order; tests look at back() or compare the
    // whole list, and clear them to start counting afresh.
    std::vector<int64_t> Seeks;
    std::vector<double> VolumeRequests;
    QStringList Loads;
    QStringList Keys;
    // Counters, so tests compare before and after a command, since earlier buttons may already
    // have stopped or started the player.
    int Plays = 0;
    int Stops = 0;
};

// A Monday in summer time. Computed when asked, not during static
// initialisation, which may run before the date helpers are ready.
TDateTime At(int AHour, int AMinute)
{
    // The same date every time, so a guide entry, the now override and the expected clock strings
    // all agree on one day.
    return EncodeDate(2026, 5, 11) + EncodeTime(AHour, AMinute, 0, 0);
}

// One second in the player's time units; positions, seeks and expected window lengths below are
// written as multiples of it.
constexpr int64_t Second = MediaUnitsPerSecond;
// Usage-rights value given to programmes flagged recordable; only the programme added with it
// (Krimi) shows the record button in the on-screen checks.
const char *const Recordable = "0000001000000000";

// Durations are given in minutes and turned into date-time fractions through OneMinute, so 75
// yields an entry from 19:00 to 20:15.
void AddProgramme(int64_t AChannel, uint32_t AId, TDateTime AStart, double AMinutes, const QString &ATitle,
                  bool ARecordable = false)
{
    TEPGClass e;
    e.SetEPGChannelID(AChannel);
    e.SetEventID(AId);
    e.SetTime(AStart);
    e.SetDuration(AMinutes * OneMinute);
    e.SetTitle(ATitle);
    if (ARecordable)
        e.SetUsageRights(QString::fromLatin1(Recordable));
    EPGBuffer()->AddEntry(&e, true);
}

class VideoFormTest : public ::testing::Test {
protected:
    // Both overrides capture this, so a test that changes FNow or FTick changes what the form
    // reads at its next call without further set-up.
    void SetUp() override
    {
        ResetAppSettingsForTest();
        SetNowOverride([this] { return FNow; });
        SetTickOverride([this] { return FTick; });
        ChannelList().Clear();
        // 10 and 30 offer replay, 20 does not.
        AddChannel(10, "Eins", true);
        AddChannel(20, "Zwei", false);
        AddChannel(30, "Drei", true);
        EPGBuffer()->ClearBuffer();
        // Only channel 10 has a guide: 19:00-20:15, 20:15-21:45 and 21:45-22:30. With FNow at
        // 20:30, Krimi is the current programme.
        AddProgramme(10, 1, At(19, 0), 75, "Nachrichten");
        AddProgramme(10, 2, At(20, 15), 90, "Krimi", true);
        AddProgramme(10, 3, At(21, 45), 45, "Tagesthemen");
        // The form is built after the settings reset and the lists are filled;
        // StaysOnTopWhenTheSettingSaysSo shows that its constructor applies the stay-on-top
        // setting.
        NewForm();
    }

    void TearDown() override
    {
        // FForm may already be null when the window deleted itself on close or on a load error;
        // deleting a null pointer does nothing.
        delete FForm.data();
        // A load error leaves a top-level message box behind after the form is gone; it is removed
        // here so it does not carry over into the next test.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(w))
                delete w;
        ChannelList().Clear();
        EPGBuffer()->ClearBuffer();
        // Clearing the overrides gives later tests the real clock and tick again.
        SetNowOverride(nullptr);
        SetTickOverride(nullptr);
        ResetAppSettingsForTest();
    }

    // The address carries the ID twice, so each channel's URL differs and the tuning test can
    // compare the loaded address with the chosen channel's own Url().
    static void AddChannel(int64_t AId, const char *AName, bool AReplay)
    {
        TBaseChannel c;
        c.SetID(AId);
        c.SetName(QString::fromLatin1(AName));
        c.SetUrl(QStringLiteral("http://tv.example/%1/manifest.mpd?cid=%1").arg(AId));
        c.SetLicenseUrl(QStringLiteral("http://licence.example/lspWV"));
        c.SetReplay(AReplay);
        ChannelList().Add(&c);
    }

    // Each service is a lambda reading fixture fields at call time. A test can switch features,
    // HbbTV answers or recordings after the form exists, and every call is logged for the checks.
    void NewForm()
    {
        delete FForm.data();
        TVideoServices services;
        services.Features = [this] { return FFeatures; };
        // Logs each look-up. A triplet is given only when FHbbTVUrl is set, and the call reports
        // success only then, so an empty URL reads as "no application found".
        services.GetHbbTV = [this](int64_t AId, QString &AUrl, QString &ATriplet) {
            FHbbTVLookups.push_back(AId);
            AUrl = FHbbTVUrl;
            ATriplet = FHbbTVUrl.isEmpty() ? QString() : QStringLiteral("1.2.3");
            return !FHbbTVUrl.isEmpty();
        };
        services.AddRecording = [this](int64_t AId, TDateTime AStart) {
            FRecordings.push_back({AId, AStart});
            return true;
        };
        // Each player the form creates is kept in a QPointer list. Tests count players, and a
        // pointer turns null when the form destroys that player.
        services.CreatePlayer = [this](QWidget *AOwner) {
            auto *player = new TScriptedPlayer(AOwner);
            FPlayers << player;
            return player;
        };
        // No parent makes the form a top-level window. The size 1200x675 is 16:9 and wider than
        // 640 pixels, so pausing and seeking are allowed unless a test narrows it.
        FForm = new TfrmVideo(nullptr, services);
        FForm->resize(1200, 675);
    }

    // The cast holds because CreatePlayer only makes TScriptedPlayer objects. Before any
    // successful tune MediaPlayer() is null, as OtherLoadFormsFindTheChannelInTheList checks.
    TScriptedPlayer *Player() const { return static_cast<TScriptedPlayer *>(FForm->MediaPlayer()); }
    // Looks up a child by object name and records a failure naming it when absent, so a renamed
    // widget shows up in the output.
    template <typename T = QLabel> T *Find(const char *AName) const
    {
        T *w = FForm->findChild<T *>(QLatin1String(AName));
        EXPECT_NE(w, nullptr) << AName;
        return w;
    }
    QString Text(const char *AName) const { return Find(AName)->text(); }
    // Uses isHidden rather than isVisible, so the widget's own hidden flag is reported even while
    // the form itself is not on screen.
    bool Shown(const char *AName) const { return !Find<QWidget>(AName)->isHidden(); }
    // AStart 0 means no start was asked for; the form then picks live or the default time-shift
    // start.
    void Tune(int64_t AId, TDateTime AStart = 0)
    {
        FForm->LoadChannel(*ChannelList().Item(ChannelList().IndexOf(AId)), AStart);
    }

    // 20:30 falls inside Krimi (20:15-21:45), which most expected values below derive from.
    TDateTime FNow = At(20, 30);
    // Tick values only matter as differences; BarsAndBannerHideAfterTheirTimeouts adds to this
    // value.
    uint64_t FTick = 100000;
    // Time-shift is on by default; tests clear it to get a live-only account.
    TFeatures FFeatures{TFeature::timeshift};
    QString FHbbTVUrl;
    std::vector<int64_t> FHbbTVLookups;
    std::vector<std::pair<int64_t, TDateTime>> FRecordings;
    QList<QPointer<TScriptedPlayer>> FPlayers;
    QPointer<TfrmVideo> FForm;
    // The expected universal times (20:15 local as 181500) assume this zone in summer time, two
    // hours ahead.
    TZone FZone{"Europe/Berlin"};
    TTempDataDir FData;
};

// ---------------------------------------------------------------- tuning

TEST_F(VideoFormTest, TuningChoosesLiveOrTimeShiftAddress)
{
    // Suffix added to a channel's address for time-shift playback, followed by the start time in
    // universal time.
    const QString replay = QStringLiteral("&DVR&plstart=");
    const struct {
        const char *Name;
        bool TimeShift;
        int64_t Channel;
        TDateTime Start;        // asked for
        TDateTime Expected;     // FStartTime afterwards (0: live)
        const char *Plstart;    // universal time in the address, "" for the plain address
    } cases[] = {
        {"current programme", true, 10, 0, At(20, 15), "20260511181500"},
        {"no guide: one hour back", true, 30, 0, At(19, 30), "20260511173000"},
        {"start further back than two hours", true, 10, At(17, 0), At(18, 30), "20260511163000"},
        {"start within the window", true, 10, At(19, 40), At(19, 40), "20260511174000"},
        {"start in the future is live", true, 10, At(23, 0), At(20, 15), "20260511181500"},
        {"account without time-shift", false, 10, 0, 0, ""},
        {"account without time-shift, old start", false, 10, At(19, 0), 0, ""},
        {"channel without replay", true, 20, At(20, 0), 0, ""},
    };
    // All cases share one form and, as the final check shows, one player. Each tune must therefore
    // fully replace the previous address, start and licence.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // FFeatures is read through the Features lambda at tune time, so changing it here applies
        // to this case's tune.
        FFeatures = c.TimeShift ? TFeatures{TFeature::timeshift} : TFeatures{};
        Tune(c.Channel, c.Start);
        ASSERT_NE(Player(), nullptr);
        const QString plain = ChannelList().Item(ChannelList().IndexOf(c.Channel))->Url();
        // An empty Plstart selects the plain channel address with no suffix.
        const QString expected = *c.Plstart ? plain + replay + QLatin1String(c.Plstart) : plain;
        EXPECT_EQ(Player()->Loads.last(), expected);
        EXPECT_NEAR(FForm->StartTime(), c.Expected, OneSecond);
        EXPECT_EQ(Player()->LicenseUrl(), QStringLiteral("http://licence.example/lspWV"));
        EXPECT_EQ(FForm->CurrentChannelId(), c.Channel);
        EXPECT_EQ(AppSettings().LastChannel(), ChannelList().IndexOf(c.Channel));
        // Seeking needs both the time-shift feature and a channel with replay; channel 20 has
        // none.
        const bool seekable = c.TimeShift && c.Channel != 20;
        EXPECT_EQ(FForm->CanSeek(), seekable);
        EXPECT_EQ(Shown("layPositionSlider"), seekable);
        // The rewind and next buttons are updated by the heartbeat, so the player is set to
        // Playing first.
        Player()->MediaState = TMediaState::Playing;
        FForm->DoHeartbeat();
        // These jump buttons appear only when a start time was set, i.e. for time-shift playback.
        EXPECT_EQ(Shown("btnRewind"), c.Expected != 0);
        EXPECT_EQ(Shown("btnNext"), c.Expected != 0);
        EXPECT_TRUE(FForm->ShowEPG());
    }
    // One player serves every channel load.
    EXPECT_EQ(FPlayers.size(), 1);
}

// Checks that the time-shift window never exceeds two hours and that its start follows the clock.
TEST_F(VideoFormTest, TheStartMovesForwardAfterTwoHours)
{
    Tune(10);
    Player()->MediaState = TMediaState::Playing;
    // The window runs from 20:15 to now (20:30), 900 s long, so 450 s puts the slider at 0.5.
    Player()->Position = 450 * Second;   // half of the 15 minutes since 20:15
    FForm->DoHeartbeat();
    auto *slider = Find<TSimpleTrackBar>("FPositionSlider");
    EXPECT_NEAR(slider->Percentage(), 0.5, 1e-3);
    EXPECT_EQ(Text("lblStart"), QStringLiteral("20:15"));
    EXPECT_EQ(Text("lblEnd"), QStringLiteral("20:30"));

    // At 22:45 the window from 20:15 would exceed two hours, so the start becomes 22:45 minus two
    // hours = 20:45, and 3600 s of 7200 s is again 0.5.
    FNow = At(22, 45);
    Player()->Position = 3600 * Second;
    FForm->DoHeartbeat();
    EXPECT_NEAR(FForm->StartTime(), At(20, 45), OneSecond);
    EXPECT_EQ(FForm->GetWindowLength(), 7200 * Second);
    EXPECT_NEAR(slider->Percentage(), 0.5, 1e-3);
    EXPECT_EQ(Text("lblStart"), QStringLiteral("20:45"));
    // One minute later the start moves with the clock to 20:46, keeping the window at two hours.
    FNow += OneMinute;
    FForm->DoHeartbeat();
    EXPECT_NEAR(FForm->StartTime(), At(20, 46), OneSecond);
}

TEST_F(VideoFormTest, OtherLoadFormsFindTheChannelInTheList)
{
    // The integer overload takes a list index; 7 and -1 are outside the three-entry list and a
    // guide item for unknown channel 99 matches nothing, so no player is made and the window stays
    // hidden.
    FForm->LoadChannel(7);   // outside the list
    FForm->LoadChannel(-1);
    TEPGItem foreign;
    foreign.ChannelID = 99;
    foreign.Time = At(20, 0);
    foreign.Duration = OneHour;
    FForm->LoadChannel(foreign);
    EXPECT_EQ(FForm->MediaPlayer(), nullptr);
    EXPECT_FALSE(FForm->isVisible());

    // Index 1 is channel 20, which has no replay, so it plays live with start 0.
    FForm->LoadChannel(1);
    EXPECT_EQ(FForm->CurrentChannelId(), 20);
    EXPECT_EQ(FForm->StartTime(), 0);

    // A past programme plays from its start; a future one live (here: the
    // time-shift window from the current programme).
    FForm->LoadChannel(EPGBuffer()->ItemAt(10, At(19, 30)));
    EXPECT_NEAR(FForm->StartTime(), At(19, 0), OneSecond);
    FForm->LoadChannel(EPGBuffer()->ItemAt(10, At(22, 0)));
    EXPECT_NEAR(FForm->StartTime(), At(20, 15), OneSecond);
}

TEST_F(VideoFormTest, HbbTVApplicationOnlyWhenSwitchedOnAndFound)
{
    // HbbTV is off by default, so tuning must not even ask the service.
    Tune(10);
    EXPECT_TRUE(FHbbTVLookups.empty());
    EXPECT_TRUE(Player()->HbbTVUrl().isEmpty());

    FForm->SetUseHbbtv(true);
    FHbbTVUrl = QStringLiteral("http://app.example/start.html");
    Tune(20);
    EXPECT_EQ(FHbbTVLookups, std::vector<int64_t>{20});
    EXPECT_EQ(Player()->HbbTVUrl(), FHbbTVUrl);
    EXPECT_EQ(Player()->HbbTVTriplet(), QStringLiteral("1.2.3"));

    // A look-up that yields nothing plays the stream directly.
    FHbbTVUrl.clear();
    Tune(10);
    EXPECT_TRUE(Player()->HbbTVUrl().isEmpty());
    EXPECT_TRUE(Player()->HbbTVTriplet().isEmpty());
}

// ---------------------------------------------------------------- channel switching and keys

TEST_F(VideoFormTest, ChannelUpAndDownStopAtTheEnds)
{
    // Each case rebuilds the list, so deleting channel 99 in one case cannot affect the next.
    const struct {
        int64_t From;   // 99: a channel no longer in the list
        const char *Button;
        int64_t Expected;
        bool Loads;
    } cases[] = {
        {10, "VK_CHPREV", 10, false}, {20, "VK_CHPREV", 10, true}, {30, "VK_CHNEXT", 30, false},
        {10, "VK_CHNEXT", 20, true},  {99, "VK_CHNEXT", 10, true}, {99, "VK_CHPREV", 10, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Button) + " from " + std::to_string(c.From));
        ChannelList().Clear();
        AddChannel(10, "Eins", true);
        AddChannel(20, "Zwei", false);
        AddChannel(30, "Drei", true);
        if (c.From == 99)
            AddChannel(99, "Alt", false);
        Tune(c.From);
        if (c.From == 99)
            ChannelList().Delete(ChannelList().IndexOf(99));   // freed by an import
        // Comparing load counts tells a real channel change from a button ignored at an end.
        const int loads = Player()->Loads.size();
        FForm->DoButtonClick(QLatin1String(c.Button));
        EXPECT_EQ(FForm->CurrentChannelId(), c.Expected);
        EXPECT_EQ(Player()->Loads.size(), loads + (c.Loads ? 1 : 0));
    }
}

TEST_F(VideoFormTest, KeysBecomeRemoteKeys)
{
    Tune(20);
    FForm->show();
    // Letter, function and navigation keys are sent to the player as remote keys and hide the
    // bars; digits are sent but keep them; unknown keys send nothing. Every press is accepted by
    // the form.
    const struct {
        int Key;
        char Text;   // 0: no character
        const char *Sent;   // "" when nothing reaches the player
        bool HidesBars;
    } cases[] = {
        {Qt::Key_H, 'h', "VK_REWIND", true},  {Qt::Key_J, 'j', "VK_PLAY", true},
        {Qt::Key_K, 'k', "VK_PAUSE", true},   {Qt::Key_L, 'l', "VK_STOP", true},
        {Qt::Key_F5, 0, "VK_RED", true},      {Qt::Key_F6, 0, "VK_YELLOW", true},
        {Qt::Key_F7, 0, "VK_BLUE", true},     {Qt::Key_F8, 0, "VK_GREEN", true},
        {Qt::Key_Return, '\r', "VK_ENTER", true}, {Qt::Key_Backspace, '\b', "VK_BACK", true},
        {Qt::Key_Left, 0, "VK_LEFT", true},   {Qt::Key_Down, 0, "VK_DOWN", true},
        {Qt::Key_QuoteLeft, '`', "VK_FAST_FWD", true},
        {Qt::Key_7, '7', "VK_7", false},      {Qt::Key_X, 'x', "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Sent);
        // Bars are shown anew before each key so HidesBars reflects that key alone.
        FForm->SetShowUI(true);
        Player()->Keys.clear();
        // The text argument matters for keys such as the backquote, which is given as a character;
        // function and arrow keys have none.
        QKeyEvent press(QEvent::KeyPress, c.Key, Qt::NoModifier, c.Text ? QString(QLatin1Char(c.Text)) : QString());
        QApplication::sendEvent(FForm, &press);
        EXPECT_TRUE(press.isAccepted());
        EXPECT_EQ(Player()->Keys, *c.Sent ? QStringList{QLatin1String(c.Sent)} : QStringList{});
        EXPECT_EQ(FForm->ShowUI(), !c.HidesBars);
    }

    // A key sent to any widget of the window (the web view holds the focus
    // once its page loads) is the window's.
    Player()->Keys.clear();
    // Sent to the player widget and the channel list rather than the form, yet both reach the
    // player in order.
    QTest::keyClick(Player(), Qt::Key_F5);
    QTest::keyClick(Find<QListView>("lvMain"), Qt::Key_Down);
    EXPECT_EQ(Player()->Keys, (QStringList{QStringLiteral("VK_RED"), QStringLiteral("VK_DOWN")}));

    // "+" and "-" switch channels, "F" and "f" toggle full screen.
    QTest::keyClick(FForm, Qt::Key_Plus, Qt::NoModifier);
    EXPECT_EQ(FForm->CurrentChannelId(), 30);
    QTest::keyClick(FForm, Qt::Key_Minus, Qt::NoModifier);
    EXPECT_EQ(FForm->CurrentChannelId(), 20);
    EXPECT_FALSE(FForm->GetFullscreen());
    QTest::keyClick(FForm, Qt::Key_F, Qt::NoModifier);
    EXPECT_TRUE(FForm->GetFullscreen());
    // Shift+F toggles as well, so the capital letter is handled the same way.
    QTest::keyClick(FForm, Qt::Key_F, Qt::ShiftModifier);
    EXPECT_FALSE(FForm->GetFullscreen());

    // Escape leaves full screen, and is nobody's key otherwise.
    Player()->Keys.clear();
    FForm->SetFullscreen(true);
    // The first Escape leaves full screen; the second, with nothing to leave, must neither close
    // the window nor reach the player.
    QTest::keyClick(FForm, Qt::Key_Escape);
    EXPECT_FALSE(FForm->GetFullscreen());
    QTest::keyClick(FForm, Qt::Key_Escape);
    EXPECT_FALSE(FForm->GetFullscreen());
    EXPECT_TRUE(FForm->isVisible());
    EXPECT_TRUE(Player()->Keys.isEmpty());
}

TEST_F(VideoFormTest, EveryControlHasAnAccessibleNameAndIconButtonsATip)
{
    Tune(10);
    FForm->show();
    FForm->SetShowUI(true);
    FForm->SetShowChannels(true);
    // The list view becomes visible asynchronously after SetShowChannels, hence the wait before
    // checking names.
    EXPECT_TRUE(WaitFor([&] { return Find<QListView>("lvMain")->isVisible(); }));
    EXPECT_EQ("", UnnamedControls(FForm));
    // Buttons showing only an icon need a tooltip; buttons with text are skipped.
    for (QToolButton *button : FForm->findChildren<QToolButton *>())
        if (button->text().isEmpty())
            EXPECT_FALSE(button->toolTip().isEmpty()) << button->objectName().toStdString();
    // The track bars are plain widgets, so they are named one by one.
    const struct {
        const char *Name;
        const char *Expected;
    } bars[] = {{"FVolumeSlider", "Lautstärke"}, {"FPositionSlider", "Zeitleiste"}};
    for (const auto &bar : bars)
        EXPECT_EQ(QString::fromUtf8(bar.Expected),
                  QAccessible::queryAccessibleInterface(Find<QWidget>(bar.Name))->text(QAccessible::Name));
}

TEST_F(VideoFormTest, RemoteButtonsStepTheVolumeWithoutLimitMenuWithLimit)
{
    // Without a player the button does nothing and GetVolume reports 0.
    FForm->DoButtonClick(QStringLiteral("VK_VOLUP"));   // no player: nothing
    EXPECT_EQ(FForm->GetVolume(), 0.0);
    Tune(10);
    Player()->VolumeRequests.clear();
    Player()->MediaVolume = 1.0;
    // Remote buttons add or subtract 0.05 from the volume the player reports, without clamping:
    // 1.0 becomes 1.05 and 0.0 becomes -0.05.
    FForm->DoButtonClick(QStringLiteral("VK_VOLUP"));
    Player()->MediaVolume = 0.0;
    FForm->DoButtonClick(QStringLiteral("VK_VOLDOWN"));
    ASSERT_EQ(Player()->VolumeRequests.size(), 2u);
    EXPECT_DOUBLE_EQ(Player()->VolumeRequests[0], 1.05);
    EXPECT_DOUBLE_EQ(Player()->VolumeRequests[1], -0.05);

    // The heartbeat reads back what the page applied.
    Player()->MediaState = TMediaState::Playing;
    Player()->MediaVolume = 1.0;
    FForm->DoHeartbeat();
    EXPECT_FLOAT_EQ(Find<TSimpleTrackBar>("FVolumeSlider")->Percentage(), 1.0f);

    // The main window's steps of 0.3 end at the limits.
    Player()->VolumeRequests.clear();
    // SetVolume clamps to the range 0 to 1: 1.3 is sent as 1.0 and -0.2 as 0.0.
    FForm->SetVolume(1.3);
    FForm->SetVolume(-0.2);
    EXPECT_EQ(Player()->VolumeRequests, (std::vector<double>{1.0, 0.0}));

    FForm->DoButtonClick(QStringLiteral("VK_RED"));
    // An empty button name is ignored, so only VK_RED reaches the player.
    FForm->DoButtonClick(QString());
    EXPECT_EQ(Player()->Keys, QStringList{QStringLiteral("VK_RED")});
}

TEST_F(VideoFormTest, SlidersWheelAndJumps)
{
    Tune(10);
    Player()->MediaState = TMediaState::Playing;
    Player()->Position = 100 * Second;
    auto *position = Find<TSimpleTrackBar>("FPositionSlider");
    // Window 20:15-20:30 is 900 s long, so 25% of it seeks to 225 s.
    position->SetPercentage(0.25f);
    position->OnSeek();
    // 15 minutes of window since 20:15.
    EXPECT_EQ(Player()->Seeks.back(), 225 * Second);
    // Rewind and next jump 15 s from the player's position of 100 s: 85 s and 115 s.
    Find<QToolButton>("btnRewind")->click();
    EXPECT_EQ(Player()->Seeks.back(), 85 * Second);
    Find<QToolButton>("btnNext")->click();
    EXPECT_EQ(Player()->Seeks.back(), 115 * Second);
    // The player state is Playing, so the play/pause button stops it.
    Find<QToolButton>("btnPlayPause")->click();
    EXPECT_EQ(Player()->Stops, 1);

    auto *volume = Find<TSimpleTrackBar>("FVolumeSlider");
    volume->SetPercentage(0.5f);
    // A vertical delta of 240, two notches of 120, raises the volume from 0.5 to 0.62, i.e. 0.06
    // per notch, on both the slider and the player.
    QWheelEvent wheel(QPointF(600, 300), QPointF(600, 300), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(FForm, &wheel);
    EXPECT_NEAR(volume->Percentage(), 0.62, 1e-6);
    EXPECT_NEAR(Player()->VolumeRequests.back(), 0.62, 1e-6);

    // Media files seek by the duration.
    FForm->LoadMedia({QStringLiteral("http://tv.example/vod.mpd"), {}, QStringLiteral("Film"), {}, 0, OneHour, {}});
    Player()->MediaDuration = 3600 * Second;
    position->SetPercentage(0.5f);
    position->OnSeek();
    EXPECT_EQ(Player()->Seeks.back(), 1800 * Second);
}

TEST_F(VideoFormTest, PauseAndSeekNeedMoreThan640Pixels)
{
    Tune(10);
    Player()->MediaState = TMediaState::Playing;
    // 640 is the limit itself: pausing and seeking need strictly more than 640 pixels of width.
    for (const int width : {641, 640, 500}) {
        SCOPED_TRACE(width);
        FForm->resize(width, 400);
        FForm->DoHeartbeat();
        const bool wide = width > 640;
        EXPECT_EQ(FForm->CanPause(), wide);
        EXPECT_EQ(FForm->CanSeek(), wide);
        EXPECT_EQ(Shown("layPositionSlider"), wide);
        EXPECT_EQ(Shown("btnPlayPause"), wide);
        EXPECT_EQ(Shown("btnRewind"), wide);
    }
}

// ---------------------------------------------------------------- media files and closing

TEST_F(VideoFormTest, MediaFilePlaysWithAFreshPlayer)
{
    Tune(10);
    // QPointer to the channel player, so its destruction by LoadMedia can be observed.
    QPointer<TScriptedPlayer> channelPlayer = Player();
    FForm->LoadMedia({QStringLiteral("http://tv.example/replay.mpd"), {}, QStringLiteral("Doku"), QStringLiteral("Eins"),
                      0, 90 * OneMinute, {}});
    EXPECT_TRUE(channelPlayer.isNull());
    ASSERT_NE(Player(), nullptr);
    EXPECT_EQ(Player()->Loads, QStringList{QStringLiteral("http://tv.example/replay.mpd")});
    EXPECT_TRUE(Player()->LicenseUrl().isEmpty());
    // A media file is not a channel, so the current channel ID is -1.
    EXPECT_EQ(FForm->CurrentChannelId(), -1);
    EXPECT_TRUE(FForm->IsMediaFile());
    // The media-change callback is left unset on a media-file player.
    EXPECT_FALSE(Player()->OnMediaChange);

    // Stopped makes the play/pause button show its play image.
    Player()->MediaState = TMediaState::Stopped;
    Player()->MediaDuration = 5400 * Second;
    Player()->Position = 1350 * Second;
    FForm->DoHeartbeat();
    EXPECT_EQ(Text("lblEPGChannel"), QStringLiteral("Mediathekinhalt"));
    EXPECT_EQ(Text("lblEPGNow"), QStringLiteral("Doku"));
    EXPECT_EQ(Text("lblChannel"), QString());
    // Without a start time the labels count from 00:00 to the 90-minute duration, and 1350 s of
    // 5400 s is 25%.
    EXPECT_EQ(Text("lblStart"), QStringLiteral("00:00"));
    EXPECT_EQ(Text("lblEnd"), QStringLiteral("01:30"));
    EXPECT_NEAR(Find<TSimpleTrackBar>("FPositionSlider")->Percentage(), 0.25, 1e-4);
    EXPECT_TRUE(Find<QToolButton>("btnPlayPause")->property("playImage").toBool());
    EXPECT_FALSE(Shown("btnRecord"));

    // With a start time the bar shows the programme's times.
    FForm->LoadMedia({QStringLiteral("http://tv.example/rec.mpd"), {}, QStringLiteral("Show"), {}, At(18, 0),
                      30 * OneMinute, {}});
    FForm->DoHeartbeat();
    EXPECT_EQ(Text("lblStart"), QStringLiteral("18:00"));
    EXPECT_EQ(Text("lblEnd"), QStringLiteral("18:30"));
    EXPECT_EQ(Text("lblTime"), QStringLiteral("18:00 - 18:30"));
}

TEST_F(VideoFormTest, ApplicationContentSwitchesToTheMediaBranch)
{
    Tune(10);
    Player()->MediaState = TMediaState::Playing;
    // A media change to another address switches the form to the media-file display; reporting the
    // player's own loaded file switches it back to the channel display.
    Player()->OnMediaChange(Player(), QStringLiteral("http://app.example/clip.mp4"));
    EXPECT_TRUE(FForm->IsMediaFile());
    FForm->DoHeartbeat();
    EXPECT_EQ(Text("lblEPGChannel"), QStringLiteral("Mediathekinhalt"));
    Player()->OnMediaChange(Player(), Player()->Filename());
    EXPECT_FALSE(FForm->IsMediaFile());
    FForm->DoHeartbeat();
    // Channel 10 is first in the list, so it shows as number 1.
    EXPECT_EQ(Text("lblChannel"), QStringLiteral("1"));
}

TEST_F(VideoFormTest, ClosingStoresVolumeOnlyWhileAChannelIsShown)
{
    const struct {
        const char *Name;
        bool Media;
    } cases[] = {{"channel", false}, {"media file", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh form per case, since closing deletes the previous one.
        NewForm();
        AppSettings().SetVolume(0.3);
        if (c.Media) {
            AppSettings().SetLastChannel(2);
            FForm->LoadMedia({QStringLiteral("http://tv.example/vod.mpd"), {}, QStringLiteral("Film"), {}, 0, 0, {}});
        } else {
            Tune(20);
        }
        // The slider value is what gets stored when closing from a channel; the media case keeps
        // the earlier 0.3.
        Find<TSimpleTrackBar>("FVolumeSlider")->SetPercentage(0.8f);
        QSignalSpy closed(FForm.data(), &TfrmVideo::Closed);
        QPointer<TScriptedPlayer> player = Player();
        FForm->close();
        EXPECT_EQ(closed.count(), 1);
        EXPECT_GE(player->Stops, 1);
        // The form deletes itself after closing, so the QPointer becomes null.
        EXPECT_TRUE(WaitFor([this] { return FForm.isNull(); }));
        EXPECT_NEAR(AppSettings().Volume(), c.Media ? 0.3 : 0.8, 1e-6);
        // Closing from a channel sets the last channel to -1, while a media file leaves the stored
        // value.
        EXPECT_EQ(AppSettings().LastChannel(), c.Media ? 2 : -1);
    }
}

TEST_F(VideoFormTest, LoadErrorTellsTheUserAndClosesTheWindow)
{
    Tune(10);
    // A load error closes the form and leaves a message box as a top-level widget, which TearDown
    // removes.
    Player()->OnLoadError(Player());
    EXPECT_TRUE(WaitFor([this] { return FForm.isNull(); }));
    QMessageBox *box = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *b = qobject_cast<QMessageBox *>(w))
            box = b;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Fehler beim Laden, bitte versuchen Sie es später erneut."));
}

// ---------------------------------------------------------------- on-screen display

TEST_F(VideoFormTest, HeartbeatShowsTheProgrammeOnScreen)
{
    // Channel, Now and Next are the programme at the playback position; the mini guide
    // (lblNowTitle, lblTime) always shows the programme running at FNow.
    const struct {
        const char *Name;
        bool TimeShift;
        TDateTime Start;
        int64_t Position;
        const char *Channel;
        const char *Now;
        const char *Next;
        bool Record;
    } cases[] = {
        {"live", false, 0, 0, "Eins 20:15 - 21:45", "Krimi", "Es folgt: 21:45 - 22:30 - Tagesthemen", true},
        // 19:00 + 30 minutes: the earlier programme is on screen.
        {"time-shift behind", true, At(19, 0), 30 * 60 * Second, "Eins 19:00 - 20:15", "Nachrichten",
         "Es folgt: 20:15 - 21:45 - Krimi", false},
        {"time-shift caught up", true, At(19, 0), 80 * 60 * Second, "Eins 20:15 - 21:45", "Krimi",
         "Es folgt: 21:45 - 22:30 - Tagesthemen", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        FFeatures = c.TimeShift ? TFeatures{TFeature::timeshift} : TFeatures{};
        Tune(10, c.Start);
        Player()->MediaState = TMediaState::Playing;
        Player()->Position = c.Position;
        FForm->DoHeartbeat();
        EXPECT_EQ(FForm->CurrentProgramme().Title, QString::fromUtf8(c.Now));
        EXPECT_EQ(Text("lblChannel"), QStringLiteral("1"));
        EXPECT_EQ(Text("lblEPGChannel"), QString::fromUtf8(c.Channel));
        EXPECT_EQ(Text("lblEPGNow"), QString::fromUtf8(c.Now));
        EXPECT_EQ(Text("lblEPGNext"), QString::fromUtf8(c.Next));
        EXPECT_EQ(Shown("btnRecord"), c.Record);
        EXPECT_EQ(Text("lblToday"), QStringLiteral("11.05.2026 20:30"));
        // The mini guide always shows what runs now.
        EXPECT_EQ(Text("lblNowTitle"), QStringLiteral("Krimi"));
        EXPECT_EQ(Text("lblTime"), QStringLiteral("20:15 - 21:45"));
    }

    // Without guide data and for a channel gone from the list.
    Tune(20);
    FForm->DoHeartbeat();
    EXPECT_EQ(Text("lblEPGChannel"), QStringLiteral("Zwei"));
    EXPECT_EQ(Text("lblEPGNow"), QString());
    EXPECT_EQ(Text("lblNowTitle"), QStringLiteral("Keine Programminformationen verfügbar"));
    EXPECT_EQ(Text("lblTime"), QStringLiteral("00:00 - 23:59"));
    // Index 1 is channel 20, the one playing; once it is gone from the list the channel labels go
    // empty.
    ChannelList().Delete(1);
    FForm->DoHeartbeat();
    EXPECT_EQ(Text("lblChannel"), QString());
    EXPECT_EQ(Text("lblEPGChannel"), QString());
}

TEST_F(VideoFormTest, DisplayStaysAwakeOnlyWhilePlaying)
{
    Tune(10);
    // Before any heartbeat the player is Unavailable, so the display may sleep.
    EXPECT_FALSE(FForm->KeepsDisplayAwake());
    Player()->MediaState = TMediaState::Playing;
    FForm->DoHeartbeat();
    EXPECT_TRUE(FForm->KeepsDisplayAwake());
    Player()->MediaState = TMediaState::Stopped;
    FForm->DoHeartbeat();
    EXPECT_FALSE(FForm->KeepsDisplayAwake());
    Player()->MediaState = TMediaState::Playing;
    FForm->DoHeartbeat();
    // Closing the video releases the display even though the player last reported Playing.
    FForm->CloseVideo();
    EXPECT_FALSE(FForm->KeepsDisplayAwake());
}

TEST_F(VideoFormTest, StaysOnTopWhenTheSettingSaysSo)
{
    EXPECT_FALSE(FForm->windowFlags() & Qt::WindowStaysOnTopHint);
    AppSettings().SetStayOnTop(true);
    // The stay-on-top flag is read when the form is built, hence the new form; ApplyStayOnTop
    // updates an existing one.
    NewForm();
    EXPECT_TRUE(FForm->windowFlags() & Qt::WindowStaysOnTopHint);
    AppSettings().SetStayOnTop(false);
    FForm->ApplyStayOnTop();
    EXPECT_FALSE(FForm->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(VideoFormTest, BarsAndBannerHideAfterTheirTimeouts)
{
    Tune(10);
    FForm->SetShowUI(true);
    // After 2900 ticks the bars are still shown; after 3100 they are hidden, while the banner
    // stays until 5100.
    FTick += 2900;
    FForm->DoHeartbeat();
    EXPECT_TRUE(FForm->ShowUI());
    EXPECT_TRUE(FForm->ShowEPG());
    FTick += 200;
    FForm->DoHeartbeat();
    EXPECT_FALSE(FForm->ShowUI());
    EXPECT_TRUE(FForm->ShowEPG());
    FTick += 2000;
    FForm->DoHeartbeat();
    EXPECT_FALSE(FForm->ShowEPG());

    // An open channel list keeps the bars.
    FForm->SetShowUI(true);
    FForm->SetShowChannels(true);
    FTick += 10000;
    FForm->DoHeartbeat();
    EXPECT_TRUE(FForm->ShowUI());
    FForm->SetShowUI(false);
    EXPECT_FALSE(FForm->ShowChannels());
}

TEST_F(VideoFormTest, MouseOnTheVideoAreaShowsBarsAndTogglesFullScreen)
{
    Tune(10);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm));
    auto *video = Find<QWidget>("layVideo");
    // Bars are hidden first so the move event alone brings them back.
    FForm->SetShowUI(false);
    // Sent directly: on a real display QTest moves the system cursor and the
    // event arrives later (or not at all when the cursor is already there).
    const QPoint inside(300, 200);
    QMouseEvent move(QEvent::MouseMove, inside, video->mapToGlobal(inside), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(video, &move);
    EXPECT_TRUE(FForm->ShowUI());

    // Ends with bars and channel list both shown; a single click then closes the list but keeps
    // the bars.
    FForm->SetShowChannels(true);
    FForm->SetShowUI(false);
    FForm->SetShowUI(true);
    FForm->SetShowChannels(true);
    QTest::mousePress(video, Qt::LeftButton, Qt::NoModifier, QPoint(600, 300));
    QTest::mouseRelease(video, Qt::LeftButton, Qt::NoModifier, QPoint(600, 300));
    EXPECT_FALSE(FForm->ShowChannels());
    EXPECT_TRUE(FForm->ShowUI());

    // A double click toggles full screen and a second one leaves it; the player and the video area
    // must be the same objects afterwards.
    QTest::mouseDClick(video, Qt::LeftButton, Qt::NoModifier, QPoint(600, 300));
    EXPECT_TRUE(FForm->GetFullscreen());
    // The player and the overlay are the same widgets afterwards.
    EXPECT_EQ(Player(), FPlayers.last());
    EXPECT_EQ(Find<QWidget>("layVideo"), video);
    QTest::mouseDClick(video, Qt::LeftButton, Qt::NoModifier, QPoint(600, 300));
    EXPECT_FALSE(FForm->GetFullscreen());
}

TEST_F(VideoFormTest, FormatInfoShowsTheStreamDefaultsInTheUsersLocale)
{
    // The default locale is saved and restored, so other tests keep their number format.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Nothing loaded yet: no format to tell.
    EXPECT_EQ(Text("lblVideo"), QString());
    EXPECT_EQ(Text("lblAudio"), QString());
    Tune(10);
    // The German locale writes the bandwidth with a decimal comma.
    EXPECT_EQ(Text("lblVideo"), QStringLiteral("Video: H.264 level 3.0, 4,90 Mbps, 1280x720"));
    EXPECT_EQ(Text("lblAudio"), QStringLiteral("Audio: AAC, Low Complexity"));
    QLocale::setDefault(previous);

    const struct {
        const char *Bandwidth, *Codecs, *Video, *Audio;
    } cases[] = {
        {"2097152", "avc1.640028,mp4a.40.5", "Video: H.264 level 4.0, 2.00 Mbps, 640x360", "Audio: AAC, High Complexity"},
        {"fast", "avc1.4D401F,mp4a.6B", "Video: H.264 level 3.1, 0.00 Mbps, 640x360", "Audio: MP3, "},
    };
    for (const auto &c : cases) {
        const auto info = VideoOSD::FormatInfo(QLatin1String(c.Bandwidth), QLatin1String(c.Codecs),
                                               QStringLiteral("640x360"), QLocale::c());
        EXPECT_EQ(info.Video, QLatin1String(c.Video));
        EXPECT_EQ(info.Audio, QLatin1String(c.Audio));
    }
}

TEST_F(VideoFormTest, ResizeReshapesTo16By9AfterTheDebounce)
{
    Tune(10);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm));
    // The height is applied at first and only reshaped after the debounce: 1000 * 9 / 16 = 562.5
    // becomes 563, while the width is kept.
    FForm->resize(1000, 700);
    EXPECT_EQ(FForm->height(), 700);
    EXPECT_TRUE(WaitFor([this] { return FForm->height() == 563; }, 3000)) << FForm->height();
    EXPECT_EQ(FForm->width(), 1000);
    // The banner follows the client area.
    EXPECT_EQ(Find<QWidget>("layEPG")->geometry(), QRect(30, 563 - 160 - 60, 940, 160));
}

TEST_F(VideoFormTest, RecordButtonRecordsTheCurrentProgramme)
{
    QStringList notes;
    const struct {
        int64_t Channel;
        TDateTime Start;
        const char *Note;
    } cases[] = {
        {10, At(20, 15), "\"Krimi\" wird aufgezeichnet"},
        {20, At(20, 30), "\"Keine Programminformation\" wird aufgezeichnet"},
    };
    QObject::connect(FForm.data(), &TfrmVideo::Notification, [&notes](const QString &AText) { notes << AText; });
    for (const auto &c : cases) {
        Tune(c.Channel);
        Find<QToolButton>("btnRecord")->click();
        ASSERT_FALSE(FRecordings.empty());
        EXPECT_EQ(FRecordings.back().first, c.Channel);
        EXPECT_NEAR(FRecordings.back().second, c.Start, OneSecond);
        EXPECT_EQ(notes.last(), QString::fromUtf8(c.Note));
    }
}

TEST_F(VideoFormTest, ChannelListKeepsIdsAndPaintsVisibleRowsOnly)
{
    // 200 extra channels give far more rows than fit on screen, so lazy painting can be told from
    // filling every row.
    for (int i = 0; i < 200; ++i)
        AddChannel(1000 + i, "Kanal", false);
    FForm->FillChannelList();
    Tune(10);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm));
    auto *list = Find<QListView>("lvMain");
    auto *model = static_cast<TChannelRowsModel *>(list->model());
    // Lookups counts the model's data requests; only the increase after opening the list is
    // compared.
    const int before = model->Lookups();
    FForm->SetShowChannels(true);
    EXPECT_TRUE(WaitFor([&] { return model->Lookups() > before; }, 3000));
    QApplication::processEvents();
    // About ten rows fit; each painted row asks for a few values.
    EXPECT_LT(model->Lookups() - before, 120);
    EXPECT_EQ(model->index(0).data(TChannelRowsModel::EventRole).toString(), QStringLiteral("Krimi"));
    // Without a guide, a row shows the channel name as its event and the whole-day placeholder as
    // its time.
    EXPECT_EQ(model->index(1).data(TChannelRowsModel::EventRole).toString(), QStringLiteral("Zwei"));
    EXPECT_EQ(model->index(1).data(TChannelRowsModel::TimeRole).toString(), QStringLiteral("00:00 - 23:59"));

    // An import frees channel 20: its row stays harmless and never tunes.
    ChannelList().Delete(ChannelList().IndexOf(20));
    list->viewport()->repaint();
    EXPECT_EQ(model->index(1).data(TChannelRowsModel::EventRole), QVariant());
    emit list->doubleClicked(model->index(1));
    EXPECT_EQ(FForm->CurrentChannelId(), 10);
    EXPECT_FALSE(FForm->ShowChannels());

    FForm->SetShowChannels(true);
    // Row 2 still maps to channel 30 after the deletion; with time-shift and no guide it starts
    // one hour back, at 19:30.
    emit list->doubleClicked(model->index(2));
    EXPECT_EQ(FForm->CurrentChannelId(), 30);
    EXPECT_NEAR(FForm->StartTime(), At(19, 30), OneSecond);
}

// ---------------------------------------------------------------- desktop media controls

TEST_F(VideoFormTest, MediaControlsFollowTheWindow)
{
    using TStatus = TMprisState::TStatus;
    // Channel 10 gets an online logo address used as the art URL; channel 30 gets only an archive
    // file name, which yields no art URL.
    ChannelList().Item(ChannelList().IndexOf(10))->SetLogoOnline(QStringLiteral("http://logo.example/10.png"));
    ChannelList().Item(ChannelList().IndexOf(30))->SetLogo(QStringLiteral("drei.png"));   // an archive name: no address
    // The main window's hook: every announced change reaches the service.
    TMprisService service;
    // Connects the form's change signal to the service, so the service's state should always match
    // the form's MprisState.
    QObject::connect(FForm.data(), &TfrmVideo::MprisChanged, &service, &TMprisService::Update);
    service.SetTarget(FForm.data());
    QSignalSpy changes(FForm.data(), &TfrmVideo::MprisChanged);

    const TMediaInfo film{QStringLiteral("http://tv.example/vod.mpd"), {}, QStringLiteral("Film"), {}, 0, OneHour, {}};
    const struct {
        const char *Name;
        std::function<void()> Act;
        TStatus Status;
        const char *TrackKey;
        const char *Title;
        const char *ChannelName;
        const char *ArtUrl;
        int64_t PositionS;
        int64_t SeekRangeS;
        int64_t LengthS;
        bool CanSeek, CanPause, CanGoNext, CanGoPrevious;
    } steps[] = {
        {"time-shift channel playing",
         [&] {
             Tune(10);
             Player()->MediaState = TMediaState::Playing;
             Player()->Position = 600 * Second;
             Player()->MediaVolume = 0.4;
             FForm->DoHeartbeat();
         },
         TStatus::Playing, "channel:10", "Krimi", "Eins", "http://logo.example/10.png", 600, 900, 0, true, true, true, false},
        {"paused",
         [&] {
             Player()->MediaState = TMediaState::Stopped;
             FForm->DoHeartbeat();
         },
         TStatus::Paused, "channel:10", "Krimi", "Eins", "http://logo.example/10.png", 600, 900, 0, true, true, true, false},
        {"next: a channel without replay",
         [&] {
             FForm->MprisNext();
             Player()->MediaState = TMediaState::Playing;
             FForm->DoHeartbeat();
         },
         TStatus::Playing, "channel:20", "", "Zwei", "", 0, 0, 0, false, true, true, true},
        // No guide: the window reaches one hour back.
        {"next: the last channel", [&] { FForm->MprisNext(); },
         TStatus::Playing, "channel:30", "", "Drei", "", 600, 3600, 0, true, true, false, true},
        {"next at the end stays", [&] { FForm->MprisNext(); },
         TStatus::Playing, "channel:30", "", "Drei", "", 600, 3600, 0, true, true, false, true},
        {"previous", [&] { FForm->MprisPrevious(); },
         TStatus::Playing, "channel:20", "", "Zwei", "", 0, 0, 0, false, true, true, true},
        {"media file",
         [&] {
             FForm->LoadMedia(film);
             Player()->MediaState = TMediaState::Playing;
             Player()->MediaDuration = 3600 * Second;
             // 4000 s lies beyond the 3600 s duration, so the reported position is held at 3600 s.
             Player()->Position = 4000 * Second;   // beyond the end: held at the end
             FForm->DoHeartbeat();
         },
         TStatus::Playing, "media:http://tv.example/vod.mpd", "Film", "", "", 3600, 3600, 3600, true, true, false, false},
        {"next does not leave a media file", [&] { FForm->MprisNext(); },
         TStatus::Playing, "media:http://tv.example/vod.mpd", "Film", "", "", 3600, 3600, 3600, true, true, false, false},
        {"stopped", [&] { FForm->MprisStop(); },
         TStatus::Stopped, "", "", "", "", 0, 0, 0, false, false, false, false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.Name);
        // Each step must emit at least one change signal.
        const qsizetype before = changes.size();
        step.Act();
        EXPECT_GT(changes.size(), before);
        const TMprisState &s = service.State();
        EXPECT_EQ(s, FForm->MprisState());
        EXPECT_EQ(s.Status, step.Status);
        EXPECT_EQ(s.TrackKey, QLatin1String(step.TrackKey));
        EXPECT_EQ(s.Title, QString::fromUtf8(step.Title));
        EXPECT_EQ(s.ChannelName, QLatin1String(step.ChannelName));
        EXPECT_EQ(s.ArtUrl, QLatin1String(step.ArtUrl));
        EXPECT_EQ(s.PositionUs, step.PositionS * 1000000);
        EXPECT_EQ(s.SeekRangeUs, step.SeekRangeS * 1000000);
        EXPECT_EQ(s.LengthUs, step.LengthS * 1000000);
        EXPECT_EQ(s.CanSeek, step.CanSeek);
        EXPECT_EQ(s.CanPause, step.CanPause);
        EXPECT_EQ(s.CanGoNext, step.CanGoNext);
        EXPECT_EQ(s.CanGoPrevious, step.CanGoPrevious);
        EXPECT_EQ(s.CanPlay, step.Status != TStatus::Stopped);
    }
    service.SetTarget(nullptr);
}

TEST_F(VideoFormTest, MediaControlCommandsReachThePlayer)
{
    Tune(10);
    Player()->MediaState = TMediaState::Playing;
    FForm->DoHeartbeat();
    QSignalSpy changes(FForm.data(), &TfrmVideo::MprisChanged);

    // The position is given in microseconds and reaches the player as 120 s in media units.
    FForm->MprisSetPosition(120 * 1000000);
    ASSERT_FALSE(Player()->Seeks.empty());
    EXPECT_EQ(Player()->Seeks.back(), 120 * Second);
    // A volume of 1.7 is clamped to 1.0 for both the player and the slider.
    FForm->MprisSetVolume(1.7);
    ASSERT_FALSE(Player()->VolumeRequests.empty());
    EXPECT_DOUBLE_EQ(Player()->VolumeRequests.back(), 1.0);
    EXPECT_FLOAT_EQ(Find<TSimpleTrackBar>("FVolumeSlider")->Percentage(), 1.0f);
    int stops = Player()->Stops;
    FForm->MprisPause();
    EXPECT_EQ(Player()->Stops, stops + 1);
    // The player is set to Stopped so that play reaches it as Play rather than being ignored.
    Player()->MediaState = TMediaState::Stopped;
    const int plays = Player()->Plays;
    FForm->MprisPlay();
    EXPECT_EQ(Player()->Plays, plays + 1);
    EXPECT_GE(changes.size(), 4);

    // Live on a narrow window: neither pausing nor seeking.
    FFeatures = {};
    Tune(10);
    FForm->resize(600, 338);
    Player()->MediaState = TMediaState::Playing;
    const size_t seeks = Player()->Seeks.size();
    stops = Player()->Stops;
    FForm->MprisSetPosition(5 * 1000000);
    FForm->MprisPause();
    EXPECT_EQ(Player()->Seeks.size(), seeks);
    EXPECT_EQ(Player()->Stops, stops);
}

TEST_F(VideoFormTest, ProtectedChannelWithoutKeySystemShowsAnExplanationUntilTheNextTune)
{
    Tune(10);
    EXPECT_TRUE(FForm->PlayerMessage().isEmpty());
    // The callback must be set on a channel player, otherwise the call below could not be made.
    ASSERT_TRUE(Player()->OnKeySystemUnavailable);
    Player()->OnKeySystemUnavailable(Player(), QStringLiteral("com.widevine.alpha"));
    const QString message = FForm->PlayerMessage();
    EXPECT_TRUE(message.contains(QLatin1String("Widevine-Modul")));
    EXPECT_TRUE(message.contains(QLatin1String("Google Chrome")));
    EXPECT_TRUE(Shown("lblPlayerMessage"));
    // The message label must lie within the form and have a height, so the text can be read.
    const QRect area = Find("lblPlayerMessage")->geometry();
    EXPECT_TRUE(FForm->rect().contains(area)) << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
    EXPECT_GT(area.height(), 0);

    // A new tune clears the message; a report with an empty key-system name still produces one,
    // and closing the video clears it again.
    Tune(30);
    EXPECT_TRUE(FForm->PlayerMessage().isEmpty());
    Player()->OnKeySystemUnavailable(Player(), QString());
    EXPECT_FALSE(FForm->PlayerMessage().isEmpty());
    FForm->CloseVideo();
    EXPECT_TRUE(FForm->PlayerMessage().isEmpty());
}

} // namespace
