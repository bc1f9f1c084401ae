// The HTTP client against a small local server: which addresses it fetches
// and what it says about the bodies it sends.

#include "services/HttpClient.h"

#include <httplib.h>

#include <QFile>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include <atomic>
#include <cstdint>

namespace {

// A gzip reply of zeros that expands about 160-fold: after one literal, raw
// deflate with fixed codes repeats "258 bytes at distance 1" (13 bits each).
// The stream never ends, like a reply that would fill the memory.
QByteArray CompressedZeros(int AMatches)
{
    // This is only the header. No trailer is ever written, because the deflate block is never
    // closed.
    QByteArray out = QByteArray::fromHex("1f8b0800000000000003");
    // acc gathers bits from its lowest position upward, and count says how many it holds. A full
    // byte is appended and then both are reset.
    uint32_t acc = 0;
    int count = 0;
    // Writes the ACount low bits of AValue, lowest first, which is how the block header fields are
    // packed.
    auto bits = [&](uint32_t AValue, int ACount) {
        for (int i = 0; i < ACount; ++i) {
            acc |= ((AValue >> i) & 1u) << count;
            if (++count == 8) {
                out.append(static_cast<char>(acc));
                acc = 0;
                count = 0;
            }
        }
    };
    // Writes a Huffman code from its highest bit down, the order in which deflate packs codes.
    auto code = [&](uint32_t AValue, int ACount) {
        for (int i = ACount - 1; i >= 0; --i)
            bits((AValue >> i) & 1u, 1);
    };
    bits(0, 1);        // not the last block
    bits(1, 2);        // fixed codes
    code(0x30, 8);     // literal 0
    // Each match costs 8 + 5 = 13 bits and yields 258 zeros. For 80000 matches that is 1,040,000
    // bits, about 130,000 bytes, which expand to 20,640,000 bytes, roughly 159-fold.
    for (int i = 0; i < AMatches; ++i) {
        code(0xC5, 8);  // length 258
        code(0, 5);     // distance 1
    }
    // Up to seven bits left in acc are never appended. The stream is cut off in any case.
    return out;
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FServer.Post("/echo-type", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(req.has_header("Content-Type") ? req.get_header_value("Content-Type") : "<none>",
                            "text/plain");
        });
        FServer.Get("/to-file", [this](const httplib::Request &, httplib::Response &res) {
            res.set_redirect(("file://" + FLocalFile).c_str());
        });
        // A relative redirect that stays on the same server.
        FServer.Get("/to-web", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/page"); });
        FServer.Get("/page", [this](const httplib::Request &, httplib::Response &res) {
            // Atomic, because handlers run on the server's thread.
            ++FPageRequests;
            res.set_content("page", "text/plain");
        });
        FServer.Get("/bomb", [](const httplib::Request &, httplib::Response &res) {
            // Built once, since a function-local static is shared by every later test.
            static const QByteArray bomb = CompressedZeros(80000);  // 130 KB, 20 MB decoded
            res.set_header("Content-Encoding", "gzip");
            res.set_content(bomb.toStdString(), "application/octet-stream");
        });
        FServer.Get("/ten", [](const httplib::Request &, httplib::Response &res) { res.set_content("0123456789", "text/plain"); });
        // Redirects to /page on the port named by the query parameter p, which can be another
        // server.
        FServer.Get("/to-port", [](const httplib::Request &req, httplib::Response &res) {
            res.set_redirect(("http://127.0.0.1:" + req.get_param_value("p") + "/page").c_str());
        });
        // Binding first makes the port known before SetUp goes on. listen_after_bind then runs the
        // loop on its own thread.
        FPort = FServer.bind_to_any_port("127.0.0.1");
        ASSERT_GT(FPort, 0);
        FThread = std::thread([this] { FServer.listen_after_bind(); });

        ASSERT_TRUE(FDir.isValid());
        // The file holds the word "secret", so the tests can tell whether any response contains
        // its contents.
        FLocalFile = (FDir.path() + QStringLiteral("/secret.txt")).toStdString();
        QFile file(QString::fromStdString(FLocalFile));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("secret");
    }
    // The thread must be joined here, because a std::thread destroyed while still joinable ends
    // the program.
    void TearDown() override
    {
        // A stop before the listening loop runs would be ignored.
        while (FThread.joinable() && !FServer.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        FServer.stop();
        if (FThread.joinable())
            FThread.join();
    }
    QString Url(const char *APath) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(QLatin1String(APath)); }

