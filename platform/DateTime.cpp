/*
 * Works with day-count date-times, where Epoch is day 0. Split rounds a value to whole
 * milliseconds and separates it into floored days and milliseconds of the day. Decoding, DateOf,
 * TimeOf, the weekday and the conversion to Qt all go through Split, so they agree on rounding and
 * on negative values. Zone conversions go through QDateTime. Now and TickCount consult test
 * overrides under one mutex before they read the system clocks.
 */
#include "platform/DateTime.h"

#include <QDate>
#include <QElapsedTimer>
#include <QMutex>
#include <QTimeZone>
#include <cmath>

namespace {

const QDate Epoch(1899, 12, 30);

QMutex GClockLock;  // guards GNowOverride and GTickOverride
std::function<TDateTime()> GNowOverride;
std::function<uint64_t()> GTickOverride;

// Splits a day count into whole days and milliseconds of the day, rounding to
// the nearest millisecond so that 12:30:15 does not come back as 12:30:14.999.
void Split(TDateTime AValue, int64_t &ADays, int64_t &AMs)
{
    const double totalMs = std::round(AValue * 86400000.0);
    const int64_t total = static_cast<int64_t>(totalMs);
    // Days are floored, so the milliseconds stay in 0..86399999. For -0.25 the total is -21600000,
    // days is -1 and ms is 64800000, which is 18:00 of the day before.
    ADays = total >= 0 ? total / 86400000 : -((-total + 86399999) / 86400000);
    AMs = total - ADays * 86400000;
}

} // namespace

bool TryEncodeDate(int AYear, int AMonth, int ADay, TDateTime &AResult)
{
    // Only years 1..9999 are accepted, even where QDate would take others.
    if (AYear < 1 || AYear > 9999)
        return false;
    const QDate d(AYear, AMonth, ADay);
    if (!d.isValid())
        return false;
    // Dates before the epoch give negative counts: 1899-12-29 is -1.
    AResult = static_cast<double>(Epoch.daysTo(d));
    return true;
}

TDateTime EncodeDate(int AYear, int AMonth, int ADay)
{
    TDateTime r;
    if (!TryEncodeDate(AYear, AMonth, ADay, r))
        throw EConvertError("Invalid date");
    return r;
}

bool TryEncodeTime(int AHour, int AMinute, int ASecond, int AMilliSecond, TDateTime &AResult)
{
    if (AHour < 0 || AHour >= 24 || AMinute < 0 || AMinute >= 60 || ASecond < 0 || ASecond >= 60
        || AMilliSecond < 0 || AMilliSecond >= 1000)
        return false;
    // For example 12:30:15.000 gives 45015000 / 86400000 = 0.52100...
    AResult = (AHour * 3600000.0 + AMinute * 60000.0 + ASecond * 1000.0 + AMilliSecond) / 86400000.0;
    return true;
}

TDateTime EncodeTime(int AHour, int AMinute, int ASecond, int AMilliSecond)
{
    TDateTime r;
    if (!TryEncodeTime(AHour, AMinute, ASecond, AMilliSecond, r))
        throw EConvertError("Invalid time");
    return r;
}

void DecodeDateTime(TDateTime AValue, int &AYear, int &AMonth, int &ADay,
                    int &AHour, int &AMinute, int &ASecond, int &AMilliSecond)
{
    int64_t days, ms;
    Split(AValue, days, ms);
    const QDate d = Epoch.addDays(days);
    AYear = d.year();
    AMonth = d.month();
    ADay = d.day();
    // Split keeps ms below one day, so the hour is 0..23.
    AHour = static_cast<int>(ms / 3600000);
    AMinute = static_cast<int>(ms / 60000 % 60);
    ASecond = static_cast<int>(ms / 1000 % 60);
    AMilliSecond = static_cast<int>(ms % 1000);
}

