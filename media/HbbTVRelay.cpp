/*
 * Answers requests at a local HTTP address by fetching HbbTV application content from the web and
 * adapting it on the way. The free functions in namespace HbbTV are stateless helpers:
 * content-type mapping and classification, script injection and text patches, channel-triplet
 * handling, base-URL arithmetic, escaping of a relayed address inside a query, and a destination
 * check. THbbTVRelay keeps mutex-guarded settings and a list of URLs known to be applications,
 * loaded from and saved to a file. Serve dispatches local paths to RelayUrl, which fetches through
 * HttpClient and passes the body through ProcessContent. IsHbbTVApplication decides whether an
 * address is an application, and ClassifyAsync runs it on a worker thread that is joined later.
 */
#include "media/HbbTVRelay.h"

#include "core/ServiceUrls.h"
#include "platform/NetworkAddress.h"
#include "platform/Platform.h"
#include "services/HttpClient.h"

#include <QFile>
#include <QUrl>

#include <algorithm>

namespace HbbTV {

namespace {

// UsesOipfObjects looks for these substrings literally and case-sensitively anywhere in a body.
const QByteArray ApplicationMarkers[] = {"oipfApplicationManager", "oipfConfiguration", "oipfCapabilities"};

// Compared exactly, including case. MapContentType relabels every one of them as
// application/xhtml+xml.
const QByteArray HbbTVTypes[] = {"application/vnd.hbbtv.xhtml+xml", "application/ce-html+xml", "application/vnd.ohtv",
                                 "text/X-arib-bml", "atsc-http-attributes"};

// Types that ClassifyContent also treats as markup, but that MapContentType passes through
// unchanged.
const QByteArray MarkupTypes[] = {"application/html", "text/html", "application/xhtml+xml",
                                  "application/x-www-form-urlencoded"};

// Every relayed answer is labelled UTF-8, whatever the upstream said; the
// browser ignores the charset on types that are not text.
const QByteArray Charset = "; charset=utf-8";

// The polyfill's default channel, which the triplet replaces.
const QString DefaultOnid = QStringLiteral("'onid': 1");
const QString DefaultTsid = QStringLiteral("'tsid': 1019");
const QString DefaultSid = QStringLiteral("'sid': 10301");

// Replaces only the first occurrence; text without it is returned unchanged.
QByteArray ReplaceFirst(const QByteArray &AText, const QByteArray &AWhat, const QByteArray &ABy)
{
    const qsizetype at = AText.indexOf(AWhat);
    if (at < 0)
        return AText;
    QByteArray result = AText;
    result.replace(at, AWhat.size(), ABy);
    return result;
}

// An empty type counts as text, so a body with no declared type still gets the text patch.
bool IsTextualType(const QByteArray &AMediaType)
{
    const QByteArray t = AMediaType.toLower();
    return t.startsWith("text/") || t.contains("javascript") || t.contains("json") || t.contains("xml") ||
           t.contains("ecmascript") || t.isEmpty();
}

// Accepts one to five ASCII digits: "12345" passes, while "123456", "1a" and "" fail.
bool IsDecimalPart(const QString &APart)
{
    if (APart.isEmpty() || APart.size() > 5)
        return false;
    for (const QChar c : APart)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

// Example: "text/html; charset=iso-8859-1" gives "text/html". The letter case is kept.
QByteArray MediaType(const QByteArray &AContentType)
{
    const qsizetype semicolon = AContentType.indexOf(';');
    return (semicolon < 0 ? AContentType : AContentType.left(semicolon)).trimmed();
}

bool IsHbbTVMediaType(const QByteArray &AMediaType)
{
    for (const QByteArray &type : HbbTVTypes)
        if (AMediaType == type)
            return true;
    return false;
}

// The upstream charset parameter is dropped in every case; ProcessContent appends its own.
QByteArray MapContentType(const QByteArray &AUpstreamContentType)
{
    const QByteArray type = MediaType(AUpstreamContentType);
    return IsHbbTVMediaType(type) ? QByteArrayLiteral("application/xhtml+xml") : type;
}

// Checked in order: HbbTV types, markup types, exactly application/javascript, then textual types.
// So text/javascript is classified as Text and receives the text patch, not Script.
TContentKind ClassifyContent(const QByteArray &AMediaType)
{
    if (IsHbbTVMediaType(AMediaType))
        return TContentKind::Markup;
    for (const QByteArray &type : MarkupTypes)
        if (AMediaType == type)
            return TContentKind::Markup;
    if (AMediaType == "application/javascript")
        return TContentKind::Script;
    return IsTextualType(AMediaType) ? TContentKind::Text : TContentKind::Binary;
}

bool UsesOipfObjects(const QByteArray &AText)
{
    for (const QByteArray &marker : ApplicationMarkers)
        if (AText.contains(marker))
            return true;
    return false;
}

QByteArray InjectScript(const QByteArray &AText, const QByteArray &ATag, const QByteArray &ASrc)
{
    // An empty tag would match at position 0 and put the script before the document, so the text
    // is returned unchanged.
    if (ATag.isEmpty())
        return AText;
    // Only the first occurrence: the same text later in the document sits in
    // a script's string or a comment, where an inserted element with line
    // breaks would break the application's own script.
    return ReplaceFirst(AText, ATag,
                        ATag + "\r\n<script type=\"text/javascript\" src=\"" + ASrc + "\"></script>\r\n");
}

QByteArray InjectPlayerScripts(const QByteArray &AText)
{
    // The tag runs from "<head" to the next '>' with its attributes, for example <head
    // profile="x">. The search for '>' starts after the five characters of "<head".
    const qsizetype start = AText.indexOf("<head");
    if (start < 0)
        return AText;
    // A head tag that never closes runs to the end of the text.
    const qsizetype close = AText.indexOf('>', start + 5);
    // With no closing '>', the tag is the rest of the text, so the insertions land at its end.
    const QByteArray tag = close < 0 ? AText.mid(start) : AText.mid(start, close - start + 1);
    // Each insertion goes directly after the tag, so the second one (the
    // polyfill) ends up first: the application's objects exist before Shaka
    // Player or the application's own scripts look for them.
    QByteArray result = InjectScript(AText, tag, "/shaka-player.compiled.js");
    return InjectScript(result, tag, "/hbbtv.js");
}

// Markup gets one literal first-occurrence patch and other text another. Text without the marker
// passes through unchanged.
QByteArray PatchApplication(const QByteArray &AText, bool AMarkup)
{
    if (AMarkup)
        return ReplaceFirst(AText, "environment=\"local\",", "environment=\"prod\",");
    return ReplaceFirst(AText, "this.initCookieBanner", "this.initMediathek");
}

TRelayedContent ProcessContent(const QByteArray &AUpstreamContentType, const QByteArray &ABody)
{
    TRelayedContent content;
    const QByteArray type = MapContentType(AUpstreamContentType);
    // Without a type the server's default applies rather than a bare charset.
    if (!type.isEmpty())
        content.ContentType = type + Charset;
    content.Kind = ClassifyContent(type);
    switch (content.Kind) {
    case TContentKind::Markup:
        // Scripts are injected only into documents detected as applications, but every markup
        // document gets the environment patch.
        content.IsApplication = UsesOipfObjects(ABody);
        content.Body = PatchApplication(content.IsApplication ? InjectPlayerScripts(ABody) : ABody, true);
        break;
    case TContentKind::Text:
        content.Body = PatchApplication(ABody, false);
        break;
    case TContentKind::Script:
    case TContentKind::Binary:
        // Scripts and binary bodies are relayed byte for byte.
        content.Body = ABody;
        break;
    }
    return content;
}

// Each part is validated on its own, and missing parts are empty. Example: "123.45.6789" gives
// three parts, while "123..x" gives Onid "123" and empty Tsid and Sid.
TTriplet SplitTriplet(const QString &ATriplet)
{
    const QStringList parts = ATriplet.split(QLatin1Char('.'));
    auto part = [&parts](int AIndex) {
        const QString p = AIndex < parts.size() ? parts.at(AIndex).trimmed() : QString();
        return IsDecimalPart(p) ? p : QString();
    };
    return TTriplet{part(0), part(1), part(2)};
}

// QString::replace changes every occurrence of a default. A part that is empty or invalid leaves
// its default in place.
QString SubstituteChannel(const QString &AText, const QString &ATriplet)
{
    if (ATriplet.isEmpty())
        return AText;
    const TTriplet t = SplitTriplet(ATriplet);
    QString result = AText;
    if (!t.Onid.isEmpty())
        result.replace(DefaultOnid, QStringLiteral("'onid': ") + t.Onid);
    if (!t.Tsid.isEmpty())
        result.replace(DefaultTsid, QStringLiteral("'tsid': ") + t.Tsid);
    if (!t.Sid.isEmpty())
        result.replace(DefaultSid, QStringLiteral("'sid': ") + t.Sid);
    return result;
}

// Builds CR LF-joined lines that set currentChannel on the polyfill's namespace object. For
// "1.x.3" the tsid becomes null.
QString ChannelScript(const QString &ATriplet)
{
    if (ATriplet.isEmpty())
        return QString();
    const TTriplet t = SplitTriplet(ATriplet);
    // An unusable part becomes null rather than a gap that breaks the statement.
    auto value = [](const QString &APart) { return APart.isEmpty() ? QStringLiteral("null") : APart; };
    const QStringList lines = {
        QStringLiteral("  window.HBBTV_POLYFILL_NS = window.HBBTV_POLYFILL_NS || {};"),
        QStringLiteral("  window.HBBTV_POLYFILL_NS.currentChannel = {"),
        QStringLiteral("    \"onid\":") + value(t.Onid) + QLatin1Char(','),
        QStringLiteral("    \"tsid\":") + value(t.Tsid) + QLatin1Char(','),
        QStringLiteral("    \"sid\":") + value(t.Sid) + QLatin1Char(','),
        QStringLiteral("  };"),
    };
    return lines.join(QStringLiteral("\r\n"));
}

QString ExtractBaseUrl(const QString &AUrl)
{
    QString url = AUrl;
    const qsizetype query = url.indexOf(QLatin1Char('?'));
    if (query >= 0)
        url.truncate(query);
    const qsizetype slash = url.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    // "http://host" has no directory part: cutting at the scheme's slash
    // would leave "http:/", and relative requests would then name hosts.
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    if (scheme >= 0 && slash <= scheme + 2)
        return url;
    return url.left(slash);
}

QString ParentBaseUrl(const QString &ABase)
{
    if (ABase.isEmpty())
        return QString();
    const QString shorter = ABase.left(ABase.size() - 1);
    const qsizetype slash = shorter.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    const QString kept = shorter.left(slash + 1);
    if (kept == QLatin1String("http://") || kept == QLatin1String("https://"))
        return QString();
    return kept.left(kept.size() - 1);
}

QStringList RelativeCandidates(const QString &ABase, const QByteArray &APath, const QByteArray &AQuery)
{
    QString suffix = QString::fromUtf8(APath);
    if (!AQuery.isEmpty())
        suffix += QLatin1Char('?') + QString::fromUtf8(AQuery);
    QStringList candidates{ABase + suffix};
    for (QString base = ParentBaseUrl(ABase); !base.isEmpty(); base = ParentBaseUrl(base))
        candidates << base + suffix;
    return candidates;
}

QString EncodeRelayAddress(const QString &AUrl)
{
    QString encoded;
    encoded.reserve(AUrl.size() + 8);
    for (const QChar c : AUrl) {
        if (c == QLatin1Char('%'))
            encoded += QLatin1String("%25");
        else if (c == QLatin1Char('?'))
            encoded += QLatin1String("%3F");
        else if (c == QLatin1Char('#'))
            encoded += QLatin1String("%23");
        else
            encoded += c;
    }
    return encoded;
}

// Undoes EncodeRelayAddress. Only %25, %3F and %23 are decoded, in either letter case; any other
// escape is kept as written.
QByteArray DecodeRelayAddress(const QByteArray &AQuery)
{
    QByteArray decoded;
    decoded.reserve(AQuery.size());
    for (qsizetype i = 0; i < AQuery.size(); ++i) {
        if (AQuery.at(i) == '%' && i + 2 < AQuery.size()) {
            const QByteArray code = AQuery.mid(i + 1, 2).toUpper();
            const char plain = code == "25" ? '%' : code == "3F" ? '?' : code == "23" ? '#' : '\0';
            if (plain) {
                decoded += plain;
                i += 2;
                continue;
            }
        }
        decoded += AQuery.at(i);
    }
    return decoded;
}

bool IsAllowedDestination(const QString &AAddress, int APort, const QString &AServiceBase, int AOwnPort)
{
    const Platform::TAddressKind kind = Platform::ClassifyAddress(AAddress);
    if (kind == Platform::TAddressKind::Public)
        return true;
    if (kind != Platform::TAddressKind::Loopback || APort <= 0 || APort == AOwnPort)
        return false;
    // Tests and the demo run the services on this machine: that one port on
    // loopback stays reachable, nothing else there.
    const QUrl service(AServiceBase);
    if (!service.isValid() || (service.scheme() != QLatin1String("http") && service.scheme() != QLatin1String("https")))
        return false;
    const QString host = service.host().toLower();
    const bool loopbackService = host == QLatin1String("localhost") ||
                                 Platform::ClassifyAddress(host) == Platform::TAddressKind::Loopback;
    return loopbackService && service.port(service.scheme() == QLatin1String("https") ? 443 : 80) == APort;
}

} // namespace HbbTV

// ---------------------------------------------------------------- THbbTVRelay

THbbTVRelay::THbbTVRelay(const QString &AMimeMapFile)
    : FMimeMapFile(AMimeMapFile)
{
    // Reads the saved application URLs, one per line, in the local 8-bit encoding that SaveMimeMap
    // writes. No file name or an unreadable file leaves the list empty.
    if (FMimeMapFile.isEmpty())
        return;
    QFile file(FMimeMapFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            FMimeMap << QString::fromLocal8Bit(line);
    }
}

THbbTVRelay::~THbbTVRelay()
{
    // The classification threads call into this object, so each is joined before the members go.
    // The list is taken under FWorkerLock but joined outside it, so the lock is not held while
    // waiting.
    std::vector<TWorker> workers;
    {
        std::lock_guard<std::mutex> lock(FWorkerLock);
        workers.swap(FWorkers);
    }
    for (TWorker &worker : workers)
        if (worker.Thread.joinable())
            worker.Thread.join();
}

void THbbTVRelay::SetAddressPolicy(TAddressPolicy APolicy)
{
    std::lock_guard<std::mutex> lock(FLock);
    FPolicy = std::move(APolicy);
}

bool THbbTVRelay::IsAllowedAddress(const QString &AAddress, int APort) const
{
    int port;
    {
        std::lock_guard<std::mutex> lock(FLock);
        port = FPort;
    }
    // The port is read under the lock at call time, so a later SetPort also changes what the
    // default policy refuses.
    return HbbTV::IsAllowedDestination(AAddress, APort, ServiceUrls::MiddlewareApi(), port);
}

// A policy set through SetAddressPolicy takes precedence. The default captures this, so it must
// not be used after the relay is destroyed.
THbbTVRelay::TAddressPolicy THbbTVRelay::CurrentPolicy() const
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FPolicy)
            return FPolicy;
    }
    return [this](const QString &AAddress, int APort) { return IsAllowedAddress(AAddress, APort); };
}

