/*
 * Serves the head-end's middleware side: guide XML, red-button application lists, streaming links,
 * network recordings, the replay catalogue, channel logos and programme pictures, all built from
 * the demo line-up and guide. TMiddlewareState keeps per-channel guide and HbbTV overrides,
 * injected guide faults, replay overrides, a one-shot recordings reply, per-user recordings with
 * quotas, a cache of generated guides and a log of requests per route name, all behind the one
 * mutex FLock. Every route is registered through MwRoute, which logs the request into that state
 * before the handler runs, so refused requests are logged as well. Most handlers check the fixed
 * middleware headers, serve an override when one is set and otherwise build the reply from demo
 * data.
 */
#include "MiddlewareRoutes.h"

#include "DemoGuide.h"
#include "DemoLineup.h"
#include "DemoPicture.h"
#include "HbbTVApp.h"
#include "HeadEnd.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <chrono>
#include <thread>

// ---------------------------------------------------------------- state

void TMiddlewareState::SetGuideDocument(int64_t AChannel, const QByteArray &AXml)
{
    std::lock_guard<std::mutex> lock(FLock);
    // A second call for the same channel replaces the earlier document; only Reset removes it.
    FGuideOverrides[AChannel] = AXml;
}

void TMiddlewareState::SetGuideFault(int64_t AChannel, const THeadEndFault &AFault)
{
    std::lock_guard<std::mutex> lock(FLock);
    // The fault stays in force for every later guide request of that channel until Reset.
    FGuideFaults[AChannel] = AFault;
}

// Returns a copy, so the caller can use the fault after the lock is released.
std::optional<THeadEndFault> TMiddlewareState::GuideFault(int64_t AChannel) const
{
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FGuideFaults.find(AChannel);
    if (it == FGuideFaults.end())
        return std::nullopt;
    return it->second;
}

void TMiddlewareState::SetHbbTVReply(int AChannel, const QByteArray &AJson)
{
    std::lock_guard<std::mutex> lock(FLock);
    // Keyed by int, while guide overrides and faults are keyed by int64_t channel ids.
    FHbbTVOverrides[AChannel] = AJson;
}

void TMiddlewareState::SetReplayChannelsReply(const QByteArray &AJson)
{
    std::lock_guard<std::mutex> lock(FLock);
    // An empty value means no override, because the replay-channels route serves the stored bytes
    // only when they are non-empty.
    FReplayChannels = AJson;
}

void TMiddlewareState::SetReplayShowsReply(const QByteArray &AJson)
{
    std::lock_guard<std::mutex> lock(FLock);
    // As with the replay channels, an empty value switches the override off.
    FReplayShows = AJson;
}

void TMiddlewareState::SetRecordingsReply(const QByteArray &ABody)
{
    std::lock_guard<std::mutex> lock(FLock);
    // A one-shot reply: TakeRecordingsOverride hands it to the next recordings request that gets
    // past the common checks, whichever user or route it names, and normal replies resume after
    // that.
    FRecordingsReply = ABody;
}

void TMiddlewareState::SetQuota(const QString &AUserId, int AMinutes)
{
    std::lock_guard<std::mutex> lock(FLock);
    // operator[] creates the user when unknown, leaving its recording list empty; only the quota
    // is set.
    FUsers[AUserId].QuotaMinutes = AMinutes;
}

void TMiddlewareState::Reset()
{
    // Clears overrides, faults, users and the request log, but leaves the generated guide cache
    // FGuides in place.
    std::lock_guard<std::mutex> lock(FLock);
    FGuideOverrides.clear();
    FGuideFaults.clear();
    FHbbTVOverrides.clear();
    FReplayChannels.clear();
    FReplayShows.clear();
    FRecordingsReply.reset();
    FUsers.clear();
    FRequests.clear();
}

std::vector<TMiddlewareRequest> TMiddlewareState::Requests(const std::string &ARoute) const
{
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FRequests.find(ARoute);
    // Returns a copy of the list; an unknown route name gives an empty list.
    return it == FRequests.end() ? std::vector<TMiddlewareRequest>() : it->second;
}

std::vector<TDemoRecording> TMiddlewareState::Recordings(const QString &AUserId) const
{
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FUsers.find(AUserId);
    // A copy of the user's recordings, or an empty list when the user has never been touched.
    return it == FUsers.end() ? std::vector<TDemoRecording>() : it->second.Items;
}

