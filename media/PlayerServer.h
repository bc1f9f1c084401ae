#pragma once
// The web player's local HTTP server: the first free port of 7101 to 7111 on
// 127.0.0.1, one worker thread per connection, and the route table that
// serves the player pages and Shaka Player and hands the HbbTV routes to the
// relay. It runs and is tested without a web engine.

#include "media/HbbTVRelay.h"
#include "media/PlayerProtocol.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

namespace httplib {
class Server;
}

class TPlayerServer {
public:
    // AMimeMapFile: the relay's application cache (empty: memory only). Tries
    // AFirstPort .. ALastPort in order; the first that binds wins. When none
    // does, the server stays inactive and Port() is 0.
    explicit TPlayerServer(const QString &AMimeMapFile = QString(), int AFirstPort = 7101, int ALastPort = 7111);
    ~TPlayerServer();
    TPlayerServer(const TPlayerServer &) = delete;
    TPlayerServer &operator=(const TPlayerServer &) = delete;

    bool Active() const { return FPort != 0; }
    int Port() const { return FPort; }
    // "http://localhost:<port>", empty without a listening server.
    QString GetLocalBaseUrl() const;
    // The value of PlayerProtocol::AccessHeader every request must carry;
    // made anew for each server.
    QByteArray AccessKey() const { return FAccessKey; }

    // Request bodies above this size are refused (413).
    static constexpr size_t MaxRequestBodyBytes = 1024 * 1024;

    // The relay holds the fields the workers share with the user-interface
    // thread (radio flag, triplet, base address, application cache).
    THbbTVRelay &Relay() { return *FRelay; }

    // The route table for one request target split at its first "?" (any
    // thread). A 404 answer without body becomes the standard error page.
    TRelayAnswer Dispatch(const QByteArray &APath, const QByteArray &AQuery);

    // The player pages as served, before substitution.
    static QByteArray PageTemplate(bool AIsRadio);

private:
    std::unique_ptr<THbbTVRelay> FRelay;
    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;
    std::atomic<bool> FServing{false};  // the listening thread has not ended yet
    int FPort = 0;
    int FV6Holder = -1;  // the same port on [::1], bound so no other program serves it
    QByteArray FAccessKey;
};
