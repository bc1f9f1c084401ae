// The real program's command line: what --help, --version and a wrong option
// print, and a second start on the same data folder handing its --channel to
// the program already running.
#include "core/Settings.h"
#include "support/TestProcess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

class CommandLineTest : public THeadEndSuite {
protected:
    QProcessEnvironment ClientEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMARO_DATA_DIR"), FData.Path());
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        if (!env.contains(QStringLiteral("DISPLAY")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    QString File(const char *AName) const { return FData.DataFolder() + QString::fromLatin1(AName); }

    TTempDataDir FData;
};

TEST_F(CommandLineTest, HelpVersionAndErrorsAnswerWithoutAWindow)
{
    // Without a display these still answer: they end before any window exists.
    QProcessEnvironment env = ClientEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const struct {
        const char *Argument;
        int ExitCode;
        const char *Out;   // expected in standard output
        const char *Err;   // expected in standard error
    } cases[] = {
        {"--version", 0, "Lumaro Max 1.", ""},
        {"--help", 0, "--channel <sender>", ""},
        {"-h", 0, "Zeigt die Version an.", ""},
        {"--bogus", 2, "", "bogus"},
        {"Sender", 2, "", "Unbekanntes Argument: Sender"},
        {"--channel=", 2, "", "--channel braucht"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Argument);
        const TTestProcess::TResult run =
            TTestProcess::Run(QStringLiteral("lumaromax"), {QString::fromLatin1(c.Argument)}, 30000, env);
        EXPECT_EQ(run.ExitCode, c.ExitCode);
        EXPECT_TRUE(run.Out.contains(c.Out)) << run.Out.toStdString();
        EXPECT_TRUE(run.Err.contains(c.Err)) << run.Err.toStdString();
        if (c.ExitCode != 0)
            EXPECT_TRUE(run.Out.isEmpty()) << "errors go to standard error only";
    }
    EXPECT_FALSE(QDir(FData.DataFolder()).exists(QStringLiteral("settings.ini"))) << "no program ran";
}

TEST_F(CommandLineTest, ASecondStartHandsItsChannelToTheFirstAndEnds)
{
    ASSERT_TRUE(QDir().mkpath(FData.DataFolder()));
    {
        TSettings settings(File("settings.ini"));
        settings.WriteCredentials(QStringLiteral("demo@lumaro.example"), QStringLiteral("demo1234"));
    }
    TTestProcess first(QStringLiteral("lumaromax"));
    first.SetUpClient(FData.Path());
    first.SetEnv(QStringLiteral("LUMARO_REGION"), QStringLiteral("-"));   // keep the line-up's order
    ASSERT_TRUE(first.Start());
    // Signed in with a line-up: the first start's lock and listener exist by then.
    ASSERT_TRUE(first.WaitUntil([] { return HeadEnd().RequestCount("account.packages") >= 1; }, 60000));

    const TTestProcess::TResult second =
        TTestProcess::Run(QStringLiteral("lumaromax"), {QStringLiteral("--channel"), QStringLiteral("3")}, 30000,
                          ClientEnvironment());
    EXPECT_EQ(second.ExitCode, 0) << second.Err.toStdString();
    EXPECT_TRUE(first.Running());
    // The first program tunes the third channel: its video window stores the index.
    EXPECT_TRUE(first.WaitUntil([this] { return TSettings(File("settings.ini")).LastChannel() == 2; }, 30000))
        << "the running program did not tune the channel it was handed";
    EXPECT_EQ(first.Terminate(), 0);
}

} // namespace
