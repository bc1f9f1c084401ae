// Five download threads fill the store while readers query and save it, as
// the guide download does while the windows show the guide. Run under
// ThreadSanitizer too: readers hold the store lock across a query and the use
// of its result, exactly as the windows must.

#include "data/EPGBuffer.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Writer w owns channel IDs w*100+1 to w*100+8, so writers never share a channel. The final checks
// expect 5*8 = 40 channels and 40*120 = 4800 events.
constexpr int Writers = 5;
constexpr int ChannelsPerWriter = 8;
constexpr int EventsPerChannel = 120;
constexpr int Rounds = 3;

const TDateTime Today = EncodeDate(2026, 5, 11);

class EPGBufferConcurrency : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pins now at 20:00 on Today so EPGNow and the store's time checks see the same moment in
        // every run. TearDown removes the override.
        SetNowOverride([] { return Today + 20 * OneHour; });
    }
    void TearDown() override { SetNowOverride(nullptr); }
};

void WriteGuides(TEPGBuffer &AStore, int AWriter)
{
    // Each round removes a channel's list and refills it event by event. A reader running in
    // between may find no list or only part of one, so readers check EPGNow's result only when it
    // is non-null.
    for (int round = 0; round < Rounds; ++round) {
        for (int c = 0; c < ChannelsPerWriter; ++c) {
            const int64_t channel = AWriter * 100 + c + 1;
            AStore.RemoveEventList(channel);
            for (int i = 0; i < EventsPerChannel; ++i) {
                TEPGClass e;
                e.SetEPGChannelID(channel);
                // Numbers 1 to 120 repeat every round, so later rounds update events with the same
                // numbers and starts.
                e.SetEventID(static_cast<uint32_t>(i + 1));
                // Half-hour events from midnight. Event 40 covers 20:00 to 20:30, which contains
                // the pinned now.
                e.SetTime(Today + i * 30 * OneMinute);
                e.SetDuration(30 * OneMinute);
                // The round in the title lets the final check see that the last round's writes
                // won.
                e.SetTitle(QStringLiteral("Sendung %1 Runde %2").arg(i).arg(round));
                e.SetDescription(QStringLiteral("Beschreibung %1").arg(i));
                AStore.AddEntry(&e, true);
            }
        }
    }
}

TEST_F(EPGBufferConcurrency, FiveWritersWhileReadersQueryAndSave)
{
    TEPGBuffer store;
    // Readers and the saver keep looping until this reaches zero, so they overlap with all of the
    // writing.
    std::atomic<int> writersLeft{Writers};
    std::atomic<int> reads{0};
    std::atomic<bool> go{false};
    // A spin gate that holds every thread until go is set, so all threads start together.
    const auto waitForStart = [&] {
        while (!go)
            std::this_thread::yield();
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < Writers; ++w)
        threads.emplace_back([&, w] {
            waitForStart();
            WriteGuides(store, w);
            --writersLeft;
        });
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&] {
            waitForStart();
            do {
                for (int w = 0; w < Writers; ++w) {
                    const int64_t channel = w * 100 + 1;
                    // TEPGLocker holds the store lock for this scope, covering both the lookups
                    // and the use of the returned pointers, which point into the store.
                    TEPGLocker lock;
                    if (TEPGClass *now = store.EPGNow(channel)) {
                        EXPECT_FALSE(now->Title().isEmpty());
                        // The running event must contain the pinned now.
                        EXPECT_TRUE(now->Includes(Today + 20 * OneHour));
                        if (TEPGClass *next = store.EPGNext(channel))
                            EXPECT_GT(next->Time(), now->Time());
                    }
                }
                TEPGSearchRec sr;
                sr.StartTime = Today + 20 * OneHour;
                sr.EndTime = Today + 22 * OneHour;
                // The filter keeps only titles containing '1'; its second argument is the user
                // data, unused here.
                sr.Filter = [](TEPGClass *AEvent, void *) { return AEvent->Title().contains('1'); };
                TEPGList found;
                {
                    // The lock also covers the loop over found, because found holds pointers into
                    // the store.
                    TEPGLocker lock;
                    store.Search(sr, found);
                    for (TEPGClass *e : found)
                        EXPECT_TRUE(e->Title().contains('1'));
                }
                // The result is unused; the call only adds load while writers are running.
                store.EPGCount();
                ++reads;
            } while (writersLeft > 0);
        });
    // The saver round-trips the whole store through bytes and through a stream, and both copies
    // must load.
    threads.emplace_back([&] {
        waitForStart();
        do {
            const QByteArray saved = store.SaveToBytes();
            TEPGBuffer copy;
            EXPECT_TRUE(copy.LoadFromBytes(saved));
            // Channel by channel, as Save writes its file.
            QBuffer stream;
            stream.open(QIODevice::WriteOnly);
            EXPECT_TRUE(store.SaveToStream(&stream));
            EXPECT_TRUE(copy.LoadFromBytes(stream.data()));
        } while (writersLeft > 0);
    });
    // Releases every thread waiting at the gate.
    go = true;
    for (std::thread &t : threads)
        t.join();

    EXPECT_GT(reads.load(), 0);
    // After all writers finish, every channel holds its last complete round.
    EXPECT_EQ(store.ChannelCount(), Writers * ChannelsPerWriter);
    EXPECT_EQ(store.EPGCount(), Writers * ChannelsPerWriter * EventsPerChannel);
    for (int w = 0; w < Writers; ++w)
        for (int c = 0; c < ChannelsPerWriter; ++c) {
            const int64_t channel = w * 100 + c + 1;
            TEPGSearchRec sr;
            sr.ChannelID = channel;
            TEPGList list;
            store.Search(sr, list);
            ASSERT_EQ(list.size(), EventsPerChannel);
            // Events of a channel come back in strictly increasing start order.
            for (int i = 1; i < list.size(); ++i)
                EXPECT_LT(list[i - 1]->Time(), list[i]->Time());
            // The last event's title ends with "Runde 2" (Rounds - 1), showing that the final
            // round's writes are the ones stored.
            EXPECT_TRUE(list.last()->Title().endsWith(QStringLiteral("Runde %1").arg(Rounds - 1)));
        }
}

