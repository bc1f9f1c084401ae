// Smart-EPG searches: "smartepg.db" byte for byte and damaged, the text and
// value comparers, the event and channel tests and the windowed search.

#include "data/ChannelList.h"
#include "data/SmartEPG.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <random>

namespace {

// Four bytes holding 8 as a little-endian count, the length of the "SmartEPG" tag that follows; a
// valid file starts with these 12 bytes.
const QByteArray Header = QByteArray::fromHex("08000000") + "SmartEPG";

// Returns a new heap object; tests that do not pass it to a list's Add wrap it in unique_ptr.
TCriteria *Criteria(TCriteriaType AType, TCriteriaComparer AComparer, const QString &AText = QString())
{
    auto *c = new TCriteria;
    c->_Type = AType;
    c->Comparer = AComparer;
    c->SearchString = AText;
    return c;
}

// For numeric kinds; ATo matters only to ccBetween here. Dates, times and durations are given as
// day fractions.
TCriteria *ValueCriteria(TCriteriaType AType, TCriteriaComparer AComparer, double AFrom, double ATo = 0)
{
    TCriteria *c = Criteria(AType, AComparer);
    c->SearchFrom = AFrom;
    c->SearchTo = ATo;
    return c;
}

// The static counter gives every event made in any test its own event id, starting at 1. AMinutes
// is scaled by OneMinute, so durations are day fractions, as in 45.0 / 1440.
TEPGClass Event(int64_t AChannel, TDateTime AStart, double AMinutes, const QString &ATitle,
                const QString &ASubtitle = QString(), const QString &ADescription = QString())
{
    static uint32_t id = 1;
    TEPGClass e;
    e.SetEPGChannelID(AChannel);
    e.SetEventID(id++);
    e.SetTime(AStart);
    e.SetDuration(AMinutes * OneMinute);
    e.SetTitle(ATitle);
    e.SetEvent(ASubtitle);
    e.SetDescription(ADescription);
    return e;
}

// ------------------------------------------------------------------ the file

TEST(SmartEPGFile, HeaderOnlyIsAnEmptyList)
{
    // The search added beforehand must be gone after loading, so a load replaces the list; the
    // header alone gives zero searches and saves back byte for byte.
    TSearchList list;
    list.Add(new TCriteriaList);
    EXPECT_TRUE(list.LoadFromBytes(Header));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.SaveToBytes(), Header);
}

TEST(SmartEPGFile, WritesTheDocumentedExample)
{
    TSearchList list;
    TCriteriaList *search = list.Add(new TCriteriaList);
    search->SetTitle("News");
    search->Add(Criteria(ctTitle, ccContain, "News"));
    // The header, then for the one search a 4-byte criterion count (1) and a length-prefixed
    // title, then the criterion's fixed-size fields and its length-prefixed search text. No count
    // of searches is written, so searches run to the end of the data.
    const QByteArray expected = Header + QByteArray::fromHex("01000000") + QByteArray::fromHex("04000000")
        + "News" + QByteArray::fromHex("01") + QByteArray::fromHex("00") + QByteArray(24, '\0')
        + QByteArray::fromHex("00") + QByteArray::fromHex("04000000") + "News";
    // Comparing hex strings makes a mismatch print readably.
    EXPECT_EQ(list.SaveToBytes().toHex(), expected.toHex());

    TSearchList loaded;
    ASSERT_TRUE(loaded.LoadFromBytes(expected));
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded[0]->Title(), "News");
    ASSERT_EQ(loaded[0]->Count(), 1);
    EXPECT_EQ(loaded[0]->GetItem(0)->_Type, ctTitle);
    EXPECT_EQ(loaded[0]->GetItem(0)->SearchString, "News");
}

