/*
 * Runs each HTTP request blocking on its own libcurl easy handle, with a process-wide client that
 * tests can swap out. Execute fills a per-call TTransfer that the registered libcurl callbacks
 * share: OpenSocket applies the address policy, BeforeRequest checks each hop's origin and starts
 * the send clock, Progress enforces the send timeout, and WriteBody and WriteHeader collect or
 * stream the reply. Each callback records why it stopped the transfer in TTransfer's flags. After
 * curl_easy_perform returns, Execute turns those flags into the response's error fields.
 */
#include "services/HttpClient.h"

#include "platform/NetworkAddress.h"

#include <sys/socket.h>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <atomic>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace {

std::once_flag GCurlInit;
// Read on every HttpClient() call and written by SetHttpClient, so a swap made on one thread is
// seen by requests started later on another.
std::atomic<THttpClient *> GReplacement{nullptr};

// Lives on Execute's stack only for one call; the callbacks run only inside curl_easy_perform, so
// the two pointers stay valid throughout.
struct TTransfer {
    const THttpRequest *Request;
    THttpResponse *Response;
    CURL *Handle = nullptr;
    QUrl Origin;                    // scheme, host and port of the request
    uint64_t ConnectedAt = 0;       // steady ms when the request began to go out; 0 before
    bool Sent = false;
    bool SendTimedOut = false;
    bool Aborted = false;
    bool TooLarge = false;
    bool Refused = false;
    QString RefusedAddress;
    qint64 Received = 0;
};

// Every socket of a transfer with an address policy is made here, after the
// name was resolved and before anything is sent: a name that resolves (or
// re-resolves) to a refused address never gets a connection.
curl_socket_t OpenSocket(void *AUser, curlsocktype, curl_sockaddr *AAddress)
{
    auto *t = static_cast<TTransfer *>(AUser);
    if (t->Request->AllowAddress) {
        int port = 0;
        // A peer whose address cannot be turned into text comes back empty and is refused below.
        const QString address = Platform::SocketAddressText(&AAddress->addr, &port);
        bool allowed = false;
        try {
            // An exception from the caller's policy counts as a refusal rather than escaping
            // through libcurl.
            allowed = !address.isEmpty() && t->Request->AllowAddress(address, port);
        } catch (...) {
            allowed = false;
        }
        if (!allowed) {
            t->Refused = true;
            t->RefusedAddress = address;
            // libcurl then treats this connection attempt as failed; Execute later reports it
            // through Refused.
            return CURL_SOCKET_BAD;
        }
    }
    return ::socket(AAddress->family, AAddress->socktype, AAddress->protocol);
}

// Uses the steady clock, so a change of the wall clock cannot fire or delay the send timeout.
uint64_t SteadyMs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

bool SameOrigin(const QUrl &AOne, const QUrl &ATwo)
{
    auto port = [](const QUrl &AUrl) { return AUrl.port(AUrl.scheme() == QLatin1String("https") ? 443 : 80); };
    return AOne.scheme().compare(ATwo.scheme(), Qt::CaseInsensitive) == 0 &&
           AOne.host().compare(ATwo.host(), Qt::CaseInsensitive) == 0 && port(AOne) == port(ATwo);
}

// Runs once per request on the wire (every redirect hop), after the
// connection is made and before anything is sent.
int BeforeRequest(void *AUser, char *, char *, int, int)
{
    auto *t = static_cast<TTransfer *>(AUser);
    if (!t->Request->RedirectsToOtherHosts) {
        char *url = nullptr;
        curl_easy_getinfo(t->Handle, CURLINFO_EFFECTIVE_URL, &url);
        // The effective URL is the hop about to be sent; if it is missing, the hop is refused
        // rather than assumed safe.
        if (!url || !SameOrigin(QUrl(QString::fromUtf8(url)), t->Origin)) {
            t->Refused = true;
            t->RefusedAddress = url ? QString::fromUtf8(url) : QString();
            return CURL_PREREQFUNC_ABORT;
        }
    }
    // Restarted on every hop, and Sent is cleared, so the send timeout measures only the current
    // request.
    t->ConnectedAt = SteadyMs();
    t->Sent = false;
    return CURL_PREREQFUNC_OK;
}

