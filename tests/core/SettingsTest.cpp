/*
 * Tests the ini-backed settings store: defaults for missing or unconvertible values, lenient
 * reading of hand-written files, immediate writes, noticing changes by another writer, scrambled
 * credentials, damaged files and retrying a failed write. Most tests use the AppSettings
 * singleton, which the fixture resets around each test. Separate TSettings objects on the same
 * file stand in for a second reader or writer. GetDataFolder is called first where a file is
 * written by hand, so its folder exists.
 */
#include "core/Globals.h"
#include "core/Settings.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Each ASCII letter moves 13 places within its case and each digit 5 places, e.g. "abc" to "nop"
// and "123" to "678". Doing it twice therefore gives back the plain text, and every other
// character passes unchanged.
TEST(ScrambleCredential, SubstitutesLettersAndDigitsOnly)
{
    const struct {
        const char *Plain;
        const char *Stored;
    } cases[] = {
        {"abc", "nop"}, {"123", "678"}, {"Zz9!", "Mm4!"}, {"AMNZamnz0459", "NZAMnzam5904"},
        {"demo@lumaro.example", "qrzb@yhzneb.rknzcyr"}, {"Ünïcode ß €", "Üaïpbqr ß €"}, {"", ""}};
    for (const auto &c : cases) {
        const QString plain = QString::fromUtf8(c.Plain);
        EXPECT_EQ(ScrambleCredential(plain).toStdString(), std::string(c.Stored));
        EXPECT_EQ(ScrambleCredential(ScrambleCredential(plain)), plain) << c.Plain;
    }
}

class SettingsTest : public ::testing::Test {
protected:
    // Resetting before and after keeps a store built by one test, with its values in memory, from
    // leaking into the next.
    void SetUp() override { ResetAppSettingsForTest(); }
    void TearDown() override { ResetAppSettingsForTest(); }
    QString FileName() const { return FData.DataFolder() + QStringLiteral("settings.ini"); }

    TTempDataDir FData;
};

TEST_F(SettingsTest, EmptyFileGivesTheDefaults)
{
    // Creates the data folder so that WriteAll can put the file into it.
    GetDataFolder();
    WriteAll(FileName(), QByteArray());
    TSettings &settings = AppSettings();
    EXPECT_EQ(settings.FileName(), FileName());
    EXPECT_FALSE(settings.StayOnTop());
    EXPECT_FALSE(settings.UseHbbTV());
    EXPECT_FALSE(settings.ShowFavorites());
    EXPECT_EQ(settings.LastChannel(), -1);
    EXPECT_EQ(settings.GracenoteUpdate(), 0.0);
    EXPECT_EQ(settings.Volume(), 1.0);
    // The width and height getters return the default passed in when the key is absent.
    EXPECT_EQ(settings.RemoteWidth(269), 269);
    EXPECT_EQ(settings.RemoteHeight(658), 658);
    QString user, password;
    settings.ReadCredentials(user, password);
    EXPECT_TRUE(user.isEmpty());
    EXPECT_TRUE(password.isEmpty());
}

TEST_F(SettingsTest, UnconvertibleValuesReadAsTheDefault)
{
    GetDataFolder();
    WriteAll(FileName(), "[General]\nStayOnTop=yes\nUseHbbTV=\nLastChannel=abc\nVolume=loud\n"
                         "GracenoteUpdate=never\n[Remote]\nWidth=12px\n");
    TSettings &settings = AppSettings();
    EXPECT_FALSE(settings.StayOnTop());
    // For an unconvertible value ReadBool returns the default it is given, here true, while the
    // StayOnTop getter supplies false.
    EXPECT_TRUE(settings.ReadBool(QStringLiteral("General"), QStringLiteral("StayOnTop"), true));
    EXPECT_FALSE(settings.UseHbbTV());
    EXPECT_EQ(settings.LastChannel(), -1);
    EXPECT_EQ(settings.Volume(), 1.0);
    EXPECT_EQ(settings.GracenoteUpdate(), 0.0);
    EXPECT_EQ(settings.RemoteWidth(269), 269);
}

