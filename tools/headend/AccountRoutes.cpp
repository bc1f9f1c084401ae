/*
 * Keeps an in-memory account store behind one mutex and registers HTTP routes on a head end that
 * answer an account API from it, plus control routes under /_control/account that let a caller
 * preset accounts, the lineup and canned replies. Each API route goes through AccountRoute, which
 * records the request, may answer with a canned reply, checks the client key header and only then
 * runs the operation's handler. Logins create session tokens that map back to an email, and
 * WithSession turns the token query parameter into that email. Registration and password reset
 * first store a pending entry per email, which CompleteRegistration confirms with the fixed PIN.
 */
#include "AccountRoutes.h"

#include "DemoLineup.h"
#include "HeadEnd.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// ---------------------------------------------------------------- state

TAccountState::TAccountState()
{
    // Seeds the demo accounts so a fresh state already accepts logins.
    AddDemoAccounts();
}

// Takes no lock itself because Reset calls it while already holding FLock; locking here would
// deadlock on the non-recursive mutex.
void TAccountState::AddDemoAccounts()
{
    TAccountInfo demo;
    demo.Email = QString::fromLatin1(DemoEmail);
    demo.Password = QString::fromLatin1(DemoPassword);
    demo.Tags = QStringList{QStringLiteral("streamLinks"), QStringLiteral("instantRestart"),
                            QStringLiteral("timeshift"), QStringLiteral("catchupTV"), QStringLiteral("npvr")};
    demo.DeviceId = QStringLiteral("dev-demo-0001");
    // The map is keyed by email, so an account with the same address replaces the earlier one.
    FAccounts[demo.Email] = demo;

    TAccountInfo basic;
    basic.Email = QStringLiteral("basis@lumaro.example");
    basic.Password = QStringLiteral("basis1234");
    // An empty tag list, unlike a reset one, still makes login send an empty "tags" array.
    basic.Tags = QStringList();
    basic.Packages = QStringList{QStringLiteral("basis")};
    basic.DeviceId = QStringLiteral("dev-basis-0002");
    FAccounts[basic.Email] = basic;
}

// FSequence is not cleared here, so request sequence numbers keep rising across resets.
void TAccountState::Reset()
{
    std::lock_guard<std::mutex> lock(FLock);
    FAccounts.clear();
    FSessions.clear();
    FPending.clear();
    FReplies.clear();
    FLast.clear();
    FRawLineup.reset();
    FLineupPackages.clear();
    // Counters restart, so the first token after a reset again carries the number 000001.
    FNextToken = 1;
    FNextDevice = 1;
    AddDemoAccounts();
}

void TAccountState::AddAccount(TAccountInfo AAccount)
{
    std::lock_guard<std::mutex> lock(FLock);
    // The device counter is shared with CompleteRegistration and zero-padded to four digits: the
    // first generated id is "dev-0001".
    if (AAccount.DeviceId.isEmpty())
        AAccount.DeviceId = QStringLiteral("dev-%1").arg(FNextDevice++, 4, 10, QLatin1Char('0'));
    FAccounts[AAccount.Email] = AAccount;
}

// Returns a copy taken under the lock, so the caller can use it after the lock is released.
std::optional<TAccountInfo> TAccountState::Account(const QString &AEmail) const
{
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FAccounts.find(AEmail);
    if (it == FAccounts.end())
        return std::nullopt;
    return it->second;
}

void TAccountState::SetLineup(const QByteArray &ARawJson)
{
    std::lock_guard<std::mutex> lock(FLock);
    // A raw lineup wins over any package list in Lineup until SetLineupPackages clears it.
    FRawLineup = ARawJson;
}

void TAccountState::SetLineupPackages(const QStringList &APackages)
{
    std::lock_guard<std::mutex> lock(FLock);
    FRawLineup.reset();
    FLineupPackages = APackages;
}

