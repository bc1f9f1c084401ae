/*
 * Checks the channel-ordering rules driven by region tables. SortByRegion reorders a channel list
 * by swapping ids named in fixed tables, and for an exactly named federal state it also moves that
 * state's regional channel into third place. FindRegionChannel finds the index of that regional
 * channel, and FederalStateName and FederalStateIndex map between menu positions and state names.
 * Lists are built from bare ids with Fill and read back through Ids, so the tests compare only the
 * resulting id order.
 */
#include "data/ChannelList.h"
#include "data/RegionOrder.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Clears first, so the list holds exactly AIds in that order; each entry carries only its id.
void Fill(TChannelList &AList, const std::vector<int64_t> &AIds)
{
    AList.Clear();
    for (const int64_t id : AIds)
        AList.Add()->SetID(id);
}

// Reads the ids back by index, so order is compared and not just membership.
std::vector<int64_t> Ids(const TChannelList &AList)
{
    std::vector<int64_t> ids;
    for (int i = 0; i < AList.Count(); ++i)
        ids.push_back(AList[i]->ID());
    return ids;
}

// What labels a failure; State is the state name passed to the sort, and After is the expected id
// order.
struct TSortCase {
    const char *What;
    std::vector<int64_t> Before;
    const char16_t *State;
    std::vector<int64_t> After;
};

class SortByRegionTest : public ::testing::TestWithParam<TSortCase> {};

// Worked example from the cases: {67,500,501,27} sorted with "hessen" ends as {27,67,501,500} from
// the table swaps alone. With the exact name "Hessen", one more swap puts regional channel 67
// third, trading places with 501, which gives {27,501,67,500}.
TEST_P(SortByRegionTest, OrdersBySwaps)
{
    const TSortCase &c = GetParam();
    TChannelList list;
    Fill(list, c.Before);
    SortByRegion(list, QString::fromUtf16(c.State));
    EXPECT_EQ(Ids(list), c.After) << c.What;
}

// Ids 500 and up stand in none of the tables.
INSTANTIATE_TEST_SUITE_P(
    Cases, SortByRegionTest,
    ::testing::Values(
        TSortCase{"the three well-known ones come in table order", {1, 28, 27}, u"Bayern", {27, 28, 1}},
        TSortCase{"no id of the tables: nothing moves", {500, 501, 502, 503}, u"Bayern", {500, 501, 502, 503}},
        TSortCase{"regional channel swapped into third place, the rest by swaps",
                  {67, 500, 501, 27}, u"Hessen", {27, 501, 67, 500}},
        TSortCase{"a name outside the table skips only the regional swap",
                  {67, 500, 501, 27}, u"hessen", {27, 67, 501, 500}},
        TSortCase{"fewer than three channels: no regional swap", {500, 1}, u"Bayern", {1, 500}},
        TSortCase{"B or A takes B when both are there", {95, 85, 500}, u"Bayern", {85, 95, 500}},
        TSortCase{"B or A takes A without B", {500, 95}, u"Bayern", {95, 500}},
        // 442 stands twice in the table: found again where it went and swapped on.
        TSortCase{"a repeated id is swapped once more", {442, 27, 28, 500}, u"Bayern", {27, 28, 500, 442}},
        TSortCase{"a repeated id then meets the regional swap", {442, 27, 28, 500}, u"Thüringen", {27, 28, 442, 500}},
        // 426 stands alone in one row and as the preferred id of a later pair.
        TSortCase{"a repeated second id swaps back", {436, 426}, u"Bayern", {436, 426}},
        TSortCase{"rows whose ids are missing change nothing", {500, 1, 501, 64}, u"Nordrhein-Westfalen",
                  {1, 501, 64, 500}},
        TSortCase{"empty list", {}, u"Bayern", {}}));

// Test data: Bayern's regional channel is id 1, at index 1, and Thüringen's is 442, at index 2.
// Any change in case, a leading space or an empty name misses, and so does a known state whose
// channel is absent from the list.
TEST(FindRegionChannelTest, NamesAreExactAndTheChannelMustBeThere)
{
    TChannelList list;
    Fill(list, {500, 1, 442});
    const struct {
        const char16_t *Name;
        bool Found;
        int Index;
    } cases[] = {
        {u"Bayern", true, 1},
        {u"Thüringen", true, 2},
        {u"bayern", false, -1},
        {u"BAYERN", false, -1},
        {u" Bayern", false, -1},
        {u"", false, -1},
        {u"Hessen", false, -1},   // known state, channel 67 not in the list
    };
    for (const auto &c : cases) {
        // index starts at 99, so each case also shows that a miss writes -1 rather than leaving
        // the value alone.
        int index = 99;
        EXPECT_EQ(FindRegionChannel(list, QString::fromUtf16(c.Name), index), c.Found) << QString::fromUtf16(c.Name).toStdString();
        EXPECT_EQ(index, c.Index) << QString::fromUtf16(c.Name).toStdString();
    }
}

TEST(FederalStatesTest, MenuOrderAndRegionalChannels)
{
    // Spot checks of the table against the state names as the menu shows them.
    EXPECT_EQ(FederalStateName(0), QStringLiteral("Baden-Württemberg"));
    EXPECT_EQ(FederalStateName(15), QStringLiteral("Thüringen"));
    EXPECT_EQ(FederalStateName(16), QString());
    EXPECT_EQ(FederalStateName(-1), QString());
    // Sachsen and Sachsen-Anhalt are both checked because one name is a prefix of the other, so a
    // prefix match would return the wrong index.
    EXPECT_EQ(FederalStateIndex(QStringLiteral("Sachsen-Anhalt")), 13);
    EXPECT_EQ(FederalStateIndex(QStringLiteral("Sachsen")), 12);
    TChannelList list;
    // The ids are arranged so that position i holds the regional channel of state i, so every
    // found index must equal the menu index.
    Fill(list, {65, 1, 437, 438, 444, 4, 67, 3, 2, 64, 441, 443, 218, 69, 5, 442});
    for (int i = 0; i < FederalStateCount; ++i) {
        int index = -1;
        EXPECT_TRUE(FindRegionChannel(list, FederalStateName(i), index));
        EXPECT_EQ(index, i) << FederalStateName(i).toStdString();
    }
}

} // namespace
