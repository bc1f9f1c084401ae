// Files the program writes are readable by their owner only, and so is the
// data folder, also when an earlier version left them open to everybody.

#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

int Mode(const QString &APath)
{
    struct stat info {};
    if (::stat(QFile::encodeName(APath).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 0777);
}

TEST(PrivateFiles, SavedFilesAreOwnerOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fresh = dir.filePath(QStringLiteral("settings.ini"));
    ASSERT_TRUE(Platform::WriteFileAtomically(fresh, QByteArray("password=x")));
    EXPECT_EQ(Mode(fresh), 0600);

    // A file written with the default mask before is tightened by its next save.
    const QString old = dir.filePath(QStringLiteral("channels.xml"));
    ASSERT_TRUE(Platform::WriteFileAtomically(old, QByteArray("a")));
    ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), 0644), 0);
    ASSERT_TRUE(Platform::WriteFileAtomically(old, QByteArray("b")));
    EXPECT_EQ(Mode(old), 0600);
    QFile read(old);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), "b");

    // A failed write leaves the old file and its mode.
    EXPECT_FALSE(Platform::WriteFileAtomically(old, [](QIODevice &) { return false; }));
    EXPECT_EQ(Mode(old), 0600);
}

TEST(PrivateFiles, DataFolderIsCreatedAndTightenedOwnerOnly)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString created = root.filePath(QStringLiteral("Company/Product"));
    ASSERT_TRUE(Platform::MakePrivateFolder(created));
    EXPECT_EQ(Mode(created), 0700);

    const QString open = root.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    const QString file = open + QStringLiteral("/settings.ini");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("token=x");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0664), 0);
    ASSERT_TRUE(Platform::MakePrivateFolder(open));
    EXPECT_EQ(Mode(open), 0700);
    EXPECT_EQ(Mode(file), 0600);

    // A path that cannot be a folder is reported.
    EXPECT_FALSE(Platform::MakePrivateFolder(file + QStringLiteral("/sub")));
}

} // namespace
