#pragma once
// The commands of lumaro-inspect. Each takes the arguments after its name and
// returns the process exit code: 0 done, 1 the input could not be read or
// written, 2 wrong usage. Messages go to stderr, results to stdout.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdio>

int InspectLineup(const QStringList &AArgs);          // ChannelCommands.cpp
int InspectChannels(const QStringList &AArgs);        // ChannelCommands.cpp
int InspectFavorites(const QStringList &AArgs);       // ChannelCommands.cpp
int InspectStoreCredentials(const QStringList &AArgs);// ChannelCommands.cpp
int InspectEpg(const QStringList &AArgs);
int InspectSmartEpg(const QStringList &AArgs);
int InspectGif(const QStringList &AArgs);
int InspectRegion(const QStringList &AArgs);       // RegionCommand.cpp
int InspectPortal(const QStringList &AArgs);

struct TInspectCommand {
    const char *Name;
    const char *Usage;
    int (*Run)(const QStringList &AArgs);
};

// "lumaro-inspect <command>: <message>" on stderr.
inline void Error(const char *ACommand, const QString &AMessage)
{
    std::fprintf(stderr, "lumaro-inspect %s: %s\n", ACommand, AMessage.toLocal8Bit().constData());
}

// "usage: lumaro-inspect <usage>" on stderr; returns the exit code for wrong usage.
inline int UsageError(const char *AUsage)
{
    std::fprintf(stderr, "usage: lumaro-inspect %s\n", AUsage);
    return 2;
}

// The whole of AFileName into AData; "-" reads standard input, so a head-end
// reply can be piped in. False, with a message, when it cannot be read.
inline bool ReadWholeFile(const char *ACommand, const QString &AFileName, QByteArray &AData)
{
    QFile file;
    const bool opened = AFileName == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                        : (file.setFileName(AFileName), file.open(QIODevice::ReadOnly));
    if (!opened) {
        Error(ACommand, QStringLiteral("cannot read %1: %2").arg(AFileName, file.errorString()));
        return false;
    }
    AData = file.readAll();
    return true;
}
