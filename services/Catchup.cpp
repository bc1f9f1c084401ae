/*
 * Reads the middleware's replay replies into channel and programme records and runs the view and
 * its loader thread. The view empties a shared cache on Refresh and wakes the loader. Each time
 * the loader wakes, it loads the channel list if it has none and fetches every programme while the
 * cache is empty. It then queues a delivery to the user-interface thread, where the view filters
 * the cache into its visible items. A generation counter, raised by every Refresh, keeps a fetch
 * that overlapped a Refresh out of the emptied cache.
 */
#include "services/Catchup.h"

#include "services/HttpClient.h"
#include "services/Quenta.h"
#include "core/ServiceUrls.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>
#include <limits>

void TReplayItem::Assign(const TReplayItem *AItem)
{
    if (!AItem) {
        *this = TReplayItem();
        return;
    }
    *this = *AItem;
}

namespace {

bool ReadText(const QJsonObject &AObject, const char *AKey, QString &AValue)
{
    const QJsonValue v = AObject.value(QLatin1String(AKey));
    // A missing key or a non-string value returns false and leaves AValue untouched, so a caller
    // that ignores the result keeps the field's default.
    if (!v.isString())
        return false;
    AValue = v.toString();
    return true;
}

bool ReadContent(const QJsonObject &AObject, const char *AKey, const char *AInner, QString &AValue)
{
    const QJsonValue v = AObject.value(QLatin1String(AKey));
    return v.isObject() && ReadText(v.toObject(), AInner, AValue);
}

bool ReadInt(const QJsonObject &AObject, const char *AKey, int32_t &AValue)
{
    const QJsonValue v = AObject.value(QLatin1String(AKey));
    const double d = v.toDouble();
    // A fractional value such as 7.5, or one past the int32 range such as 3e9, is refused rather
    // than truncated or wrapped.
    if (!v.isDouble() || d != std::floor(d) || d < std::numeric_limits<int32_t>::min()
        || d > std::numeric_limits<int32_t>::max())
        return false;
    AValue = static_cast<int32_t>(d);
    return true;
}

// An ISO 8601 text, with its zone offset applied; without one it is taken as
// universal time. A number counts as milliseconds since 1970.
bool ReadUniversalTime(const QJsonObject &AObject, const char *AKey, TDateTime &AValue)
{
    const QJsonValue v = AObject.value(QLatin1String(AKey));
    if (v.isDouble()) {
        // Beyond the years 0 to 9999 a number is no time of a programme.
        const double ms = v.toDouble();
        // Written as a negated comparison so that a NaN also fails.
        if (!(std::fabs(ms) <= 253402300800000.0))
            return false;
        AValue = UnixMsToUniversal(static_cast<int64_t>(ms));
        return true;
    }
    if (!v.isString())
        return false;
    // A text without a zone ("Z" or an offset at its end) is universal time:
    // read as such from the start, so that an hour the local zone skips in
    // spring is not lost.
    static const QRegularExpression zone(QStringLiteral("T.*(Z|[+-]\\d\\d(:?\\d\\d)?)$"));
    QString text = v.toString();
    if (!text.contains(QLatin1Char('T')))
        text += QLatin1String("T00:00:00");  // a date alone starts at midnight
    const QDateTime dt =
        QDateTime::fromString(text.contains(zone) ? text : text + QLatin1Char('Z'), Qt::ISODateWithMs);
    if (!dt.isValid())
        return false;
    AValue = UnixMsToUniversal(dt.toMSecsSinceEpoch());
    return true;
}

bool ReadShow(const QJsonObject &AObject, TReplayItem &AItem)
{
    TDateTime end = 0;
    // Every member is required and the chain stops at the first missing one; the caller drops a
    // partly filled item.
    if (!ReadContent(AObject, "recordingData", "streamUrl", AItem.url_video)
        || !ReadContent(AObject, "description", "content", AItem.Description)
        || !ReadContent(AObject, "title", "content", AItem.Topic)
        || !ReadContent(AObject, "subtitle", "content", AItem.Title) || !ReadText(AObject, "imageUrl", AItem.Picture)
        || !ReadUniversalTime(AObject, "start", AItem.TimeStamp) || !ReadUniversalTime(AObject, "end", end)
        || !ReadInt(AObject, "channelId", AItem.channel_num))
        return false;
    AItem.Duration = end - AItem.TimeStamp;
    return true;
}

QJsonArray ParseArray(const QByteArray &AReply, bool &AOk)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(AReply, &error);
    // On a parse error or a non-array document the array is empty, so the callers' loops run zero
    // times and return false.
    AOk = error.error == QJsonParseError::NoError && doc.isArray();
    return AOk ? doc.array() : QJsonArray();
}

} // namespace

