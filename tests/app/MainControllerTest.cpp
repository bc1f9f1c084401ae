// The main window's decisions on instances of their own: the guide decision,
// a line-up delivery with its follow-up steps, moving channels, the
// favourites switch and the files written at shutdown.
#include "app/MainController.h"
#include "core/Settings.h"
#include "data/ChannelList.h"
#include "data/EPGBuffer.h"
#include "data/Favorites.h"
#include "headend/AccountRoutes.h"
#include "platform/DateTime.h"
#include "services/QuentaRecorder.h"
#include "services/Torvix.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <vector>

namespace {

// Saturday 12 December 2026, 10:00 local time.
const TDateTime Today = EncodeDate(2026, 12, 12);
// SetNowOverride pins the program's clock here, so a programme from 09:00 to 12:00 today is
// running now.
const TDateTime NowAt = Today + EncodeTime(10, 0, 0, 0);

QByteArray Lineup(const std::vector<int> &AIds)
{
    QByteArray channels;
    int pos = 1;
    for (const int id : AIds) {
        if (!channels.isEmpty())
            channels += ',';
        channels += QStringLiteral("{\"cid\":\"c%1\",\"url\":\"http://tv.example/%1?a\",\"pos\":%2,\"name\":\"Sender %1\",\"logo\":\"l%1\",\"replay\":false}")
                        .arg(id)
                        .arg(pos++)
                        .toUtf8();
    }
    return "{\"success\":true,\"provider\":\"Torvix\",\"packages\":[{\"pid\":\"p\",\"channels\":[" + channels + "]}]}";
}

std::vector<int64_t> Ids(const TChannelList &AList)
{
    std::vector<int64_t> ids;
    for (int i = 0; i < AList.Count(); ++i)
        ids.push_back(AList[i]->ID());
    return ids;
}

// Each test gets a fresh account state on the head end, a client whose tick count is FTick alone,
// settings and data files in a temporary directory, and a controller over its own channel list,
// favourites, guide store and recorder.
class MainControllerTest : public THeadEndSuite {
protected:
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        HeadEnd().State<TAccountState>().Reset();
        SetNowOverride([] { return NowAt; });
        // The count starts well above zero, since the client takes a tick of 0 to mean never.
        FTick.store(1000000);
        TTorvixTiming timing;
        timing.Tick = [this] { return FTick.load(); };
        // A shorter timeout keeps a failing request from holding a test for the default 30
        // seconds.
        timing.RequestTimeoutMs = 5000;
        FAccount = std::make_unique<TTorvix>(timing);
        FSettings = std::make_unique<TSettings>(File(DataFiles::Settings));
        FController = std::make_unique<TMainController>(FChannels, FFavorites, FStore, *FSettings, *FAccount,
                                                        FRecorder, FDir.path() + QLatin1Char('/'));
    }

    void TearDown() override
    {
        // The controller goes first because it holds a reference to the account client. The
        // client's destructor then stops its thread and logs out.
        FController.reset();
        FAccount.reset();
        SetNowOverride(nullptr);
    }

    QString File(const char *AName) const { return FDir.filePath(QLatin1String(AName)); }

    // Logs in and lets the keep-alive pass the login causes finish.
    void LogIn()
    {
        // Login wakes the keep-alive loop, and waiting for the pass count to rise makes sure the
        // pass that the login causes has finished before any line-up is read.
        const uint64_t before = FAccount->KeepAlivePasses();
        ASSERT_TRUE(FAccount->Login(QLatin1String(TAccountState::DemoEmail), QLatin1String(TAccountState::DemoPassword)));
        ASSERT_TRUE(WaitFor([&] { return FAccount->KeepAlivePasses() > before; }));
    }

    // A programme running from 09:00 to 12:00 today.
    void AddRunningProgramme(int64_t AChannel)
    {
        TEPGClass event;
        event.SetEPGChannelID(AChannel);
        event.SetEventID(1);
        event.SetTime(Today + EncodeTime(9, 0, 0, 0));
        event.SetDuration(EncodeTime(3, 0, 0, 0));
        event.SetTitle(QStringLiteral("Sendung"));
        FStore.AddEntry(&event, true);
    }