void TMiddlewareState::Record(const std::string &ARoute, const TMiddlewareRequest &ARequest)
{
    std::lock_guard<std::mutex> lock(FLock);
    // operator[] creates the list on the first request of a route.
    auto &list = FRequests[ARoute];
    // A long-running sandbox keeps only the recent requests.
    if (list.size() >= 1000)
        list.erase(list.begin(), list.begin() + 500);
    // Trimming at 1000 entries drops the oldest 500 before the push, so a list holds between 501
    // and 1000 entries once it has grown that far.
    list.push_back(ARequest);
}

std::optional<QByteArray> TMiddlewareState::GuideOverride(int64_t AChannel) const
{
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FGuideOverrides.find(AChannel);
    // The guide route checks this before generating, so an override ignores the days and rights
    // parameters.
    if (it == FGuideOverrides.end())
        return std::nullopt;
    return it->second;
}

std::optional<QByteArray> TMiddlewareState::HbbTVOverride(int AChannel) const
{
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FHbbTVOverrides.find(AChannel);
    if (it == FHbbTVOverrides.end())
        return std::nullopt;
    return it->second;
}

QByteArray TMiddlewareState::ReplayChannelsOverride() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FReplayChannels;
}

QByteArray TMiddlewareState::ReplayShowsOverride() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FReplayShows;
}

std::optional<QByteArray> TMiddlewareState::TakeRecordingsOverride()
{
    std::lock_guard<std::mutex> lock(FLock);
    std::optional<QByteArray> r;
    // Swapping leaves FRecordingsReply empty, so the stored reply is served at most once.
    r.swap(FRecordingsReply);
    return r;
}

QByteArray TMiddlewareState::GuideDocument(const QString &ABase, int64_t AChannel, int ADays, bool AWithRights)
{
    const QDate today = QDate::currentDate();
    // The key holds today's Julian day next to channel, days, rights and base address, so the same
    // channel asked through another Host header or with other parameters gets its own document.
    const TGuideKey key{AChannel, today.toJulianDay(), ADays, AWithRights, ABase};
    {
        std::lock_guard<std::mutex> lock(FLock);
        auto it = FGuides.find(key);
        if (it != FGuides.end())
            return it->second;
    }
    // Generated outside the lock so that parallel downloads generate in
    // parallel; a document made twice at once is the same both times.
    const QByteArray xml = DemoGuideXml(ABase, AChannel, today, ADays, AWithRights);
    std::lock_guard<std::mutex> lock(FLock);
    // Drops every cached document of another day, so the cache holds only today's documents; the
    // first request after midnight empties it of yesterday's.
    for (auto it = FGuides.begin(); it != FGuides.end();) {
        if (it->first.FirstDay != key.FirstDay)
            it = FGuides.erase(it);
        else
            ++it;
    }
    // If two threads generated the same key at once, the second simply overwrites the first's
    // equal document.
    FGuides[key] = xml;
    return xml;
}

// ---------------------------------------------------------------- routes

namespace {

QString BaseOf(const httplib::Request &AReq)
{
    const std::string host = AReq.get_header_value("Host");
    return QStringLiteral("http://") + QString::fromStdString(host.empty() ? std::string("127.0.0.1") : host);
}

bool HeadersOk(const httplib::Request &AReq)
{
    // All three headers must match exactly, byte for byte; any missing header fails the check.
    return AReq.get_header_value("X-App-Id") == "6512" && AReq.get_header_value("X-Api-Version") == "1.0"
           && AReq.get_header_value("Authorization") == "Basic Qm9yZWFsX3R1bmVyOmtpdGU0NTEhYmx1ZQ==";
}

void Json(httplib::Response &ARes, const QJsonDocument &ADoc, int AStatus = 200)
{
    ARes.status = AStatus;
    // Compact JSON with status 200 unless a caller passes another.
    ARes.set_content(ADoc.toJson(QJsonDocument::Compact).toStdString(), "application/json; charset=utf-8");
}

void Unauthorized(httplib::Response &ARes)
{
    Json(ARes, QJsonDocument(QJsonObject{{QStringLiteral("error"), QStringLiteral("unauthorized")}}), 401);
}

// Form fields of a urlencoded body.
QUrlQuery Form(const httplib::Request &AReq)
{
    // A '+' in a form body stands for a space, which QUrlQuery does not translate; it is turned
    // into a space before parsing, while a literal plus arrives as %2B and survives.
    QByteArray body = QByteArray::fromStdString(AReq.body);
    body.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(body));
}

