/*
 * Tests the XML channel list and favorites files: round trips, the exact written form, how loading
 * treats odd, broken or non-XML input, merging into an existing list, and list operations on
 * favorites. AddChannel fills every field with text that needs XML escaping, so round trips check
 * the escaping too. TLoadError reports whether reading stopped on an error, while the load result
 * and the resulting list show what was kept. The atomic-save tests make writes fail part-way and
 * check that the previous files stay as they were and no extra files remain.
 */
#include "data/ChannelList.h"
#include "data/Favorites.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>

namespace {

// Collects the list's IDs in order, for comparing whole lists at once.
std::vector<int64_t> Ids(const TChannelList &AList)
{
    std::vector<int64_t> ids;
    for (int i = 0; i < AList.Count(); ++i)
        ids.push_back(AList[i]->ID());
    return ids;
}

using Ids_t = std::vector<int64_t>;

// Position derives from the ID, e.g. 30 gives 300 and 2147483647 gives 83647 * 10 = 836470, which
// still fits 32 bits.
TBaseChannel *AddChannel(TChannelList &AList, int64_t AID, const QString &AName)
{
    TBaseChannel *c = AList.Add();
    c->SetID(AID);
    c->SetName(AName);
    c->SetProvider(QStringLiteral("Torvix & Co <TV>"));
    c->SetLogo(QStringLiteral("zip://") + AName + QStringLiteral(".png"));
    c->SetLogoOnline(QStringLiteral("http://logo.example/%1.png?a=1&b=\"2\"").arg(AID));
    c->SetUrl(QStringLiteral("http://tv.example/%1.mpd?x=1&y=2").arg(AID));
    c->SetPosition(static_cast<int32_t>(AID % 100000) * 10);
    return c;
}

TEST(ChannelsXml, RoundTripKeepsEveryFieldButEncrypted)
{
    TChannelList list;
    TBaseChannel *a = AddChannel(list, 30, QStringLiteral("Sport 1 \u00fc\u00df"));
    a->SetReplay(true);
    a->SetRadio(true);
    a->SetEncrypted(true);
    a->SetLicenseUrl(QStringLiteral("http://lic.example/wv?k=1"));
    // The largest 32-bit ID checks that the top of the ID range survives the round trip.
    AddChannel(list, 2147483647, QStringLiteral("Max"));
    AddChannel(list, 5, QStringLiteral("Tab\there"));

    TChannelList read;
    EXPECT_TRUE(read.LoadFromStream(list.SaveToBytes()));
    ASSERT_EQ(Ids(read), (Ids_t{30, 2147483647, 5}));
    for (int i = 0; i < list.Count(); ++i) {
        const TBaseChannel *w = list[i];
        const TBaseChannel *r = read[i];
        EXPECT_EQ(r->Name(), w->Name());
        EXPECT_EQ(r->Provider(), w->Provider());
        EXPECT_EQ(r->Logo(), w->Logo());
        EXPECT_EQ(r->LogoOnline(), w->LogoOnline());
        EXPECT_EQ(r->Url(), w->Url());
        EXPECT_EQ(r->LicenseUrl(), w->LicenseUrl());
        EXPECT_EQ(r->Replay(), w->Replay());
        EXPECT_EQ(r->Radio(), w->Radio());
        EXPECT_EQ(r->Position(), w->Position());
        // The encrypted flag is written but never restored by loading, so it always reads false.
        EXPECT_FALSE(r->Encrypted());
    }
}

TEST(ChannelsXml, WritesTheAttributesInTheirOrder)
{
    TChannelList list;
    TBaseChannel *c = list.Add();
    c->SetID(7);
    c->SetName(QStringLiteral("N"));
    c->SetEncrypted(true);
    const QByteArray text = list.SaveToBytes();
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << text.constData();
    EXPECT_TRUE(text.contains("<channels>")) << text.constData();
    // Attribute order is fixed; empty fields are written as empty attributes, radio and replay as
    // "true" or "false", encrypted as "1".
    EXPECT_TRUE(text.contains("<channel provider=\"\" name=\"N\" id=\"7\" logo=\"\" logourl=\"\" radio=\"false\" url=\"\" "
                              "licenseurl=\"\" replay=\"false\" pos=\"0\" encrypted=\"1\"/>"))
        << text.constData();
}

TEST(ChannelsXml, ReadingRules)
{
    const struct {
        const char *Why;
        QByteArray Xml;
        Ids_t Expected;
        bool Appended;
        // Appended is the load's result: whether any channel was added to the list.
        bool Failed;
    } cases[] = {
        {"empty", "", {}, false, false},
        {"no root", "<?xml version=\"1.0\"?>", {}, false, false},
        {"other root", "<Channels><channel id=\"1\"/></Channels>", {}, false, false},
        {"any child name", "<channels><x id=\"1\"/><channel id=\"2\"><sub id=\"9\"/></channel></channels>", {1, 2}, true, false},
        {"duplicates collapse", "<channels><c id=\"1\" name=\"a\"/><c id=\"2\"/><c id=\"1\" name=\"b\"/></channels>", {1, 2}, true, false},
        {"bad id keeps earlier", "<channels><c id=\"1\"/><c id=\"x2\"/><c id=\"3\"/></channels>", {1}, true, true},
        {"missing id", "<channels><c name=\"a\"/></channels>", {}, false, true},
        {"id beyond 32 bits", "<channels><c id=\"4294967297\"/></channels>", {}, false, true},
        {"broken XML keeps earlier", "<channels><c id=\"1\"/><c id=\"2\"/><c id=\"3\" name=\"unterminated></channels>", {1, 2}, true, true},
        {"not XML", "\x01\x02garbage", {}, false, true},
    };
    for (const auto &c : cases) {
        TChannelList list;
        TLoadError error;
        // A bad or missing ID stops reading, keeping only channels read before it; nested elements
        // such as sub are not read as channels.
        EXPECT_EQ(list.LoadFromStream(c.Xml, &error), c.Appended) << c.Why;
        EXPECT_EQ(Ids(list), c.Expected) << c.Why;
        EXPECT_EQ(error.Failed, c.Failed) << c.Why << ": " << error.Message.toStdString();
    }
}

TEST(ChannelsXml, FlagsNeedExactlyTrueAndTextIsUtf8WhateverTheDeclaration)
{
    TChannelList list;
    ASSERT_TRUE(list.LoadFromStream(QByteArray(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<channels>"
        "<channel id=\"1\" name=\"M\xc3\xbcnchen\" radio=\"True\" replay=\"TRUE\" pos=\"x\"/>"
        "<channel id=\"2\" radio=\"true\" replay=\"true\" pos=\"-3\" encrypted=\"1\"/></channels>")));
    // The bytes are read as UTF-8 although the declaration names ISO-8859-1.
    EXPECT_EQ(list[0]->Name(), QStringLiteral("M\u00fcnchen"));
    EXPECT_FALSE(list[0]->Radio());
    EXPECT_FALSE(list[0]->Replay());
    // Only lower-case "true" sets a flag, and a position that is not a number reads as 0.
    EXPECT_EQ(list[0]->Position(), 0);
    EXPECT_TRUE(list[1]->Radio());
    EXPECT_TRUE(list[1]->Replay());
    EXPECT_EQ(list[1]->Position(), -3);
    EXPECT_FALSE(list[1]->Encrypted());
}

TEST(ChannelsXml, LoadingMergesIntoTheListAndAMissingFileChangesNothing)
{
    TChannelList list;
    AddChannel(list, 1, QStringLiteral("A"));
    EXPECT_FALSE(list.LoadFromFile(QStringLiteral("/nonexistent/channels.xml")));
    EXPECT_EQ(Ids(list), (Ids_t{1}));
    // An ID already in the list updates that channel instead of adding one, so nothing is appended
    // and the result is false.
    EXPECT_FALSE(list.LoadFromStream(QByteArray("<channels><c id=\"1\" name=\"B\"/></channels>")));
    EXPECT_EQ(list[0]->Name(), QStringLiteral("B"));
}

TEST(ChannelsXml, CharactersXmlCannotCarryAreDroppedSoTheFileStaysReadable)
{
    TChannelList list;
    AddChannel(list, 1, QStringLiteral("A\x01" "B\x1f") + QChar(0xD800) + QStringLiteral("C\U0001F4FA"));
    AddChannel(list, 2, QStringLiteral("Next"));
    TChannelList read;
    TLoadError error;
    // Control characters and the lone surrogate are dropped on saving, while the character outside
    // the BMP is kept, so the next channel still loads.
    read.LoadFromStream(list.SaveToBytes(), &error);
    EXPECT_FALSE(error.Failed) << error.Message.toStdString();
    ASSERT_EQ(Ids(read), (Ids_t{1, 2}));
    EXPECT_EQ(read[0]->Name(), QStringLiteral("ABC\U0001F4FA"));
}

TEST(FavoritesXml, RoundTripAndFormat)
{
    TFavorites favorites;
    favorites.Add(5);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so the ID must pass as a
    // 64-bit integer.
    favorites.Add(9007199254740993LL);
    favorites.Add(-1);
    const QByteArray text = favorites.SaveToBytes();
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << text.constData();
    EXPECT_TRUE(text.contains("<Favorites>\n  <Channel Id=\"5\"/>\n  <Channel Id=\"9007199254740993\"/>")) << text.constData();
    TFavorites read;
    EXPECT_TRUE(read.LoadFromStream(text));
    EXPECT_EQ(read.Items(), favorites.Items());
}

TEST(FavoritesXml, ReadingRules)
{
    const struct {
        const char *Why;
        QByteArray Xml;
        QList<int64_t> Expected;
        bool Failed;
    } cases[] = {
        {"other names", "<Favs><Fav Id=\"3\"/><x Id=\"1\"/></Favs>", {3, 1}, false},
        {"no root keeps the list", "", {77}, false},
        {"bad id keeps earlier", "<Favorites><Channel Id=\"3\"/><Channel Id=\"three\"/><Channel Id=\"4\"/></Favorites>", {3}, true},
        {"lower-case attribute", "<Favorites><Channel id=\"3\"/></Favorites>", {}, true},
        {"broken XML keeps earlier", "<Favorites><Channel Id=\"3\"/><Channel Id=\"4\"></Favorites>", {3, 4}, true},
        {"latin-1 declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><F\xe4v><C Id=\"8\"/></F\xe4v>", {8}, false},
        {"duplicates kept", "<Favorites><Channel Id=\"3\"/><Channel Id=\"3\"/></Favorites>", {3, 3}, false},
    };
    for (const auto &c : cases) {
        TFavorites favorites;
        favorites.Add(77);
        TLoadError error;
        // Each case starts from a list holding 77: any document with a root replaces it, while
        // input without a root leaves it in place.
        favorites.LoadFromStream(c.Xml, &error);
        EXPECT_EQ(favorites.Items(), c.Expected) << c.Why;
        EXPECT_EQ(error.Failed, c.Failed) << c.Why << ": " << error.Message.toStdString();
    }
}

TEST(FavoritesXml, ListOperations)
{
    TFavorites favorites;
    EXPECT_FALSE(favorites.LoadFromFile(QStringLiteral("/nonexistent/favorites.xml")));
    favorites.Add(1);
    favorites.Add(2);
    favorites.Add(3);
    favorites.Add(2);
    EXPECT_TRUE(favorites.IsFavorite(2));
    EXPECT_TRUE(favorites.Remove(2));
    // Remove takes out only the first 2 of the two, leaving the later one.
    EXPECT_EQ(favorites.Items(), (QList<int64_t>{1, 3, 2}));
    // Move takes the item at index 2 and puts it at index 0.
    favorites.Move(2, 0);
    EXPECT_EQ(favorites.Items(), (QList<int64_t>{2, 1, 3}));
    EXPECT_FALSE(favorites.Remove(9));
}

// Saving must never leave a half-written file in place of the previous one.
class AtomicSaveTest : public ::testing::Test {
protected:
    QString FileName(const char *AName) const { return FDir.filePath(QString::fromLatin1(AName)); }
    QTemporaryDir FDir;
};

TEST_F(AtomicSaveTest, FailedWriteLeavesThePreviousFile)
{
    TChannelList small;
    AddChannel(small, 1, QStringLiteral("A"));
    TFavorites favorites;
    favorites.Add(1);
    ASSERT_TRUE(small.SaveToFile(FileName("channels.xml")));
    ASSERT_TRUE(favorites.SaveToFile(FileName("favorites.xml")));
    const QByteArray previousChannels = ReadAll(FileName("channels.xml"));
    const QByteArray previousFavorites = ReadAll(FileName("favorites.xml"));

    TChannelList large;
    for (int i = 0; i < 300; ++i)
        AddChannel(large, i, QStringLiteral("Channel %1").arg(i));
    for (int i = 0; i < 3000; ++i)
        favorites.Add(i);

    // A file size limit makes the write fail part-way, as a full disk would.
    rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // SIGXFSZ is ignored because its default action ends the process once the limit is passed;
    // with it ignored, the write just fails.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Both small files fit under 4096 bytes, while 300 channels or over 3000 favorites do not.
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool savedChannels = large.SaveToFile(FileName("channels.xml"));
    const bool savedFavorites = favorites.SaveToFile(FileName("favorites.xml"));
    // The limit and the handler are restored before checking, so the reads below are not limited.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(savedChannels);
    EXPECT_FALSE(savedFavorites);
    // Each file keeps its previous bytes exactly.
    EXPECT_EQ(ReadAll(FileName("channels.xml")), previousChannels);
    EXPECT_EQ(ReadAll(FileName("favorites.xml")), previousFavorites);
    // Exactly the two original files remain, so no temporary copy was left.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files).size(), 2) << "temporary files left behind";
}

TEST_F(AtomicSaveTest, DirectoryInTheWayIsNotReplaced)
{
    ASSERT_TRUE(QDir().mkpath(FileName("channels.xml")));
    WriteAll(FileName("channels.xml/keep"), "x");
    TChannelList list;
    AddChannel(list, 1, QStringLiteral("A"));
    // Saving fails, and the directory and its content stay untouched.
    EXPECT_FALSE(list.SaveToFile(FileName("channels.xml")));
    EXPECT_EQ(ReadAll(FileName("channels.xml/keep")), QByteArray("x"));
}

} // namespace
