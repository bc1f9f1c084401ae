#pragma once
// The commands of lumaro-inspect. Each takes the arguments after its name and
// returns the process exit code: 0 done, 1 the input could not be read or
// written, 2 wrong usage. Messages go to stderr, results to stdout.

#include <QStringList>

int InspectLineup(const QStringList &AArgs);          // InspectChannels.cpp
int InspectChannels(const QStringList &AArgs);        // InspectChannels.cpp
int InspectFavorites(const QStringList &AArgs);       // InspectChannels.cpp
int InspectStoreCredentials(const QStringList &AArgs);// InspectChannels.cpp
int InspectEpg(const QStringList &AArgs);
int InspectSmartEpg(const QStringList &AArgs);
int InspectGif(const QStringList &AArgs);

struct TInspectCommand {
    const char *Name;
    const char *Usage;
    int (*Run)(const QStringList &AArgs);
};
