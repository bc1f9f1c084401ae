// The account client against the sandbox head-end: login and its reply
// shapes, features, the packages cache, the keep-alive loop with its renewal,
// and faults on the wire. The tick count is the test's own; the loop is
// stepped with WakeKeepAlive instead of waiting minutes.

#include "support/TestSupport.h"
#include "headend/AccountRoutes.h"
#include "platform/Platform.h"
#include "services/Torvix.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <thread>

namespace {

// Sandbox account that the head-end accepts. Tests compare UserName() and the login's Basic header
// against it, so changing it changes those expectations.
const QString DemoUser = QStringLiteral("demo@lumaro.example");
const QString DemoPassword = QStringLiteral("demo1234");

// Every test starts its tick here. The value is nonzero, so LastPing() == Start after a login can
// be told apart from the 0 of a client that never pinged (see the empty-credentials test).
constexpr uint64_t Start = 50000000;

// Fixture for the client tests. The client reads time only through FTick, so each test moves time
// by hand with Advance. The sandbox account state is reset first so that the SetReply and
// SetLineupPackages calls of one test do not reach the next.
class TorvixTest : public THeadEndSuite {
protected:
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        Account().Reset();
        FTick.store(Start);
    }

    // Typed view of the head-end's account state: sessions, canned replies, the recorded requests
    // and the line-up text.
    static TAccountState &Account() { return HeadEnd().State<TAccountState>(); }
    // Prefixes "account." so that Count("ping") reads the head-end's counter for "account.ping".
    static int Count(const char *AOperation) { return HeadEnd().RequestCount(std::string("account.") + AOperation); }

    // The tick lambda captures this, so a client must not outlive its fixture. FTick is atomic
    // because the keep-alive thread reads it while the test thread advances it. The fault tests
    // pass a short timeout so that a delayed reply counts as a time-out.
    std::unique_ptr<TTorvix> MakeClient(int ARequestTimeoutMs = 5000)
    {
        TTorvixTiming timing;
        timing.Tick = [this] { return FTick.load(); };
        timing.RequestTimeoutMs = ARequestTimeoutMs;
        return std::make_unique<TTorvix>(timing);
    }

    // Moves only the test's clock; nothing sleeps. Ping and refetch decisions compare elapsed
    // ticks against this value.
    void Advance(uint64_t AMs) { FTick.fetch_add(AMs); }

    // Runs one pass of the keep-alive loop and waits until it is done.
    static void Step(TTorvix &AClient)
    {
        // The count is read before waking the loop, so a pass that was already counted cannot
        // satisfy the wait; the wait needs a strictly higher count.
        const uint64_t before = AClient.KeepAlivePasses();
        AClient.WakeKeepAlive();
        ASSERT_TRUE(WaitFor([&] { return AClient.KeepAlivePasses() > before; }));
    }

    // After a login the loop runs one pass of its own (the login wakes it).
    static void AwaitLoginPass(TTorvix &AClient, uint64_t APassesBefore)
    {
        // The caller must capture the count before Login, because the login itself wakes the loop;
        // a count taken afterwards could already include that pass and the wait would then block
        // until timeout.
        ASSERT_TRUE(WaitFor([&] { return AClient.KeepAlivePasses() > APassesBefore; }));
    }

    // Logs in and lets the pass the login causes finish.
    static void LoginAndSettle(TTorvix &AClient)
    {
        // Captured before Login for the same reason as in AwaitLoginPass.
        const uint64_t passes = AClient.KeepAlivePasses();
        ASSERT_TRUE(AClient.Login(DemoUser, DemoPassword));
        AwaitLoginPass(AClient, passes);
    }

    std::atomic<uint64_t> FTick{Start};
};

// Only wraps the literal as bytes, with no parsing, so invalid JSON can be served as a reply.
QByteArray Json(const char *AText)
{
    return QByteArray(AText);
}

} // namespace

// ---------------------------------------------------------------- reply check

