// Commands whose files belong to other parts of the program; each owner
// replaces its function here by its own Inspect<Name>.cpp. Every command has
// its own file now.
#include "tools/inspect/Commands.h"
