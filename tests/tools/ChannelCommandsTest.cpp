/*
 * Exercises the lumaro-inspect subcommands lineup, channels, favorites and store-credentials
 * through RunInspect, with every input and output file kept in a temporary directory the fixture
 * owns. Results are checked through the exit code and the captured standard output and error: 0
 * for success, 1 when a named file cannot be read or parsed, and 2 for a missing or unknown
 * command or argument. Files the tool writes are read back with TChannelList and TSettings, so the
 * tool and the program must agree on the format.
 */
#include "core/Settings.h"
#include "data/ChannelList.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Lineup1 holds channels c1 and c2 at positions 1 and 2. Lineup2 adds c3 with position 0, so the
// merge test can show that a new channel is appended rather than sorted in by position.
const QByteArray Lineup1 =
    "{\"provider\":\"Torvix\",\"packages\":[{\"pid\":\"p\",\"channels\":["
    "{\"cid\":\"c1\",\"url\":\"http://tv.example/1?a\",\"pos\":1,\"name\":\"Eins\",\"logo\":\"l1\",\"replay\":true},"
    "{\"cid\":\"c2\",\"url\":\"http://tv.example/2?a\",\"pos\":2,\"name\":\"Zwei\",\"logo\":\"l2\",\"replay\":false}]}]}";
const QByteArray Lineup2 =
    "{\"provider\":\"Torvix\",\"packages\":[{\"pid\":\"p\",\"channels\":["
    "{\"cid\":\"c1\",\"url\":\"http://tv.example/1?a\",\"pos\":1,\"name\":\"Eins\",\"logo\":\"l1\",\"replay\":true},"
    "{\"cid\":\"c2\",\"url\":\"http://tv.example/2?a\",\"pos\":2,\"name\":\"Zwei\",\"logo\":\"l2\",\"replay\":false},"
    "{\"cid\":\"c3\",\"url\":\"http://tv.example/3?a\",\"pos\":0,\"name\":\"Drei\",\"logo\":\"l3\",\"replay\":false}]}]}";

// Each test gets a fresh QTemporaryDir, which is removed with the fixture. Path only joins a bare
// file name onto it and does not create the file.
class InspectChannelsTest : public ::testing::Test {
protected:
    QString Path(const char *AName) const { return FDir.filePath(QString::fromLatin1(AName)); }
    QTemporaryDir FDir;
};

