#pragma once
// Client of the operator's account service: login, keep-alive, the line-up
// text ("packages"), the account's features and the registration steps. A
// thread of its own keeps the login alive; every other operation is a plain
// blocking call on the caller's thread (in the program the user-interface
// thread).

#include "services/UiGate.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>

// Ordinals matter: TFeatures keeps feature n in bit n.
enum class TFeature : uint8_t { streamLinks, instantRestart, timeshift, catchupTV, npvr };

class TFeatures {
public:
    constexpr TFeatures() = default;
    constexpr TFeatures(std::initializer_list<TFeature> AFeatures)
    {
        for (TFeature f : AFeatures)
            FBits = static_cast<uint8_t>(FBits | Bit(f));
    }
    static constexpr TFeatures FromBits(uint8_t ABits)
    {
        TFeatures r;
        r.FBits = ABits;
        return r;
    }

    constexpr bool Contains(TFeature AFeature) const { return (FBits & Bit(AFeature)) != 0; }
    constexpr void Include(TFeature AFeature) { FBits = static_cast<uint8_t>(FBits | Bit(AFeature)); }
    constexpr void Exclude(TFeature AFeature) { FBits = static_cast<uint8_t>(FBits & ~Bit(AFeature)); }
    constexpr void Clear() { FBits = 0; }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr uint8_t Bits() const { return FBits; }
    constexpr bool operator==(const TFeatures &AOther) const = default;

private:
    static constexpr uint8_t Bit(TFeature AFeature) { return static_cast<uint8_t>(1u << static_cast<unsigned>(AFeature)); }
    uint8_t FBits = 0;
};

// Outcome of the reply check on a body.
//   Success:    a JSON object whose "success", read as text, is "true"
//               (JSON true or the string "true").
//   Failure:    not JSON at all (an empty body included), or "success" is
//               anything else (false, "false", "TRUE", 1, ...).
//   Unexpected: JSON, but not an object, or an object without "success".
// Every operation treats Unexpected as a failed check.
enum class TReplyCheck { Success, Failure, Unexpected };

class TTorvix;
using TTorvixNotifyEvent = std::function<void(TTorvix *ASender)>;
using TConnectionFailed = std::function<void(TTorvix *ASender, bool AReconnected)>;

// Time as the client sees it. The defaults are the service's rules; tests
// shorten them and drive the tick count themselves.
struct TTorvixTiming {
    std::function<uint64_t()> Tick;   // monotonic milliseconds; empty: the platform's TickCount()
    uint64_t KeepAliveMs = 300000;    // the keep-alive loop wakes at least this often
    uint64_t PingIntervalMs = 30000;  // at most one ping request per interval
    uint64_t FreshPackagesMs = 20000; // packages read this recently are not fetched again; a ping is sent instead
    int RequestTimeoutMs = 30000;     // whole request, per account request
};

class TTorvix {
public:
    static constexpr const char *AuthTokenHeader = "X-Auth-Token";
    static constexpr const char *AuthTokenValue = "7c3e9f10-5b2d-47aa-8e31-c0d9b7a25e68";
    static constexpr const char *FallbackUdid = "e2d41c07-93fb-3a58-b1c4-6f8a20d7e9b3";
    // Failed packages refetches tolerated before the next one renews the login.
    static constexpr int TolerableRefetchFailures = 6;

    // Starts the keep-alive thread at once; it idles until a login.
    explicit TTorvix(TTorvixTiming ATiming = TTorvixTiming());
    // Stops the thread, then logs out, so an open login is closed on the server.
    virtual ~TTorvix();
    TTorvix(const TTorvix &) = delete;
    TTorvix &operator=(const TTorvix &) = delete;

    // Checks credentials without touching the login: true when the login
    // request got status 200. False without a request when either is empty.
    bool Verify(const QString &AUsername, const QString &APassword);
    // Logs in and wakes the keep-alive loop. Remembers both values even when
    // they are empty (then false without a request).
    bool Login(const QString &AUsername, const QString &APassword);
    // True without a request when not logged in.
    bool Logout();
    // False without a request when not logged in.
    bool LoginStatus();
    // At most one request per ping interval (true without a request in
    // between); true for any reply, false on a transport error.
    bool Ping();
    // The line-up JSON text, fetched on the first read and cached; stamps the
    // time of the read. Empty when it cannot be fetched.
    QString Packages();
    // Reply bodies, unparsed; empty on a transport error.
    QString Networks();
    QString Homezone();

