// The HbbTV relay rewrites whatever an application server sends before the
// browser sees it: content classification, script injection, the patches,
// the channel texts from the middleware's triplet and the walk up the
// application's directories for relative requests.
//
// Input: a Content-Type line, a NUL byte, the body (without a NUL the input
// is the body of an HbbTV document).

#include "FuzzSupport.h"
#include "media/HbbTVRelay.h"
#include "platform/NetworkAddress.h"

using namespace HbbTV;

namespace {

// The polyfill's channel texts, as the relay finds them in its script.
const QString Polyfill = QStringLiteral("var ch = {'onid': 1, 'tsid': 1019, 'sid': 10301};");

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray input = FuzzBytes(AData, ASize);
    const qsizetype split = input.indexOf('\0');
    const QByteArray contentType = split < 0 ? QByteArray("application/vnd.hbbtv.xhtml+xml") : input.left(split);
    const QByteArray body = split < 0 ? input : input.mid(split + 1);

    const TRelayedContent content = ProcessContent(contentType, body);
    // Without an upstream type the server's default applies; any other type
    // goes out with the charset the relay converts to.
    if (MapContentType(contentType).isEmpty())
        FuzzCheck(content.ContentType.isEmpty(), "a content type made up for an upstream reply without one");
    else
        FuzzCheck(content.ContentType.endsWith("; charset=utf-8"), "relayed content without its charset");
    InjectPlayerScripts(body);
    PatchApplication(body, true);
    PatchApplication(body, false);
    UsesOipfObjects(body);

    // The triplet comes from the middleware and ends up unquoted in scripts.
    const QString triplet = QString::fromUtf8(body.left(64));
    const TTriplet parts = SplitTriplet(triplet);
    for (const QString &part : {parts.Onid, parts.Tsid, parts.Sid}) {
        bool number = false;
        part.toUInt(&number);
        FuzzCheck(part.isEmpty() || (number && part.size() <= 5), "a triplet part that is not a number");
        for (QChar c : part)
            FuzzCheck(c >= QLatin1Char('0') && c <= QLatin1Char('9'), "a triplet part that is not a number");
    }
    SubstituteChannel(Polyfill, triplet);
    ChannelScript(triplet);

    const QString address = QString::fromUtf8(body.left(512));
    // The walk up must end, or a relative request would never be answered.
    for (QString base = ExtractBaseUrl(address); !base.isEmpty();) {
        const QString parent = ParentBaseUrl(base);
        FuzzCheck(parent.size() < base.size(), "the walk up the directories does not get shorter");
        base = parent;
    }
    QByteArray path = contentType.left(256), query;
    RelativeCandidates(ExtractBaseUrl(address), path, query);
    FuzzCheck(DecodeRelayAddress(EncodeRelayAddress(address).toUtf8()) == address.toUtf8(),
              "an application address changed on its way through the local server");

    // Connections of the relay: only public addresses, and loopback only as
    // the sandbox's own port, never the player's.
    const QString peer = QString::fromUtf8(contentType.left(64));
    const int port = static_cast<int>(static_cast<unsigned char>(body.isEmpty() ? 0 : body.at(0))) + 8000;
    if (IsAllowedDestination(peer, port, QStringLiteral("http://127.0.0.1:8099"), 8100)) {
        const Platform::TAddressKind kind = Platform::ClassifyAddress(peer);
        FuzzCheck(kind == Platform::TAddressKind::Public || (kind == Platform::TAddressKind::Loopback && port == 8099),
                  "a relay connection to a non-public address");
    }
    FuzzCheck(!IsAllowedDestination(peer, 8100, QStringLiteral("http://127.0.0.1:8100"), 8100) ||
                  Platform::ClassifyAddress(peer) == Platform::TAddressKind::Public,
              "a relay connection to the player's own server");
    return 0;
}
