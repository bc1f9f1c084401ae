// The video window with the real web player against the sandbox head-end:
// a channel tunes and plays with the on-screen display naming the channel and
// the programme on air, and a replay plays as a media file and seeks. Needs a
// display (Xvfb) and the generated media.

#include "support/TestSupport.h"
#include "core/Settings.h"
#include "data/ChannelList.h"
#include "data/EPGBuffer.h"
#include "headend/DemoGuide.h"
#include "headend/MediaRoutes.h"
#include "playback/MediaPlayer.h"
#include "playback/VideoForm.h"
#include "widgets/SimpleTrackBar.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <cmath>

namespace {

constexpr int64_t Second = MediaUnitsPerSecond;

class VideoWindowTest : public THeadEndMediaSuite {
protected:
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        ResetAppSettingsForTest();
        ASSERT_TRUE(ChannelList().LoadFromJson(DemoLineupJson(HeadEnd().BaseUrl())));
        // A free channel with replay, and its guide of today.
        for (const TDemoChannel &c : DemoChannels())
            if (c.Replay && !c.Encrypted) {
                FChannel = &c;
                break;
            }
        ASSERT_NE(FChannel, nullptr);
        EPGBuffer()->ClearBuffer();
        for (const TDemoShow &show : DemoDay(*FChannel, QDate::currentDate())) {
            TEPGClass e;
            e.SetEPGChannelID(FChannel->Id);
            e.SetEventID(static_cast<uint32_t>(show.Serial));
            e.SetTime(DateTimeFromQt(show.Start));
            e.SetDuration(show.DurationMinutes() * OneMinute);
            e.SetTitle(show.Title);
            EPGBuffer()->AddEntry(&e, true);
        }
    }

    void TearDown() override
    {
        delete FForm.data();
        ChannelList().Clear();
        EPGBuffer()->ClearBuffer();
        ResetAppSettingsForTest();
    }

    void NewForm(bool ATimeShift)
    {
        TVideoServices services;
        services.Features = [ATimeShift] { return ATimeShift ? TFeatures{TFeature::timeshift} : TFeatures{}; };
        services.GetHbbTV = [](int64_t, QString &, QString &) { return false; };
        services.AddRecording = [](int64_t, TDateTime) { return true; };
        FForm = new TfrmVideo(nullptr, services);
        FForm->resize(960, 540);
    }

    QString Text(const char *AName) const
    {
        auto *label = FForm->findChild<QLabel *>(QLatin1String(AName));
        return label ? label->text() : QStringLiteral("<missing>");
    }

    // The polled position rises in steps of about a second twice in a row;
    // a live stream's calibration may move it once in between.
    bool Advances(int ATimeoutMs)
    {
        TMediaPlayer *player = FForm->MediaPlayer();
        int64_t last = player->CurrentTime();
        int rises = 0;
        return WaitFor(
            [&] {
                const int64_t now = player->CurrentTime();
                if (now != last) {
                    const int64_t step = now - last;
                    rises = step > Second / 4 && step < 3 * Second ? rises + 1 : 0;
                    last = now;
                }
                return rises >= 2 && player->State() == TMediaState::Playing;
            },
            ATimeoutMs);
    }

    TTempDataDir FData;
    const TDemoChannel *FChannel = nullptr;
    QPointer<TfrmVideo> FForm;
};

TEST_F(VideoWindowTest, ChannelPlaysWithItsProgrammeOnScreen)
{
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    const int index = ChannelList().IndexOf(FChannel->Id);
    ASSERT_GE(index, 0);
    const TEPGItem onAir = EPGBuffer()->ItemAt(FChannel->Id, Now());
    ASSERT_TRUE(onAir.IsValid());
    for (const bool timeShift : {false, true}) {
        SCOPED_TRACE(timeShift ? "time-shift" : "live");
        NewForm(timeShift);
        FForm->LoadChannel(index);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm));
        EXPECT_EQ(FForm->MediaPlayer()->Filename().contains(QLatin1String("&DVR&plstart=")), timeShift);
        ASSERT_TRUE(Advances(30000)) << "position " << FForm->MediaPlayer()->CurrentTime();
        FForm->DoHeartbeat();
        EXPECT_EQ(Text("lblChannel"), QString::number(index + 1));
        EXPECT_TRUE(Text("lblEPGChannel").startsWith(FChannel->Name)) << Text("lblEPGChannel").toStdString();
        // Time-shift starts at the programme on air, so both show it.
        EXPECT_EQ(Text("lblEPGNow"), onAir.Title);
        EXPECT_EQ(Text("lblNowTitle"), onAir.Title);
        EXPECT_FALSE(Text("lblVideo").isEmpty());
        EXPECT_EQ(FForm->CanSeek(), timeShift);
        if (timeShift) {
            EXPECT_NEAR(FForm->StartTime(), onAir.Time, OneSecond);
            EXPECT_EQ(Text("lblStart"), QtFromDateTime(onAir.Time).toString(QStringLiteral("HH:mm")));
        }
        EXPECT_EQ(AppSettings().LastChannel(), index);
        // The channel's logo arrives from the head-end.
        EXPECT_TRUE(WaitFor([this] { return FForm->findChild<QLabel *>(QStringLiteral("imgLogo"))->isVisible(); }, 10000));
        if (!timeShift) {
            // Full screen keeps the web view playing.
            TMediaPlayer *player = FForm->MediaPlayer();
            FForm->SetFullscreen(true);
            EXPECT_TRUE(FForm->GetFullscreen());
            EXPECT_TRUE(Advances(10000));
            FForm->SetFullscreen(false);
            EXPECT_EQ(FForm->MediaPlayer(), player);
            EXPECT_TRUE(Advances(10000));
        }
        delete FForm.data();
    }
}

