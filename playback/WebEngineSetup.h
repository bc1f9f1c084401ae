#pragma once
// What the web engine must be told before it starts: Chromium reads its
// switches once, from QTWEBENGINE_CHROMIUM_FLAGS, when the first web view
// is made, so this runs in main() before the QApplication exists.

#include <QString>

namespace WebEngineSetup {

// AFlags with "--widevine-path=" AModule appended. Unchanged when AModule is
// empty, when the flags already name a module (the user's choice stands), or
// when AModule holds white space: the engine splits the flags at spaces, so
// such a path would reach it cut in two.
QString WithWidevinePath(const QString &AFlags, const QString &AModule);

// Hands an installed Widevine module to the web engine: the one named by
// "Player"/"WidevinePath" in the settings, else one of the usual browser
// locations below AHomeFolder. Returns the module given, or empty.
QString ApplyWidevineModule(const QString &AHomeFolder);

} // namespace WebEngineSetup