TEST(TorvixReplyCheck, ClassifiesBodies)
{
    // A body is Success only if it parses as one JSON object whose "success" is boolean true or
    // exactly the string "true". It is Failure if "success" holds anything else ("TRUE", "true ",
    // 1, null, an array) or if the body does not parse (empty, HTML, trailing text, "1,2"). It is
    // Unexpected if valid JSON has no "success" member: the key is case-sensitive, and a top-level
    // array or scalar also counts.
    const struct {
        const char *Body;
        TReplyCheck Expected;
    } cases[] = {
        {"{\"success\": true}", TReplyCheck::Success},
        {"{\"success\": \"true\"}", TReplyCheck::Success},
        {"  {\"token\": \"x\", \"success\": true}\n", TReplyCheck::Success},
        {"{\"success\": false}", TReplyCheck::Failure},
        {"{\"success\": \"false\"}", TReplyCheck::Failure},
        {"{\"success\": \"TRUE\"}", TReplyCheck::Failure},
        {"{\"success\": \"true \"}", TReplyCheck::Failure},
        {"{\"success\": 1}", TReplyCheck::Failure},
        {"{\"success\": null}", TReplyCheck::Failure},
        {"{\"success\": [true]}", TReplyCheck::Failure},
        {"", TReplyCheck::Failure},
        {"{\"success\": tr<<garbage", TReplyCheck::Failure},
        {"<html>502</html>", TReplyCheck::Failure},
        {"{\"success\": true} trailing", TReplyCheck::Failure},
        {"{}", TReplyCheck::Unexpected},
        {"{\"Success\": true}", TReplyCheck::Unexpected},
        {"[{\"success\": true}]", TReplyCheck::Unexpected},
        {"true", TReplyCheck::Unexpected},
        {"\"true\"", TReplyCheck::Unexpected},
        {"1,2", TReplyCheck::Failure},
    };
    // The body is streamed into the message, so a failing case names itself.
    for (const auto &c : cases)
        EXPECT_EQ(TTorvix::IsSuccess(QByteArray(c.Body)), c.Expected) << c.Body;
}

TEST(TorvixFeatures, OneBitPerOrdinal)
{
    // One bit per ordinal: timeshift is bit value 4 and catchupTV is 8, so the set starts at 12.
    // Including streamLinks (1) and excluding timeshift gives 1 + 8 = 9.
    TFeatures f{TFeature::timeshift, TFeature::catchupTV};
    EXPECT_EQ(f.Bits(), 4 + 8);
    EXPECT_TRUE(f.Contains(TFeature::timeshift));
    EXPECT_FALSE(f.Contains(TFeature::npvr));
    f.Include(TFeature::streamLinks);
    f.Exclude(TFeature::timeshift);
    EXPECT_EQ(f.Bits(), 1 + 8);
    // The whole set fits in one byte, so at most eight features can be held.
    EXPECT_EQ(sizeof(TFeatures), 1u);
}

TEST(TorvixUdid, HardwareUuidElseFallback)
{
    // The expectation follows both branches of GetUdid, so the test passes both on machines with a
    // hardware UUID and on machines without one.
    const QString hw = Platform::ReadHardwareUuid();
    EXPECT_EQ(TTorvix::GetUdid(), hw.isEmpty() ? QString::fromLatin1(TTorvix::FallbackUdid) : hw);
}

// ---------------------------------------------------------------- login

TEST_F(TorvixTest, LoginStoresTheReplyAndSendsCredentialsOnlyThere)
{
    // A good login stores the token, device id, deactivation text, the features taken from the
    // tags, and the user name, and records the current tick as the last ping.
    auto client = MakeClient();
    ASSERT_TRUE(client->Login(DemoUser, DemoPassword));
    EXPECT_FALSE(client->Token().isEmpty());
    EXPECT_TRUE(Account().IsSession(client->Token()));
    EXPECT_EQ(client->DeviceId(), QStringLiteral("dev-demo-0001"));
    EXPECT_EQ(client->DeactivateAt(), QStringLiteral("31.12.2027"));
    EXPECT_EQ(client->Features().Bits(), 0x1f);
    EXPECT_EQ(client->UserName(), DemoUser);
    EXPECT_EQ(client->LastPing(), Start);

    // The udid travels in the query and the credentials only as an HTTP Basic header, which is
    // base64 of user:password. The fixed auth-token header is the same on login and loginstatus.
    const auto login = Account().LastRequest("account.login");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->Target, "/api/v1//login?udid=" + TTorvix::GetUdid().toStdString());
    EXPECT_EQ(login->AuthToken, "7c3e9f10-5b2d-47aa-8e31-c0d9b7a25e68");
    EXPECT_EQ(login->Authorization, "Basic " + QByteArray("demo@lumaro.example:demo1234").toBase64().toStdString());

    // loginstatus carries the session token in the query and no Authorization header, so the
    // password goes out on the login only.
    ASSERT_TRUE(client->LoginStatus());
    const auto status = Account().LastRequest("account.loginstatus");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->Target, "/api/v1//loginstatus?token=" + client->Token().toStdString());
    EXPECT_EQ(status->AuthToken, "7c3e9f10-5b2d-47aa-8e31-c0d9b7a25e68");
    EXPECT_TRUE(status->Authorization.empty());
}

