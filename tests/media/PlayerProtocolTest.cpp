// The texts the web player exchanges with its page: state replies, seek and
// volume statements, page messages, the Host check.

#include "media/PlayerProtocol.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace PlayerProtocol;

namespace {

constexpr int64_t S = TicksPerSecond;
constexpr int64_t MaxPageTicks = static_cast<int64_t>(MaxPageSeconds) * S;

struct TStateCase {
    const char *Reply;
    int Width, Height;
    float Volume;
    int64_t Position, Duration;
    TMediaState State;
};

TEST(PlayerProtocolTest, StateReplies)
{
    const TStateCase cases[] = {
        // the script failed before the page existed
        {"null", 1280, 0, 0.0f, 0, 0, TMediaState::Playing},
        {"", 0, 0, 0.0f, 0, 0, TMediaState::Playing},
        // the JSON form of a string result carries quotes
        {"\"320,180,0.5,12.3456789,64,false\"", 320, 180, 0.5f, 123456789, 64 * S, TMediaState::Playing},
        {"320,180,1,2.5,64,true", 320, 180, 1.0f, 25000000, 64 * S, TMediaState::Stopped},
        // before metadata: duration NaN
        {"0,0,1,0,NaN,false", 0, 0, 1.0f, 0, 0, TMediaState::Playing},
        // not numbers take their defaults
        {"undefined,null,Infinity,abc,-Infinity,TRUE", 1280, 720, 1.0f, 0, 0, TMediaState::Playing},
        // Shaka Player's live duration, exactly
        {"1280,720,1,3600.25,4294967296,false", 1280, 720, 1.0f, 36002500000LL, LiveDuration, TMediaState::Playing},
        // missing tokens are empty, extra ones ignored
        {"640", 640, 0, 0.0f, 0, 0, TMediaState::Playing},
        {"1,2,0.1,3,4,true,9,9", 1, 2, 0.1f, 3 * S, 4 * S, TMediaState::Stopped},
        // fractions truncate toward zero, sizes too
        {"319.9,179.9,0.25,0.00000019,1e2,false", 319, 179, 0.25f, 1, 100 * S, TMediaState::Playing},
        // "paused" must be exactly "true"
        {"1,1,1,1,1, true", 1, 1, 1.0f, S, S, TMediaState::Playing},
        // numbers a page cannot mean are clamped, so that arithmetic on them
        // (the live window, seeks) cannot overflow
        {"1e300,-1e300,7,1e300,-1e300,false", MaxVideoSide, 0, 1.0f, MaxPageTicks, -MaxPageTicks,
         TMediaState::Playing},
        {"-5,70000,-0.5,-1e19,9.3e18,false", 0, MaxVideoSide, 0.0f, -MaxPageTicks, MaxPageTicks,
         TMediaState::Playing},
    };
    for (const TStateCase &c : cases) {
        SCOPED_TRACE(c.Reply);
        const TPolledState s = ParseStateReply(QString::fromUtf8(c.Reply));
        EXPECT_EQ(s.VideoWidth, c.Width);
        EXPECT_EQ(s.VideoHeight, c.Height);
        EXPECT_FLOAT_EQ(s.Volume, c.Volume);
        EXPECT_EQ(s.Position, c.Position);
        EXPECT_EQ(s.Duration, c.Duration);
        EXPECT_EQ(s.State, c.State);
        // the byte form gives the same
        EXPECT_EQ(ParseStateReply(QByteArray(c.Reply)).Position, c.Position);
    }
}

TEST(PlayerProtocolTest, LiveWindowGrowsInRealTime)
{
    // Calibrated at tick 5000 ms: the window began at 1000 s, live at 1600 s.
    const int64_t start = 1000 * S, live = 1600 * S;
    TLiveWindow w = LiveWindow(1600 * S, start, live, 5000, 5000);
    EXPECT_EQ(w.Position, 600 * S);
    EXPECT_EQ(w.Duration, 600 * S);
    // 2.5 s later, playing on
    w = LiveWindow(16025 * S / 10, start, live, 7500, 5000);
    EXPECT_EQ(w.Position, 6025 * S / 10);
    EXPECT_EQ(w.Duration, 6025 * S / 10);
    // milliseconds count whole
    EXPECT_EQ(LiveWindow(0, 0, 0, 5001, 5000).Duration, S / 1000);
}

TEST(PlayerProtocolTest, TimeReplies)
{
    EXPECT_EQ(ParseTimeReply(QStringLiteral("12.5")), 125000000);
    EXPECT_EQ(ParseTimeReply(QStringLiteral("\"7,8\"")), 7 * S);
    EXPECT_EQ(ParseTimeReply(QStringLiteral("null")), 0);
    EXPECT_EQ(ParseTimeReply(QStringLiteral("NaN")), 0);
    EXPECT_EQ(ParseTimeReply(QStringLiteral("-1e308")), -MaxPageTicks);
    // Two clamped values of a page: the live window stays exact.
    const int64_t huge = ParseTimeReply(QStringLiteral("1e308"));
    EXPECT_EQ(LiveWindow(huge, -huge, huge, 1000, 0).Position, 2 * MaxPageTicks);
}

// A German user formats numbers with a decimal comma; the page must still
// receive "." (and no group separator).
TEST(PlayerProtocolTest, StatementsUseADotInEveryLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(SeekStatement(1234500000), QStringLiteral("video.currentTime = 123.45;"));
    EXPECT_EQ(SeekStatement(12345600000LL), QStringLiteral("video.currentTime = 1234.56;"));
    EXPECT_EQ(SeekStatement(0), QStringLiteral("video.currentTime = 0.00;"));
    EXPECT_EQ(SeekStatement(-150000000), QStringLiteral("video.currentTime = -15.00;"));
    EXPECT_EQ(VolumeStatement(0.5), QStringLiteral("video.volume = 0.50;"));
    EXPECT_EQ(VolumeStatement(1.05), QStringLiteral("video.volume = 1.05;"));
    QLocale::setDefault(previous);
}

TEST(PlayerProtocolTest, PageMessages)
{
    struct TCase {
        const char *Message, *Command, *Argument;
    } cases[] = {
        {"jsevent://loadMedia()", "loadMedia", ""},
        {"jsevent://loadMedia(http://x/a.mpd?b=(1))", "loadMedia", "http://x/a.mpd?b=(1)"},
        {"jsevent://destroyApp()", "destroyApp", ""},
        {"jsevent://loadMedia(http://x/v.mp4)customdata://{\"a\":1}", "loadMedia", "http://x/v.mp4"},
        {"jsevent://noParenthesis", "noParenthesis", ""},
        {"jsevent://", "", ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Message);
        EXPECT_TRUE(IsPageMessage(QString::fromUtf8(c.Message)));
        const TPageMessage m = ParsePageMessage(QString::fromUtf8(c.Message));
        EXPECT_EQ(m.Command, QString::fromUtf8(c.Command));
        EXPECT_EQ(m.Argument, QString::fromUtf8(c.Argument));
    }
    EXPECT_FALSE(IsPageMessage(QStringLiteral("http://localhost:7101/")));
}

TEST(PlayerProtocolTest, CommunicationLayerHasItsThirteenLines)
{
    const QStringList lines = CommunicationLayerScript().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 13);
    EXPECT_EQ(lines[6], QStringLiteral("var obj = window.chrome.webview.hostObjects.sync.bridge;"));
    EXPECT_EQ(lines[8], QStringLiteral("    obj.ObjectMessage = v;"));
}