void THbbTVRelay::SetPort(int APort)
{
    std::lock_guard<std::mutex> lock(FLock);
    FPort = APort;
}

void THbbTVRelay::SetCommunicationLayer(const QString &AScript)
{
    std::lock_guard<std::mutex> lock(FLock);
    FCommunicationLayer = AScript;
}

void THbbTVRelay::SetUserAgent(const QString &AUserAgent)
{
    std::lock_guard<std::mutex> lock(FLock);
    FUserAgent = AUserAgent;
}

void THbbTVRelay::SetOnLoadError(std::function<void()> AHandler)
{
    std::lock_guard<std::mutex> lock(FLock);
    FOnLoadError = std::move(AHandler);
}

void THbbTVRelay::SetChannel(bool AIsRadio, const QString &ATriplet)
{
    std::lock_guard<std::mutex> lock(FLock);
    FIsRadio = AIsRadio;
    FHbbTVTriplet = ATriplet;
}

// Empty until a port is set. Serve compares the base URL with this address to recognise local
// pages.
QString THbbTVRelay::LocalBaseUrl() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FPort > 0 ? QStringLiteral("http://localhost:%1").arg(FPort) : QString();
}

QString THbbTVRelay::BaseUrl() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FBaseUrl;
}

void THbbTVRelay::SetBaseUrl(const QString &ABaseUrl)
{
    std::lock_guard<std::mutex> lock(FLock);
    FBaseUrl = ABaseUrl;
}