// An empty user or password makes Login fail before any request, but the user name is stored
// anyway: the first call stores the empty name, the second stores DemoUser. Verify sends nothing
// either, and LastPing stays 0 because no login took place.
TEST_F(TorvixTest, EmptyCredentialsSendNothingButAreRemembered)
{
    auto client = MakeClient();
    EXPECT_FALSE(client->Login(QString(), DemoPassword));
    EXPECT_EQ(client->UserName(), QString());
    EXPECT_FALSE(client->Login(DemoUser, QString()));
    EXPECT_EQ(client->UserName(), DemoUser);
    EXPECT_FALSE(client->Verify(DemoUser, QString()));
    EXPECT_FALSE(client->Verify(QString(), DemoPassword));
    EXPECT_EQ(Count("login"), 0);
    EXPECT_EQ(client->LastPing(), 0u);
}

// Every reply that is not a 200 with "success" true fails the login, empties
// the token and keeps what the last good login granted.
TEST_F(TorvixTest, LoginFailureShapes)
{
    // Each shape is served to a client that has just logged in well. The failed login must clear
    // the token and leave the earlier features, device id and deactivation date in place. A 500
    // with a good-looking body fails too, because the status is checked as well as the body.
    const struct {
        int Status;
        const char *Body;
    } cases[] = {
        {200, "{\"success\": false, \"token\": \"t1\"}"},
        {200, "{\"success\": \"false\", \"token\": \"t1\"}"},
        {200, "{\"token\": \"t1\", \"tags\": []}"},
        {200, "[{\"success\": true, \"token\": \"t1\"}]"},
        {200, "\"success\""},
        {200, ""},
        {200, "not json at all"},
        {500, "{\"success\": true, \"token\": \"t1\", \"tags\": []}"},
        {401, "{\"success\": false}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Body);
        auto client = MakeClient();
        ASSERT_TRUE(client->Login(DemoUser, DemoPassword));
        Account().SetReply("account.login", c.Status, QByteArray(c.Body), 1);
        EXPECT_FALSE(client->Login(DemoUser, DemoPassword));
        EXPECT_TRUE(client->Token().isEmpty());
        EXPECT_EQ(client->Features().Bits(), 0x1f);
        EXPECT_EQ(client->DeviceId(), QStringLiteral("dev-demo-0001"));
        EXPECT_EQ(client->DeactivateAt(), QStringLiteral("31.12.2027"));
    }
    // A fresh client with the wrong password gets a refusal from the sandbox and keeps no token.
    auto client = MakeClient();
    EXPECT_FALSE(client->Login(DemoUser, QStringLiteral("wrong")));
    EXPECT_TRUE(client->Token().isEmpty());
}

// A "tags" array replaces the features and only exact, case-matching names count. In the third
// case "timeshift" (4) and "npvr" (16) give 20, while "Timeshift", "catchup", 4 and null are
// skipped. Duplicates count once. An absent tags member, or a string or object in its place, keeps
// the 0x1f of the first login, while [] clears everything.
TEST_F(TorvixTest, TagsReplaceKeepOrClearTheFeatures)
{
    const struct {
        const char *Tags;  // the "tags" member as JSON, nullptr: absent
        uint8_t Expected;
    } cases[] = {
        {nullptr, 0x1f},
        {"[]", 0},
        {"[\"timeshift\", \"Timeshift\", \"catchup\", \"npvr\", 4, null]", 4 + 16},
        {"[\"streamLinks\", \"streamLinks\"]", 1},
        {"\"timeshift\"", 0x1f},
        {"{\"timeshift\": true}", 0x1f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Tags ? c.Tags : "absent");
        auto client = MakeClient();
        ASSERT_TRUE(client->Login(DemoUser, DemoPassword));
        // The body has no deactivation member, which is what lets the last check show that absent
        // members keep their earlier values while token and deviceId are replaced.
        QByteArray body = "{\"success\": true, \"token\": \"tok-x\", \"deviceId\": \"dev-2\"";
        if (c.Tags)
            body += QByteArray(", \"tags\": ") + c.Tags;
        body += "}";
        Account().SetReply("account.login", 200, body, 1);
        ASSERT_TRUE(client->Login(DemoUser, DemoPassword));
        EXPECT_EQ(client->Features().Bits(), c.Expected);
        EXPECT_EQ(client->Token(), QStringLiteral("tok-x"));
        EXPECT_EQ(client->DeviceId(), QStringLiteral("dev-2"));
        // Absent members keep their values.
        EXPECT_EQ(client->DeactivateAt(), QStringLiteral("31.12.2027"));
    }
}

// Verify succeeds on an accepted status even when the body says success false, and it sends the
// Basic header. It leaves the stored token and the last ping as they were, so it can check
// credentials without disturbing the session.
TEST_F(TorvixTest, VerifyLooksAtTheStatusOnlyAndChangesNothing)
{
    auto client = MakeClient();
    ASSERT_TRUE(client->Login(DemoUser, DemoPassword));
    const QString token = client->Token();
    EXPECT_TRUE(client->Verify(DemoUser, DemoPassword));
    EXPECT_FALSE(client->Verify(DemoUser, QStringLiteral("wrong")));
    Account().SetReply("account.login", 200, Json("{\"success\": false}"), 1);
    EXPECT_TRUE(client->Verify(DemoUser, DemoPassword));
    EXPECT_EQ(client->Token(), token);
    EXPECT_EQ(client->LastPing(), Start);
    const auto login = Account().LastRequest("account.login");
    ASSERT_TRUE(login);
    EXPECT_FALSE(login->Authorization.empty());
}

// Without a token, Logout reports true and LoginStatus false, both without a request.
TEST_F(TorvixTest, LoggedOutOperationsSendNothing)
{
    auto client = MakeClient();
    EXPECT_TRUE(client->Logout());
    EXPECT_FALSE(client->LoginStatus());
    EXPECT_EQ(Count("logout"), 0);
    EXPECT_EQ(Count("loginstatus"), 0);
}

// The token is kept only when no reply arrives at all; any reply, even one that fails the check,
// clears it locally. The logout target carries the token in its query.
TEST_F(TorvixTest, LogoutEndsTheSessionButKeepsTheTokenOnATransportError)
{
    auto client = MakeClient();
    ASSERT_TRUE(client->Login(DemoUser, DemoPassword));
    const QString token = client->Token();

    EXPECT_TRUE(client->Logout());
    EXPECT_TRUE(client->Token().isEmpty());
    EXPECT_FALSE(Account().IsSession(token));
    EXPECT_EQ(Account().LastRequest("account.logout")->Target, "/api/v1//logout?token=" + token.toStdString());

    ASSERT_TRUE(client->Login(DemoUser, DemoPassword));
    const QString second = client->Token();
    HeadEnd().SetFault("account.logout", THeadEndFault{0, 0, THeadEndFault::TBody::Drop, 1});
    EXPECT_FALSE(client->Logout());
    EXPECT_EQ(client->Token(), second);
    // (The service did end that login before the reply was lost.)
    client->Logout();
    EXPECT_TRUE(client->Token().isEmpty());

    // A reply with a failed check still ends the login on this side.
    ASSERT_TRUE(client->Login(DemoUser, DemoPassword));
    Account().SetReply("account.logout", 200, Json("[]"), 1);
    EXPECT_FALSE(client->Logout());
    EXPECT_TRUE(client->Token().isEmpty());
}

// ---------------------------------------------------------------- ping

TEST_F(TorvixTest, PingIsRateLimitedAndAnyReplyCounts)
{
    // A ping goes out only once 30000 ticks have passed since the last one. From the login at
    // Start: +30000 sends, +10000 and +19999 (29999 in all) do not, and +1 reaches 30000 and
    // sends. A 500 with a malformed body still returns true, because any reply counts.
    auto client = MakeClient();
    ASSERT_TRUE(client->Login(DemoUser, DemoPassword));
    // The login itself counts as the last ping.
    EXPECT_TRUE(client->Ping());
    EXPECT_EQ(Count("ping"), 0);

    Advance(30000);
    EXPECT_TRUE(client->Ping());
    EXPECT_EQ(Count("ping"), 1);
    Advance(10000);
    EXPECT_TRUE(client->Ping());
    EXPECT_EQ(Count("ping"), 1);
    Advance(19999);
    EXPECT_TRUE(client->Ping());
    EXPECT_EQ(Count("ping"), 1);

    Advance(1);
    HeadEnd().SetFault("account.ping", THeadEndFault{0, 500, THeadEndFault::TBody::Malformed, 1});
    EXPECT_TRUE(client->Ping());
    EXPECT_EQ(Count("ping"), 2);

    Advance(30000);
    HeadEnd().SetFault("account.ping", THeadEndFault{0, 0, THeadEndFault::TBody::Drop, 1});
    EXPECT_FALSE(client->Ping());
    // A ping without a reply returns false, yet still stamps the current tick, so the next try
    // waits out the full window.
    EXPECT_EQ(client->LastPing(), FTick.load());
}

// ---------------------------------------------------------------- packages

TEST_F(TorvixTest, PackagesAreCachedAndEveryReadIsStamped)
{
    // The loop's first pass after the login fetches the line-up. Later Packages() calls serve the
    // cache with no request, but each one stamps LastChannelRequest with the current tick. The
    // cached text equals the sandbox line-up byte for byte.
    auto client = MakeClient();
    ASSERT_TRUE(client->Login(DemoUser, DemoPassword));
    ASSERT_TRUE(WaitFor([&] { return client->KeepAlivePasses() >= 1; }));
    const int fetched = Count("packages");  // the loop's own first fetch

    Advance(1000);
    const QString first = client->Packages();
    EXPECT_EQ(client->LastChannelRequest(), FTick.load());
    Advance(1000);
    const QString second = client->Packages();
    EXPECT_EQ(client->LastChannelRequest(), FTick.load());
    EXPECT_EQ(Count("packages"), fetched);
    EXPECT_EQ(first, second);
    const QJsonObject root = QJsonDocument::fromJson(first.toUtf8()).object();
    EXPECT_EQ(root.value(QLatin1String("provider")).toString(), QStringLiteral("Torvix"));
    EXPECT_EQ(first.toUtf8(), Account().Lineup(HeadEnd().BaseUrl(), DemoUser));
}

// None of these replies is cached: success false, an object without "success", an array, or a 500.
// Each Packages() call therefore asks again, and once logged in the next read fills the cache.
TEST_F(TorvixTest, AFailedPackagesReadLeavesTheCacheEmpty)
{
    const struct {
        int Status;
        const char *Body;
    } cases[] = {
        {200, "{\"success\": false, \"packages\": []}"},
        {200, "{\"provider\": \"Torvix\", \"packages\": []}"},
        {200, "[1, 2, 3]"},
        {500, "<html>"},
    };
    auto client = MakeClient();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Body);
        Account().SetReply("account.packages", c.Status, QByteArray(c.Body), 1);
        EXPECT_TRUE(client->Packages().isEmpty());
    }
    // Logged out: the service refuses, the read stays empty, the next read asks again.
    EXPECT_TRUE(client->Packages().isEmpty());
    ASSERT_TRUE(client->Login(DemoUser, DemoPassword));
    EXPECT_FALSE(client->Packages().isEmpty());
}