QString Field(const QUrlQuery &AForm, const char *AName)
{
    // A missing field yields an empty string, which the callers test with isEmpty.
    return AForm.queryItemValue(QString::fromLatin1(AName), QUrl::FullyDecoded);
}

// Registers a route that records each request in the state first.
void MwRoute(THeadEnd &AHeadEnd, const char *AMethod, const std::string &AName, const std::string &APattern,
             std::function<void(TMiddlewareState &, const httplib::Request &, httplib::Response &)> AHandler)
{
    // The pointer is captured for the route's lifetime, so the THeadEnd must outlive its
    // registered routes.
    THeadEnd *he = &AHeadEnd;
    AHeadEnd.Route(AMethod, AName, APattern, [he, AName, handler = std::move(AHandler)](const httplib::Request &req,
                                                                                           httplib::Response &res) {
        TMiddlewareState &state = he->State<TMiddlewareState>();
        TMiddlewareRequest seen;
        seen.Method = req.method;
        seen.Target = req.target;
        seen.Body = req.body;
        seen.ContentType = req.get_header_value("Content-Type");
        // Recorded for every route, including the guide, logo and picture routes that never check
        // the headers.
        seen.HeadersOk = HeadersOk(req);
        // Logging comes before the handler, so requests that the handler rejects with 400 or 401
        // are still in the log.
        state.Record(AName, seen);
        handler(state, req, res);
    });
}

