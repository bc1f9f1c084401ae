#pragma once
// Date-times are day counts since 1899-12-30 as doubles, on the local wall
// clock unless a name says universal time; the fraction is the time of day.
// Media positions are 100-ns units. These helpers keep that arithmetic in one
// place, with the zone rules taken from the system (TZ is honoured).

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <stdexcept>

using TDateTime = double;

constexpr double OneHour = 1.0 / 24.0;
constexpr double OneMinute = 1.0 / (24.0 * 60.0);
constexpr double OneSecond = 1.0 / (24.0 * 60.0 * 60.0);
constexpr double OneMillisecond = 1.0 / (24.0 * 60.0 * 60.0 * 1000.0);
constexpr int64_t MediaUnitsPerSecond = 10000000;

// Raised by the conversions that the callers expect to fail loudly.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws EConvertError for a date or time that does not exist.
TDateTime EncodeDate(int AYear, int AMonth, int ADay);
TDateTime EncodeTime(int AHour, int AMinute, int ASecond, int AMilliSecond);
bool TryEncodeDate(int AYear, int AMonth, int ADay, TDateTime &AResult);
bool TryEncodeTime(int AHour, int AMinute, int ASecond, int AMilliSecond, TDateTime &AResult);
void DecodeDateTime(TDateTime AValue, int &AYear, int &AMonth, int &ADay,
                    int &AHour, int &AMinute, int &ASecond, int &AMilliSecond);

TDateTime DateOf(TDateTime AValue);     // midnight of that day
TDateTime TimeOf(TDateTime AValue);     // the fraction only
int DayOfTheWeek(TDateTime AValue);     // ISO: 1 = Monday ... 7 = Sunday

// Conversions to and from Qt; the wall clock of the value is kept as it is.
TDateTime DateTimeFromQt(const QDateTime &AValue);   // uses the value's local wall clock
QDateTime QtFromDateTime(TDateTime AValue);           // local time
QDateTime QtUtcFromDateTime(TDateTime AValue);        // the same wall clock, marked UTC

// Zone conversions with the rules in force at that moment (summer time included).
TDateTime LocalToUniversal(TDateTime ALocal);
TDateTime UniversalToLocal(TDateTime AUniversal);

// Unix milliseconds to and from universal day counts.
TDateTime UnixMsToUniversal(int64_t AMilliseconds);
int64_t UniversalToUnixMs(TDateTime AUniversal);

// The current local date-time and a monotonic millisecond tick count. Tests may
// replace either clock; an empty function restores the system clock.
TDateTime Now();
TDateTime UtcNow();
uint64_t TickCount();
void SetNowOverride(std::function<TDateTime()> AClock);
void SetTickOverride(std::function<uint64_t()> AClock);

// Number conversion with a default, as the program's readers use it.
int StrToIntDef(const QString &AText, int ADefault);
int64_t StrToInt64Def(const QString &AText, int64_t ADefault);
