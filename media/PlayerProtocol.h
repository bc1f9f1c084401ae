#pragma once
// The texts the web player host exchanges with its page and its local server:
// state replies, seek and volume statements, page messages, base addresses,
// the route table and the Host check. Pure functions on Qt Core only, so the
// unit tests and the fuzz targets use them without a web engine.

#include "media/MediaState.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace PlayerProtocol {

// Media time unit: 100 ns.
constexpr int64_t TicksPerSecond = 10000000;
// Marker of a live calibration value not measured yet (2^31, deliberately positive).
constexpr int64_t NotMeasured = 2147483648LL;
// Shaka Player reports a live stream's duration as 2^32 seconds.
constexpr int64_t LiveDuration = 4294967296LL * TicksPerSecond;
// Times from a page are clamped to +-2^34 s (beyond any programme, above the
// live marker and live positions in seconds since 1970), so sums and
// differences of two of them stay far inside 64 bits.
constexpr double MaxPageSeconds = 17179869184.0;
// Picture sides from a page are clamped to 0..65535 pixels.
constexpr int MaxVideoSide = 65535;

// The script that replaces "%GetCommunicationLayer%" in the pages and the
// polyfill: defines sendObjectMessage(parameters, customdata).
QString CommunicationLayerScript();

// The statement the state poll runs in the page.
QString StateScript();

// One parsed state reply. Defaults for tokens that are not numbers: width
// 1280, height 720, volume 1.0, position and duration 0; an empty token is 0.
struct TPolledState {
    int VideoWidth = 0;
    int VideoHeight = 0;
    float Volume = 0.0f;
    int64_t Position = 0;   // 100-ns units
    int64_t Duration = 0;   // 100-ns units; LiveDuration for a live stream
    TMediaState State = TMediaState::Playing;
};

// Parses the page's answer to StateScript() ("w,h,volume,time,duration,paused",
// possibly wrapped in double quotes). Never fails: any text gives a state.
// Every number is clamped (sides, volume 0..1, times MaxPageSeconds).
TPolledState ParseStateReply(const QString &AReply);
TPolledState ParseStateReply(const QByteArray &AReply);

// A calibrated live stream's polled position and the seekable window: the
// position counts from the window start AStartTime, and the window grows in
// real time from the length it had at calibration (ALiveTimeStart - AStartTime)
// by the milliseconds passed since ALiveTickStart.
struct TLiveWindow {
    int64_t Position = 0;
    int64_t Duration = 0;
};
TLiveWindow LiveWindow(int64_t APosition, int64_t AStartTime, int64_t ALiveTimeStart, uint64_t ATickNow,
                       uint64_t ALiveTickStart);

// Seconds from the first ","-token of a script result (quotes removed), 0 when
// it is not a number, as 100-ns units.
int64_t ParseTimeReply(const QString &AReply);

// "video.currentTime = 123.45;" and "video.volume = 0.50;" with "." as the
// decimal separator whatever the user's locale.
QString SeekStatement(int64_t APosition);
QString VolumeStatement(double AVolume);

// A message the page sent: "jsevent://" + command + "(" + argument + ")",
// optionally followed by "customdata://" and data.
struct TPageMessage {
    QString Command;
    QString Argument;
};
TPageMessage ParsePageMessage(const QString &AMessage);
bool IsPageMessage(const QString &AUrl);

// The local server's routes, in the order they are tested.
enum class TLocalRoute {
    Root,            // "/": the player page
    XhrOpen,         // "/xhrOpen": HbbTV relay
    Referrer,        // "/referrer": HbbTV relay
    HbbTVScript,     // "/hbbtv.js": HbbTV relay
    Shaka,           // "/shaka-player.compiled.js"
    ShakaMap,        // "/shaka-player.compiled.map": always 404
    Relative         // anything else: relative resource of the HbbTV document
};
TLocalRoute MatchRoute(const QByteArray &APath);

// Splits a request target at its first "?" into path and query, neither decoded.
void SplitTarget(const QByteArray &ATarget, QByteArray &APath, QByteArray &AQuery);

// True when a request's Host header names this server: "localhost" or
// "127.0.0.1" with exactly APort. Anything else (another name that resolves
// here, a missing header) is refused, so that a web page cannot reach the
// server through a rebound DNS name.
bool IsAllowedHost(const QByteArray &AHostHeader, int APort);

// True unless the browser says the request comes from another site: a
// "Sec-Fetch-Site" of "cross-site" or "same-site" (a page on localhost with
// another port is the same site), or an "Origin" other than this server's.
// Only the program's own view, showing pages of this server, may use it, so a
// page in the user's ordinary browser cannot make the relay fetch for it.
bool IsAllowedRequestSite(const QByteArray &ASecFetchSite, const QByteArray &AOrigin, int APort);

// The header the program's own web view adds to every request for the local
// server, carrying a key made anew for each run. Requests without it come
// from other programs on the machine and are refused.
inline constexpr char AccessHeader[] = "X-Lumaro-Access";
// True when AValue is exactly AKey (compared in constant time); an empty key
// admits nothing.
bool IsAllowedAccess(const QByteArray &AValue, const QByteArray &AKey);

// The ClearKey licence address the streaming page is given: ALicence itself
// when it is an address of the services' sandbox on this machine (AServiceBase,
// the configured service address, on a loopback host; its test streams are
// ClearKey-protected), else empty, so a real channel never sends a ClearKey
// request to the Widevine licence service.
QString ClearKeyLicenceUrl(const QString &ALicence, const QString &AServiceBase);

} // namespace PlayerProtocol
