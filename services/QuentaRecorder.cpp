/*
 * Keeps the subscriber's network recordings in step with the middleware. Each request posts a form
 * through the shared HTTP client and hands the reply body to ParseRecordings, which empties the
 * list and refills it from the reply. The small readers stop at the first missing or mistyped
 * member, so a reply that breaks off keeps the quota members and items read before that point. A
 * transfer that did not complete returns before any parse and leaves the list and quota as they
 * were.
 */
#include "services/QuentaRecorder.h"

#include "services/HttpClient.h"
#include "services/Quenta.h"
#include "core/ServiceUrls.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

namespace {

// Reading stops at the first member that is missing or of another type; the
// readers say whether it was there.
bool ReadInt(const QJsonObject &AObject, const char *AKey, int64_t &AValue)
{
    const QJsonValue v = AObject.value(QLatin1String(AKey));
    if (!v.isDouble())
        return false;
    // A fraction such as 12.5, or a magnitude past the 64-bit range, fails here. The conversion
    // below therefore only sees whole values that fit, and the double's own cast is the fallback
    // toInteger returns.
    const double d = v.toDouble();
    if (d != std::floor(d) || std::fabs(d) > 9.2e18)
        return false;
    AValue = v.toInteger(static_cast<qint64>(d));
    return true;
}

bool ReadInt32(const QJsonObject &AObject, const char *AKey, int32_t &AValue)
{
    int64_t v = 0;
    if (!ReadInt(AObject, AKey, v))
        return false;
    AValue = static_cast<int32_t>(v);
    return true;
}

bool ReadText(const QJsonObject &AObject, const char *AKey, QString &AValue)
{
    const QJsonValue v = AObject.value(QLatin1String(AKey));
    if (!v.isString())
        return false;
    AValue = v.toString();
    return true;
}

bool ReadBool(const QJsonObject &AObject, const char *AKey, bool &AValue)
{
    const QJsonValue v = AObject.value(QLatin1String(AKey));
    if (!v.isBool())
        return false;
    AValue = v.toBool();
    return true;
}

bool ReadTime(const QJsonObject &AObject, const char *AKey, TDateTime &AValue)
{
    int64_t ms = 0;
    if (!ReadInt(AObject, AKey, ms))
        return false;
    // The milliseconds go through RecordingTimeToLocal, which keeps whole seconds only, so 5999
    // and 5000 give the same local time.
    AValue = TQuentaRecorder::RecordingTimeToLocal(ms);
    return true;
}

// Fills AItem member by member in reply order; false where a member failed.
bool ReadItem(const QJsonObject &AObject, TRecorderItem &AItem)
{
    // Members are filled as they are read, so a false return leaves AItem holding every member
    // before the one that failed. Status is read into a local, and only its exact value
    // "AVAILABLE" sets Available.
    QString status;
    int64_t duration = 0;
    if (!ReadInt32(AObject, "id", AItem.id) || !ReadTime(AObject, "creationTime", AItem.creationTime)
        || !ReadText(AObject, "status", status))
        return false;
    AItem.Available = status == QLatin1String("AVAILABLE");
    if (!ReadText(AObject, "userId", AItem.userId) || !ReadInt32(AObject, "channelId", AItem.channelId)
        || !ReadText(AObject, "gracenoteId", AItem.gracenodeId)
        || !ReadTime(AObject, "programStartTime", AItem.programStartTime)
        || !ReadTime(AObject, "programEndTime", AItem.programEndTime)
        || !ReadInt(AObject, "durationMinutes", duration))
        return false;
    AItem.durationMinutes = static_cast<int32_t>(duration);
    if (!ReadText(AObject, "title", AItem.title) || !ReadText(AObject, "subtitle", AItem.subtitle)
        || !ReadText(AObject, "description", AItem.description)
        || !ReadText(AObject, "usageRights", AItem.usageRights))
        return false;
    // recordingData is optional: when absent its members keep what the item held (the defaults for
    // a fresh item), but when present it must be an object with all four members.
    if (AObject.contains(QLatin1String("recordingData"))) {
        const QJsonValue data = AObject.value(QLatin1String("recordingData"));
        if (!data.isObject())
            return false;
        const QJsonObject d = data.toObject();
        if (!ReadBool(d, "playAllowed", AItem.recordingData.playAllowed)
            || !ReadBool(d, "avsPinRequired", AItem.recordingData.avsPinRequired)
            || !ReadText(d, "streamUrl", AItem.recordingData.streamUrl)
            || !ReadBool(d, "useDRM", AItem.recordingData.useDRM))
            return false;
    }
    return ReadTime(AObject, "expirationTime", AItem.expirationTime) && ReadText(AObject, "imageUrl", AItem.imageUrl)
           && ReadText(AObject, "epgExtRefId", AItem.epgExtRefId)
           && ReadBool(AObject, "fastForwardAllowed", AItem.fastForwardAllowed);
}

// The document reader takes only objects and arrays at the top; a reply that
// is JSON all the same ("null", 42, a string) is JSON that is not an object.
bool IsBareJsonValue(const QByteArray &AText)
{
    QJsonParseError error;
    // Wrapping in brackets makes any single JSON value legal: "42" becomes "[42]", one element, so
    // true; "1,2" becomes a two-element array and "{" still fails, both false.
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + AText + ']', &error);
    return error.error == QJsonParseError::NoError && wrapped.isArray() && wrapped.array().size() == 1;
}

} // namespace

