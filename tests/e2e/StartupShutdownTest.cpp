// Starts the real program on a private data folder, ends it the way a session
// end does (SIGTERM closes the main window) and looks at what it left behind.
#include "core/Settings.h"
#include "data/ChannelList.h"
#include "data/Favorites.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <csignal>

namespace {

// The program catches SIGTERM once its handler is in place; before that the
// signal would simply kill it. The kernel's caught-signal mask tells when.
bool CatchesSigterm(qint64 APid)
{
    const QByteArray status = ReadAll(QStringLiteral("/proc/%1/status").arg(APid));
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask & (1ULL << (SIGTERM - 1)));
        }
    }
    return false;
}

class StartupShutdownTest : public THeadEndSuite {
protected:
    // Runs the program until it catches SIGTERM, then sends it and waits for
    // the end. Returns the exit code, -1 for a crash or a hang.
    int RunAndTerminate()
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMARO_DATA_DIR"), FData.Path());
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        if (!env.contains(QStringLiteral("DISPLAY")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(LUMARO_BINARY_DIR "/lumaromax"), {});
        if (!process.waitForStarted(10000))
            return -1;
        QDeadlineTimer ready(30000);
        while (!CatchesSigterm(process.processId()) && !ready.hasExpired()
               && process.state() == QProcess::Running)
            QThread::msleep(20);
        EXPECT_TRUE(CatchesSigterm(process.processId())) << "the program never installed its handler";
        // Some time for the window to come up and the start-up work to run.
        QThread::msleep(1500);
        process.terminate();
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(5000);
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QString File(const char *AName) const { return FData.DataFolder() + QString::fromLatin1(AName); }

    TTempDataDir FData;
};

TEST_F(StartupShutdownTest, FirstRunWritesSettingsChannelsAndFavorites)
{
    ASSERT_EQ(RunAndTerminate(), 0);
    for (const char *name : {"settings.ini", "channels.xml", "favorites.xml"})
        EXPECT_TRUE(QFileInfo::exists(File(name))) << name;
    TChannelList channels;
    TLoadError error;
    channels.LoadFromFile(File("channels.xml"), &error);
    EXPECT_FALSE(error.Failed) << error.Message.toStdString();
    TFavorites favorites;
    EXPECT_TRUE(favorites.LoadFromFile(File("favorites.xml"), &error));
    EXPECT_FALSE(error.Failed) << error.Message.toStdString();
}

TEST_F(StartupShutdownTest, StoredFilesAreReadAndWrittenBackWithoutLoss)
{
    ASSERT_TRUE(QDir().mkpath(FData.DataFolder()));
    // Written compactly, so the program's own indented form shows it saved them.
    const QByteArray favoritesSeed = "<Favorites><Channel Id=\"2\"/><Channel Id=\"999\"/></Favorites>";
    WriteAll(File("favorites.xml"), favoritesSeed);
    WriteAll(File("channels.xml"),
             "<channels><channel id=\"2\" name=\"Zwei\" url=\"http://tv.example/2?a\" replay=\"true\" pos=\"2\"/>"
             "<channel id=\"1\" name=\"Eins\" url=\"http://tv.example/1?a\" replay=\"false\" pos=\"1\"/></channels>");
    {
        TSettings settings(File("settings.ini"));
        settings.WriteCredentials(QStringLiteral("demo@lumaro.example"), QStringLiteral("demo1234"));
        settings.SetVolume(0.5);
    }

    ASSERT_EQ(RunAndTerminate(), 0);

    TFavorites favorites;
    TLoadError error;
    ASSERT_TRUE(favorites.LoadFromFile(File("favorites.xml"), &error));
    EXPECT_FALSE(error.Failed);
    EXPECT_EQ(favorites.Items(), (QList<int64_t>{2, 999}));
    EXPECT_NE(ReadAll(File("favorites.xml")), favoritesSeed) << "favorites.xml was not written";

    TChannelList channels;
    channels.LoadFromFile(File("channels.xml"), &error);
    EXPECT_FALSE(error.Failed) << error.Message.toStdString();
    EXPECT_TRUE(ReadAll(File("channels.xml")).contains("<channels>\n")) << "channels.xml was not written";
    EXPECT_GE(channels.Count(), 1);

    TSettings settings(File("settings.ini"));
    QString user, password;
    settings.ReadCredentials(user, password);
    EXPECT_EQ(user, QStringLiteral("demo@lumaro.example"));
    EXPECT_EQ(settings.Volume(), 0.5);
}

TEST_F(StartupShutdownTest, DamagedChannelFileIsKeptAsideAndTheRestSurvives)
{
    ASSERT_TRUE(QDir().mkpath(FData.DataFolder()));
    const QByteArray damaged = "<channels><channel id=\"5\" name=\"F\xc3\xbcnf\"/><channel id=\"oops\"/>"
                               "<channel id=\"6\"/></channels>";
    WriteAll(File("channels.xml"), damaged);

    ASSERT_EQ(RunAndTerminate(), 0);

    EXPECT_EQ(ReadAll(File("channels.xml.bad")), damaged);
    TChannelList channels;
    TLoadError error;
    channels.LoadFromFile(File("channels.xml"), &error);
    EXPECT_FALSE(error.Failed) << error.Message.toStdString();
    int index = -1;
    EXPECT_TRUE(channels.Find(5, index));
}

} // namespace