// ---------------------------------------------------------------- keep-alive

// The keep-alive thread and its hand-offs (also run under ThreadSanitizer).
class TorvixThreadTest : public TorvixTest {};

// The new-package callback fires on the keep-alive thread, and only when a refetch returns text
// that differs from the cache. Each Advance(20000) makes the next pass refetch.
TEST_F(TorvixThreadTest, KeepAliveRefetchesAndReportsOnlyChangedLineups)
{
    auto client = MakeClient();
    // These are atomics because the callback writes them from the keep-alive thread while the test
    // thread reads them.
    std::atomic<int> events{0};
    std::atomic<bool> onClientThread{true};
    const auto mainThread = std::this_thread::get_id();
    client->SetOnNewPackage([&](TTorvix *ASender) {
        EXPECT_EQ(ASender, client.get());
        if (std::this_thread::get_id() == mainThread)
            onClientThread = false;
        ++events;
    });

    // Logged out, a pass does nothing.
    Step(*client);
    EXPECT_EQ(Count("packages"), 0);

    // The login wakes the loop, which fetches the first line-up.
    const uint64_t passes = client->KeepAlivePasses();
    ASSERT_TRUE(client->Login(DemoUser, DemoPassword));
    AwaitLoginPass(*client, passes);
    EXPECT_EQ(Count("packages"), 1);
    EXPECT_EQ(events.load(), 1);
    EXPECT_TRUE(onClientThread.load());

    // The same text again: no event.
    Advance(20000);
    Step(*client);
    EXPECT_EQ(Count("packages"), 2);
    EXPECT_EQ(events.load(), 1);

    // A different line-up: one event, and the cache holds the new text.
    Account().SetLineupPackages({QStringLiteral("basis")});
    Advance(20000);
    Step(*client);
    EXPECT_EQ(events.load(), 2);
    const int fetched = Count("packages");
    // The new text is served from the cache, so the request count does not move.
    EXPECT_EQ(client->Packages().toUtf8(), Account().Lineup(HeadEnd().BaseUrl(), DemoUser));
    EXPECT_EQ(Count("packages"), fetched);

    // A failed refetch puts the previous text back, silently.
    HeadEnd().SetFault("account.packages", THeadEndFault{0, 503, THeadEndFault::TBody::Empty, 1});
    Advance(20000);
    Step(*client);
    EXPECT_EQ(events.load(), 2);
    EXPECT_EQ(client->Packages().toUtf8(), Account().Lineup(HeadEnd().BaseUrl(), DemoUser));
    EXPECT_EQ(Count("packages"), fetched + 1);
}

