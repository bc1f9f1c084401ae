/*
 * An INI settings store that keeps the file as sections of lines: key lines are parsed, and every
 * other line is kept raw so that rewriting preserves it. Refresh rereads the file only when its
 * size, time or content changed, and FDirty stops a reread from discarding a write that has not
 * reached disk. Each write changes the lines in memory and then calls Save, which writes the whole
 * file atomically and records its size, time and digest. Credentials are stored through a
 * self-inverse scramble, and one process-wide store is created on first use.
 */
#include "core/Settings.h"

#include "core/Globals.h"
#include "platform/Platform.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cmath>

// Applying it twice gives back the input: 'A' becomes 'N' and then 'A' again, and '3' becomes '8'
// and then '3' again.
QString ScrambleCredential(const QString &AText)
{
    QString result = AText;
    for (QChar &c : result) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'M') || (u >= 'a' && u <= 'm'))
            c = QChar(u + 13);
        else if ((u >= 'N' && u <= 'Z') || (u >= 'n' && u <= 'z'))
            c = QChar(u - 13);
        else if (u >= '0' && u <= '4')
            c = QChar(u + 5);
        else if (u >= '5' && u <= '9')
            c = QChar(u - 5);
    }
    return result;
}

namespace {

const char *const DateTimeFormat = "yyyy-MM-dd HH:mm:ss";

bool SameName(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// Values keep their surrounding blanks (a password may have them) by being
// quoted, as the Windows profile functions read them.
QString EncodeValue(const QString &AValue)
{
    // A value is quoted when it has leading or trailing blanks, or when it already looks quoted,
    // so that DecodeValue strips exactly one pair: " pw" is written as "\" pw\"", and "\"x\"" is
    // written as "\"\"x\"\"" and reads back as "\"x\"".
    if (AValue != AValue.trimmed()
        || (AValue.size() >= 2 && AValue.startsWith(QLatin1Char('"')) && AValue.endsWith(QLatin1Char('"'))))
        return QLatin1Char('"') + AValue + QLatin1Char('"');
    return AValue;
}

QString DecodeValue(const QString &ARaw)
{
    // The blanks outside the quotes are trimmed first; only those inside a quoted pair survive.
    const QString value = ARaw.trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    return value;
}

bool ParseInteger(const QString &AText, int &AValue)
{
    const QString text = AText.trimmed();
    bool ok = false;
    // "0x1F" and "$1F" both read as 31 in hexadecimal; anything else is read as a decimal.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        AValue = text.mid(2).toInt(&ok, 16);
    else if (text.startsWith(QLatin1Char('$')))
        AValue = text.mid(1).toInt(&ok, 16);
    else
        AValue = text.toInt(&ok, 10);
    return ok;
}

// Numbers are written with a decimal point whatever the locale, so that the file
// stays readable after a change of locale; values written with the locale's
// separator (a comma) read as well.
bool ParseFloat(const QString &AText, double &AValue)
{
    const QString text = AText.trimmed();
    // No grouping: "0,125" is a decimal comma, never one hundred and
    // twenty-five.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    QLocale user;
    user.setNumberOptions(user.numberOptions() | QLocale::RejectGroupSeparator);
    // The C locale is tried first, then the user's locale, then a text with one comma and no dot
    // read with the comma as a decimal point, so "0,125" gives 0.125 in any locale. Infinities and
    // NaN are rejected.
    bool ok = false;
    AValue = c.toDouble(text, &ok);
    if (!ok)
        AValue = user.toDouble(text, &ok);
    if (!ok && text.count(QLatin1Char(',')) == 1 && !text.contains(QLatin1Char('.')))
        AValue = c.toDouble(QString(text).replace(QLatin1Char(','), QLatin1Char('.')), &ok);
    return ok && std::isfinite(AValue);
}

bool ParseDateTime(const QString &AText, TDateTime &AValue)
{
    const QString text = AText.trimmed();
    if (text.isEmpty())
        return false;
    const QLocale locale;
    const QStringList formats = {
        QString::fromLatin1(DateTimeFormat), QStringLiteral("yyyy-MM-ddTHH:mm:ss"),
        QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"), QStringLiteral("dd.MM.yyyy HH:mm:ss"),
        QStringLiteral("dd.MM.yyyy HH:mm"),
        locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + locale.timeFormat(QLocale::LongFormat),
        locale.dateTimeFormat(QLocale::ShortFormat)};
    // The first format that gives a valid date-time wins. Only after all of them fail are the
    // date-only forms tried, which read as midnight of that day.
    for (const QString &format : formats) {
        const QDateTime value = QDateTime::fromString(text, format);
        if (value.isValid()) {
            AValue = DateTimeFromQt(value);
            return true;
        }
    }
    for (const QString &format : {QStringLiteral("yyyy-MM-dd"), QStringLiteral("dd.MM.yyyy"),
                                  locale.dateFormat(QLocale::ShortFormat)}) {
        const QDate date = QDate::fromString(text, format);
        if (date.isValid()) {
            AValue = DateTimeFromQt(QDateTime(date, QTime(0, 0)));
            return true;
        }
    }
    return false;
}

} // namespace

TSettings::TSettings(const QString &AFileName)
    : FFileName(AFileName)
{
    Refresh();
}

// Writes the file when a write is still pending or the file does not exist yet.
TSettings::~TSettings()
{
    UpdateFile();
}

void TSettings::Refresh()
{
    // A write that has not reached the file yet is newer than the file.
    if (FDirty)
        return;
    const QFileInfo info(FFileName);
    if (!info.exists()) {
        // A missing file empties the store only once; after that the reset stamp keeps later calls
        // from repeating the work.
        if (FLoadedSize != -1 || !FSections.empty()) {
            FSections.clear();
            FLoadedSize = -1;
            FLoadedModified = QDateTime();
            FLoadedDigest.clear();
        }
        return;
    }
    const bool sameStamp = info.size() == FLoadedSize && info.lastModified() == FLoadedModified;
    // Matching size and time are trusted only once they are outside the racy window; otherwise the
    // content is read and hashed.
    if (sameStamp && !StampIsRacy())
        return;
    QFile file(FFileName);
    if (!file.open(QIODevice::ReadOnly))
        return;  // keep what we have; a later read tries again
    const QByteArray data = file.readAll();
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha1);
    // A reread with the same stamp and the same digest skips parsing and only renews the stamp and
    // read time.
    if (!sameStamp || digest != FLoadedDigest)
        Parse(data);
    Loaded(info, digest);
}

