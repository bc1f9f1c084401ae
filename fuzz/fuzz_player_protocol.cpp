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
    return 0;
}
