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
#include "support/TestProcess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

class SignInTest : public THeadEndSuite {
protected:
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        ASSERT_TRUE(QDir().mkpath(FData.DataFolder()));
    }

    void StoreCredentials(const QString &AUser, const QString &APassword)
    {
        TSettings settings(File("settings.ini"));
        ASSERT_TRUE(settings.WriteCredentials(AUser, APassword));
    }

    void Start()
    {
        FProgram = std::make_unique<TTestProcess>(QStringLiteral("lumaromax"));
        FProgram->SetUpClient(FData.Path());
        FProgram->SetEnv(QStringLiteral("LUMARO_SERVICE_URL"), HeadEnd().BaseUrl());
        FProgram->SetEnv(QStringLiteral("LUMARO_REGION"), QStringLiteral("Bayern"));
        ASSERT_TRUE(FProgram->Start());
    }

    bool WaitUntil(const std::function<bool()> &APredicate, int AMs) { return FProgram->WaitUntil(APredicate, AMs); }
    // Ends the program as a session end does; its exit code, -1 for a crash or hang.
    int Terminate() { return FProgram->Terminate(); }

    QString File(const char *AName) const { return FData.DataFolder() + QString::fromLatin1(AName); }

    TTempDataDir FData;
    std::unique_ptr<TTestProcess> FProgram;
};

TEST_F(SignInTest, StoredCredentialsImportTheLineupAndDownloadTheGuideOnce)
{
    StoreCredentials(QString::fromLatin1(TAccountState::DemoEmail), QString::fromLatin1(TAccountState::DemoPassword));
    Start();
    THeadEnd &he = HeadEnd();
    ASSERT_TRUE(WaitUntil([&] { return he.RequestCount("account.login") >= 1; }, 20000))
        << "no login request";
    ASSERT_TRUE(WaitUntil([&] { return he.RequestCount("account.packages") >= 1; }, 10000))
        << "no packages request after the login";
    // Every demo channel is a television channel, so the pass asks for each.
    const int demoChannels = static_cast<int>(DemoChannels().size());
    ASSERT_TRUE(WaitUntil([&] { return he.RequestCount("mw.epg") >= demoChannels; }, 50000))
        << he.RequestCount("mw.epg") << " of " << demoChannels << " guide documents requested";
    // The completion records the time and saves the store in the background.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(File("epgbuffer.db")).size() > 0; }, 20000))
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
    // The recordings are asked for in the same step as the guide decision,
    // just before it, and the shutdown that SIGTERM starts comes after that
    // step: had it decided to download, the download would have started.
    ASSERT_TRUE(WaitUntil([&] { return he.RequestCount("mw.recordings.list") >= 1; }, 20000))
        << "the line-up was not delivered on the second start";
    ASSERT_EQ(Terminate(), 0);
    EXPECT_EQ(he.RequestCount("mw.epg"), 0) << "a fresh guide was downloaded again";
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
    ASSERT_TRUE(WaitUntil([&] { return he.RequestCount("mw.epg") >= demoChannels; }, 50000))
        << he.RequestCount("mw.epg") << " of " << demoChannels << " guide documents requested";
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(File("epgbuffer.db")).size() > damagedSize; }, 20000))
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
    ASSERT_TRUE(WaitUntil([&] { return he.RequestCount("account.login") >= 1; }, 20000))
        << "no login request";
    // The login blocks the window until its reply, and SIGTERM is handled
    // after it: whatever a successful login starts would have started.
    ASSERT_EQ(Terminate(), 0) << "a failed login ended the program or kept it from ending";
    EXPECT_EQ(he.RequestCount("account.packages"), 0);
    EXPECT_EQ(he.RequestCount("mw.epg"), 0);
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
              QStringLiteral("6d6cd0c318c66a3f3f0e6b4415cd1973"));
}

} // namespace
