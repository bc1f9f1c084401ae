/*
 * Looks for a readable Widevine module. The path from the settings is tried first, then a fixed
 * list of browser install places. ModuleAt accepts a readable file directly, or searches a folder
 * at its top level and then below _platform_specific/linux_x64. The first hit wins.
 */
#include "platform/Widevine.h"

#include <QDir>
#include <QFileInfo>

namespace Platform {

namespace {

// Searched for only inside folders. A file path given directly is accepted under any name.
const char *const ModuleName = "libwidevinecdm.so";

// A file is taken as it is; a folder is searched the way browsers lay the
// module out (directly, or below _platform_specific/linux_x64).
QString ModuleAt(const QString &APath)
{
    // An empty setting skips straight to the usual places.
    if (APath.isEmpty())
        return QString();
    const QFileInfo info(APath);
    // An unreadable file yields empty, not a folder search.
    if (info.isFile())
        return info.isReadable() ? info.absoluteFilePath() : QString();
    if (!info.isDir())
        return QString();
    const QDir dir(info.absoluteFilePath());
    // The module directly in the folder comes before the platform-specific subfolder.
    for (const QString &relative : {QString::fromLatin1(ModuleName),
                                    QStringLiteral("_platform_specific/linux_x64/") + QLatin1String(ModuleName)}) {
        const QFileInfo module(dir.filePath(relative));
        if (module.isFile() && module.isReadable())
            return module.absoluteFilePath();
    }
    return QString();
}

} // namespace

QStringList WidevineCandidates(const QString &AHomeFolder)
{
    QStringList candidates;
    // Home-relative places come first, and only when the home folder is known.
    if (!AHomeFolder.isEmpty())
        candidates << AHomeFolder + QStringLiteral("/.local/lib/WidevineCdm")
                   << AHomeFolder + QStringLiteral("/.local/lib/libwidevinecdm.so");
    candidates << QStringLiteral("/opt/google/chrome/WidevineCdm")
               << QStringLiteral("/opt/google/chrome-beta/WidevineCdm")
               << QStringLiteral("/usr/lib/chromium/WidevineCdm")
               << QStringLiteral("/usr/lib/chromium-browser/WidevineCdm")
               << QStringLiteral("/usr/lib64/chromium-browser/WidevineCdm")
               << QStringLiteral("/opt/vivaldi/WidevineCdm")
               << QStringLiteral("/usr/lib/firefox/gmp-widevinecdm")
               << QStringLiteral("/var/lib/widevine");
    return candidates;
}

QString FindWidevineModule(const QString &ASettingPath, const QString &AHomeFolder)
{
    // The configured path wins over every usual place.
    if (const QString module = ModuleAt(ASettingPath); !module.isEmpty())
        return module;
    for (const QString &candidate : WidevineCandidates(AHomeFolder))
        if (const QString module = ModuleAt(candidate); !module.isEmpty())
            return module;
    return QString();
}

} // namespace Platform