bool ParseCatchupChannels(const QByteArray &AReply, std::vector<TCatchupChannel> &AChannels)
{
    // Cleared first, so a failed parse leaves no channels from an earlier call.
    AChannels.clear();
    bool ok = false;
    const QJsonArray array = ParseArray(AReply, ok);
    for (const QJsonValue &v : array) {
        // A non-object element becomes an empty object, whose missing id skips it.
        const QJsonObject o = v.toObject();
        TCatchupChannel c;
        // The id is what the shows are asked for by; a channel without a
        // name or logo is still one of them and shows with empty texts.
        if (!ReadInt(o, "id", c.id))
            continue;
        ReadText(o, "name", c.name);
        ReadText(o, "channelLogo", c.Logo);
        AChannels.push_back(std::move(c));
    }
    return ok;
}

bool ParseCatchupShows(const QByteArray &AReply, const std::vector<TCatchupChannel> &AChannels,
                       std::vector<TReplayItemPtr> &AItems)
{
    // Appends to AItems without clearing it.
    bool ok = false;
    const QJsonArray array = ParseArray(AReply, ok);
    for (const QJsonValue &v : array) {
        auto item = std::make_shared<TReplayItem>();
        if (!v.isObject() || !ReadShow(v.toObject(), *item))
            continue;
        // The loop does not stop at the first match, so with duplicate ids the last channel wins;
        // a show whose channel is unknown keeps an empty name and logo.
        for (const TCatchupChannel &c : AChannels) {
            if (c.id == item->channel_num) {
                item->Channel = c.name;
                item->Logo = c.Logo;
            }
        }
        AItems.push_back(std::move(item));
    }
    return ok;
}

QString CatchupChannelIdList(const std::vector<TCatchupChannel> &AChannels)
{
    QString result;
    for (const TCatchupChannel &c : AChannels) {
        // Ids 7 and 12 give "7,12"; an empty list gives an empty text.
        if (!result.isEmpty())
            result += QLatin1Char(',');
        result += QString::number(c.id);
    }
    return result;
}

// ---------------------------------------------------------------------------
// TCatchupView

TCatchupView::TCatchupView()
    : FCache(std::make_shared<TCache>())
{
    // Created after FCache is set, because the loader copies the view's cache pointer in its
    // constructor; Refresh then wakes it for the first fetch.
    FThread = std::make_unique<TCatchupThread>(this);
    Refresh();
}

TCatchupView::~TCatchupView()
{
    OnResponse = nullptr;
    FThread.reset();
}

void TCatchupView::Refresh()
{
    {
        std::lock_guard<std::mutex> lock(FCache->Lock);
        FCache->List.clear();
        // Raised under the lock, so a fetch that read the older value cannot store its result
        // afterwards.
        ++FCache->Generation;
    }
    // An empty phrase with count 0 delivers the whole cache unfiltered.
    FThread->Query(QString(), 0);
}

void TCatchupView::Query(const QString &APhrase, int ACount)
{
    FThread->Query(APhrase, ACount);
}

void TCatchupView::Deliver(const QString &AQuery, int ACount, TCatchupThread *ASender)
{
    std::vector<TReplayItemPtr> visible;
    {
        std::lock_guard<std::mutex> lock(FCache->Lock);
        for (const TReplayItemPtr &item : FCache->List) {
            // The limit is checked before the filter, so it counts only matching items; 0 or a
            // negative count means no limit.
            if (ACount > 0 && static_cast<int>(visible.size()) >= ACount)
                break;
            if (!AQuery.isEmpty()) {
                // Tabs between the fields keep a phrase from matching across the end of one field
                // and the start of the next. AQuery was lower-cased by the loader's Query.
                const QString text = (item->Topic + QLatin1Char('\t') + item->Title + QLatin1Char('\t')
                                      + item->Description).toLower();
                if (!text.contains(AQuery))
                    continue;
            }
            visible.push_back(item);
        }
    }
    // The items are shared pointers, so a later Refresh that clears the cache leaves these visible
    // ones alive.
    FItems = std::move(visible);
    if (OnResponse)
        OnResponse(ASender);
}

// ---------------------------------------------------------------------------
// TCatchupThread

TCatchupThread::TCatchupThread(TCatchupView *AOwner)
    : FOwner(AOwner), FCache(AOwner->FCache)
{
    // The client is reached before the thread starts, so it exists before any request the thread
    // makes.
    HttpClient();
    FThread = std::thread([this] { Execute(); });
}

