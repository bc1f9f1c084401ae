/*
 * Talks to the account service. Every call builds an address under the account API and sends it
 * through the shared HTTP client with a fixed token header and no redirects to other hosts; most
 * calls judge the reply by its JSON "success" member. Login sends the credentials as basic
 * authentication and keeps the returned token, device id, deactivation text and feature tags, and
 * the other calls carry that token in their query. A thread started by the constructor runs
 * keep-alive passes that refetch the line-up or ping. After too many failures it logs in again on
 * the user-interface thread through the gate and reports the result.
 */
#include "services/Torvix.h"

#include "platform/DateTime.h"
#include "platform/Platform.h"
#include "platform/UiThread.h"
#include "services/HttpClient.h"
#include "core/ServiceUrls.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <chrono>

namespace {

// A JSON value read as text: strings as they are, true/false and numbers as
// their JSON spelling. Null, arrays and objects have no text.
bool JsonText(const QJsonValue &AValue, QString &AText)
{
    switch (AValue.type()) {
    case QJsonValue::String:
        AText = AValue.toString();
        return true;
    case QJsonValue::Bool:
        AText = AValue.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return true;
    case QJsonValue::Double: {
        const double d = AValue.toDouble();
        const qint64 i = AValue.toInteger();
        // An integral number prints without a decimal point, 42 as "42"; otherwise 17 significant
        // digits keep the double exact, 0.1 as "0.10000000000000001". For 1.5 toInteger has no
        // exact integer and gives 0, so the comparison sends it down the second branch.
        AText = static_cast<double>(i) == d ? QString::number(i) : QString::number(d, 'g', 17);
        return true;
    }
    default:
        return false;
    }
}

// Query values go out as they are, except the few characters that would end
// the value or the address (an e-mail address with "+", "&" or "=" must not turn
// into another parameter). Ordinary ids, addresses and PINs are unchanged.
QString QueryValue(const QString &AValue)
{
    QString out;
    out.reserve(AValue.size());
    for (QChar c : AValue) {
        const char16_t u = c.unicode();
        // Only these ASCII characters are encoded, each as "%" with two upper-case hex digits:
        // "a+b" goes out as "a%2Bb". Characters beyond ASCII pass unchanged.
        if (u < 0x20 || u == 0x7f || u == ' ' || u == '"' || u == '#' || u == '%' || u == '&' || u == '+'
            || u == '<' || u == '=' || u == '>' || u == '\\' || u == '^' || u == '`' || u == '{' || u == '|' || u == '}') {
            out += QStringLiteral("%%1").arg(static_cast<unsigned>(u), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

// Body values likewise: a quote or backslash in a value must not break the
// JSON text (or add a member to it).
QString JsonValue(const QString &AValue)
{
    QString out;
    out.reserve(AValue.size());
    for (QChar c : AValue) {
        const char16_t u = c.unicode();
        if (u == '"' || u == '\\') {
            out += QLatin1Char('\\');
            out += c;
        } else if (u < 0x20) {
            out += QStringLiteral("\\u%1").arg(static_cast<unsigned>(u), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

QString Api(const QString &APathAndQuery)
{
    return ServiceUrls::Account() + QStringLiteral("/api/v1//") + APathAndQuery;
}

} // namespace

TTorvix::TTorvix(TTorvixTiming ATiming)
    : FTiming(std::move(ATiming))
{
    // The thread starts in the body, after every member has been built, so Execute never sees an
    // unconstructed field.
    FThread = std::thread([this] { Execute(); });
}

TTorvix::~TTorvix()
{
    // The flag is set under FWaitLock before the notify, so a keep-alive thread about to wait sees
    // it in its predicate and cannot sleep through the wakeup.
    FTerminated.store(true);
    {
        std::lock_guard<std::mutex> lock(FWaitLock);
        FWaitSet = true;
    }
    FWaitCond.notify_all();
    // The destructor usually runs on the user-interface thread, which a
    // renewal on the keep-alive thread may be waiting for: a closed gate
    // lets that wait end and drops the renewal that has not started.
    FGate.Close();
    if (FThread.joinable())
        FThread.join();
    // Logout runs only after the thread has ended, so no keep-alive pass can log in again while
    // the token is dropped. Anything it throws is swallowed, because a destructor must not throw.
    try {
        Logout();
    } catch (...) {
    }
}

uint64_t TTorvix::Tick() const
{
    return FTiming.Tick ? FTiming.Tick() : TickCount();
}

// ---------------------------------------------------------------- requests

TTorvix::TReply TTorvix::Get(const QString &APathAndQuery, bool AWithCredentials, const QString &AUsername,
                             const QString &APassword) const
{
    THttpRequest request;
    request.Url = Api(APathAndQuery);
    request.TimeoutMs = FTiming.RequestTimeoutMs;
    // Credentials go to the configured host only; replies are small.
    request.RedirectsToOtherHosts = false;
    request.MaxBodyBytes = 16 * 1024 * 1024;
    request.Headers.append({QByteArray(AuthTokenHeader), QByteArray(AuthTokenValue)});
    if (AWithCredentials)
        request.Headers.append(
            {QByteArray("Authorization"), "Basic " + (AUsername + QLatin1Char(':') + APassword).toUtf8().toBase64()});
    TReply reply;
    try {
        const THttpResponse response = HttpClient().Execute(request);
        // The status is copied even without a transfer, the body only with one. An exception
        // leaves the reply as it was default-constructed.
        reply.Transferred = response.Transferred;
        reply.Status = response.Status;
        if (response.Transferred)
            reply.Body = response.Body;
    } catch (...) {
        // A transport fault of any kind is "no reply".
    }
    return reply;
}

TTorvix::TReply TTorvix::Post(const QString &APath, const QString &ABody) const
{
    THttpRequest request;
    request.Method = "POST";
    request.Url = Api(APath);
    request.TimeoutMs = FTiming.RequestTimeoutMs;
    request.RedirectsToOtherHosts = false;
    request.MaxBodyBytes = 16 * 1024 * 1024;
    request.Headers.append({QByteArray(AuthTokenHeader), QByteArray(AuthTokenValue)});
    request.Body = ABody.toUtf8();
    request.HasBody = true;
    TReply reply;
    try {
        const THttpResponse response = HttpClient().Execute(request);
        reply.Transferred = response.Transferred;
        reply.Status = response.Status;
        if (response.Transferred)
            reply.Body = response.Body;
    } catch (...) {
    }
    return reply;
}

bool TTorvix::Checked(const TReply &AReply) const
{
    // Only the body's "success" decides here; the HTTP status is not looked at.
    return AReply.Transferred && IsSuccess(AReply.Body) == TReplyCheck::Success;
}

TReplyCheck TTorvix::IsSuccess(const QByteArray &ABody)
{
    // A body that parses as an object without "success", as an array, or as a lone scalar such as
    // "true" or 42 is Unexpected. Text that is not JSON at all is Failure. A "success" of true or
    // "true" is Success, and any other value (null, 1 or an array) is Failure.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(ABody, &error);
    if (error.error != QJsonParseError::NoError || doc.isNull()) {
        // The reader takes only objects and arrays at the top; a lone scalar
        // ("true", 42) is still JSON, just not the expected object.
        const QJsonDocument wrapped = QJsonDocument::fromJson("[" + ABody + "]");
        return wrapped.isArray() && wrapped.array().size() == 1 ? TReplyCheck::Unexpected : TReplyCheck::Failure;
    }
    if (!doc.isObject())
        return TReplyCheck::Unexpected;
    const QJsonObject root = doc.object();
    const auto it = root.constFind(QLatin1String("success"));
    if (it == root.constEnd())
        return TReplyCheck::Unexpected;
    QString text;
    if (!JsonText(it.value(), text))
        return TReplyCheck::Failure;
    return text == QLatin1String("true") ? TReplyCheck::Success : TReplyCheck::Failure;
}

QString TTorvix::GetUdid()
{
    const QString uuid = Platform::ReadHardwareUuid();
    return uuid.isEmpty() ? QString::fromLatin1(FallbackUdid) : uuid;
}

// ---------------------------------------------------------------- login

bool TTorvix::Verify(const QString &AUsername, const QString &APassword)
{
    if (AUsername.isEmpty() || APassword.isEmpty())
        return false;
    // Verify judges a credential pair by HTTP status 200 alone: the body is not read, and the
    // stored token, credentials and features stay as they were.
    const TReply reply = Get(QStringLiteral("login?udid=") + QueryValue(GetUdid()), true, AUsername, APassword);
    return reply.Transferred && reply.Status == 200;
}

bool TTorvix::Login(const QString &AUsername, const QString &APassword)
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        // The credentials are stored before the empty check, so even an empty pair replaces the
        // one RenewConnection will log in with later.
        FUsername = AUsername;
        FPassword = APassword;
    }
    if (AUsername.isEmpty() || APassword.isEmpty())
        return false;

    const TReply reply = Get(QStringLiteral("login?udid=") + QueryValue(GetUdid()), true, AUsername, APassword);
    // From here the old token is gone whatever the reply. FLastPing is stamped so that Ping waits
    // a full interval after this login.
    SetToken(QString());
    FLastPing.store(Tick());
    // A reply that is JSON but not the expected object fails like any other.
    if (!reply.Transferred || reply.Status != 200 || IsSuccess(reply.Body) != TReplyCheck::Success)
        return false;

    const QJsonObject root = QJsonDocument::fromJson(reply.Body).object();
    QString text;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Each member is taken only when it has a text form. A missing or null "token" leaves the
        // token empty, as it was just cleared, while a missing "deviceId" or "deactivateAt" keeps
        // the older value.
        if (JsonText(root.value(QLatin1String("token")), text))
            FToken = text;
        if (JsonText(root.value(QLatin1String("deviceId")), text))
            FDeviceId = text;
        if (JsonText(root.value(QLatin1String("deactivateAt")), text))
            FDeactiveateAt = text;
        const QJsonValue tags = root.value(QLatin1String("tags"));
        if (tags.isArray()) {
            static const struct {
                const char *Name;
                TFeature Feature;
            } known[] = {{"streamLinks", TFeature::streamLinks},
                         {"instantRestart", TFeature::instantRestart},
                         {"timeshift", TFeature::timeshift},
                         {"catchupTV", TFeature::catchupTV},
                         {"npvr", TFeature::npvr}};
            // Features are rebuilt only when "tags" is an array. Unknown tag names are skipped,
            // and a reply without tags keeps the earlier features.
            FFeatures.Clear();
            for (const QJsonValue &tag : tags.toArray()) {
                QString name;
                if (!JsonText(tag, name))
                    continue;
                for (const auto &k : known)
                    if (name == QLatin1String(k.Name))
                        FFeatures.Include(k.Feature);
            }
        }
    }
    // Waking the keep-alive thread makes its next pass start now rather than after the rest of its
    // wait.
    WakeKeepAlive();
    return true;
}

bool TTorvix::Logout()
{
    const QString token = Token();
    // Without a token there is nothing to end, and the call succeeds at once. When the request
    // does not arrive the token is kept for a later try; any reply clears it, even one that
    // reports failure.
    if (token.isEmpty())
        return true;
    const TReply reply = Get(QStringLiteral("logout?token=") + QueryValue(token));
    if (!reply.Transferred)
        return false;
    SetToken(QString());
    return IsSuccess(reply.Body) == TReplyCheck::Success;
}

bool TTorvix::LoginStatus()
{
    const QString token = Token();
    if (token.isEmpty())
        return false;
    return Checked(Get(QStringLiteral("loginstatus?token=") + QueryValue(token)));
}

bool TTorvix::Ping()
{
    const uint64_t now = Tick();
    // With an interval of 60000 ms and a last ping at tick 100000, a call at 130000 returns true
    // without a request. The stamp is taken before sending, so a failed ping is not repeated until
    // the next interval, and any transfer counts as success.
    if (now < FLastPing.load() + FTiming.PingIntervalMs)
        return true;
    FLastPing.store(now);
    return Get(QStringLiteral("ping?token=") + QueryValue(Token())).Transferred;
}

// ---------------------------------------------------------------- line-up

QString TTorvix::Packages()
{
    QString cached;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // The cached line-up is returned as it is. Only an empty cache triggers a request, and
        // only a checked reply fills it.
        cached = FPackages;
    }
    if (cached.isEmpty()) {
        const TReply reply = Get(QStringLiteral("packages?token=") + QueryValue(Token()));
        if (Checked(reply)) {
            std::lock_guard<std::mutex> lock(FLock);
            FPackages = QString::fromUtf8(reply.Body);
        }
    }
    std::lock_guard<std::mutex> lock(FLock);
    // The stamp is set even when the fetch failed and an empty text is returned. KeepAlivePass
    // reads it to skip a refetch for FreshPackagesMs.
    FLastChannelRequest.store(Tick());
    return FPackages;
}

QString TTorvix::Networks()
{
    const TReply reply = Get(QStringLiteral("networks?token=") + QueryValue(Token()));
    // Any transferred body comes back, error statuses included; an empty text means no reply.
    return reply.Transferred ? QString::fromUtf8(reply.Body) : QString();
}

QString TTorvix::Homezone()
{
    const TReply reply = Get(QStringLiteral("homezone?token=") + QueryValue(Token()));
    return reply.Transferred ? QString::fromUtf8(reply.Body) : QString();
}

// ---------------------------------------------------------------- registration

bool TTorvix::Register(const QString &AUdid, const QString &AEmail)
{
    return Checked(Post(QStringLiteral("register"), QStringLiteral("{\"udid\": \"%1\", \"email\": \"%2\"}")
                                                        .arg(JsonValue(AUdid), JsonValue(AEmail))));
}

bool TTorvix::CheckPin(const QString &AUdid, const QString &AEmail, const QString &APin)
{
    return Checked(Get(QStringLiteral("checkPin?udid=") + QueryValue(AUdid) + QStringLiteral("&email=")
                       + QueryValue(AEmail) + QStringLiteral("&pin=") + QueryValue(APin)));
}

bool TTorvix::Password(const QString &AUdid, const QString &AEmail, const QString &APin, const QString &APassword)
{
    return Checked(Post(QStringLiteral("password"),
                        QStringLiteral("{\"udid\": \"%1\", \"email\": \"%2\", \"pin\": \"%3\", \"password\": \"%4\"}")
                            .arg(JsonValue(AUdid), JsonValue(AEmail), JsonValue(APin), JsonValue(APassword))));
}

// Carried as a raw JSON body like the other posts: the service reads JSON.
bool TTorvix::ResetPassword(const QString &AUdid, const QString &AEmail)
{
    return Checked(Post(QStringLiteral("resetPassword"), QStringLiteral("{\"udid\": \"%1\", \"email\": \"%2\"}")
                                                             .arg(JsonValue(AUdid), JsonValue(AEmail))));
}

bool TTorvix::RedeemVoucher(const QString &AUdid, const QString &AEmail, const QString &AVoucher)
{
    return Checked(Post(QStringLiteral("redeemVoucher"),
                        QStringLiteral("{\"udid\": \"%1\", \"email\": \"%2\", \"voucher\": \"%3\"}")
                            .arg(JsonValue(AUdid), JsonValue(AEmail), JsonValue(AVoucher))));
}

bool TTorvix::AddBigScreen(const QString &AUdid, const QString &AButton)
{
    return Checked(Get(QStringLiteral("addBigScreen?udid=") + QueryValue(AUdid) + QStringLiteral("&button=")
                       + QueryValue(AButton)));
}

bool TTorvix::CheckFSKPin(const QString &APin)
{
    return Checked(Get(QStringLiteral("fskPin?token=") + QueryValue(Token()) + QStringLiteral("&fskPin=")
                       + QueryValue(APin)));
}

// ---------------------------------------------------------------- properties

QString TTorvix::Token() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FToken;
}

void TTorvix::SetToken(const QString &AValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    FToken = AValue;
}

TFeatures TTorvix::Features() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FFeatures;
}

QString TTorvix::DeviceId() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FDeviceId;
}

void TTorvix::SetDeviceId(const QString &AValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    FDeviceId = AValue;
}

QString TTorvix::DeactivateAt() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FDeactiveateAt;
}