TQuentaRecorder::TQuentaRecorder() = default;

void TQuentaRecorder::SetUserId(const QString &AValue)
{
    if (AValue == FUserId)
        return;
    FUserId = AValue;
    Update();
}

bool TQuentaRecorder::Update()
{
    return Post(QStringLiteral("/list"), {});
}

bool TQuentaRecorder::AddRecording(int32_t AChannel, TDateTime AStartTime)
{
    // The local start is turned into universal time before formatting, so the service receives
    // "yyyymmdd-hhnnss" in universal time.
    return Post(QStringLiteral("/add"),
                {{QStringLiteral("recordChannelId"), QString::number(AChannel)},
                 {QStringLiteral("recordProgramStartTime"), FormatRecordTime(LocalToUniversal(AStartTime))}});
}

bool TQuentaRecorder::DeleteRecording(int32_t ARecordingID)
{
    return Post(QStringLiteral("/delete/") + QString::number(ARecordingID), {});
}

bool TQuentaRecorder::Post(const QString &APath, const QList<QPair<QString, QString>> &AExtraFields)
{
    // The two fixed fields always come first, and the request's own fields follow them in the
    // given order.
    QList<QPair<QString, QString>> fields{{QStringLiteral("streamingProtocol"), QStringLiteral("HTTP_LIVE_STREAMING")},
                                          {QStringLiteral("accessType"), QStringLiteral("TORVIX")}};
    fields += AExtraFields;
    const QString url = ServiceUrls::MiddlewareApi() + QStringLiteral("/api/recordings/user/") + FUserId + APath;
    THttpRequest request;
    request.Method = "POST";
    request.Url = url;
    request.Headers = MiddlewareHeaders();
    request.Headers.append(
        {QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded; charset=UTF-8")});
    request.Body = THttpClient::EncodeForm(fields);
    request.HasBody = true;
    request.MaxBodyBytes = MaxReplyBytes;
    THttpResponse reply;
    try {
        reply = HttpClient().Execute(request);
    } catch (...) {
        return false;
    }
    if (!reply.Transferred)
        return false;
    // Complete, Partial and NotJson all count as success here; only a reply that is JSON of
    // another kind returns false.
    return ParseRecordings(reply.Body) != TRecordingsParse::NotAnObject;
}

TRecordingsParse TQuentaRecorder::ParseRecordings(const QByteArray &AText)
{
    // Clearing first means every outcome, NotJson and NotAnObject included, starts from an empty
    // list. The quota fields are only written in the object branch, so they survive non-object
    // replies.
    FItems.clear();
    TRecordingsParse result = TRecordingsParse::Complete;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(AText, &error);
    if (error.error != QJsonParseError::NoError) {
        if (IsBareJsonValue(AText))
            return TRecordingsParse::NotAnObject;
        result = TRecordingsParse::NotJson;
    } else if (!doc.isObject()) {
        return TRecordingsParse::NotAnObject;
    } else {
        const QJsonObject root = doc.object();
        const QJsonValue recordings = root.value(QLatin1String("recordings"));
        // The quota members are read in order and the chain stops at the first failure. A missing
        // "usedDurationMinutes" updates the account total but keeps the old used and available
        // values; a missing or non-array "recordings" also gives Partial with no items.
        if (!ReadInt32(root, "accountDurationMinutes", FAccountDurationMinutes)
            || !ReadInt32(root, "usedDurationMinutes", FUsedDurationMinutes)
            || !ReadInt32(root, "availableDurationMinutes", FAvailableDurationMinutes) || !recordings.isArray()) {
            result = TRecordingsParse::Partial;
        } else {
            for (const QJsonValue &v : recordings.toArray()) {
                // The item joins the list before it is read, so a stop in the
                // middle keeps its first members.
                FItems.push_back(std::make_unique<TRecorderItem>());
                // A non-object element still leaves a default item at the end of the list, since
                // the push comes before this check.
                if (!v.isObject() || !ReadItem(v.toObject(), *FItems.back())) {
                    result = TRecordingsParse::Partial;
                    break;
                }
            }
        }
    }
    if (OnComplete)
        OnComplete(this);
    return result;
}

QString TQuentaRecorder::FormatRecordTime(TDateTime ATime)
{
    int y, m, d, h, n, s, ms;
    DecodeDateTime(ATime, y, m, d, h, n, s, ms);
    // Milliseconds are dropped and each part is zero-padded, so nine hours, five minutes and seven
    // seconds give "090507" after the dash.
    return QString::asprintf("%04d%02d%02d-%02d%02d%02d", y, m, d, h, n, s);
}

TDateTime TQuentaRecorder::RecordingTimeToLocal(int64_t AMilliseconds)
{
    // Integer division truncates toward zero: 1500 ms keeps 1 s and -1500 ms keeps -1 s, so a time
    // before 1970 moves later, not earlier.
    const int64_t seconds = AMilliseconds / 1000;
    return UniversalToLocal(UnixMsToUniversal(seconds * 1000));
}

TQuentaRecorder &QuentaRecorder()
{
    HttpClient();  // constructed first, so it outlives the recorder at exit
    static TQuentaRecorder recorder;
    return recorder;
}