TEST_F(SettingsTest, ValueFormsAreReadAsWritten)
{
    GetDataFolder();
    // Written by hand or by an older version: other cases, blanks, a comma.
    WriteAll(FileName(), "; comment\r\n[general]\r\n stayontop = 2 \r\nLastChannel=-7\r\nVolume=0,25\r\n"
                         "GracenoteUpdate=2024-03-30 08:15:00\r\n");
    TSettings &settings = AppSettings();
    // Section and key names match whatever their case, blanks around key and value are dropped,
    // CRLF endings and ";" comments are accepted, and any non-zero number counts as true.
    EXPECT_TRUE(settings.StayOnTop());
    EXPECT_EQ(settings.LastChannel(), -7);
    EXPECT_DOUBLE_EQ(settings.Volume(), 0.25);
    EXPECT_NEAR(settings.GracenoteUpdate(), EncodeDate(2024, 3, 30) + EncodeTime(8, 15, 0, 0), OneSecond / 2);

    // A comma is a decimal comma, also before three digits.
    const struct {
        const char *Text;
        double Value;
    } volumes[] = {{"0,125", 0.125}, {"1,000", 1.0}, {"0.5", 0.5}, {"1.000", 1.0}};
    for (const auto &v : volumes) {
        WriteAll(FileName(), QByteArray("[General]\nVolume=") + v.Text + "\n");
        // A fresh TSettings per text reads the file as it is now; "1,000" gives 1.0, so a comma is
        // never taken as a thousands separator.
        EXPECT_DOUBLE_EQ(TSettings(FileName()).Volume(), v.Value) << v.Text;
    }
}

TEST_F(SettingsTest, EveryWriteReachesTheFileAtOnce)
{
    TSettings &settings = AppSettings();
    const TDateTime when = EncodeDate(2024, 3, 31) + EncodeTime(3, 30, 0, 0);
    ASSERT_TRUE(settings.SetStayOnTop(true));
    ASSERT_TRUE(settings.SetUseHbbTV(false));
    ASSERT_TRUE(settings.SetLastChannel(12));
    ASSERT_TRUE(settings.SetVolume(0.7));
    ASSERT_TRUE(settings.SetGracenoteUpdate(when));
    ASSERT_TRUE(settings.SetRemoteWidth(300));

    const QByteArray text = ReadAll(FileName());
    // Booleans are written as 1 or 0, with a bare LF line ending.
    EXPECT_TRUE(text.contains("StayOnTop=1\n")) << text.constData();
    EXPECT_TRUE(text.contains("UseHbbTV=0\n")) << text.constData();

    // A second store on the same file sees every value, which shows that each setter wrote the
    // file before returning.
    TSettings other(FileName());
    EXPECT_TRUE(other.StayOnTop());
    EXPECT_EQ(other.LastChannel(), 12);
    EXPECT_DOUBLE_EQ(other.Volume(), 0.7);
    EXPECT_NEAR(other.GracenoteUpdate(), when, OneSecond / 2);
    EXPECT_EQ(other.RemoteWidth(269), 300);
}

TEST_F(SettingsTest, ChangesByAnotherWriterAreSeen)
{
    // Each change keeps the file's time as the store last saw it, as a change
    // within the same timestamp tick does; the first ones keep its size too.
    enum class TWay { InPlace, Replaced, Removed };
    const struct {
        const char *Name;
        TWay Way;
        QByteArray Text;
        int Expected;
    } cases[] = {
        {"same size, written in place", TWay::InPlace, "[General]\nLastChannel=5\n", 5},
        {"same size, replaced by a rename", TWay::Replaced, "[General]\nLastChannel=6\n", 6},
        {"longer", TWay::InPlace, "[General]\nLastChannel=1234\n", 1234},
        {"removed", TWay::Removed, QByteArray(), -1},
    };
    GetDataFolder();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // A new store per case writes LastChannel=3 first, so each case starts from a file this
        // store has just saved.
        TSettings settings(FileName());
        ASSERT_TRUE(settings.SetLastChannel(3));
        ASSERT_EQ(settings.LastChannel(), 3);
        // The time taken straight after the store's own write is the one the store last saw.
        const QDateTime stamp = QFileInfo(FileName()).lastModified();
        if (c.Way == TWay::Removed) {
            ASSERT_TRUE(QFile::remove(FileName()));
        } else {
            const QString target = c.Way == TWay::InPlace ? FileName() : FileName() + QStringLiteral(".new");
            WriteAll(target, c.Text);
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // WriteAll moved the modification time; setting it back hides the change from any time
            // check, so only a size or content difference is left to notice.
            ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
            file.close();
            if (c.Way == TWay::Replaced) {
                QFile::remove(FileName());
                ASSERT_TRUE(QFile::rename(target, FileName()));
            }
            // Confirms the time really matches, so the case tests what it claims.
            ASSERT_EQ(QFileInfo(FileName()).lastModified(), stamp);
        }
        // A removed file reads as the default of -1, not as the 3 held in memory.
        EXPECT_EQ(settings.LastChannel(), c.Expected);
    }
}

