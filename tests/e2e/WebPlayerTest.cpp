// The web player with the real browser engine against the sandbox head-end:
// on-demand and live streams play, and a protected stream asks the licence
// service with the device id. Needs a display (Xvfb) and the generated media.

#include "support/TestSupport.h"
#include "headend/DemoLineup.h"
#include "headend/MediaRoutes.h"
#include "playback/MediaPlayer.h"
#include "playback/WebMediaPlayer.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <atomic>
#include <mutex>
#include <thread>
#include <QDateTime>
#include <cmath>
#include <memory>

namespace {

class WebPlayerTest : public THeadEndMediaSuite {
protected:
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        HeadEnd().State<THeadEndMediaState>().Clear();
        FPlayer = std::make_unique<THbbTVPlayer>();
        FPlayer->resize(480, 270);
        FPlayer->show();
        FChanges.clear();
        FPlayer->OnMediaChange = [this](QObject *, const QString &AUri) { FChanges.append(AUri); };
    }

    void TearDown() override { FPlayer.reset(); }

    TWebMediaPlayer &Web() { return *FPlayer->MediaPlayer(); }

    // Runs a statement in the player's page and waits for its value.
    QVariant Evaluate(const QString &AScript)
    {
        QVariant result;
        bool done = false;
        Web().Browser()->page()->runJavaScript(AScript, [&](const QVariant &AValue) {
            result = AValue;
            done = true;
        });
        WaitFor([&] { return done; }, 5000);
        return result;
    }
    QString Base() const { return THeadEndSuite::HeadEnd().BaseUrl(); }

    TTempDataDir FData;
    std::unique_ptr<THbbTVPlayer> FPlayer;
    QStringList FChanges;
};

constexpr int64_t Second = PlayerProtocol::TicksPerSecond;

TEST_F(WebPlayerTest, OnDemandStreamsPlay)
{
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    for (const char *path : {"/media/vod/manifest.mpd", "/media/vod/master.m3u8"}) {
        SCOPED_TRACE(path);
        // A fresh player per stream: the polled values of the last one would
        // satisfy the first wait.
        FPlayer = std::make_unique<THbbTVPlayer>();
        FPlayer->resize(480, 270);
        FPlayer->show();
        FChanges.clear();
        FPlayer->OnMediaChange = [this](QObject *, const QString &AUri) { FChanges.append(AUri); };
        const QString url = Base() + QLatin1String(path);
        FPlayer->Load(url, QString(), false, QString(), QString());
        ASSERT_TRUE(WaitFor([&] { return FPlayer->CurrentTime() > 2 * Second; }, 30000))
            << "position " << FPlayer->CurrentTime() << " duration " << FPlayer->Duration();
        const int64_t first = FPlayer->CurrentTime();
        EXPECT_TRUE(WaitFor([&] { return FPlayer->CurrentTime() >= first + Second; }, 5000)) << "the position does not advance";
        EXPECT_EQ(FPlayer->State(), TMediaState::Playing);
        EXPECT_NEAR(double(FPlayer->Duration()) / Second, 64.0, 0.5);
        EXPECT_EQ(Web().VideoWidth(), 320);
        EXPECT_EQ(Web().VideoHeight(), 180);
        EXPECT_TRUE(FChanges.contains(url));

        // Pause, seek and volume reach the page; the poll reads them back.
        FPlayer->Stop();
        EXPECT_TRUE(WaitFor([&] { return FPlayer->State() == TMediaState::Stopped; }, 5000));
        FPlayer->SetCurrentTime(int64_t(40.5 * Second));
        EXPECT_TRUE(WaitFor([&] { return std::abs(FPlayer->CurrentTime() - int64_t(40.5 * Second)) < Second / 2; }, 5000))
            << FPlayer->CurrentTime();
        FPlayer->SetVolume(0.25);
        EXPECT_DOUBLE_EQ(FPlayer->Volume(), 0.25);
        EXPECT_TRUE(WaitFor([&] { return std::abs(FPlayer->Volume() - 0.25) < 1e-6; }, 3000));
        FPlayer->Play();
        EXPECT_TRUE(WaitFor([&] { return FPlayer->State() == TMediaState::Playing; }, 5000));
    }
}

