// The player's local server under load: the browser keeps several connections
// open, each served by a worker of its own, while the user-interface thread
// switches channels and asks about applications. Built in the ThreadSanitizer
// job as well (it needs no widgets), where any unguarded field shared between
// the workers and the player shows up as a race.

#include "media/PlayerServer.h"
#include "services/HttpClient.h"
#include "support/TestSupport.h"
#include "headend/HbbTVApp.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int FirstTestPort = 27181;

class PlayerServerConcurrency : public THeadEndSuite {
protected:
    static THttpResponse Local(const TPlayerServer &AServer, const QString &ATarget)
    {
        THttpRequest r;
        r.Url = AServer.GetLocalBaseUrl() + ATarget;
        r.TimeoutMs = 10000;
        r.Headers.append({PlayerProtocol::AccessHeader, AServer.AccessKey()});
        return THttpClient().Execute(r);
    }
};

TEST_F(PlayerServerConcurrency, WorkersAndThePlayerShareTheRelayState)
{
    TPlayerServer server(QString(), FirstTestPort, FirstTestPort + 9);
    ASSERT_TRUE(server.Active());
    const QString app = HeadEnd().BaseUrl() + QString::fromLatin1(HbbTVAppPath);
    const QString referrer = server.Relay().ReferrerUrl(app).mid(server.GetLocalBaseUrl().size());

    // Every target a page asks for while an application runs: the document,
    // its relative resources, the polyfill, relayed requests and the page.
    const QString targets[] = {referrer,
                               QStringLiteral("/app.js"),
                               QStringLiteral("/hbbtv.js"),
                               QStringLiteral("/xhrOpen?") + HbbTV::EncodeRelayAddress(app),
                               QStringLiteral("/style.css"),
                               QStringLiteral("/")};
    constexpr int Workers = 6;
    constexpr int Rounds = 12;
    std::atomic<int> unexpected{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < Workers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < Rounds; ++i) {
                const int status = Local(server, targets[(w + i) % std::size(targets)]).Status;
                // 404: a relative request after the page reset the base.
                if (status != 200 && status != 404)
                    ++unexpected;
            }
            ++finished;
        });
    }
    // The player's side meanwhile: channel changes and the application cache.
    bool radio = false;
    while (finished < Workers) {
        radio = !radio;
        server.Relay().SetChannel(radio, radio ? QString() : QString::fromLatin1(HbbTVAppTriplet));
        server.Relay().SetBaseUrl(radio ? server.GetLocalBaseUrl() : HbbTV::ExtractBaseUrl(app));
        (void)server.Relay().ChannelScript();
        (void)server.Relay().MimeMap();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(unexpected, 0);
}

TEST_F(PlayerServerConcurrency, StopsWhileRequestsAreInFlight)
{
    for (int round = 0; round < 3; ++round) {
        auto server = std::make_unique<TPlayerServer>(QString(), FirstTestPort + 10, FirstTestPort + 19);
        ASSERT_TRUE(server->Active());
        const QString base = server->GetLocalBaseUrl();
        const QByteArray key = server->AccessKey();
        const QString app = HeadEnd().BaseUrl() + QString::fromLatin1(HbbTVAppPath);
        const QString target = QStringLiteral("/xhrOpen?") + HbbTV::EncodeRelayAddress(app);
        std::atomic<bool> stop{false};
        std::atomic<int> sent{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < 4; ++c) {
            // Plain addresses, not the server object: it goes away under them.
            clients.emplace_back([&] {
                while (!stop) {
                    ++sent;
                    THttpRequest r;
                    r.Url = base + target;
                    r.TimeoutMs = 2000;
                    r.Headers.append({PlayerProtocol::AccessHeader, key});
                    (void)THttpClient().Execute(r);
                }
            });
        }
        // Every client has a request out and some have had answers.
        while (sent < 8)
            std::this_thread::yield();
        server.reset();  // must return, with workers mid-request
        stop = true;
        for (std::thread &t : clients)
            t.join();
    }
}

} // namespace