TEST(PlayerProtocolTest, RoutesAndTargets)
{
    EXPECT_EQ(MatchRoute("/"), TLocalRoute::Root);
    EXPECT_EQ(MatchRoute("/xhrOpen"), TLocalRoute::XhrOpen);
    EXPECT_EQ(MatchRoute("/referrer"), TLocalRoute::Referrer);
    EXPECT_EQ(MatchRoute("/hbbtv.js"), TLocalRoute::HbbTVScript);
    EXPECT_EQ(MatchRoute("/shaka-player.compiled.js"), TLocalRoute::Shaka);
    EXPECT_EQ(MatchRoute("/shaka-player.compiled.map"), TLocalRoute::ShakaMap);
    // matching is exact and undecoded
    EXPECT_EQ(MatchRoute("/Referrer"), TLocalRoute::Relative);
    EXPECT_EQ(MatchRoute("/%72eferrer"), TLocalRoute::Relative);
    EXPECT_EQ(MatchRoute("//"), TLocalRoute::Relative);

    QByteArray path, query;
    SplitTarget("/referrer?http://a/b?c=d", path, query);
    EXPECT_EQ(path, "/referrer");
    EXPECT_EQ(query, "http://a/b?c=d");
    SplitTarget("/x%20y", path, query);
    EXPECT_EQ(path, "/x%20y");
    EXPECT_TRUE(query.isEmpty());
}

