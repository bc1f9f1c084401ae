/*
 * Serves the demo media behind the line-up's stream and licence addresses. A looping 64-second
 * clear rendition on disk, generated once by make_media.sh under GMediaLock, is turned into
 * endless live DASH and HLS streams. Manifests are computed from a shared availability start kept
 * in THeadEndMediaState. Segment numbers past the loop reuse the files, with their MP4 decode
 * times shifted by whole loops. Encrypted channels and the clearkey route get ContentProtection in
 * the manifest and CENC-encrypted segments on the fly. The licence route records each device id
 * and answers with the demo ClearKey key. Control routes read and clear those ids.
 */
#include "MediaRoutes.h"

#include "CencPackager.h"
#include "DemoLineup.h"
#include "HeadEnd.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

// Must match "version" in make_media.sh.
const char *const MediaVersionMark = ".complete-5";
// 32 segments of 2 s each give a loop of 64 s; LoopSeconds is the shift, in seconds, applied per
// completed loop.
constexpr int LoopSegments = 32;        // 64 s in 2-s segments
constexpr int SegmentSeconds = 2;
constexpr qint64 LoopSeconds = LoopSegments * SegmentSeconds;
// Replays reach back up to seven days; the live timeline starts before that.
constexpr qint64 TimelineBackMs = 8LL * 24 * 3600 * 1000;
// This caps the time-shift window at seven days plus one hour, 608400 s, whatever plstart asks
// for.
constexpr qint64 MaxTimeShiftSeconds = 7LL * 24 * 3600 + 3600;
// This is the window, in seconds, offered when the request names no plstart.
constexpr qint64 LiveWindowSeconds = 60;

// The lock is held for the whole script run, so concurrent first requests wait for one generation
// instead of starting the script twice.
std::mutex GMediaLock;  // serialises the generation of the media folder

