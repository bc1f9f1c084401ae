/*
 * Tests the shared helpers: ParseIsoDateTime over valid and invalid forms, FitRect over aspect and
 * degenerate cases, the data folder location and its re-creation, and the version names read from
 * a file. Date and time values are built with At, so a whole date and a bare time or duration use
 * one encoding.
 */
#include "core/Globals.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// A year of 0 leaves out the date part, so bare times and durations such as PT1H30M come out as a
// fraction of a day, e.g. 1 h 30 min is EncodeTime(1, 30, 0, 0) alone.
TDateTime At(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond, int AMs = 0)
{
    return (AYear ? EncodeDate(AYear, AMonth, ADay) : 0) + EncodeTime(AHour, AMinute, ASecond, AMs);
}

struct TIsoCase {
    const char *Text;
    TDateTime Expected;
};

class ParseIsoDateTimeTest : public ::testing::TestWithParam<TIsoCase> {};

TEST_P(ParseIsoDateTimeTest, ReadsTheWallClockAsWritten)
{
    // A tolerance of a tenth of a millisecond allows for rounding in the floating encoding while
    // still telling 250 ms from 251 ms.
    EXPECT_NEAR(ParseIsoDateTime(QString::fromUtf8(GetParam().Text)), GetParam().Expected, OneMillisecond / 10)
        << GetParam().Text;
}

INSTANTIATE_TEST_SUITE_P(Forms, ParseIsoDateTimeTest, ::testing::Values(
    TIsoCase{"2023-01-05T12:30:15Z", At(2023, 1, 5, 12, 30, 15)},
    TIsoCase{"2023-01-05", At(2023, 1, 5, 0, 0, 0)},
    TIsoCase{"PT1H30M", At(0, 0, 0, 1, 30, 0)},
    TIsoCase{"12:30", At(0, 0, 0, 12, 30, 0)},
    TIsoCase{" 2023-01-05 T 06:05:04 ", At(2023, 1, 5, 6, 5, 4)},
    // Zone offsets are not interpreted; the seconds do not convert then.
    TIsoCase{"2023-01-05T12:30:15+01:00", At(2023, 1, 5, 12, 30, 0)},
    TIsoCase{"2023-01-05T12:30:15.250Z", At(2023, 1, 5, 12, 30, 15, 250)},
    TIsoCase{"2023-01-05T12:30:15.5", At(2023, 1, 5, 12, 30, 15, 500)},
    TIsoCase{"PT1H30M15S", At(0, 0, 0, 1, 30, 15)},
    TIsoCase{"PT15S", At(0, 0, 0, 0, 0, 15)},
    TIsoCase{"PT1H15S", At(0, 0, 0, 1, 0, 15)},
    TIsoCase{"PT45M", At(0, 0, 0, 0, 45, 0)},
    TIsoCase{"", 0.0}));

TEST(ParseIsoDateTimeErrors, RaiseConversionErrors)
{
    // Each text breaks one rule: an hour past 24, minute or second 60, month 13, a day the month
    // lacks, a non-digit in the year, a missing day, an empty month.
    for (const char *text : {"PT25H", "2023-01-05T12:60", "2023-01-05T12:30:60", "2023-13-01",
                             "2023-02-30", "20x3-01-05T10:00", "2023-01", "2023--05"})
        EXPECT_THROW(ParseIsoDateTime(QString::fromUtf8(text)), EConvertError) << text;
}

struct TFitCase {
    QRectF Picture;
    QRectF Target;
    QRectF Expected;
};

TEST(FitRect, KeepsAspectWithEvenSizesCentred)
{
    const TFitCase cases[] = {
        // Wide picture into a square: limited by the width, height made even.
        {QRectF(0, 0, 160, 90), QRectF(0, 0, 100, 100), QRectF(0, 22, 100, 56)},
        // Tall picture: limited by the height, width rounded (50.6 -> 51) and made even.
        {QRectF(0, 0, 45, 89), QRectF(10, 10, 200, 100), QRectF(85, 10, 50, 100)},
        // Same aspect as the target fills it.
        {QRectF(0, 0, 16, 9), QRectF(0, 0, 320, 180), QRectF(0, 0, 320, 180)},
        // A target without area leaves the picture alone.
        {QRectF(1, 2, 30, 40), QRectF(0, 0, 0, 100), QRectF(1, 2, 30, 40)},
        // A picture without area has no aspect to keep.
        {QRectF(0, 0, 30, 0), QRectF(0, 0, 100, 100), QRectF(0, 0, 30, 0)},
    };
    // FitRect changes its first argument in place; the tall case's x of 85 is 10 plus half of the
    // 150 left over by the 50-wide result in the 200-wide target.
    for (const TFitCase &c : cases) {
        QRectF r = c.Picture;
        FitRect(r, c.Target);
        EXPECT_EQ(r, c.Expected) << c.Picture.width() << "x" << c.Picture.height();
    }
}

// The expected path is built from the temporary directory's path, so the folder must sit directly
// below it with a trailing slash.
TEST(DataFolder, IsTheFallbackSubPathBelowTheCommonFolderAndRecreated)
{
    TTempDataDir data;
    const QString expected = data.Path() + QStringLiteral("/Kandrel/Lumaro/");
    EXPECT_EQ(DataSubPath(), QStringLiteral("Kandrel/Lumaro"));
    EXPECT_EQ(GetDataFolder(), expected);
    EXPECT_TRUE(QDir(expected).exists());
    // Removing the whole subtree checks that a second call makes the folder again rather than
    // returning a path it made earlier.
    QDir(data.Path() + QStringLiteral("/Kandrel")).removeRecursively();
    EXPECT_EQ(GetDataFolder(), expected);
    EXPECT_TRUE(QDir(expected).exists());
}

// Even without a company name the product name is still set, so callers may use it when the call
// returns false.
TEST(VersionNames, NoCompanyMeansNoNames)
{
    QString company, product;
    EXPECT_FALSE(GetVersionNames(QString(), company, product));
    EXPECT_EQ(product, QStringLiteral("LumaroMax"));
    EXPECT_FALSE(GetVersionNames(QStringLiteral("/bin/sh"), company, product));
    // The file version text must be four dot-separated numbers, whatever the executable holds.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(GetFileVersionText()).hasMatch())
        << GetFileVersionText().toStdString();
}

} // namespace
