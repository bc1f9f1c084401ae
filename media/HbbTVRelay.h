#pragma once
// The HbbTV relay of the web player: the local server fetches red-button
// applications and their resources on the browser's behalf, so that the
// application runs as a document of the local server with the HbbTV polyfill
// and Shaka Player injected. The browser never talks to the application's
// server itself.
//
// Two layers:
// - pure functions on bytes (namespace HbbTV): content classification, script
//   injection, the two patches, the channel texts, the base-address walk.
//   They touch no network, file or lock and are what the fuzz targets call;
// - THbbTVRelay: the shared state of the relay routes, the fetching and the
//   application cache "mime.map".
//
// Needs only Qt Core and the core library; no widgets, no web engine.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The user agent the player gives its browser; relayed fetches present the
// same one so application servers answer as they would answer a television.
inline constexpr const char HbbTVUserAgent[] =
    "VIVArudev/TV HbbTV/1.2.1 (+DRM+PVR+DL;CMUV;VIVArudev;1.0;1.0;) Chrome/5.0.375.127 SmartTV";

namespace HbbTV {

enum class TContentKind {
    Markup,   // documents: scripts injected when they are applications, markup patch
    Script,   // "application/javascript": passed byte for byte
    Text,     // any other textual type: text patch
    Binary    // pictures, fonts, media: passed byte for byte
};

// What the relay sends the browser for one upstream reply.
struct TRelayedContent {
    QByteArray ContentType;     // with "; charset=utf-8"; empty when upstream named none
    QByteArray Body;
    TContentKind Kind = TContentKind::Binary;
    bool IsApplication = false; // a markup document using the OIPF objects
};

// The media type of a Content-Type value: cut at the first ";" and trimmed.
QByteArray MediaType(const QByteArray &AContentType);
// True for the five HbbTV document types (exact, case-sensitive).
bool IsHbbTVMediaType(const QByteArray &AMediaType);
// HbbTV document types become "application/xhtml+xml" (the browser knows no
// other); every other type is kept. Parameters are dropped.
QByteArray MapContentType(const QByteArray &AUpstreamContentType);
TContentKind ClassifyContent(const QByteArray &AMediaType);
// The text uses one of the OIPF objects an HbbTV application creates.
bool UsesOipfObjects(const QByteArray &AText);

// Replaces the first occurrence of ATag by ATag, CR LF, a script element
// loading ASrc, CR LF.
QByteArray InjectScript(const QByteArray &AText, const QByteArray &ATag, const QByteArray &ASrc);
// Puts the polyfill ("/hbbtv.js") and then Shaka Player directly after the
// first head tag; without a head tag the text is returned unchanged.
QByteArray InjectPlayerScripts(const QByteArray &AText);
// Replaces the first occurrence of a known text that breaks applications
// outside a television: markup mode switches a broadcaster's application from
// its local test environment to production, text mode skips a cookie banner
// that blocks the key handling.
QByteArray PatchApplication(const QByteArray &AText, bool AMarkup);
// The whole content pipeline of one upstream reply with status 200.
TRelayedContent ProcessContent(const QByteArray &AUpstreamContentType, const QByteArray &ABody);

// A triplet "onid.tsid.sid" split into its three parts. A part that is missing
// or not a decimal number (at most 5 digits) is empty: it is inserted into
// scripts unquoted, so anything else would let a reply run code in the page.
struct TTriplet {
    QString Onid, Tsid, Sid;
};
TTriplet SplitTriplet(const QString &ATriplet);
// Replaces the polyfill's default channel texts ("'onid': 1", "'tsid': 1019",
// "'sid': 10301") by the triplet's parts; parts that are empty keep their
// default, so the polyfill stays a valid script.
QString SubstituteChannel(const QString &AText, const QString &ATriplet);
// The statement that tells the polyfill which service is on (lines joined
// with CR LF; an unusable part is null); empty when the triplet is empty.
QString ChannelScript(const QString &ATriplet);

// The directory of a document address without the trailing "/" (query
// dropped); empty when the address has no "/"; "scheme://host" for an
// address without a path.
QString ExtractBaseUrl(const QString &AUrl);
// One directory level up; empty once only the scheme would be left.
QString ParentBaseUrl(const QString &ABase);
// The addresses tried, in order, for a relative request APath (with its
// query) of a document whose base is ABase: the base itself, then every
// parent level.
QStringList RelativeCandidates(const QString &ABase, const QByteArray &APath, const QByteArray &AQuery);

// Addresses travel to "/referrer" and "/xhrOpen" as the query of the local
// request. The local server takes a second "?" in a request target as a
// malformed request, so an address is sent with "%", "?" and "#" escaped
// (and nothing else); the relay turns exactly those three back.
QString EncodeRelayAddress(const QString &AUrl);
QByteArray DecodeRelayAddress(const QByteArray &AQuery);

// Whether a relayed or classifying fetch may connect to AAddress:APort (the
// address after name resolution). Only public addresses: a red-button page
// runs as a document of the local server and reads what the relay fetches,
// so a private address would open the user's network to it. The one
// exception is the service host when AServiceBase (the configured service
// address) points at a loopback sandbox: that host and port stay reachable.
// The player's own port (AOwnPort) is never reachable.
bool IsAllowedDestination(const QString &AAddress, int APort, const QString &AServiceBase, int AOwnPort);

} // namespace HbbTV