TEST_F(WebPlayerTest, RadioPlaysOnThePlainPage)
{
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    // A radio channel never starts its HbbTV application.
    const QString url = Base() + QStringLiteral("/media/radio/stream.m4a");
    FPlayer->Load(url, QString(), true, Base() + QStringLiteral("/hbbtv/never.html"), QStringLiteral("1.2.3"));
    ASSERT_TRUE(WaitFor([&] { return FPlayer->CurrentTime() > Second; }, 20000)) << FPlayer->Duration();
    EXPECT_NEAR(double(FPlayer->Duration()) / Second, 64.0, 0.5);
    EXPECT_TRUE(FChanges.contains(url));
    EXPECT_EQ(Evaluate(QStringLiteral("typeof shaka")).toString(), QStringLiteral("undefined"));
    EXPECT_EQ(Evaluate(QStringLiteral("location.pathname")).toString(), QStringLiteral("/"));
}

TEST_F(WebPlayerTest, LiveStreamIsRecognisedAndCalibrated)
{
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    // A time-shift address: the window starts ten minutes back.
    const QString start = QDateTime::currentDateTimeUtc().addSecs(-600).toString(QStringLiteral("yyyyMMddHHmmss"));
    // DASH and HLS of a free channel, and DASH of an encrypted one (95).
    const struct {
        const char *Path;
        bool Licence;
    } streams[] = {{"27/manifest.mpd?cid=27", false}, {"27/index.m3u8?cid=27", false}, {"95/manifest.mpd?cid=95", true}};
    for (const auto &stream : streams) {
        SCOPED_TRACE(stream.Path);
        FPlayer = std::make_unique<THbbTVPlayer>();
        FPlayer->resize(480, 270);
        FPlayer->show();
        const QString url = Base() + QStringLiteral("/media/live/") + QLatin1String(stream.Path) +
                            QStringLiteral("&DVR&plstart=") + start;
        FPlayer->Load(url, stream.Licence ? Base() + QStringLiteral("/lspWV") : QString(), false, QString(), QString());
        ASSERT_TRUE(WaitFor([&] { return Web().StartTime() != PlayerProtocol::NotMeasured; }, 25000))
            << "duration " << FPlayer->Duration();
        // After calibration the duration is the seekable window that grows in
        // real time, and the position counts from its start.
        ASSERT_TRUE(WaitFor([&] { return FPlayer->Duration() != PlayerProtocol::LiveDuration && FPlayer->Duration() > 0; }, 5000));
        const int64_t window = FPlayer->Duration();
        EXPECT_GT(window, 500 * Second);
        EXPECT_LT(window, 700 * Second);
        EXPECT_TRUE(WaitFor([&] { return FPlayer->Duration() >= window + Second; }, 5000));
        EXPECT_GE(FPlayer->CurrentTime(), 0);
        EXPECT_LE(FPlayer->CurrentTime(), FPlayer->Duration() + 5 * Second);
        EXPECT_NE(Web().LiveTimeStart(), PlayerProtocol::NotMeasured);
        EXPECT_EQ(Web().VideoWidth(), 320);
    }
}

