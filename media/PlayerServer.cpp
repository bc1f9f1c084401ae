#include "media/PlayerServer.h"

#include "platform/Sockets.h"

#include <httplib.h>

#include <QFile>
#include <QRandomGenerator>
#include <chrono>

namespace {

// An empty array also stands for a resource that could not be opened; the Shaka route then leaves
// its answer untouched.
QByteArray ReadResource(const QString &AName)
{
    QFile f(AName);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

const char *const ErrorPage404 =
    "<html><head><title>404 Not Found</title></head><body><h1>404 Not Found</h1></body></html>";

} // namespace

TPlayerServer::TPlayerServer(const QString &AMimeMapFile, int AFirstPort, int ALastPort)
    : FRelay(std::make_unique<THbbTVRelay>(AMimeMapFile))
{
    FRelay->SetCommunicationLayer(PlayerProtocol::CommunicationLayerScript());
    FRelay->SetUserAgent(QString::fromLatin1(HbbTVUserAgent));
    // Sixteen random bytes become a 32-character hex key, so the key is never empty, which matters
    // because IsAllowedAccess admits nothing for an empty key.
    quint32 key[4];
    QRandomGenerator::system()->fillRange(key);
    FAccessKey = QByteArray(reinterpret_cast<const char *>(key), sizeof(key)).toHex();

    // Setting FPort ends the loop at the first port that binds.
    for (int port = AFirstPort; port <= ALastPort && FPort == 0; ++port) {
        // A port already taken on [::1] is skipped, so both loopback addresses of the chosen port
        // belong to this server.
        if (Platform::LoopbackV6PortTaken(port))
            continue;
        auto server = std::make_unique<httplib::Server>();
        server->set_socket_options([](socket_t ASocket) { Platform::SetReuseAddressOnly(ASocket); });
        // A bind that throws counts as a failed bind, and the next port is tried.
        try {
            if (server->bind_to_port("127.0.0.1", port)) {
                FServer = std::move(server);
                FPort = port;
                FV6Holder = Platform::HoldLoopbackV6Port(port);
            }
        } catch (...) {
        }
    }
    // With no port bound, no relay port is set and no thread starts, so FPort stays 0 and Active()
    // is false.
    if (!FServer)
        return;
    FRelay->SetPort(FPort);

    // One worker per connection; the browser keeps a handful open per page, and
    // idle ones are released soon so that shutting down does not wait long.
    FServer->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Both timeouts are in seconds.
    FServer->set_keep_alive_timeout(1);
    FServer->set_read_timeout(5);
    FServer->set_payload_max_length(MaxRequestBodyBytes);

    // The check gets copies of the port and key, so it reads no members from the worker threads.
    const int port = FPort;
    const QByteArray accessKey = FAccessKey;
    FServer->set_pre_routing_handler([port, accessKey](const httplib::Request &req, httplib::Response &res) {
        // A request must pass all three tests; Unhandled lets routing go on to the handler.
        if (PlayerProtocol::IsAllowedHost(QByteArray::fromStdString(req.get_header_value("Host")), port)
            && PlayerProtocol::IsAllowedRequestSite(QByteArray::fromStdString(req.get_header_value("Sec-Fetch-Site")),
                                                    QByteArray::fromStdString(req.get_header_value("Origin")), port)
            && PlayerProtocol::IsAllowedAccess(QByteArray::fromStdString(req.get_header_value(PlayerProtocol::AccessHeader)),
                                               accessKey))
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = 403;
        res.set_content("Forbidden", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });

    // Runs on worker threads, so Dispatch and the relay are reached from several threads at once.
    auto handler = [this](const httplib::Request &req, httplib::Response &res) {
        QByteArray path, query;
        PlayerProtocol::SplitTarget(QByteArray::fromStdString(req.target), path, query);
        const std::string type = req.get_header_value("Content-Type");
        // The prefix test also accepts a type with parameters such as "; charset=UTF-8". The form
        // fields come first: body "a=1" with target "/x?b=2" gives query "a=1&b=2".
        if (req.method == "POST" && type.rfind("application/x-www-form-urlencoded", 0) == 0) {
            const QByteArray form = QByteArray::fromStdString(req.body);
            query = query.isEmpty() ? form : form + '&' + query;
        }
        TRelayAnswer answer;
        try {
            // Any exception from Dispatch becomes a bodiless 500 and does not reach the library.
            answer = Dispatch(path, query);
        } catch (...) {
            answer = TRelayAnswer();
            answer.Status = 500;
        }
        res.status = answer.Status;
        if (answer.HasBody) {
            const QByteArray contentType =
                answer.ContentType.isEmpty() ? QByteArray("text/html; charset=utf-8") : answer.ContentType;
            res.set_content(answer.Body.toStdString(), contentType.toStdString());
        } else if (answer.Status == 404) {
            res.set_content(ErrorPage404, "text/html; charset=utf-8");
        }
    };
    // Every method and every path goes through the one route table; the
    // pattern also matches decoded line breaks.
    const std::string any = "[\\s\\S]*";
    FServer->Get(any, handler);
    FServer->Post(any, handler);
    FServer->Put(any, handler);
    FServer->Delete(any, handler);
    FServer->Options(any, handler);
    FServer->Patch(any, handler);

    // This is set before the thread starts, so a destructor that runs at once still waits for the
    // thread.
    FServing = true;
    FThread = std::thread([this] {
        try {
            FServer->listen_after_bind();
        } catch (...) {
        }
        // Cleared however the loop ends, including by an exception, which releases the
        // destructor's wait.
        FServing = false;
    });
}

TPlayerServer::~TPlayerServer()
{
    // The library ignores a stop that comes before its loop has started, so a
    // server freed right after it was made is stopped until its thread ends.
    bool stopped = false;
    while (FServer && FServing) {
        if (!stopped && FServer->is_running()) {
            try {
                FServer->stop();
            } catch (...) {
            }
            stopped = true;  // a second stop of a running server is not allowed
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The join comes only after the loop has ended, so it cannot block on a server that is still
    // listening.
    if (FThread.joinable())
        FThread.join();
    FServer.reset();
    Platform::CloseSocket(FV6Holder);
}

QString TPlayerServer::GetLocalBaseUrl() const
{
    return FPort == 0 ? QString() : QStringLiteral("http://localhost:%1").arg(FPort);
}

QByteArray TPlayerServer::PageTemplate(bool AIsRadio)
{
    return ReadResource(AIsRadio ? QStringLiteral(":/pages/radio.html") : QStringLiteral(":/pages/player.html"));
}

TRelayAnswer TPlayerServer::Dispatch(const QByteArray &APath, const QByteArray &AQuery)
{
    using PlayerProtocol::TLocalRoute;
    TRelayAnswer answer;
    switch (PlayerProtocol::MatchRoute(APath)) {
    case TLocalRoute::Root: {
        // The page is rebuilt from the template on each request. The communication layer goes in
        // first and the relay's channel substitution runs on the result.
        QString page = QString::fromUtf8(PageTemplate(FRelay->IsRadio()));
        page.replace(QStringLiteral("%GetCommunicationLayer%"), PlayerProtocol::CommunicationLayerScript());
        page = FRelay->SubstituteChannel(page);
        answer.Status = 200;
        answer.Body = page.toUtf8();
        answer.HasBody = true;
        // Each page request also gives the relay the base address that the page was served from.
        FRelay->SetBaseUrl(GetLocalBaseUrl());
        break;
    }
    case TLocalRoute::XhrOpen:
    case TLocalRoute::Referrer:
    case TLocalRoute::HbbTVScript:
    case TLocalRoute::Relative:
        FRelay->Serve(APath, AQuery, answer);
        break;
    case TLocalRoute::Shaka: {
        // Read once; the resource never changes while the program runs.
        static const QByteArray shaka = ReadResource(QStringLiteral(":/scripts/shaka-player.compiled.js"));
        if (!shaka.isEmpty()) {
            answer.Status = 200;
            answer.ContentType = "application/javascript; charset=utf-8";
            answer.Body = shaka;
            answer.HasBody = true;
        }
        break;
    }
    // Leaves the default answer, so no body is sent.
    case TLocalRoute::ShakaMap:
        break;
    }
    return answer;
}
