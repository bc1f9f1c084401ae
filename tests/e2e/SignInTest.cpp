// The real program signing in at start-up with the credentials it finds stored,
// against the in-process head-end: line-up import, guide download and what it
// leaves in its data folder after SIGTERM.
#include "app/MainForm.h"
#include "core/Settings.h"
#include "data/ChannelList.h"
#include "data/EPGBuffer.h"
#include "headend/AccountRoutes.h"
#include "headend/DemoLineup.h"
#include "platform/DateTime.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <functional>
#include <vector>

namespace {

// Whether the process has its SIGTERM handler in place (before that the
// signal would kill it instead of closing the window in order).
bool CatchesSigterm(qint64 APid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(APid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask & (1ULL << (SIGTERM - 1)));
        }
    }
    return false;
}

class SignInTest : public THeadEndSuite {
protected:
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        ASSERT_TRUE(QDir().mkpath(FData.DataFolder()));
    }

    void TearDown() override
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

    void StoreCredentials(const QString &AUser, const QString &APassword)
    {
        TSettings settings(File("settings.ini"));
        ASSERT_TRUE(settings.WriteCredentials(AUser, APassword));
    }

    void Start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMARO_DATA_DIR"), FData.Path());
        env.insert(QStringLiteral("LUMARO_SERVICE_URL"), HeadEnd().BaseUrl());
        env.insert(QStringLiteral("LUMARO_REGION"), QStringLiteral("Bayern"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        if (!env.contains(QStringLiteral("DISPLAY")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        FProcess.setProcessEnvironment(env);
        FProcess.setProcessChannelMode(QProcess::ForwardedChannels);
        FProcess.start(QStringLiteral(LUMARO_BINARY_DIR "/lumaromax"), {});
        ASSERT_TRUE(FProcess.waitForStarted(10000));
    }

    bool Running() { return FProcess.state() == QProcess::Running; }

    // Polls APredicate while the program runs; false when it ended or time ran out.
    bool WaitWhileRunning(const std::function<bool()> &APredicate, int AMs)
    {
        QDeadlineTimer deadline(AMs);
        while (!deadline.hasExpired() && Running()) {
            if (APredicate())
                return true;
            QThread::msleep(50);
        }
        return APredicate() && Running();
    }

    // Ends the program as a session end does; its exit code, -1 for a crash or hang.
    int Terminate()
    {
        EXPECT_TRUE(WaitWhileRunning([this] { return CatchesSigterm(FProcess.processId()); }, 30000))
            << "the program never installed its SIGTERM handler";
        FProcess.terminate();
        if (!FProcess.waitForFinished(30000))
            return -1;
        return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
    }

    QString File(const char *AName) const { return FData.DataFolder() + QString::fromLatin1(AName); }

    TTempDataDir FData;
    QProcess FProcess;
};

TEST_F(SignInTest, StoredCredentialsImportTheLineupAndDownloadTheGuideOnce)
{
    StoreCredentials(QString::fromLatin1(TAccountState::DemoEmail), QString::fromLatin1(TAccountState::DemoPassword));
    Start();
    THeadEnd &he = HeadEnd();
    ASSERT_TRUE(WaitWhileRunning([&] { return he.RequestCount("account.login") >= 1; }, 20000))
        << "no login request";
    ASSERT_TRUE(WaitWhileRunning([&] { return he.RequestCount("account.packages") >= 1; }, 10000))
        << "no packages request after the login";
    // Every demo channel is a television channel, so the pass asks for each.
    const int demoChannels = static_cast<int>(DemoChannels().size());
    ASSERT_TRUE(WaitWhileRunning([&] { return he.RequestCount("mw.epg") >= demoChannels; }, 50000))
        << he.RequestCount("mw.epg") << " of " << demoChannels << " guide documents requested";
    // The completion records the time and saves the store in the background.
    ASSERT_TRUE(WaitWhileRunning([&] { return QFileInfo(File("epgbuffer.db")).size() > 0; }, 20000))
        << "epgbuffer.db not written after the download";
    EXPECT_GE(he.RequestCount("mw.recordings.list"), 1) << "the recordings were not asked for the user";
    EXPECT_EQ(he.RequestCount("mw.epg"), demoChannels) << "a channel was downloaded twice";

    ASSERT_EQ(Terminate(), 0);

    TChannelList channels;
    TLoadError error;
    ASSERT_TRUE(channels.LoadFromFile(File("channels.xml"), &error));
    EXPECT_FALSE(error.Failed) << error.Message.toStdString();
    std::vector<int64_t> saved, demo;
    for (int i = 0; i < channels.Count(); ++i)
        saved.push_back(channels[i]->ID());
    for (const TDemoChannel &channel : DemoChannels())
        demo.push_back(channel.Id);
    std::sort(saved.begin(), saved.end());
    std::sort(demo.begin(), demo.end());
    EXPECT_EQ(saved, demo);
    // The replay flags come from the guide documents and are saved with the list.
    int replay = 0;
    for (int i = 0; i < channels.Count(); ++i)
        replay += channels[i]->Replay() ? 1 : 0;
    EXPECT_GT(replay, 0);

    TEPGBuffer store;
    ASSERT_TRUE(store.Load(File("epgbuffer.db")));
    EXPECT_EQ(store.ChannelCount(), demoChannels);
    EXPECT_GT(store.EPGCount(), demoChannels);

    {
        TSettings settings(File("settings.ini"));
        EXPECT_GT(settings.GracenoteUpdate(), 0.0);
    }

    // The next start reads the stored guide and its time back: the guide is
    // fresh, so the line-up delivery starts no download.
    he.ResetCounters();
    Start();
    ASSERT_TRUE(WaitWhileRunning([&] { return he.RequestCount("account.packages") >= 1; }, 20000))
        << "no packages request on the second start";
    QThread::msleep(1500);
    EXPECT_EQ(he.RequestCount("mw.epg"), 0) << "a fresh guide was downloaded again";
    ASSERT_EQ(Terminate(), 0);
}

TEST_F(SignInTest, DamagedGuideFileIsDroppedAndTheGuideDownloadedAgain)
{
    StoreCredentials(QString::fromLatin1(TAccountState::DemoEmail), QString::fromLatin1(TAccountState::DemoPassword));
    {
        // Downloaded an hour ago by the settings, so only the empty store
        // can ask for the new download.
        TSettings settings(File("settings.ini"));
        settings.SetGracenoteUpdate(Now() - EncodeTime(1, 0, 0, 0));
    }
    // A guide with a programme running now on every channel, cut off in its
    // last record: nothing of it may count.
    QByteArray bytes;
    {
        TEPGBuffer seed;
        for (const TDemoChannel &channel : DemoChannels()) {
            TEPGClass event;
            event.SetEPGChannelID(channel.Id);
            event.SetEventID(1);
            event.SetTime(Now() - EncodeTime(1, 0, 0, 0));
            event.SetDuration(EncodeTime(3, 0, 0, 0));
            event.SetTitle(QStringLiteral("Tagesschau"));
            seed.AddEntry(&event, true);
        }
        bytes = seed.SaveToBytes();
    }
    bytes.chop(6);
    QFile damaged(File("epgbuffer.db"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(bytes);
    damaged.close();
    const qint64 damagedSize = QFileInfo(File("epgbuffer.db")).size();

    Start();
    THeadEnd &he = HeadEnd();
    const int demoChannels = static_cast<int>(DemoChannels().size());
    ASSERT_TRUE(WaitWhileRunning([&] { return he.RequestCount("mw.epg") >= demoChannels; }, 50000))
        << he.RequestCount("mw.epg") << " of " << demoChannels << " guide documents requested";
    ASSERT_TRUE(WaitWhileRunning([&] { return QFileInfo(File("epgbuffer.db")).size() > damagedSize; }, 20000))
        << "the download did not replace the damaged file";
    ASSERT_EQ(Terminate(), 0);
    TEPGBuffer store;
    ASSERT_TRUE(store.Load(File("epgbuffer.db")));
    EXPECT_EQ(store.ChannelCount(), demoChannels);
}

TEST_F(SignInTest, WrongStoredCredentialsKeepTheProgramRunningWithoutChannels)
{
    StoreCredentials(QString::fromLatin1(TAccountState::DemoEmail), QStringLiteral("falsch"));
    Start();
    THeadEnd &he = HeadEnd();
    ASSERT_TRUE(WaitWhileRunning([&] { return he.RequestCount("account.login") >= 1; }, 20000))
        << "no login request";
    // Long enough for a line-up request or a guide download to have followed.
    QThread::msleep(2000);
    ASSERT_TRUE(Running()) << "a failed login ended the program";
    EXPECT_EQ(he.RequestCount("account.packages"), 0);
    EXPECT_EQ(he.RequestCount("mw.epg"), 0);

    ASSERT_EQ(Terminate(), 0);
    TChannelList channels;
    channels.LoadFromFile(File("channels.xml"));
    EXPECT_EQ(channels.Count(), 0);
    QString user, password;
    TSettings(File("settings.ini")).ReadCredentials(user, password);
    EXPECT_EQ(password, QStringLiteral("falsch")) << "the stored credentials were changed";
}

} // namespace

namespace {

// The guide decision after a line-up delivery, around its day boundary:
// "older than a day" means before yesterday 00:00, not 24 hours ago.
TEST(GuideDecisionTest, DownloadsWhenTheGuideIsOlderThanYesterdayOrIncomplete)
{
    const double now = EncodeDate(2026, 12, 12) + EncodeTime(10, 0, 0, 0);
    const double yesterday = EncodeDate(2026, 12, 11);
    struct TCase {
        const char *Name;
        double LastUpdate;
        int StoredChannels;
        bool HasChannels;
        bool FirstChannelRunsNow;
        bool Expected;
    } cases[] = {
        {"never downloaded", 0, 0, true, false, true},
        {"never downloaded, store filled from file", 0, 200, true, true, true},
        {"yesterday 08:00, guide present", yesterday + EncodeTime(8, 0, 0, 0), 200, true, true, false},
        {"yesterday 00:00 exactly", yesterday, 200, true, true, false},
        {"a minute before yesterday", yesterday - EncodeTime(0, 1, 0, 0), 200, true, true, true},
        {"two days ago", yesterday - 1 + EncodeTime(12, 0, 0, 0), 200, true, true, true},
        {"today, store empty", now - EncodeTime(1, 0, 0, 0), 0, true, true, true},
        {"today, nothing running on the first channel", now - EncodeTime(1, 0, 0, 0), 200, true, false, true},
        {"today, no channels", now - EncodeTime(1, 0, 0, 0), 200, false, false, false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TfrmMain::GuideIsOutdated(c.LastUpdate, now, c.StoredChannels, c.HasChannels,
                                            c.FirstChannelRunsNow),
                  c.Expected)
            << c.Name;
}

TEST(GuideDecisionTest, RecorderUserIdDigestsTheUserNameAsUtf8)
{
    // Non-ASCII names are digested as UTF-8, not Latin-1 or UTF-16.
    EXPECT_EQ(TfrmMain::RecorderUserId(QStringLiteral("j\u00fcrgen@lumaro.example")),
              QString::fromLatin1(QCryptographicHash::hash("j\xc3\xbcrgen@lumaro.example", QCryptographicHash::Md5).toHex()));
}

} // namespace