TCatchupThread::~TCatchupThread()
{
    // The flag is set first, then the gate is closed so that no delivery reaches the view
    // afterwards. The event wakes a loader waiting for a query before the join.
    FTerminated = true;
    FGate.Close();
    FQueryEvent.Set();
    if (FThread.joinable())
        FThread.join();
}

void TCatchupThread::Query(const QString &APhrase, int ACount)
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Lower-cased here because Deliver compares it with lower-cased programme text.
        FQuery = APhrase.toLower();
        FCount = ACount;
    }
    FQueryEvent.Set();
}

bool TCatchupThread::LoadChannels()
{
    ++FChannelRequests;
    THttpRequest request;
    request.Url = ServiceUrls::MiddlewareApi() + QStringLiteral("/api/recordedchannels");
    request.Headers = MiddlewareHeaders();
    request.MaxBodyBytes = MaxChannelListBytes;
    const THttpResponse reply = HttpClient().Execute(request);
    std::vector<TCatchupChannel> channels;
    // A failed or unreadable list is asked for again at the next fetch.
    FChannelsLoaded = reply.Transferred && ParseCatchupChannels(reply.Body, channels);
    FChannels = std::move(channels);
    return FChannelsLoaded;
}

void TCatchupThread::Execute()
{
    try {
        // The first channel request is made at start; an exception is swallowed and the list is
        // retried when programmes are first needed.
        LoadChannels();
    } catch (...) {
    }
    while (!FTerminated) {
        FQueryEvent.Wait();
        if (FTerminated)
            break;
        try {
            uint64_t generation = 0;
            bool empty = false;
            {
                std::lock_guard<std::mutex> lock(FCache->Lock);
                // Only a snapshot is taken under the lock; the long fetch runs without it, so the
                // user-interface thread is not blocked.
                empty = FCache->List.empty();
                generation = FCache->Generation;
            }
            // Programmes are fetched only for an empty cache; with a filled one the wake only
            // re-runs the filter in the delivery.
            if (empty && (FChannelsLoaded || LoadChannels()) && !FTerminated) {
                ++FShowRequests;
                const QString url = ServiceUrls::MiddlewareApi() + QStringLiteral("/api/recordedchannels/")
                                    + CatchupChannelIdList(FChannels)
                                    + QStringLiteral("/shows/startts/1/endts/2582908987990");
                THttpRequest request;
                request.Method = "POST";
                request.Url = url;
                request.Headers = MiddlewareHeaders();
                request.Headers.append({QByteArray("Content-Type"),
                                        QByteArray("application/x-www-form-urlencoded; charset=UTF-8")});
                request.Body = THttpClient::EncodeForm({{QStringLiteral("streamingProtocol"), QStringLiteral("DASH")},
                                                        {QStringLiteral("accessType"), QStringLiteral("TORVIX")}});
                request.HasBody = true;
                // Seven days of every replay channel arrive slowly on a slow
                // link: only a stall ends the transfer, not its length.
                request.TimeoutMs = ShowsTimeoutMs;
                request.StallTimeoutMs = ShowsStallMs;
                request.MaxBodyBytes = MaxShowsBytes;
                // Every programme of every replay channel is a large reply: a
                // view that goes away ends the transfer instead of waiting.
                QByteArray body;
                // Returning false ends the transfer once the loader is stopping.
                request.OnData = [this, &body](const char *AData, size_t ASize) {
                    if (FTerminated)
                        return false;
                    body.append(AData, static_cast<qsizetype>(ASize));
                    return true;
                };
                const THttpResponse reply = HttpClient().Execute(request);
                std::vector<TReplayItemPtr> items;
                // A failed transfer stores an empty list, which keeps the cache empty, so the next
                // wake fetches again.
                if (reply.Transferred)
                    ParseCatchupShows(body, FChannels, items);
                std::lock_guard<std::mutex> lock(FCache->Lock);
                // Example: a Refresh during the fetch raises Generation from 3 to 4; this fetch
                // read 3, so its result is discarded.
                if (FCache->Generation == generation && FCache->List.empty())
                    FCache->List = std::move(items);
            }
        } catch (...) {
            // Whatever went wrong, the view still gets an answer (possibly
            // empty) and a later Refresh tries again.
        }
        QString query;
        int count = 0;
        {
            std::lock_guard<std::mutex> lock(FLock);
            // The phrase is read after the fetch, so several queries made during one fetch are
            // answered by a single delivery of the latest.
            query = FQuery;
            count = FCount;
        }
        TCatchupView *owner = FOwner;
        ++FDeliveries;
        // The gate drops this task once closed, so the raw owner and loader pointers are used only
        // while both live.
        FGate.Queue([owner, query, count, this] { owner->Deliver(query, count, this); });
    }
}
