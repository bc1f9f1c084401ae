/*
 * Process-wide helpers that rest on the platform layer: the program and data folders, names and
 * numbers from the executable's version information, an ISO 8601 reader and picture fitting. The
 * data folder is built from the company and product names of the version information, worked out
 * once per process by DataSubPath. ParseIsoDateTime splits its text into a date and a time, and
 * hands the time to ParseIsoTime, which peels off hours, minutes, a fraction and seconds in that
 * order. FitRect scales a rectangle into a target, first by height and then by width.
 */
#include "core/Globals.h"

#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cmath>

QString GetProgramFolder()
{
    return Platform::ExecutableFolder();
}

// The outputs are cleared first, so a false return before the version information is read leaves
// both empty. A file name other than the running executable (compared by canonical path), or a
// missing application instance, returns false.
bool GetVersionNames(const QString &AFileName, QString &ACompanyName, QString &AProductName)
{
    ACompanyName.clear();
    AProductName.clear();
    // The version information is compiled into the running executable; other
    // files carry none that we could read.
    if (!AFileName.isEmpty()) {
        const QString self = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                          : QString();
        if (self.isEmpty() || QFileInfo(AFileName).canonicalFilePath() != QFileInfo(self).canonicalFilePath())
            return false;
    }
    const Platform::TVersionResource version = Platform::ReadVersionResource();
    if (!version.Present)
        return false;
    ACompanyName = version.CompanyName.trimmed();
    AProductName = version.ProductName.trimmed();
    return !ACompanyName.isEmpty() && !AProductName.isEmpty();
}

QString DataSubPath()
{
    // The function-local static is initialised on the first call only, so the version information
    // is read once and later calls return the same text.
    static const QString subPath = [] {
        QString company, product;
        if (GetVersionNames(QString(), company, product))
            return company + QLatin1Char('/') + product;
        return QStringLiteral("Kandrel/Lumaro");
    }();
    return subPath;
}

QString GetDataFolder()
{
    const QString sub = DataSubPath();
    // The folder is the common data folder, the sub-path and a closing "/"; MakePrivateFolder
    // creates it, since it holds the stored password and tokens.
    QString folder = sub.isEmpty() ? GetProgramFolder()
                                   : Platform::CommonDataFolder() + QLatin1Char('/') + sub + QLatin1Char('/');
    // A folder that cannot be created is reported by the first file operation in it.
    // Owner-only: it holds the stored password and tokens.
    if (sub.isEmpty())
        QDir().mkpath(folder);
    else
        Platform::MakePrivateFolder(folder);
    return folder;
}

QString GetFileVersionText()
{
    const Platform::TVersionResource version = Platform::ReadVersionResource();
    if (!version.Present)
        return QStringLiteral("?");
    return QString::asprintf("%d.%d.%d.%d", version.Major, version.Minor, version.Release, version.Build);
}

namespace {

// Trims before converting and throws on anything that is not an integer, including an empty text:
// "2023-01" has an empty day and so throws.
int StrToIntOrRaise(const QString &AText)
{
    bool ok = false;
    const int value = AText.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(AText).toStdString());
    return value;
}

// Milliseconds of the digits after the decimal point: "5" is half a second.
// Whatever follows the digits (a "Z") is not part of the fraction.
int FractionToMilliseconds(const QString &ADigits)
{
    // The scale runs 100, 10, 1, so "125" gives 125, "5" gives 500 and "1234" stops after three
    // digits at 123. The check against '9' stops at digits outside ASCII that isDigit accepts.
    int ms = 0;
    int scale = 100;
    for (const QChar c : ADigits) {
        if (!c.isDigit() || c.unicode() > '9')
            break;
        ms += (c.unicode() - '0') * scale;
        scale /= 10;
        if (scale == 0)
            break;
    }
    return ms;
}

} // namespace