QString UtcStamp(int64_t AMs)
{
    // UTC in the same yyyymmddhhnnss form that the live manifest's plstart parameter expects.
    return QDateTime::fromMSecsSinceEpoch(AMs, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString RecordingStatus(const TDemoRecording &ARec, int64_t ANowMs)
{
    // A recording is AVAILABLE from its end time on: for a 20:00–21:00 programme, 20:00 exactly
    // gives RECORDING and 21:00 exactly gives AVAILABLE.
    if (ARec.EndMs <= ANowMs)
        return QStringLiteral("AVAILABLE");
    if (ARec.StartMs <= ANowMs)
        return QStringLiteral("RECORDING");
    return QStringLiteral("SCHEDULED");
}

QJsonObject RecordingsReply(const QString &ABase, const QString &AUserId, const TMiddlewareState::TUser &AUser)
{
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    QJsonArray list;
    int used = 0;
    for (const TDemoRecording &r : AUser.Items) {
        // Integer division truncates: a 90.5-minute programme (5,430,000 ms) counts as 90 minutes,
        // here and in the quota check of the add route.
        const int minutes = static_cast<int>((r.EndMs - r.StartMs) / 60000);
        used += minutes;
        // An unknown channel gives null, which makes useDRM false below.
        const TDemoChannel *channel = FindDemoChannel(r.Channel);
        const QString status = RecordingStatus(r, now);
        QJsonObject o{
            {QStringLiteral("id"), r.Id},
            {QStringLiteral("creationTime"), static_cast<qint64>(r.CreatedMs)},
            {QStringLiteral("status"), status},
            {QStringLiteral("userId"), AUserId},
            {QStringLiteral("channelId"), static_cast<qint64>(r.Channel)},
            {QStringLiteral("gracenoteId"), r.GnId},
            {QStringLiteral("programStartTime"), static_cast<qint64>(r.StartMs)},
            {QStringLiteral("programEndTime"), static_cast<qint64>(r.EndMs)},
            {QStringLiteral("durationMinutes"), minutes},
            {QStringLiteral("title"), r.Title},
            {QStringLiteral("subtitle"), r.Subtitle},
            {QStringLiteral("description"), r.Description},
            {QStringLiteral("usageRights"), r.UsageRights},
            {QStringLiteral("expirationTime"), static_cast<qint64>(r.EndMs + 30LL * 86400000LL)},
            {QStringLiteral("imageUrl"), ABase + r.Picture},
            {QStringLiteral("epgExtRefId"), r.ExtRef},
            {QStringLiteral("fastForwardAllowed"), true},
        };
        // Only finished recordings carry playback data; their stream is the channel's live stream
        // time-shifted to the programme's start.
        if (status == QLatin1String("AVAILABLE")) {
            o.insert(QStringLiteral("recordingData"),
                     QJsonObject{{QStringLiteral("playAllowed"), true},
                                 {QStringLiteral("avsPinRequired"), false},
                                 {QStringLiteral("streamUrl"), DemoStreamUrl(ABase, r.Channel) + QStringLiteral("&DVR&plstart=")
                                                                   + UtcStamp(r.StartMs)},
                                 {QStringLiteral("useDRM"), channel && channel->Encrypted}});
        }
        list.append(o);
    }
    // The available time is clamped at zero when the quota was lowered below the usage, e.g. quota
    // 600 and used 650 give 0.
    return QJsonObject{{QStringLiteral("accountDurationMinutes"), AUser.QuotaMinutes},
                       {QStringLiteral("usedDurationMinutes"), used},
                       {QStringLiteral("availableDurationMinutes"), std::max(0, AUser.QuotaMinutes - used)},
                       {QStringLiteral("recordings"), list}};
}

// "yyyymmdd-hhnnss" in universal time to milliseconds since 1970.
bool ParseRecordTime(const QString &AText, int64_t &AMs)
{
    const QDateTime dt = QDateTime::fromString(AText, QStringLiteral("yyyyMMdd-HHmmss"));
    if (!dt.isValid())
        return false;
    // fromString reads the text as local time; rebuilding from its date and time with Qt::UTC
    // reinterprets it as UTC, so a time part 200000 means 20:00:00 UTC whatever the host's zone.
    AMs = QDateTime(dt.date(), dt.time(), Qt::UTC).toMSecsSinceEpoch();
    return true;
}

void RegisterRecordings(THeadEnd &AHeadEnd)
{
    // Shared gate of the recordings routes: wrong headers give 401 and missing form fields give
    // 400; then the user is taken from the path and a pending one-shot override is consumed and
    // served. It returns true only when the route should build its own reply.
    const auto common = [](TMiddlewareState &st, const httplib::Request &req, httplib::Response &res,
                           QString &AUser) -> bool {
        if (!HeadersOk(req)) {
            Unauthorized(res);
            return false;
        }
        const QUrlQuery form = Form(req);
        if (Field(form, "streamingProtocol").isEmpty() || Field(form, "accessType").isEmpty()) {
            Json(res, QJsonDocument(QJsonObject{{QStringLiteral("error"), QStringLiteral("missing form fields")}}), 400);
            return false;
        }
        // The pattern allows an empty user segment, so an empty user id is accepted as a user of
        // its own.
        AUser = QString::fromStdString(req.matches[1]);
        if (auto over = st.TakeRecordingsOverride()) {
            res.status = 200;
            res.set_content(over->toStdString(), "application/json; charset=utf-8");
            return false;
        }
        return true;
    };

    MwRoute(AHeadEnd, "POST", "mw.recordings.list", R"(/api/recordings/user/([^/]*)/list)",
            [common](TMiddlewareState &st, const httplib::Request &req, httplib::Response &res) {
                QString user;
                if (!common(st, req, res, user))
                    return;
                const QString base = BaseOf(req);
                // The reply is built inside WithUser, which hands the callback the user's record
                // and the id counter.
                st.WithUser(user, [&](TMiddlewareState::TUser &u, int32_t &) {
                    Json(res, QJsonDocument(RecordingsReply(base, user, u)));
                });
            });

    MwRoute(AHeadEnd, "POST", "mw.recordings.add", R"(/api/recordings/user/([^/]*)/add)",
            [common](TMiddlewareState &st, const httplib::Request &req, httplib::Response &res) {
                QString user;
                if (!common(st, req, res, user))
                    return;
                const QString base = BaseOf(req);
                const QUrlQuery form = Form(req);
                // toLongLong gives 0 for a missing or non-numeric channel field.
                const int64_t channel = Field(form, "recordChannelId").toLongLong();
                int64_t startMs = 0;
                TDemoShow show;
                // FindDemoShow runs only when the start time parses; either failing leaves found
                // false and leads to a 404.
                const bool found = ParseRecordTime(Field(form, "recordProgramStartTime"), startMs)
                                   && FindDemoShow(channel, startMs, show);
                st.WithUser(user, [&](TMiddlewareState::TUser &u, int32_t &ANextId) {
                    // Every answer carries the whole list; a refused request
                    // says why in "error" beside it.
                    QString error;
                    int used = 0;
                    for (const TDemoRecording &r : u.Items)
                        used += static_cast<int>((r.EndMs - r.StartMs) / 60000);
                    const bool known = std::any_of(u.Items.begin(), u.Items.end(), [&](const TDemoRecording &r) {
                        return r.Channel == channel && r.StartMs == startMs;
                    });
                    // The order of the checks decides which error is reported when several apply,
                    // e.g. a programme that is not recordable reports that even when the quota is
                    // also exhausted.
                    if (!found)
                        error = QStringLiteral("unknown programme");
                    else if (!show.Recordable)
                        error = QStringLiteral("not recordable");
                    else if (known)
                        error = QStringLiteral("already scheduled");
                    else if (used + show.DurationMinutes() > u.QuotaMinutes)
                        error = QStringLiteral("quota exceeded");
                    if (error.isEmpty()) {
                        TDemoRecording r;
                        // The counter is advanced after use, so the next added recording receives
                        // a different id.
                        r.Id = ANextId++;
                        r.Channel = channel;
                        // Start, end and details come from the found programme, not from the form.
                        r.StartMs = show.Start.toMSecsSinceEpoch();
                        r.EndMs = show.End.toMSecsSinceEpoch();
                        r.CreatedMs = QDateTime::currentMSecsSinceEpoch();
                        r.Title = show.Title;
                        r.Subtitle = show.Subtitle;
                        r.Description = show.Description;
                        r.GnId = show.GnId();
                        r.ExtRef = show.ExtRef();
                        r.UsageRights = show.UsageRights();
                        r.Picture = show.PicturePath();
                        u.Items.push_back(r);
                    }
                    QJsonObject reply = RecordingsReply(base, user, u);
                    int status = 200;
                    if (!error.isEmpty()) {
                        reply.insert(QStringLiteral("error"), error);
                        // Unknown programme gives 404, not recordable 403, and duplicates and
                        // quota overruns 409; e.g. quota 600, used 550 and a 60-minute programme
                        // give 610 > 600, so 409 with "quota exceeded".
                        status = !found ? 404 : (show.Recordable ? 409 : 403);
                    }
                    Json(res, QJsonDocument(reply), status);
                });
            });

    MwRoute(AHeadEnd, "POST", "mw.recordings.delete", R"(/api/recordings/user/([^/]*)/delete/(-?\d+))",
            [common](TMiddlewareState &st, const httplib::Request &req, httplib::Response &res) {
                QString user;
                if (!common(st, req, res, user))
                    return;
                const QString base = BaseOf(req);
                // The second path group holds the recording id; the pattern allows a sign.
                const int32_t id = std::stoi(req.matches[2]);
                st.WithUser(user, [&](TMiddlewareState::TUser &u, int32_t &) {
                    const auto before = u.Items.size();
                    // Removes every recording with that id; an unchanged size afterwards means
                    // nothing matched, which gives 404 with the full list still attached.
                    u.Items.erase(std::remove_if(u.Items.begin(), u.Items.end(),
                                                 [id](const TDemoRecording &r) { return r.Id == id; }),
                                  u.Items.end());
                    QJsonObject reply = RecordingsReply(base, user, u);
                    int status = 200;
                    if (u.Items.size() == before) {
                        reply.insert(QStringLiteral("error"), QStringLiteral("unknown recording"));
                        status = 404;
                    }
                    Json(res, QJsonDocument(reply), status);
                });
            });
}

QJsonArray ReplayChannels(const QString &ABase)
{
    QJsonArray list;
    // Only channels flagged for replay are offered.
    for (const TDemoChannel &c : DemoChannels()) {
        if (!c.Replay)
            continue;
        list.append(QJsonObject{{QStringLiteral("id"), static_cast<qint64>(c.Id)},
                                {QStringLiteral("name"), c.Name},
                                {QStringLiteral("channelLogo"), DemoLogoUrl(ABase, c.Id)}});
    }
    return list;
}

// The replay offer of the given channels: the finished evening programmes
// (from 18:00) of the last seven days within the window, oldest first.
QJsonArray ReplayShows(const QString &ABase, const QStringList &AIds, int64_t AFromMs, int64_t AToMs)
{
    QJsonArray list;
    const QDateTime now = QDateTime::currentDateTime();
    const int64_t nowMs = now.toMSecsSinceEpoch();
    for (const QString &idText : AIds) {
        const TDemoChannel *channel = FindDemoChannel(idText.toLongLong());
        if (!channel || !channel->Replay)
            continue;
        // Counting back from seven days to today returns the days oldest first; day seven is
        // included because its late programmes can still fall inside the last 7 × 24 hours.
        for (int back = 7; back >= 0; --back) {
            for (const TDemoShow &s : DemoDay(*channel, now.date().addDays(-back))) {
                const int64_t start = s.Start.toMSecsSinceEpoch(), end = s.End.toMSecsSinceEpoch();
                // Skips programmes starting before 18:00, unfinished ones, ones that started more
                // than seven days ago and ones not wholly inside the requested window; the
                // window's bounds are compared as milliseconds.
                if (s.Start.time().hour() < 18 || end > nowMs || start < nowMs - 7LL * 86400000LL || start < AFromMs
                    || end > AToMs)
                    continue;
                const QString fmt = QStringLiteral("yyyy-MM-ddTHH:mm:ssZ");
                // The programme's serial number, as a string, serves as its id; its stream is the
                // live stream time-shifted to the programme's start.
                list.append(QJsonObject{
                    {QStringLiteral("id"), QString::number(s.Serial)},
                    {QStringLiteral("channelId"), static_cast<qint64>(channel->Id)},
                    {QStringLiteral("title"), QJsonObject{{QStringLiteral("content"), s.Title}}},
                    {QStringLiteral("subtitle"), QJsonObject{{QStringLiteral("content"), s.Subtitle}}},
                    {QStringLiteral("description"), QJsonObject{{QStringLiteral("content"), s.Description}}},
                    {QStringLiteral("imageUrl"), ABase + s.PicturePath()},
                    {QStringLiteral("start"), s.Start.toUTC().toString(fmt)},
                    {QStringLiteral("end"), s.End.toUTC().toString(fmt)},
                    {QStringLiteral("recordingData"),
                     QJsonObject{{QStringLiteral("streamUrl"), DemoStreamUrl(ABase, channel->Id) + QStringLiteral("&DVR&plstart=")
                                                                   + UtcStamp(start)},
                                 {QStringLiteral("playAllowed"), true},
                                 {QStringLiteral("useDRM"), channel->Encrypted}}},
                });
            }
        }
    }
    return list;
}

} // namespace

void RegisterMiddlewareRoutes(THeadEnd &AHeadEnd)
{
    // Guide documents need no middleware headers (the client sends none).
    MwRoute(AHeadEnd, "GET", "mw.epg", "/uepg-nodb/index.xml",
            [](TMiddlewareState &st, const httplib::Request &req, httplib::Response &res) {
                bool ok = false;
                // channelid is required; a missing or non-numeric value gives a 400 HTML page.
                const int64_t channel = QString::fromStdString(req.get_param_value("channelid")).toLongLong(&ok);
                if (!ok) {
                    res.status = 400;
                    res.set_content("<html><body><h1>400 Bad Request</h1>channelid missing</body></html>", "text/html");
                    return;
                }
                // days defaults to 14 when missing or non-numeric and is clamped to 1..21, so
                // days=30 becomes 21 and days=0 becomes 1.
                int days = QString::fromStdString(req.get_param_value("days")).toInt(&ok);
                if (!ok)
                    days = 14;
                days = std::clamp(days, 1, 21);
                // Only the exact value "1" switches the rights variant on.
                const bool withRights = req.get_param_value("useVuzavuRiEpg") == "1";
                QByteArray xml;
                if (auto over = st.GuideOverride(channel))
                    xml = *over;
                else
                    xml = st.GuideDocument(BaseOf(req), channel, days, withRights);
                res.status = 200;
                // Not a "text/" type: cpp-httplib would brotli-compress it at
                // top quality, costing seconds per document on both sides.
                const char *type = "application/xml; charset=UTF-8";
                // A fault is applied after the document has been chosen, so it also acts on an
                // override.
                const std::optional<THeadEndFault> fault = st.GuideFault(channel);
                if (!fault) {
                    res.set_content(xml.constData(), static_cast<size_t>(xml.size()), type);
                    return;
                }
                // The delay runs in the handler's thread before anything is sent.
                if (fault->LatencyMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(fault->LatencyMs));
                if (fault->Status != 0) {
                    // An injected status replaces the document with a small HTML page, still sent
                    // with the XML content type.
                    res.status = fault->Status;
                    xml = "<html><body><h1>" + QByteArray::number(fault->Status) + "</h1></body></html>";
                }
                using TBody = THeadEndFault::TBody;
                // Normal and Empty bodies are sent whole; Empty sends zero bytes with the chosen
                // status.
                if (fault->Body != TBody::Truncated && fault->Body != TBody::Drop) {
                    if (fault->Body == TBody::Empty)
                        xml.clear();
                    res.set_content(xml.constData(), static_cast<size_t>(xml.size()), type);
                    return;
                }
                // The full length announced, half of it (or nothing) sent,
                // then the connection closes.
                const std::string body = xml.toStdString();
                // For a 10,000-byte document, Truncated writes 5,000 bytes while 10,000 are
                // announced; Drop writes none.
                const size_t sent = fault->Body == TBody::Drop ? 0 : body.size() / 2;
                // The announced length is at least 1, so even an empty document is announced as a
                // body that never arrives.
                res.set_content_provider(std::max<size_t>(body.size(), 1), type,
                    [body, sent](size_t AOffset, size_t, httplib::DataSink &ASink) {
                        if (AOffset < sent)
                            ASink.write(body.data() + AOffset, sent - AOffset);
                        // Returning false ends the provider after its one write, which makes the
                        // server abort the response short of the announced length.
                        return false;
                    });
            });

    MwRoute(AHeadEnd, "GET", "mw.hbbtv", R"(/api/hbbtvApplications/(-?\d+))",
            [](TMiddlewareState &st, const httplib::Request &req, httplib::Response &res) {
                if (!HeadersOk(req)) {
                    Unauthorized(res);
                    return;
                }
                // The path holds the channel id, with an optional sign.
                const int channel = std::stoi(req.matches[1]);
                if (auto over = st.HbbTVOverride(channel)) {
                    // An override is served with the default status, without checking its content.
                    res.set_content(over->toStdString(), "application/json; charset=utf-8");
                    return;
                }
                QJsonArray reply;
                const TDemoChannel *c = FindDemoChannel(channel);
                // The big full-programme channels carry the red-button
                // application; a fallback of lower rank and one the client
                // must never take (555) come with it.
                if (c && (c->Genre == QLatin1String("Vollprogramm") || c->Genre == QLatin1String("Nachrichten"))) {
                    const QString app = BaseOf(req) + QString::fromLatin1(HbbTVAppPath);
                    const QString triplet = QString::fromLatin1(HbbTVAppTriplet);
                    reply.append(QJsonObject{
                        {QStringLiteral("channelKey"), QStringLiteral("c%1").arg(channel)},
                        {QStringLiteral("hbbtvApplications"),
                         QJsonArray{QJsonObject{{QStringLiteral("priority"), 20},
                                                {QStringLiteral("url"), app + QStringLiteral("?variant=fallback")},
                                                {QStringLiteral("triplet"), triplet}},
                                    QJsonObject{{QStringLiteral("priority"), 1},
                                                {QStringLiteral("url"), app},
                                                {QStringLiteral("triplet"), triplet}},
                                    QJsonObject{{QStringLiteral("priority"), 555},
                                                {QStringLiteral("url"), app + QStringLiteral("?variant=disabled")},
                                                {QStringLiteral("triplet"), triplet}}}}});
                }
                Json(res, QJsonDocument(reply));
            });

    MwRoute(AHeadEnd, "POST", "mw.streamlinks", "/api/getStreamingLinks",
            [](TMiddlewareState &, const httplib::Request &req, httplib::Response &res) {
                if (!HeadersOk(req)) {
                    Unauthorized(res);
                    return;
                }
                const QUrlQuery form = Form(req);
                const QString protocol = Field(form, "protocol");
                // protocol must be exactly "dash" or "hls" and accessType must be non-empty,
                // otherwise 400.
                if ((protocol != QLatin1String("dash") && protocol != QLatin1String("hls"))
                    || Field(form, "accessType").isEmpty()) {
                    Json(res, QJsonDocument(QJsonObject{{QStringLiteral("error"), QStringLiteral("bad request")}}), 400);
                    return;
                }
                const QString base = BaseOf(req);
                QJsonArray links;
                for (const TDemoChannel &c : DemoChannels()) {
                    QString url = DemoStreamUrl(base, c.Id);
                    // The HLS address is the DASH address with manifest.mpd replaced by
                    // index.m3u8, so its query part stays the same.
                    if (protocol == QLatin1String("hls"))
                        url.replace(QStringLiteral("manifest.mpd"), QStringLiteral("index.m3u8"));
                    links.append(QJsonObject{{QStringLiteral("channelKey"), QStringLiteral("c%1").arg(c.Id)},
                                             {QStringLiteral("url"), url},
                                             {QStringLiteral("licenseUrl"), c.Encrypted ? DemoLicenceUrl(base) : QString()}});
                }
                Json(res, QJsonDocument(QJsonObject{{QStringLiteral("protocol"), protocol},
                                                    {QStringLiteral("accessType"), Field(form, "accessType")},
                                                    {QStringLiteral("links"), links}}));
            });

    RegisterRecordings(AHeadEnd);

    MwRoute(AHeadEnd, "GET", "mw.replay.channels", "/api/recordedchannels",
            [](TMiddlewareState &st, const httplib::Request &req, httplib::Response &res) {
                if (!HeadersOk(req)) {
                    Unauthorized(res);
                    return;
                }
                const QByteArray over = st.ReplayChannelsOverride();
                if (!over.isEmpty()) {
                    res.set_content(over.toStdString(), "application/json; charset=utf-8");
                    return;
                }
                // Without an override, the list is built from the line-up on each request.
                Json(res, QJsonDocument(ReplayChannels(BaseOf(req))));
            });

    MwRoute(AHeadEnd, "POST", "mw.replay.shows", R"(/api/recordedchannels/([0-9,]*)/shows/startts/(\d+)/endts/(\d+))",
            [](TMiddlewareState &st, const httplib::Request &req, httplib::Response &res) {
                if (!HeadersOk(req)) {
                    Unauthorized(res);
                    return;
                }
                const QByteArray over = st.ReplayShowsOverride();
                if (!over.isEmpty()) {
                    res.set_content(over.toStdString(), "application/json; charset=utf-8");
                    return;
                }
                // Empty items are skipped, so "1,,3" yields ids 1 and 3 and an empty group yields
                // an empty list; unknown or non-replay ids are skipped later.
                const QStringList ids = QString::fromStdString(req.matches[1]).split(QLatin1Char(','), Qt::SkipEmptyParts);
                // The start and end groups are passed on as the window in milliseconds.
                Json(res, QJsonDocument(ReplayShows(BaseOf(req), ids, std::stoll(req.matches[2]), std::stoll(req.matches[3]))));
            });

    MwRoute(AHeadEnd, "GET", "mw.logo", R"(/logos/(-?\d+)\.png)",
            [](TMiddlewareState &, const httplib::Request &req, httplib::Response &res) {
                const int64_t id = std::stoll(req.matches[1]);
                // Unknown channels give a plain-text 404 instead of a logo.
                if (!FindDemoChannel(id)) {
                    res.status = 404;
                    res.set_content("not found", "text/plain");
                    return;
                }
                const QByteArray png = DemoLogoPng(id);
                res.set_content(png.constData(), static_cast<size_t>(png.size()), "image/png");
            });

    MwRoute(AHeadEnd, "GET", "mw.picture", R"(/pictures/(-?\d+)/(\d+)\.png)",
            [](TMiddlewareState &, const httplib::Request &req, httplib::Response &res) {
                // No channel check here: both path numbers go straight to the picture generator.
                const QByteArray png = DemoPicturePng(std::stoll(req.matches[1]), std::stoll(req.matches[2]));
                res.set_content(png.constData(), static_cast<size_t>(png.size()), "image/png");
            });
}
