/*
 * Checks how a channel list imports a JSON line-up and how a single channel behaves. Channel,
 * Package and Lineup build the JSON text the importer reads: a provider with packages, each
 * holding an array of channel objects. Ids reads the list back as IDs in its current order. Each
 * test starts from a fresh TChannelList, calls ImportFromJson one or more times, and checks the
 * return value, the newChannels flag it sets and the resulting order. The last tests cover Clear,
 * Assign, Find, Exchange, Move and Delete, the replay URL built from a local time, and the preview
 * address taken from an environment variable.
 */
#include "data/ChannelList.h"
#include "support/TestSupport.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// One line-up channel as JSON; "url" is left out when AUrl is null.
QString Channel(const char *ACid, int APos, const char *AName, bool AReplay = false,
                const char *AUrl = "http://tv.example/live.mpd?ch=1", const char *AExtra = "")
{
    // The logo URL reuses the cid, so every channel gets its own online logo. replay is written as
    // a bare JSON boolean and pos as a bare number, which are the types the importer accepts.
    QString json = QStringLiteral("{\"cid\":\"%1\",\"pos\":%2,\"name\":\"%3\",\"logo\":\"http://logo.example/%1.png\","
                                  "\"replay\":%4")
                       .arg(QString::fromUtf8(ACid)).arg(APos).arg(QString::fromUtf8(AName))
                       .arg(AReplay ? QStringLiteral("true") : QStringLiteral("false"));
    // nullptr leaves the "url" key out entirely, while "" still writes "url":"". The test for
    // channels without a stream uses both forms, and both count as no stream.
    if (AUrl)
        json += QStringLiteral(",\"url\":\"%1\"").arg(QString::fromUtf8(AUrl));
    // AExtra is inserted as raw text before the closing brace, so it must begin with a comma, as
    // the licenseUrl extra does.
    return json + QString::fromUtf8(AExtra) + QLatin1Char('}');
}

QString Package(const char *APid, const QStringList &AChannels)
{
    // An empty channel list gives "channels":[], which is still a valid package.
    return QStringLiteral("{\"pid\":\"%1\",\"channels\":[%2]}").arg(QString::fromUtf8(APid), AChannels.join(QLatin1Char(',')));
}

QString Lineup(const QStringList &APackages)
{
    // The provider string written here is what Provider() is expected to return after the import.
    return QStringLiteral("{\"provider\":\"Torvix\",\"packages\":[%1]}").arg(APackages.join(QLatin1Char(',')));
}

std::vector<int64_t> Ids(const TChannelList &AList)
{
    // Reading through Count() and operator[] compares the list's current order, which can differ
    // from the import order after a Move.
    std::vector<int64_t> ids;
    for (int i = 0; i < AList.Count(); ++i)
        ids.push_back(AList[i]->ID());
    return ids;
}

using Ids_t = std::vector<int64_t>;

TEST(LineupImport, FirstImportReadsEveryFieldInPositionOrder)
{
    TChannelList list;
    bool newChannels = false;
    // The channels arrive out of position order (3, 1, 2). The first name has surrounding spaces
    // and a slash. The third has a colon and a doubled backslash, which JSON unescapes to a single
    // backslash.
    ASSERT_TRUE(list.ImportFromJson(Lineup({Package("p1", {
        Channel("c30", 3, "  Sport 1/HD ", true, "http://tv.example/s.mpd?x=1", ",\"licenseUrl\":\"http://lic.example/wv\""),
        Channel("c10", 1, "Das Erste"),
        Channel("17", 2, "Kabel: Eins\\\\Plus")})}), newChannels));
    // The first import of a non-empty line-up reports new channels.
    EXPECT_TRUE(newChannels);
    EXPECT_EQ(list.Provider(), QStringLiteral("Torvix"));
    // Only the first character of "cid" is a prefix: "17" is channel 7.
    EXPECT_EQ(Ids(list), (Ids_t{10, 7, 30}));

    // list[2] is c30 because the list is sorted by pos: 1 gives c10, 2 gives "17" (ID 7) and 3
    // gives c30.
    const TBaseChannel *sport = list[2];
    // The name is trimmed of its leading and trailing spaces.
    EXPECT_EQ(sport->Name(), QStringLiteral("Sport 1/HD"));
    // The local logo is a zip: path built from the trimmed name with the '/' dropped.
    EXPECT_EQ(sport->Logo(), QStringLiteral("zip://Sport 1HD.png"));
    // LogoOnline keeps the line-up's "logo" value unchanged.
    EXPECT_EQ(sport->LogoOnline(), QStringLiteral("http://logo.example/c30.png"));
    EXPECT_EQ(sport->Url(), QStringLiteral("http://tv.example/s.mpd?x=1"));
    // licenseUrl is read only when present. c10 has none, so its license URL is empty, as checked
    // below.
    EXPECT_EQ(sport->LicenseUrl(), QStringLiteral("http://lic.example/wv"));
    // Each channel carries the list's provider.
    EXPECT_EQ(sport->Provider(), QStringLiteral("Torvix"));
    EXPECT_EQ(sport->Position(), 3);
    EXPECT_TRUE(sport->Replay());
    EXPECT_FALSE(sport->Radio());
    // Radio and Encrypted are not set by this JSON and stay false.
    EXPECT_FALSE(sport->Encrypted());
    EXPECT_TRUE(list[0]->LicenseUrl().isEmpty());
    // For the second name, both the colon and the backslash are dropped from the local logo file
    // name.
    EXPECT_EQ(list[1]->Logo(), QStringLiteral("zip://Kabel EinsPlus.png"));
}

