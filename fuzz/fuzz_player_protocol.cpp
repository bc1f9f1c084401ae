// What the web player host reads from its page and from requests to its local
// server: the state poll's reply, time replies, page messages, request
// targets and the Host header. The page runs whatever a stream or an HbbTV
// application puts into it, and any local program can send requests.

#include "FuzzSupport.h"
#include "media/PlayerProtocol.h"

using namespace PlayerProtocol;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray bytes = FuzzBytes(AData, ASize);
    const QString text = QString::fromUtf8(bytes);

    const TPolledState state = ParseStateReply(bytes);
    // Whatever a page reports stays in bounds that arithmetic cannot overflow.
    const int64_t maxTicks = static_cast<int64_t>(MaxPageSeconds) * TicksPerSecond;
    FuzzCheck(state.VideoWidth >= 0 && state.VideoWidth <= MaxVideoSide && state.VideoHeight >= 0 &&
                  state.VideoHeight <= MaxVideoSide,
              "a picture size out of bounds");
    FuzzCheck(state.Volume >= 0.0f && state.Volume <= 1.0f, "a volume out of bounds");
    FuzzCheck(state.Position >= -maxTicks && state.Position <= maxTicks && state.Duration >= -maxTicks &&
                  state.Duration <= maxTicks,
              "a time out of bounds");
    LiveWindow(state.Position, -state.Duration, state.Duration, 0, 0);
    SeekStatement(state.Position);
    VolumeStatement(state.Volume);
    SeekStatement(ParseTimeReply(text));

    if (IsPageMessage(text))
        ParsePageMessage(text);

    QByteArray path, query;
    SplitTarget(bytes, path, query);
    FuzzCheck(!path.contains('?'), "a request path keeps its query");
    MatchRoute(path);

    // Only this server's own names may pass, or a web page could reach it
    // through a name that resolves to the loopback address.
    if (IsAllowedHost(bytes, 7101)) {
        const QByteArray host = bytes.trimmed().toLower();
        FuzzCheck(host == "localhost:7101" || host == "127.0.0.1:7101", "a foreign Host header passed");
    }
    // The access key compares whole values only.
    if (IsAllowedAccess(bytes, "0123456789abcdef"))
        FuzzCheck(bytes == "0123456789abcdef", "a wrong access key passed");
    const QString clearKey = ClearKeyLicenceUrl(text, QStringLiteral("http://127.0.0.1:8099"));
    FuzzCheck(clearKey.isEmpty() || clearKey == text, "a ClearKey address other than the licence address");
    return 0;
}