TEST(PlayerProtocolTest, HostCheck)
{
    struct TCase {
        const char *Host;
        bool Allowed;
    } cases[] = {
        {"localhost:7101", true},
        {"127.0.0.1:7101", true},
        {"LocalHost:7101", true},
        {"localhost:7102", false},
        {"localhost", false},
        {"", false},
        {"attacker.example:7101", false},
        {"localhost.attacker.example:7101", false},
        {"127.0.0.1.nip.io:7101", false},
        {"[::1]:7101", false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(IsAllowedHost(c.Host, 7101), c.Allowed) << c.Host;
    EXPECT_FALSE(IsAllowedHost("localhost:0", 0));
}

TEST(PlayerProtocolTest, RequestsFromOtherSitesAreRefused)
{
    struct TCase {
        const char *FetchSite;
        const char *Origin;
        bool Allowed;
    } cases[] = {
        {"", "", true},                                   // no fetch metadata (older clients)
        {"none", "", true},                               // the view's own navigation
        {"same-origin", "http://localhost:7101", true},
        {"same-origin", "http://127.0.0.1:7101", true},
        {"cross-site", "", false},                        // a page in another browser tab
        {"same-site", "http://localhost:8080", false},    // another local server's page
        {"", "http://attacker.example", false},
        {"", "null", false},                              // sandboxed or file pages
        {"", "http://localhost:7102", false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(IsAllowedRequestSite(c.FetchSite, c.Origin, 7101), c.Allowed) << c.FetchSite << " " << c.Origin;
}

TEST(PlayerProtocolTest, ClearKeyOnlyForTheSandboxOnThisMachine)
{
    const QString sandbox = QStringLiteral("http://127.0.0.1:8099");
    const QString production = QStringLiteral("https://licence.quenta-mw.example");
    const struct {
        QString Licence;
        QString Service;
        bool ClearKey;
    } cases[] = {
        {sandbox + QStringLiteral("/lspWV?deviceId=x"), sandbox, true},
        {QStringLiteral("http://localhost:8099/lspWV?deviceId=x"), QStringLiteral("http://localhost:8099"), true},
        // A real channel's Widevine service never gets a ClearKey request.
        {production + QStringLiteral("/lspWV?deviceId=x"), production, false},
        {QStringLiteral("https://drm.other.example/lspWV?deviceId=x"), sandbox, false},
        {QStringLiteral("http://127.0.0.1:9000/lspWV?deviceId=x"), sandbox, false},
        {QStringLiteral("https://127.0.0.1:8099/lspWV?deviceId=x"), sandbox, false},
        {QStringLiteral("http://10.0.0.5:8099/lspWV"), QStringLiteral("http://10.0.0.5:8099"), false},
        {QString(), sandbox, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClearKeyLicenceUrl(c.Licence, c.Service), c.ClearKey ? c.Licence : QString())
            << c.Licence.toStdString() << " " << c.Service.toStdString();
}

} // namespace