int Progress(void *AUser, curl_off_t, curl_off_t, curl_off_t AUploadTotal, curl_off_t AUploaded)
{
    auto *t = static_cast<TTransfer *>(AUser);
    // ConnectedAt stays 0 until BeforeRequest runs, and once the request has gone out, nothing
    // more is checked.
    if (t->ConnectedAt == 0 || t->Sent)
        return 0;
    // A GET has total 0 and uploaded 0, so it counts as sent on the first call.
    if (AUploaded >= AUploadTotal) {
        t->Sent = true;
        return 0;
    }
    // Example: SendTimeoutMs 5000 and a 1000-byte body with 400 bytes out after 5001 ms; a nonzero
    // return makes libcurl abort the transfer.
    if (SteadyMs() - t->ConnectedAt > static_cast<uint64_t>(t->Request->SendTimeoutMs)) {
        t->SendTimedOut = true;
        return 1;
    }
    return 0;
}

size_t WriteBody(char *AData, size_t ASize, size_t ACount, void *AUser)
{
    auto *t = static_cast<TTransfer *>(AUser);
    const size_t n = ASize * ACount;
    // libcurl hands over decoded data in small pieces, so a compressed bomb
    // is stopped within one piece of the limit.
    t->Received += static_cast<qint64>(n);
    // Example: limit 100 and pieces of 60 bytes; the second piece brings Received to 120, and
    // returning 0 instead of n makes libcurl stop with a write error.
    if (t->Request->MaxBodyBytes > 0 && t->Received > t->Request->MaxBodyBytes) {
        t->TooLarge = true;
        return 0;
    }
    if (t->Request->OnData) {
        bool keep = false;
        try {
            // A throwing consumer aborts the transfer the same way as one returning false.
            keep = t->Request->OnData(AData, n);
        } catch (...) {
            keep = false;
        }
        if (!keep) {
            t->Aborted = true;
            return 0;
        }
        // When OnData consumes the data, Response->Body stays empty.
        return n;
    }
    t->Response->Body.append(AData, static_cast<qsizetype>(n));
    return n;
}

size_t WriteHeader(char *AData, size_t ASize, size_t ACount, void *AUser)
{
    auto *t = static_cast<TTransfer *>(AUser);
    const size_t n = ASize * ACount;
    const QByteArray line = QByteArray(AData, static_cast<qsizetype>(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new reply (after a redirect or a 100 Continue) replaces the headers.
        t->Response->Headers.clear();
    } else {
        // Lines without a colon, including the blank line that ends a header block, are skipped;
        // repeated names are kept in arrival order.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            t->Response->Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return n;
}

} // namespace

// Returns the first match, ignoring case; a missing header and an empty value both give an empty
// array.
QByteArray THttpResponse::Header(const QByteArray &AName) const
{
    for (const auto &h : Headers)
        if (h.first.compare(AName, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

THttpResponse THttpClient::Execute(const THttpRequest &ARequest)
{
    // Runs libcurl's global setup once per process, even when the first requests start on several
    // threads at once.
    std::call_once(GCurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    THttpResponse response;
    // The handle is cleaned up on every return path, including the early one below.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        response.Error = QStringLiteral("curl_easy_init failed");
        return response;
    }
    TTransfer transfer{&ARequest, &response};
    const QByteArray url = ARequest.Url.toUtf8();
    CURL *h = curl.get();
    transfer.Handle = h;
    transfer.Origin = QUrl(ARequest.Url);
    // The prerequest hook serves both the origin check and the send clock; without it, ConnectedAt
    // would stay 0 and Progress would never time out.
    if (!ARequest.RedirectsToOtherHosts || ARequest.SendTimeoutMs > 0) {
        curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &BeforeRequest);
        curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);
    }
    if (ARequest.SendTimeoutMs > 0) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    // Keeps libcurl from using signals, which matters because any thread may call Execute.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Addresses come from servers (logos, pictures, applications): only web
    // addresses are fetched, also behind redirects, never local files or
    // other protocols.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &WriteHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, ARequest.FollowRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(ARequest.MaxRedirects));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(ARequest.TimeoutMs));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ARequest.ConnectTimeoutMs));
    if (ARequest.StallTimeoutMs > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // Rounds up to whole seconds: 1500 ms gives 2 s and 1 ms gives 1 s. A rate below 1 byte
        // per second for that long ends the transfer.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>((ARequest.StallTimeoutMs + 999) / 1000));
    }
    // The empty string makes libcurl advertise every encoding it is built with and decode the
    // reply before WriteBody sees it.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // whatever libcurl can decode
    if (ARequest.AllowAddress) {
        curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    }
    curl_slist *resolve = nullptr;
    for (const QString &entry : ARequest.Resolve)
        resolve = curl_slist_append(resolve, entry.toUtf8().constData());
    // The list has to outlive curl_easy_perform; it is freed when Execute returns.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> resolveList(resolve, &curl_slist_free_all);
    if (resolve)
        curl_easy_setopt(h, CURLOPT_RESOLVE, resolve);
    if (!ARequest.UserAgent.isEmpty()) {
        const QByteArray ua = ARequest.UserAgent.toUtf8();
        curl_easy_setopt(h, CURLOPT_USERAGENT, ua.constData());  // libcurl copies it
    }

    curl_slist *headers = nullptr;
    for (const auto &hdr : ARequest.Headers)
        headers = curl_slist_append(headers, (hdr.first + ": " + hdr.second).constData());
    if (ARequest.Method == "POST" || ARequest.Method == "PUT" || ARequest.HasBody) {
        // Without this libcurl would announce "Expect: 100-continue" and wait.
        headers = curl_slist_append(headers, "Expect:");
        // A body goes out with the type its caller named, or with none: libcurl
        // would otherwise label every body as form data.
        const bool typed = std::any_of(ARequest.Headers.cbegin(), ARequest.Headers.cend(), [](const auto &AHeader) {
            return AHeader.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
        });
        if (!typed)
            headers = curl_slist_append(headers, "Content-Type:");
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, &curl_slist_free_all);
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    // Setting the size before the data keeps a body with zero bytes from being measured as a C
    // string. libcurl reads ARequest.Body in place, which stays alive until perform returns.
    if (ARequest.Method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ARequest.Body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, ARequest.Body.constData());
    } else if (ARequest.Method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, ARequest.Method.constData());
        // Other methods send a body only when asked to, so a DELETE without one sends none.
        if (ARequest.HasBody || !ARequest.Body.isEmpty()) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ARequest.Body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, ARequest.Body.constData());
        }
    }

    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    // Read even when the transfer failed, so a reply cut off mid-body still reports its status;
    // the status is 0 when no reply arrived.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char *effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective)
        response.EffectiveUrl = QString::fromUtf8(effective);
    char *contentType = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
    if (contentType)
        response.ContentType = QByteArray(contentType);

    // Any completed reply counts as transferred, a 404 included; Error stays empty.
    if (rc == CURLE_OK) {
        response.Transferred = true;
        response.Status = static_cast<int>(status);
    } else {
        response.Transferred = false;
        response.Status = static_cast<int>(status);
        response.TooLarge = transfer.TooLarge;
        response.Refused = transfer.Refused;
        // When several flags are set, the first in this order names the error.
        if (transfer.TooLarge)
            response.Error = QStringLiteral("reply larger than %1 bytes").arg(ARequest.MaxBodyBytes);
        else if (transfer.Refused)
            response.Error = QStringLiteral("address not allowed: ") + transfer.RefusedAddress;
        else if (transfer.SendTimedOut)
            response.Error = QStringLiteral("request not sent within %1 ms").arg(ARequest.SendTimeoutMs);
        else if (transfer.Aborted)
            response.Error = QStringLiteral("aborted");
        else
            response.Error = QString::fromUtf8(curl_easy_strerror(rc));
    }
    return response;
}

