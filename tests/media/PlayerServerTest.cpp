// The web player's local server over plain HTTP: the route table, its 404s,
// the first free port and the refusal of foreign Host names.

#include "media/PlayerServer.h"
#include "services/HttpClient.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Ports away from the program's own 7101-7111, so a running player or an
// end-to-end test does not take them.
constexpr int FirstTestPort = 27141;

// Each test gets a new server on the first free port of FirstTestPort to FirstTestPort + 9. FData
// is declared before FServer, so it is constructed first and destroyed after the server.
class PlayerServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FServer = std::make_unique<TPlayerServer>(QString(), FirstTestPort, FirstTestPort + 9);
        // A fatal failure here stops the test body from running, so every test below may use
        // FServer as an active server.
        ASSERT_TRUE(FServer->Active());
    }

    // As the player's web view asks: with the run's access key, unless
    // AKeyed is false.
    THttpResponse Get(const QString &ATarget, const QByteArray &AHost = QByteArray(), const THttpHeaders &AExtra = {},
                      bool AKeyed = true)
    {
        THttpRequest r;
        // The request goes to the numeric IPv4 loopback, not to the localhost base URL, so the
        // Host header is tested apart from the address that is dialled.
        r.Url = QStringLiteral("http://127.0.0.1:%1%2").arg(FServer->Port()).arg(ATarget);
        r.TimeoutMs = 5000;
        // isNull, not isEmpty: QByteArray("") is not null, so a test can send an empty Host value,
        // as the foreign host test does.
        if (!AHost.isNull())
            r.Headers.append({"Host", AHost});
        // With AKeyed false, the only access header sent is one the test puts in AExtra, or none
        // at all.
        if (AKeyed)
            r.Headers.append({PlayerProtocol::AccessHeader, FServer->AccessKey()});
        // Extra headers come after Host and the key, so a test can add to them but cannot replace
        // them.
        r.Headers += AExtra;
        return THttpClient().Execute(r);
    }

    TTempDataDir FData;
    std::unique_ptr<TPlayerServer> FServer;
};

TEST_F(PlayerServerTest, ServesThePlayerPages)
{
    EXPECT_EQ(FServer->GetLocalBaseUrl(), QStringLiteral("http://localhost:%1").arg(FServer->Port()));
    // Both channel kinds get the page. Only television must carry the player script and the DRM
    // key-system string; radio must carry neither.
    for (const bool radio : {false, true}) {
        SCOPED_TRACE(radio ? "radio" : "television");
        // An empty triplet sets the channel kind with no application.
        FServer->Relay().SetChannel(radio, QString());
        const THttpResponse r = Get(QStringLiteral("/"));
        ASSERT_EQ(r.Status, 200);
        EXPECT_TRUE(r.ContentType.startsWith("text/html")) << r.ContentType.constData();
        // the communication layer is in, the placeholder gone
        EXPECT_FALSE(r.Body.contains("%GetCommunicationLayer%"));
        // This is matched verbatim, CRLF included, so the injected communication layer must keep
        // its exact line endings.
        EXPECT_TRUE(r.Body.contains("var obj = window.chrome.webview.hostObjects.sync.bridge;\r\n"));
        EXPECT_TRUE(r.Body.contains("signalCef(\"loadMedia()\")"));
        EXPECT_EQ(r.Body.contains("shaka-player.compiled.js"), !radio);
        EXPECT_EQ(r.Body.contains("com.widevine.alpha"), !radio);
    }
    // serving the page makes the local server the base of relative requests
    EXPECT_EQ(FServer->Relay().BaseUrl(), FServer->GetLocalBaseUrl());
}