void TAccountState::SetReply(const std::string &ARoute, int AStatus, const QByteArray &ABody, int ARemaining)
{
    std::lock_guard<std::mutex> lock(FLock);
    // Overwrites any earlier canned reply for the same route key.
    FReplies[ARoute] = TReply{AStatus, ABody, ARemaining};
}

void TAccountState::ClearReplies()
{
    std::lock_guard<std::mutex> lock(FLock);
    FReplies.clear();
}

bool TAccountState::TakeReply(const std::string &ARoute, TReply &AReply)
{
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FReplies.find(ARoute);
    if (it == FReplies.end())
        return false;
    AReply = it->second;
    // A positive Remaining counts down and the reply is dropped when it reaches zero, so Remaining
    // 2 answers two requests; zero or a negative count keeps the reply until ClearReplies or
    // Reset.
    if (it->second.Remaining > 0 && --it->second.Remaining == 0)
        FReplies.erase(it);
    return true;
}

void TAccountState::Record(const std::string &ARoute, const TAccountRequest &ARequest)
{
    std::lock_guard<std::mutex> lock(FLock);
    // Only the latest request per route is kept; the sequence number is set after the copy,
    // replacing whatever the caller put there, so callers can tell which of several routes was hit
    // last.
    FLast[ARoute] = ARequest;
    FLast[ARoute].Sequence = ++FSequence;
}

std::optional<TAccountRequest> TAccountState::LastRequest(const std::string &ARoute) const
{
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FLast.find(ARoute);
    if (it == FLast.end())
        return std::nullopt;
    return it->second;
}

QString TAccountState::NewToken(const QString &AEmail)
{
    std::lock_guard<std::mutex> lock(FLock);
    // The salt is the first 12 hex digits of SHA-1 over the email followed by the current counter,
    // and the same counter value is then written padded to six digits, for example "tok-000001-"
    // plus those 12 digits.
    const QByteArray salt = QCryptographicHash::hash((AEmail + QString::number(FNextToken)).toUtf8(),
                                                     QCryptographicHash::Sha1).toHex().left(12);
    const QString token = QStringLiteral("tok-%1-%2").arg(FNextToken++, 6, 10, QLatin1Char('0')).arg(QString::fromLatin1(salt));
    // Each login adds a new session; earlier tokens of the same email stay valid.
    FSessions[token] = AEmail;
    return token;
}

QString TAccountState::EmailOf(const QString &AToken) const
{
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FSessions.find(AToken);
    // An empty string means no session; IsSession relies on this.
    return it == FSessions.end() ? QString() : it->second;
}

bool TAccountState::EndSession(const QString &AToken)
{
    std::lock_guard<std::mutex> lock(FLock);
    // True only when the token existed, which logout turns into success or a 401.
    return FSessions.erase(AToken) > 0;
}

int TAccountState::SessionCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return static_cast<int>(FSessions.size());
}

bool TAccountState::IsSession(const QString &AToken) const
{
    // Goes through EmailOf, which takes the lock, so this method must not lock itself.
    return !EmailOf(AToken).isEmpty();
}

void TAccountState::DropSessions()
{
    std::lock_guard<std::mutex> lock(FLock);
    FSessions.clear();
}

