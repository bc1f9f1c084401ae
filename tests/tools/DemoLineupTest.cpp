// The demo line-up is what the client imports in the sandbox: it must import
// whole, carry every channel the region ordering names, and hand out
// addresses the other head-end modules serve.

#include "data/ChannelList.h"
#include "headend/DemoLineup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <set>

namespace {
const QString Base = QStringLiteral("http://127.0.0.1:7000");
}

TEST(DemoLineup, ImportsWholeIntoTheChannelList)
{
    TChannelList list;
    bool added = false;
    ASSERT_TRUE(list.ImportFromJson(DemoLineupJson(Base), added));
    EXPECT_TRUE(added);
    ASSERT_EQ(list.Count(), static_cast<int>(DemoChannels().size()));
    EXPECT_GE(list.Count(), 200);
    // A fresh import is in line-up order, which is the table's.
    for (int i = 0; i < list.Count(); ++i) {
        const TDemoChannel &c = DemoChannels()[static_cast<size_t>(i)];
        const TBaseChannel *imported = list[i];
        SCOPED_TRACE(c.Name.toStdString());
        EXPECT_EQ(imported->ID(), c.Id);
        EXPECT_EQ(imported->Name(), c.Name);
        // The addresses the media and licence routes serve.
        EXPECT_EQ(imported->Url(), QStringLiteral("http://127.0.0.1:7000/media/live/%1/manifest.mpd?cid=%1").arg(c.Id));
        EXPECT_EQ(imported->LogoOnline(), QStringLiteral("http://127.0.0.1:7000/logos/%1.png").arg(c.Id));
        EXPECT_EQ(imported->LicenseUrl(), c.Encrypted ? QStringLiteral("http://127.0.0.1:7000/lspWV") : QString());
        EXPECT_EQ(imported->Replay(), c.Replay);
        EXPECT_EQ(imported->Provider(), QStringLiteral("Torvix"));
    }
}

TEST(DemoLineup, TableIsConsistent)
{
    std::set<int64_t> ids;
    std::set<int> positions;
    std::set<QString> names;
    const QStringList packages = DemoPackageIds();
    int encrypted = 0, replay = 0;
    for (const TDemoChannel &c : DemoChannels()) {
        EXPECT_TRUE(ids.insert(c.Id).second) << c.Id;
        EXPECT_TRUE(positions.insert(c.Position).second) << c.Position;
        EXPECT_TRUE(names.insert(c.Name).second) << c.Name.toStdString();
        EXPECT_TRUE(packages.contains(c.Package)) << c.Package.toStdString();
        EXPECT_EQ(FindDemoChannel(c.Id), &c);
        // Replay addresses append "&DVR&plstart=...": the stream address needs a query.
        EXPECT_TRUE(DemoStreamUrl(Base, c.Id).contains(QLatin1Char('?')));
        encrypted += c.Encrypted;
        replay += c.Replay;
    }
    EXPECT_GT(encrypted, 0);
    EXPECT_GT(replay, 0);
    EXPECT_EQ(FindDemoChannel(999999), nullptr);

    // Every federal state's regional programme and the head of the preferred order.
    for (int64_t id : {65, 1, 437, 438, 444, 4, 67, 3, 2, 64, 441, 443, 218, 69, 5, 442, 27, 28, 95, 89, 98, 90, 91})
        EXPECT_NE(FindDemoChannel(id), nullptr) << id;
}

TEST(DemoLineup, PackagesSelectTheirChannelsOnly)
{
    const QJsonObject root = DemoLineupObject(Base, {QStringLiteral("regional"), QStringLiteral("basis")});
    const QJsonArray packages = root.value(QLatin1String("packages")).toArray();
    ASSERT_EQ(packages.size(), 2);
    // Package order is the line-up's, not the request's.
    EXPECT_EQ(packages[0].toObject().value(QLatin1String("pid")).toString(), QStringLiteral("basis"));
    for (const QJsonValue &p : packages) {
        const QString pid = p.toObject().value(QLatin1String("pid")).toString();
        for (const QJsonValue &c : p.toObject().value(QLatin1String("channels")).toArray()) {
            const QString cid = c.toObject().value(QLatin1String("cid")).toString();
            const TDemoChannel *channel = FindDemoChannel(cid.mid(1).toLongLong());
            ASSERT_NE(channel, nullptr) << cid.toStdString();
            EXPECT_EQ(channel->Package, pid);
        }
    }
    EXPECT_EQ(DemoLineupJson(Base), DemoLineupJson(Base));
}