    QTemporaryDir FDir;
    std::string FLocalFile;
    httplib::Server FServer;
    std::thread FThread;
    int FPort = 0;
    std::atomic<int> FPageRequests{0};
};

TEST_F(HttpClientTest, FetchesWebAddressesOnly)
{
    THttpClient client;
    const THttpResponse web = client.Get(Url("/to-web"));
    EXPECT_TRUE(web.Ok());
    EXPECT_EQ(web.Body, "page");

    // Addresses from server data must never read the user's files, directly
    // or behind a redirect, nor reach other protocols.
    for (const QString &address : {QStringLiteral("file://") + QString::fromStdString(FLocalFile), Url("/to-file"),
                                   QStringLiteral("dict://127.0.0.1:%1/x").arg(FPort)}) {
        const THttpResponse r = client.Get(address);
        EXPECT_FALSE(r.Transferred) << address.toStdString();
        EXPECT_FALSE(r.Body.contains("secret")) << address.toStdString();
    }
}

TEST_F(HttpClientTest, BodiesCarryOnlyTheTypeTheCallerNamed)
{
    THttpClient client;
    // With no headers given, no Content-Type is sent, even for a body that looks like JSON.
    EXPECT_EQ(client.PostRaw(Url("/echo-type"), "{\"a\": 1}").Body, "<none>");
    EXPECT_EQ(client.PostRaw(Url("/echo-type"), "{}", {{"Content-Type", "application/json"}}).Body, "application/json");
    // A form body always carries the form type together with its charset.
    EXPECT_EQ(client.PostForm(Url("/echo-type"), {{QStringLiteral("a"), QStringLiteral("b")}}).Body,
              "application/x-www-form-urlencoded; charset=UTF-8");
}

TEST_F(HttpClientTest, BodyLimitCountsDecodedBytes)
{
    THttpClient client;
    struct TCase {
        qint64 Limit;
        bool Passes;
    } cases[] = {{0, true}, {10, true}, {9, false}};
    for (const TCase &c : cases) {
        THttpRequest request;
        request.Url = Url("/ten");
        request.MaxBodyBytes = c.Limit;
        const THttpResponse r = client.Execute(request);
        EXPECT_EQ(r.Ok(), c.Passes) << c.Limit;
        EXPECT_EQ(r.TooLarge, !c.Passes) << c.Limit;
    }

    // A small compressed reply that expands without end stops at the limit,
    // whether the body is collected or streamed to the caller.
    constexpr qint64 Limit = 1024 * 1024;
    THttpRequest request;
    request.Url = Url("/bomb");
    // The limit is 1 MiB against about 20 MB decoded. The long timeout makes sure the transfer
    // ends because of the limit and not because of time.
    request.MaxBodyBytes = Limit;
    request.TimeoutMs = 20000;
    const THttpResponse collected = client.Execute(request);
    EXPECT_FALSE(collected.Transferred);
    EXPECT_TRUE(collected.TooLarge);
    // The kept body lies between half the limit and the limit, which shows that decoded bytes are
    // counted up to the limit and not the 130 KB on the wire.
    EXPECT_LE(collected.Body.size(), Limit);
    EXPECT_GT(collected.Body.size(), Limit / 2);

    qint64 streamed = 0;
    // Returning true asks for more data, so only the limit can stop the stream. A streamed total
    // at or below the limit shows the callback is held to it too.
    request.OnData = [&streamed](const char *, size_t ASize) {
        streamed += static_cast<qint64>(ASize);
        return true;
    };
    const THttpResponse viaCallback = client.Execute(request);
    EXPECT_TRUE(viaCallback.TooLarge);
    EXPECT_LE(streamed, Limit);
}

