/*
 * Holds two constant tables: the federal states with the id of each state's regional channel, and
 * a preferred channel order given as id pairs. SortByRegion walks the preferred order and swaps
 * each row's channel that it finds to the next place at the front of the list. Afterwards it swaps
 * the chosen state's regional channel into index 2. The lookup helpers translate between state
 * names, table indices and list positions.
 */
#include "data/RegionOrder.h"

#include "data/ChannelList.h"

namespace {

// The order here is the index that FederalStateName and FederalStateIndex use, so reordering rows
// changes which state each index names.
constexpr std::array<TFederalState, FederalStateCount> States = {{
    {u"Baden-Württemberg", 65},
    {u"Bayern", 1},
    {u"Berlin", 437},
    {u"Brandenburg", 438},
    {u"Bremen", 444},
    {u"Hamburg", 4},
    {u"Hessen", 67},
    {u"Mecklenburg-Vorpommern", 3},
    {u"Niedersachsen", 2},
    {u"Nordrhein-Westfalen", 64},
    {u"Rheinland-Pfalz", 441},
    {u"Saarland", 443},
    {u"Sachsen", 218},
    {u"Sachsen-Anhalt", 69},
    {u"Schleswig-Holstein", 5},
    {u"Thüringen", 442},
}};

// 442 and 426 stand in the table twice on purpose: a repeated id is found at
// the place it was swapped to and swapped on once more.
constexpr std::array<TPreferredChannel, PreferredChannelCount> Preferred = {{
    {27, 27}, {28, 28}, {442, 442}, {95, 85}, {89, 80}, {98, 86}, {90, 81}, {91, 82}, {32, 32},
    {96, 88}, {201, 233}, {93, 227}, {99, 21}, {33, 33}, {97, 25}, {30, 30}, {29, 29}, {202, 202},
    {11, 11}, {6, 6}, {239, 239}, {92, 17}, {87, 87}, {211, 39}, {203, 43}, {205, 13}, {219, 83},
    {216, 38}, {94, 84}, {31, 31}, {210, 210}, {40, 40}, {204, 15}, {207, 41}, {8, 8}, {10, 10},
    {209, 23}, {22, 22}, {208, 208}, {217, 217}, {407, 42}, {206, 44}, {18, 18}, {9, 9}, {12, 12},
    {467, 467}, {231, 231}, {439, 439}, {464, 464}, {1, 1}, {66, 66}, {218, 218}, {69, 69},
    {442, 442}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {444, 444}, {437, 437}, {438, 438}, {443, 443},
    {65, 65}, {441, 441}, {73, 73}, {222, 222}, {74, 74}, {75, 75}, {401, 401}, {7, 7}, {76, 76},
    {64, 64}, {402, 402}, {403, 403}, {77, 77}, {404, 404}, {421, 421}, {418, 418}, {245, 245},
    {50, 50}, {70, 70}, {71, 71}, {56, 56}, {57, 57}, {58, 58}, {53, 53}, {54, 54}, {55, 55},
    {59, 59}, {60, 60}, {61, 61}, {62, 62}, {63, 63}, {67, 67}, {72, 72}, {78, 78}, {79, 79},
    {212, 212}, {214, 214}, {215, 215}, {229, 229}, {230, 230}, {232, 232}, {235, 235}, {236, 236},
    {238, 238}, {240, 240}, {244, 244}, {246, 246}, {408, 408}, {409, 409}, {410, 410}, {411, 411},
    {412, 412}, {413, 413}, {414, 414}, {415, 415}, {416, 416}, {417, 417}, {419, 419}, {423, 423},
    {426, 426}, {427, 427}, {428, 428}, {429, 429}, {431, 431}, {434, 434}, {436, 426}, {440, 440},
    {445, 445}, {446, 446}, {447, 447}, {448, 448}, {450, 450}, {451, 451}, {452, 452}, {453, 453},
    {454, 454}, {455, 455}, {456, 456}, {457, 457}, {458, 458}, {459, 459}, {462, 462}, {463, 463},
    {465, 465}, {468, 468}, {469, 469}, {470, 470}, {471, 471}, {472, 472}, {473, 473}, {474, 474},
    {476, 476}, {477, 477}, {478, 478}, {479, 479}, {481, 481},
}};

} // namespace

const std::array<TFederalState, FederalStateCount> &FederalStates()
{
    return States;
}

const std::array<TPreferredChannel, PreferredChannelCount> &PreferredChannelOrder()
{
    return Preferred;
}

QString FederalStateName(int AIndex)
{
    // Any index outside 0..15 gives an empty string instead of reading past the array.
    if (AIndex < 0 || AIndex >= FederalStateCount)
        return QString();
    return QString::fromUtf16(States[static_cast<size_t>(AIndex)].Name);
}

int FederalStateIndex(const QString &AStateName)
{
    // An empty name is rejected before the 16 comparisons.
    if (AStateName.isEmpty())
        return -1;
    // A plain, case-sensitive comparison with each stored name, so "bayern" gives -1.
    for (int i = 0; i < FederalStateCount; ++i)
        if (AStateName == QString::fromUtf16(States[static_cast<size_t>(i)].Name))
            return i;
    return -1;
}

bool FindRegionChannel(const TChannelList &AList, const QString &AStateName, int &AIndex)
{
    // Set to -1 first, so both false paths leave -1.
    AIndex = -1;
    const int state = FederalStateIndex(AStateName);
    if (state < 0)
        return false;
    AIndex = AList.IndexOf(States[static_cast<size_t>(state)].RegionalChannel);
    return AIndex >= 0;
}

void SortByRegion(TChannelList &AList, const QString &AStateName)
{
    // next is the first place not yet filled by the preferred order.
    int next = 0;
    for (const TPreferredChannel &row : Preferred) {
        // Second is tried first, so for row {95,85} a list holding both takes 85 and 95 stays
        // where it was.
        int k = AList.IndexOf(row.Second);
        if (k < 0)
            k = AList.IndexOf(row.First);
        // A row whose ids are both absent is skipped and leaves no gap: next only grows for rows
        // that are found.
        if (k < 0)
            continue;
        // A swap, not an insert: with a row's channel at index 10 and next at 3, the channel that
        // was at 3 moves to 10.
        AList.Exchange(k, next);
        ++next;
    }
    int regional = -1;
    // The regional channel is looked up after the loop, so its index reflects the swaps. Count()
    // >= 3 makes sure index 2 exists.
    if (FindRegionChannel(AList, AStateName, regional) && AList.Count() >= 3)
        AList.Exchange(regional, 2);
}