void TTorvix::SetDeactivateAt(const QString &AValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    FDeactiveateAt = AValue;
}

QString TTorvix::UserName() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FUsername;
}

void TTorvix::SetOnNewPackage(TTorvixNotifyEvent AHandler)
{
    std::lock_guard<std::mutex> lock(FLock);
    FOnNewPackage = std::move(AHandler);
}

void TTorvix::SetOnConnectionFailed(TConnectionFailed AHandler)
{
    std::lock_guard<std::mutex> lock(FLock);
    FOnConnectionFailed = std::move(AHandler);
}

// ---------------------------------------------------------------- keep-alive

void TTorvix::WakeKeepAlive()
{
    {
        // FWaitSet is set under FWaitLock so that a wake coming between the thread's predicate
        // check and its sleep is not lost.
        std::lock_guard<std::mutex> lock(FWaitLock);
        FWaitSet = true;
    }
    FWaitCond.notify_all();
}

void TTorvix::Execute()
{
    int failures = 0;
    while (!Terminated()) {
        {
            std::unique_lock<std::mutex> lock(FWaitLock);
            // The wait is capped at 2^40 ms so that a huge KeepAliveMs cannot overflow the
            // duration conversion. The thread wakes on the timeout, on WakeKeepAlive or on
            // termination.
            const auto limit = std::chrono::milliseconds(
                static_cast<int64_t>(std::min<uint64_t>(FTiming.KeepAliveMs, uint64_t(1) << 40)));
            FWaitCond.wait_for(lock, limit, [this] { return FWaitSet || Terminated(); });
            FWaitSet = false;
        }
        if (Terminated())
            break;
        try {
            // failures lives across passes in this loop, so the count of refetch failures carries
            // from one pass to the next.
            KeepAlivePass(failures);
        } catch (...) {
            // Nothing may end the keep-alive thread; the next pass tries again.
        }
        FPasses.fetch_add(1);
    }
}