TEST(LineupImport, ChannelWithoutStreamIsSkippedAndRemoved)
{
    TChannelList list;
    bool newChannels = false;
    ASSERT_TRUE(list.ImportFromJson(Lineup({Package("p1", {Channel("c1", 1, "A"), Channel("c2", 2, "B")})}), newChannels));
    // c2 has no url key and c3 has an empty url. Both are skipped.
    ASSERT_TRUE(list.ImportFromJson(Lineup({Package("p1", {
        Channel("c1", 1, "A"), Channel("c2", 2, "B", false, nullptr), Channel("c3", 3, "C", false, "")})}), newChannels));
    // The flag is set here even though the only effect on the list is that channel 2 disappears.
    EXPECT_TRUE(newChannels);
    // Channel 2, known from the first import, is removed because it no longer has a stream.
    EXPECT_EQ(Ids(list), (Ids_t{1}));
}

TEST(LineupImport, ChannelInTwoPackagesIsKeptOnceWithTheLaterValues)
{
    TChannelList list;
    bool newChannels = false;
    // c5 appears in both packages. The later package gives it pos 1 and a new name.
    ASSERT_TRUE(list.ImportFromJson(Lineup({
        Package("base", {Channel("c5", 9, "Old name"), Channel("c6", 5, "Other")}),
        Package("extra", {Channel("c5", 1, "New name")})}), newChannels));
    // c5 is kept once, and its later pos 1 puts it before c6 (pos 5), although "base" gave it pos
    // 9.
    EXPECT_EQ(Ids(list), (Ids_t{5, 6}));
    EXPECT_EQ(list[0]->Name(), QStringLiteral("New name"));
    EXPECT_EQ(list[0]->Position(), 1);
}

TEST(LineupImport, LaterImportKeepsUserOrderAndReplayFlagsAndAppendsNewChannels)
{
    TChannelList list;
    bool newChannels = false;
    ASSERT_TRUE(list.ImportFromJson(Lineup({Package("p", {
        Channel("c1", 1, "A", true), Channel("c2", 2, "B"), Channel("c3", 3, "C"), Channel("c4", 4, "D")})}), newChannels));
    // Move(3, 0) takes the item at index 3 to index 0, so the order becomes 4, 1, 2, 3.
    list.Move(3, 0);               // the user moved D to the top
    // After the move, list[1] is channel 1.
    list[1]->SetReplay(false);     // the guide download said A has no replay

    // The second line-up drops c3, adds c6 at pos 0 and c5 at pos 5, and renames c1.
    ASSERT_TRUE(list.ImportFromJson(Lineup({Package("p", {
        Channel("c6", 0, "F", true), Channel("c1", 1, "A renamed", true), Channel("c2", 2, "B", true),
        Channel("c4", 4, "D"), Channel("c5", 5, "E", true)})}), newChannels));
    EXPECT_TRUE(newChannels);
    // Known channels keep the user's order 4, 1, 2, and channel 3 is removed. New channels go at
    // the end rather than by position: c6 has pos 0 yet comes after them.
    EXPECT_EQ(Ids(list), (Ids_t{4, 1, 2, 6, 5}));
    // Names of known channels are updated from the line-up.
    EXPECT_EQ(list[1]->Name(), QStringLiteral("A renamed"));
    EXPECT_FALSE(list[1]->Replay());  // known channels keep their flag
    // list[2] is channel 2. The line-up now says replay true, but the stored false stays.
    EXPECT_FALSE(list[2]->Replay());
    EXPECT_TRUE(list[3]->Replay());   // new channels take the line-up's
    EXPECT_TRUE(list[4]->Replay());

    // The same line-up again changes nothing.
    ASSERT_TRUE(list.ImportFromJson(Lineup({Package("p", {
        Channel("c6", 0, "F", true), Channel("c1", 1, "A renamed", true), Channel("c2", 2, "B", true),
        Channel("c4", 4, "D"), Channel("c5", 5, "E", true)})}), newChannels));
    // An identical import reports no new channels and keeps the order.
    EXPECT_FALSE(newChannels);
    EXPECT_EQ(Ids(list), (Ids_t{4, 1, 2, 6, 5}));
}