TEST_F(PlayerServerTest, ServesShakaPlayerByteForByte)
{
    // The ":/" prefix reads the compiled-in Qt resource, so the expected bytes come from the
    // binary, not from the disk.
    QFile resource(QStringLiteral(":/scripts/shaka-player.compiled.js"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray expected = resource.readAll();
    const THttpResponse r = Get(QStringLiteral("/shaka-player.compiled.js"));
    ASSERT_EQ(r.Status, 200);
    // The size floor keeps the check from passing when both sides are empty or cut short.
    EXPECT_GT(r.Body.size(), 100000);
    EXPECT_EQ(r.Body, expected);
}

TEST_F(PlayerServerTest, UnknownPathsAreNotFound)
{
    // The local page is the current document: relative requests have no base
    // to go to, and nothing is ever taken from the disk.
    Get(QStringLiteral("/"));
    // "/scripts/shaka-player.compiled.js" is the resource's own path, yet it must 404 while
    // "/shaka-player.compiled.js" is served: routes are names in a table, not paths into the
    // resources.
    for (const char *target : {"/shaka-player.compiled.map", "/favicon.ico", "/pages/player.html",
                               "/..%2f..%2fetc%2fpasswd", "/etc/passwd", "/scripts/shaka-player.compiled.js",
                               "/CMakeLists.txt?x=1"}) {
        const THttpResponse r = Get(QString::fromLatin1(target));
        EXPECT_EQ(r.Status, 404) << target;
        // No answer may contain the password file's "root:" line, even when its status is right.
        EXPECT_FALSE(r.Body.contains("root:")) << target;
    }
}

TEST_F(PlayerServerTest, ForeignHostNamesAreRefused)
{
    const QByteArray port = QByteArray::number(FServer->Port());
    // Only "localhost" with the server's own port is accepted, as this positive case shows.
    EXPECT_EQ(Get(QStringLiteral("/"), "localhost:" + port).Status, 200);
    // The refused forms are a different name with the right port, the right name with a wrong
    // port, the name with no port, and an empty value.
    for (const QByteArray &host : {QByteArray("attacker.example:") + port, QByteArray("localhost:1"),
                                   QByteArray("localhost"), QByteArray("")}) {
        const THttpResponse r = Get(QStringLiteral("/shaka-player.compiled.js"), host);
        EXPECT_EQ(r.Status, 403) << host.constData();
        // A small body shows the 100 KB script was not sent along with the 403.
        EXPECT_LT(r.Body.size(), 100) << host.constData();
    }
}

TEST_F(PlayerServerTest, RequestsFromOtherSitesAreRefused)
{
    // Either a cross-site Sec-Fetch-Site or a foreign Origin is enough for a refusal; same-origin
    // passes.
    const THttpHeaders crossSite = {{"Sec-Fetch-Site", "cross-site"}};
    const THttpHeaders foreignOrigin = {{"Origin", "http://attacker.example"}};
    EXPECT_EQ(Get(QStringLiteral("/xhrOpen?url=http%3A%2F%2Fapps.example%2F"), QByteArray(), crossSite).Status, 403);
    EXPECT_EQ(Get(QStringLiteral("/shaka-player.compiled.js"), QByteArray(), foreignOrigin).Status, 403);
    EXPECT_EQ(Get(QStringLiteral("/shaka-player.compiled.js"), QByteArray(), {{"Sec-Fetch-Site", "same-origin"}}).Status,
              200);
}

TEST_F(PlayerServerTest, RequestsWithoutTheRunsAccessKeyAreRefused)
{
    // Other programs of the machine reach the port too; only the player's
    // view knows the key.
    TPlayerServer other(QString(), FirstTestPort + 30, FirstTestPort + 39);
    // A second server on its own port range shows that each instance makes its own key.
    ASSERT_TRUE(other.Active());
    EXPECT_NE(other.AccessKey(), FServer->AccessKey());
    const QByteArray key = FServer->AccessKey();
    // Only the exact key is allowed. No header, an empty value, the other server's key, the key
    // one character short and the key with one extra character are all refused.
    const struct {
        THttpHeaders Headers;
        bool Allowed;
    } cases[] = {
        {{{PlayerProtocol::AccessHeader, key}}, true},
        {{}, false},
        {{{PlayerProtocol::AccessHeader, ""}}, false},
        {{{PlayerProtocol::AccessHeader, other.AccessKey()}}, false},
        {{{PlayerProtocol::AccessHeader, key.left(key.size() - 1)}}, false},
        {{{PlayerProtocol::AccessHeader, key + "0"}}, false},
    };
    for (const auto &c : cases) {
        for (const QString &target : {QStringLiteral("/"), QStringLiteral("/xhrOpen?http://apps.example/")}) {
            // AKeyed is false, so only c.Headers can carry a key.
            const THttpResponse r = Get(target, QByteArray(), c.Headers, false);
            // "Allowed" means any status but 403. The relay target may still fail for other
            // reasons, such as the unreachable apps.example.
            EXPECT_EQ(r.Status == 403, !c.Allowed) << target.toStdString() << " " << (c.Headers.isEmpty() ? "" : c.Headers[0].second.constData());
        }
    }
    // Nothing a foreign request sent changed the relay's base address.
    EXPECT_NE(FServer->Relay().BaseUrl(), QStringLiteral("http://apps.example"));
}

TEST_F(PlayerServerTest, LargeRequestBodiesAreRefused)
{
    THttpRequest r;
    r.Method = "POST";
    r.Url = QStringLiteral("http://127.0.0.1:%1/xhrOpen").arg(FServer->Port());
    r.Headers = {{PlayerProtocol::AccessHeader, FServer->AccessKey()},
                 {"Content-Type", "application/x-www-form-urlencoded"}};
    r.HasBody = true;
    // One byte over the limit gives 413.
    r.Body = QByteArray(TPlayerServer::MaxRequestBodyBytes + 1, 'a');
    EXPECT_EQ(THttpClient().Execute(r).Status, 413);
    r.Body = "http://apps.example/";
    // A short body must not get 413; any other status is accepted, since the relayed host is not
    // reachable.
    EXPECT_NE(THttpClient().Execute(r).Status, 413);
}

TEST(PlayerServerPortTest, TakesTheFirstFreePortAndStaysInactiveWithoutOne)
{
    const int first = FirstTestPort + 20;
    // Three servers share a two-port range: a takes the first port, b the second, and c finds
    // none.
    TPlayerServer a(QString(), first, first + 1);
    TPlayerServer b(QString(), first, first + 1);
    TPlayerServer c(QString(), first, first + 1);
    EXPECT_EQ(a.Port(), first);
    EXPECT_EQ(b.Port(), first + 1);
    EXPECT_FALSE(c.Active());
    // An inactive server reports port 0 and an empty base URL, so callers can tell it has no
    // address.
    EXPECT_EQ(c.Port(), 0);
    EXPECT_TRUE(c.GetLocalBaseUrl().isEmpty());
}

TEST(PlayerServerPortTest, APortHeldOnTheIPv6LoopbackIsNotFree)
{
    // Another program listening on [::1] only: the browser's "localhost"
    // could reach it, so the player moves on to the next port.
    const int first = FirstTestPort + 25;
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0)
        GTEST_SKIP() << "no IPv6";
    int yes = 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof(yes));
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(static_cast<uint16_t>(first));
    // A missing IPv6 loopback, or a failed bind or listen, skips the test instead of failing it.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no IPv6 loopback";
    }
    TPlayerServer server(QString(), first, first + 1);
    EXPECT_EQ(server.Port(), first + 1);
    ::close(fd);
}

