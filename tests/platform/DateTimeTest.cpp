/*
 * Checks the day-count encoding: whole days counted from day zero, with the time of day added as a
 * fraction of one day. Values round-trip through DecodeDateTime, and out-of-range fields throw
 * EConvertError.
 */
#include "platform/DateTime.h"

#include <gtest/gtest.h>

namespace {

struct TEncodeCase {
    int Y, M, D, H, N, S, Ms;
    double Expected;
};

TEST(DateTime, EncodesDayCountsSince1899)
{
    // Noon adds 0.5 and 06:00 adds 0.25 to the same whole day count (44931).
    const TEncodeCase cases[] = {
        {1899, 12, 30, 0, 0, 0, 0, 0.0},
        {1900, 1, 1, 0, 0, 0, 0, 2.0},
        {2023, 1, 5, 12, 0, 0, 0, 44931.5},
        {2023, 1, 5, 6, 0, 0, 0, 44931.25},
    };
    for (const auto &c : cases) {
        const double v = EncodeDate(c.Y, c.M, c.D) + EncodeTime(c.H, c.N, c.S, c.Ms);
        EXPECT_DOUBLE_EQ(c.Expected, v) << c.Y << "-" << c.M << "-" << c.D;
        int y, m, d, h, n, s, ms;
        DecodeDateTime(v, y, m, d, h, n, s, ms);
        EXPECT_EQ(c.Y, y);
        EXPECT_EQ(c.M, m);
        EXPECT_EQ(c.D, d);
        // Only the date and the hour are compared back; minutes, seconds and milliseconds are
        // checked in the rounding test.
        EXPECT_EQ(c.H, h);
    }
}

TEST(DateTime, RejectsImpossibleDatesAndTimes)
{
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_THROW(EncodeDate(2023, 13, 1), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
}

TEST(DateTime, DecodingRoundsToTheNearestMillisecond)
{
    // 12:30:15 is 45015/86400 of a day, which a double cannot hold exactly. Decoding must round to
    // 15 s 0 ms, not truncate to 14 s 999 ms.
    const double v = EncodeDate(2023, 1, 5) + EncodeTime(12, 30, 15, 0);
    int y, m, d, h, n, s, ms;
    DecodeDateTime(v, y, m, d, h, n, s, ms);
    EXPECT_EQ(30, n);
    EXPECT_EQ(15, s);
    EXPECT_EQ(0, ms);
}

} // namespace
