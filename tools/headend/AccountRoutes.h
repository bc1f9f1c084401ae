#pragma once
// The sandbox account service: accounts, logins (tokens), registration with a
// fixed PIN, and the line-up each account's packages allow. Paths are
// "/api/v1//<operation>" (two slashes, as the client sends them); every
// request must carry the client's "X-Auth-Token", login also Basic
// credentials. Route names for faults and counters: "account.<operation>",
// e.g. "account.login", "account.packages", "account.checkPin".
//
// Fixed values of the sandbox:
//   demo account      demo@lumaro.example / demo1234 (all packages, all features)
//   basic account     basis@lumaro.example / basis1234 (package "basis", no features)
//   registration PIN  4711 (register, then password with this PIN creates the account)
//   youth-protection PIN  0000; voucher  LUMARO-2027
//
// Control routes (for a head-end in another process):
//   POST /_control/account/create?email=&password=[&tags=a,b][&notags=1][&packages=basis,hd][&deactivateAt=]
//   POST /_control/account/lineup[?packages=basis,hd]  body: raw line-up text; empty body: generated
//   POST /_control/account/reply?route=account.login[&status=200]  body: the reply to give;
//        without route: every such reply is cleared
//   POST /_control/account/reset   demo accounts only, no sessions, no overrides
//   GET  /_control/account/sessions   number of open logins

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <mutex>
#include <optional>
#include <cstdint>
#include <string>

struct TAccountInfo {
    QString Email;
    QString Password;
    std::optional<QStringList> Tags;  // nullopt: the login reply has no "tags" member
    QStringList Packages;             // empty: every package
    QString DeactivateAt = QStringLiteral("31.12.2027");
    QString DeviceId;                 // empty: assigned when added
};

// One request as the account routes saw it, for tests that check what the
// client sent.
struct TAccountRequest {
    std::string Method;
    std::string Target;       // path and query exactly as received
    std::string Path;
    std::multimap<std::string, std::string> Params;
    std::string Authorization;
    std::string AuthToken;    // the "X-Auth-Token" header
    std::string ContentType;
    std::string Body;
    uint64_t Sequence = 0;    // order among all account requests handled
};

class TAccountState {
public:
    static constexpr const char *RegistrationPin = "4711";
    static constexpr const char *FskPin = "0000";
    static constexpr const char *Voucher = "LUMARO-2027";
    static constexpr const char *DemoEmail = "demo@lumaro.example";
    static constexpr const char *DemoPassword = "demo1234";
    // The key every client request carries; the head-end keeps its own copy,
    // so a client that sends another key is refused like by the real service.
    static constexpr const char *ClientKeyHeader = "X-Auth-Token";
    static constexpr const char *ClientKey = "7c3e9f10-5b2d-47aa-8e31-c0d9b7a25e68";

    TAccountState();

    // Back to the demo accounts, with no sessions, registrations or overrides.
    void Reset();
    // Adds or replaces an account.
    void AddAccount(TAccountInfo AAccount);
    std::optional<TAccountInfo> Account(const QString &AEmail) const;

    // The line-up text: raw (given as is, "success" included or not), or the
    // generated demo line-up limited to these packages for every account.
    void SetLineup(const QByteArray &ARawJson);
    void SetLineupPackages(const QStringList &APackages);

    // The next replies of one route (-1: every reply until cleared) are this
    // status and body, whatever the request.
    void SetReply(const std::string &ARoute, int AStatus, const QByteArray &ABody, int ARemaining = -1);
    void ClearReplies();

    int SessionCount() const;
    bool IsSession(const QString &AToken) const;
    // Ends every open login, as a server restart would.
    void DropSessions();
    std::optional<TAccountRequest> LastRequest(const std::string &ARoute) const;

    // Used by the routes.
    struct TReply {
        int Status = 200;
        QByteArray Body;
        int Remaining = -1;
    };
    bool TakeReply(const std::string &ARoute, TReply &AReply);
    void Record(const std::string &ARoute, const TAccountRequest &ARequest);
    // A new login of that account: its token.
    QString NewToken(const QString &AEmail);
    // The account of a token, empty when the token is unknown.
    QString EmailOf(const QString &AToken) const;
    bool EndSession(const QString &AToken);
    // The packages text for the account behind AToken ("success" included).
    QByteArray Lineup(const QString &ABase, const QString &AEmail) const;
    // Registration: pending until a password with the PIN completes it.
    bool StartRegistration(const QString &AUdid, const QString &AEmail);
    bool CheckPin(const QString &AUdid, const QString &AEmail, const QString &APin);
    bool CompleteRegistration(const QString &AUdid, const QString &AEmail, const QString &APin,
                              const QString &APassword);
    bool StartReset(const QString &AUdid, const QString &AEmail);

private:
    struct TRegistration {
        QString Udid;
        bool Reset = false;   // a password reset of an existing account
    };

    void AddDemoAccounts();

    mutable std::mutex FLock;  // guards every field below
    std::map<QString, TAccountInfo> FAccounts;    // by e-mail address
    std::map<QString, QString> FSessions;         // token -> e-mail address
    std::map<QString, TRegistration> FPending;    // e-mail address -> registration
    std::map<std::string, TReply> FReplies;
    std::map<std::string, TAccountRequest> FLast;
    std::optional<QByteArray> FRawLineup;
    QStringList FLineupPackages;
    int FNextToken = 1;
    int FNextDevice = 1;
    uint64_t FSequence = 0;
};
