// lumaro-inspect portal <channel name> ...: the broadcaster portal each name
// resolves to, one line per name ("<name>\t<address>", or "<name>\t-" when the
// name has none), so support can see why a channel shows no "Mediathek" button.
#include "tools/inspect/Commands.h"

#include "data/PortalTable.h"

int InspectPortal(const QStringList &AArgs)
{
    if (AArgs.isEmpty())
        return UsageError("portal <channel name> ...");
    for (const QString &name : AArgs) {
        const QString address = PortalAddressForName(name);
        std::printf("%s\t%s\n", name.toUtf8().constData(),
                    address.isEmpty() ? "-" : address.toUtf8().constData());
    }
    return 0;
}
