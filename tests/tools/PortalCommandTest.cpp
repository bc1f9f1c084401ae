// Which broadcaster portal a channel name leads to, in the program and in
// lumaro-inspect portal.
#include "data/ChannelList.h"
#include "data/PortalTable.h"
#include "support/TestSupport.h"

#include <QSet>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Base address of one portal; several cases below append a path to it.
const QString Ard = QStringLiteral("https://www.ardmediathek.de/");

} // namespace

// Spot-checks entries at indexes 0, 19 and 31 and the last one. Index 31 is "HR " with a trailing
// blank. Fragments must be unique ignoring case, and every address must parse as https with a
// host.
TEST(PortalTable, FortyThreeFragmentsWithPortalAddresses)
{
    const TPortalTable &table = PortalTable();
    EXPECT_STREQ(table.front().Fragment, "Das Erste");
    EXPECT_STREQ(table[19].Fragment, "SAT.1 Gold");
    EXPECT_STREQ(table[31].Fragment, "HR ");
    EXPECT_STREQ(table.back().Fragment, "alpha");
    QSet<QString> fragments;
    for (const TPortalEntry &entry : table) {
        SCOPED_TRACE(entry.Fragment);
        fragments << QString::fromUtf8(entry.Fragment).toLower();
        const QUrl address(QString::fromUtf8(entry.Address));
        EXPECT_TRUE(address.isValid());
        EXPECT_EQ(address.scheme(), QStringLiteral("https"));
        EXPECT_FALSE(address.host().isEmpty());
    }
    EXPECT_EQ(fragments.size(), int(table.size())) << "no fragment twice";
    // Different spellings of one station must resolve to the same portal address.
    EXPECT_EQ(PortalAddressForName(QStringLiteral("Pro7 HD")), PortalAddressForName(QStringLiteral("ProSieben")));
    EXPECT_EQ(PortalAddressForName(QStringLiteral("RTL HD")), PortalAddressForName(QStringLiteral("RTL Television")));
}

TEST(PortalTable, FirstMatchingFragmentWins)
{
    // An empty Address means that FindPortalAddress returns false and leaves the output empty.
    // Radio channels never get a portal, whatever their name.
    const struct {
        const char *Name;
        bool Radio;
        QString Address;   // empty: no portal
    } cases[] = {
        {"ZDFneo", false, "https://www.zdf.de/"},
        {"ZDFinfo HD", false, "https://www.zdf.de/"},
        {"DAS ERSTE HD", false, Ard + "daserste"},
        {"das erste", false, Ard + "daserste"},
        {"BR Fernsehen Süd", false, "https://www.br.de/mediathek/"},
        {"SAT.1 Gold", false, "https://www.sat1gold.de/"},
        {"SAT.1 HD", false, "https://www.sat1.de/"},
        {"RTL Nitro", false, "https://www.nitro-tv.de/"},
        {"HR Fernsehen", false, Ard + "hr"},
        {"Kanal mehr", false, ""},          // ends in "hr" without the blank
        {"ARD alpha", false, Ard + "alpha"},
        {"ProSieben MAXX", false, "https://www.prosieben.de/"},   // row 11 before "Maxx"
        {"Eurosport 2", false, "https://www.eurosport.de/"},
        {"Eurosport 1", false, "https://www.sport1.de/tv-video"},   // "Sport 1" stands earlier
        {"Heimatkanal", false, ""},
        {"", false, ""},
        {"Das Erste", true, ""},            // a radio channel never
        {"NDR 2", true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TBaseChannel channel;
        channel.SetID(1);
        channel.SetName(QString::fromUtf8(c.Name));
        channel.SetRadio(c.Radio);
        // Presetting the output to "stale" checks that FindPortalAddress overwrites it on a match
        // and clears it on a miss.
        QString address = QStringLiteral("stale");
        EXPECT_EQ(FindPortalAddress(&channel, address), !c.Address.isEmpty());
        EXPECT_EQ(address, c.Address);
    }
    QString address = QStringLiteral("stale");
    // A null channel is a miss that still empties the output.
    EXPECT_FALSE(FindPortalAddress(nullptr, address));
    EXPECT_TRUE(address.isEmpty());
}

TEST(InspectPortal, PrintsTheAddressOfEachName)
{
    const TInspectRun run = RunInspect({"portal", "ZDFneo", "Kanal mehr", "SAT.1 Gold"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // Prints one row per name, in the given order, as the name, a tab and the address, with "-"
    // where no portal matches.
    EXPECT_EQ(run.Out, QStringLiteral("ZDFneo\thttps://www.zdf.de/\n"
                                      "Kanal mehr\t-\n"
                                      "SAT.1 Gold\thttps://www.sat1gold.de/\n"));

    const TInspectRun usage = RunInspect({"portal"});
    // Without any name the command answers with its usage text and exit code 2.
    EXPECT_EQ(usage.ExitCode, 2);
    EXPECT_TRUE(usage.Err.contains("usage: lumaro-inspect portal")) << usage.Err.toStdString();
}