QByteArray TAccountState::Lineup(const QString &ABase, const QString &AEmail) const
{
    QStringList packages;
    {
        // The lock covers only the reads; building the JSON below runs unlocked.
        std::lock_guard<std::mutex> lock(FLock);
        // A raw lineup is returned verbatim, without the "success" member added below.
        if (FRawLineup)
            return *FRawLineup;
        packages = FLineupPackages;
        // The preset package list wins over the account's own packages; an unknown email leaves
        // the list empty.
        if (packages.isEmpty()) {
            auto it = FAccounts.find(AEmail);
            if (it != FAccounts.end())
                packages = it->second.Packages;
        }
    }
    QJsonObject root = DemoLineupObject(ABase, packages);
    root.insert(QStringLiteral("success"), true);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

bool TAccountState::StartRegistration(const QString &AUdid, const QString &AEmail)
{
    std::lock_guard<std::mutex> lock(FLock);
    // Rejects an empty udid, an address without '@' and an address that already has an account; a
    // repeated start replaces the pending udid.
    if (AUdid.isEmpty() || !AEmail.contains(QLatin1Char('@')) || FAccounts.count(AEmail))
        return false;
    FPending[AEmail] = TRegistration{AUdid, false};
    return true;
}

bool TAccountState::StartReset(const QString &AUdid, const QString &AEmail)
{
    std::lock_guard<std::mutex> lock(FLock);
    // A reset needs an existing account.
    if (AUdid.isEmpty() || !FAccounts.count(AEmail))
        return false;
    FPending[AEmail] = TRegistration{AUdid, true};
    return true;
}

bool TAccountState::CheckPin(const QString &AUdid, const QString &AEmail, const QString &APin)
{
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FPending.find(AEmail);
    // Only checks; the pending entry stays, so CompleteRegistration must still receive the same
    // udid and PIN.
    return it != FPending.end() && it->second.Udid == AUdid && APin == QLatin1String(RegistrationPin);
}

bool TAccountState::CompleteRegistration(const QString &AUdid, const QString &AEmail, const QString &APin,
                                         const QString &APassword)
{
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FPending.find(AEmail);
    if (it == FPending.end() || it->second.Udid != AUdid || APin != QLatin1String(RegistrationPin)
        || APassword.isEmpty())
        return false;
    // A reset changes the password only; tags, packages and device id stay.
    if (it->second.Reset) {
        FAccounts[AEmail].Password = APassword;
    } else {
        TAccountInfo account;
        account.Email = AEmail;
        account.Password = APassword;
        account.Tags = QStringList{QStringLiteral("timeshift"), QStringLiteral("catchupTV")};
        account.Packages = QStringList{QStringLiteral("basis"), QStringLiteral("hd"), QStringLiteral("regional")};
        account.DeviceId = QStringLiteral("dev-%1").arg(FNextDevice++, 4, 10, QLatin1Char('0'));
        FAccounts[AEmail] = account;
    }
    // Erasing the pending entry stops the same PIN from completing a second time.
    FPending.erase(it);
    return true;
}

// ---------------------------------------------------------------- routes

namespace {

using TAccountHandler = std::function<void(TAccountState &, const httplib::Request &, httplib::Response &)>;

void Json(httplib::Response &ARes, int AStatus, const QJsonObject &AObject)
{
    // Sends compact JSON with a UTF-8 JSON content type.
    ARes.status = AStatus;
    ARes.set_content(QJsonDocument(AObject).toJson(QJsonDocument::Compact).toStdString(),
                     "application/json; charset=utf-8");
}

// Failures default to status 200, so some operations report failure only in the body, as checkPin
// does.
void Result(httplib::Response &ARes, bool ASuccess, int AFailStatus = 200, const char *AError = nullptr)
{
    QJsonObject o{{QStringLiteral("success"), ASuccess}};
    if (!ASuccess && AError)
        o.insert(QStringLiteral("error"), QString::fromLatin1(AError));
    Json(ARes, ASuccess ? 200 : AFailStatus, o);
}

QString Param(const httplib::Request &AReq, const char *AKey)
{
    // A missing parameter yields an empty string, which the handlers treat as absent.
    return QString::fromStdString(AReq.get_param_value(AKey));
}

QJsonObject BodyObject(const httplib::Request &AReq)
{
    // Invalid JSON or a non-object body yields an empty object, so every Member call returns an
    // empty string and the checks fail.
    return QJsonDocument::fromJson(QByteArray::fromStdString(AReq.body)).object();
}

QString Member(const QJsonObject &AObject, const char *AKey)
{
    // Non-string values also come back empty.
    return AObject.value(QLatin1String(AKey)).toString();
}

// The Basic credentials of a request; false when absent or malformed.
bool BasicCredentials(const httplib::Request &AReq, QString &AUser, QString &APassword)
{
    const QByteArray header = QByteArray::fromStdString(AReq.get_header_value("Authorization"));
    // The scheme prefix is matched case-sensitively.
    if (!header.startsWith("Basic "))
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(header.mid(6).trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const QString text = QString::fromUtf8(*decoded);
    // Splits at the first colon, so passwords may contain colons: "a@b:x:y" gives user "a@b" and
    // password "x:y".
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    AUser = text.left(colon);
    APassword = text.mid(colon + 1);
    return true;
}

void AccountRoute(THeadEnd &AHeadEnd, const char *AMethod, const char *AOperation, TAccountHandler AHandler)
{
    THeadEnd *he = &AHeadEnd;
    // For "login" the route key is "account.login" and the pattern is "/api/v1//login"; the route
    // key is what SetReply and LastRequest use.
    const std::string route = std::string("account.") + AOperation;
    const std::string pattern = std::string("/api/v1//") + AOperation;
    he->Route(AMethod, route, pattern, [he, route, handler = std::move(AHandler)](const httplib::Request &req,
                                                                                   httplib::Response &res) {
        TAccountState &state = he->State<TAccountState>();
        TAccountRequest seen;
        seen.Method = req.method;
        seen.Target = req.target;
        seen.Path = req.path;
        for (const auto &p : req.params)
            seen.Params.insert(p);
        seen.Authorization = req.get_header_value("Authorization");
        seen.AuthToken = req.get_header_value(TAccountState::ClientKeyHeader);
        seen.ContentType = req.get_header_value("Content-Type");
        seen.Body = req.body;
        // Recording comes first, so requests that are later rejected or answered by a canned reply
        // are still visible through LastRequest.
        state.Record(route, seen);

        TAccountState::TReply over;
        // A canned reply is checked before the client key, so it answers even requests without the
        // right header.
        if (state.TakeReply(route, over)) {
            res.status = over.Status;
            res.set_content(over.Body.toStdString(), "application/json; charset=utf-8");
            return;
        }
        if (seen.AuthToken != TAccountState::ClientKey) {
            Result(res, false, 403, "unknown client");
            return;
        }
        // Only requests carrying the expected client key reach the operation's handler.
        handler(state, req, res);
    });
}

// Operations that need a logged-in token.
TAccountHandler WithSession(std::function<void(TAccountState &, const QString &AEmail, const httplib::Request &,
                                               httplib::Response &)> AHandler)
{
    // The session comes from the "token" query parameter; an empty or unknown token gets a 401
    // before the wrapped handler runs.
    return [handler = std::move(AHandler)](TAccountState &st, const httplib::Request &req, httplib::Response &res) {
        const QString email = st.EmailOf(Param(req, "token"));
        if (email.isEmpty()) {
            Result(res, false, 401, "not logged in");
            return;
        }
        handler(st, email, req, res);
    };
}

} // namespace

void RegisterAccountRoutes(THeadEnd &AHeadEnd)
{
    THeadEnd *he = &AHeadEnd;

    AccountRoute(AHeadEnd, "GET", "login", [](TAccountState &st, const httplib::Request &req, httplib::Response &res) {
        QString user, password;
        // Checks run in this order: credentials, then udid, then account and password, each with
        // its own status.
        if (!BasicCredentials(req, user, password)) {
            // The challenge header is set only when credentials are missing, not when they are
            // wrong.
            res.set_header("WWW-Authenticate", "Basic realm=\"Torvix\"");
            Result(res, false, 401, "credentials missing");
            return;
        }
        if (Param(req, "udid").isEmpty()) {
            Result(res, false, 400, "udid missing");
            return;
        }
        const auto account = st.Account(user);
        if (!account || account->Password != password) {
            Result(res, false, 401, "invalid credentials");
            return;
        }
        QJsonObject o{{QStringLiteral("success"), true},
                      {QStringLiteral("token"), st.NewToken(account->Email)},
                      {QStringLiteral("deviceId"), account->DeviceId},
                      {QStringLiteral("deactivateAt"), account->DeactivateAt},
                      {QStringLiteral("email"), account->Email}};
        // An account without a tag list gets no "tags" member at all.
        if (account->Tags)
            o.insert(QStringLiteral("tags"), QJsonArray::fromStringList(*account->Tags));
        Json(res, 200, o);
    });

    AccountRoute(AHeadEnd, "GET", "logout", [](TAccountState &st, const httplib::Request &req, httplib::Response &res) {
        Result(res, st.EndSession(Param(req, "token")), 401, "not logged in");
    });

    AccountRoute(AHeadEnd, "GET", "loginstatus",
                 [](TAccountState &st, const httplib::Request &req, httplib::Response &res) {
                     // Always status 200; success reports whether the token is a live session.
                     Result(res, st.IsSession(Param(req, "token")));
                 });

    AccountRoute(AHeadEnd, "GET", "ping",
                 WithSession([](TAccountState &, const QString &, const httplib::Request &, httplib::Response &res) {
                     Result(res, true);
                 }));

    AccountRoute(AHeadEnd, "GET", "packages",
                 WithSession([he](TAccountState &st, const QString &email, const httplib::Request &,
                                  httplib::Response &res) {
                     res.status = 200;
                     // Raw lineup, preset packages or the account's packages, in that order,
                     // decide the body.
                     res.set_content(st.Lineup(he->BaseUrl(), email).toStdString(), "application/json; charset=utf-8");
                 }));

    AccountRoute(AHeadEnd, "GET", "networks",
                 WithSession([](TAccountState &, const QString &, const httplib::Request &, httplib::Response &res) {
                     QJsonArray networks{QJsonObject{{QStringLiteral("id"), QStringLiteral("torvix-ftth")},
                                                     {QStringLiteral("name"), QStringLiteral("Torvix Glasfaser")}},
                                         QJsonObject{{QStringLiteral("id"), QStringLiteral("torvix-dsl")},
                                                     {QStringLiteral("name"), QStringLiteral("Torvix DSL")}}};
                     Json(res, 200, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("networks"), networks}});
                 }));

    AccountRoute(AHeadEnd, "GET", "homezone",
                 WithSession([](TAccountState &, const QString &, const httplib::Request &, httplib::Response &res) {
                     Json(res, 200, QJsonObject{{QStringLiteral("success"), true},
                                                {QStringLiteral("country"), QStringLiteral("DE")},
                                                {QStringLiteral("inHomezone"), true}});
                 }));

    AccountRoute(AHeadEnd, "POST", "register",
                 [](TAccountState &st, const httplib::Request &req, httplib::Response &res) {
                     const QJsonObject b = BodyObject(req);
                     // Any rejection, whether an invalid address or an existing account, is
                     // reported as 409.
                     Result(res, st.StartRegistration(Member(b, "udid"), Member(b, "email")), 409,
                            "address already registered or invalid");
                 });

    AccountRoute(AHeadEnd, "GET", "checkPin", [](TAccountState &st, const httplib::Request &req, httplib::Response &res) {
        Result(res, st.CheckPin(Param(req, "udid"), Param(req, "email"), Param(req, "pin")), 200, "wrong PIN");
    });

    AccountRoute(AHeadEnd, "POST", "password",
                 [](TAccountState &st, const httplib::Request &req, httplib::Response &res) {
                     const QJsonObject b = BodyObject(req);
                     Result(res,
                            st.CompleteRegistration(Member(b, "udid"), Member(b, "email"), Member(b, "pin"),
                                                    Member(b, "password")),
                            200, "registration not confirmed");
                 });

    AccountRoute(AHeadEnd, "POST", "resetPassword",
                 [](TAccountState &st, const httplib::Request &req, httplib::Response &res) {
                     const QJsonObject b = BodyObject(req);
                     Result(res, st.StartReset(Member(b, "udid"), Member(b, "email")), 404, "unknown address");
                 });

    AccountRoute(AHeadEnd, "POST", "redeemVoucher",
                 [](TAccountState &st, const httplib::Request &req, httplib::Response &res) {
                     const QJsonObject b = BodyObject(req);
                     // Changes no state: succeeds only for an existing account and the fixed
                     // voucher.
                     const bool ok = st.Account(Member(b, "email")).has_value()
                                  && Member(b, "voucher") == QLatin1String(TAccountState::Voucher);
                     Result(res, ok, 200, "voucher not valid");
                 });

    AccountRoute(AHeadEnd, "GET", "addBigScreen",
                 [](TAccountState &, const httplib::Request &req, httplib::Response &res) {
                     // Only checks that both parameters are present.
                     Result(res, !Param(req, "udid").isEmpty() && !Param(req, "button").isEmpty(), 400,
                            "udid or button missing");
                 });

    AccountRoute(AHeadEnd, "GET", "fskPin",
                 WithSession([](TAccountState &, const QString &, const httplib::Request &req, httplib::Response &res) {
                     Result(res, Param(req, "fskPin") == QLatin1String(TAccountState::FskPin));
                 }));

    // ------------------------------------------------------------ control

    auto list = [](const httplib::Request &req, const char *AKey) {
        // Empty parts are dropped before trimming, so "a, ,b" gives "a", "" and "b".
        QStringList out;
        for (const QString &s : Param(req, AKey).split(QLatin1Char(','), Qt::SkipEmptyParts))
            out << s.trimmed();
        return out;
    };

    // Control routes are registered on the server directly, so they are not recorded, need no
    // client key and ignore canned replies.
    he->Server().Post("/_control/account/create", [he, list](const httplib::Request &req, httplib::Response &res) {
        TAccountInfo a;
        a.Email = Param(req, "email");
        a.Password = Param(req, "password");
        if (a.Email.isEmpty() || a.Password.isEmpty()) {
            res.status = 400;
            res.set_content("email and password needed", "text/plain");
            return;
        }
        // "notags" leaves the account without a tag list, while a missing "tags" parameter gives
        // an empty list.
        if (req.has_param("notags"))
            a.Tags.reset();
        else
            a.Tags = list(req, "tags");
        a.Packages = list(req, "packages");
        if (req.has_param("deactivateAt"))
            a.DeactivateAt = Param(req, "deactivateAt");
        // AddAccount assigns a generated device id here, since none is taken from the request.
        he->State<TAccountState>().AddAccount(a);
        res.set_content("ok", "text/plain");
    });
    he->Server().Post("/_control/account/lineup", [he, list](const httplib::Request &req, httplib::Response &res) {
        TAccountState &st = he->State<TAccountState>();
        // A body without a "packages" parameter is stored as raw lineup; otherwise the list
        // replaces it, and an empty list lets each account's own packages apply again.
        if (!req.body.empty() && !req.has_param("packages"))
            st.SetLineup(QByteArray::fromStdString(req.body));
        else
            st.SetLineupPackages(list(req, "packages"));
        res.set_content("ok", "text/plain");
    });
    he->Server().Post("/_control/account/reply", [he](const httplib::Request &req, httplib::Response &res) {
        TAccountState &st = he->State<TAccountState>();
        const std::string route = req.get_param_value("route");
        if (route.empty()) {
            st.ClearReplies();
        } else {
            // A missing, non-numeric or non-positive status becomes 200; the reply has no repeat
            // count here, so AddReply's default applies to it.
            const int status = std::atoi(req.get_param_value("status").c_str());
            st.SetReply(route, status > 0 ? status : 200, QByteArray::fromStdString(req.body));
        }
        res.set_content("ok", "text/plain");
    });
    he->Server().Post("/_control/account/reset", [he](const httplib::Request &, httplib::Response &res) {
        he->State<TAccountState>().Reset();
        res.set_content("ok", "text/plain");
    });
    he->Server().Get("/_control/account/sessions", [he](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::to_string(he->State<TAccountState>().SessionCount()), "text/plain");
    });
}