TEST(SmartEPGFile, RoundTripKeepsEveryField)
{
    TSearchList list;
    TCriteriaList *a = list.Add(new TCriteriaList);
    // Non-ASCII title and search text check that strings pass through UTF-8 both ways.
    a->SetTitle(QString::fromUtf8("Krimis am Wochenende \xe2\x9c\x93"));
    TCriteria *c = a->Add(ValueCriteria(ctDate, ccBetween, EncodeDate(2026, 5, 10), EncodeDate(2026, 5, 12)));
    c->SearchInt = -42;
    // The Saturday and Sunday bits together read back as 0x60.
    c->SearchDays = SearchDayBit(sdSa) | SearchDayBit(sdSo);
    c->SearchString = QString::fromUtf8("\xc3\xa4");
    // A search with no title and no criteria still survives the round trip, so two searches load.
    list.Add(new TCriteriaList);   // an untitled search without criteria

    QTemporaryDir dir;
    const QString file = dir.filePath("smartepg.db");
    ASSERT_TRUE(list.SaveToFile(file));
    TSearchList loaded;
    ASSERT_TRUE(loaded.LoadFromFile(file));
    ASSERT_EQ(loaded.Count(), 2);
    // Saving the loaded list again gives the same bytes as the original, so no field was lost or
    // changed.
    EXPECT_EQ(loaded.SaveToBytes(), list.SaveToBytes());
    const TCriteria *back = loaded[0]->GetItem(0);
    EXPECT_EQ(back->SearchInt, -42);
    EXPECT_EQ(back->SearchTo, EncodeDate(2026, 5, 12));
    EXPECT_EQ(back->SearchDays, 0x60);
    EXPECT_EQ(loaded[1]->Count(), 0);

    // A missing file counts as a successful load of an empty list, and it clears the two searches
    // loaded before.
    EXPECT_TRUE(loaded.LoadFromFile(dir.filePath("missing.db")));
    EXPECT_EQ(loaded.Count(), 0);
}