TEST_F(VideoWindowTest, ReplayPlaysAsMediaFileAndSeeks)
{
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    NewForm(true);
    // A replay address as the replay service hands it out: the channel's
    // stream from a finished programme on.
    const QDateTime from = QDateTime::currentDateTimeUtc().addSecs(-600);
    TMediaInfo info;
    info.Url = DemoStreamUrl(HeadEnd().BaseUrl(), FChannel->Id) + QStringLiteral("&DVR&plstart=") +
               from.toString(QStringLiteral("yyyyMMddHHmmss"));
    info.Title = QStringLiteral("Wiederholung");
    info.Name = FChannel->Name;
    info.Time = DateTimeFromQt(from.toLocalTime());
    info.Duration = 10 * OneMinute;
    FForm->LoadMedia(info);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm));
    TMediaPlayer *player = FForm->MediaPlayer();
    ASSERT_TRUE(Advances(30000)) << "position " << player->CurrentTime();
    ASSERT_TRUE(WaitFor([&] { return player->Duration() > 500 * Second && player->Duration() < 700 * Second; }, 10000))
        << player->Duration();
    FForm->DoHeartbeat();
    EXPECT_EQ(Text("lblEPGChannel"), QStringLiteral("Mediathekinhalt"));
    EXPECT_EQ(Text("lblEPGNow"), QStringLiteral("Wiederholung"));
    EXPECT_EQ(FForm->CurrentChannelId(), -1);

    // The position slider seeks within the window: to a quarter of it.
    auto *slider = FForm->findChild<TSimpleTrackBar *>(QStringLiteral("FPositionSlider"));
    ASSERT_NE(slider, nullptr);
    slider->SetPercentage(0.25f);
    const int64_t target = std::llround(0.25 * static_cast<double>(player->Duration()));
    slider->OnSeek();
    EXPECT_TRUE(WaitFor([&] { return std::llabs(player->CurrentTime() - target) < 5 * Second; }, 10000))
        << "position " << player->CurrentTime() / Second << " s, target " << target / Second << " s";
    EXPECT_TRUE(Advances(10000));
    FForm->DoHeartbeat();
    EXPECT_NEAR(slider->Percentage(), 0.25, 0.05);
}

TEST_F(VideoWindowTest, ProtectedChannelWithoutItsKeySystemExplainsItselfAndTheNextChannelPlays)
{
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    // The engine under test is given no Widevine module, so the channel
    // whose stream names only Widevine cannot start.
    const int widevine = ChannelList().IndexOf(DemoWidevineChannelId);
    ASSERT_GE(widevine, 0);
    NewForm(false);
    FForm->LoadChannel(widevine);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm));
    ASSERT_TRUE(WaitFor([this] { return !FForm->PlayerMessage().isEmpty(); }, 30000))
        << "position " << FForm->MediaPlayer()->CurrentTime();
    const QString message = FForm->PlayerMessage();
    EXPECT_TRUE(message.contains(QLatin1String("Widevine")));
    EXPECT_TRUE(message.contains(QLatin1String("Google Chrome")));
    EXPECT_TRUE(message.contains(QLatin1String("WidevinePath")));
    auto *label = FForm->findChild<QLabel *>(QStringLiteral("lblPlayerMessage"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_GT(label->height(), 0);

    // The next channels in the same window (the page takes the next stream):
    // a ClearKey one and a free one play, and the explanation is gone.
    int clearKey = -1;
    for (const TDemoChannel &c : DemoChannels())
        if (c.Encrypted && c.Id != DemoWidevineChannelId) {
            clearKey = ChannelList().IndexOf(c.Id);
            break;
        }
    ASSERT_GE(clearKey, 0);
    for (const int index : {clearKey, static_cast<int>(ChannelList().IndexOf(FChannel->Id))}) {
        SCOPED_TRACE(index);
        FForm->LoadChannel(index);
        EXPECT_TRUE(FForm->PlayerMessage().isEmpty());
        EXPECT_TRUE(Advances(30000)) << "position " << FForm->MediaPlayer()->CurrentTime();
        EXPECT_TRUE(FForm->PlayerMessage().isEmpty());
    }
}

} // namespace