QByteArray ReadFile(const QString &AName)
{
    QFile f(AName);
    // A missing or unreadable file gives an empty array, and callers take empty as not found; an
    // empty file therefore also reads as missing.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void AllowAnyOrigin(httplib::Response &ARes)
{
    // The player page is served by the client's own local server, so every
    // stream, segment and licence request is cross-origin.
    ARes.set_header("Access-Control-Allow-Origin", "*");
    // Exposing all headers lets the cross-origin player read headers such as Cache-Control and
    // Content-Length.
    ARes.set_header("Access-Control-Expose-Headers", "*");
}

bool SendFile(httplib::Response &ARes, const QString &AFile, const char *AType)
{
    const QByteArray body = ReadFile(AFile);
    // The CORS headers are set before the empty check, so the player can also read a 404 across
    // origins.
    AllowAnyOrigin(ARes);
    if (body.isEmpty()) {
        ARes.status = 404;
        ARes.set_content("not found", "text/plain");
        return false;
    }
    ARes.set_content(body.toStdString(), AType);
    return true;
}

const char *TypeOf(const QString &AName)
{
    if (AName.endsWith(QLatin1String(".mpd")))
        return "application/dash+xml";
    if (AName.endsWith(QLatin1String(".m3u8")))
        return "application/vnd.apple.mpegurl";
    if (AName.endsWith(QLatin1String(".m4a")))
        return "audio/mp4";
    // Representation 1 is the audio track in every manifest here. For example, "seg-1-3.m4s" is
    // audio/mp4 and "seg-0-3.m4s" is video/mp4.
    if (AName.startsWith(QLatin1String("init-1")) || AName.startsWith(QLatin1String("seg-1")))
        return "audio/mp4";
    return "video/mp4";
}

// ------------------------------------------------------------ MP4 patching

quint32 Be32(const QByteArray &A, int AOffset)
{
    // There is no bounds check here: callers must keep AOffset + 4 within A, as WalkBoxes does
    // with its off + 8 test.
    const auto *p = reinterpret_cast<const unsigned char *>(A.constData() + AOffset);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint64 Be64(const QByteArray &A, int AOffset)
{
    return (quint64(Be32(A, AOffset)) << 32) | Be32(A, AOffset + 4);
}

void PutBe32(QByteArray &A, int AOffset, quint32 AValue)
{
    // The most significant byte is written first.
    for (int i = 0; i < 4; ++i)
        A[AOffset + i] = char((AValue >> (24 - 8 * i)) & 0xff);
}

void PutBe64(QByteArray &A, int AOffset, quint64 AValue)
{
    PutBe32(A, AOffset, quint32(AValue >> 32));
    PutBe32(A, AOffset + 4, quint32(AValue));
}

// Calls AVisit(type, offset, size) for every box in [ABegin, AEnd), descending
// into the containers named in AContainers.
template <class F> void WalkBoxes(const QByteArray &A, int ABegin, int AEnd, const F &AVisit)
{
    // Only these containers are entered. Their children, such as mdhd, tfdt and sidx, are reached
    // by recursion, while all other boxes are visited but not opened.
    static const QByteArray containers[] = {"moov", "trak", "mdia", "moof", "traf"};
    int off = ABegin;
    while (off + 8 <= AEnd) {
        qint64 size = Be32(A, off);
        const QByteArray type = A.mid(off + 4, 4);
        int header = 8;
        // Size 1 means a 64-bit size follows the type and the header grows to 16 bytes; size 0
        // means the box runs to the end of the range.
        if (size == 1 && off + 16 <= AEnd) {
            size = qint64(Be64(A, off + 8));
            header = 16;
        } else if (size == 0) {
            size = AEnd - off;
        }
        // A size smaller than its own header, or one that runs past the range, stops the walk.
        // This keeps reads inside the buffer, and since a box always advances by at least 8 bytes
        // the loop cannot spin.
        if (size < header || off + size > AEnd)
            return;
        AVisit(type, off, int(size));
        for (const QByteArray &c : containers)
            if (type == c)
                WalkBoxes(A, off + header, off + int(size), AVisit);
        off += int(size);
    }
}

// The media timescale of an initialisation segment's track (mdhd).
quint32 TrackTimescale(const QByteArray &AInit)
{
    // The result stays 0 when no mdhd is found, and the segment route turns that into a 404.
    quint32 timescale = 0;
    WalkBoxes(AInit, 0, AInit.size(), [&](const QByteArray &AType, int AOff, int ASize) {
        if (AType != "mdhd" || ASize < 32)
            return;
        const int version = quint8(AInit[AOff + 8]);
        // The version byte follows the 8-byte header. Version 1 widens the creation and
        // modification times to 64 bits, so the timescale sits at offset 28 instead of 20.
        timescale = Be32(AInit, AOff + (version == 1 ? 28 : 20));
    });
    return timescale;
}

// Moves a media segment later by AShift track-timescale units: the decode
// time of each fragment and the segment index's earliest presentation time.
void ShiftSegment(QByteArray &ASegment, quint64 AShift)
{
    WalkBoxes(ASegment, 0, ASegment.size(), [&](const QByteArray &AType, int AOff, int ASize) {
        // The first byte after the 8-byte header is the box's version.
        const int version = ASize > 8 ? quint8(ASegment[AOff + 8]) : 0;
        // tfdt carries the base media decode time right after its version and flags, at offset 12;
        // it is 64 bits in version 1 and 32 bits otherwise.
        if (AType == "tfdt") {
            if (version == 1 && ASize >= 20)
                PutBe64(ASegment, AOff + 12, Be64(ASegment, AOff + 12) + AShift);
            else if (ASize >= 16)
                PutBe32(ASegment, AOff + 12, quint32(Be32(ASegment, AOff + 12) + AShift));
        } else if (AType == "sidx") {
            // In sidx, the reference id and timescale come before the earliest presentation time,
            // which sits at offset 20 and is 64 bits in version 1.
            if (version == 1 && ASize >= 28)
                PutBe64(ASegment, AOff + 20, Be64(ASegment, AOff + 20) + AShift);
            else if (ASize >= 24)
                PutBe32(ASegment, AOff + 20, quint32(Be32(ASegment, AOff + 20) + AShift));
        }
    });
}

// ------------------------------------------------------------ manifests

QString IsoUtc(qint64 AUnixMs)
{
    // The time is given to whole seconds in UTC, the form the MPD time attributes use here.
    return QDateTime::fromMSecsSinceEpoch(AUnixMs, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// "plstart=yyyymmddhhnnss" (UTC) of a raw request target, as Unix ms; 0 when absent or invalid.
qint64 PlayStartMs(const std::string &ATarget)
{
    // Exactly 14 digits after "?plstart=" or "&plstart=" are required; any other length does not
    // match, and the result is 0.
    static const QRegularExpression re(QStringLiteral("[?&]plstart=(\\d{14})"));
    const auto m = re.match(QString::fromStdString(ATarget));
    if (!m.hasMatch())
        return 0;
    // Impossible dates, such as month 13, give an invalid QDateTime and so 0.
    QDateTime t = QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMddHHmmss"));
    if (!t.isValid())
        return 0;
    // The parsed wall-clock time is kept and labelled UTC, not converted from local time.
    t.setTimeZone(QTimeZone::utc());
    return t.toMSecsSinceEpoch();
}

// Seconds of the time-shift window: from plstart to now when given, else a
// short live window.
qint64 TimeShiftSeconds(const std::string &ATarget, qint64 ANowMs, qint64 AStartMs)
{
    const qint64 plstart = PlayStartMs(ATarget);
    if (plstart <= 0)
        return LiveWindowSeconds;
    // A plstart earlier than the availability start counts from that start instead. For example,
    // plstart two hours ago gives 7200 s. A plstart in the future gives a negative value, which
    // the clamp raises to 10 s.
    qint64 seconds = (ANowMs - std::max(plstart, AStartMs)) / 1000;
    return std::clamp<qint64>(seconds, 10, MaxTimeShiftSeconds);
}

QString CodecOf(const QByteArray &AManifest, int AIndex, const char *AFallback)
{
    // This returns the codecs attribute at position AIndex in document order. Callers take the
    // first as video and the second as audio, and use the fallback when the manifest is missing or
    // has fewer entries.
    static const QRegularExpression re(QStringLiteral("codecs=\"([^\"]+)\""));
    auto it = re.globalMatch(QString::fromUtf8(AManifest));
    for (int i = 0; it.hasNext(); ++i) {
        const auto m = it.next();
        if (i == AIndex)
            return m.captured(1);
    }
    return QString::fromLatin1(AFallback);
}

QByteArray LiveManifest(const QByteArray &AVodManifest, qint64 AStartMs, qint64 ANowMs, qint64 AShiftSeconds)
{
    const QString video = CodecOf(AVodManifest, 0, "avc1.42c00d");
    const QString audio = CodecOf(AVodManifest, 1, "mp4a.40.2");
    // One template serves both tracks. $RepresentationID$ fills in 0 or 1 to form the init-0.m4s
    // and seg-1-n.m4s names the segment route accepts. Segment n starts (n-1) * 2 s after
    // availabilityStartTime, which is the same numbering LiveHlsMedia uses.
    const QString segment = QStringLiteral(
        "<SegmentTemplate timescale=\"1000\" duration=\"%1\" initialization=\"init-$RepresentationID$.m4s\" "
        "media=\"seg-$RepresentationID$-$Number$.m4s\" startNumber=\"1\"/>").arg(SegmentSeconds * 1000);
    QString mpd;
    mpd += QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    // type="dynamic" with a fixed availabilityStartTime lets the player work out the current
    // segment number from its own clock. publishTime changes on every request.
    mpd += QStringLiteral("<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" profiles=\"urn:mpeg:dash:profile:isoff-live:2011\" "
                          "type=\"dynamic\" availabilityStartTime=\"%1\" publishTime=\"%2\" minimumUpdatePeriod=\"PT10S\" "
                          "timeShiftBufferDepth=\"PT%3S\" suggestedPresentationDelay=\"PT6S\" maxSegmentDuration=\"PT2S\" "
                          "minBufferTime=\"PT4S\">\n")
               .arg(IsoUtc(AStartMs), IsoUtc(ANowMs))
               .arg(AShiftSeconds);
    mpd += QStringLiteral(" <Period id=\"0\" start=\"PT0S\">\n");
    mpd += QStringLiteral("  <AdaptationSet id=\"0\" contentType=\"video\" mimeType=\"video/mp4\" segmentAlignment=\"true\" "
                          "startWithSAP=\"1\" frameRate=\"25\" maxWidth=\"320\" maxHeight=\"180\" par=\"16:9\">\n");
    // Representation ids 0 and 1 must match the digit in the file names that the segment route's
    // pattern allows.
    mpd += QStringLiteral("   <Representation id=\"0\" codecs=\"%1\" bandwidth=\"300000\" width=\"320\" height=\"180\" sar=\"1:1\">%2</Representation>\n")
               .arg(video, segment);
    mpd += QStringLiteral("  </AdaptationSet>\n");
    mpd += QStringLiteral("  <AdaptationSet id=\"1\" contentType=\"audio\" mimeType=\"audio/mp4\" segmentAlignment=\"true\" "
                          "startWithSAP=\"1\" lang=\"de\">\n");
    mpd += QStringLiteral("   <Representation id=\"1\" codecs=\"%1\" bandwidth=\"64000\" audioSamplingRate=\"48000\">"
                          "<AudioChannelConfiguration schemeIdUri=\"urn:mpeg:dash:23003:3:audio_channel_configuration:2011\" value=\"2\"/>%2"
                          "</Representation>\n")
               .arg(audio, segment);
    mpd += QStringLiteral("  </AdaptationSet>\n </Period>\n</MPD>\n");
    return mpd.toUtf8();
}

// Sliding-window HLS: the master names one playlist per track, carrying the
// request's query on so that plstart reaches them.
QByteArray LiveHlsMaster(const QByteArray &AVodManifest, const QString &AQuery)
{
    // The query is appended only when present. For example, "cid=27&plstart=…" becomes
    // "live-1.m3u8?cid=27&plstart=…", so that each media playlist computes the same window.
    const QString q = AQuery.isEmpty() ? QString() : QLatin1Char('?') + AQuery;
    QString m = QStringLiteral("#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-INDEPENDENT-SEGMENTS\n");
    m += QStringLiteral("#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"Deutsch\",LANGUAGE=\"de\",DEFAULT=YES,AUTOSELECT=YES,URI=\"live-1.m3u8%1\"\n").arg(q);
    m += QStringLiteral("#EXT-X-STREAM-INF:BANDWIDTH=380000,RESOLUTION=320x180,CODECS=\"%1,%2\",AUDIO=\"a\"\nlive-0.m3u8%3\n")
             .arg(CodecOf(AVodManifest, 0, "avc1.42c00d"), CodecOf(AVodManifest, 1, "mp4a.40.2"), q);
    return m.toUtf8();
}

QByteArray LiveHlsMedia(int ARepresentation, qint64 AStartMs, qint64 ANowMs, qint64 AShiftSeconds)
{
    // Segments that are complete now, within the window.
    const qint64 last = (ANowMs - AStartMs) / 1000 / SegmentSeconds;  // number of the newest complete segment
    // The window holds AShiftSeconds / 2 segments. With the 60-s live window and last = 345605,
    // first is 345576; first never goes below 1.
    const qint64 first = std::max<qint64>(1, last - AShiftSeconds / SegmentSeconds + 1);
    // MEDIA-SEQUENCE equals the first listed number, so players keep their segment numbering as
    // the window slides.
    QString m = QStringLiteral("#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:%1\n#EXT-X-MEDIA-SEQUENCE:%2\n"
                               "#EXT-X-MAP:URI=\"init-%3.m4s\"\n")
                    .arg(SegmentSeconds).arg(first).arg(ARepresentation);
    for (qint64 n = first; n <= last; ++n) {
        // Only the first entry carries a date; later ones follow from the fixed 2-s durations.
        // That date is start + (first-1) * 2 s.
        if (n == first)
            m += QStringLiteral("#EXT-X-PROGRAM-DATE-TIME:%1\n")
                     .arg(QDateTime::fromMSecsSinceEpoch(AStartMs + (n - 1) * SegmentSeconds * 1000, QTimeZone::utc())
                              .toString(Qt::ISODateWithMs));
        m += QStringLiteral("#EXTINF:%1.000,\nseg-%2-%3.m4s\n").arg(SegmentSeconds).arg(ARepresentation).arg(n);
    }
    return m.toUtf8();
}

// The ClearKey stream's manifest: ffmpeg writes no content protection, so it
// is declared here ("cenc" with the default key id, and the ClearKey system;
// for the Widevine channel the Widevine system instead).
QByteArray ClearKeyManifest(const QByteArray &AManifest, bool AWidevineOnly = false)
{
    const QString kid = QString::fromLatin1(DemoClearKeyKid);
    // The 32 hex digits of the key id are regrouped 8-4-4-4-12 into the UUID form that default_KID
    // expects.
    const QString uuid = kid.mid(0, 8) + QLatin1Char('-') + kid.mid(8, 4) + QLatin1Char('-') + kid.mid(12, 4) +
                         QLatin1Char('-') + kid.mid(16, 4) + QLatin1Char('-') + kid.mid(20);
    const QString protection =
        QStringLiteral("\n\t\t\t<ContentProtection schemeIdUri=\"urn:mpeg:dash:mp4protection:2011\" value=\"cenc\" "
                       "cenc:default_KID=\"%1\"/>\n\t\t\t<ContentProtection "
                       "schemeIdUri=\"urn:uuid:%2\" value=\"%3\"/>")
            .arg(uuid,
                 AWidevineOnly ? QStringLiteral("edef8ba9-79d6-4ace-a3c8-27dcd51d21ed")
                               : QStringLiteral("e2719d58-a985-b3c9-781a-b030af78d30e"),
                 AWidevineOnly ? QStringLiteral("Widevine") : QStringLiteral("ClearKey1.0"));
    QString text = QString::fromUtf8(AManifest);
    // This declares the cenc prefix that default_KID uses inside the inserted descriptors.
    text.replace(QStringLiteral("<MPD "), QStringLiteral("<MPD xmlns:cenc=\"urn:mpeg:cenc:2013\" "));
    static const QRegularExpression set(QStringLiteral("(<AdaptationSet[^>]*>)"));
    // Both descriptors are inserted right after each AdaptationSet opening tag, so video and audio
    // are both marked protected.
    text.replace(set, QStringLiteral("\\1") + protection);
    return text.toUtf8();
}

// Channels the line-up marks as encrypted are served ClearKey-protected, so
// that playing them goes through the licence service like the real ones.
bool IsWidevineChannel(const std::string &AId)
{
    try {
        // The id comes from a digit pattern; an id too long for 64 bits throws out_of_range and
        // counts as not Widevine.
        return std::stoll(AId) == DemoWidevineChannelId;
    } catch (...) {
        return false;
    }
}

bool IsProtectedChannel(const std::string &AId)
{
    try {
        // An unknown id gives nullptr, so that channel is served in the clear.
        const TDemoChannel *channel = FindDemoChannel(std::stoll(AId));
        return channel && channel->Encrypted;
    } catch (...) {
        return false;
    }
}

QByteArray Base64Url(const QByteArray &ABytes)
{
    // Unpadded base64url is the encoding that JSON Web Key "kid" and "k" members use.
    return ABytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The answer to a ClearKey licence request ({"kids": [...], "type": ...}):
// the demo key for every id asked for that is the demo key id; an unreadable
// request gets the demo key as well, so a request with another body still
// counts as a round trip.
QByteArray ClearKeyLicence(const QByteArray &ARequest)
{
    const QByteArray kid = QByteArray::fromHex(DemoClearKeyKid);
    const QByteArray key = QByteArray::fromHex(DemoClearKeyKey);
    // The answer always holds this single demo key, whatever key ids the request lists.
    QJsonArray keys;
    keys.append(QJsonObject{{QStringLiteral("kty"), QStringLiteral("oct")},
                            {QStringLiteral("kid"), QString::fromLatin1(Base64Url(kid))},
                            {QStringLiteral("k"), QString::fromLatin1(Base64Url(key))}});
    QString type = QStringLiteral("temporary");
    // An unparseable body gives an empty object, so its type stays "temporary"; any type the
    // request names is echoed back.
    const QJsonObject request = QJsonDocument::fromJson(ARequest).object();
    if (request.contains(QStringLiteral("type")))
        type = request.value(QStringLiteral("type")).toString();
    return QJsonDocument(QJsonObject{{QStringLiteral("keys"), keys}, {QStringLiteral("type"), type}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// ---------------------------------------------------------------- state

qint64 THeadEndMediaState::AvailabilityStart()
{
    std::lock_guard<std::mutex> lock(Lock);
    if (AvailabilityStartMs == 0) {
        const qint64 hour = 3600 * 1000;
        // The start is fixed on the first call: the current time rounded down to the hour, minus
        // eight days. For example, a first call at 14:37 gives 14:00 eight days earlier. It then
        // stays constant, so every manifest and segment number agrees for the state's lifetime.
        AvailabilityStartMs = (QDateTime::currentMSecsSinceEpoch() / hour) * hour - TimelineBackMs;
    }
    return AvailabilityStartMs;
}

void THeadEndMediaState::RecordLicence(const QString &ADeviceId)
{
    std::lock_guard<std::mutex> lock(Lock);
    // Every request is appended, duplicates and empty ids included.
    LicenceDeviceIds.append(ADeviceId);
}

QStringList THeadEndMediaState::DeviceIds()
{
    std::lock_guard<std::mutex> lock(Lock);
    // This returns a copy taken under the lock, so callers can use it while requests keep
    // recording.
    return LicenceDeviceIds;
}

void THeadEndMediaState::Clear()
{
    std::lock_guard<std::mutex> lock(Lock);
    // Only the recorded device ids are cleared; the availability start stays, so running streams
    // keep their timeline.
    LicenceDeviceIds.clear();
}

QString DemoMediaFolder()
{
    // LUMARO_MEDIA_DIR, when set and not empty, takes precedence over the folder under the source
    // tree.
    const QString over = qEnvironmentVariable("LUMARO_MEDIA_DIR");
    if (!over.isEmpty())
        return over;
    return QStringLiteral(LUMARO_SOURCE_DIR "/.cache/media");
}

bool EnsureDemoMedia()
{
    std::lock_guard<std::mutex> lock(GMediaLock);
    const QString folder = DemoMediaFolder();
    // The version marker is what counts as complete, so a partly generated folder is regenerated.
    if (QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(MediaVersionMark)))
        return true;
    const QString script = QStringLiteral(LUMARO_SOURCE_DIR "/tools/headend/make_media.sh");
    // QProcess::execute blocks until the script ends, and every media request waits on the lock
    // meanwhile. It returns the exit code, or a negative value when bash cannot start or crashes.
    const int rc = QProcess::execute(QStringLiteral("bash"), {script, folder});
    // Success needs both a zero exit code and the marker written by the script.
    return rc == 0 && QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(MediaVersionMark));
}

void RegisterMediaRoutes(THeadEnd &AHeadEnd)
{
    THeadEnd *he = &AHeadEnd;

    // Preflight of cross-origin requests (the licence request carries a body type).
    he->Server().Options(R"((/media/.*|/lspWV|/lspFP))", [](const httplib::Request &req, httplib::Response &res) {
        AllowAnyOrigin(res);
        res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
        const std::string headers = req.get_header_value("Access-Control-Request-Headers");
        // The requested headers are echoed back; "*" is used when none are named.
        res.set_header("Access-Control-Allow-Headers", headers.empty() ? "*" : headers);
        res.set_header("Access-Control-Max-Age", "600");
        // 204 is used because a preflight answer carries no body.
        res.status = 204;
    });

    he->Route("GET", "media.live.manifest", R"(/media/live/(-?\d+)/manifest\.mpd)",
              [he](const httplib::Request &req, httplib::Response &res) {
                  // 503 tells the client the media could not be generated, as opposed to a missing
                  // file.
                  if (!EnsureDemoMedia()) {
                      res.status = 503;
                      return;
                  }
                  const qint64 start = he->State<THeadEndMediaState>().AvailabilityStart();
                  const qint64 now = QDateTime::currentMSecsSinceEpoch();
                  // The VOD manifest contributes only its codec strings; everything else is built
                  // from the clock.
                  const QByteArray vod = ReadFile(DemoMediaFolder() + QStringLiteral("/clear/manifest.mpd"));
                  AllowAnyOrigin(res);
                  // The manifest changes with every request through publishTime and the window, so
                  // caches must not reuse it.
                  res.set_header("Cache-Control", "no-cache");
                  QByteArray manifest = LiveManifest(vod, start, now, TimeShiftSeconds(req.target, now, start));
                  // matches[1] is the channel id from the address. Encrypted channels get
                  // ContentProtection, and channel 546 gets only the Widevine descriptor.
                  if (IsProtectedChannel(req.matches[1]))
                      manifest = ClearKeyManifest(manifest, IsWidevineChannel(req.matches[1]));
                  res.set_content(manifest.toStdString(), "application/dash+xml");
              });

    he->Route("GET", "media.live.playlist", R"(/media/live/(-?\d+)/(index|live-([01]))\.m3u8)",
              [he](const httplib::Request &req, httplib::Response &res) {
                  if (!EnsureDemoMedia()) {
                      res.status = 503;
                      return;
                  }
                  const qint64 start = he->State<THeadEndMediaState>().AvailabilityStart();
                  const qint64 now = QDateTime::currentMSecsSinceEpoch();
                  const qint64 shift = TimeShiftSeconds(req.target, now, start);
                  AllowAnyOrigin(res);
                  res.set_header("Cache-Control", "no-cache");
                  QByteArray body;
                  // "index" is the master playlist; otherwise matches[3] holds the track digit, 0
                  // or 1.
                  if (req.matches[2] == "index") {
                      const std::string &t = req.target;
                      const size_t q = t.find('?');
                      // Everything after "?" is passed on verbatim to the media playlist
                      // addresses.
                      const QString query = q == std::string::npos ? QString() : QString::fromStdString(t.substr(q + 1));
                      body = LiveHlsMaster(ReadFile(DemoMediaFolder() + QStringLiteral("/clear/manifest.mpd")), query);
                  } else {
                      // The pattern allows only the digits 0 or 1 here, so stoi cannot fail.
                      body = LiveHlsMedia(std::stoi(req.matches[3]), start, now, shift);
                  }
                  res.set_content(body.toStdString(), "application/vnd.apple.mpegurl");
              });

    // Live segments: number n plays the loop's segment ((n-1) mod 32)+1, moved
    // on by whole loops so that decode times keep growing.
    he->Route("GET", "media.live.segment", R"(/media/live/(-?\d+)/(init-([01])\.m4s|seg-([01])-(\d{1,9})\.m4s))",
              [](const httplib::Request &req, httplib::Response &res) {
                  if (!EnsureDemoMedia()) {
                      res.status = 503;
                      return;
                  }
                  const QString folder = DemoMediaFolder() + QStringLiteral("/clear/");
                  const bool protect = IsProtectedChannel(req.matches[1]);
                  // matches[3] is set only for the init alternative. Init files need no time shift
                  // and are the same for every loop.
                  if (!req.matches[3].str().empty()) {
                      const QString name = QString::fromStdString(req.matches[2]);
                      if (!protect) {
                          SendFile(res, folder + name, TypeOf(name));
                          return;
                      }
                      // The clear init file is given the demo key id; an empty result, whether
                      // from a missing file or a failed conversion, becomes 404.
                      const QByteArray init = CencProtectInit(ReadFile(folder + name), QByteArray::fromHex(DemoClearKeyKid));
                      AllowAnyOrigin(res);
                      if (init.isEmpty()) {
                          res.status = 404;
                          return;
                      }
                      res.set_content(init.toStdString(), TypeOf(name));
                      return;
                  }
                  const QString rep = QString::fromStdString(req.matches[4]);
                  // The pattern limits the number to nine digits, so stoll cannot overflow.
                  const qint64 number = std::stoll(req.matches[5]);
                  // Numbering starts at 1, and 0 would give a negative index.
                  if (number < 1) {
                      res.status = 404;
                      return;
                  }
                  // For example, number 70 gives loop 69 / 32 = 2 and index 69 % 32 + 1 = 6, so it
                  // serves seg-…-6.m4s shifted by 2 * 64 s.
                  const qint64 loop = (number - 1) / LoopSegments;
                  const qint64 index = (number - 1) % LoopSegments + 1;
                  QByteArray segment = ReadFile(folder + QStringLiteral("seg-%1-%2.m4s").arg(rep).arg(index));
                  // The shift is expressed in the track's own timescale, read from the same
                  // track's init file. At 48000 units per second, two loops are 6144000 units.
                  const quint32 timescale = TrackTimescale(ReadFile(folder + QStringLiteral("init-%1.m4s").arg(rep)));
                  if (segment.isEmpty() || timescale == 0) {
                      res.status = 404;
                      return;
                  }
                  ShiftSegment(segment, quint64(loop) * LoopSeconds * timescale);
                  if (protect) {
                      // (number * 2 + track) << 20 gives each segment and track its own starting
                      // value, spaced 2^20 apart. For example, number 70 on track 1 starts at 141
                      // << 20.
                      segment = CencProtectSegment(segment, QByteArray::fromHex(DemoClearKeyKey), rep == QLatin1String("0"),
                                                   (quint64(number) * 2 + quint64(rep.toInt())) << 20);
                      if (segment.isEmpty()) {
                          res.status = 404;
                          return;
                      }
                  }
                  AllowAnyOrigin(res);
                  // Track 1 is audio and track 0 is video, matching the manifests.
                  res.set_content(segment.toStdString(), rep == QLatin1String("1") ? "audio/mp4" : "video/mp4");
              });

    he->Route("GET", "media.vod", R"(/media/vod/([A-Za-z0-9_.-]+))",
              [](const httplib::Request &req, httplib::Response &res) {
                  if (!EnsureDemoMedia()) {
                      res.status = 503;
                      return;
                  }
                  const QString name = QString::fromStdString(req.matches[1]);
                  // The pattern allows dots, so names with a leading dot, such as "..", the
                  // version marker or other hidden files, are refused.
                  if (name.startsWith(QLatin1Char('.'))) {
                      res.status = 404;
                      return;
                  }
                  SendFile(res, DemoMediaFolder() + QStringLiteral("/clear/") + name, TypeOf(name));
              });

    he->Route("GET", "media.radio", R"(/media/radio/stream\.m4a)", [](const httplib::Request &, httplib::Response &res) {
        if (!EnsureDemoMedia()) {
            res.status = 503;
            return;
        }
        // This route serves a single fixed file, outside the clear folder.
        SendFile(res, DemoMediaFolder() + QStringLiteral("/radio/stream.m4a"), "audio/mp4");
    });

    // The protected stream: the clear segments, encrypted as they are served.
    he->Route("GET", "media.clearkey", R"(/media/clearkey/(manifest\.mpd|init-([01])\.m4s|seg-([01])-(\d{1,9})\.m4s))",
              [](const httplib::Request &req, httplib::Response &res) {
                  if (!EnsureDemoMedia()) {
                      res.status = 503;
                      return;
                  }
                  const QString folder = DemoMediaFolder() + QStringLiteral("/clear/");
                  const QByteArray kid = QByteArray::fromHex(DemoClearKeyKid);
                  AllowAnyOrigin(res);
                  QByteArray body;
                  const char *type = "video/mp4";
                  // matches[1] holds the whole file name, matches[2] is set only for init files,
                  // and matches[3] and [4] hold the segment's track and number.
                  if (req.matches[1] == "manifest.mpd") {
                      const QByteArray manifest = ReadFile(folder + QStringLiteral("manifest.mpd"));
                      if (!manifest.isEmpty())
                          body = ClearKeyManifest(manifest);
                      type = "application/dash+xml";
                  } else if (!req.matches[2].str().empty()) {
                      const QString rep = QString::fromStdString(req.matches[2]);
                      body = CencProtectInit(ReadFile(folder + QStringLiteral("init-%1.m4s").arg(rep)), kid);
                      if (rep == QLatin1String("1"))
                          type = "audio/mp4";
                  } else {
                      const int rep = std::stoi(req.matches[3]);
                      // stoull cannot overflow, because the pattern allows at most nine digits.
                      const quint64 number = std::stoull(req.matches[4]);
                      const QByteArray clear = ReadFile(folder + QStringLiteral("seg-%1-%2.m4s").arg(rep).arg(number));
                      // IVs never repeat across segments and tracks under the one key.
                      body = clear.isEmpty() ? QByteArray()
                                             : CencProtectSegment(clear, QByteArray::fromHex(DemoClearKeyKey), rep == 0,
                                                                  (number * 2 + quint64(rep)) << 20);
                      if (rep == 1)
                          type = "audio/mp4";
                  }
                  // A missing file or a failed encryption both end up as 404 with a text body.
                  if (body.isEmpty()) {
                      res.status = 404;
                      res.set_content("not found", "text/plain");
                      return;
                  }
                  res.set_content(body.toStdString(), type);
              });

    // The licence service. Every request is recorded with the device id it
    // names; ClearKey requests get the demo key.
    auto licence = [he](const httplib::Request &req, httplib::Response &res) {
        // deviceId is taken from the query string and is empty when absent; the request body is
        // used only for the ClearKey answer.
        he->State<THeadEndMediaState>().RecordLicence(QString::fromStdString(req.get_param_value("deviceId")));
        AllowAnyOrigin(res);
        res.set_content(ClearKeyLicence(QByteArray::fromStdString(req.body)).toStdString(), "application/json");
    };
    // GET and POST share the route name "licence", so their counters and faults are combined.
    he->Route("POST", "licence", "/lspWV", licence);
    he->Route("GET", "licence", "/lspWV", licence);

    // The control routes bypass Route, so test polling never shows up in the counters and cannot
    // be hit by injected faults.
    he->Server().Get("/_control/licence", [he](const httplib::Request &, httplib::Response &res) {
        res.set_content(he->State<THeadEndMediaState>().DeviceIds().join(QLatin1Char('\n')).toStdString(), "text/plain");
    });
    he->Server().Post("/_control/licence/clear", [he](const httplib::Request &, httplib::Response &res) {
        he->State<THeadEndMediaState>().Clear();
        res.set_content("ok", "text/plain");
    });
}
