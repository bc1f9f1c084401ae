// The channel list, favourites and credential commands of lumaro-inspect.
#include "tools/inspect/Commands.h"

#include "core/Settings.h"
#include "data/ChannelList.h"
#include "data/Favorites.h"

#include <QFile>
#include <QTextStream>
#include <cstdio>

namespace {

QString Flag(bool AValue)
{
    return AValue ? QStringLiteral("yes") : QStringLiteral("no");
}

void PrintChannels(const TChannelList &AList)
{
    QTextStream out(stdout);
    out << "provider: " << AList.Provider() << "\n";
    out << "channels: " << AList.Count() << "\n";
    out << "index\tid\tpos\tname\treplay\tradio\tencrypted\turl\tlicenseurl\tlogo\tlogourl\tprovider\n";
    for (int i = 0; i < AList.Count(); ++i) {
        const TBaseChannel *c = AList.Item(i);
        out << i << '\t' << c->ID() << '\t' << c->Position() << '\t' << c->Name() << '\t' << Flag(c->Replay())
            << '\t' << Flag(c->Radio()) << '\t' << Flag(c->Encrypted()) << '\t' << c->Url() << '\t'
            << c->LicenseUrl() << '\t' << c->Logo() << '\t' << c->LogoOnline() << '\t' << c->Provider() << "\n";
    }
}

} // namespace

int InspectLineup(const QStringList &AArgs)
{
    const char *usage = "lineup <json> [--into <channels.xml>]";
    QString jsonFile;
    QString into;
    for (int i = 0; i < AArgs.size(); ++i) {
        // Only one positional argument is taken, either "-" or a word not starting with a dash; a
        // second one, or an unknown flag, ends in the usage error.
        if (AArgs[i] == QLatin1String("--into") && i + 1 < AArgs.size())
            into = AArgs[++i];
        else if (jsonFile.isEmpty() && (AArgs[i] == QLatin1String("-") || !AArgs[i].startsWith(QLatin1Char('-'))))
            jsonFile = AArgs[i];
        else
            return UsageError(usage);
    }
    if (jsonFile.isEmpty())
        return UsageError(usage);

    QByteArray json;
    if (!ReadWholeFile("lineup", jsonFile, json))
        return 1;
    TChannelList list;
    // An --into file that does not exist yet starts as an empty list, so the line-up is imported
    // into nothing and the file is created on save.
    if (!into.isEmpty() && QFile::exists(into)) {
        TLoadError error;
        // The existing file is loaded before the import, so ImportFromJson merges the line-up into
        // the channels it already holds instead of starting from scratch.
        list.LoadFromFile(into, &error);
        // Merging into a damaged file would replace what it still holds.
        if (error.Failed) {
            Error("lineup", QStringLiteral("%1 is damaged, not changed: %2").arg(into, error.Message));
            return 1;
        }
    }
    // ImportFromJson sets this, and it is printed as "changed".
    bool newChannels = false;
    if (!list.ImportFromJson(json, newChannels)) {
        Error("lineup", QStringLiteral("%1 is not a valid line-up").arg(jsonFile));
        return 1;
    }
    // Without --into the merged list is only printed, never written.
    if (!into.isEmpty() && !list.SaveToFile(into)) {
        Error("lineup", QStringLiteral("cannot write %1").arg(into));
        return 1;
    }
    QTextStream(stdout) << "changed: " << Flag(newChannels) << "\n";
    PrintChannels(list);
    return 0;
}

int InspectChannels(const QStringList &AArgs)
{
    if (AArgs.size() != 1)
        return UsageError("channels <channels.xml>");
    if (!QFile::exists(AArgs[0])) {
        Error("channels", QStringLiteral("no such file: %1").arg(AArgs[0]));
        return 1;
    }
    TChannelList list;
    TLoadError error;
    // A failed load still prints whatever the list holds, then reports the error and exits with 1,
    // so partial content stays visible.
    list.LoadFromFile(AArgs[0], &error);
    PrintChannels(list);
    if (error.Failed) {
        Error("channels", error.Message);
        return 1;
    }
    return 0;
}

int InspectFavorites(const QStringList &AArgs)
{
    if (AArgs.size() != 1)
        return UsageError("favorites <favorites.xml>");
    if (!QFile::exists(AArgs[0])) {
        Error("favorites", QStringLiteral("no such file: %1").arg(AArgs[0]));
        return 1;
    }
    TFavorites favorites;
    TLoadError error;
    favorites.LoadFromFile(AArgs[0], &error);
    QTextStream out(stdout);
    out << "favorites: " << favorites.Count() << "\n";
    for (const int64_t id : favorites.Items())
        out << id << "\n";
    // The stream is still alive when Error writes, so this flush puts the listing on standard
    // output before the error message appears.
    out.flush();
    if (error.Failed) {
        Error("favorites", error.Message);
        return 1;
    }
    return 0;
}

int InspectStoreCredentials(const QStringList &AArgs)
{
    // An empty user name is refused, but an empty password is passed on as given.
    if (AArgs.size() != 2 || AArgs[0].isEmpty())
        return UsageError("store-credentials <user> <password>");
    TSettings &settings = AppSettings();
    if (!settings.WriteCredentials(AArgs[0], AArgs[1])) {
        Error("store-credentials", QStringLiteral("cannot write %1").arg(settings.FileName()));
        return 1;
    }
    // On success the path of the settings file that was written is printed.
    QTextStream(stdout) << settings.FileName() << "\n";
    return 0;
}