// True when nothing has been loaded yet, or when the last read fell within 2000 ms after the
// file's time. A file stamped 12:00:00 and read at 12:00:01.5 is compared by content again; once a
// read happens at 12:00:02.5, its stamp alone decides.
bool TSettings::StampIsRacy() const
{
    // A change within the same timestamp tick as the last read leaves size and
    // time alike (file systems count in steps of up to two seconds), so until
    // the file's time lies that far before a read, only its content tells.
    // File times come from the system clock, so this compares with that clock.
    return !FLoadedModified.isValid() || FLoadedAt < FLoadedModified.addMSecs(RacyWindowMs);
}

void TSettings::Loaded(const QFileInfo &AInfo, const QByteArray &ADigest)
{
    FLoadedSize = AInfo.size();
    FLoadedModified = AInfo.lastModified();
    FLoadedDigest = ADigest;
    FLoadedAt = QDateTime::currentDateTimeUtc();
}

void TSettings::Parse(const QByteArray &AData)
{
    // The first section is always unnamed and takes the lines that come before any header.
    FSections.clear();
    FSections.push_back(TSection());
    QString text = QString::fromUtf8(AData);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString raw = lines[i];
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        // Splitting at "\n" leaves an empty last piece after a final newline; skipping it keeps
        // each save from adding a blank line.
        if (i == lines.size() - 1 && raw.isEmpty())
            break;  // the newline that ends the file
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            TSection section;
            section.Name = line.mid(1, line.size() - 2).trimmed();
            FSections.push_back(section);
            continue;
        }
        TLine entry;
        entry.Raw = raw;
        const int eq = line.indexOf(QLatin1Char('='));
        // Comments and lines that are no "key=value" are kept as they are, so
        // rewriting the file never drops anything a person put there.
        if (eq > 0 && !line.startsWith(QLatin1Char(';')) && !line.startsWith(QLatin1Char('#'))) {
            entry.Key = line.left(eq).trimmed();
            entry.Value = DecodeValue(line.mid(eq + 1));
        }
        FSections.back().Lines.push_back(entry);
    }
}