TEST_F(SettingsTest, CredentialsAreStoredScrambledAndDeleted)
{
    TSettings &settings = AppSettings();
    ASSERT_TRUE(settings.WriteCredentials(QStringLiteral("abc@host.example"), QStringLiteral(" pass 123 ")));
    const QByteArray text = ReadAll(FileName());
    EXPECT_TRUE(text.contains("Username=nop@ubfg.rknzcyr")) << text.constData();
    // The password must not appear in plain text in the file.
    EXPECT_FALSE(text.contains("pass")) << text.constData();

    // Dropping the singleton makes the next AppSettings read the credentials from the file rather
    // than memory; the password's blanks survive the round trip.
    ResetAppSettingsForTest();
    QString user, password;
    AppSettings().ReadCredentials(user, password);
    EXPECT_EQ(user, QStringLiteral("abc@host.example"));
    EXPECT_EQ(password, QStringLiteral(" pass 123 "));

    ASSERT_TRUE(AppSettings().DeleteCredentials());
    AppSettings().ReadCredentials(user, password);
    EXPECT_TRUE(user.isEmpty());
    EXPECT_TRUE(password.isEmpty());
    // Deleting removes the Username entry from the file, not only its value.
    EXPECT_FALSE(ReadAll(FileName()).contains("Username"));
}

TEST_F(SettingsTest, DamagedFileNeitherCrashesNorLosesItsLines)
{
    GetDataFolder();
    static const char raw[] = "[General\nno separator here\n=only a value\n\xff\xfe\x00\x01 binary\n[]\n[Remote]\nWidth=400\n";
    const QByteArray garbage(raw, sizeof(raw) - 1);  // with its NUL byte
    WriteAll(FileName(), garbage);
    TSettings &settings = AppSettings();
    // The [Remote] section is still found after a broken header, lines without "=", binary bytes
    // and an empty section name.
    EXPECT_EQ(settings.RemoteWidth(269), 400);
    EXPECT_FALSE(settings.StayOnTop());
    ASSERT_TRUE(settings.SetStayOnTop(true));

    const QByteArray text = ReadAll(FileName());
    // Lines the store cannot parse are written back unchanged when another value is saved.
    EXPECT_TRUE(text.contains("no separator here")) << text.constData();
    EXPECT_TRUE(text.contains("=only a value")) << text.constData();
    EXPECT_TRUE(text.contains("Width=400")) << text.constData();
    TSettings other(FileName());
    EXPECT_TRUE(other.StayOnTop());
    EXPECT_EQ(other.RemoteWidth(269), 400);
}

TEST_F(SettingsTest, FailedWriteKeepsTheValueAndIsRetriedByUpdateFile)
{
    TSettings &settings = AppSettings();
    ASSERT_TRUE(settings.SetLastChannel(1));
    // A directory in place of the file: the write cannot replace it.
    QFile::remove(FileName());
    ASSERT_TRUE(QDir().mkpath(FileName()));
    // The setter reports the failed write but keeps the new value in memory, so the getter already
    // returns 2.
    EXPECT_FALSE(settings.SetLastChannel(2));
    EXPECT_EQ(settings.LastChannel(), 2);
    EXPECT_FALSE(settings.UpdateFile());
    ASSERT_TRUE(QDir(FileName()).removeRecursively());
    // Once the directory is gone, UpdateFile writes the pending value, and a fresh store reads 2.
    EXPECT_TRUE(settings.UpdateFile());
    EXPECT_EQ(TSettings(FileName()).LastChannel(), 2);
}

TEST_F(SettingsTest, FlushCreatesTheFileOnAFirstRun)
{
    GetDataFolder();
    ASSERT_FALSE(QFileInfo::exists(FileName()));
    // UpdateFile writes a file even when no value has been set, so a first run leaves one behind.
    EXPECT_TRUE(AppSettings().UpdateFile());
    EXPECT_TRUE(QFileInfo::exists(FileName()));
}

} // namespace