    // Runs a keep-alive pass that fetches the line-up again.
    void Refetch()
    {
        // Moves the clock past the default freshness window (20000 + 1 ms; the fixture keeps that
        // default), so the pass fetches the packages again rather than pinging.
        FTick.fetch_add(TTorvixTiming().FreshPackagesMs + 1);
        const uint64_t before = FAccount->KeepAlivePasses();
        FAccount->WakeKeepAlive();
        ASSERT_TRUE(WaitFor([&] { return FAccount->KeepAlivePasses() > before; }));
    }

    QTemporaryDir FDir;
    std::atomic<uint64_t> FTick{0};
    TChannelList FChannels;
    TFavorites FFavorites;
    TEPGBuffer FStore;
    TQuentaRecorder FRecorder;
    std::unique_ptr<TTorvix> FAccount;
    std::unique_ptr<TSettings> FSettings;
    std::unique_ptr<TMainController> FController;
};

TEST_F(MainControllerTest, GuideDecision)
{
    // The cases put the freshness limit at the start of yesterday: 00:00 exactly is fresh, and a
    // minute before it is stale. A fresh date still needs an update when the store is empty, when
    // nothing runs now for the first channel ({11, 10} puts 11 first), or when the last pass lost
    // transfers. An empty channel list with data present needs none.
    const struct {
        const char *Name;
        TDateTime LastUpdate;
        bool StoreFilled;         // a programme runs now for channel 10
        bool PassHadFailures;
        std::vector<int64_t> Channels;
        bool Expected;
    } cases[] = {
        {"yesterday 08:00 with data for the first channel", Today - 1 + EncodeTime(8, 0, 0, 0), true, false, {10, 11}, false},
        {"yesterday 00:00 exactly", Today - 1, true, false, {10, 11}, false},
        {"two days ago", Today - 2 + EncodeTime(8, 0, 0, 0), true, false, {10, 11}, true},
        {"a minute before yesterday", Today - 1 - EncodeTime(0, 1, 0, 0), true, false, {10, 11}, true},
        {"empty store", Today - 1 + EncodeTime(8, 0, 0, 0), false, false, {10, 11}, true},
        {"never downloaded", 0, true, false, {10, 11}, true},
        {"nothing running now for the first channel", NowAt - EncodeTime(1, 0, 0, 0), true, false, {11, 10}, true},
        {"fresh, but the last pass lost transfers", NowAt - EncodeTime(1, 0, 0, 0), true, true, {10, 11}, true},
        {"fresh, data present, no channels", NowAt - EncodeTime(1, 0, 0, 0), true, false, {}, false},
    };
    // Each case sets the store, the channels and the pass result anew. A pass with 0 failures
    // replaces the failure the previous case recorded, and the last case depends on that.
    for (const auto &c : cases) {
        FStore.ClearBuffer();
        if (c.StoreFilled)
            AddRunningProgramme(10);
        FChannels.Clear();
        for (const int64_t id : c.Channels)
            FChannels.Add()->SetID(id);
        // The completion of a pass is what records a lost transfer.
        FController->GuidePassCompleted(c.PassHadFailures ? 3 : 0);
        ASSERT_TRUE(FSettings->SetGracenoteUpdate(c.LastUpdate));
        EXPECT_EQ(FController->GuideNeedsUpdate(), c.Expected) << c.Name;
    }
}

TEST_F(MainControllerTest, RecorderUserIdIsTheMd5OfTheUtf8Name)
{
    // The second name checks that a non-ASCII character is hashed as its UTF-8 bytes.
    EXPECT_EQ(RecorderUserId(QStringLiteral("demo@lumaro.example")), QStringLiteral("6ebd3081b185a9c8408b2c27f99516e1"));
    EXPECT_EQ(RecorderUserId(QStringLiteral("jürgen@lumaro.example")), QStringLiteral("6d6cd0c318c66a3f3f0e6b4415cd1973"));
}