TDateTime DateOf(TDateTime AValue)
{
    int64_t days, ms;
    Split(AValue, days, ms);
    return static_cast<double>(days);
}

TDateTime TimeOf(TDateTime AValue)
{
    int64_t days, ms;
    Split(AValue, days, ms);
    // A negative value keeps a forward fraction: TimeOf(-0.25) is 0.75, not -0.25.
    return ms / 86400000.0;
}

int DayOfTheWeek(TDateTime AValue)
{
    int64_t days, ms;
    Split(AValue, days, ms);
    return Epoch.addDays(days).dayOfWeek();
}

TDateTime DateTimeFromQt(const QDateTime &AValue)
{
    const QDate d = AValue.date();
    const QTime t = AValue.time();
    // The value's own wall clock is used, and its zone is ignored.
    return static_cast<double>(Epoch.daysTo(d)) + t.msecsSinceStartOfDay() / 86400000.0;
}

static QDateTime Compose(TDateTime AValue, bool AUniversal)
{
    int64_t days, ms;
    Split(AValue, days, ms);
    return QDateTime(Epoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)),
                     AUniversal ? Qt::UTC : Qt::LocalTime);
}

QDateTime QtFromDateTime(TDateTime AValue) { return Compose(AValue, false); }
QDateTime QtUtcFromDateTime(TDateTime AValue) { return Compose(AValue, true); }

TDateTime LocalToUniversal(TDateTime ALocal)
{
    return DateTimeFromQt(QtFromDateTime(ALocal).toUTC());
}

TDateTime UniversalToLocal(TDateTime AUniversal)
{
    return DateTimeFromQt(QtUtcFromDateTime(AUniversal).toLocalTime());
}

TDateTime UnixMsToUniversal(int64_t AMilliseconds)
{
    // 25569 days lie between 1899-12-30 and 1970-01-01.
    return 25569.0 + AMilliseconds / 86400000.0;
}

int64_t UniversalToUnixMs(TDateTime AUniversal)
{
    // Rounds to the nearest millisecond, so a value just below a whole millisecond does not lose
    // one.
    return static_cast<int64_t>(std::llround((AUniversal - 25569.0) * 86400000.0));
}

TDateTime Now()
{
    {
        // The override runs while the lock is held, so it must not call SetNowOverride or
        // SetTickOverride, because QMutex is not recursive.
        QMutexLocker lock(&GClockLock);
        if (GNowOverride)
            return GNowOverride();
    }
    return DateTimeFromQt(QDateTime::currentDateTime());
}

TDateTime UtcNow()
{
    // Follows any Now override, and the zone rules convert its result.
    return LocalToUniversal(Now());
}

uint64_t TickCount()
{
    {
        QMutexLocker lock(&GClockLock);
        if (GTickOverride)
            return GTickOverride();
    }
    // The timer starts on the first call that has no override; initialising a static is
    // thread-safe.
    static QElapsedTimer timer = [] { QElapsedTimer t; t.start(); return t; }();
    // Start well above zero so that "never" (0) is always long ago.
    return static_cast<uint64_t>(timer.elapsed()) + 1000000000ULL;
}

void SetNowOverride(std::function<TDateTime()> AClock)
{
    QMutexLocker lock(&GClockLock);
    GNowOverride = std::move(AClock);
}

void SetTickOverride(std::function<uint64_t()> AClock)
{
    QMutexLocker lock(&GClockLock);
    GTickOverride = std::move(AClock);
}

int StrToIntDef(const QString &AText, int ADefault)
{
    bool ok = false;
    // Surrounding spaces are allowed: " 42 " gives 42, and "4x" gives the default.
    const int v = AText.trimmed().toInt(&ok);
    return ok ? v : ADefault;
}

int64_t StrToInt64Def(const QString &AText, int64_t ADefault)
{
    bool ok = false;
    const qlonglong v = AText.trimmed().toLongLong(&ok);
    return ok ? v : ADefault;
}
