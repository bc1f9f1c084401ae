#pragma once
// Where an installed Widevine module can be found. The web engine plays
// Widevine-protected streams only when it is handed such a module; the
// program ships none.

#include <QString>
#include <QStringList>

namespace Platform {

// The usual places browsers install the module on Linux, most specific first.
QStringList WidevineCandidates(const QString &AHomeFolder);

// The first readable "libwidevinecdm.so" among ASettingPath (a file, or a
// folder holding it, from the settings) and the usual places; empty when
// there is none.
QString FindWidevineModule(const QString &ASettingPath, const QString &AHomeFolder);

} // namespace Platform
