/*
 * Checks the inspect tool's region command against a channel file written into a temporary
 * directory. The fixture saves four channels and keeps the file's bytes, so each test can run the
 * command through RunInspect and then prove the file was only read. One test compares the printed
 * order. The other walks a table of bad arguments and unreadable files. It expects exit code 2 for
 * argument errors and 1 for file errors, with a message on the error stream and nothing on
 * standard output.
 */
#include "data/ChannelList.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class InspectRegionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TChannelList list;
        // The channels are saved in an order unlike the expected output, so a command that just
        // echoed the file would fail.
        const struct {
            int64_t Id;
            const char *Name;
        } channels[] = {{500, "Lokal"}, {1, "BR"}, {28, "ZDF"}, {27, "Das Erste"}};
        for (const auto &c : channels) {
            TBaseChannel *channel = list.Add();
            channel->SetID(c.Id);
            channel->SetName(QString::fromLatin1(c.Name));
        }
        ASSERT_TRUE(list.SaveToFile(Path()));
        FOriginal = ReadAll(Path());
    }

    QString Path() const { return FDir.filePath(QStringLiteral("channels.xml")); }

    QTemporaryDir FDir;
    QByteArray FOriginal;
};

TEST_F(InspectRegionTest, PrintsTheOrderAndLeavesTheFile)
{
    const TInspectRun run = RunInspect({QStringLiteral("region"), QStringLiteral("Bayern"), Path()});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // One "id<TAB>name" line per channel: the file order 500, 1, 28, 27 comes out as 27, 28, 1,
    // 500.
    EXPECT_EQ(run.Out, QStringLiteral("27\tDas Erste\n28\tZDF\n1\tBR\n500\tLokal\n"));
    EXPECT_EQ(ReadAll(Path()), FOriginal);
}

TEST_F(InspectRegionTest, BadArgumentsAreErrors)
{
    // The second channel's id is not a number, so this file exists but cannot be loaded, which
    // must give exit code 1 rather than 2.
    WriteAll(FDir.filePath(QStringLiteral("damaged.xml")), "<channels><channel id=\"1\"/><channel id=\"x\"/></channels>");
    const struct {
        QStringList Args;
        int ExitCode;
    } cases[] = {
        {{QStringLiteral("region")}, 2},
        {{QStringLiteral("region"), QStringLiteral("Bayern")}, 2},
        {{QStringLiteral("region"), QStringLiteral("bayern"), Path()}, 2},
        {{QStringLiteral("region"), QStringLiteral("Atlantis"), Path()}, 2},
        {{QStringLiteral("region"), QStringLiteral("Bayern"), FDir.filePath(QStringLiteral("missing.xml"))}, 1},
        {{QStringLiteral("region"), QStringLiteral("Bayern"), FDir.filePath(QStringLiteral("damaged.xml"))}, 1},
    };
    for (const auto &c : cases) {
        const TInspectRun run = RunInspect(c.Args);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Args.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(run.Err.isEmpty()) << c.Args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(run.Out.isEmpty()) << c.Args.join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_EQ(ReadAll(Path()), FOriginal);
}

} // namespace