TEST(LineupImport, LineupWithoutPackagesEmptiesTheList)
{
    TChannelList list;
    bool newChannels = false;
    ASSERT_TRUE(list.ImportFromJson(Lineup({Package("p", {Channel("c1", 1, "A")})}), newChannels));
    // A line-up with a provider but no "packages" key is accepted. It leaves zero channels and
    // sets newChannels.
    ASSERT_TRUE(list.ImportFromJson(QStringLiteral("{\"provider\":\"Torvix\"}"), newChannels));
    EXPECT_TRUE(newChannels);
    EXPECT_EQ(list.Count(), 0);
}

TEST(LineupImport, LineupThatDoesNotParseChangesNothing)
{
    // good is a valid channel placed before each bad one. The expected result shows that the whole
    // import is rejected, not just the bad entry.
    const QString good = Channel("c1", 1, "A");
    // Each case pairs a reason with JSON that must be rejected. The reasons are bad syntax, a
    // wrong root type, or a missing or mistyped key at line-up, package or channel level. Others
    // are a cid whose digits after the first character are missing, not numeric or wider than 32
    // bits, or a channel that is not an object.
    const struct {
        const char *Why;
        QString Json;
    } cases[] = {
        {"not JSON", QStringLiteral("{\"provider\":\"Torvix\",\"packages\":[")},
        {"empty", QString()},
        {"array root", QStringLiteral("[]")},
        {"no provider", QStringLiteral("{\"packages\":[]}")},
        {"packages not an array", QStringLiteral("{\"provider\":\"T\",\"packages\":{}}")},
        {"package without pid", QStringLiteral("{\"provider\":\"T\",\"packages\":[{\"channels\":[]}]}")},
        {"package without channels", QStringLiteral("{\"provider\":\"T\",\"packages\":[{\"pid\":\"p\"}]}")},
        {"cid not a number", Lineup({Package("p", {good, Channel("cX", 2, "B")})})},
        {"cid without number", Lineup({Package("p", {good, Channel("c", 2, "B")})})},
        {"cid beyond 32 bits", Lineup({Package("p", {good, Channel("c4294967297", 2, "B")})})},
        {"pos as text", Lineup({Package("p", {good, QStringLiteral("{\"cid\":\"c2\",\"url\":\"u\",\"pos\":\"2\",\"name\":\"B\",\"logo\":\"l\",\"replay\":false}")})})},
        {"pos fractional", Lineup({Package("p", {good, QStringLiteral("{\"cid\":\"c2\",\"url\":\"u\",\"pos\":2.5,\"name\":\"B\",\"logo\":\"l\",\"replay\":false}")})})},
        {"no name", Lineup({Package("p", {good, QStringLiteral("{\"cid\":\"c2\",\"url\":\"u\",\"pos\":2,\"logo\":\"l\",\"replay\":false}")})})},
        {"replay as text", Lineup({Package("p", {good, QStringLiteral("{\"cid\":\"c2\",\"url\":\"u\",\"pos\":2,\"name\":\"B\",\"logo\":\"l\",\"replay\":\"true\"}")})})},
        {"url not text", Lineup({Package("p", {good, QStringLiteral("{\"cid\":\"c2\",\"url\":5,\"pos\":2,\"name\":\"B\",\"logo\":\"l\",\"replay\":true}")})})},
        {"channel not an object", Lineup({Package("p", {good, QStringLiteral("7")})})},
    };
    // Each case starts from a list whose user order (9, 8 after Move(1, 0)) differs from the
    // line-up order, so any change a failed import made would show.
    for (const auto &c : cases) {
        TChannelList list;
        bool newChannels = false;
        ASSERT_TRUE(list.ImportFromJson(Lineup({Package("p", {Channel("c8", 1, "H"), Channel("c9", 2, "I")})}), newChannels));
        list.Move(1, 0);
        // A rejected import returns false and also leaves newChannels false.
        EXPECT_FALSE(list.ImportFromJson(c.Json, newChannels)) << c.Why;
        EXPECT_FALSE(newChannels) << c.Why;
        EXPECT_EQ(Ids(list), (Ids_t{9, 8})) << c.Why;
    }
}

TEST(LineupImport, RequiredKeysOfAChannelWithoutStreamAreNotNeeded)
{
    TChannelList list;
    bool newChannels = false;
    // c2 has only a cid. Because it has no url it is skipped, and its missing pos, name, logo and
    // replay do not fail the import as they did in the previous test.
    EXPECT_TRUE(list.ImportFromJson(Lineup({Package("p", {QStringLiteral("{\"cid\":\"c2\"}"), Channel("c1", 1, "A")})}),
                                    newChannels));
    EXPECT_EQ(Ids(list), (Ids_t{1}));
}