TEST(SmartEPGFile, DamagedFilesKeepTheCompleteSearchesBeforeTheDamage)
{
    TSearchList list;
    for (const char *title : {"Eins", "Zwei"}) {
        TCriteriaList *search = list.Add(new TCriteriaList);
        search->SetTitle(title);
        search->Add(Criteria(ctTitle, ccContain, title));
    }
    const QByteArray good = list.SaveToBytes();
    // Offset where the second search starts: its 4-byte criterion count and 4-byte title length
    // sit just before "Zwei".
    const qsizetype firstEnd = good.indexOf("Zwei") - 8;   // count and title count of the second
    QByteArray badUtf8 = good;
    // The replacement has the same length, so only the UTF-8 decoding of the second title fails.
    badUtf8.replace("Zwei", "\xc3\x28\xff\xfe");

    // Complete is what the loader returns, and Searches is how many it kept. Damage discards the
    // search it falls in but keeps the finished searches before it, and two trailing bytes, too
    // few for another search, still keep both searches.
    struct {
        const char *Name;
        QByteArray Data;
        bool Complete;
        int Searches;
    } cases[] = {
        {"empty file", QByteArray(), false, 0},
        {"other header", QByteArray::fromHex("08000000") + "smartepg", false, 0},
        {"header count beyond the end", QByteArray::fromHex("ffffff7f") + "SmartEPG", false, 0},
        {"negative criterion count", Header + QByteArray::fromHex("ffffffff00000000"), false, 0},
        {"criterion count larger than the file", Header + QByteArray::fromHex("ffffff7f00000000"), false, 0},
        {"bad UTF-8 in the second title", badUtf8, false, 1},
        {"trailing bytes", good + "xy", false, 2},
        {"whole", good, true, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TSearchList loaded;
        EXPECT_EQ(loaded.LoadFromBytes(c.Data), c.Complete);
        EXPECT_EQ(loaded.Count(), c.Searches);
    }
    for (qsizetype size = 0; size < good.size(); ++size) {
        TSearchList loaded;
        // Cut right after the header or after the first search is a sound file.
        const bool sound = size == Header.size() || size == firstEnd;
        EXPECT_EQ(loaded.LoadFromBytes(good.left(size)), sound) << size;
        // Any prefix shorter than firstEnd keeps nothing because the first search is incomplete;
        // every longer prefix keeps exactly the first, because the second is only complete at the
        // full length.
        EXPECT_EQ(loaded.Count(), size >= firstEnd ? 1 : 0) << size;
    }
}

// ---------------------------------------------------------------- comparers

TEST(SmartEPGMatch, MatchString)
{
    // Text comparers are case-sensitive and do not trim. An empty search text fails contain,
    // starts-with and ends-with, but an empty text equals an empty search. A comparer that is not
    // for text, such as ccAfter, gives false.
    struct {
        const char *Text;
        const char *Search;
        TCriteriaComparer Comparer;
        bool Expected;
    } cases[] = {
        {"Tatort", "tort", ccContain, true},
        {"Tatort", "Tort", ccContain, false},          // case-sensitive
        {"Tatort", "", ccContain, false},              // an empty search text never matches
        {"", "", ccContain, false},
        {"Tatort", "", ccDontContain, true},
        {"Tatort", "Krimi", ccDontContain, true},
        {"Tatort", "Tatort", ccEqual, true},
        {"Tatort ", "Tatort", ccEqual, false},         // no trimming
        {"", "", ccEqual, true},
        {"", "", ccNotEqual, false},
        {"Tatort", "tatort", ccNotEqual, true},
        {"Tatort", "Tat", csStartsWith, true},
        {"Der Tatort", "Tat", csStartsWith, false},
        {"Tatort", "", csStartsWith, false},
        {"Tatort", "ort", csEndsWith, true},
        {"Tatort", "Ort", csEndsWith, false},
        {"Tatort", "Tat", csEndsWith, false},
        {"Tatort", "", csEndsWith, false},
        {"ort", "Tatort", csEndsWith, false},
        {"Tatort", "Tatort", ccAfter, false},          // not a text comparer
    };
    for (const auto &c : cases)
        EXPECT_EQ(MatchString(QString::fromUtf8(c.Text), QString::fromUtf8(c.Search), c.Comparer), c.Expected)
            << c.Text << " / " << c.Search << " / " << int(c.Comparer);
}

TEST(SmartEPGMatch, FindTextAgreesWithIndexOf)
{
    // The vector search works on blocks of eight starts; cover every needle
    // length and every position around the block and text ends.
    std::mt19937 random(7);
    // ASCII letters mixed with two multi-byte UTF-8 characters.
    const QString alphabet = QString::fromUtf8("abK\xc3\xa4\xe2\x82\xac");
    for (int round = 0; round < 4000; ++round) {
        QString text;
        // Text length 0 to 39 and needle length 1 to 10. Half the time the needle is cut from the
        // text, so hits are common; a cut near the end gives a shorter needle.
        const int n = static_cast<int>(random() % 40);
        for (int i = 0; i < n; ++i)
            text += alphabet[static_cast<int>(random() % alphabet.size())];
        const int m = 1 + static_cast<int>(random() % 10);
        QString needle;
        if (n > 0 && random() % 2) {
            const int at = static_cast<int>(random() % n);
            needle = text.mid(at, m);
        } else {
            for (int i = 0; i < m; ++i)
                needle += alphabet[static_cast<int>(random() % alphabet.size())];
        }
        // QString::indexOf is the reference, including -1 when there is no hit.
        ASSERT_EQ(FindText(text, needle), text.indexOf(needle)) << text.toStdString() << " / " << needle.toStdString();
    }
    // An empty needle is checked separately: FindText returns -1 for it.
    EXPECT_EQ(FindText(QStringLiteral("abc"), QString()), -1);
}

TEST(SmartEPGMatch, MatchValue)
{
    // Equality is exact with no tolerance, so 1 against 1.0000001 fails. ccBetween includes both
    // bounds but needs From < To, so equal or reversed bounds match nothing.
    struct {
        double Value, From, To;
        TCriteriaComparer Comparer;
        bool Expected;
    } cases[] = {
        {1, 1, 0, ccEqual, true},
        {1, 1.0000001, 0, ccEqual, false},
        {1, 2, 0, ccNotEqual, true},
        {2, 1, 0, ccAfter, true},
        {1, 1, 0, ccAfter, false},
        {0, 1, 0, ccBefore, true},
        {1, 1, 2, ccBetween, true},    // both bounds included
        {2, 1, 2, ccBetween, true},
        {2.5, 1, 2, ccBetween, false},
        {1, 1, 1, ccBetween, false},   // equal bounds never match
        {1, 2, 0, ccBetween, false},
        {1, 1, 0, ccContain, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MatchValue(c.Value, c.From, c.To, c.Comparer), c.Expected)
            << c.Value << " " << c.From << " " << c.To << " " << int(c.Comparer);
}

// -------------------------------------------------------- event and channel

class SmartEPGCriteria : public ::testing::Test {
protected:
    // Fills the global ChannelList with a free channel (id 1) and an encrypted one (id 2).
    // TearDown clears the list and removes any clock override, so nothing carries over into the
    // next test.
    void SetUp() override
    {
        ChannelList().Clear();
        TBaseChannel free;
        free.SetID(1);
        free.SetName("Das Erste HD");
        ChannelList().Add(&free);
        TBaseChannel pay;
        pay.SetID(2);
        pay.SetName("Sky Cinema");
        pay.SetEncrypted(true);
        ChannelList().Add(&pay);
    }
    void TearDown() override
    {
        ChannelList().Clear();
        SetNowOverride(nullptr);
    }
};

TEST_F(SmartEPGCriteria, EventTests)
{
    const TDateTime monday = EncodeDate(2026, 5, 11);
    const TEPGClass evening = Event(1, monday + EncodeTime(20, 15, 0, 0), 45, "Tatort", "Krimi", "Ein Fall");
    const TEPGClass night = Event(9, monday + EncodeTime(23, 30, 0, 0), 30, "Nachtcafe");

    // ctAllFields joins title, subtitle and description with CRLF, so a search can span the break
    // and ccEqual has to match the whole joined text. A 22:00 to 02:00 time frame does not wrap
    // past midnight, and ctDate compares whole days, so "after monday" misses an event on that
    // Monday. For events, the channel kinds pass when the event's channel is in ChannelList:
    // channel 1 is, channel 9 is not.
    struct {
        const char *Name;
        TCriteria *Test;
        const TEPGClass *Event;
        bool Expected;
    } cases[] = {
        {"all fields contain", Criteria(ctAllFields, ccContain, "Fall"), &evening, true},
        {"all fields equal the joined text", Criteria(ctAllFields, ccEqual, "Tatort\r\nKrimi\r\nEin Fall"), &evening, true},
        {"all fields equal one field", Criteria(ctAllFields, ccEqual, "Tatort"), &evening, false},
        {"all fields across the line break", Criteria(ctAllFields, ccContain, "tort\r\nKri"), &evening, true},
        {"all fields do not contain", Criteria(ctAllFields, ccDontContain, "Fall"), &evening, false},
        {"all fields start", Criteria(ctAllFields, csStartsWith, "Tat"), &evening, true},
        {"title lower case", Criteria(ctTitle, ccContain, "tatort"), &evening, false},
        {"subtitle", Criteria(ctSubtitle, ccEqual, "Krimi"), &evening, true},
        {"description ends", Criteria(ctDescription, csEndsWith, "Fall"), &evening, true},
        {"duration 30..30", ValueCriteria(ctDuration, ccBetween, 30.0 / 1440, 30.0 / 1440), &night, false},
        {"duration is 45", ValueCriteria(ctDuration, ccEqual, RoundToMinute(45.0 / 1440)), &evening, true},
        {"duration is 45, event 30", ValueCriteria(ctDuration, ccEqual, 45.0 / 1440), &night, false},
        {"time frame 22:00-02:00 does not wrap",
         ValueCriteria(ctTimeFrame, ccBetween, 22.0 / 24, 2.0 / 24), &night, false},
        {"time frame 20:00-21:00", ValueCriteria(ctTimeFrame, ccBetween, 20.0 / 24, 21.0 / 24), &evening, true},
        {"time after 23:00", ValueCriteria(ctTimeFrame, ccAfter, 23.0 / 24), &night, true},
        {"date after that day", ValueCriteria(ctDate, ccAfter, monday), &evening, false},
        {"date after the day before", ValueCriteria(ctDate, ccAfter, monday - 1), &evening, true},
        {"date is", ValueCriteria(ctDate, ccEqual, monday), &evening, true},
        {"channel in the list", Criteria(ctChannel, ccEqual), &evening, true},
        {"channel not in the list", Criteria(ctFTA, ccEqual), &night, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Takes ownership so each criterion is freed after its case, even when the expectation
        // fails.
        std::unique_ptr<TCriteria> owned(c.Test);
        EXPECT_EQ(c.Test->CompareItem(c.Event), c.Expected);
    }

    // Every minute of a day as a start, against itself as the bound of each
    // comparer: both bounds of "liegt zwischen" are included, "ist" hits.
    for (int minute = 0; minute < 1440; ++minute) {
        const TDateTime time = EncodeTime(minute / 60, minute % 60, 0, 0);
        const TEPGClass e = Event(1, monday + time, 5, "Minute");
        // Each bound is the event's own start. ccEqual hits, while ccNotEqual, ccAfter and
        // ccBefore miss. The window ending at 23:59 misses only at minute 1439, and the one
        // starting at 00:00 misses only at minute 0, both because equal bounds match nothing.
        const struct {
            TCriteriaComparer Comparer;
            double From, To;
            bool Expected;
        } bounds[] = {
            {ccEqual, time, 0, true},
            {ccNotEqual, time, 0, false},
            {ccBetween, time, 1439.0 / 1440, minute < 1439},  // equal bounds match nothing
            {ccBetween, 0, time, minute > 0},
            {ccAfter, time, 0, false},
            {ccBefore, time, 0, false},
        };
        for (const auto &b : bounds) {
            std::unique_ptr<TCriteria> test(ValueCriteria(ctTimeFrame, b.Comparer, b.From, b.To));
            // ASSERT stops at the first failing minute instead of reporting up to 8640 failures.
            ASSERT_EQ(test->CompareItem(&e), b.Expected) << "minute " << minute << " comparer " << int(b.Comparer);
        }
    }

    // SearchDays is a weekday bit mask. monday - 1 + 0.5 is noon on the Sunday before, and a mask
    // of 0 matches no day.
    TCriteria days;
    days._Type = ctDayOfWeek;
    days.SearchDays = SearchDayBit(sdMo);
    EXPECT_TRUE(days.CompareItem(&evening));
    const TEPGClass sunday = Event(1, monday - 1 + 0.5, 30, "Sonntag");
    EXPECT_FALSE(days.CompareItem(&sunday));
    days.SearchDays = SearchDayBit(sdSo);
    EXPECT_TRUE(days.CompareItem(&sunday));
    days.SearchDays = 0;
    EXPECT_FALSE(days.CompareItem(&evening));
}

TEST_F(SmartEPGCriteria, ChannelTests)
{
    // A channel with id 0 that is not in ChannelList; the channel tests judge the channel they are
    // given.
    TBaseChannel zero;
    zero.SetID(0);
    const TBaseChannel *free = ChannelList().Item(0);
    const TBaseChannel *pay = ChannelList().Item(1);
    // For ctFTA and ctPayTV, SearchInt 0 means yes and 1 means no; the unencrypted id-0 channel
    // counts as free. Event kinds such as ctTitle pass for any channel, and a null channel fails
    // every kind.
    struct {
        const char *Name;
        TCriteriaType Type;
        TCriteriaComparer Comparer;
        int64_t SearchInt;
        const char *Text;
        bool Free, Pay, Zero;
    } cases[] = {
        {"channel is 0", ctChannel, ccEqual, 0, "", false, false, true},
        {"channel is not 0", ctChannel, ccNotEqual, 0, "", true, true, false},
        {"channel is 2", ctChannel, ccEqual, 2, "", false, true, false},
        {"free to air: Ja", ctFTA, ccEqual, 0, "", true, false, true},
        {"free to air: Nein", ctFTA, ccEqual, 1, "", false, true, false},
        {"pay-TV: Ja", ctPayTV, ccEqual, 0, "", false, true, false},
        {"pay-TV: Nein", ctPayTV, ccEqual, 1, "", true, false, true},
        {"name starts", ctChannelName, csStartsWith, 0, "Das", true, false, false},
        {"event kinds pass", ctTitle, ccContain, 0, "nothing", true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TCriteria t;
        t._Type = c.Type;
        t.Comparer = c.Comparer;
        t.SearchInt = c.SearchInt;
        t.SearchString = c.Text;
        EXPECT_EQ(t.CompareItem(free), c.Free);
        EXPECT_EQ(t.CompareItem(pay), c.Pay);
        EXPECT_EQ(t.CompareItem(&zero), c.Zero);
        EXPECT_FALSE(t.CompareItem(static_cast<const TBaseChannel *>(nullptr)));
    }
}

// An empty list matches any event and channel. Added criteria join with AND, and the title test
// does not affect channel matching, so only the FTA test separates the two channels.
TEST_F(SmartEPGCriteria, CriteriaAreJoinedByAnd)
{
    const TEPGClass e = Event(1, EncodeDate(2026, 5, 11) + 0.8, 45, "Tatort", "Krimi");
    TCriteriaList list;
    EXPECT_TRUE(list.MatchesEvent(&e));
    EXPECT_TRUE(list.MatchesChannel(ChannelList().Item(1)));
    list.Add(Criteria(ctTitle, ccContain, "Tat"));
    list.Add(Criteria(ctFTA, ccEqual));
    EXPECT_TRUE(list.MatchesEvent(&e));
    EXPECT_TRUE(list.MatchesChannel(ChannelList().Item(0)));
    EXPECT_FALSE(list.MatchesChannel(ChannelList().Item(1)));
    list.Add(Criteria(ctSubtitle, ccEqual, "Doku"));
    EXPECT_FALSE(list.MatchesEvent(&e));
}

// ------------------------------------------------------------------ search

class SmartEPGSearch : public SmartEPGCriteria {
protected:
    // The clock is fixed at 06:00 on 10 May, so "Ended" (03:00 to 04:00) is over and "Running"
    // (05:30 to 06:30) is under way. Both channels get the same seven events.
    void SetUp() override
    {
        SmartEPGCriteria::SetUp();
        SetNowOverride([] { return EncodeDate(2026, 5, 10) + EncodeTime(6, 0, 0, 0); });
        for (int64_t channel : {1, 2}) {
            Add(Event(channel, EncodeDate(2026, 5, 10) + 5.5 / 24, 60, "Running"));
            Add(Event(channel, EncodeDate(2026, 5, 10) + 3.0 / 24, 60, "Ended"));
            Add(Event(channel, EncodeDate(2026, 5, 10) + 20.0 / 24, 60, "Sunday"));
            Add(Event(channel, EncodeDate(2026, 5, 11) + 20.0 / 24, 60, "Monday"));
            Add(Event(channel, EncodeDate(2026, 5, 12), 60, "Midnight"));
            Add(Event(channel, EncodeDate(2026, 5, 12) + 0.25, 60, "Tuesday morning"));
            Add(Event(channel, EncodeDate(2026, 5, 13) + 0.8, 60, "Wednesday"));
        }
    }
    void Add(TEPGClass AEvent) { FStore.AddEntry(&AEvent, true); }
    // Searches into a fresh list and renders each hit as channel:title, so order matters in the
    // comparisons; the default -1 returns every hit in these tests.
    QStringList Run(TCriteriaList &AList, int32_t ALimit = -1)
    {
        TEPGList results;
        AList.Search(&results, ALimit, &FStore);
        QStringList out;
        for (TEPGClass *e : results)
            out << QStringLiteral("%1:%2").arg(e->EPGChannelID()).arg(e->Title());
        return out;
    }

    TEPGBuffer FStore;
};

// Window 10 to 12 May on channel 1: Ended is left out as already over, Running stays in, and the
// window stops at midnight of the end date, so Midnight (00:00 on 12 May) is in while Tuesday
// morning and Wednesday are out.
TEST_F(SmartEPGSearch, DateWindowIsCutAtMidnightOfTheEndDate)
{
    TCriteriaList list;
    list.Add(ValueCriteria(ctDate, ccBetween, EncodeDate(2026, 5, 10), EncodeDate(2026, 5, 12)));
    list.Add(Criteria(ctChannel, ccEqual));
    list.GetItem(1)->SearchInt = 1;
    EXPECT_EQ(Run(list), QStringList({"1:Running", "1:Sunday", "1:Monday", "1:Midnight"}));

    // A window lying wholly in the past finds nothing.
    list.SetItem(0, ValueCriteria(ctDate, ccBetween, EncodeDate(2026, 5, 1), EncodeDate(2026, 5, 5)));
    EXPECT_TRUE(Run(list).isEmpty());
}

TEST_F(SmartEPGSearch, ResultsFollowTheChannelListOrder)
{
    // Moving the pay channel to the front puts channel 2's hits first, each channel's hits in
    // start order. With a limit of 2, the first channel already passes the limit but still returns
    // all four of its hits.
    ChannelList().Move(1, 0);
    TCriteriaList list;
    list.Add(Criteria(ctTitle, ccContain, "day"));
    EXPECT_EQ(Run(list), QStringList({"2:Sunday", "2:Monday", "2:Tuesday morning", "2:Wednesday",
                                      "1:Sunday", "1:Monday", "1:Tuesday morning", "1:Wednesday"}));
    // The limit is checked after each channel.
    EXPECT_EQ(Run(list, 2).size(), 4);
    // Adding the pay-TV test with SearchInt 1 drops the encrypted channel 2 entirely.
    list.Add(Criteria(ctPayTV, ccEqual));
    list.GetItem(1)->SearchInt = 1;   // "Nein": no pay-TV
    EXPECT_EQ(Run(list), QStringList({"1:Sunday", "1:Monday", "1:Tuesday morning", "1:Wednesday"}));
}

TEST_F(SmartEPGSearch, EmptySearchFindsNothing)
{
    TCriteriaList list;
    // With no criteria the search returns nothing, even though an empty list matches any event.
    EXPECT_TRUE(Run(list).isEmpty());
    list.Add(Criteria(ctTitle, ccContain, "day"));
    // Called with a null result list; the test passes only if the call returns normally.
    list.Search(nullptr, -1, &FStore);
}

} // namespace
