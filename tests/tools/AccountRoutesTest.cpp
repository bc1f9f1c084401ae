// The sandbox account service as seen on the wire: what it refuses, the reply
// shapes the client reads, and the control routes scripts use.

#include "headend/AccountRoutes.h"
#include "services/HttpClient.h"
#include "services/Torvix.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Resets the account state before each test, so accounts, sessions and passwords changed by one
// test do not reach the next.
class AccountRoutesTest : public THeadEndSuite {
protected:
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        HeadEnd().State<TAccountState>().Reset();
    }

    // Sends the API key header unless AWithApiKey is false, and sends Basic authorization from
    // "user:password" when credentials are given. A null APostBody makes a GET, while
    // QByteArray("") is non-null and makes a POST with an empty body.
    static THttpResponse Call(const QString &APathAndQuery, const QByteArray &AUserPassword = QByteArray(),
                              bool AWithApiKey = true, const QByteArray &APostBody = QByteArray(),
                              const char *AKey = "7c3e9f10-5b2d-47aa-8e31-c0d9b7a25e68")
    {
        THttpRequest r;
        r.Url = HeadEnd().BaseUrl() + APathAndQuery;
        if (AWithApiKey)
            r.Headers.append({QByteArray("X-Auth-Token"), QByteArray(AKey)});
        if (!AUserPassword.isEmpty())
            r.Headers.append({QByteArray("Authorization"), "Basic " + AUserPassword.toBase64()});
        if (!APostBody.isNull()) {
            r.Method = "POST";
            r.Body = APostBody;
            r.HasBody = true;
        }
        return HttpClient().Execute(r);
    }

    // A body that is not a JSON object gives an empty object, so the field checks fail instead of
    // crashing.
    static QJsonObject Object(const THttpResponse &AResponse)
    {
        return QJsonDocument::fromJson(AResponse.Body).object();
    }
};

} // namespace

TEST_F(AccountRoutesTest, LoginRepliesWithWhatTheClientReads)
{
    // The double slash after v1 is the accepted form; the single-slash case below expects 404.
    const THttpResponse r = Call(QStringLiteral("/api/v1//login?udid=u-1"), "demo@lumaro.example:demo1234");
    ASSERT_EQ(r.Status, 200);
    const QJsonObject o = Object(r);
    EXPECT_EQ(o.value(QLatin1String("success")), QJsonValue(true));
    EXPECT_TRUE(o.value(QLatin1String("token")).isString());
    EXPECT_EQ(o.value(QLatin1String("deviceId")).toString(), QStringLiteral("dev-demo-0001"));
    EXPECT_TRUE(o.value(QLatin1String("deactivateAt")).isString());
    // The demo account carries five tags.
    EXPECT_EQ(o.value(QLatin1String("tags")).toArray().size(), 5);

    const QString token = o.value(QLatin1String("token")).toString();
    const THttpResponse packages = Call(QStringLiteral("/api/v1//packages?token=") + token);
    EXPECT_EQ(TTorvix::IsSuccess(packages.Body), TReplyCheck::Success);
    EXPECT_EQ(Object(packages).value(QLatin1String("provider")).toString(), QStringLiteral("Torvix"));
    EXPECT_EQ(TTorvix::IsSuccess(Call(QStringLiteral("/api/v1//ping?token=") + token).Body), TReplyCheck::Success);
    EXPECT_EQ(TTorvix::IsSuccess(Call(QStringLiteral("/api/v1//logout?token=") + token).Body), TReplyCheck::Success);
    // After logout, the same token no longer passes the login status check.
    EXPECT_EQ(TTorvix::IsSuccess(Call(QStringLiteral("/api/v1//loginstatus?token=") + token).Body),
              TReplyCheck::Failure);
}

TEST_F(AccountRoutesTest, RefusesWhatTheRealServiceRefuses)
{
    // Each case uses the Key member's default unless it gives one; only "another api key"
    // overrides it.
    const struct {
        const char *Name;
        QString Path;
        QByteArray Credentials;
        bool ApiKey;
        int Status;
        const char *Key = "7c3e9f10-5b2d-47aa-8e31-c0d9b7a25e68";
    } cases[] = {
        {"no api key", QStringLiteral("/api/v1//login?udid=u"), "demo@lumaro.example:demo1234", false, 403},
        {"another api key", QStringLiteral("/api/v1//login?udid=u"), "demo@lumaro.example:demo1234", true, 403,
         "7c3e9f10-5b2d-47aa-8e31-c0d9b7a25e69"},
        {"no credentials", QStringLiteral("/api/v1//login?udid=u"), QByteArray(), true, 401},
        {"wrong password", QStringLiteral("/api/v1//login?udid=u"), "demo@lumaro.example:demo", true, 401},
        {"unknown account", QStringLiteral("/api/v1//login?udid=u"), "x@lumaro.example:demo1234", true, 401},
        {"no udid", QStringLiteral("/api/v1//login"), "demo@lumaro.example:demo1234", true, 400},
        {"single slash", QStringLiteral("/api/v1/login?udid=u"), "demo@lumaro.example:demo1234", true, 404},
        {"unknown token", QStringLiteral("/api/v1//packages?token=nope"), QByteArray(), true, 401},
    };
    for (const auto &c : cases) {
        // Names the failing case in the test output, because all cases share one test.
        SCOPED_TRACE(c.Name);
        const THttpResponse r = Call(c.Path, c.Credentials, c.ApiKey, QByteArray(), c.Key);
        EXPECT_EQ(r.Status, c.Status);
    }
}

