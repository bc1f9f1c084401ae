/*
 * Supplies the glue between the player and its web page. It builds the scripts the page runs,
 * reads the comma-separated state the page reports, formats seek and volume statements, and splits
 * page messages into command and argument. For the local server it sorts request paths into routes
 * and splits request targets. It also screens requests by their Host, Sec-Fetch-Site and Origin
 * headers, compares an access key, and accepts a ClearKey licence address only when it sits on a
 * loopback service host.
 */
#include "media/PlayerProtocol.h"

#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <limits>

namespace PlayerProtocol {

namespace {

// Both prefixes must match the literal texts inside CommunicationLayerScript's sendObjectMessage;
// changing one side alone stops ParsePageMessage from finding commands.
const QString MessagePrefix = QStringLiteral("jsevent://");
const QString CustomDataPrefix = QStringLiteral("customdata://");

// A token of a script result as a number with "." as decimal separator. Empty
// counts as 0; anything else that is not a finite number takes ADefault.
// Read as a double rather than a 32-bit float: live positions are seconds
// since 1970, which a float holds only to about two minutes.
double TokenValue(const QString &AToken, double ADefault)
{
    const QString token = AToken.trimmed();
    // An empty token gives 0, not ADefault: a reply "" yields width 0 rather than 1280.
    if (token.isEmpty())
        return 0.0;
    bool ok = false;
    const double value = token.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return ADefault;
    return value;
}

// Truncates toward zero, clamped to the type's range: a page may report any
// number, and a conversion out of range would be undefined.
template <class T> T Truncate(double AValue)
{
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    // The <= and >= comparisons matter: the int64_t maximum as a double rounds up to 2^63, which
    // the cast could not hold, so that value must take the clamp branch.
    if (AValue <= lo)
        return std::numeric_limits<T>::min();
    if (AValue >= hi)
        return std::numeric_limits<T>::max();
    return static_cast<T>(AValue);
}

int64_t SecondsToTicks(double ASeconds)
{
    // Clamping before the multiplication keeps the product in a range the later conversion can
    // represent.
    const double seconds = std::clamp(ASeconds, -MaxPageSeconds, MaxPageSeconds);
    return Truncate<int64_t>(seconds * static_cast<double>(TicksPerSecond));
}

int VideoSide(double AValue)
{
    return std::clamp(Truncate<int>(AValue), 0, MaxVideoSide);
}

QString Unquoted(const QString &AReply)
{
    QString text = AReply;
    // Every double quote is removed, not only the enclosing pair, since the script result may come
    // back as a quoted string.
    text.remove(QLatin1Char('"'));
    return text;
}

} // namespace

QString CommunicationLayerScript()
{
    static const QStringList lines = {
        QStringLiteral("document.documentElement.style.backgroundColor = \"black\";"),
        QStringLiteral("var sendObjectMessage = function(parameters, customdata = undefined) {"),
        QStringLiteral("  var v = \"jsevent://\" + parameters;"),
        QStringLiteral("  if (customdata) {"),
        QStringLiteral("    v = v + \"customdata://\" + customdata;"),
        QStringLiteral("  }"),
        QStringLiteral("var obj = window.chrome.webview.hostObjects.sync.bridge;"),
        QStringLiteral("  if (obj) {"),
        QStringLiteral("    obj.ObjectMessage = v;"),
        QStringLiteral("  } else {"),
        QStringLiteral("    window.location = v;"),
        QStringLiteral("  }"),
        QStringLiteral("};"),
    };
    return lines.join(QStringLiteral("\r\n"));
}

QString StateScript()
{
    return QStringLiteral(
        "try { video.videoWidth + \",\" + video.videoHeight + \",\"+ video.volume + \",\" + "
        "video.currentTime+\",\" + video.duration+\",\" + video.paused; } catch(err) {};");
}

TPolledState ParseStateReply(const QString &AReply)
{
    QStringList tokens = Unquoted(AReply).split(QLatin1Char(','));
    // Padding to six tokens keeps the indexing below in range; for "1920,1080" the missing tokens
    // are empty, so volume, position and duration read 0 and the state is Playing.
    while (tokens.size() < 6)
        tokens.append(QString());

    TPolledState state;
    // A token such as "undefined" fails to parse and takes the default, here 1280.
    state.VideoWidth = VideoSide(TokenValue(tokens[0], 1280.0));
    state.VideoHeight = VideoSide(TokenValue(tokens[1], 720.0));
    state.Volume = static_cast<float>(std::clamp(TokenValue(tokens[2], 1.0), 0.0, 1.0));
    state.Position = SecondsToTicks(TokenValue(tokens[3], 0.0));
    state.Duration = SecondsToTicks(TokenValue(tokens[4], 0.0));
    // Only the exact text "true" from video.paused means Stopped; "false", empty or anything else
    // counts as Playing.
    state.State = tokens[5] == QLatin1String("true") ? TMediaState::Stopped : TMediaState::Playing;
    return state;
}

TPolledState ParseStateReply(const QByteArray &AReply)
{
    return ParseStateReply(QString::fromUtf8(AReply));
}

TLiveWindow LiveWindow(int64_t APosition, int64_t AStartTime, int64_t ALiveTimeStart, uint64_t ATickNow,
                       uint64_t ALiveTickStart)
{
    TLiveWindow window;
    // The unsigned subtraction wraps modulo 2^64, so the elapsed milliseconds stay correct across
    // a wrap of the tick counter.
    const int64_t elapsedMs = static_cast<int64_t>(ATickNow - ALiveTickStart);
    window.Position = APosition - AStartTime;
    // Example: a live start 10 s after AStartTime plus 1500 ms elapsed gives a duration of 11.5 s
    // in ticks.
    window.Duration = (ALiveTimeStart - AStartTime) + elapsedMs * TicksPerSecond / 1000;
    return window;
}

int64_t ParseTimeReply(const QString &AReply)
{
    // Only the first comma-separated field is read, so "12.5,x" gives 12.5 s.
    const QString first = Unquoted(AReply).section(QLatin1Char(','), 0, 0);
    return SecondsToTicks(TokenValue(first, 0.0));
}

// Formatted without the user's locale: a German locale would write a decimal
// comma (and group separators), which the page reads as a different statement.
QString SeekStatement(int64_t APosition)
{
    const double seconds = static_cast<double>(APosition) / static_cast<double>(TicksPerSecond);
    // Two fixed decimals, so a position of 1.5 s becomes "video.currentTime = 1.50;".
    return QStringLiteral("video.currentTime = %1;").arg(QString::number(seconds, 'f', 2));
}

QString VolumeStatement(double AVolume)
{
    return QStringLiteral("video.volume = %1;").arg(QString::number(AVolume, 'f', 2));
}

bool IsPageMessage(const QString &AUrl)
{
    // The prefix may appear anywhere in the address, matching ParsePageMessage's search.
    return AUrl.contains(MessagePrefix);
}

TPageMessage ParsePageMessage(const QString &AMessage)
{
    QString text = AMessage;
    const int start = text.indexOf(MessagePrefix);
    // Without the prefix the text is empty, which gives an empty Command.
    text = start < 0 ? QString() : text.mid(start + MessagePrefix.size());
    // Custom data follows the closing parenthesis; it is no part of the argument.
    const int custom = text.indexOf(CustomDataPrefix);
    if (custom >= 0)
        text.truncate(custom);

    TPageMessage message;
    const int open = text.indexOf(QLatin1Char('('));
    if (open < 0) {
        message.Command = text;
        return message;
    }
    message.Command = text.left(open);
    message.Argument = text.mid(open + 1);
    // Only one trailing ")" is chopped, so inner parentheses of the argument stay.
    if (message.Argument.endsWith(QLatin1Char(')')))
        message.Argument.chop(1);
    return message;
}

TLocalRoute MatchRoute(const QByteArray &APath)
{
    if (APath == "/")
        return TLocalRoute::Root;
    if (APath == "/xhrOpen")
        return TLocalRoute::XhrOpen;
    if (APath == "/referrer")
        return TLocalRoute::Referrer;
    if (APath == "/hbbtv.js")
        return TLocalRoute::HbbTVScript;
    if (APath == "/shaka-player.compiled.js")
        return TLocalRoute::Shaka;
    if (APath == "/shaka-player.compiled.map")
        return TLocalRoute::ShakaMap;
    // Any other path, the empty one included, goes to the relay as a relative resource.
    return TLocalRoute::Relative;
}

void SplitTarget(const QByteArray &ATarget, QByteArray &APath, QByteArray &AQuery)
{
    // The split is at the first "?"; any later "?" stays in the query, and neither part is
    // decoded.
    const int q = ATarget.indexOf('?');
    if (q < 0) {
        APath = ATarget;
        AQuery.clear();
    } else {
        APath = ATarget.left(q);
        AQuery = ATarget.mid(q + 1);
    }
}

bool IsAllowedHost(const QByteArray &AHostHeader, int APort)
{
    // Port 0 means there is no server yet, so every host is refused.
    if (APort <= 0)
        return false;
    const QByteArray host = AHostHeader.trimmed().toLower();
    const QByteArray port = ':' + QByteArray::number(APort);
    // Only an exact "host:port" matches; a Host without the port is refused.
    return host == "localhost" + port || host == "127.0.0.1" + port;
}

bool IsAllowedRequestSite(const QByteArray &ASecFetchSite, const QByteArray &AOrigin, int APort)
{
    const QByteArray site = ASecFetchSite.trimmed().toLower();
    // An absent header, or the values "same-origin" or "none", passes on to the Origin check.
    if (site == "cross-site" || site == "same-site")
        return false;
    const QByteArray origin = AOrigin.trimmed().toLower();
    if (origin.isEmpty())
        return true;
    const QByteArray port = ':' + QByteArray::number(APort);
    return origin == "http://localhost" + port || origin == "http://127.0.0.1" + port;
}

bool IsAllowedAccess(const QByteArray &AValue, const QByteArray &AKey)
{
    // An empty key refuses every value.
    if (AKey.isEmpty() || AValue.size() != AKey.size())
        return false;
    unsigned char diff = 0;
    // The loop runs over every byte without stopping at the first difference, so its running time
    // does not depend on where a mismatch lies.
    for (qsizetype i = 0; i < AKey.size(); ++i)
        diff |= static_cast<unsigned char>(AValue.at(i) ^ AKey.at(i));
    return diff == 0;
}

QString ClearKeyLicenceUrl(const QString &ALicence, const QString &AServiceBase)
{
    const QUrl licence(ALicence);
    const QUrl service(AServiceBase);
    if (!licence.isValid() || !service.isValid() || licence.scheme() != service.scheme())
        return QString();
    const QString host = service.host().toLower();
    // QUrl gives an IPv6 host without brackets, hence the comparison with "::1".
    const bool loopback = host == QLatin1String("localhost") || host == QLatin1String("::1") ||
                          host.startsWith(QLatin1String("127."));
    const int defaultPort = service.scheme() == QLatin1String("https") ? 443 : 80;
    if (!loopback || licence.host().toLower() != host || licence.port(defaultPort) != service.port(defaultPort))
        return QString();
    return ALicence;
}

} // namespace PlayerProtocol