TEST_F(MainControllerTest, LineupDeliveriesAskForTheRegionOnlyIntoAnEmptyList)
{
    // The line-up comes as 500, 1, 28, 27 with stored last channel index 3, and the region answer
    // "Bayern" is expected to turn it into 27, 28, 1, 500.
    TAccountState &state = HeadEnd().State<TAccountState>();
    state.SetLineup(Lineup({500, 1, 28, 27}));
    LogIn();
    ASSERT_TRUE(FSettings->SetLastChannel(3));

    int asked = 0, changed = 0, guide = 0;
    std::vector<int> restored;
    TMainController::TPackageHooks hooks;
    hooks.AskRegion = [&](QString &AState) {
        ++asked;
        AState = QStringLiteral("Bayern");
        return true;
    };
    hooks.ChannelsChanged = [&] { ++changed; };
    hooks.RestoreChannel = [&](int AIndex) { restored.push_back(AIndex); };
    hooks.StartGuideUpdate = [&] { ++guide; };

    // The first delivery into an empty list asks once, sets the recorder's user id from the login
    // name, restores index 3 and ends the first tune. The empty store starts a guide update.
    ASSERT_TRUE(FController->HandleNewPackage(hooks));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Ids(FChannels), (std::vector<int64_t>{27, 28, 1, 500}));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(FRecorder.userId(), QStringLiteral("6ebd3081b185a9c8408b2c27f99516e1"));
    EXPECT_EQ(restored, std::vector<int>{3});
    EXPECT_FALSE(FController->FirstTune());
    EXPECT_EQ(guide, 1) << "the store is empty";

    // One channel more: appended, no question, no second restore.
    state.SetLineup(Lineup({500, 1, 28, 27, 600}));
    // Refetch lets the client fetch the longer line-up before the controller is handed it.
    Refetch();
    ASSERT_TRUE(FController->HandleNewPackage(hooks));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Ids(FChannels), (std::vector<int64_t>{27, 28, 1, 500, 600}));
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(restored, std::vector<int>{3});

    // The list emptied ("Aktualisiere Senderliste"): asked again; cancelled
    // keeps the line-up order.
    FChannels.Clear();
    hooks.AskRegion = [&](QString &) {
        ++asked;
        return false;
    };
    // There is no refetch here, so the line-up already held, with 600, is delivered again. With
    // the region question cancelled, the list keeps the line-up order.
    ASSERT_TRUE(FController->HandleNewPackage(hooks));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(Ids(FChannels), (std::vector<int64_t>{500, 1, 28, 27, 600}));
}

TEST_F(MainControllerTest, AnUnreadableLineupStillRunsTheGuideDecision)
{
    // The body starts as a success but breaks off inside the package list. The import fails
    // without asking for a region, yet the guide decision still starts an update.
    HeadEnd().State<TAccountState>().SetLineup("{\"success\":true,\"packages\":[{");
    LogIn();
    int asked = 0, guide = 0;
    TMainController::TPackageHooks hooks;
    hooks.AskRegion = [&](QString &) { return ++asked, false; };
    hooks.StartGuideUpdate = [&] { ++guide; };
    EXPECT_FALSE(FController->HandleNewPackage(hooks));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(guide, 1);
    EXPECT_TRUE(FController->FirstTune()) << "the last channel waits for a line-up that imports";
    EXPECT_TRUE(FRecorder.userId().isEmpty());
}

