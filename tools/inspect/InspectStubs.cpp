// Commands whose files belong to other parts of the program; each owner
// replaces its function here by its own Inspect<Name>.cpp.
#include "tools/inspect/Commands.h"

#include <cstdio>

namespace {
int NotAvailable(const char *AName)
{
    std::fprintf(stderr, "lumaro-inspect %s: not available in this build\n", AName);
    return 2;
}
} // namespace

int InspectEpg(const QStringList &)
{
    return NotAvailable("epg");
}

int InspectSmartEpg(const QStringList &)
{
    return NotAvailable("smartepg");
}
