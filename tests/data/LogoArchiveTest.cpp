#include "data/LogoArchive.h"
#include "services/RequestStream.h"

#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>

namespace {

// A logo archive with one stored and one deflated entry, made with libzip.
class LogoArchiveTest : public ::testing::Test {
protected:
    // Each test gets a fresh archive in its own temporary directory; a failed ASSERT here ends
    // SetUp early, and gtest then skips the test body.
    void SetUp() override
    {
        FFileName = FDir.filePath(QStringLiteral("logos.zip"));
        int error = 0;
        // ZIP_TRUNCATE replaces any file of that name; error receives libzip's code if the open
        // fails.
        zip_t *archive = zip_open(FFileName.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(archive, nullptr);
        // 8 prefix bytes plus 5000 'a' bytes, 5008 in all; the long repetitive run makes deflate
        // at level 9 actually shrink the second entry.
        FPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(5000, 'a');
        // The final 0 tells libzip not to free the buffer, and libzip reads it only at zip_close,
        // so FPng must still be alive then.
        const zip_int64_t stored = zip_file_add(archive, "Das Erste.png",
                                                zip_source_buffer(archive, FPng.constData(), FPng.size(), 0), ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(archive, stored, ZIP_CM_STORE, 0);
        const zip_int64_t deflated = zip_file_add(archive, "M\xc3\xbcnchen TV.png",
                                                  zip_source_buffer(archive, FPng.constData(), FPng.size(), 0), ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(archive, deflated, ZIP_CM_DEFLATE, 9);
        ASSERT_EQ(zip_close(archive), 0);
    }

    QTemporaryDir FDir;
    QString FFileName;
    QByteArray FPng;
};

TEST_F(LogoArchiveTest, ReadsStoredAndDeflatedEntriesByExactName)
{
    TLogoArchive logos;
    ASSERT_TRUE(logos.Open(FFileName));
    QByteArray data;
    EXPECT_TRUE(logos.ReadEntry(QStringLiteral("Das Erste.png"), data));
    EXPECT_EQ(data, FPng);
    EXPECT_TRUE(logos.ReadEntry(QStringLiteral("M\u00fcnchen TV.png"), data));
    EXPECT_EQ(data, FPng);
    EXPECT_TRUE(logos.Contains(QStringLiteral("Das Erste.png")));
    // A lowercase name misses, so lookups are case-sensitive.
    EXPECT_FALSE(logos.Contains(QStringLiteral("das erste.png")));
    // data still holds the last entry here, and the failed read must leave it empty rather than
    // keep those bytes.
    EXPECT_FALSE(logos.ReadEntry(QStringLiteral("Arte.png"), data));
    EXPECT_TRUE(data.isEmpty());
}

TEST_F(LogoArchiveTest, MissingOrDamagedArchiveStaysClosed)
{
    TLogoArchive logos;
    EXPECT_FALSE(logos.Open(FDir.filePath(QStringLiteral("none.zip"))));
    QFile junk(FDir.filePath(QStringLiteral("junk.zip")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The bytes begin like a ZIP entry but are no archive, so Open has to reject the structure and
    // not just check the start.
    junk.write("PK\x03\x04 this is not really an archive");
    junk.close();
    EXPECT_FALSE(logos.Open(junk.fileName()));
    // Two failed opens in a row must leave the object reporting closed and answering no lookups.
    EXPECT_FALSE(logos.IsOpen());
    EXPECT_FALSE(logos.Contains(QStringLiteral("Das Erste.png")));
}

TEST_F(LogoArchiveTest, ArchiveReferencesAreDeliveredAtOnce)
{
    TLogoArchive logos;
    ASSERT_TRUE(logos.Open(FFileName));
    int calls = 0;
    QByteArray received;
    // Counts deliveries and copies the stream's bytes, so both can be checked after the request
    // returns.
    const TOnStreamAvailableDirect callback = [&](QIODevice *AStream, QObject *) {
        ++calls;
        received = AStream->readAll();
    };
    // calls is already 1 straight after the call, so delivery happens inside RequestArchiveStream
    // and not later from an event loop.
    EXPECT_TRUE(RequestArchiveStream(QStringLiteral("zip://Das Erste.png"), &logos, callback, nullptr));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(received, FPng);
    // A missing entry or archive is handled by giving nothing.
    EXPECT_TRUE(RequestArchiveStream(QStringLiteral("zip://Arte.png"), &logos, callback, nullptr));
    EXPECT_TRUE(RequestArchiveStream(QStringLiteral("zip://Das Erste.png"), nullptr, callback, nullptr));
    EXPECT_EQ(calls, 1);
    // Anything else is for the download manager.
    EXPECT_FALSE(RequestArchiveStream(QStringLiteral("http://logo.example/1.png"), &logos, callback, nullptr));
    EXPECT_EQ(calls, 1);
}

// Builds its own small archive with a three-byte entry, so only whether the named entry exists
// decides the choice.
TEST(ChooseLogoSource, PrefersTheArchiveEntryOrAnAddress)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("logos.zip"));
    int error = 0;
    zip_t *archive = zip_open(file.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    static const char png[] = "png";
    zip_file_add(archive, "Das Erste.png", zip_source_buffer(archive, png, 3, 0), ZIP_FL_ENC_UTF_8);
    ASSERT_EQ(zip_close(archive), 0);
    TLogoArchive logos;
    ASSERT_TRUE(logos.Open(file));

    const QString online = QStringLiteral("https://logos.example/1.png");
    // An existing entry keeps the zip reference; a missing entry or a null archive falls back to
    // the online address; a reference with no zip scheme is returned unchanged even without an
    // archive; after Close, even an existing entry falls back.
    EXPECT_EQ(ChooseLogoSource(QStringLiteral("zip://Das Erste.png"), online, &logos), QStringLiteral("zip://Das Erste.png"));
    EXPECT_EQ(ChooseLogoSource(QStringLiteral("zip://Arte.png"), online, &logos), online);
    EXPECT_EQ(ChooseLogoSource(QStringLiteral("zip://Das Erste.png"), online, nullptr), online);
    EXPECT_EQ(ChooseLogoSource(QStringLiteral("http://own/logo.png"), online, nullptr), QStringLiteral("http://own/logo.png"));
    logos.Close();
    EXPECT_EQ(ChooseLogoSource(QStringLiteral("zip://Das Erste.png"), online, &logos), online);
}

} // namespace
