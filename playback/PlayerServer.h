#pragma once
// The web player's local HTTP server: the first free port of 7101 to 7111 on
// 127.0.0.1, one worker thread per connection, and the route table that
// serves the player pages, Shaka Player and (through THbbTVRelay) the HbbTV
// application relay. It carries the host fields the workers share with the
// user-interface thread, so it runs and is tested without a web engine.

#include "playback/PlayerProtocol.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

// One request as the routes see it. Path and query are the request target split
// at its first "?", not decoded; for a form-encoded POST the query is the form
// body, "&" and the target's query.
struct TLocalRequest {
    QByteArray Method;
    QByteArray Path;
    QByteArray Query;
};

// The answer a route builds. Status stays 404 unless a route sets another; a
// 404 without body is sent as the server's standard error page. An empty
// ContentType on a body means "text/html; charset=utf-8". The reason phrase is
// always the standard one for the status.
struct TLocalReply {
    int Status = 404;
    QByteArray ContentType;
    QByteArray Body;
};

// The HbbTV relay's share of the route table; THbbTVRelay (playback/HbbTVRelay.h)
// implements it and is given the TPlayerServer whose fields it uses. The first
// four run on server worker threads, possibly several at once.
class TRelayRoutes {
public:
    virtual ~TRelayRoutes() = default;
    virtual void XhrOpen(const TLocalRequest &ARequest, TLocalReply &AReply) = 0;
    virtual void Referrer(const TLocalRequest &ARequest, TLocalReply &AReply) = 0;
    virtual void HbbTVScript(const TLocalRequest &ARequest, TLocalReply &AReply) = 0;
    virtual void RelativeResource(const TLocalRequest &ARequest, TLocalReply &AReply) = 0;
    // The DVB channel substitution, applied to the player page after the
    // communication layer (a worker thread).
    virtual QString SubstituteChannel(const QString &AText) = 0;
    // User-interface thread: classification of a navigation target, and the
    // script run after each completed navigation (empty: none).
    virtual bool IsHbbTVApplication(const QString &AUrl) = 0;
    virtual QString ChannelScript() = 0;
};

class TPlayerServer {
public:
    // Tries AFirstPort .. ALastPort in order; the first that binds wins. When
    // none does, the server stays inactive and Port() is 0.
    explicit TPlayerServer(int AFirstPort = 7101, int ALastPort = 7111);
    ~TPlayerServer();
    TPlayerServer(const TPlayerServer &) = delete;
    TPlayerServer &operator=(const TPlayerServer &) = delete;

    bool Active() const { return FPort != 0; }
    int Port() const { return FPort; }
    // "http://localhost:<port>", empty without a listening server.
    QString GetLocalBaseUrl() const;

    // The relay routes; without one they answer 404. Set before pages load;
    // the server does not own it.
    void SetRelay(TRelayRoutes *ARelay) { FRelay = ARelay; }
    TRelayRoutes *Relay() const { return FRelay; }

    // Shared fields (see FLock below). SetMedia is called by Load on the UI thread.
    void SetMedia(const QString &AFileName, bool AIsRadio, const QString &AHbbTVUrl, const QString &ATriplet);
    QString FileName() const;
    bool IsRadio() const;
    QString HbbTVUrl() const;
    QString HbbTVTriplet() const;
    QString BaseUrl() const;
    void SetBaseUrl(const QString &ABaseUrl);

    // The HbbTV application cache ("mime.map"): addresses without query,
    // compared without regard to letter case.
    bool MimeMapContains(const QString &AKey) const;
    void MimeMapAdd(const QString &AKey);
    QStringList MimeMap() const;
    void SetMimeMap(const QStringList &AEntries);

    // Raised on a worker thread when fetching an HbbTV application failed.
    std::function<void()> OnLoadError;
    void RaiseLoadError();

    // The route table for one request (any thread).
    TLocalReply Dispatch(const TLocalRequest &ARequest);

private:
    void Serve();

    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;
    int FPort = 0;
    TRelayRoutes *FRelay = nullptr;

    // FLock guards FFileName, FIsRadio, FHbbTVUrl, FHbbTVTriplet, FBaseUrl and
    // FMimeMap; it is held for copies only, never across a request.
    mutable std::mutex FLock;
    QString FFileName;
    bool FIsRadio = false;
    QString FHbbTVUrl;
    QString FHbbTVTriplet;
    QString FBaseUrl;
    QStringList FMimeMap;
};

// "mime.map": one address a line, CR LF, the system's 8-bit encoding. A file
// that cannot be read gives an empty list; saving replaces the file whole.
QStringList LoadMimeMap(const QString &AFileName);
bool SaveMimeMap(const QString &AFileName, const QStringList &AEntries);