TEST_F(HttpClientTest, AddressPolicyJudgesEveryConnectionAfterResolution)
{
    // A second server stands for an address the policy refuses.
    httplib::Server other;
    other.Get("/page", [](const httplib::Request &, httplib::Response &res) { res.set_content("other", "text/plain"); });
    const int otherPort = other.bind_to_any_port("127.0.0.1");
    ASSERT_GT(otherPort, 0);
    std::thread otherThread([&other] { other.listen_after_bind(); });

    THttpClient client;
    QStringList asked;
    // Records every address and port the policy is asked about, and allows only the fixture's
    // server.
    auto onlyFirstServer = [this, &asked](const QString &AAddress, int APort) {
        asked << QStringLiteral("%1:%2").arg(AAddress).arg(APort);
        return APort == FPort;
    };
    struct TCase {
        QString Url;
        QStringList Resolve;
        bool Allowed;
    } cases[] = {
        {Url("/page"), {}, true},
        {QStringLiteral("http://127.0.0.1:%1/page").arg(otherPort), {}, false},
        // A name is judged by what it resolves to, not by how it reads.
        {QStringLiteral("http://public.test:%1/page").arg(otherPort),
         {QStringLiteral("public.test:%1:127.0.0.1").arg(otherPort)}, false},
        {QStringLiteral("http://public.test:%1/page").arg(FPort),
         {QStringLiteral("public.test:%1:127.0.0.1").arg(FPort)}, true},
        // Each redirect hop is a connection of its own.
        {Url("/to-port?p=") + QString::number(otherPort), {}, false},
        {Url("/to-port?p=") + QString::number(FPort), {}, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Url.toStdString());
        asked.clear();
        THttpRequest request;
        request.Url = c.Url;
        request.Resolve = c.Resolve;
        request.AllowAddress = onlyFirstServer;
        const THttpResponse r = client.Execute(request);
        EXPECT_EQ(r.Ok(), c.Allowed);
        EXPECT_EQ(r.Refused, !c.Allowed);
        EXPECT_FALSE(r.Body.contains("other"));
        EXPECT_FALSE(asked.isEmpty());
        // Every address asked about must be a loopback address and never the name public.test,
        // which proves that the policy sees addresses after resolution.
        for (const QString &address : asked)
            EXPECT_TRUE(address.startsWith(QLatin1String("127.0.0.1:")) || address.startsWith(QLatin1String("::1")))
                << address.toStdString();
    }

    // The same wait as in TearDown: a stop issued before the loop runs would be ignored.
    while (!other.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    other.stop();
    otherThread.join();
}

TEST_F(HttpClientTest, RedirectsToOtherHostsCanBeRefused)
{
    std::atomic<int> otherHits{0};
    httplib::Server other;
    other.Get("/page", [&otherHits](const httplib::Request &, httplib::Response &res) {
        ++otherHits;
        res.set_content("other", "text/plain");
    });
    const int otherPort = other.bind_to_any_port("127.0.0.1");
    ASSERT_GT(otherPort, 0);
    std::thread otherThread([&other] { other.listen_after_bind(); });

    THttpClient client;
    THttpRequest request;
    // The header is set so it rides along on the request, while the redirect rule is tested.
    request.RedirectsToOtherHosts = false;
    request.Headers = {{"X-Token", "secret"}};
    request.Url = Url("/to-web");
    const THttpResponse same = client.Execute(request);
    EXPECT_TRUE(same.Ok());
    EXPECT_EQ(same.Body, "page");

    // Another port is another server: nothing reaches it.
    request.Url = Url("/to-port?p=") + QString::number(otherPort);
    const THttpResponse elsewhere = client.Execute(request);
    EXPECT_FALSE(elsewhere.Transferred);
    EXPECT_TRUE(elsewhere.Refused);
    // The other server was never contacted, not even by the first request on the redirect.
    EXPECT_EQ(otherHits, 0);

    request.RedirectsToOtherHosts = true;
    EXPECT_TRUE(client.Execute(request).Ok());
    EXPECT_EQ(otherHits, 1);

    while (!other.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    other.stop();
    otherThread.join();
}

TEST_F(HttpClientTest, SendTimeoutEndsARequestThatCannotGoOut)
{
    // A server that takes connections but never reads them.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The zeroed sin_port lets the system pick a free port, which getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length), 0);

    THttpRequest request;
    request.Method = "POST";
    request.Url = QStringLiteral("http://127.0.0.1:%1/upload").arg(ntohs(address.sin_port));
    // A 64 MiB body fills the socket buffers of a peer that never reads. With a 60 s overall
    // timeout, only the 500 ms send timeout can end the request.
    request.Body = QByteArray(64 * 1024 * 1024, 'x');
    request.HasBody = true;
    request.SendTimeoutMs = 500;
    request.TimeoutMs = 60000;
    const THttpResponse stuck = THttpClient().Execute(request);
    EXPECT_FALSE(stuck.Transferred);
    EXPECT_TRUE(stuck.Error.startsWith(QLatin1String("request not sent"))) << stuck.Error.toStdString();
    ::close(fd);

    // A request that goes out in time is not affected.
    THttpRequest quick;
    quick.Url = Url("/page");
    quick.SendTimeoutMs = 500;
    // The same send timeout on a small request to a working server still succeeds.
    EXPECT_TRUE(THttpClient().Execute(quick).Ok());
}

} // namespace
