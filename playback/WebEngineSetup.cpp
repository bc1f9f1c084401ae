/*
 * Locates an installed Widevine module and adds it as a switch to the Chromium flags environment
 * variable. WithWidevinePath does the text step alone. ApplyWidevineModule reads the setting,
 * finds the module, and writes the variable back only when that text step changed it.
 */
#include "playback/WebEngineSetup.h"

#include "core/Settings.h"
#include "platform/Platform.h"
#include "platform/Widevine.h"

#include <QByteArray>

namespace WebEngineSetup {

namespace {
const char *const FlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";
const char *const WidevineSwitch = "--widevine-path=";
} // namespace

QString WithWidevinePath(const QString &AFlags, const QString &AModule)
{
    // The check looks for the switch prefix anywhere in the flags, so any existing module switch
    // blocks the append.
    if (AModule.isEmpty() || AFlags.contains(QLatin1String(WidevineSwitch)))
        return AFlags;
    for (const QChar c : AModule)
        if (c.isSpace())
            return AFlags;
    const QString flag = QLatin1String(WidevineSwitch) + AModule;
    const QString trimmed = AFlags.trimmed();
    // Example: flags " --foo " and module "/m/w.so" give "--foo --widevine-path=/m/w.so", with the
    // outer spaces trimmed.
    return trimmed.isEmpty() ? flag : trimmed + QLatin1Char(' ') + flag;
}

QString ApplyWidevineModule(const QString &AHomeFolder)
{
    const QString setting = AppSettings().ReadString(QStringLiteral("Player"), QStringLiteral("WidevinePath"));
    const QString module = Platform::FindWidevineModule(setting, AHomeFolder);
    if (module.isEmpty()) {
        Platform::DebugOutput(QStringLiteral("Player: no Widevine module found; protected channels cannot play"));
        return QString();
    }
    const QString flags = QString::fromLocal8Bit(qgetenv(FlagsVariable));
    const QString updated = WithWidevinePath(flags, module);
    // Equal text means WithWidevinePath declined the module, so the variable stays untouched and
    // the caller gets empty.
    if (updated == flags) {
        Platform::DebugOutput(QStringLiteral("Player: Widevine module not handed to the web engine: ") + module);
        return QString();
    }
    qputenv(FlagsVariable, updated.toLocal8Bit());
    Platform::DebugOutput(QStringLiteral("Player: Widevine module ") + module);
    return module;
}

} // namespace WebEngineSetup
