/*
 * Tests the packed two-word date value: building, leap-year rules, parsing, formatting, the 8-byte
 * form, ordering, month and day arithmetic, and day differences. Word 0 holds the year from bit
 * 19, the zero-based month from bit 15, and flag bits below. Word 1 holds the day in its low 5
 * bits and the milliseconds of the day above them. Each test builds values either by parsing text
 * or through the local ymd helper, then checks the raw words or the results of the engine calls.
 * Failures are read back as error codes collected by ContextScope.
 */
#include "cellar/engine/edb_date.h"

#include <gtest/gtest.h>

#include "cellar/engine/tests/ValueTestSupport.h"

using namespace valuetest;

namespace
{
// Builds a date with the AD and from-text flags set; day goes in word 1 with no time. For example,
// ymd (2024, 2, 29) gives word0 = 2024 << 19 | 1 << 15 | 0x5800 and word1 = 29.
edb_Date ymd (uint32_t year, uint32_t month, uint32_t day, bool dateOnly = true)
{
    // word 0: year << 19 | (month - 1) << 15 | AD | from text (| date only)
    return { (year << 19) | ((month - 1) << 15) | 0x4800u | (dateOnly ? 0x1000u : 0u), day };
}

// Returns the formatted text as a std::string; the Str holder owns the engine's result while
// textOf copies it out.
std::string format (edb_Date d)
{
    const Str s (edb_date_Format (d));
    return textOf (s.get());
}
}

TEST (EngineDate, DefaultAndLeapYears)
{
    // The default is year 1, month index 0, day 1, with the AD and from-text flags: 1 << 19 =
    // 0x80000, plus 0x4800.
    const edb_Date d = edb_date_Default();
    EXPECT_EQ (d.word0, 0x00084800u);
    EXPECT_EQ (d.word1, 1u);

    struct Case { int32_t year; bool leap; };
    // 4000 and 8000 are not leap here even though they are divisible by 400, so the rule goes
    // beyond the plain Gregorian one; 2000 and 2400 still are.
    const Case cases[] = { { 2024, true }, { 2023, false }, { 1900, false }, { 2000, true },
                           { 4000, false }, { 8000, false }, { 2400, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.year);
        EXPECT_EQ (edb_date_IsLeapYear (c.year), c.leap);
        // The month argument is zero-based, so 1 is February and its length follows the leap
        // result.
        EXPECT_EQ (edb_date_DaysInMonth (1, c.year), c.leap ? 29 : 28);
    }
    // Index 3 is April (30 days) and index 11 is December (31 days).
    EXPECT_EQ (edb_date_DaysInMonth (3, 2024), 30);
    EXPECT_EQ (edb_date_DaysInMonth (11, 2024), 31);
}

