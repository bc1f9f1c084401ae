// The EPG store: what AddEntry keeps and merges, the lookups by time, the two
// search windows, "epgbuffer.db" byte for byte, damaged files and offsets.

#include "data/ByteStream.h"
#include "data/EPGBuffer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <random>

namespace {

// Every time in this file is built on this day.
const TDateTime Day = EncodeDate(2026, 5, 11);   // a Monday
TDateTime At(int AHour, int AMinute, int ADayOffset = 0)
{
    // ADayOffset adds whole days, so At(23, 0, -1) is 23:00 the day before.
    return Day + ADayOffset + EncodeTime(AHour, AMinute, 0, 0);
}

TEPGClass MakeEvent(int64_t AChannel, uint32_t AId, TDateTime AStart, double AMinutes,
                    const QString &ATitle, const QString &ADescription = QString())
{
    TEPGClass e;
    e.SetEPGChannelID(AChannel);
    e.SetEventID(AId);
    e.SetTime(AStart);
    // Times and durations are fractions of a day, so minutes are scaled by OneMinute.
    e.SetDuration(AMinutes * OneMinute);
    e.SetTitle(ATitle);
    e.SetDescription(ADescription);
    return e;
}

bool SameMinute(TDateTime A, TDateTime B)
{
    // Compares within a second, because stored times are rounded day fractions and may differ by a
    // tiny amount.
    return std::fabs(A - B) < OneSecond;
}

class EPGBufferTest : public ::testing::Test {
protected:
    // Each test starts with the clock at 20:55 on Day, which decides which events count as old and
    // which is running.
    void SetUp() override { SetClock(At(20, 55)); }
    // The clock override is shared by everything, so clearing it keeps it from affecting other
    // tests.
    void TearDown() override { SetNowOverride(nullptr); }
    void SetClock(TDateTime ANow)
    {
        SetNowOverride([ANow] { return ANow; });
    }
    // AddEntry takes a pointer and may change the event in place, so Add passes its own copy. true
    // means the store offset is not added.
    void Add(TEPGClass AEvent) { FStore.AddEntry(&AEvent, true); }
    QStringList TitlesInTimeOrder(int64_t AChannel)
    {
        // With only ChannelID set, Search returns that channel's whole list in time order.
        TEPGSearchRec sr;
        sr.ChannelID = AChannel;
        TEPGList list;
        FStore.Search(sr, list);
        QStringList titles;
        for (TEPGClass *e : list)
            titles << e->Title();
        return titles;
    }