TEST_F(MainControllerTest, MovingSavesOnlyTheFileOfTheMode)
{
    // With channels 1, 2, 3 and favourites 3 then 1, a move in favourites mode (true) reorders
    // only the favourites, from 3, 1 to 1, 3, and writes only their file.
    for (const int64_t id : {1, 2, 3})
        FChannels.Add()->SetID(id);
    FFavorites.Add(3);
    FFavorites.Add(1);

    ASSERT_TRUE(FController->MoveChannel(0, 1, true));
    EXPECT_TRUE(QFileInfo::exists(File(DataFiles::Favorites)));
    EXPECT_FALSE(QFileInfo::exists(File(DataFiles::Channels)));
    EXPECT_EQ(FFavorites.Items(), (QList<int64_t>{1, 3}));
    EXPECT_EQ(Ids(FChannels), (std::vector<int64_t>{1, 2, 3}));

    QFile::remove(File(DataFiles::Favorites));
    // In channel mode, moving index 2 to 0 turns 1, 2, 3 into 3, 1, 2 and writes only the channels
    // file.
    ASSERT_TRUE(FController->MoveChannel(2, 0, false));
    EXPECT_TRUE(QFileInfo::exists(File(DataFiles::Channels)));
    EXPECT_FALSE(QFileInfo::exists(File(DataFiles::Favorites)));
    EXPECT_EQ(Ids(FChannels), (std::vector<int64_t>{3, 1, 2}));

    // Outside the list: nothing moves, nothing is written.
    QFile::remove(File(DataFiles::Channels));
    // Index 3 is past three channels, index 2 is past two favourites, and -1 is before either
    // list.
    EXPECT_FALSE(FController->MoveChannel(3, 0, false));
    EXPECT_FALSE(FController->MoveChannel(0, 2, true));
    EXPECT_FALSE(FController->MoveChannel(-1, 0, false));
    EXPECT_FALSE(QFileInfo::exists(File(DataFiles::Channels)));
    EXPECT_FALSE(QFileInfo::exists(File(DataFiles::Favorites)));
}

TEST_F(MainControllerTest, FavoritesSwitchStaysOffWithoutFavorites)
{
    // Without favourites the switch is refused, and both the setting and the settings file's bytes
    // stay as they were.
    const QByteArray before = ReadAll(File(DataFiles::Settings));
    EXPECT_FALSE(FController->SetShowFavorites(true));
    EXPECT_FALSE(FSettings->ShowFavorites());
    EXPECT_EQ(ReadAll(File(DataFiles::Settings)), before) << "nothing may be written";

    FFavorites.Add(7);
    EXPECT_TRUE(FController->SetShowFavorites(true));
    // A second TSettings on the same file shows that the new value reached the disk, not only
    // memory.
    EXPECT_TRUE(TSettings(File(DataFiles::Settings)).ShowFavorites());
    // Setting the value it already has answers false.
    EXPECT_FALSE(FController->SetShowFavorites(true)) << "unchanged";
    EXPECT_TRUE(FController->SetShowFavorites(false));
}

TEST_F(MainControllerTest, SaveAllWritesEveryFileAndKeepsADamagedOneAside)
{
    FChannels.Add()->SetID(5);
    FFavorites.Add(5);
    AddRunningProgramme(5);
    // A channels file on disk is marked as having failed to load, and SaveAll keeps its bytes in
    // channels.xml.bad before writing the current list.
    WriteAll(File(DataFiles::Channels), "<channels><channel id=\"x\"/></channels>");
    FController->SetLoadFailed(DataFiles::Channels, true);
    bool first = false;
    // The hook records whether the guide store file is still missing when it runs.
    FController->SaveAll([&] { first = !QFileInfo::exists(File(DataFiles::EpgStore)); });
    EXPECT_TRUE(first) << "the hook runs before the store is written";
    for (const char *name : {DataFiles::EpgStore, DataFiles::Favorites, DataFiles::Channels, DataFiles::Settings})
        EXPECT_TRUE(QFileInfo::exists(File(name))) << name;
    EXPECT_EQ(ReadAll(File("channels.xml.bad")), QByteArray("<channels><channel id=\"x\"/></channels>"));
    TChannelList saved;
    // Reading the files back checks their content, not only that they exist: the channel list
    // holds 5 and the store one channel.
    ASSERT_TRUE(saved.LoadFromFile(File(DataFiles::Channels)));
    EXPECT_EQ(Ids(saved), std::vector<int64_t>{5});
    TEPGBuffer store;
    ASSERT_TRUE(store.Load(File(DataFiles::EpgStore)));
    EXPECT_EQ(store.ChannelCount(), 1);
}

} // namespace