TEST_F(AccountRoutesTest, ControlRoutesCreateAccountsAndChangeTheLineup)
{
    // The empty body makes this a POST. notags=1 leaves tags out of the login reply, and
    // packages=hd limits the lineup to one package.
    ASSERT_EQ(Call(QStringLiteral("/_control/account/create?email=t@x.example&password=pw&notags=1&packages=hd"),
                   QByteArray(), false, QByteArray(""))
                  .Status,
              200);
    const THttpResponse login = Call(QStringLiteral("/api/v1//login?udid=u"), "t@x.example:pw");
    ASSERT_EQ(login.Status, 200);
    EXPECT_FALSE(Object(login).contains(QLatin1String("tags")));
    const QString token = Object(login).value(QLatin1String("token")).toString();
    // The session count comes back as plain text; one login makes it 1.
    EXPECT_EQ(Call(QStringLiteral("/_control/account/sessions")).Body, QByteArray("1"));

    const QJsonArray packages = Object(Call(QStringLiteral("/api/v1//packages?token=") + token))
                                    .value(QLatin1String("packages"))
                                    .toArray();
    ASSERT_EQ(packages.size(), 1);
    EXPECT_EQ(packages[0].toObject().value(QLatin1String("pid")).toString(), QStringLiteral("hd"));

    // After this, the lineup route replies with the posted body verbatim, which is compared byte
    // for byte below.
    const QByteArray raw = "{\"success\": true, \"provider\": \"X\"}";
    Call(QStringLiteral("/_control/account/lineup"), QByteArray(), false, raw);
    EXPECT_EQ(Call(QStringLiteral("/api/v1//packages?token=") + token).Body, raw);

    // Forces status 502 and the given body on the route named account.ping for later calls.
    Call(QStringLiteral("/_control/account/reply?route=account.ping&status=502"), QByteArray(), false, "bad gateway");
    const THttpResponse ping = Call(QStringLiteral("/api/v1//ping?token=") + token);
    EXPECT_EQ(ping.Status, 502);
    EXPECT_EQ(ping.Body, QByteArray("bad gateway"));

    // Reset drops the sessions and the created account, so its login is refused afterwards.
    Call(QStringLiteral("/_control/account/reset"), QByteArray(), false, QByteArray(""));
    EXPECT_EQ(Call(QStringLiteral("/_control/account/sessions")).Body, QByteArray("0"));
    EXPECT_EQ(Call(QStringLiteral("/api/v1//login?udid=u"), "t@x.example:pw").Status, 401);
}

TEST_F(AccountRoutesTest, PasswordResetWithThePinChangesThePassword)
{
    const QByteArray body = "{\"udid\": \"u-9\", \"email\": \"demo@lumaro.example\"}";
    // {} gives empty credentials, so no Authorization header is sent; the body makes the call a
    // POST.
    EXPECT_EQ(TTorvix::IsSuccess(Call(QStringLiteral("/api/v1//resetPassword"), {}, true, body).Body),
              TReplyCheck::Success);
    // Another machine cannot finish it.
    const QByteArray other = "{\"udid\": \"u-8\", \"email\": \"demo@lumaro.example\", \"pin\": \"4711\", "
                             "\"password\": \"neu\"}";
    // The request was opened for udid u-9, so finishing it from u-8 fails even with the right pin.
    EXPECT_EQ(TTorvix::IsSuccess(Call(QStringLiteral("/api/v1//password"), {}, true, other).Body),
              TReplyCheck::Failure);
    const QByteArray finish = "{\"udid\": \"u-9\", \"email\": \"demo@lumaro.example\", \"pin\": \"4711\", "
                              "\"password\": \"neu\"}";
    EXPECT_EQ(TTorvix::IsSuccess(Call(QStringLiteral("/api/v1//password"), {}, true, finish).Body),
              TReplyCheck::Success);
    // The new password logs in and the old one is refused.
    EXPECT_EQ(Call(QStringLiteral("/api/v1//login?udid=u"), "demo@lumaro.example:neu").Status, 200);
    EXPECT_EQ(Call(QStringLiteral("/api/v1//login?udid=u"), "demo@lumaro.example:demo1234").Status, 401);
}