void TTorvix::KeepAlivePass(int &AFailures)
{
    // Without a token no request is sent. After a failed renewal the token stays empty, so passes
    // do nothing until some login succeeds.
    if (Token().isEmpty())
        return;
    QString previous;
    {
        std::lock_guard<std::mutex> lock(FLock);
        previous = FPackages;
    }
    // Someone has just read the line-up (typically the main window right after
    // a login): a ping is enough to keep the login alive.
    if (!previous.isEmpty() && Tick() < FLastChannelRequest.load() + FTiming.FreshPackagesMs) {
        if (!Ping())
            RenewConnection(AFailures);
        return;
    }

    {
        // Clearing the cache forces Packages to fetch. On failure the previous text is put back,
        // so readers keep the old line-up.
        std::lock_guard<std::mutex> lock(FLock);
        FPackages.clear();
    }
    Packages();
    bool failed;
    {
        std::lock_guard<std::mutex> lock(FLock);
        failed = FPackages.isEmpty();
    }
    if (failed) {
        // Successful refetches do not reset the count: the renewal comes with
        // the seventh failure since the last renewal, consecutive or not.
        if (AFailures < TolerableRefetchFailures)
            ++AFailures;
        else
            RenewConnection(AFailures);
        std::lock_guard<std::mutex> lock(FLock);
        FPackages = previous;
    }

    // The handler is copied under FLock and called outside it, so it may call Packages or other
    // locked members without a deadlock. It runs on the keep-alive thread, and only when a refetch
    // brought a different line-up.
    TTorvixNotifyEvent handler;
    bool changed;
    {
        std::lock_guard<std::mutex> lock(FLock);
        changed = previous != FPackages;
        handler = FOnNewPackage;
    }
    if (changed && handler)
        handler(this);
}

void TTorvix::RenewConnection(int &AFailures)
{
    // The count restarts and the token is cleared before the login, so calls made in the meantime
    // carry no token.
    AFailures = 0;
    SetToken(QString());
    // The login runs on the user-interface thread while this thread waits for it. The credentials
    // are copied under FLock first, because Login takes the lock itself. Its WakeKeepAlive makes
    // the next pass follow at once.
    RunOnUiThreadAndWait([this] {
        QString user, password;
        {
            std::lock_guard<std::mutex> lock(FLock);
            user = FUsername;
            password = FPassword;
        }
        const bool reconnected = Login(user, password);
        TConnectionFailed handler;
        {
            std::lock_guard<std::mutex> lock(FLock);
            handler = FOnConnectionFailed;
        }
        // The handler gets whether the login succeeded; after a failed one the token stays empty.
        if (handler)
            handler(this, reconnected);
    });
}

void TTorvix::RunOnUiThreadAndWait(const std::function<void()> &AProc)
{
    FGate.Synchronize(AProc);
}

TTorvix &TorvixClient()
{
    // The HTTP client must outlive this one, whose destructor logs out at exit.
    HttpClient();
    static TTorvix client;
    return client;
}
