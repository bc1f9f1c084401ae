// The web engine's switches for an installed Widevine module: the flag is
// added once, never over the user's own choice, and never cut at a space.

#include "support/TestSupport.h"
#include "core/Settings.h"
#include "playback/WebEngineSetup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks how WebEngineSetup adds a --widevine-path switch to the web engine's flags. The first
// test runs WithWidevinePath as a plain string function over a table of cases. The second runs
// ApplyWidevineModule against the real QTWEBENGINE_CHROMIUM_FLAGS environment variable, with the
// module found through the Player/WidevinePath setting. That test changes process-wide state, the
// environment and the app settings, so it puts both back afterwards.
TEST(WebEngineSetupTest, WidevinePathJoinsTheFlagsOnce)
{
    const QString module = QStringLiteral("/opt/google/chrome/WidevineCdm/_platform_specific/linux_x64/libwidevinecdm.so");
    const QString flag = QStringLiteral("--widevine-path=") + module;
    // Each row gives the flags already present, the module path and the exact flag text expected
    // back. In the second row the existing text ends in a space, and the expected result shows the
    // flag is appended with no further separator.
    const struct {
        const char *Name;
        QString Flags;
        QString Module;
        QString Expected;
    } cases[] = {
        {"no flags yet", QString(), module, flag},
        {"after the existing flags", QStringLiteral("--disable-gpu --no-sandbox "), module,
         QStringLiteral("--disable-gpu --no-sandbox ") + flag},
        {"no module", QStringLiteral("--disable-gpu"), QString(), QStringLiteral("--disable-gpu")},
        {"the user named a module", QStringLiteral("--widevine-path=/mine.so"), module,
         QStringLiteral("--widevine-path=/mine.so")},
        {"a path with a space would be cut", QStringLiteral("--disable-gpu"), QStringLiteral("/home/a b/libwidevinecdm.so"),
         QStringLiteral("--disable-gpu")},
    };
    for (const auto &c : cases) {
        // SCOPED_TRACE tags any failed expectation with the row's name, so a failure points to its
        // case.
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(WebEngineSetup::WithWidevinePath(c.Flags, c.Module), c.Expected);
    }
}

TEST(WebEngineSetupTest, ModuleFromTheSettingsReachesTheEngineFlags)
{
    TTempDataDir data;
    // The settings are reset before and after this test, so the WidevinePath written here cannot
    // reach other tests.
    ResetAppSettingsForTest();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString module = folder.filePath(QStringLiteral("libwidevinecdm.so"));
    QFile file(module);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x7f" "ELF");
    file.close();
    // The setting names the folder, not the file; the expected return value is the full path of
    // libwidevinecdm.so inside that folder.
    ASSERT_TRUE(AppSettings().WriteString(QStringLiteral("Player"), QStringLiteral("WidevinePath"), folder.path()));

    // The variable is process-wide, so its old value is kept here and restored at the end of the
    // test.
    const QByteArray saved = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    EXPECT_EQ(WebEngineSetup::ApplyWidevineModule(folder.filePath(QStringLiteral("home"))), module);
    // The module flag comes after the flag already in the variable, joined by one space.
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), QByteArray("--disable-gpu --widevine-path=") + module.toLocal8Bit());
    // A second call adds nothing.
    WebEngineSetup::ApplyWidevineModule(folder.filePath(QStringLiteral("home")));
    // Counting the switch text proves the second call left exactly one occurrence.
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").count("--widevine-path="), 1);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", saved);
    ResetAppSettingsForTest();
}

} // namespace