// If Packages() was read within the last 20000 ticks, the pass pings instead of refetching. Here
// the read is at Start+40000 and the pass at Start+59999, so no package request goes out, while
// the ping is due because 59999 ticks have passed since the login.
TEST_F(TorvixThreadTest, RecentlyReadPackagesMakeThePassAPing)
{
    auto client = MakeClient();
    const uint64_t passes = client->KeepAlivePasses();
    ASSERT_TRUE(client->Login(DemoUser, DemoPassword));
    AwaitLoginPass(*client, passes);
    const int fetched = Count("packages");

    Advance(40000);
    client->Packages();   // as the main window does after a login
    Advance(19999);
    Step(*client);
    EXPECT_EQ(Count("packages"), fetched);
    EXPECT_EQ(Count("ping"), 1);

    // A ping that gets no reply renews the login at once.
    std::atomic<int> renewals{0};
    // The callback must report a successful renewal.
    client->SetOnConnectionFailed([&](TTorvix *, bool AReconnected) {
        EXPECT_TRUE(AReconnected);
        ++renewals;
    });
    // With 30000 ticks since the last ping and a fresh read, the pass pings again. The dropped
    // reply leads to one renewal login, which makes two logins and leaves a new token.
    Advance(30000);
    client->Packages();
    HeadEnd().SetFault("account.ping", THeadEndFault{0, 0, THeadEndFault::TBody::Drop, 1});
    client->WakeKeepAlive();
    ASSERT_TRUE(WaitFor([&] { return renewals.load() == 1; }));
    EXPECT_EQ(Count("login"), 2);
    EXPECT_FALSE(client->Token().isEmpty());
}