// Five writers replace their channels' guides as the guide download does
// (each channel swapped whole), while readers take snapshots of all
// channels: every snapshot is in time order, every item is whole (its title
// and description come from one write), and a channel's items all come from
// one round, since a channel is never seen half replaced.
TEST_F(EPGBufferConcurrency, SnapshotsStayWholeWhileFiveWritersReplaceChannels)
{
    TEPGBuffer store;
    std::vector<int64_t> ids;
    for (int w = 0; w < Writers; ++w)
        for (int c = 0; c < ChannelsPerWriter; ++c)
            ids.push_back(w * 100 + c + 1);
    std::atomic<int> writersLeft{Writers};
    std::atomic<int> snapshots{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < Writers; ++w)
        threads.emplace_back([&, w] {
            // Rounds * 4 gives 12 rounds per writer.
            for (int round = 0; round < Rounds * 4; ++round)
                for (int c = 0; c < ChannelsPerWriter; ++c) {
                    const int64_t channel = w * 100 + c + 1;
                    // Events are built outside the store and handed over in one call.
                    std::vector<TEPGClass> events(EventsPerChannel);
                    for (int i = 0; i < EventsPerChannel; ++i) {
                        TEPGClass &e = events[static_cast<size_t>(i)];
                        e.SetEPGChannelID(channel);
                        e.SetEventID(static_cast<uint32_t>(i + 1));
                        // Each round shifts the grid, so old and new events differ in time.
                        e.SetTime(Today + (i * 30 + round % 3 * 10) * OneMinute);
                        e.SetDuration(30 * OneMinute);
                        e.SetTitle(QStringLiteral("R%1 S%2").arg(round).arg(i));
                        e.SetDescription(QStringLiteral("R%1 S%2 description").arg(round).arg(i));
                    }
                    // ReplaceChannel swaps a channel's whole list at once, so readers see either
                    // the old round or the new one.
                    store.ReplaceChannel(channel, events);
                }
            --writersLeft;
        });
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&] {
            uint64_t lastGeneration = 0;
            do {
                // Generation must never go down as seen by a single reader.
                const uint64_t generation = store.Generation();
                EXPECT_GE(generation, lastGeneration);
                lastGeneration = generation;
                // Snapshot returns copied items for each ID, in the requested order, between 18:00
                // and 22:00. No TEPGLocker is taken, because the copies stay valid after the store
                // changes.
                const std::vector<TEPGItems> grid = store.Snapshot(ids, Today + 18 * OneHour, Today + 22 * OneHour);
                ASSERT_EQ(grid.size(), ids.size());
                for (size_t k = 0; k < grid.size(); ++k) {
                    const TEPGItems &row = grid[k];
                    QString round;
                    for (size_t i = 0; i < row.size(); ++i) {
                        const TEPGItem &item = row[i];
                        EXPECT_EQ(item.ChannelID, ids[k]);
                        // Each description is built as the title plus " description", so an item
                        // mixed from two writes would fail here.
                        EXPECT_TRUE(item.Description.startsWith(item.Title + QLatin1Char(' '))) << item.Title.toStdString();
                        // The first space-separated word of the title is "R" plus the round
                        // number.
                        const QString itemRound = item.Title.section(QLatin1Char(' '), 0, 0);
                        if (i == 0)
                            round = itemRound;
                        // Every item of a row must come from the same round as its first item.
                        EXPECT_EQ(itemRound, round);
                        if (i > 0)
                            EXPECT_LT(row[i - 1].Time, item.Time);
                    }
                }
                // ItemAt returns a copy, which is checked only when an event was found.
                const TEPGItem now = store.ItemAt(ids[0], Today + 20 * OneHour);
                if (now.IsValid())
                    EXPECT_TRUE(now.Includes(Today + 20 * OneHour));
                ++snapshots;
            } while (writersLeft > 0);
        });
    for (std::thread &t : threads)
        t.join();

    EXPECT_GT(snapshots.load(), 0);
    EXPECT_EQ(store.ChannelCount(), Writers * ChannelsPerWriter);
    EXPECT_EQ(store.EPGCount(), Writers * ChannelsPerWriter * EventsPerChannel);
    // A snapshot of a single channel over the whole of Today.
    const TEPGItems last = store.Snapshot(ids.back(), Today, Today + 1);
    ASSERT_FALSE(last.empty());
    // The front item comes from round 11, the last ReplaceChannel of every writer.
    EXPECT_TRUE(last.front().Title.startsWith(QStringLiteral("R%1 ").arg(Rounds * 4 - 1)));
}

} // namespace
