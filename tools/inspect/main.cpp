// lumaro-inspect: prints and prepares the program's files for support and tests.
#include "tools/inspect/Commands.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// Commands are matched by exact name; Usage lists them in this order.
const TInspectCommand Commands[] = {
    {"lineup", "lineup <json|-> [--into <channels.xml>]", InspectLineup},
    {"channels", "channels <channels.xml>", InspectChannels},
    {"favorites", "favorites <favorites.xml>", InspectFavorites},
    {"store-credentials", "store-credentials <user> <password>", InspectStoreCredentials},
    {"epg", "epg <epgbuffer.db> ...", InspectEpg},
    {"smartepg", "smartepg <smartepg.db> ...", InspectSmartEpg},
    {"gif", "gif <file.gif> ...", InspectGif},
    {"region", "region <state> <channels.xml>", InspectRegion},
    {"portal", "portal <channel name> ...", InspectPortal},
};

// The full list of commands on stderr, one usage line each, returning the wrong-usage code.
int Usage()
{
    std::fprintf(stderr, "usage: lumaro-inspect <command> ...\ncommands:\n");
    for (const TInspectCommand &command : Commands)
        std::fprintf(stderr, "  %s\n", command.Usage);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // Drops the program name; the first remaining argument picks the command and the rest go to it
    // unchanged.
    args.removeFirst();
    if (args.isEmpty())
        return Usage();
    const QString name = args.takeFirst();
    for (const TInspectCommand &command : Commands) {
        if (name == QLatin1String(command.Name)) {
            try {
                // An exception escaping a command is printed with the command's name and ends the
                // process with exit code 1, the code for unreadable input.
                return command.Run(args);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "lumaro-inspect %s: %s\n", command.Name, e.what());
                return 1;
            }
        }
    }
    // Unknown names get their own line, then the full command list, and exit code 2.
    std::fprintf(stderr, "lumaro-inspect: unknown command '%s'\n", name.toLocal8Bit().constData());
    return Usage();
}
