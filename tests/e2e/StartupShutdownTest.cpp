// Starts the real program on a private data folder, ends it the way a session
// end does (SIGTERM closes the main window) and looks at what it left behind.
#include "core/Settings.h"
#include "data/ChannelList.h"
#include "data/Favorites.h"
#include "support/TestProcess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <functional>

namespace {

class StartupShutdownTest : public THeadEndSuite {
protected:
    // Starts the program, waits for AReady while it runs (nothing: until it
    // handles SIGTERM, which it does before its window exists, so the signal
    // is handled in the middle of the start-up), then ends it as a session end
    // does. Returns the exit code, -1 for a crash or a hang.
    int RunAndTerminate(const std::function<bool()> &AReady = nullptr)
    {
        TTestProcess program(QStringLiteral("lumaromax"));
        program.SetUpClient(FData.Path());
        if (!program.Start())
            return -1;
        if (AReady)
            EXPECT_TRUE(program.WaitUntil(AReady, 30000)) << "the program did not get as far as expected";
        return program.Terminate();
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
    // The service refuses the stored password, so no line-up replaces the
    // stored channels: all of them must come back as they were.
    {
        TSettings settings(File("settings.ini"));
        settings.WriteCredentials(QStringLiteral("demo@lumaro.example"), QStringLiteral("abgelaufen"));
        settings.SetVolume(0.5);
        settings.SetLastChannel(2);
    }

    // The login comes after the files are read, and the window handles the
    // signal only once the login has its answer.
    ASSERT_EQ(RunAndTerminate([] { return HeadEnd().RequestCount("account.login") >= 1; }), 0);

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
    const struct {
        int64_t Id;
        const char *Name;
        const char *Url;
        bool Replay;
        int Position;
    } stored[] = {{2, "Zwei", "http://tv.example/2?a", true, 2}, {1, "Eins", "http://tv.example/1?a", false, 1}};
    ASSERT_EQ(channels.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(stored[i].Name);
        EXPECT_EQ(channels[i]->ID(), stored[i].Id);
        EXPECT_EQ(channels[i]->Name(), QString::fromLatin1(stored[i].Name));
        EXPECT_EQ(channels[i]->Url(), QString::fromLatin1(stored[i].Url));
        EXPECT_EQ(channels[i]->Replay(), stored[i].Replay);
        EXPECT_EQ(channels[i]->Position(), stored[i].Position);
    }

    TSettings settings(File("settings.ini"));
    QString user, password;
    settings.ReadCredentials(user, password);
    EXPECT_EQ(user, QStringLiteral("demo@lumaro.example"));
    EXPECT_EQ(password, QStringLiteral("abgelaufen"));
    EXPECT_EQ(settings.Volume(), 0.5);
    EXPECT_EQ(settings.LastChannel(), 2);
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
