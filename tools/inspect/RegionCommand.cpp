// The region ordering command of lumaro-inspect: shows how a channel file would
// be ordered for a federal state, without writing it.
#include "tools/inspect/Commands.h"

#include "data/ChannelList.h"
#include "data/RegionOrder.h"

#include <QTextStream>

int InspectRegion(const QStringList &AArgs)
{
    const char *usage = "region <state> <channels.xml>";
    if (AArgs.size() != 2)
        return UsageError(usage);
    const QString state = AArgs[0];
    if (FederalStateIndex(state) < 0) {
        QStringList names;
        for (int i = 0; i < FederalStateCount; ++i)
            names << FederalStateName(i);
        Error("region", QStringLiteral("unknown federal state '%1'; one of: %2").arg(state, names.join(QStringLiteral(", "))));
        return 2;
    }
    QByteArray data;
    if (!ReadWholeFile("region", AArgs[1], data))
        return 1;
    TChannelList list;
    TLoadError error;
    list.LoadFromStream(data, &error);
    // An order computed from part of a damaged file would mislead.
    if (error.Failed) {
        Error("region", QStringLiteral("%1 is damaged: %2").arg(AArgs[1], error.Message));
        return 1;
    }
    SortByRegion(list, state);
    QTextStream out(stdout);
    for (int i = 0; i < list.Count(); ++i)
        out << list[i]->ID() << '\t' << list[i]->Name() << "\n";
    return 0;
}
