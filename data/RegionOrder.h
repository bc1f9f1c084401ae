#pragma once
// Ordering of the channel list for a German federal state: the well-known
// channels first in a fixed order, then the state's public regional programme
// swapped into third place. Both tables are data of the program; the ids are
// those of the line-up.

#include <QString>
#include <array>
#include <cstdint>

class TChannelList;

struct TFederalState {
    const char16_t *Name;
    int64_t RegionalChannel;
};

// One row of the preferred order: Second is taken when the list holds it,
// First otherwise (equal in most rows).
struct TPreferredChannel {
    int64_t First;
    int64_t Second;
};

inline constexpr int FederalStateCount = 16;
inline constexpr int PreferredChannelCount = 158;

// The 16 states in menu order; the index is the tag of the sort menu item.
const std::array<TFederalState, FederalStateCount> &FederalStates();
const std::array<TPreferredChannel, PreferredChannelCount> &PreferredChannelOrder();

// The state's name; empty for an index outside the table.
QString FederalStateName(int AIndex);
// The table index of a state (exact, case-sensitive), -1 when unknown.
int FederalStateIndex(const QString &AStateName);

// True with the list index of the state's regional channel when AStateName is
// one of the 16 names and that channel is in the list; otherwise false with -1.
bool FindRegionChannel(const TChannelList &AList, const QString &AStateName, int &AIndex);

// Reorders the list in place by swaps (the rest of the list does not keep its
// earlier order). Saves nothing. A state name outside the table only skips the
// regional swap.
void SortByRegion(TChannelList &AList, const QString &AStateName);