TEST (EngineDate, ParseTable)
{
    struct Case { const char* text; bool ok; uint32_t word0; uint32_t word1; };
    // Time sits above the 5 day bits: 10:30 is 37,800,000 ms, shifted left by 5; the time-only
    // case ORs in day 1.
    const uint32_t tenThirty = (10u * 3600000u + 30u * 60000u) << 5;
    // A time-only parse keeps the default date words and adds the 0x2000 flag. A date-time has
    // neither that flag nor the date-only one. The year must lie between 1 and 8191, because 32
    // bits minus the 19-bit shift leave 13 bits for it. Parsing stops at a newline, but a trailing
    // blank fails.
    const Case cases[] = {
        { "2024-02-29", true, (2024u << 19) | (1u << 15) | 0x5800u, 29 },           // date only
        { "2024-02-30", false, 0, 0 },
        { "2023-02-29", false, 0, 0 },
        { "4000-02-29", false, 0, 0 },                                              // 4000 is not leap
        { "10:30:00", true, 0x00084800u | 0x2000u, tenThirty | 1u },                // time only
        { "2024/01/05 10:00:00", true, (2024u << 19) | 0x4800u, ((10u * 3600000u) << 5) | 5u },
        { "2024-01-05 25:00:00", false, 0, 0 },
        { "2024-01-05 10:60:00", false, 0, 0 },
        { "2024-01-05 ", false, 0, 0 },                                             // trailing blank
        { "2024-13-01", false, 0, 0 },
        { "0-01-01", false, 0, 0 },
        { "8192-01-01", false, 0, 0 },
        { "2024-01-05\nrest", true, (2024u << 19) | 0x5800u, 5 },                   // ends at a newline
        { "2024-01", false, 0, 0 },
        { "2024-01-05 10:00", false, 0, 0 },                                        // five fields
        { "1-2-3-4-5-6-7", false, 0, 0 },
        { "2024-01-0x", false, 0, 0 },
        { "", false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Collects the error codes the engine reports during this case, so a failure can be
        // checked to report exactly one conversion code.
        ContextScope scope;
        const Str s = text (c.text);
        edb_Date d;
        bool error = false;
        EXPECT_EQ (edb_date_Parse (s.get(), &d, &error), c.ok);
        // The error flag is set exactly when parsing fails on ASCII input.
        EXPECT_EQ (error, ! c.ok);
        if (c.ok)
        {
            EXPECT_EQ (d.word0, c.word0);
            EXPECT_EQ (d.word1, c.word1);
            EXPECT_TRUE (scope.codes.empty());
        }
        else
            EXPECT_EQ (scope.codes, std::vector<int32_t> { EDB_ERR_CONVERSION });
    }
}

TEST (EngineDate, WideTextAndNullGiveNoValueWithoutError)
{
    ContextScope scope;
    const Str w = wide (u"2024-01-05\u00e9");
    edb_Date d;
    bool error = false;
    // Wide text that holds a non-ASCII character gives no value. Neither it nor a null pointer
    // sets the error flag or records a code.
    EXPECT_FALSE (edb_date_Parse (w.get(), &d, &error));
    EXPECT_FALSE (edb_date_Parse (nullptr, &d, &error));
    EXPECT_FALSE (error);
    EXPECT_TRUE (scope.codes.empty());
}

TEST (EngineDate, FormatAndByteForm)
{
    edb_Date dt;
    ASSERT_TRUE (edb_date_ParseC ("2024-03-07 08:09:10", &dt, nullptr));
    EXPECT_EQ (format (dt), "2024-03-07 08:09:10");
    // The year is zero-padded to four digits, and a date-only value prints no time.
    EXPECT_EQ (format (ymd (987, 12, 31)), "0987-12-31");
    edb_Date t;
    ASSERT_TRUE (edb_date_ParseC ("23:59:59", &t, nullptr));
    EXPECT_EQ (format (t), "23:59:59");

    uint8_t bytes[8];
    edb_date_Write (bytes, edb_date_Default());
    // Word 0 and then word 1, each least significant byte first: 0x00084800 becomes 00 48 08 00.
    const uint8_t expected[8] = { 0x00, 0x48, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00 };
    EXPECT_EQ (std::vector<uint8_t> (bytes, bytes + 8), std::vector<uint8_t> (expected, expected + 8));
    const edb_Date back = edb_date_Read (bytes);
    EXPECT_EQ (back.word0, 0x00084800u);
    EXPECT_EQ (back.word1, 1u);
}

TEST (EngineDate, Comparison)
{
    edb_Date dateOnly, sameDayNoon, nextDay, morning, evening;
    ASSERT_TRUE (edb_date_ParseC ("2024-05-01", &dateOnly, nullptr));
    ASSERT_TRUE (edb_date_ParseC ("2024-05-01 12:00:00", &sameDayNoon, nullptr));
    ASSERT_TRUE (edb_date_ParseC ("2024-05-02 00:00:00", &nextDay, nullptr));
    ASSERT_TRUE (edb_date_ParseC ("08:00:00", &morning, nullptr));
    ASSERT_TRUE (edb_date_ParseC ("20:00:00", &evening, nullptr));
    edb_Date earlyNoon = sameDayNoon, lateNoon = sameDayNoon;
    // Word 1 keeps the day in its low 5 bits, so adding 32 raises the milliseconds by one and
    // leaves the day alone.
    lateNoon.word1 += 32;                                   // one millisecond later
    edb_Date bc10 = ymd (10, 1, 1), bc5 = ymd (5, 1, 1), ad1 = ymd (1, 1, 1);
    // Clearing the AD flag turns the year into a BC year.
    bc10.word0 &= ~EDB_DATE_ERA_AD;
    bc5.word0 &= ~EDB_DATE_ERA_AD;

    struct Case { const char* label; edb_Date a; edb_Date b; int expected; };
    const Case cases[] = {
        { "date only equals date-time on the same day", dateOnly, sameDayNoon, 0 },
        { "days decide", sameDayNoon, nextDay, -1 },
        { "milliseconds decide", earlyNoon, lateNoon, -1 },
        { "time only by milliseconds", morning, evening, -1 },
        { "date only above time only", dateOnly, evening, 1 },
        { "BC before AD", bc5, ad1, -1 },
        { "larger BC year is earlier", bc10, bc5, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (edb_date_Compare (&c.a, &c.b), c.expected);
        // Every case is also checked in reverse, so the order must be antisymmetric.
        EXPECT_EQ (edb_date_Compare (&c.b, &c.a), -c.expected);
    }
    // A null date sorts before any date, and two nulls compare equal.
    EXPECT_EQ (edb_date_Compare (nullptr, &dateOnly), -1);
    EXPECT_EQ (edb_date_Compare (nullptr, nullptr), 0);
}

TEST (EngineDate, MonthAndDayArithmetic)
{
    struct Case { const char* label; edb_Date in; int32_t n; bool months; edb_Date expected; };
    const Case cases[] = {
        { "ADD_MONTHS clamps to February 29", ymd (2024, 1, 31), 1, true, ymd (2024, 2, 29) },
        { "ADD_MONTHS month end stays month end", ymd (2024, 2, 29), 12, true, ymd (2025, 2, 28) },
        { "ADD_MONTHS backwards over a year", ymd (2024, 3, 15), -15, true, ymd (2022, 12, 15) },
        { "ADD_MONTHS month end to longer month", ymd (2023, 4, 30), 1, true, ymd (2023, 5, 31) },
        { "ADD_DAYS back over January", ymd (2024, 3, 1), -30, false, ymd (2024, 1, 31) },
        { "ADD_DAYS forward over a year", ymd (2023, 12, 31), 1, false, ymd (2024, 1, 1) },
        { "ADD_DAYS leap year", ymd (2024, 2, 28), 366, false, ymd (2025, 2, 28) },
        { "ADD_DAYS keeps the day (no month-end rule)", ymd (2024, 1, 31), 29, false, ymd (2024, 2, 29) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        edb_Date out;
        bool error = false;
        ASSERT_TRUE (c.months ? edb_date_AddMonths (c.in, c.n, &out, &error) : edb_date_AddDays (c.in, c.n, &out, &error));
        EXPECT_EQ (out.word0, c.expected.word0);
        EXPECT_EQ (out.word1, c.expected.word1);
        EXPECT_FALSE (error);
    }

    // Crossing the era: one month before January of 1 AD is December of 1 BC.
    edb_Date bc;
    // Going back one month from January of year 1 AD leaves the year field at 1 but clears the AD
    // flag, and the month index becomes 11.
    ASSERT_TRUE (edb_date_AddMonths (ymd (1, 1, 10), -1, &bc, nullptr));
    EXPECT_FALSE (edb_date_IsAD (bc));
    EXPECT_EQ (edb_date_Year (bc), 1);
    EXPECT_EQ (edb_date_Month0 (bc), 11);

    // Past year 8191 fails with -6498; a huge day count ends quickly the same way.
    ContextScope scope;
    edb_Date out;
    bool error = false;
    EXPECT_FALSE (edb_date_AddMonths (ymd (8191, 12, 1), 1, &out, &error));
    EXPECT_TRUE (error);
    error = false;
    // Adding INT32_MAX days fails with a conversion error and sets the error flag rather than
    // wrapping.
    EXPECT_FALSE (edb_date_AddDays (ymd (2024, 1, 1), INT32_MAX, &out, &error));
    EXPECT_TRUE (error);
    EXPECT_EQ (scope.codes, (std::vector<int32_t> { EDB_ERR_CONVERSION, EDB_ERR_CONVERSION }));
}

TEST (EngineDate, DaysBetween)
{
    edb_Date t;
    ASSERT_TRUE (edb_date_ParseC ("10:00:00", &t, nullptr));
    struct Case { edb_Date a; edb_Date b; int32_t expected; };
    const Case cases[] = {
        { ymd (2024, 1, 31), ymd (2024, 3, 1), 30 },
        { ymd (2024, 3, 1), ymd (2024, 1, 31), -30 },
        { ymd (2024, 3, 3), ymd (2024, 3, 10), 7 },
        { ymd (2023, 12, 31), ymd (2025, 1, 1), 367 },
        { ymd (2024, 3, 3), ymd (2024, 3, 3, false), 0 },
        { ymd (2024, 3, 3), t, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (edb_date_DaysBetween (c.a, c.b), c.expected);
}