// One answer of a relay route. The player's server turns it into its reply;
// an empty ContentType leaves the server's default.
struct TRelayAnswer {
    int Status = 404;
    QByteArray ContentType;
    QByteArray Body;
    bool HasBody = false;
    bool FromUpstream = false;  // Status is what an upstream server answered
};

class THbbTVRelay {
public:
    // Decides each connection of the relay's fetches (address after name
    // resolution, every redirect hop); see HbbTV::IsAllowedDestination.
    using TAddressPolicy = std::function<bool(const QString &AAddress, int APort)>;

    // AMimeMapFile: the application cache, loaded now and written back by
    // SaveMimeMap (empty: no file, the cache lives in memory only). An entry
    // leaves the cache when its address, started through "/referrer", answers
    // with an HTTP error status (4xx, 5xx); a transfer that fails without an
    // answer (offline, time-out) keeps it.
    explicit THbbTVRelay(const QString &AMimeMapFile = QString());
    ~THbbTVRelay();
    THbbTVRelay(const THbbTVRelay &) = delete;
    THbbTVRelay &operator=(const THbbTVRelay &) = delete;

    // --- set up by the player (UI thread) ---------------------------------
    // The local server's port; 0 while there is none.
    void SetPort(int APort);
    // The text that replaces "%GetCommunicationLayer%" in the polyfill.
    void SetCommunicationLayer(const QString &AScript);
    void SetUserAgent(const QString &AUserAgent);
    // Raised on a server worker thread when an application cannot be fetched.
    void SetOnLoadError(std::function<void()> AHandler);
    // Called by Load: the channel now playing.
    void SetChannel(bool AIsRadio, const QString &ATriplet);
    // Replaces the address policy (nullptr restores the default: public
    // addresses and a loopback sandbox service host, never the own port).
    void SetAddressPolicy(TAddressPolicy APolicy);
    // The default policy as it stands now (any thread).
    bool IsAllowedAddress(const QString &AAddress, int APort) const;

    // --- read from any thread -----------------------------------------------
    QString LocalBaseUrl() const;     // "http://localhost:<port>", empty without a port
    QString BaseUrl() const;
    void SetBaseUrl(const QString &ABaseUrl);
    bool IsRadio() const;
    QString Triplet() const;
    // AUrl addresses this relay's own server (localhost, 127.x, ::1 with its
    // port).
    bool IsOwnServer(const QString &AUrl) const;
    // Where the browser loads the application AUrl: the local "/referrer"
    // route with the address escaped for the server.
    QString ReferrerUrl(const QString &AUrl) const;
    // The statement to run after each navigation (empty without a triplet).
    QString ChannelScript() const;
    // The channel substitution of the pages served on "/" and "/hbbtv.js".
    QString SubstituteChannel(const QString &AText) const;

    // --- server worker threads ---------------------------------------------
    // Answers "/xhrOpen", "/referrer", "/hbbtv.js" and every path the player's
    // own routes do not know (relative resources of the current document).
    // APath and AQuery are the request target split at the first "?", not
    // decoded.
    void Serve(const QByteArray &APath, const QByteArray &AQuery, TRelayAnswer &AAnswer);

    // Fetches AUrl and writes the relayed reply into AAnswer; false (and no
    // body) unless the upstream answered 200 with a body. A refused address
    // answers 403 and a reply past the size limit 502, each with a short text.
    bool RelayUrl(const QString &AUrl, TRelayAnswer &AAnswer);

    // Relayed bodies end past this size (counted decoded).
    static constexpr qint64 MaxRelayedBytes = 64 * 1024 * 1024;
    // A classifying fetch gives up after this long.
    static constexpr int ClassifyTimeoutMs = 5000;

    // --- any thread -----------------------------------------------------------
    // Whether AUrl is an HbbTV application; known addresses come from the
    // cache without network access, new positive answers are added to it.
    // Only a 2xx answer counts: an error page is never an application. Blocks
    // for up to ClassifyTimeoutMs; the player asks through ClassifyAsync.
    bool IsHbbTVApplication(const QString &AUrl);
    // The cached answer only: true for a known application, without a fetch.
    bool IsKnownApplication(const QString &AUrl) const;
    // IsHbbTVApplication on a worker thread of the relay; ADone runs on that
    // thread with the answer (the receiver marshals). The relay's destructor
    // waits for running workers.
    void ClassifyAsync(const QString &AUrl, std::function<void(bool)> ADone);
    bool SaveMimeMap() const;
    QStringList MimeMap() const;

private:
    QString HbbTVScript() const;
    static QString CacheKey(const QString &AUrl);
    // Drops AUrl's cache entry: the address answered with an HTTP error.
    void Forget(const QString &AUrl);
    // The policy in force for one fetch: the installed one or the default.
    TAddressPolicy CurrentPolicy() const;

    const QString FMimeMapFile;

    // FLock guards every field below; it is held only to copy them, never
    // across a request.
    mutable std::mutex FLock;
    int FPort = 0;
    QString FBaseUrl;
    QString FHbbTVTriplet;
    bool FIsRadio = false;
    QString FUserAgent = QString::fromLatin1(HbbTVUserAgent);
    QString FCommunicationLayer;
    QStringList FMimeMap;
    std::function<void()> FOnLoadError;
    TAddressPolicy FPolicy;

    // FWorkerLock guards FWorkers: classification threads, joined once done
    // and all of them by the destructor.
    struct TWorker {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    std::mutex FWorkerLock;
    std::vector<TWorker> FWorkers;
};
