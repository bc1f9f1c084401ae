// The HTTP client against a small local server: which addresses it fetches
// and what it says about the bodies it sends.

#include "services/HttpClient.h"

#include <httplib.h>

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <chrono>
#include <thread>

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FServer.Post("/echo-type", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(req.has_header("Content-Type") ? req.get_header_value("Content-Type") : "<none>",
                            "text/plain");
        });
        FServer.Get("/to-file", [this](const httplib::Request &, httplib::Response &res) {
            res.set_redirect(("file://" + FLocalFile).c_str());
        });
        FServer.Get("/to-web", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/page"); });
        FServer.Get("/page", [](const httplib::Request &, httplib::Response &res) { res.set_content("page", "text/plain"); });
        FPort = FServer.bind_to_any_port("127.0.0.1");
        ASSERT_GT(FPort, 0);
        FThread = std::thread([this] { FServer.listen_after_bind(); });

        ASSERT_TRUE(FDir.isValid());
        FLocalFile = (FDir.path() + QStringLiteral("/secret.txt")).toStdString();
        QFile file(QString::fromStdString(FLocalFile));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("secret");
    }
    void TearDown() override
    {
        // A stop before the listening loop runs would be ignored.
        while (FThread.joinable() && !FServer.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        FServer.stop();
        if (FThread.joinable())
            FThread.join();
    }
    QString Url(const char *APath) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(QLatin1String(APath)); }

    QTemporaryDir FDir;
    std::string FLocalFile;
    httplib::Server FServer;
    std::thread FThread;
    int FPort = 0;
};

TEST_F(HttpClientTest, FetchesWebAddressesOnly)
{
    THttpClient client;
    const THttpResponse web = client.Get(Url("/to-web"));
    EXPECT_TRUE(web.Ok());
    EXPECT_EQ(web.Body, "page");

    // Addresses from server data must never read the user's files, directly
    // or behind a redirect, nor reach other protocols.
    for (const QString &address : {QStringLiteral("file://") + QString::fromStdString(FLocalFile), Url("/to-file"),
                                   QStringLiteral("dict://127.0.0.1:%1/x").arg(FPort)}) {
        const THttpResponse r = client.Get(address);
        EXPECT_FALSE(r.Transferred) << address.toStdString();
        EXPECT_FALSE(r.Body.contains("secret")) << address.toStdString();
    }
}

TEST_F(HttpClientTest, BodiesCarryOnlyTheTypeTheCallerNamed)
{
    THttpClient client;
    EXPECT_EQ(client.PostRaw(Url("/echo-type"), "{\"a\": 1}").Body, "<none>");
    EXPECT_EQ(client.PostRaw(Url("/echo-type"), "{}", {{"Content-Type", "application/json"}}).Body, "application/json");
    EXPECT_EQ(client.PostForm(Url("/echo-type"), {{QStringLiteral("a"), QStringLiteral("b")}}).Body,
              "application/x-www-form-urlencoded; charset=UTF-8");
}

} // namespace
