/*
 * Hosts every sandbox service on one loopback cpp-httplib server. The constructor installs a
 * pre-routing fix for body-less writes and lets each service module register its handlers. Every
 * handler goes through Route, which keeps per-name request and concurrency counters under FLock,
 * looks up and consumes an injected fault, delays, runs the handler and then rewrites status or
 * body. Start binds and runs the server on its own thread, and Stop or the destructor ends it.
 */
#include "HeadEnd.h"

#include <QDir>
#include <chrono>

THeadEnd::THeadEnd(const QString &ADataDir)
    : FDataDir(ADataDir.isEmpty() ? QDir::tempPath() + QStringLiteral("/lumaro-headend") : ADataDir)
{
    QDir().mkpath(FDataDir);
    // Each server gets a pool of 64 worker threads, so that many requests to one route can run at
    // once and MaxConcurrent can see them overlap.
    FServer.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // HTTP/1.1 gives a request without Content-Length and without chunked
    // encoding an empty body, which is what curl -X POST sends. This library
    // version reads such a body until the peer closes instead, so a plain POST
    // waited for the read time-out and was answered 400.
    FServer.set_pre_routing_handler([](const httplib::Request &req, httplib::Response &) {
        // Only the methods the library reads a body for.
        const bool mayHaveBody = req.method == "POST" || req.method == "PUT" || req.method == "PATCH"
                              || req.method == "DELETE";
        if (mayHaveBody && !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
            // The server's own request object, which it hands out read-only.
            const_cast<httplib::Request &>(req).set_header("Content-Length", "0");
        }
        // Unhandled lets the request continue to normal routing after its headers have been
        // patched.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // All routes are registered here, before Start can run the server.
    RegisterControlRoutes(*this);
    RegisterAccountRoutes(*this);
    RegisterMiddlewareRoutes(*this);
    RegisterMediaRoutes(*this);
    RegisterHbbTVRoutes(*this);
    RegisterRegistrationPage(*this);
}

THeadEnd::~THeadEnd()
{
    // The server thread captures this, so it must be joined before FServer is destroyed.
    Stop();
}

bool THeadEnd::Start(int APort)
{
    // A second Start while the server is running changes nothing and ignores APort.
    if (FThread.joinable())
        return true;
    if (APort == 0) {
        // bind_to_any_port returns the chosen port, or a negative value on failure.
        FPort = FServer.bind_to_any_port("127.0.0.1");
        if (FPort <= 0)
            return false;
    } else {
        if (!FServer.bind_to_port("127.0.0.1", APort))
            return false;
        FPort = APort;
    }
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    // The library ignores a stop that comes before its loop runs, so a Stop
    // right after Start would wait for the thread forever.
    for (int i = 0; i < 2000 && !FServer.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Returns true even if the wait of about two seconds ran out before the loop started.
    return true;
}

void THeadEnd::Stop()
{
    if (FThread.joinable()) {
        FServer.stop();
        FThread.join();
    }
}

QString THeadEnd::BaseUrl() const
{
    // Before Start the port is 0, so the address holds port 0.
    return QStringLiteral("http://127.0.0.1:%1").arg(FPort);
}

void THeadEnd::Route(const char *AMethod, const std::string &AName, const std::string &APattern, THandler AHandler)
{
    // The route name and the handler are copied into the wrapper, because the wrapper outlives
    // this call.
    auto wrapped = [this, AName, handler = std::move(AHandler)](const httplib::Request &req, httplib::Response &res) {
        {
            std::lock_guard<std::mutex> lock(FLock);
            TCounter &c = FCounters[AName];
            ++c.Requests;
            ++c.Active;
            c.MaxActive = std::max(c.MaxActive, c.Active);
        }
        THeadEndFault fault;
        // Each call consumes one use of the route's fault, even when the handler later throws.
        const bool faulty = TakeFault(AName, fault);
        // Latency is added before the handler runs, so it delays the whole reply.
        if (faulty && fault.LatencyMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(fault.LatencyMs));
        try {
            handler(req, res);
        } catch (const std::exception &e) {
            res.status = 500;
            res.set_content(e.what(), "text/plain");
        }
        if (faulty)
            ApplyFault(fault, res);
        std::lock_guard<std::mutex> lock(FLock);
        --FCounters[AName].Active;
    };
    const std::string method(AMethod);
    if (method == "GET")
        FServer.Get(APattern, wrapped);
    else if (method == "POST")
        FServer.Post(APattern, wrapped);
    else if (method == "PUT")
        FServer.Put(APattern, wrapped);
    else if (method == "DELETE")
        FServer.Delete(APattern, wrapped);
    else if (method == "OPTIONS")
        FServer.Options(APattern, wrapped);
}

bool THeadEnd::TakeFault(const std::string &ARoute, THeadEndFault &AFault)
{
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FFaults.find(ARoute);
    if (it == FFaults.end())
        return false;
    AFault = it->second;
    // A positive Remaining counts down, and the fault is removed when it reaches zero. For
    // example, Remaining 2 covers exactly two requests. -1 or 0 keeps the fault until ClearFaults.
    if (it->second.Remaining > 0 && --it->second.Remaining == 0)
        FFaults.erase(it);
    return true;
}

void THeadEnd::ApplyFault(const THeadEndFault &AFault, httplib::Response &AResponse)
{
    if (AFault.Status != 0)
        AResponse.status = AFault.Status;
    using TBody = THeadEndFault::TBody;
    switch (AFault.Body) {
    case TBody::Normal:
        break;
    case TBody::Empty:
        AResponse.body.clear();
        break;
    case TBody::Malformed:
        AResponse.body = "{\"success\": tr<<garbage";
        break;
    case TBody::Truncated:
    case TBody::Drop: {
        // Announce the full length, send less (or nothing) and close: the
        // client sees the connection drop in the middle of the reply.
        std::string body = AResponse.body;
        // Drop sends nothing, and Truncated sends half the body. For example, a 1000-byte body
        // announces 1000 bytes and delivers 500.
        const size_t sent = AFault.Body == TBody::Drop ? 0 : body.size() / 2;
        // At least one byte is announced, so that even an empty body leaves the client waiting for
        // data that never comes.
        const size_t total = std::max<size_t>(body.size(), 1);
        std::string contentType = AResponse.get_header_value("Content-Type");
        if (contentType.empty())
            contentType = "application/octet-stream";
        AResponse.body.clear();
        AResponse.set_content_provider(total, contentType,
            [body, sent](size_t offset, size_t, httplib::DataSink &sink) {
                if (offset < sent)
                    sink.write(body.data() + offset, sent - offset);
                // Returning false ends the provider, so the reply stops short of its announced
                // length.
                return false;
            });
        break;
    }
    }
}

void THeadEnd::SetFault(const std::string &ARoute, const THeadEndFault &AFault)
{
    std::lock_guard<std::mutex> lock(FLock);
    // A new fault replaces any earlier one on the same route.
    FFaults[ARoute] = AFault;
}

void THeadEnd::ClearFaults()
{
    std::lock_guard<std::mutex> lock(FLock);
    FFaults.clear();
}

int THeadEnd::RequestCount(const std::string &ARoute) const
{
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FCounters.find(ARoute);
    return it == FCounters.end() ? 0 : it->second.Requests;
}

int THeadEnd::MaxConcurrent(const std::string &ARoute) const
{
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FCounters.find(ARoute);
    return it == FCounters.end() ? 0 : it->second.MaxActive;
}

void THeadEnd::ResetCounters()
{
    std::lock_guard<std::mutex> lock(FLock);
    for (auto &c : FCounters) {
        c.second.Requests = 0;
        // MaxActive restarts from the requests still in flight, not from zero, so it cannot fall
        // below what is actually running.
        c.second.MaxActive = c.second.Active;
    }
}