// Every section gets a header except a leading unnamed one. Key lines are rebuilt from the key,
// "=" and the encoded value, so the spacing around "=" is lost, while other lines are written back
// raw; every line ends with "\n".
QByteArray TSettings::Serialize() const
{
    QString text;
    for (const TSection &section : FSections) {
        if (!section.Name.isEmpty() || &section != &FSections.front())
            text += QLatin1Char('[') + section.Name + QStringLiteral("]\n");
        for (const TLine &line : section.Lines)
            text += (line.Key.isEmpty() ? line.Raw : line.Key + QLatin1Char('=') + EncodeValue(line.Value)) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

bool TSettings::Save()
{
    // FDirty is set before writing, so after a failed write it stays set: Refresh keeps the
    // memory, and UpdateFile tries again.
    FDirty = true;
    const QByteArray data = Serialize();
    if (!Platform::WriteFileAtomically(FFileName, data))
        return false;
    FDirty = false;
    // Recording what was just written lets the next Refresh skip reparsing the store's own write.
    Loaded(QFileInfo(FFileName), QCryptographicHash::hash(data, QCryptographicHash::Sha1));
    return true;
}

bool TSettings::UpdateFile()
{
    // A first run leaves a settings file even when nothing was changed.
    if (!FDirty && QFileInfo::exists(FFileName))
        return true;
    return Save();
}

TSettings::TSection *TSettings::FindSection(const QString &AName)
{
    // The unnamed section is never matched, and with duplicate names the first one wins.
    for (TSection &section : FSections)
        if (!section.Name.isEmpty() && SameName(section.Name, AName))
            return &section;
    return nullptr;
}

TSettings::TLine *TSettings::FindLine(const QString &ASection, const QString &AKey)
{
    TSection *section = FindSection(ASection);
    if (!section)
        return nullptr;
    for (TLine &line : section->Lines)
        if (!line.Key.isEmpty() && SameName(line.Key, AKey))
            return &line;
    return nullptr;
}

bool TSettings::FindValue(const QString &ASection, const QString &AKey, QString &AValue)
{
    // Every lookup runs Refresh first, so changes made by another process are seen.
    Refresh();
    const TLine *line = FindLine(ASection, AKey);
    if (!line)
        return false;
    AValue = line->Value;
    return true;
}

bool TSettings::ValueExists(const QString &ASection, const QString &AKey)
{
    QString value;
    return FindValue(ASection, AKey, value);
}

bool TSettings::SectionExists(const QString &ASection)
{
    Refresh();
    return FindSection(ASection) != nullptr;
}

QStringList TSettings::ReadSection(const QString &ASection)
{
    Refresh();
    QStringList keys;
    if (const TSection *section = FindSection(ASection))
        for (const TLine &line : section->Lines)
            if (!line.Key.isEmpty())
                keys << line.Key;
    return keys;
}

QString TSettings::ReadString(const QString &ASection, const QString &AKey, const QString &ADefault)
{
    QString value;
    return FindValue(ASection, AKey, value) ? value : ADefault;
}

int TSettings::ReadInteger(const QString &ASection, const QString &AKey, int ADefault)
{
    QString text;
    int value = 0;
    return FindValue(ASection, AKey, text) && ParseInteger(text, value) ? value : ADefault;
}

bool TSettings::ReadBool(const QString &ASection, const QString &AKey, bool ADefault)
{
    // Any integer other than zero is true, so "2" reads as true; a text that is not a number, such
    // as "yes", gives ADefault.
    return ReadInteger(ASection, AKey, ADefault ? 1 : 0) != 0;
}

double TSettings::ReadFloat(const QString &ASection, const QString &AKey, double ADefault)
{
    QString text;
    double value = 0;
    return FindValue(ASection, AKey, text) && ParseFloat(text, value) ? value : ADefault;
}

TDateTime TSettings::ReadDateTime(const QString &ASection, const QString &AKey, TDateTime ADefault)
{
    QString text;
    TDateTime value = 0;
    return FindValue(ASection, AKey, text) && ParseDateTime(text, value) ? value : ADefault;
}

bool TSettings::WriteString(const QString &ASection, const QString &AKey, const QString &AValue)
{
    Refresh();
    // A value is one line; line breaks would split it into a new key.
    QString value = AValue;
    // Line breaks become spaces, since a second line would be read as a new key.
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (TLine *line = FindLine(ASection, AKey)) {
        line->Value = value;
    } else {
        TSection *section = FindSection(ASection);
        if (!section) {
            // When the store is empty, an unnamed leading section is created first, keeping the
            // layout that Parse makes, where the first section is the unnamed one.
            if (FSections.empty())
                FSections.push_back(TSection());
            TSection fresh;
            fresh.Name = ASection;
            FSections.push_back(fresh);
            section = &FSections.back();
        }
        TLine entry;
        entry.Key = AKey;
        entry.Value = value;
        // Keep new keys before the blank lines that end a section.
        auto insertAt = section->Lines.end();
        // New keys go before the blank lines that end a section: with lines "a=1", "" and "", the
        // new key lands at index 1.
        while (insertAt != section->Lines.begin() && (insertAt - 1)->Key.isEmpty()
               && (insertAt - 1)->Raw.trimmed().isEmpty())
            --insertAt;
        section->Lines.insert(insertAt, entry);
    }
    return Save();
}

bool TSettings::WriteInteger(const QString &ASection, const QString &AKey, int AValue)
{
    return WriteString(ASection, AKey, QString::number(AValue));
}

bool TSettings::WriteBool(const QString &ASection, const QString &AKey, bool AValue)
{
    return WriteString(ASection, AKey, AValue ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TSettings::WriteFloat(const QString &ASection, const QString &AKey, double AValue)
{
    // Seventeen significant digits in the C locale read back as exactly the same double through
    // ParseFloat.
    return WriteString(ASection, AKey, QLocale::c().toString(AValue, 'g', 17));
}

bool TSettings::WriteDateTime(const QString &ASection, const QString &AKey, TDateTime AValue)
{
    // This is the first format that ParseDateTime tries.
    return WriteString(ASection, AKey, QtFromDateTime(AValue).toString(QString::fromLatin1(DateTimeFormat)));
}

bool TSettings::DeleteKey(const QString &ASection, const QString &AKey)
{
    Refresh();
    TSection *section = FindSection(ASection);
    if (!section)
        return true;
    const auto before = section->Lines.size();
    // Every matching key in the first matching section is removed; a missing section or key
    // returns true without writing.
    std::erase_if(section->Lines, [&](const TLine &line) { return !line.Key.isEmpty() && SameName(line.Key, AKey); });
    return section->Lines.size() == before ? true : Save();
}

bool TSettings::EraseSection(const QString &ASection)
{
    Refresh();
    const auto before = FSections.size();
    // Every named section that matches is removed, duplicates included; the unnamed section never
    // matches.
    std::erase_if(FSections, [&](const TSection &section) { return !section.Name.isEmpty() && SameName(section.Name, ASection); });
    return FSections.size() == before ? true : Save();
}

void TSettings::ReadCredentials(QString &AUserName, QString &APassword)
{
    AUserName = ScrambleCredential(ReadString(QStringLiteral("Login"), QStringLiteral("Username")));
    APassword = ScrambleCredential(ReadString(QStringLiteral("Login"), QStringLiteral("Password")));
    // Reading also calls UpdateFile, so a first run leaves a settings file behind.
    UpdateFile();
}

bool TSettings::WriteCredentials(const QString &AUserName, const QString &APassword)
{
    bool ok = WriteString(QStringLiteral("Login"), QStringLiteral("Username"), ScrambleCredential(AUserName));
    // The password is written even when the user name failed, and the results are combined.
    ok = WriteString(QStringLiteral("Login"), QStringLiteral("Password"), ScrambleCredential(APassword)) && ok;
    return UpdateFile() && ok;
}

bool TSettings::DeleteCredentials()
{
    bool ok = DeleteKey(QStringLiteral("Login"), QStringLiteral("Username"));
    ok = DeleteKey(QStringLiteral("Login"), QStringLiteral("Password")) && ok;
    return UpdateFile() && ok;
}

namespace {
std::unique_ptr<TSettings> GSettings;
}

// The file path is fixed at the first call and stays until ResetAppSettingsForTest.
TSettings &AppSettings()
{
    if (!GSettings)
        GSettings = std::make_unique<TSettings>(GetDataFolder() + QStringLiteral("settings.ini"));
    return *GSettings;
}

void ResetAppSettingsForTest()
{
    // Destroying the store flushes it through the destructor before the next AppSettings opens a
    // new one.
    GSettings.reset();
}