    TEPGBuffer FStore;
};

// ---------------------------------------------------------------- AddEntry

struct TValidCase {
    const char *Name;
    int64_t Channel;
    TDateTime Start;
    double Minutes;
    const char *Title;
    // Stored tells whether the event is expected to be kept.
    bool Stored;
};

TEST_F(EPGBufferTest, AddEntryDropsInvalidAndOldEvents)
{
    // An event is kept only with a non-empty title, a positive channel, a start that is non-zero
    // and a number, and a duration that does not round to zero whole minutes. It must also end no
    // earlier than today's midnight. A negative duration is kept. For example, 23:00 yesterday
    // plus 59 minutes ends at 23:59 yesterday and is dropped, while plus 60 ends at 00:00 today
    // and is kept.
    const TValidCase cases[] = {
        {"plain", 1, At(10, 0), 30, "News", true},
        {"empty title", 1, At(10, 0), 30, "", false},
        {"channel 0", 0, At(10, 0), 30, "News", false},
        {"negative channel", -5, At(10, 0), 30, "News", false},
        {"duration rounds to zero", 1, At(10, 0), 0.4, "News", false},
        {"half a minute rounds to even zero", 1, At(10, 0), 0.5, "News", false},
        {"negative duration passes", 1, At(10, 0), -30, "News", true},
        {"ended yesterday 23:59", 1, At(23, 0, -1), 59, "News", false},
        {"ended today 00:00", 1, At(23, 0, -1), 60, "News", true},
        {"ended today 00:30", 1, At(23, 0, -1), 90, "News", true},
        {"ended earlier today", 1, At(6, 0), 60, "News", true},
        {"start 0", 1, 0, 30, "News", false},
        {"not a number", 1, std::nan(""), 30, "News", false},
    };
    for (const TValidCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The store is cleared for every case so the counts do not carry over.
        FStore.ClearBuffer();
        Add(MakeEvent(c.Channel, 7, c.Start, c.Minutes, c.Title));
        EXPECT_EQ(FStore.EPGCount(), c.Stored ? 1 : 0);
        // HasEPG reports a list for the channel only when the event was stored.
        EXPECT_EQ(FStore.HasEPG(c.Channel), c.Stored);
    }
}

TEST_F(EPGBufferTest, AddEntryRoundsToTheMinuteInPlace)
{
    // Starts round to the nearest minute: 29 s rounds down and 31 s rounds up. Durations round
    // half to even: 1.5 and 2.5 minutes both become 2, and 44.6 becomes 45.
    struct {
        TDateTime Start;
        double Minutes;
        TDateTime ExpectedStart;
        double ExpectedMinutes;
    } cases[] = {
        {At(10, 0) + 29 * OneSecond, 30, At(10, 0), 30},
        {At(10, 0) + 31 * OneSecond, 30, At(10, 1), 30},
        {At(10, 0), 1.5, At(10, 0), 2},    // halves go to the even minute
        {At(10, 0), 2.5, At(10, 0), 2},
        {At(10, 0), 44.6, At(10, 0), 45},
    };
    for (const auto &c : cases) {
        FStore.ClearBuffer();
        TEPGClass e = MakeEvent(1, 1, c.Start, c.Minutes, "News");
        FStore.AddEntry(&e, true);
        // The caller's event is rounded in place too, not only the stored copy.
        EXPECT_TRUE(SameMinute(e.Time(), c.ExpectedStart));
        const TEPGClass *stored = FStore.FindByEventID(1, 1);
        ASSERT_NE(stored, nullptr);
        EXPECT_TRUE(SameMinute(stored->Time(), c.ExpectedStart));
        // Duration is a fraction of a day, so multiplying by 1440 gives minutes.
        EXPECT_DOUBLE_EQ(stored->Duration() * 1440, c.ExpectedMinutes);
    }
}

TEST_F(EPGBufferTest, AddEntryWithoutOffsetAppliesTheStoreOffset)
{
    FStore.SetEPGOffset(OneHour);
    TEPGClass e = MakeEvent(1, 1, At(10, 0), 30, "News");
    // With false, the store adds its one-hour offset, so the 10:00–10:30 event is found at 11:10
    // and not at 10:10.
    FStore.AddEntry(&e, false);
    ASSERT_NE(FStore.At(1, At(11, 10)), nullptr);
    EXPECT_EQ(FStore.At(1, At(10, 10)), nullptr);
}

TEST_F(EPGBufferTest, SameNumberWithLaterStartMovesTheEvent)
{
    Add(MakeEvent(1, 1, At(18, 0), 60, "A"));
    Add(MakeEvent(1, 2, At(19, 0), 60, "B"));
    // Number 1 comes again with a 21:00 start. The 18:00 entry is moved, not copied, so the time
    // order becomes B then A.
    Add(MakeEvent(1, 1, At(21, 0), 60, "A"));
    EXPECT_EQ(TitlesInTimeOrder(1), QStringList({"B", "A"}));
    EXPECT_EQ(FStore.At(1, At(18, 30)), nullptr);
    EXPECT_EQ(FStore.At(1, At(21, 30)), FStore.FindByEventID(1, 1));
    EXPECT_EQ(FStore.EPGCount(), 2);
}

TEST_F(EPGBufferTest, SameStartAndTitleKeepsTheLongerTexts)
{
    Add(MakeEvent(1, 1, At(18, 0), 60, "A", "a long description"));
    // Same start, title and number: the shorter new description does not replace the longer stored
    // one.
    Add(MakeEvent(1, 1, At(18, 0), 60, "A", "short"));
    EXPECT_EQ(FStore.FindByEventID(1, 1)->Description(), "a long description");
    // A longer description does replace the stored one.
    Add(MakeEvent(1, 1, At(18, 0), 60, "A", "an even longer description"));
    EXPECT_EQ(FStore.FindByEventID(1, 1)->Description(), "an even longer description");
    // A new title is a new programme: every text follows it.
    Add(MakeEvent(1, 1, At(18, 0), 60, "B", "short"));
    EXPECT_EQ(FStore.FindByEventID(1, 1)->Description(), "short");
    EXPECT_EQ(FStore.EPGCount(), 1);
}

TEST_F(EPGBufferTest, SameStartOtherNumberReplacesInTheTimeOrder)
{
    Add(MakeEvent(1, 1, At(18, 0), 60, "Old"));
    // The time order holds only one event per start, so the new number takes the 18:00 slot.
    Add(MakeEvent(1, 2, At(18, 0), 60, "New"));
    EXPECT_EQ(FStore.At(1, At(18, 10))->Title(), "New");
    EXPECT_EQ(FStore.EPGCount(), 1);
    // The displaced event is still known by its number.
    ASSERT_NE(FStore.FindByEventID(1, 1), nullptr);
    EXPECT_EQ(FStore.FindByEventID(1, 1)->Title(), "Old");
}

TEST_F(EPGBufferTest, MovingAnEventKeepsAnUnrelatedOneThatTookItsStart)
{
    Add(MakeEvent(1, 1, At(18, 0), 60, "Old"));
    Add(MakeEvent(1, 2, At(18, 0), 60, "New"));
    // Moving number 1 to 21:00 must not remove "New", which now holds the 18:00 start.
    Add(MakeEvent(1, 1, At(21, 0), 60, "Old"));
    EXPECT_EQ(TitlesInTimeOrder(1), QStringList({"New", "Old"}));
}

TEST_F(EPGBufferTest, NearlyIdenticalEventsMergeOnlyWhenLengthsAgree)
{
    // A new event with another number is merged into the stored one only when they overlap enough
    // and their lengths agree. Shifting a 60-minute event by 5 minutes overlaps by 55 and merges.
    // A 30-minute event shifted by 5 does not, because the lengths differ. A 60-minute event
    // shifted by 40 overlaps only 20 and is kept apart.
    struct {
        const char *Name;
        int StartMinute;
        double Minutes;
        int Count;
    } cases[] = {
        {"60 min 5 min later: overlap 55, ratio 1", 5, 60, 1},
        {"30 min 5 min later: overlap enough, ratio 1.0 off", 5, 30, 2},
        {"60 min 5 min earlier merges with the next", -5, 60, 1},
        {"60 min 40 min later: overlap 20 is too little", 40, 60, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        FStore.ClearBuffer();
        Add(MakeEvent(1, 1, At(20, 0), 60, "Stored"));
        Add(MakeEvent(1, 2, At(20, 0) + c.StartMinute * OneMinute, c.Minutes, "Moved"));
        EXPECT_EQ(FStore.EPGCount(), c.Count);
        // On a merge, the stored event takes the new title, start and number.
        if (c.Count == 1) {
            TEPGClass *merged = FStore.At(1, At(20, 30));
            ASSERT_NE(merged, nullptr);
            EXPECT_EQ(merged->Title(), "Moved");
            EXPECT_TRUE(SameMinute(merged->Time(), At(20, 0) + c.StartMinute * OneMinute));
            // The number order follows the merge: number 2 is the event shown.
            EXPECT_EQ(FStore.FindByEventID(1, 2), merged);
            EXPECT_EQ(FStore.FindByEventID(1, 1), nullptr);
            // Another update of number 2 updates that same event.
            Add(MakeEvent(1, 2, At(20, 0) + c.StartMinute * OneMinute, c.Minutes, "Moved", "more"));
            EXPECT_EQ(FStore.EPGCount(), 1);
            EXPECT_EQ(merged->Description(), "more");
        }
    }
}

TEST_F(EPGBufferTest, RandomUpdatesKeepBothOrdersSound)
{
    // Guides change between downloads: programmes move, grow, shrink and get
    // new numbers. Whatever the sequence, the time order stays sorted, every
    // event in it is found at its time, and a number finds an event with it.
    std::mt19937 random(11);
    // 4000 steps draw 40 numbers, 200 five-minute starts from 06:00, durations from 5 to 120
    // minutes, two channels and three titles, so numbers, starts and merges collide often.
    for (int step = 0; step < 4000; ++step) {
        const uint32_t id = 1 + random() % 40;
        const TDateTime start = At(6, 0) + (random() % 200) * 5 * OneMinute;
        const double minutes = 5.0 * (1 + random() % 24);
        Add(MakeEvent(1 + random() % 2, id, start, minutes, QStringLiteral("T%1").arg(random() % 3)));
        // Every 500 steps the store saves and reloads itself, so the checks also cover a store
        // read from bytes.
        if (step % 500 == 499)
            ASSERT_TRUE(FStore.LoadFromBytes(FStore.SaveToBytes()));
        for (int64_t channel : {1, 2}) {
            TEPGSearchRec sr;
            sr.ChannelID = channel;
            TEPGList events;
            FStore.Search(sr, events);
            for (int i = 0; i < events.size(); ++i) {
                if (i > 0)
                    ASSERT_LT(events[i - 1]->Time(), events[i]->Time()) << step;
                // Looking up each event's own start must return that same event, so no other event
                // claims the start.
                ASSERT_EQ(FStore.At(channel, events[i]->Time()), events[i]) << step;
                const TEPGClass *byNumber = FStore.FindByEventID(channel, events[i]->EventID());
                ASSERT_NE(byNumber, nullptr) << step;
                // A number lookup only has to return some event with that number, not the same
                // object as in the time order.
                ASSERT_EQ(byNumber->EventID(), events[i]->EventID()) << step;
            }
        }
    }
}

// ---------------------------------------------------------------- lookups

class EPGBufferEvening : public EPGBufferTest {
protected:
    void SetUp() override
    {
        // Channel 1 gets Early 19–20, Running 20–21, Next 21–21:30, a gap, then Late 22–23.
        // Channel 2 gets Other 20:30–21:30. The clock is at 20:55.
        EPGBufferTest::SetUp();
        Add(MakeEvent(1, 10, At(19, 0), 60, "Early"));
        Add(MakeEvent(1, 11, At(20, 0), 60, "Running"));
        Add(MakeEvent(1, 12, At(21, 0), 30, "Next"));
        Add(MakeEvent(1, 13, At(22, 0), 60, "Late"));   // a gap before it
        Add(MakeEvent(2, 20, At(20, 30), 60, "Other"));
    }
};

TEST_F(EPGBufferEvening, LookupsByTime)
{
    // EPGNow and EPGNext go by the 20:55 clock.
    EXPECT_EQ(FStore.EPGNow(1)->Title(), "Running");
    EXPECT_EQ(FStore.EPGNext(1)->Title(), "Next");
    EXPECT_EQ(FStore.At(1, At(20, 0))->Title(), "Running");
    EXPECT_EQ(FStore.At(1, At(21, 0))->Title(), "Next");
    // 21:45 falls in the gap, so nothing is running.
    EXPECT_EQ(FStore.At(1, At(21, 45)), nullptr);
    // From a time inside Next, the following event is Late, past the gap.
    EXPECT_EQ(FStore.Following(1, At(21, 10))->Title(), "Late");
    EXPECT_EQ(FStore.Following(1, At(22, 10)), nullptr);
    // In the gap, Following returns nothing even though Late starts later: it steps from the event
    // running at the given time.
    EXPECT_EQ(FStore.Following(1, At(21, 45)), nullptr);
    EXPECT_EQ(FStore.Preceding(1, At(20, 10))->Title(), "Early");
    EXPECT_EQ(FStore.Preceding(1, At(19, 10)), nullptr);
    // The overloads taking an event step from that event.
    EXPECT_EQ(FStore.Following(FStore.EPGNow(1))->Title(), "Next");
    EXPECT_EQ(FStore.Preceding(FStore.EPGNow(1))->Title(), "Early");
    EXPECT_EQ(FStore.EPGNow(3), nullptr);
    // Four events on channel 1 and one on channel 2.
    EXPECT_EQ(FStore.EPGCount(), 5);
}

TEST_F(EPGBufferEvening, SnapshotsCopyTheWindowAndTheProgrammeAtAMoment)
{
    const auto titles = [](const TEPGItems &AItems) {
        QStringList result;
        for (const TEPGItem &item : AItems)
            result << item.Title;
        return result;
    };
    // A window starts with the event running at From, or the next one when From is in a gap. It
    // excludes any event starting at or after To. Late starts exactly at 22:00 and is left out.
    // Late ends at 23:00, so it is not running at 23:00.
    struct {
        TDateTime From, To;
        QStringList Expected;
    } windows[] = {
        {At(20, 30), At(22, 0), {"Running", "Next"}},          // from the running one; Late starts at the end
        {At(21, 40), At(22, 1), {"Late"}},                     // in the gap: from the next one
        {At(18, 0), At(19, 0), {}},
        {At(22, 59), At(23, 30), {"Late"}},
        {At(23, 0), At(23, 30), {}},
    };
    for (const auto &w : windows)
        EXPECT_EQ(titles(FStore.Snapshot(1, w.From, w.To)), w.Expected) << w.Expected.join(',').toStdString();

    // Rows follow the requested IDs, and the unknown ID 7 gives an empty row rather than no row.
    const std::vector<TEPGItems> rows = FStore.Snapshot(std::vector<int64_t>{2, 7, 1}, At(20, 15), At(21, 0));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(titles(rows[0]), QStringList({"Other"}));
    EXPECT_TRUE(rows[1].empty());
    EXPECT_EQ(titles(rows[2]), QStringList({"Running"}));
    EXPECT_EQ(rows[2][0].ChannelID, 1);
    EXPECT_EQ(rows[2][0].EventID, 11u);
    // EndTime is the start plus the duration.
    EXPECT_TRUE(SameMinute(rows[2][0].EndTime(), At(21, 0)));

    EXPECT_EQ(FStore.ItemAt(1, At(20, 10)).Title, "Running");
    EXPECT_EQ(FStore.ItemAfter(1, At(20, 10)).Title, "Next");
    EXPECT_EQ(FStore.ItemBefore(1, At(20, 10)).Title, "Early");
    // ItemAt, ItemAfter and ItemBefore return an invalid item when nothing matches.
    EXPECT_FALSE(FStore.ItemAt(1, At(21, 45)).IsValid());
    EXPECT_FALSE(FStore.ItemAfter(1, At(22, 10)).IsValid());
    EXPECT_FALSE(FStore.ItemAt(7, At(20, 10)).IsValid());

    // A copy outlives the store's events.
    const TEPGItem kept = FStore.ItemAt(1, At(20, 10));
    const uint64_t generation = FStore.Generation();
    FStore.ClearBuffer();
    // Clearing the store changes Generation.
    EXPECT_NE(FStore.Generation(), generation);
    EXPECT_EQ(kept.Title, "Running");
}

// Replacing a channel whole gives the store that removing it and adding the
// entries one by one gives: merges, a shared start, invalid and old entries,
// and an entry of another channel.
TEST_F(EPGBufferTest, ReplacingAChannelEqualsRemovingItAndAddingEachEntry)
{
    const std::vector<TEPGClass> entries = {
        MakeEvent(1, 1, At(20, 0), 60, "A", "long description"),
        MakeEvent(1, 2, At(20, 5), 60, "A moved"),   // merges into A
        MakeEvent(1, 3, At(21, 0), 30, "B"),
        MakeEvent(1, 4, At(21, 0), 30, "B replaced"),  // same start
        MakeEvent(1, 5, At(22, 0), 0, "no length"),
        MakeEvent(1, 6, At(22, 0), 60, ""),
        MakeEvent(1, 7, At(20, 0, -2), 60, "old"),
        MakeEvent(1, 1, At(23, 0), 60, "A"),          // number 1 again, later
        MakeEvent(2, 8, At(20, 0), 60, "elsewhere"),
    };
    // describe lists each event's channel, number, start (six decimals of a day), title and
    // description in time order, plus whether number 1 is found, so both the time order and the
    // number order are compared.
    const auto describe = [](TEPGBuffer &AStore) {
        QStringList lines;
        for (int64_t channel : {1, 2}) {
            TEPGSearchRec sr;
            sr.ChannelID = channel;
            TEPGList list;
            AStore.Search(sr, list);
            for (TEPGClass *e : list)
                lines << QStringLiteral("%1 %2 %3 %4 %5").arg(channel).arg(e->EventID()).arg(e->Time(), 0, 'f', 6)
                             .arg(e->Title(), e->Description());
            lines << QStringLiteral("by number %1").arg(AStore.FindByEventID(channel, 1) != nullptr);
        }
        return lines;
    };
    TEPGBuffer oneByOne;
    TEPGBuffer whole;
    // Both stores start with "previous" on channel 1, which must be gone after either way of
    // refilling.
    for (TEPGBuffer *store : {&oneByOne, &whole}) {
        TEPGClass previous = MakeEvent(1, 99, At(19, 0), 60, "previous");
        store->AddEntry(&previous, true);
    }
    oneByOne.RemoveEventList(1);
    // Each entry is copied, because AddEntry may change it in place.
    for (TEPGClass e : entries)
        oneByOne.AddEntry(&e, true);
    // ReplaceChannel is given its own copy of the entries, and entries stays unchanged.
    std::vector<TEPGClass> taken = entries;
    const uint64_t generation = whole.Generation();
    whole.ReplaceChannel(1, taken);
    EXPECT_EQ(describe(whole), describe(oneByOne));
    // Replacing a channel raises Generation.
    EXPECT_GT(whole.Generation(), generation);

    // A channel whose entries are all invalid ends up without a list.
    std::vector<TEPGClass> invalid = {MakeEvent(1, 1, At(20, 0), 60, "")};
    // The only entry has an empty title, so channel 1 loses its list and channel 2 is untouched.
    whole.ReplaceChannel(1, invalid);
    EXPECT_FALSE(whole.HasEPG(1));
    EXPECT_TRUE(whole.HasEPG(2));
}

TEST_F(EPGBufferEvening, SearchNearestEvent)
{
    // A negative EndTime asks for at most one event, with -EndTime as the limit. It returns the
    // running event, unless the next one starts before the limit and sooner than the running one
    // has been on. At 20:55, Next is 5 minutes away and Running has run 55, so the result is Next.
    // At 20:10 the result is Running. A limit of 21:00 excludes Next, which starts exactly then.
    struct {
        TDateTime Start;
        TDateTime Limit;
        const char *Expected;
    } cases[] = {
        {At(20, 55), At(23, 0), "Next"},      // next starts sooner than Running has run
        {At(20, 10), At(23, 0), "Running"},
        {At(20, 55), At(21, 0), "Running"},   // the next one must start before the limit
        {At(21, 45), At(23, 0), "Late"},      // nothing running: the next one
        {At(21, 45), At(21, 50), ""},
        {At(22, 30), At(23, 0), "Late"},
    };
    for (const auto &c : cases) {
        TEPGSearchRec sr;
        sr.ChannelID = 1;
        sr.StartTime = c.Start;
        sr.EndTime = -c.Limit;
        // Tag is copied onto the event returned by the search.
        sr.Tag = 9;
        TEPGList list;
        FStore.Search(sr, list);
        const QString got = list.isEmpty() ? QString() : list.first()->Title();
        EXPECT_EQ(got, c.Expected);
        // This search mode never returns more than one event.
        EXPECT_LE(list.size(), 1);
        if (!list.isEmpty())
            EXPECT_EQ(list.first()->Tag, 9);
    }
}

TEST_F(EPGBufferEvening, SearchWindow)
{
    struct {
        const char *Name;
        TDateTime Start;
        TDateTime End;
        QStringList Expected;
    } cases[] = {
        {"everything", 0, 0, {"Early", "Running", "Next", "Late"}},
        {"from the running one", At(20, 55), 0, {"Running", "Next", "Late"}},
        {"gap: from the next one", At(21, 40), 0, {"Late"}},
        {"end at an exact start", At(20, 55), At(22, 0), {"Running", "Next", "Late"}},
        {"end between starts", At(20, 55), At(21, 59), {"Running", "Next"}},
        {"start equals end", At(20, 30), At(20, 30), {"Running"}},
        {"start equals end in a gap", At(21, 40), At(21, 40), {}},
        {"end before start", At(21, 10), At(20, 30), {}},
        {"after the last", At(23, 30), 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TEPGSearchRec sr;
        sr.ChannelID = 1;
        sr.StartTime = c.Start;
        sr.EndTime = c.End;
        TEPGList list;
        FStore.Search(sr, list);
        QStringList titles;
        for (TEPGClass *e : list)
            titles << e->Title();
        EXPECT_EQ(titles, c.Expected);
    }
}

TEST_F(EPGBufferEvening, SearchEveryChannelWithFilter)
{
    // ChannelID is left unset, so every channel is searched. Channel 1's events come before
    // channel 2's.
    TEPGSearchRec sr;
    sr.StartTime = At(20, 55);
    int marker = 0;
    sr.Userdata = &marker;
    // The filter is called with the search's Userdata for each candidate, and returning false
    // drops that event.
    sr.Filter = [](TEPGClass *AEvent, void *AUserdata) {
        ++*static_cast<int *>(AUserdata);
        return AEvent->Title() != "Next";
    };
    TEPGList list;
    FStore.Search(sr, list);
    QStringList titles;
    for (TEPGClass *e : list)
        titles << e->Title();
    EXPECT_EQ(titles, QStringList({"Running", "Late", "Other"}));
    // Four calls: Running, Next and Late on channel 1 and Other on channel 2. Early ended before
    // the start and is never offered to the filter.
    EXPECT_EQ(marker, 4);
}

TEST_F(EPGBufferEvening, FindsByNumberAndPdcAndUpdatesDescriptions)
{
    TEPGClass e = MakeEvent(2, 21, At(21, 30), 30, "Pdc");
    e.SetPDC(4242);
    FStore.AddEntry(&e, true);
    EXPECT_EQ(FStore.FindByPDC(2, 4242)->Title(), "Pdc");
    // A PDC of 0 finds nothing.
    EXPECT_EQ(FStore.FindByPDC(2, 0), nullptr);
    EXPECT_EQ(FStore.FindByEventID(1, -1), nullptr);
    EXPECT_EQ(FStore.FindByEventID(1, 12)->Title(), "Next");
    // UpdateEntryDescription finds the event by number and returns false when the channel has no
    // such number.
    EXPECT_TRUE(FStore.UpdateEntryDescription(1, 12, "new text"));
    EXPECT_EQ(FStore.FindByEventID(1, 12)->Description(), "new text");
    EXPECT_FALSE(FStore.UpdateEntryDescription(1, 99, "x"));
}

TEST_F(EPGBufferEvening, RemovingAndClearing)
{
    FStore.RemoveEventList(1);
    EXPECT_FALSE(FStore.HasEPG(1));
    EXPECT_TRUE(FStore.HasEPG(2));
    // Removing a channel that has no list changes nothing.
    FStore.RemoveEventList(1);   // nothing to remove
    EXPECT_EQ(FStore.EPGCount(), 1);
    FStore.ClearBuffer();
    EXPECT_EQ(FStore.EPGCount(), 0);
    // Clearing sets Changed.
    EXPECT_TRUE(FStore.Changed());
}

TEST_F(EPGBufferEvening, EPGOffsetMovesOnlyByWholeMinutes)
{
    // 30 s is half a minute and rounds to zero, so nothing moves and EPGOffset reads 0.
    FStore.SetEPGOffset(30 * OneSecond);
    EXPECT_TRUE(SameMinute(FStore.FindByEventID(1, 11)->Time(), At(20, 0)));
    EXPECT_EQ(FStore.EPGOffset(), 0);
    // An hour moves every stored event on every channel, and lookups by time follow the new
    // starts.
    FStore.SetEPGOffset(OneHour);
    EXPECT_TRUE(SameMinute(FStore.FindByEventID(1, 11)->Time(), At(21, 0)));
    EXPECT_TRUE(SameMinute(FStore.FindByEventID(2, 20)->Time(), At(21, 30)));
    EXPECT_EQ(FStore.At(1, At(21, 30))->Title(), "Running");
    // 1 h 20 s rounds to the hour already applied, so the events do not move again.
    FStore.SetEPGOffset(OneHour + 20 * OneSecond);   // rounds to the same hour
    EXPECT_TRUE(SameMinute(FStore.FindByEventID(1, 11)->Time(), At(21, 0)));
}

TEST(EPGClassTest, CanRecordReadsTheSeventhRightFromTheLeft)
{
    // CanRecord is true when the seventh character from the left is '1'. Shorter strings are
    // padded on the left with '0' to 16 characters, so the 10-character "1000000000" gets 6 zeros
    // and its '1' lands seventh. Longer strings are read from their start. An empty string gives
    // false.
    struct {
        const char *Rights;
        bool Expected;
    } cases[] = {
        {"", false},
        {"0000001000000000", true},
        {"1000000000", true},          // padded to 0000001000000000
        {"0000000000", false},
        {"1111110111111111", false},
        {"00000010000000001111", true},   // longer: counted from its start
    };
    for (const auto &c : cases) {
        TEPGClass e;
        e.SetUsageRights(c.Rights);
        EXPECT_EQ(e.CanRecord(), c.Expected) << c.Rights;
    }
}

// ---------------------------------------------------------------- the file

QByteArray Le(uint64_t AValue, int ABytes)
{
    // Writes the low ABytes bytes of AValue, least significant first. For example, Le(274, 2)
    // gives 0x12 then 0x01.
    QByteArray b;
    for (int i = 0; i < ABytes; ++i)
        b.append(static_cast<char>((AValue >> (8 * i)) & 0xFF));
    return b;
}

QByteArray LeDouble(double AValue)
{
    // The double's bit pattern is copied unchanged and written little-endian, as the file stores
    // it.
    uint64_t bits;
    std::memcpy(&bits, &AValue, 8);
    return Le(bits, 8);
}

QByteArray Str(const QByteArray &AUtf8)
{
    // A string is a 4-byte length followed by its UTF-8 bytes, with no terminator.
    return Le(static_cast<uint32_t>(AUtf8.size()), 4) + AUtf8;
}

QByteArray Record(uint32_t AId, TDateTime AStart, double AMinutes, const QByteArray &ATitle)
{
    // After the number, start, duration and title come zero-length event text, description and
    // picture, a content byte, a PDC, an age byte, a flags byte, ext ref and rights, two 4-byte
    // zeros and usage rights. This is the same order the saved-bytes check expects.
    return Le(AId, 4) + LeDouble(AStart) + LeDouble(AMinutes * OneMinute) + Str(ATitle) + Le(0, 4) + Le(0, 4)
        + Le(0, 4) + Le(0, 1) + Le(0, 4) + Le(0, 1) + Le(0, 1) + Le(0, 4) + Le(0, 4) + Le(0, 4) + Le(0, 4)
        + Le(0, 4);
}

TEST_F(EPGBufferTest, UpdatesAfterLoadingAFileWithSharedStartsAndNumbers)
{
    // Not what the program writes, but what a file may hold: two events at
    // one start, a repeated number, records out of time order.
    const QByteArray data = Le(274, 2) + LeDouble(0) + Le(1, 8) + Le(5, 4)
        + Record(1, At(20, 0), 60, "A") + Record(2, At(20, 0), 60, "B") + Record(3, At(18, 0), 60, "C")
        + Record(3, At(22, 0), 60, "D") + Record(4, At(19, 0), 30, "E");
    ASSERT_TRUE(FStore.LoadFromBytes(data));
    // Loading sorts by start but keeps both 20:00 events, A before B as in the file.
    EXPECT_EQ(TitlesInTimeOrder(1), QStringList({"C", "E", "A", "B", "D"}));

    Add(MakeEvent(1, 2, At(23, 0), 60, "B"));    // the second of the shared start moves
    Add(MakeEvent(1, 1, At(20, 5), 60, "A"));    // its own slot goes first: no merge with itself
    Add(MakeEvent(1, 4, At(20, 10), 60, "E"));   // 55 minutes over A: A takes it over
    Add(MakeEvent(1, 3, At(9, 0), 60, "C"));     // the first of the repeated number
    // Expected result: C moves to 09:00, A's slot now shows E at 20:10 under number 4, D stays at
    // 22:00 under number 3, and B moves to 23:00. Number 1 is no longer found.
    const QStringList titles = TitlesInTimeOrder(1);
    TEPGSearchRec all;
    all.ChannelID = 1;
    TEPGList events;
    FStore.Search(all, events);
    for (int i = 1; i < events.size(); ++i)
        EXPECT_LE(events[i - 1]->Time(), events[i]->Time()) << titles.join(',').toStdString();
    for (TEPGClass *e : events)
        EXPECT_EQ(FStore.At(1, e->Time() + OneMinute), e);
    EXPECT_EQ(titles, QStringList({"C", "E", "D", "B"}));
    EXPECT_EQ(FStore.FindByEventID(1, 4), FStore.At(1, At(20, 30)));
    EXPECT_EQ(FStore.FindByEventID(1, 1), nullptr);
}

TEST_F(EPGBufferTest, SavedBytesFollowTheFileLayout)
{
    // The number has four distinct bytes, so a wrong byte order would show in the output.
    TEPGClass e = MakeEvent(300, 0x01020304, At(20, 0), 45, QString::fromUtf8("Tagesschau \xc3\xa4"), "D");
    e.SetEvent("Sub");
    e.SetPicture("http://p");
    e.SetContent(5);
    e.SetPDC(0xA0B0C0D0);
    e.SetMinimumAge(12);
    e.SetFlags(3);
    e.SetExtRef("x");
    e.SetRights("r");
    e.SetUsageRights("0000001");
    FStore.AddEntry(&e, true);

    // The header is followed by a block for channel 300 with a count of 1, then the record. It
    // holds the number, the start and duration rounded to the minute, title, event text and
    // description, picture, content as 1 byte, a 4-byte PDC, and age and flags as 1 byte each
    // (flags written as 0). Ext ref, rights, two 4-byte zeros and usage rights follow.
    const QByteArray expected = Le(274, 2) + LeDouble(0) + Le(300, 8) + Le(1, 4) + Le(0x01020304, 4)
        + LeDouble(RoundToMinute(At(20, 0))) + LeDouble(RoundToMinute(45 * OneMinute))
        + Str("Tagesschau \xc3\xa4") + Str("Sub") + Str("D") + Str("http://p") + Le(5, 1)
        + Le(0xA0B0C0D0, 4) + Le(12, 1) + Le(0, 1)   // Flags are not copied into the store
        + Str("x") + Str("r") + Le(0, 4) + Le(0, 4) + Str("0000001");
    // Comparing as hex gives a readable difference on failure.
    EXPECT_EQ(FStore.SaveToBytes().toHex(), expected.toHex());

    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    // The stream already holds bytes and its position is past them. The check still expects the
    // saved data at the stream's start, so SaveToStream does not write after the old content.
    stream.write("garbage that is longer than nothing");
    ASSERT_TRUE(FStore.SaveToStream(&stream));
    EXPECT_EQ(stream.data().left(expected.size()).toHex(), expected.toHex());
}

TEST_F(EPGBufferTest, SaveAndLoadKeepTodayOnward)
{
    // Yesterday's events can only be in memory when they arrived yesterday.
    SetClock(At(20, 0, -1));
    Add(MakeEvent(1, 1, At(21, 0, -1), 60, "Yesterday"));
    Add(MakeEvent(1, 2, At(23, 30, -1), 60, "Midnight"));
    Add(MakeEvent(1, 3, At(0, 30), 30, "Night"));
    Add(MakeEvent(1, 4, At(20, 0), 60, "Evening"));
    Add(MakeEvent(2, 5, At(22, 0, -1), 60, "Old only"));
    Add(MakeEvent(3, 6, At(9, 0, 1), 60, "Tomorrow"));
    // The clock returns to 20:55 on Day before saving.
    SetClock(At(20, 55));

    QTemporaryDir dir;
    const QString file = dir.filePath("epgbuffer.db");
    // Only events ending today or later survive the save and load. Yesterday 21:00–22:00 is
    // dropped, 23:30–00:30 is kept because it runs into today, and channel 2 holds only old
    // events, so it disappears.
    ASSERT_TRUE(FStore.Save(file));

    TEPGBuffer loaded;
    ASSERT_TRUE(loaded.Load(file));
    EXPECT_FALSE(loaded.HasEPG(2));
    EXPECT_EQ(loaded.EPGCount(), 4);
    TEPGSearchRec sr;
    TEPGList list;
    loaded.Search(sr, list);
    QStringList titles;
    for (TEPGClass *e : list)
        titles << e->Title();
    // A default search lists channel 1's events in time order, then channel 3's.
    EXPECT_EQ(titles, QStringList({"Midnight", "Night", "Evening", "Tomorrow"}));
    EXPECT_EQ(loaded.FindByEventID(1, 4)->Title(), "Evening");
    // Loading sets Changed.
    EXPECT_TRUE(loaded.Changed());
}

TEST_F(EPGBufferTest, LoadMovesEventsOntoTheCurrentOffset)
{
    Add(MakeEvent(1, 1, At(20, 0), 60, "A"));
    const QByteArray saved = FStore.SaveToBytes();
    TEPGBuffer other;
    // The target store has a one-hour offset. A file written with offset 0 is shifted by the
    // difference, so 20:00 becomes 21:00, and the store keeps its own offset.
    other.SetEPGOffset(OneHour);
    ASSERT_TRUE(other.LoadFromBytes(saved));
    EXPECT_TRUE(SameMinute(other.FindByEventID(1, 1)->Time(), At(21, 0)));
    EXPECT_EQ(other.EPGOffset(), RoundToMinute(OneHour));
}

TEST_F(EPGBufferTest, MissingFileAndOtherVersionLeaveTheStoreAlone)
{
    Add(MakeEvent(1, 1, At(20, 0), 60, "Kept"));
    // A missing file makes Load return false and leaves the store as it was.
    EXPECT_FALSE(FStore.Load("/nonexistent/epgbuffer.db"));
    QByteArray data = FStore.SaveToBytes();
    // Changing the first byte of the leading 2-byte value makes the file unreadable, and the store
    // keeps its event.
    data[0] = static_cast<char>(273 & 0xFF);
    EXPECT_FALSE(FStore.LoadFromBytes(data));
    EXPECT_EQ(FStore.EPGCount(), 1);
}

QByteArray Block(int64_t AChannel, int32_t ACount, const QByteArray &ARecords = QByteArray())
{
    // A block is an 8-byte channel and a 4-byte signed count, followed by the records as given.
    // The count need not match what follows.
    return Le(static_cast<uint64_t>(AChannel), 8) + Le(static_cast<uint32_t>(ACount), 4) + ARecords;
}

// The channels a store holds, each with its titles in time order.
QMap<int64_t, QStringList> Contents(TEPGBuffer &AStore)
{
    // A default search covers every channel. The map sorts channel IDs, so the order in the file
    // does not matter.
    TEPGSearchRec sr;
    TEPGList list;
    AStore.Search(sr, list);
    QMap<int64_t, QStringList> result;
    for (TEPGClass *e : list)
        result[e->EPGChannelID()] << e->Title();
    return result;
}

TEST_F(EPGBufferTest, ADamagedBlockCostsOnlyItself)
{
    const QByteArray header = Le(274, 2) + LeDouble(0);
    const QByteArray a = Record(1, At(20, 0), 60, "A");
    const QByteArray b = Record(2, At(21, 0), 60, "B");
    const QByteArray c = Record(3, At(22, 0), 60, "C");
    // cut holds two good blocks with the last 3 bytes removed, so it ends inside B's record.
    QByteArray cut = header + Block(1, 1, a) + Block(2, 1, b);
    cut.chop(3);
    // These cases cover blocks with a negative count or no valid events, channels in any order,
    // and repeated channels. Other cases have titles that are not UTF-8, end early in various
    // ways, or have a NaN offset, and one is a header with no blocks.
    struct {
        const char *Name;
        QByteArray Data;
        bool Loaded;
        QMap<int64_t, QStringList> Kept;
    } cases[] = {
        {"negative count, then a good block", header + Block(1, -1) + Block(2, 1, b), true, {{2, {"B"}}}},
        {"blocks 20 then 10", header + Block(20, 1, a) + Block(10, 1, b), true, {{10, {"B"}}, {20, {"A"}}}},
        {"a repeated block appends", header + Block(1, 1, c) + Block(2, 1, b) + Block(1, 1, a), true,
         {{1, {"A", "C"}}, {2, {"B"}}}},
        {"a block without valid events", header + Block(0, 1, a) + Block(2, 1, b), true, {{2, {"B"}}}},
        {"bytes that are not UTF-8 in one title",
         header + Block(1, 2, Record(1, At(20, 0), 60, "T\xff\xfe!") + b), true,
         {{1, {QString::fromUtf16(u"T\uFFFD\uFFFD!"), "B"}}}},
        {"cut in the middle of a record", cut, false, {}},
        {"string count past the end", header + Block(1, 1, Le(1, 4) + LeDouble(At(20, 0)) + LeDouble(OneHour) + Le(0x7fffffff, 4) + "A"),
         false, {}},
        {"record count past the end", header + Block(1, 0x7fffffff, a), false, {}},
        {"one byte", header.left(1), false, {}},
        {"header cut", header.left(6), false, {}},
        {"offset not a number", Le(274, 2) + LeDouble(std::nan("")), false, {}},
        {"the header alone", header, true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TEPGBuffer store;
        // The expected contents never include "Before" on channel 9. Every load here, whether it
        // succeeds or fails, drops what the store held, unlike the unrecognised file in the
        // previous test.
        TEPGClass before = MakeEvent(9, 1, At(20, 0), 60, "Before");
        store.AddEntry(&before, true);
        EXPECT_EQ(store.LoadFromBytes(c.Data), c.Loaded);
        EXPECT_EQ(Contents(store), c.Kept);
        // Every kept event is found where the time order says.
        for (auto it = c.Kept.begin(); it != c.Kept.end(); ++it) {
            TEPGSearchRec sr;
            sr.ChannelID = it.key();
            TEPGList list;
            store.Search(sr, list);
            for (TEPGClass *e : list)
                EXPECT_EQ(store.At(it.key(), e->Time() + OneMinute), e);
        }
    }
}

TEST_F(EPGBufferTest, AnyStoredOffsetIsTakenAndMovesTheEvents)
{
    // Written with an offset of three days; read back onto the store's 0.
    const QByteArray data = Le(274, 2) + LeDouble(3.0) + Block(1, 1, Record(1, At(20, 0, 3), 60, "A"));
    TEPGBuffer store;
    ASSERT_TRUE(store.LoadFromBytes(data));
    TEPGClass *e = store.FindByEventID(1, 1);
    ASSERT_NE(e, nullptr);
    // Written at 20:00 three days on with an offset of 3.0, the event comes back at 20:00 on Day.
    // The file's offset is taken off and the store's 0 applied.
    EXPECT_TRUE(SameMinute(e->Time(), At(20, 0)));
    EXPECT_EQ(store.EPGOffset(), 0.0);
}

TEST_F(EPGBufferTest, EveryCutOfAFileEmptiesTheStore)
{
    Add(MakeEvent(1, 1, At(20, 0), 60, "A", "some description"));
    Add(MakeEvent(1, 2, At(21, 0), 60, "B"));
    const QByteArray good = FStore.SaveToBytes();
    // Every cut inside the channel data is rejected, none hangs.
    for (int size = 11; size < good.size(); ++size) {
        // Sizes start at 11 because the header is 2 + 8 = 10 bytes, and a file holding only the
        // header loads.
        TEPGBuffer store;
        EXPECT_FALSE(store.LoadFromBytes(good.left(size))) << size;
        EXPECT_EQ(store.EPGCount(), 0) << size;
    }
    TEPGBuffer whole;
    EXPECT_TRUE(whole.LoadFromBytes(good));
    EXPECT_EQ(whole.EPGCount(), 2);
}

TEST_F(EPGBufferTest, ALargeFileLoadsAsASmallOneDoes)
{
    // Large files are read on several threads; the result must not depend
    // on it. Channels are written in descending order here.
    QByteArray data = Le(274, 2) + LeDouble(0);
    // A 2000-byte description in each of the 400 × 6 records pushes the file past the 4 MiB size
    // checked below.
    const QByteArray description(2000, 'x');
    QMap<int64_t, QStringList> expected;
    for (int64_t channel = 400; channel >= 1; --channel) {
        QByteArray records;
        for (int i = 0; i < 6; ++i) {
            const QByteArray title = "C" + QByteArray::number(channel) + "E" + QByteArray::number(i);
            records += Le(static_cast<uint32_t>(i + 1), 4) + LeDouble(At(18, 0) + i * OneHour) + LeDouble(OneHour)
                + Str(title) + Le(0, 4) + Str(description) + Le(0, 4) + Le(0, 1) + Le(0, 4) + Le(0, 1) + Le(0, 1)
                + Le(0, 4) + Le(0, 4) + Le(0, 4) + Le(0, 4) + Le(0, 4);
            // The expected titles are in time order, because starts rise by an hour within each
            // channel.
            expected[channel] << QString::fromLatin1(title);
        }
        data += Block(channel, 6, records);
    }
    ASSERT_GT(data.size(), 4 * 1024 * 1024);
    TEPGBuffer store;
    ASSERT_TRUE(store.LoadFromBytes(data));
    EXPECT_EQ(Contents(store), expected);
    // Number 3 is record i = 2, so its title ends in E2.
    EXPECT_EQ(store.FindByEventID(250, 3)->Title(), QStringLiteral("C250E2"));
}

TEST_F(EPGBufferTest, FailedSaveKeepsThePreviousFile)
{
    Add(MakeEvent(1, 1, At(20, 0), 60, "A"));
    QTemporaryDir dir;
    // The directory does not exist, so Save fails.
    EXPECT_FALSE(FStore.Save(dir.filePath("missing/epgbuffer.db")));
    // A name at the length limit leaves no room for the temporary file's
    // suffix, so the write fails after the file itself exists (root too).
    const QString file = dir.filePath(QString(250, QLatin1Char('e')));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("previous");
    }
    // Save fails, and the previous content must still be there afterwards, so a failed Save may
    // not truncate the target.
    EXPECT_FALSE(FStore.Save(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("previous"));
}

} // namespace