TDateTime ParseIsoTime(const QString &AText)
{
    // Traced for "1H30M15.5S": cutting at "S" leaves "1H30M15.5"; there is no ":", so "H" gives
    // hours 1 and leaves "30M15.5"; "M" gives minutes 30 and leaves "15.5"; the dot gives 500 ms
    // and leaves "15" as the seconds. For "12:30", ":" gives hours 12 and, with no "S", the
    // remaining "30" becomes minutes.
    QString text = AText;
    const int sPos = text.indexOf(QLatin1Char('S'));
    const bool hadSeconds = sPos >= 0;
    if (hadSeconds)
        text.truncate(sPos);
    text = text.trimmed();
    if (text.isEmpty())
        return 0;

    int hours = 0;
    int separator = text.indexOf(QLatin1Char(':'));
    if (separator < 0)
        separator = text.indexOf(QLatin1Char('H'));
    if (separator >= 0) {
        hours = StrToIntDef(text.left(separator), 0);
        text.remove(0, separator + 1);
    }

    int minutes = 0;
    separator = text.indexOf(QLatin1Char(':'));
    if (separator < 0)
        separator = text.indexOf(QLatin1Char('M'));
    if (separator >= 0) {
        minutes = StrToIntDef(text.left(separator), 0);
        text.remove(0, separator + 1);
    } else if (!(hadSeconds && AText.indexOf(QLatin1Char(':')) < 0)) {
        // In the duration form a number without "M" before the "S" is seconds
        // ("PT15S", "PT1H15S"); only clock times carry minutes without a marker.
        minutes = StrToIntDef(text, 0);
        text.clear();
    }

    int milliseconds = 0;
    const int dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        milliseconds = FractionToMilliseconds(text.mid(dot + 1));
        text.truncate(dot);
    }
    // A trailing "Z" without a fraction, as in "15Z", is cut off here before the seconds are
    // converted.
    const int zPos = text.indexOf(QLatin1Char('Z'));
    if (zPos >= 0)
        text.truncate(zPos);
    const int seconds = StrToIntDef(text, 0);
    return EncodeTime(hours, minutes, seconds, milliseconds);
}

TDateTime ParseIsoDateTime(const QString &AText)
{
    QString datePart;
    QString timePart;
    // Without "T", a text with "-" is a date alone and any other text is a time alone; otherwise
    // it splits at the first "T". "2023-01-05T12:30:15Z" gives the date "2023-01-05" and the time
    // "12:30:15Z", whose "Z" ParseIsoTime drops.
    const int tPos = AText.indexOf(QLatin1Char('T'));
    if (tPos < 0 && AText.contains(QLatin1Char('-'))) {
        datePart = AText;
    } else if (tPos < 0) {
        timePart = AText;
    } else {
        datePart = AText.left(tPos);
        timePart = AText.mid(tPos + 1);
    }
    datePart = datePart.trimmed();
    timePart = timePart.trimmed();

    TDateTime result = 0;
    // "P" starts a duration ("PT1H30M"): no date, only the time of day.
    if (!datePart.isEmpty() && datePart != QLatin1String("P")) {
        // A missing month or day leaves an empty part, which StrToIntOrRaise rejects by throwing.
        const int first = datePart.indexOf(QLatin1Char('-'));
        const int second = first < 0 ? -1 : datePart.indexOf(QLatin1Char('-'), first + 1);
        const QString year = first < 0 ? datePart : datePart.left(first);
        const QString month = first < 0 ? QString() : (second < 0 ? datePart.mid(first + 1)
                                                                 : datePart.mid(first + 1, second - first - 1));
        const QString day = second < 0 ? QString() : datePart.mid(second + 1);
        result = EncodeDate(StrToIntOrRaise(year), StrToIntOrRaise(month), StrToIntOrRaise(day));
    }
    return result + ParseIsoTime(timePart);
}

namespace {

// Rounds to the nearest integer and then clears the lowest bit, so an odd result drops by one:
// 101.6 gives 102 and 100.6 gives 100.
double RoundEven(double AValue)
{
    return static_cast<double>(std::llround(AValue) & ~1LL);
}

} // namespace

// First the picture takes the full target height; if the width that follows is too wide, it takes
// the full width instead. A 1920×1080 picture in 800×600 gives a width of 1066, which is too wide,
// so the result is 800×450, centred with a top offset of 75.
void FitRect(QRectF &ARect, const QRectF &ATarget)
{
    if (ATarget.width() * ATarget.height() == 0)
        return;
    // A picture without area has no aspect ratio to keep.
    if (ARect.width() <= 0 || ARect.height() <= 0)
        return;
    const double aspect = ARect.width() / ARect.height();
    double w = RoundEven(ATarget.height() * aspect);
    double h = ATarget.height();
    if (w > ATarget.width()) {
        w = ATarget.width();
        h = RoundEven(ATarget.width() / aspect);
    }
    ARect = QRectF(ATarget.left() + (ATarget.width() - w) / 2, ATarget.top() + (ATarget.height() - h) / 2, w, h);
}

// The integer form works in floating point and rounds each edge with qRound.
void FitRect(QRect &ARect, const QRect &ATarget)
{
    QRectF r(ARect);
    FitRect(r, QRectF(ATarget));
    ARect = QRect(qRound(r.left()), qRound(r.top()), qRound(r.width()), qRound(r.height()));
}

void OpenDocument(const QString &AUrlOrFile)
{
    Platform::OpenDocument(AUrlOrFile);
}