// Uses THttpRequest's defaults: GET, a 30 s limit, and redirects followed to any host.
THttpResponse THttpClient::Get(const QString &AUrl, const THttpHeaders &AHeaders)
{
    THttpRequest r;
    r.Url = AUrl;
    r.Headers = AHeaders;
    return Execute(r);
}

THttpResponse THttpClient::PostRaw(const QString &AUrl, const QByteArray &ABody, const THttpHeaders &AHeaders)
{
    THttpRequest r;
    r.Method = "POST";
    r.Url = AUrl;
    r.Headers = AHeaders;
    r.Body = ABody;
    // HasBody makes an empty body still go out as a POST with length 0.
    r.HasBody = true;
    return Execute(r);
}

// Example: [("a b","x&y"),("c","")] gives "a%20b=x%26y&c="; an empty list gives an empty array.
QByteArray THttpClient::EncodeForm(const QList<QPair<QString, QString>> &AFields)
{
    QByteArray out;
    for (const auto &f : AFields) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(f.first) + '=' + QUrl::toPercentEncoding(f.second);
    }
    return out;
}

THttpResponse THttpClient::PostForm(const QString &AUrl, const QList<QPair<QString, QString>> &AFields,
                                    const THttpHeaders &AHeaders)
{
    THttpHeaders headers = AHeaders;
    // Because a Content-Type is now present, Execute does not add its blank one.
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded; charset=UTF-8")));
    return PostRaw(AUrl, EncodeForm(AFields), headers);
}

THttpClient &HttpClient()
{
    // Built on the first call; C++ makes that first construction thread-safe.
    static THttpClient real;
    THttpClient *r = GReplacement.load();
    return r ? *r : real;
}

void SetHttpClient(THttpClient *AClient)
{
    GReplacement.store(AClient);
}