TEST_F(InspectChannelsTest, LineupMergesIntoTheGivenFileAsTheProgramDoes)
{
    WriteAll(Path("1.json"), Lineup1);
    WriteAll(Path("2.json"), Lineup2);
    // The --into target does not exist yet, so this first run creates it with both channels and
    // reports the count.
    TInspectRun run = RunInspect({QStringLiteral("lineup"), Path("1.json"), QStringLiteral("--into"), Path("channels.xml")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("channels: 2"))) << run.Out.toStdString();

    // The user's order in the file survives; the new channel comes last.
    TChannelList list;
    ASSERT_TRUE(list.LoadFromFile(Path("channels.xml")));
    // Reorders the saved list to [2, 1], so the second merge can show that the user's order is
    // kept.
    list.Move(1, 0);
    ASSERT_TRUE(list.SaveToFile(Path("channels.xml")));
    run = RunInspect({QStringLiteral("lineup"), Path("2.json"), QStringLiteral("--into"), Path("channels.xml")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    TChannelList merged;
    merged.LoadFromFile(Path("channels.xml"));
    ASSERT_EQ(merged.Count(), 3);
    // Traced: the file held [2, 1] and Lineup2 brings c3, giving [2, 1, 3] even though c3's
    // position 0 is the lowest.
    EXPECT_EQ(merged[0]->ID(), 2);
    EXPECT_EQ(merged[1]->ID(), 1);
    EXPECT_EQ(merged[2]->ID(), 3);

    run = RunInspect({QStringLiteral("channels"), Path("channels.xml")});
    EXPECT_EQ(run.ExitCode, 0);
    // channels prints tab-separated rows; the row for c3 carries its id 3, the line-up's position
    // 0 and its name.
    EXPECT_TRUE(run.Out.contains(QStringLiteral("\t3\t0\tDrei\t"))) << run.Out.toStdString();
}

TEST_F(InspectChannelsTest, BadInputGivesAMessageAndAnExitCode)
{
    // bad.json stops mid-object, damaged.xml has a non-numeric id and favorites.xml a non-numeric
    // Id, so each one fails while being read rather than while its arguments are checked.
    WriteAll(Path("bad.json"), "{\"provider\":\"Torvix\",\"packages\":[{");
    WriteAll(Path("good.json"), Lineup1);
    WriteAll(Path("damaged.xml"), "<channels><c id=\"1\"/><c id=\"x\"/></channels>");
    WriteAll(Path("favorites.xml"), "<Favorites><Channel Id=\"4\"/><Channel Id=\"?\"/></Favorites>");
    // Usage mistakes such as no command, an unknown command, a missing argument, or --into without
    // a path expect 2. Files that are absent or do not parse expect 1.
    const struct {
        QStringList Args;
        int ExitCode;
    } cases[] = {
        {{}, 2},
        {{QStringLiteral("nonsense")}, 2},
        {{QStringLiteral("lineup")}, 2},
        {{QStringLiteral("lineup"), Path("good.json"), QStringLiteral("--into")}, 2},
        {{QStringLiteral("lineup"), Path("missing.json")}, 1},
        {{QStringLiteral("lineup"), Path("bad.json")}, 1},
        {{QStringLiteral("lineup"), Path("good.json"), QStringLiteral("--into"), Path("damaged.xml")}, 1},
        {{QStringLiteral("channels")}, 2},
        {{QStringLiteral("channels"), Path("missing.xml")}, 1},
        {{QStringLiteral("channels"), Path("damaged.xml")}, 1},
        {{QStringLiteral("favorites"), Path("favorites.xml")}, 1},
        {{QStringLiteral("store-credentials"), QStringLiteral("only-user")}, 2},
    };
    for (const auto &c : cases) {
        const TInspectRun run = RunInspect(c.Args);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Args.join(QLatin1Char(' ')).toStdString();
        // Every failing case must also explain itself on standard error, not only through its exit
        // code.
        EXPECT_FALSE(run.Err.isEmpty()) << c.Args.join(QLatin1Char(' ')).toStdString();
    }
    // A line-up that does not parse and a damaged target leave the files alone.
    EXPECT_EQ(ReadAll(Path("damaged.xml")), QByteArray("<channels><c id=\"1\"/><c id=\"x\"/></channels>"));
    // No case in the table names channels.xml, so its absence shows that no failing run fell back
    // to writing a default file.
    EXPECT_FALSE(QFile::exists(Path("channels.xml")));
}

TEST_F(InspectChannelsTest, StoreCredentialsWritesWhatTheProgramReads)
{
    // The tool writes settings.ini into the folder that data reports, which is where the TSettings
    // below reads it from.
    TTempDataDir data;
    const TInspectRun run = RunInspect({QStringLiteral("store-credentials"), QStringLiteral("demo@lumaro.example"),
                              QStringLiteral("demo1234")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QString file = data.DataFolder() + QStringLiteral("settings.ini");
    // The password is stored in the encoded form shown here and not as the plain text. Only
    // ReadCredentials turning it back into the plain value proves the round trip.
    EXPECT_TRUE(ReadAll(file).contains("Password=qrzb6789"));
    TSettings settings(file);
    QString user, password;
    settings.ReadCredentials(user, password);
    EXPECT_EQ(user, QStringLiteral("demo@lumaro.example"));
    EXPECT_EQ(password, QStringLiteral("demo1234"));
}

} // namespace
