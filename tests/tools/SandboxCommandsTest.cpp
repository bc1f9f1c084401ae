// The sandbox as a script drives it: the built lumaro-headend with the
// commands the README prints, and control requests that carry no body at all.

#include "support/TestProcess.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Reads the README from the source tree; an empty result fails the test below.
QByteArray Readme()
{
    return ReadAll(QStringLiteral(LUMARO_SOURCE_DIR "/README.md"));
}

// The sandbox section's lines, as printed.
const char *const UrlLine = "url=http://127.0.0.1:7123";
const char *const KeyLine = "key='X-Auth-Token: 7c3e9f10-5b2d-47aa-8e31-c0d9b7a25e68'";
// The doubled slash before login is part of the printed line and is compared verbatim, so the
// server has to accept it as written.
const char *const Login = R"(curl -H "$key" -u demo@lumaro.example:demo1234 "$url/api/v1//login?udid=test")";
const char *const Packages = R"(curl -H "$key" "$url/api/v1//packages?token=<token>")";
const char *const Create =
    R"(curl -X POST "$url/_control/account/create?email=a@b.example&password=pw&tags=timeshift,catchupTV&packages=basis,hd")";
const char *const Lineup = R"(curl -X POST "$url/_control/account/lineup?packages=basis")";
const char *const Reply =
    R"(curl -X POST --data-binary '{"success":false}' "$url/_control/account/reply?route=account.login&status=200")";
const char *const ClearReplies = R"(curl -X POST "$url/_control/account/reply")";
const char *const Fault = R"(curl -X POST "$url/_control/fault?route=account.packages&status=500")";
const char *const Clear = R"(curl -X POST "$url/_control/clear")";
const char *const Count = R"(curl "$url/_control/count?route=account.login")";
const char *const Sessions = R"(curl "$url/_control/account/sessions")";
const char *const Reset = R"(curl -X POST "$url/_control/account/reset")";

// The README check runs before the curl lookup, so a command that drifted from the README fails
// even where curl is missing and the rest is skipped.
TEST(SandboxReadme, CommandsWorkAsPrinted)
{
    const QByteArray readme = Readme();
    ASSERT_FALSE(readme.isEmpty());
    for (const char *line : {UrlLine, KeyLine, Login, Packages, Create, Lineup, Reply, ClearReplies, Fault, Clear,
                             Count, Sessions, Reset})
        EXPECT_TRUE(readme.contains(line)) << "not in the README: " << line;
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty())
        GTEST_SKIP() << "curl is not installed";

    QTemporaryDir data;
    TTestProcess headEnd(QStringLiteral("tools/lumaro-headend"));
    ASSERT_TRUE(headEnd.Start({QStringLiteral("--data"), data.path()}));
    // The head end prints its base URL as its first line; the test waits up to 20 seconds for it
    // and later uses it as $url.
    const QByteArray url = headEnd.ReadLine(20000);
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+$")).match(QString::fromLatin1(url)).hasMatch())
        << url.constData();

    QByteArray token;
    // The steps share the server's state and must run in order. The created account's lineup drops
    // hd. A stored reply replaces the next login's body until cleared. A fault makes packages
    // answer 500 until clear. After reset the created account's login is refused with 401.
    struct TStep {
        const char *Line;
        int Status;
        const char *Body;           // the whole body, or a pattern when it starts with '~'
        const char *Credentials = nullptr;  // in place of the demo account's
    } steps[] = {
        {Login, 200, "~\"success\":true"},
        {Packages, 200, "~\"pid\":\"hd\""},
        {Create, 200, "ok"},
        {Login, 200, "~\"tags\":\\[\"timeshift\",\"catchupTV\"\\]", "a@b.example:pw"},
        {Lineup, 200, "ok"},
        {Packages, 200, "~^(?!.*\"pid\":\"hd\").*\"pid\":\"basis\""},
        {Reply, 200, "ok"},
        {Login, 200, "{\"success\":false}"},
        {ClearReplies, 200, "ok"},
        {Fault, 200, "ok"},
        {Packages, 500, "~"},
        {Clear, 200, "ok"},
        {Count, 200, "0 0"},
        {Packages, 200, "~\"pid\":\"basis\""},
        {Sessions, 200, "2"},
        {Reset, 200, "ok"},
        {Sessions, 200, "0"},
        {Login, 401, "~\"success\":false", "a@b.example:pw"},
    };
    for (const TStep &step : steps) {
        QByteArray line(step.Line);
        // The token is empty until the first step, a login, has run, so every packages call gets a
        // real token.
        line.replace("<token>", token);
        if (step.Credentials)
            line.replace("demo@lumaro.example:demo1234", step.Credentials);
        SCOPED_TRACE(line.constData());
        // The status on a line of its own after the body; -s only keeps
        // curl's progress meter out of the error output.
        const QByteArray script = "url=" + url + "\n" + KeyLine + "\n" + line + " -s -w '\\n%{http_code}'\n";
        const TTestProcess::TResult run = TTestProcess::Run(QStringLiteral("/bin/sh"),
                                                            {QStringLiteral("-c"), QString::fromUtf8(script)});
        ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
        const qsizetype split = run.Out.lastIndexOf('\n');
        ASSERT_GE(split, 0) << run.Out.constData();
        const QByteArray body = run.Out.left(split);
        EXPECT_EQ(run.Out.mid(split + 1).toInt(), step.Status) << body.constData();
        // A pattern is searched for, not matched whole, so "~" alone accepts any body.
        if (step.Body[0] == '~')
            EXPECT_TRUE(QRegularExpression(QString::fromUtf8(step.Body + 1)).match(QString::fromUtf8(body)).hasMatch())
                << body.constData();
        else
            EXPECT_EQ(body, QByteArray(step.Body));
        // Comparing pointers works because every login step holds the same Login pointer; only the
        // first demo login sets the token, so the later one answered with the stored failure body
        // cannot replace it.
        if (step.Line == Login && !step.Credentials && token.isEmpty())
            token = QRegularExpression(QStringLiteral("\"token\":\"([^\"]+)\"")).match(QString::fromUtf8(body))
                        .captured(1).toUtf8();
    }
    EXPECT_FALSE(token.isEmpty());
    EXPECT_EQ(headEnd.Terminate(), 0);
}

class ControlRoutesTest : public THeadEndSuite {};

// What curl -X POST sends: neither a length nor a body.
TEST_F(ControlRoutesTest, PostsWithoutABodyAreAnswered)
{
    const char *const targets[] = {
        "/_control/account/create?email=c@d.example&password=pw",
        "/_control/account/lineup?packages=basis",
        "/_control/account/reply",
        "/_control/account/reset",
        "/_control/fault?route=account.packages&status=500",
        "/_control/clear",
        "/_control/licence/clear",
    };
    for (const char *target : targets) {
        SCOPED_TRACE(target);
        // A raw socket lets the test send headers alone; Connection: close makes the server end
        // the connection after its reply, which ends the read loop.
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(HeadEnd().Port()));
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(QByteArray("POST ") + target
                     + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n"
                       "Connection: close\r\n\r\n");
        ASSERT_TRUE(socket.waitForBytesWritten(5000));
        QByteArray reply;
        // Reads until the server closes or ten seconds pass without data; the readAll after the
        // loop picks up bytes that arrived together with the close.
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
            reply += socket.readAll();
        reply += socket.readAll();
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 ")) << reply.constData();
        // The body after the blank line must be exactly ok; a server still waiting for a body
        // would send nothing and fail both checks.
        EXPECT_TRUE(reply.endsWith("\r\n\r\nok")) << reply.constData();
    }
}

} // namespace
