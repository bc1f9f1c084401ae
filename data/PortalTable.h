#pragma once
// The broadcasters' own catch-up portals, found by the channel's name. The
// table is searched in its order and the first fragment contained in the name
// wins, so longer fragments that share letters with a shorter one ("SAT.1 Gold"
// before "SAT.1") stand before it.

#include <QString>
#include <array>

class TBaseChannel;

struct TPortalEntry {
    const char *Fragment;   // compared without regard to letter case
    const char *Address;
};

using TPortalTable = std::array<TPortalEntry, 43>;

const TPortalTable &PortalTable();

// The portal address for a television channel named AName; empty when no
// fragment occurs in it.
QString PortalAddressForName(const QString &AName);

// False and an empty AAddress for a missing or radio channel, or when no
// fragment occurs in the channel's name.
bool FindPortalAddress(const TBaseChannel *AChannel, QString &AAddress);