TEST_F(WebPlayerTest, NextStreamsGoToTheSamePageWhichReportsAMissingKeySystem)
{
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    QStringList missing;
    FPlayer->OnKeySystemUnavailable = [&](QObject *, const QString &ASystems) { missing << ASystems; };
    const QString live = Base() + QStringLiteral("/media/live/");
    const QString licence = Base() + QStringLiteral("/lspWV");
    // A ClearKey channel, a Widevine-only one (this engine has no Widevine
    // module), then a free one: all in the page loaded for the first.
    FPlayer->Load(live + QStringLiteral("95/manifest.mpd?cid=95"), licence, false, QString(), QString());
    ASSERT_TRUE(WaitFor([&] { return Web().StartTime() != PlayerProtocol::NotMeasured; }, 25000));
    const double origin = Evaluate(QStringLiteral("performance.timeOrigin")).toDouble();
    EXPECT_TRUE(missing.isEmpty());

    const QString widevine = live + QStringLiteral("%1/manifest.mpd?cid=%1").arg(DemoWidevineChannelId);
    FPlayer->Load(widevine, licence, false, QString(), QString());
    ASSERT_TRUE(WaitFor([&] { return !missing.isEmpty(); }, 20000));
    EXPECT_TRUE(missing.first().contains(QLatin1String("com.widevine.alpha"))) << missing.first().toStdString();
    EXPECT_FALSE(missing.first().contains(QLatin1String("clearkey")));
    EXPECT_TRUE(FChanges.contains(widevine));

    const QString free = live + QStringLiteral("27/index.m3u8?cid=27&DVR&plstart=") +
                         QDateTime::currentDateTimeUtc().addSecs(-600).toString(QStringLiteral("yyyyMMddHHmmss"));
    FPlayer->Load(free, QString(), false, QString(), QString());
    EXPECT_EQ(Web().StartTime(), PlayerProtocol::NotMeasured);
    // Calibrated anew for this stream's window, which plays on.
    ASSERT_TRUE(WaitFor([&] { return Web().StartTime() != PlayerProtocol::NotMeasured; }, 25000));
    ASSERT_TRUE(WaitFor([&] { return FPlayer->Duration() > 500 * Second && FPlayer->Duration() < 700 * Second; }, 5000))
        << FPlayer->Duration();
    const int64_t first = FPlayer->CurrentTime();
    EXPECT_TRUE(WaitFor([&] { return FPlayer->CurrentTime() >= first + Second; }, 5000));
    EXPECT_EQ(Evaluate(QStringLiteral("performance.timeOrigin")).toDouble(), origin);
    EXPECT_EQ(missing.size(), 1);
}

TEST_F(WebPlayerTest, ProtectedStreamAsksTheLicenceServiceWithTheDeviceId)
{
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    const QString licence = Base() + QStringLiteral("/lspWV");
    FPlayer->Load(Base() + QStringLiteral("/media/clearkey/manifest.mpd"), licence, false, QString(), QString());
    ASSERT_TRUE(WaitFor([&] { return !HeadEnd().State<THeadEndMediaState>().DeviceIds().isEmpty(); }, 30000));
    EXPECT_EQ(HeadEnd().State<THeadEndMediaState>().DeviceIds().first(), QString::fromLatin1(PlayerDeviceId));
    // The key it hands out decrypts the stream: the picture plays.
    EXPECT_TRUE(WaitFor([&] { return FPlayer->CurrentTime() > 2 * Second; }, 20000))
        << "position " << FPlayer->CurrentTime() << " width " << Web().VideoWidth();
    EXPECT_EQ(Web().VideoWidth(), 320);
}

TEST_F(WebPlayerTest, PageMessagesKeysAndLoadErrors)
{
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    const QString url = Base() + QStringLiteral("/media/vod/manifest.mpd");
    FPlayer->Load(url, QString(), false, QString(), QString());
    ASSERT_TRUE(WaitFor([&] { return FChanges.contains(url); }, 20000));

    // A message with an argument only reports the address; the page is not called.
    Evaluate(QStringLiteral("sendObjectMessage('loadMedia(http://elsewhere.example/v.mp4)')"));
    EXPECT_TRUE(WaitFor([&] { return FChanges.contains(QStringLiteral("http://elsewhere.example/v.mp4")); }, 5000));

    // Keys reach the page's performKeypress; VK_DEBUG opens the developer
    // tools in a window of their own instead.
    Evaluate(QStringLiteral("window.performKeypress = function(k) { window.lastKey = k; };"));
    FPlayer->PerformKeyPress(QStringLiteral("VK_RED"));
    EXPECT_TRUE(WaitFor([&] { return Evaluate(QStringLiteral("window.lastKey")).toString() == QLatin1String("VK_RED"); }, 5000));
    FPlayer->PerformKeyPress(QStringLiteral("VK_DEBUG"));
    auto devTools = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QWebEngineView *>(w) && w->isVisible())
                return w;
        return static_cast<QWidget *>(nullptr);
    };
    EXPECT_TRUE(WaitFor([&] { return devTools() != nullptr; }, 5000));
    EXPECT_EQ(Evaluate(QStringLiteral("window.lastKey")).toString(), QStringLiteral("VK_RED"));
    if (QWidget *w = devTools())
        w->close();

    // destroyApp reloads the page, which asks for the stream again.
    FChanges.clear();
    Evaluate(QStringLiteral("sendObjectMessage('destroyApp()')"));
    EXPECT_TRUE(WaitFor([&] { return FChanges.contains(url); }, 20000));

    // A load error raised on a worker thread runs the handler on the UI
    // thread, and the worker waits for it.
    std::atomic<bool> returned{false};
    bool onUiThread = false, beforeReturn = false;
    FPlayer->OnLoadError = [&](QObject *ASender) {
        onUiThread = QThread::currentThread() == qApp->thread();
        beforeReturn = !returned;
        EXPECT_EQ(ASender, FPlayer.get());
    };
    std::thread worker([&] {
        FPlayer->DoLoadError(nullptr);
        returned = true;
    });
    EXPECT_TRUE(WaitFor([&] { return returned.load(); }, 5000));
    worker.join();
    EXPECT_TRUE(onUiThread);
    EXPECT_TRUE(beforeReturn);

    // A player closed while a worker waits for its handler lets the worker go
    // (the server joins its workers on the way down) and runs no handler.
    {
        bool ran = false;
        FPlayer->OnLoadError = [&](QObject *) { ran = true; };
        std::atomic<bool> waiting{false};
        std::thread late([&, player = FPlayer.get()] {
            waiting = true;
            player->DoLoadError(nullptr);
        });
        while (!waiting)
            std::this_thread::yield();
        QThread::msleep(50);
        FPlayer.reset();
        late.join();
        QCoreApplication::processEvents();
        EXPECT_FALSE(ran);
        FPlayer = std::make_unique<THbbTVPlayer>();
        FPlayer->resize(480, 270);
        FPlayer->show();
    }

    // An HbbTV application that cannot be fetched ends in the same event.
    int errors = 0;
    FPlayer->OnLoadError = [&](QObject *) { ++errors; };
    FPlayer->Load(url, QString(), false, Base() + QStringLiteral("/no-such-application/index.html"),
                  QStringLiteral("1.1019.10301"));
    EXPECT_TRUE(WaitFor([&] { return errors > 0; }, 10000));
}