    // Registration and account steps.
    bool Register(const QString &AUdid, const QString &AEmail);
    bool CheckPin(const QString &AUdid, const QString &AEmail, const QString &APin);
    bool Password(const QString &AUdid, const QString &AEmail, const QString &APin, const QString &APassword);
    bool ResetPassword(const QString &AUdid, const QString &AEmail);
    bool RedeemVoucher(const QString &AUdid, const QString &AEmail, const QString &AVoucher);
    bool AddBigScreen(const QString &AUdid, const QString &AButton);
    bool CheckFSKPin(const QString &APin);

    // The machine id sent as "udid": the hardware UUID, else FallbackUdid.
    static QString GetUdid();
    // The reply check, on the raw body bytes. Never throws.
    static TReplyCheck IsSuccess(const QByteArray &ABody);

    QString Token() const;
    void SetToken(const QString &AValue);
    TFeatures Features() const;
    QString DeviceId() const;
    void SetDeviceId(const QString &AValue);
    QString DeactivateAt() const;
    void SetDeactivateAt(const QString &AValue);
    QString UserName() const;

    // Raised on the client's own thread when a periodic refetch returned a
    // different line-up text; the handler passes the work on to its thread.
    void SetOnNewPackage(TTorvixNotifyEvent AHandler);
    // Raised on the user-interface thread after an automatic re-login, with
    // its result.
    void SetOnConnectionFailed(TConnectionFailed AHandler);

    // Tick counts of the last read of Packages and of the last login attempt
    // or ping sent (0: never).
    uint64_t LastChannelRequest() const { return FLastChannelRequest.load(); }
    uint64_t LastPing() const { return FLastPing.load(); }

    // Wakes the keep-alive loop now, as a login does, and counts the passes
    // it has completed: lets tests step the loop without waiting minutes.
    void WakeKeepAlive();
    uint64_t KeepAlivePasses() const { return FPasses.load(); }

private:
    struct TReply {
        bool Transferred = false;
        int Status = 0;
        QByteArray Body;
    };

    TReply Get(const QString &APathAndQuery, bool AWithCredentials = false, const QString &AUsername = QString(),
               const QString &APassword = QString()) const;
    TReply Post(const QString &APath, const QString &ABody) const;
    bool Checked(const TReply &AReply) const;
    uint64_t Tick() const;

    void Execute();
    void KeepAlivePass(int &AFailures);
    void RenewConnection(int &AFailures);
    void RunOnUiThreadAndWait(const std::function<void()> &AProc);
    bool Terminated() const { return FTerminated.load(); }

    const TTorvixTiming FTiming;

    // FLock guards FToken, FDeviceId, FDeactiveateAt, FFeatures, FPackages,
    // FUsername, FPassword and both event handlers. It is held for copies
    // only, never across a request or a hand-off to another thread.
    mutable std::mutex FLock;
    TFeatures FFeatures;
    QString FToken;
    QString FDeviceId;
    QString FPackages;
    QString FUsername;
    QString FPassword;
    QString FDeactiveateAt;
    TTorvixNotifyEvent FOnNewPackage;
    TConnectionFailed FOnConnectionFailed;

    std::atomic<uint64_t> FLastChannelRequest{0};
    std::atomic<uint64_t> FLastPing{0};
    std::atomic<uint64_t> FPasses{0};
    std::atomic<bool> FTerminated{false};

    // FWaitLock guards FWaitSet, the auto-reset wake-up of the loop.
    std::mutex FWaitLock;
    std::condition_variable FWaitCond;
    bool FWaitSet = false;
    // The hand-off of a renewal to the user-interface thread, closed by the
    // destructor.
    TUiGate FGate;

    std::thread FThread;
};

// The process-wide client, created (and its thread started) on first use.
TTorvix &TorvixClient();
