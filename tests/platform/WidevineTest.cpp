#include "platform/Widevine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

bool Touch(const QString &AFileName)
{
    QDir().mkpath(QFileInfo(AFileName).path());
    QFile file(AFileName);
    return file.open(QIODevice::WriteOnly) && file.write("ELF", 3) == 3;
}

TEST(Widevine, TheSettingWinsThenTheUsualPlacesInOrder)
{
    QTemporaryDir home;
    const QString local = home.filePath(QStringLiteral(".local/lib/WidevineCdm/_platform_specific/linux_x64/libwidevinecdm.so"));
    const QString own = home.filePath(QStringLiteral("own/libwidevinecdm.so"));

    EXPECT_EQ(Platform::FindWidevineModule(QString(), home.path()).startsWith(home.path()), false)
        << "nothing installed in the home folder yet";
    ASSERT_TRUE(Touch(local));
    EXPECT_EQ(Platform::FindWidevineModule(QString(), home.path()), local);
    ASSERT_TRUE(Touch(own));
    // The setting may name the module itself or the folder holding it.
    EXPECT_EQ(Platform::FindWidevineModule(own, home.path()), own);
    EXPECT_EQ(Platform::FindWidevineModule(home.filePath(QStringLiteral("own")), home.path()), own);
    // A setting that names nothing usable falls back to the usual places.
    EXPECT_EQ(Platform::FindWidevineModule(home.filePath(QStringLiteral("missing.so")), home.path()), local);
}

} // namespace