// Six failed refetches pass silently, also when successes come between
// them; the seventh renews the login once, on the user-interface thread.
TEST_F(TorvixThreadTest, SeventhFailedRefetchRenewsTheLogin)
{
    // The seventh failure renews the login. In one case the service accepts that login and reports
    // true; in the other it refuses and reports false with an empty token.
    const struct {
        const char *Name;
        bool ServiceAcceptsLogin;
    } cases[] = {{"reconnected", true}, {"login refused", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Reset by hand because both cases run inside one test.
        Account().Reset();
        HeadEnd().ClearFaults();
        HeadEnd().ResetCounters();
        auto client = MakeClient();
        std::vector<bool> outcomes;
        // A plain bool and vector are used because the callback is expected on this thread, which
        // the check at 502 confirms.
        bool onUiThread = true;
        const auto mainThread = std::this_thread::get_id();
        client->SetOnConnectionFailed([&](TTorvix *ASender, bool AReconnected) {
            EXPECT_EQ(ASender, client.get());
            onUiThread = onUiThread && std::this_thread::get_id() == mainThread;
            outcomes.push_back(AReconnected);
        });
        const uint64_t passes = client->KeepAlivePasses();
        ASSERT_TRUE(client->Login(DemoUser, DemoPassword));
        AwaitLoginPass(*client, passes);

        const THeadEndFault failing{0, 500, THeadEndFault::TBody::Empty, -1};
        // Each failing step advances 20000 so that the pass refetches. The fault is cleared
        // afterwards so that the next step can succeed.
        auto fail = [&] {
            HeadEnd().SetFault("account.packages", failing);
            Advance(20000);
            Step(*client);
            HeadEnd().ClearFaults();
        };
        for (int i = 0; i < 3; ++i)
            fail();
        // Three failures, one success and three more failures make six failures, which stay below
        // the renewal point.
        Advance(20000);
        Step(*client);  // a success in between does not reset the count
        for (int i = 0; i < 3; ++i)
            fail();
        // Running this thread's events shows that no callback was queued either, and the login
        // count is still 1.
        QCoreApplication::processEvents();
        EXPECT_EQ(Count("login"), 1);
        EXPECT_TRUE(outcomes.empty());

        if (!c.ServiceAcceptsLogin)
            Account().SetReply("account.login", 401, Json("{\"success\": false}"));
        HeadEnd().SetFault("account.packages", failing);
        Advance(20000);
        client->WakeKeepAlive();
        ASSERT_TRUE(WaitFor([&] { return !outcomes.empty(); }));
        // 1 pass after the login, 7 steps, 1 renewing pass, and after a
        // successful renewal the pass its login causes.
        const uint64_t expected = passes + 9 + (c.ServiceAcceptsLogin ? 1 : 0);
        ASSERT_TRUE(WaitFor([&] { return client->KeepAlivePasses() >= expected; }));
        // Exactly one report arrives, and its flag matches whether the service accepted the
        // renewal.
        EXPECT_EQ(outcomes, std::vector<bool>{c.ServiceAcceptsLogin});
        EXPECT_TRUE(onUiThread);
        EXPECT_EQ(Count("login"), 2);
        EXPECT_EQ(client->Token().isEmpty(), !c.ServiceAcceptsLogin);
        // The previous line-up stays available.
        EXPECT_FALSE(client->Packages().isEmpty());

        // Refused: the loop idles until the next login.
        if (!c.ServiceAcceptsLogin) {
            // After a refused renewal there is no token, so a pass sends neither a refetch nor a
            // ping.
            const int fetched = Count("packages");
            Advance(20000);
            Step(*client);
            EXPECT_EQ(Count("packages"), fetched);
            EXPECT_EQ(Count("ping"), 0);
        }
        // Clears the faults and replies so that the next case starts clean.
        HeadEnd().ClearFaults();
        Account().ClearReplies();
    }
}

// ---------------------------------------------------------------- lifetime

TEST_F(TorvixThreadTest, DestructionStopsTheThreadBeforeLoggingOut)
{
    auto client = MakeClient();
    const uint64_t passes = client->KeepAlivePasses();
    ASSERT_TRUE(client->Login(DemoUser, DemoPassword));
    AwaitLoginPass(*client, passes);
    const QString token = client->Token();

    // Keep the thread busy in a slow refetch while the client is destroyed.
    HeadEnd().SetFault("account.packages", THeadEndFault{300, 0, THeadEndFault::TBody::Normal, 1});
    Advance(20000);
    client->WakeKeepAlive();
    // Waiting for the second packages request makes sure the thread is already in the refetch
    // before the reset.
    ASSERT_TRUE(WaitFor([] { return HeadEnd().RequestCount("account.packages") == 2; }));
    // The destructor waits for the thread to finish the refetch and then logs out once. The
    // Sequence order shows that the packages request came before the logout.
    client.reset();

    EXPECT_EQ(Count("logout"), 1);
    EXPECT_FALSE(Account().IsSession(token));
    const auto packages = Account().LastRequest("account.packages");
    const auto logout = Account().LastRequest("account.logout");
    ASSERT_TRUE(packages && logout);
    EXPECT_LT(packages->Sequence, logout->Sequence);
}

// The renewal waits for the user-interface thread; destroying the client on
// that thread meanwhile must neither hang nor log in afterwards.
TEST_F(TorvixThreadTest, DestructionDuringAPendingRenewalDoesNotHang)
{
    auto client = MakeClient();
    const uint64_t passes = client->KeepAlivePasses();
    ASSERT_TRUE(client->Login(DemoUser, DemoPassword));
    AwaitLoginPass(*client, passes);
    bool called = false;
    // Plain bool, because the callback could only run on this thread.
    client->SetOnConnectionFailed([&](TTorvix *, bool) { called = true; });

    // The recent read makes the pass a ping; the dropped reply then makes it renew.
    Advance(40000);
    client->Packages();
    HeadEnd().SetFault("account.ping", THeadEndFault{0, 0, THeadEndFault::TBody::Drop, 1});
    client->WakeKeepAlive();
    // The ping fails, the token goes, the renewal waits for this thread.
    // Wait without running this thread's events: the renewal clears the
    // token and then waits for them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The 5-second deadline turns a renewal that never clears the token into a failed assert
    // instead of an endless loop.
    while (!client->Token().isEmpty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(client->Token().isEmpty());
    client.reset();
    // Runs anything the destroyed client had queued for this thread. Neither the callback nor a
    // second login may follow.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    EXPECT_EQ(Count("login"), 1);
}

// ---------------------------------------------------------------- faults

TEST_F(TorvixThreadTest, TransportFaultsLeaveTheClientUsable)
{
    using TBody = THeadEndFault::TBody;
    const struct {
        const char *Name;
        THeadEndFault Fault;
    } cases[] = {
        {"time-out", THeadEndFault{1500, 0, TBody::Normal, 1}},
        {"dropped", THeadEndFault{0, 0, TBody::Drop, 1}},
        {"truncated", THeadEndFault{0, 0, TBody::Truncated, 1}},
        {"malformed", THeadEndFault{0, 0, TBody::Malformed, 1}},
        {"empty", THeadEndFault{0, 0, TBody::Empty, 1}},
        {"unavailable", THeadEndFault{0, 503, TBody::Empty, 1}},
    };
    // The short request timeout keeps the delayed "time-out" case brief. Each fault applies to one
    // request, after which the same client must work again.
    auto client = MakeClient(400);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        HeadEnd().SetFault("account.login", c.Fault);
        EXPECT_FALSE(client->Login(DemoUser, DemoPassword));
        EXPECT_TRUE(client->Token().isEmpty());
        // Logging in again after the failure proves the client recovered and lets the login's own
        // pass finish.
        LoginAndSettle(*client);

        HeadEnd().SetFault("account.loginstatus", c.Fault);
        // The faulted status check fails and the next one succeeds.
        EXPECT_FALSE(client->LoginStatus());
        EXPECT_TRUE(client->LoginStatus());

        // In the keep-alive thread: the pass ends, the next one works.
        HeadEnd().SetFault("account.packages", c.Fault);
        // Each Advance(20000) makes the pass refetch. The first hits the fault and the second
        // succeeds, so the cache holds a line-up.
        Advance(20000);
        Step(*client);
        Advance(20000);
        Step(*client);
        EXPECT_FALSE(client->Packages().isEmpty());
    }
}

// ---------------------------------------------------------------- registration

TEST_F(TorvixTest, RegistrationWithThePinCreatesAnAccount)
{
    // Registration is refused for an existing account and accepted for a new email. The body is
    // JSON with udid and email, sent without a content type. The PIN is checked, and a password
    // containing a quote and a backslash is set and then used to log in, so the value survives the
    // trip unchanged.
    auto client = MakeClient();
    const QString udid = TTorvix::GetUdid();
    const QString email = QStringLiteral("neu+tv@lumaro.example");
    EXPECT_FALSE(client->Register(udid, DemoUser));
    ASSERT_TRUE(client->Register(udid, email));
    EXPECT_EQ(Account().LastRequest("account.register")->Body,
              "{\"udid\": \"" + udid.toStdString() + "\", \"email\": \"neu+tv@lumaro.example\"}");
    EXPECT_EQ(Account().LastRequest("account.register")->ContentType, "");  // the client names no type
    EXPECT_FALSE(client->CheckPin(udid, email, QStringLiteral("0000")));
    EXPECT_TRUE(client->CheckPin(udid, email, QString::fromLatin1(TAccountState::RegistrationPin)));
    ASSERT_TRUE(client->Password(udid, email, QString::fromLatin1(TAccountState::RegistrationPin),
                                 QStringLiteral("pa\"ss\\wort")));
    EXPECT_TRUE(client->Login(email, QStringLiteral("pa\"ss\\wort")));
    EXPECT_TRUE(client->Features().Contains(TFeature::timeshift));

    EXPECT_TRUE(client->CheckFSKPin(QString::fromLatin1(TAccountState::FskPin)));
    // A value that carries query syntax is not accepted as the PIN.
    EXPECT_FALSE(client->CheckFSKPin(QStringLiteral("1&fskPin=0000")));
    EXPECT_TRUE(client->RedeemVoucher(udid, email, QString::fromLatin1(TAccountState::Voucher)));
    EXPECT_TRUE(client->ResetPassword(udid, email));
    EXPECT_TRUE(client->AddBigScreen(udid, QStringLiteral("red")));
    // Networks and Homezone return the reply text unparsed, so they are checked only by substring.
    EXPECT_NE(client->Networks().indexOf(QLatin1String("networks")), -1);
    EXPECT_NE(client->Homezone().indexOf(QLatin1String("DE")), -1);
}

// An unparsed reply is handed back as is, even on a 500; the result is empty only when no reply
// arrived.
TEST_F(TorvixTest, UnparsedRepliesAreEmptyOnlyWithoutAReply)
{
    auto client = MakeClient();
    ASSERT_TRUE(client->Login(DemoUser, DemoPassword));
    Account().SetReply("account.networks", 500, Json("oops"), 1);
    EXPECT_EQ(client->Networks(), QStringLiteral("oops"));
    HeadEnd().SetFault("account.homezone", THeadEndFault{0, 0, THeadEndFault::TBody::Drop, 1});
    EXPECT_TRUE(client->Homezone().isEmpty());
}