TEST_F(WebPlayerTest, OnlyThePlayersOwnPagesSteerIt)
{
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    std::mutex lock;
    QStringList debug;
    Platform::SetDebugOutputHook([&](const QString &ALine) {
        std::lock_guard<std::mutex> guard(lock);
        debug << ALine;
    });
    const QString url = Base() + QStringLiteral("/media/vod/manifest.mpd");
    FPlayer->Load(url, QString(), false, QString(), QString());
    ASSERT_TRUE(WaitFor([&] { return FChanges.contains(url); }, 20000));
    EXPECT_TRUE(Web().ShowsOwnPage());

    // A document of another site in the same view writes to the bridge.
    Web().Browser()->setHtml(QStringLiteral("<html><body>foreign</body></html>"), QUrl(QStringLiteral("http://foreign.example/")));
    ASSERT_TRUE(WaitFor([&] { return Evaluate(QStringLiteral("document.body ? document.body.textContent : ''")).toString() == QLatin1String("foreign"); }, 10000));
    EXPECT_FALSE(Web().ShowsOwnPage());
    Evaluate(QStringLiteral("window.chrome.webview.hostObjects.sync.bridge.ObjectMessage = "
                            "'jsevent://loadMedia(http://evil.example/v.mp4)'"));
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> guard(lock);
        return !debug.filter(QStringLiteral("ignored a page message")).isEmpty();
    }, 10000));
    EXPECT_FALSE(FChanges.contains(QStringLiteral("http://evil.example/v.mp4")));

    // Nor can it use the relay: its requests carry no access key.
    const QString before = Web().Server().Relay().BaseUrl();
    Evaluate(QStringLiteral("window.done = 0; fetch('%1/referrer?http://apps.example/x.html', {mode: 'no-cors'})"
                            ".then(function() { window.done = 1; }, function() { window.done = 2; });")
                 .arg(Web().Server().GetLocalBaseUrl()));
    EXPECT_TRUE(WaitFor([&] { return Evaluate(QStringLiteral("window.done")).toInt() != 0; }, 10000));
    EXPECT_EQ(Web().Server().Relay().BaseUrl(), before);

    // The player's own page steers it again after a load.
    FChanges.clear();
    FPlayer->Load(url, QString(), false, QString(), QString());
    EXPECT_TRUE(WaitFor([&] { return FChanges.contains(url); }, 20000));
    Platform::SetDebugOutputHook(nullptr);
}

} // namespace