bool THbbTVRelay::IsRadio() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FIsRadio;
}

QString THbbTVRelay::Triplet() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FHbbTVTriplet;
}

// Serve's "/referrer" path decodes the address again and relays it.
QString THbbTVRelay::ReferrerUrl(const QString &AUrl) const
{
    return LocalBaseUrl() + QStringLiteral("/referrer?") + HbbTV::EncodeRelayAddress(AUrl);
}

QString THbbTVRelay::ChannelScript() const
{
    return HbbTV::ChannelScript(Triplet());
}

QString THbbTVRelay::SubstituteChannel(const QString &AText) const
{
    return HbbTV::SubstituteChannel(AText, Triplet());
}

QString THbbTVRelay::HbbTVScript() const
{
    QFile file(QStringLiteral(":/scripts/hbbtv-polyfill.js"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Served with CR LF line ends, whatever the resource was stored with.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    // A final newline leaves an empty last piece. Dropping it makes the text end in exactly one CR
    // LF.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QString layer;
    {
        std::lock_guard<std::mutex> lock(FLock);
        layer = FCommunicationLayer;
    }
    QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    // The communication layer is placed first, then the channel defaults are substituted in the
    // combined text.
    text.replace(QStringLiteral("%GetCommunicationLayer%"), layer);
    return SubstituteChannel(text);
}

bool THbbTVRelay::IsOwnServer(const QString &AUrl) const
{
    int port;
    {
        std::lock_guard<std::mutex> lock(FLock);
        port = FPort;
    }
    if (port <= 0)
        return false;
    const QUrl url(AUrl);
    if (url.port(url.scheme() == QLatin1String("https") ? 443 : 80) != port)
        return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || host.startsWith(QLatin1String("127.")) ||
           host == QLatin1String("::1") || host == QLatin1String("0.0.0.0");
}

void THbbTVRelay::Serve(const QByteArray &APath, const QByteArray &AQuery, TRelayAnswer &AAnswer)
{
    // The answer goes back as RelayUrl left it, whether the relay succeeded or failed.
    if (APath == "/xhrOpen") {
        RelayUrl(QString::fromUtf8(HbbTV::DecodeRelayAddress(AQuery)), AAnswer);
        return;
    }
    if (APath == "/referrer") {
        const QString url = QString::fromUtf8(HbbTV::DecodeRelayAddress(AQuery));
        if (!RelayUrl(url, AAnswer)) {
            // An application address that now answers with an HTTP error
            // leaves the cache, so the next visit asks the server again; a
            // failed transfer (offline, time-out) keeps it.
            if (AAnswer.FromUpstream && AAnswer.Status >= 400)
                Forget(url);
            std::function<void()> onLoadError;
            {
                std::lock_guard<std::mutex> lock(FLock);
                onLoadError = FOnLoadError;
            }
            if (onLoadError) {
                try {
                    onLoadError();
                } catch (...) {
                    // The handler belongs to the window; the worker goes on.
                }
            }
        }
        // The base URL follows the requested address even when loading failed, so the page's
        // relative requests still resolve against it.
        SetBaseUrl(HbbTV::ExtractBaseUrl(url));
        return;
    }
    if (APath == "/hbbtv.js") {
        AAnswer.Status = 200;
        AAnswer.ContentType = "application/javascript; charset=utf-8";
        AAnswer.Body = HbbTVScript().toUtf8();
        AAnswer.HasBody = true;
        return;
    }

    // A relative resource of the current application document. The local
    // pages have none, and nothing is ever looked up on the local disk.
    const QString base = BaseUrl();
    // When the base is the local server itself, nothing is relayed and AAnswer stays as the caller
    // passed it.
    if (base == LocalBaseUrl())
        return;
    const QStringList candidates = HbbTV::RelativeCandidates(base, APath, AQuery);
    for (const QString &candidate : candidates)
        if (RelayUrl(candidate, AAnswer))
            return;
    // Only the last candidate, the one at the host root, is logged.
    Platform::DebugOutput(QStringLiteral("Error loading: ") + candidates.last());
}

bool THbbTVRelay::RelayUrl(const QString &AUrl, TRelayAnswer &AAnswer)
{
    // Only web addresses: the relay must never hand out local files, and a
    // request to the local server itself would only tie up another worker.
    if (!AUrl.startsWith(QLatin1String("http")) || IsOwnServer(AUrl))
        return false;

    THttpRequest request;
    request.Url = AUrl;
    request.FollowRedirects = true;
    // The response time-out: two seconds without data end a stalled resource,
    // while a large one that keeps arriving may take longer; the overall
    // limit only keeps a trickle from holding a worker for ever.
    request.StallTimeoutMs = 2000;
    request.ConnectTimeoutMs = 2000;
    request.TimeoutMs = 60000;
    request.MaxBodyBytes = MaxRelayedBytes;
    request.AllowAddress = CurrentPolicy();
    {
        std::lock_guard<std::mutex> lock(FLock);
        request.UserAgent = FUserAgent;
    }
    THttpResponse response;
    try {
        // Any exception becomes a default-constructed response, handled like any other result.
        response = HttpClient().Execute(request);
    } catch (...) {
        response = THttpResponse();
    }
    // Body and type are reset on every attempt, so a failed candidate in Serve's loop carries
    // nothing over from an earlier one. Status is set on every path below.
    AAnswer.Body.clear();
    AAnswer.HasBody = false;
    AAnswer.ContentType.clear();
    AAnswer.FromUpstream = false;
    if (response.Refused || response.TooLarge) {
        // The page sees a failed request and the reason; the user's network
        // stays out of its reach.
        const QString reason = response.Refused ? QStringLiteral("Relay refused a non-public address: ")
                                                : QStringLiteral("Relay reply too large: ");
        Platform::DebugOutput(reason + AUrl + QStringLiteral(" (") + response.Error + QLatin1Char(')'));
        AAnswer.Status = response.Refused ? 403 : 502;
        AAnswer.ContentType = "text/plain; charset=utf-8";
        AAnswer.Body = (response.Refused ? QByteArrayLiteral("Relay refused: address not public")
                                         : QByteArrayLiteral("Relay refused: reply too large"));
        AAnswer.HasBody = true;
        return false;
    }
    // An incomplete transfer answers 404 with FromUpstream false, so the "/referrer" path keeps
    // the address in the list.
    if (!response.Transferred) {
        AAnswer.Status = 404;
        return false;
    }
    AAnswer.Status = response.Status;
    AAnswer.FromUpstream = true;
    // Any status other than 200, or an empty body, counts as failure. FromUpstream is still true,
    // so Serve can tell an HTTP error from a failed transfer.
    if (response.Status != 200 || response.Body.isEmpty())
        return false;

    // Of several Content-Type headers the last one counts.
    QByteArray contentType;
    for (const auto &header : response.Headers)
        if (header.first.compare("Content-Type", Qt::CaseInsensitive) == 0)
            contentType = header.second;
    if (contentType.isEmpty())
        contentType = response.ContentType;

    HbbTV::TRelayedContent content = HbbTV::ProcessContent(contentType, response.Body);
    // An application document moves the base URL to its own directory, where its relative
    // resources are then looked for.
    if (content.IsApplication)
        SetBaseUrl(HbbTV::ExtractBaseUrl(AUrl));
    AAnswer.ContentType = std::move(content.ContentType);
    AAnswer.Body = std::move(content.Body);
    AAnswer.HasBody = true;
    return true;
}

QString THbbTVRelay::CacheKey(const QString &AUrl)
{
    const qsizetype question = AUrl.indexOf(QLatin1Char('?'));
    return question < 0 ? AUrl : AUrl.left(question);
}

bool THbbTVRelay::IsKnownApplication(const QString &AUrl) const
{
    // Only addresses containing an http or https scheme are looked up, and the match ignores
    // letter case.
    if (!AUrl.contains(QLatin1String("http://")) && !AUrl.contains(QLatin1String("https://")))
        return false;
    const QString key = CacheKey(AUrl);
    std::lock_guard<std::mutex> lock(FLock);
    return FMimeMap.contains(key, Qt::CaseInsensitive);
}

void THbbTVRelay::Forget(const QString &AUrl)
{
    const QString key = CacheKey(AUrl);
    std::lock_guard<std::mutex> lock(FLock);
    // Exact matches go first. Only when there are none are case-insensitive matches removed,
    // walking backwards so removeAt leaves the indices still to be checked unchanged.
    if (FMimeMap.removeAll(key) == 0) {
        // Stored with other letters' case.
        for (qsizetype i = FMimeMap.size() - 1; i >= 0; --i)
            if (FMimeMap.at(i).compare(key, Qt::CaseInsensitive) == 0)
                FMimeMap.removeAt(i);
    }
}

bool THbbTVRelay::IsHbbTVApplication(const QString &AUrl)
{
    if (!AUrl.contains(QLatin1String("http://")) && !AUrl.contains(QLatin1String("https://")))
        return false;
    if (IsKnownApplication(AUrl))
        return true;
    // Positive results are remembered, negative ones are not, so a non-application is fetched
    // again on every check.
    const QString key = CacheKey(AUrl);
    bool isApplication = false;
    try {
        // Any address may be navigated to: of a huge or endless body only the
        // first part is read, which is where an application declares itself.
        constexpr qsizetype MaxClassifiedBytes = 4 * 1024 * 1024;
        QByteArray body;
        bool enough = false;
        THttpRequest request;
        request.Url = AUrl;
        request.TimeoutMs = ClassifyTimeoutMs;
        request.ConnectTimeoutMs = std::min(2000, ClassifyTimeoutMs);
        request.MaxBodyBytes = 2 * MaxClassifiedBytes;  // the reader below stops at half
        request.AllowAddress = CurrentPolicy();
        // The callback returns false once 4 MiB have arrived. enough records this, so a 2xx answer
        // with enough set is examined like a completed transfer.
        request.OnData = [&body, &enough](const char *AData, size_t ASize) {
            body.append(AData, static_cast<qsizetype>(ASize));
            enough = body.size() >= MaxClassifiedBytes;
            return !enough;
        };
        const THttpResponse response = HttpClient().Execute(request);
        // Only a real answer counts: an error page (4xx, 5xx) may carry any
        // type and text and is never an application.
        const bool answered = response.Status >= 200 && response.Status < 300;
        if (answered && (response.Transferred || enough)) {
            QByteArray contentType;
            for (const auto &header : response.Headers)
                if (header.first.compare("Content-Type", Qt::CaseInsensitive) == 0)
                    contentType = header.second;
            // The last Content-Type header counts. Either a declared HbbTV type or a marker in the
            // body makes the address an application.
            isApplication = HbbTV::IsHbbTVMediaType(HbbTV::MediaType(contentType)) ||
                            HbbTV::UsesOipfObjects(body);
        }
        if (response.Refused)
            Platform::DebugOutput(QStringLiteral("Application check refused a non-public address: ") + AUrl);
    } catch (...) {
        isApplication = false;
    }
    // Duplicates are avoided ignoring letter case.
    if (isApplication) {
        std::lock_guard<std::mutex> lock(FLock);
        if (!FMimeMap.contains(key, Qt::CaseInsensitive))
            FMimeMap << key;
    }
    return isApplication;
}

void THbbTVRelay::ClassifyAsync(const QString &AUrl, std::function<void(bool)> ADone)
{
    std::lock_guard<std::mutex> lock(FWorkerLock);
    // Threads of earlier checks that have ended are joined here.
    for (auto it = FWorkers.begin(); it != FWorkers.end();) {
        if (it->Done->load()) {
            if (it->Thread.joinable())
                it->Thread.join();
            it = FWorkers.erase(it);
        } else {
            ++it;
        }
    }
    TWorker worker;
    // Done is shared with the thread, which sets it last. A later ClassifyAsync or the destructor
    // joins the thread.
    worker.Done = std::make_shared<std::atomic<bool>>(false);
    // The thread gets its own copy of AUrl and takes ownership of the callback. The callback runs
    // on the worker thread, and exceptions from it are swallowed.
    worker.Thread = std::thread([this, AUrl, done = worker.Done, callback = std::move(ADone)] {
        bool result = false;
        try {
            result = IsHbbTVApplication(AUrl);
        } catch (...) {
            result = false;
        }
        try {
            if (callback)
                callback(result);
        } catch (...) {
        }
        done->store(true);
    });
    FWorkers.push_back(std::move(worker));
}

// Writes a snapshot taken under the lock, one entry per CR LF line, in the local 8-bit encoding
// the constructor reads back. Returns false when no file name was given.
bool THbbTVRelay::SaveMimeMap() const
{
    if (FMimeMapFile.isEmpty())
        return false;
    QStringList entries;
    {
        std::lock_guard<std::mutex> lock(FLock);
        entries = FMimeMap;
    }
    QByteArray data;
    for (const QString &entry : entries)
        data += entry.toLocal8Bit() + "\r\n";
    return Platform::WriteFileAtomically(FMimeMapFile, data);
}

QStringList THbbTVRelay::MimeMap() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FMimeMap;
}
