#pragma once
// The sandbox head-end: a real HTTP server on loopback that stands in for the
// operator's account, middleware, licence, stream and HbbTV servers, with
// deterministic demo data and fault knobs for tests. Each service lives in a
// routes file of its own that registers its handlers through Route().

#include <httplib.h>

#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeindex>
#include <unordered_map>

// A fault injected into one named route. Remaining counts the requests it
// still applies to (-1: until cleared).
struct THeadEndFault {
    enum class TBody { Normal, Empty, Malformed, Truncated, Drop };
    int LatencyMs = 0;
    int Status = 0;               // 0: the handler's own status
    TBody Body = TBody::Normal;   // Drop: close the connection before any body byte
    int Remaining = -1;
};

class THeadEnd {
public:
    using THandler = std::function<void(const httplib::Request &, httplib::Response &)>;

    // ADataDir holds generated media (streams, pictures); empty: a folder in
    // the system's temporary directory.
    explicit THeadEnd(const QString &ADataDir = QString());
    ~THeadEnd();
    THeadEnd(const THeadEnd &) = delete;
    THeadEnd &operator=(const THeadEnd &) = delete;

    // Binds 127.0.0.1 on APort (0: an ephemeral port) and serves on a thread of
    // its own. False when the port cannot be bound.
    bool Start(int APort = 0);
    void Stop();
    int Port() const { return FPort; }
    QString BaseUrl() const;
    QString DataDir() const { return FDataDir; }

    // Registers a handler under a route name that the fault knobs and the
    // counters use. APattern is a cpp-httplib pattern (regular expression).
    void Route(const char *AMethod, const std::string &AName, const std::string &APattern, THandler AHandler);

    void SetFault(const std::string &ARoute, const THeadEndFault &AFault);
    void ClearFaults();

    // Per route: requests served, connections in progress and the highest
    // number of them at once.
    int RequestCount(const std::string &ARoute) const;
    int MaxConcurrent(const std::string &ARoute) const;
    void ResetCounters();

    // State of one service module, created on first use; the module's own
    // lock guards its fields.
    template <class T> T &State()
    {
        std::lock_guard<std::mutex> lock(FStateLock);
        auto &slot = FStates[std::type_index(typeid(T))];
        if (!slot)
            slot = std::make_shared<T>();
        return *static_cast<T *>(slot.get());
    }

    httplib::Server &Server() { return FServer; }

private:
    struct TCounter {
        int Requests = 0;
        int Active = 0;
        int MaxActive = 0;
    };

    bool TakeFault(const std::string &ARoute, THeadEndFault &AFault);
    void ApplyFault(const THeadEndFault &AFault, httplib::Response &AResponse);

    QString FDataDir;
    httplib::Server FServer;
    std::thread FThread;
    int FPort = 0;

    mutable std::mutex FLock;  // guards FFaults and FCounters
    std::map<std::string, THeadEndFault> FFaults;
    std::map<std::string, TCounter> FCounters;

    std::mutex FStateLock;     // guards FStates (not the states' contents)
    std::unordered_map<std::type_index, std::shared_ptr<void>> FStates;
};

// Route registration of the service modules, one routes file each.
void RegisterAccountRoutes(THeadEnd &AHeadEnd);
void RegisterMiddlewareRoutes(THeadEnd &AHeadEnd);
void RegisterMediaRoutes(THeadEnd &AHeadEnd);
void RegisterHbbTVRoutes(THeadEnd &AHeadEnd);
void RegisterControlRoutes(THeadEnd &AHeadEnd);
void RegisterRegistrationPage(THeadEnd &AHeadEnd);