TEST(ChannelOperations, ClearAssignAndFind)
{
    TBaseChannel channel;
    channel.SetID(4);
    channel.SetName(QStringLiteral("N"));
    channel.SetReplay(true);
    channel.SetPosition(8);
    channel.SetRadio(true);
    channel.SetEncrypted(true);
    TBaseChannel copy;
    // Assign copies the ID and the radio and encrypted flags along with the other fields set
    // above.
    copy.Assign(&channel);
    EXPECT_EQ(copy.ID(), 4);
    EXPECT_TRUE(copy.Radio());
    EXPECT_TRUE(copy.Encrypted());
    // Clear empties the name and flags such as radio but, as checked below, keeps position and
    // replay.
    copy.Clear();
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_TRUE(copy.Name().isEmpty());
    EXPECT_FALSE(copy.Radio());
    EXPECT_TRUE(copy.Replay());       // position and replay survive Clear
    EXPECT_EQ(copy.Position(), 8);
    // Assigning from nullptr leaves the target empty.
    channel.Assign(nullptr);
    EXPECT_TRUE(channel.IsEmpty());

    TChannelList list;
    // Add appends a new channel and returns it for setting up.
    list.Add()->SetID(1);
    list.Add()->SetID(2);
    list.Add()->SetID(3);
    int index = 0;
    // Find reports the index on success and sets it to -1 on a miss.
    EXPECT_TRUE(list.Find(3, index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(list.Find(9, index));
    EXPECT_EQ(index, -1);
    list.Exchange(0, 2);
    EXPECT_EQ(Ids(list), (Ids_t{3, 2, 1}));
    // From {3, 2, 1}, Move(0, 2) takes 3 out and reinserts it at index 2, giving {2, 1, 3}.
    list.Move(0, 2);
    EXPECT_EQ(Ids(list), (Ids_t{2, 1, 3}));
    // The list stays {2, 1, 3}, as the result after Delete shows.
    list.Move(0, 7);  // out of range: nothing
    // Delete(1) removes the item at index 1 (channel 1), leaving {2, 3}.
    list.Delete(1);
    EXPECT_EQ(Ids(list), (Ids_t{2, 3}));
}

class ReplayUrlTest : public ::testing::Test {
protected:
    TZone FZone{"Europe/Berlin"};
};

TEST_F(ReplayUrlTest, AppendsTheUniversalStartOfThatDay)
{
    TBaseChannel channel;
    channel.SetUrl(QStringLiteral("http://tv.example/live.mpd?ch=1"));
    // Replay must be on for ReplayUrl to add anything; with it off, the plain Url comes back, as
    // checked below.
    channel.SetReplay(true);
    // Each local time maps to its universal time written as year, month, day, hour, minute and
    // second. In winter (UTC+1), 00:10:05 becomes 23:10:05 of the previous day. In summer (UTC+2),
    // 12:00 becomes 10:00. On the changeover night, 01:59:59 is still +1 and 03:30 is already +2.
    const struct {
        TDateTime Local;
        const char *Expected;
    } cases[] = {
        // Summer time (UTC+2) had begun at 02:00 that night.
        {EncodeDate(2024, 3, 31) + EncodeTime(3, 30, 0, 0), "20240331013000"},
        {EncodeDate(2024, 3, 31) + EncodeTime(1, 59, 59, 0), "20240331005959"},
        {EncodeDate(2024, 1, 15) + EncodeTime(0, 10, 5, 0), "20240114231005"},
        {EncodeDate(2024, 7, 1) + EncodeTime(12, 0, 0, 0), "20240701100000"},
    };
    // "&DVR&plstart=" and the universal time are appended to the URL's existing query.
    for (const auto &c : cases)
        EXPECT_EQ(channel.ReplayUrl(c.Local).toStdString(),
                  std::string("http://tv.example/live.mpd?ch=1&DVR&plstart=") + c.Expected);

    // A zero time gives the plain stream URL.
    EXPECT_EQ(channel.ReplayUrl(0), channel.Url());
    channel.SetReplay(false);
    EXPECT_EQ(channel.ReplayUrl(cases[0].Local), channel.Url());
}

TEST(PreviewImage, IsTheSnapshotServiceWithTheChannelId)
{
    // The service base address comes from the environment. It is set only for this test and unset
    // at the end so other tests do not see it.
    qputenv("LUMARO_SERVICE_URL", "http://127.0.0.1:9");
    TBaseChannel channel;
    channel.SetID(42);
    // The preview address is the base address, "/snap?c=c" and the channel ID.
    EXPECT_EQ(channel.GetPreviewImage(), QStringLiteral("http://127.0.0.1:9/snap?c=c42"));
    qunsetenv("LUMARO_SERVICE_URL");
}

} // namespace