TEST(PlayerServerPortTest, TheChosenPortIsHeldOnTheIPv6LoopbackToo)
{
    const int first = FirstTestPort + 27;
    // The range is a single port, so the server either holds exactly `first` or is inactive.
    auto server = std::make_unique<TPlayerServer>(QString(), first, first);
    ASSERT_TRUE(server->Active());
    // The lambda returns -1 when there is no IPv6 socket, 1 when [::1] could be bound on the port,
    // and 0 when it could not. SO_REUSEADDR keeps a port lingering after the server closes from
    // blocking the second bind.
    auto bindV6 = [first] {
        const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
        if (fd < 0)
            return -1;
        int yes = 1;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof(yes));
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(static_cast<uint16_t>(first));
        const int result = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 ? 1 : 0;
        ::close(fd);
        return result;
    };
    // While the server runs, binding [::1] on its port is expected to fail, that is, to return 0.
    const int whileServing = bindV6();
    if (whileServing < 0)
        GTEST_SKIP() << "no IPv6";
    server.reset();
    // Binding must work once the server is gone. If it does not, the machine cannot bind [::1] at
    // all, and the 0 above proves nothing.
    if (bindV6() != 1)
        GTEST_SKIP() << "no IPv6 loopback";
    EXPECT_EQ(whileServing, 0) << "another program could serve [::1] on the player's port";
}

} // namespace
