#pragma once
// The one HTTP client every service uses: blocking, over libcurl, each request
// with its own handle, so any thread may call it at any time. A transport
// failure is a result (Transferred false), never an exception.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

using THttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct THttpRequest {
    QByteArray Method = "GET";          // GET, POST, DELETE, ...
    QString Url;
    THttpHeaders Headers;
    QByteArray Body;                    // sent as is for POST/PUT
    bool HasBody = false;               // POST with an empty body still sends one
    QString UserAgent;                  // empty: none
    int TimeoutMs = 30000;              // whole request; 0 = no limit
    // Ends a transfer once no data arrived for this long (rounded up to whole
    // seconds); 0 = only the limits above.
    int StallTimeoutMs = 0;
    int ConnectTimeoutMs = 10000;
    bool FollowRedirects = true;
    int MaxRedirects = 10;
    // False: a redirect is followed only to the same scheme, host and port;
    // one elsewhere ends the transfer before anything is sent there
    // (Refused true), so credentials never reach an address the caller did
    // not name.
    bool RedirectsToOtherHosts = true;
    // Ends the transfer when the request (headers and body) has not gone out
    // this long after the connection was made; 0 = no such limit.
    int SendTimeoutMs = 0;
    // Ends the transfer (Transferred false, TooLarge true) once the body,
    // counted after decoding, grows past this many bytes, so a compressed
    // reply cannot expand without bound; 0 = no limit.
    qint64 MaxBodyBytes = 0;
    // Decides every connection after the name was resolved: each address
    // tried, on every redirect hop. False refuses the connection (Transferred
    // false, Refused true). Empty: any address. While it is set no proxy is
    // used, so the decision is about the real peer.
    std::function<bool(const QString &AAddress, int APort)> AllowAddress;
    // Fixed addresses for names, each "host:port:address", used instead of
    // the resolver (a pinned host; tests name loopback servers this way).
    QStringList Resolve;
    // Receives the body as it arrives instead of collecting it; return false
    // to abort the transfer (Transferred is then false with "aborted").
    std::function<bool(const char *AData, size_t ASize)> OnData;
};

struct THttpResponse {
    bool Transferred = false;           // a reply arrived (any status)
    int Status = 0;                     // HTTP status, 0 without a reply
    QByteArray Body;                    // empty when OnData consumed it
    QByteArray ContentType;
    QString EffectiveUrl;               // after redirects
    THttpHeaders Headers;               // of the last reply
    QString Error;                      // transport error text
    bool TooLarge = false;              // ended at MaxBodyBytes
    bool Refused = false;               // AllowAddress or RedirectsToOtherHosts stopped it

    bool Ok() const { return Transferred && Status == 200; }
    QByteArray Header(const QByteArray &AName) const;
};

class THttpClient {
public:
    virtual ~THttpClient() = default;
    virtual THttpResponse Execute(const THttpRequest &ARequest);

    THttpResponse Get(const QString &AUrl, const THttpHeaders &AHeaders = {});
    THttpResponse PostRaw(const QString &AUrl, const QByteArray &ABody, const THttpHeaders &AHeaders = {});
    // Form fields, form-urlencoded in UTF-8 and joined by "&".
    THttpResponse PostForm(const QString &AUrl, const QList<QPair<QString, QString>> &AFields,
                           const THttpHeaders &AHeaders = {});

    static QByteArray EncodeForm(const QList<QPair<QString, QString>> &AFields);
};

// The process-wide client. Tests may install a replacement (nullptr restores
// the real one); the caller keeps ownership of a replacement.
THttpClient &HttpClient();
void SetHttpClient(THttpClient *AClient);
