/*
 * Converts DATE values between their two-word internal form, bytes and text, and does calendar
 * arithmetic on them. Parsing collects up to six digit fields, then chooses date-time, date-only
 * or time-only form from the field count and whether a dash appeared, and packs the fields into
 * the layout of edb_date.h. The arithmetic turns era and year into an astronomical year so that BC
 * and AD years form one number line, steps by months or days, and writes the result back through
 * setYearMonth, which rejects years outside 1..8191 in either era. Every failure goes through
 * fail, which reports a conversion error on the current context and raises the caller's error
 * flag.
 */
#include "cellar/engine/edb_date.h"

#include <cstdio>
#include <cstring>
#include "cellar/engine/edb_errors.h"
#include "cellar/engine/edb_le.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_str.h"

edb_Date edb_date_Read (const uint8_t* bytes) noexcept
{
    // Word 0 comes from the first four bytes and word 1 from the next four, each little-endian.
    return { edb_le_U32 (bytes), edb_le_U32 (bytes + 4) };
}

void edb_date_Write (uint8_t* bytes, edb_Date date) noexcept
{
    edb_le_PutU32 (bytes, date.word0);
    edb_le_PutU32 (bytes + 4, date.word1);
}

// Year 1 shifted to bit 19 gives 0x80000; 0x4800 adds the era-AD bit 14 and the from-text bit 11.
// Word 1 holds day 1 and zero milliseconds.
edb_Date edb_date_Default() noexcept { return { 0x00084800u, 1u }; }

bool edb_date_IsLeapYear (int32_t year) noexcept
{
    if (year % 4 != 0)
        return false;
    if (year % 100 != 0)
        return true;
    return year % 400 == 0 && year % 4000 != 0;
}

int32_t edb_date_DaysInMonth (int32_t month0, int32_t year) noexcept
{
    static const int32_t lengths[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // An out-of-range month answers 0 rather than failing.
    if (month0 < 0 || month0 > 11)
        return 0;
    return (month0 == 1 && edb_date_IsLeapYear (year)) ? 29 : lengths[month0];
}

namespace
{
constexpr uint32_t MS_PER_DAY = 86400000u;

// Reports on the current context, raises *error when given and returns false, so every failing
// path can end with `return fail (error)`.
bool fail (bool* error) noexcept
{
    edb_rt_Error (edb_rt_CurrentContext(), EDB_ERR_CONVERSION, "invalid date text");
    if (error != nullptr)
        *error = true;
    return false;
}

bool isSeparator (uint8_t c) noexcept { return c == ' ' || c == '.' || c == '/' || c == ':' || c == '-'; }

// Digits build the current field in decimal; a separator closes it. A field must have at least one
// digit, so two separators in a row fail.
bool parseBytes (const uint8_t* p, size_t n, edb_Date* out, bool* error) noexcept
{
    int64_t fields[6] = {};
    int count = 0;
    bool hasDigit = false;      // the current field has a digit
    // Set by any '-' separator; it is what makes a three-field text a date rather than a time.
    bool dash = false;
    // A newline ends the text early, so "12:30:00" followed by a newline and more bytes still
    // parses as a time.
    for (size_t i = 0; i < n && p[i] != '\n'; ++i)
    {
        const uint8_t c = p[i];
        if (c >= '0' && c <= '9')
        {
            if (! hasDigit)
            {
                if (count == 6)
                    return fail (error);        // more than six fields
                ++count;
                hasDigit = true;
            }
            // For "2024" the field goes 2, 20, 202, 2024.
            fields[count - 1] = fields[count - 1] * 10 + (c - '0');
            // Capping each field at eight digits keeps the arithmetic far from overflow and
            // rejects absurd numbers before the range checks.
            if (fields[count - 1] > 99999999)
                return fail (error);
        }
        else if (isSeparator (c))
        {
            if (! hasDigit)
                return fail (error);            // a field without digits
            if (c == '-')
                dash = true;
            hasDigit = false;
        }
        else
            return fail (error);
    }
    if (! hasDigit)
        return fail (error);                    // empty text, or ends on a separator

    // Hours 0..23, minutes and seconds 0..59; fields are never negative, so no lower bound is
    // needed.
    auto timeOk = [&] (int first) { return fields[first] <= 23 && fields[first + 1] <= 59 && fields[first + 2] <= 59; };
    // Parsed text has no era, so the year is checked as an AD year 1..8191; the day is checked
    // only against the month's length.
    auto dateOk = [&] {
        return fields[0] >= 1 && fields[0] <= EDB_DATE_MAX_YEAR && fields[1] >= 1 && fields[1] <= 12
            && fields[2] <= edb_date_DaysInMonth (int32_t (fields[1] - 1), int32_t (fields[0]));
    };
    // For 13:05:07: 13 * 3600000 + 5 * 60000 + 7 * 1000 = 47107000.
    auto millis = [&] (int first) {
        return uint32_t (fields[first] * 3600000 + fields[first + 1] * 60000 + fields[first + 2] * 1000);
    };

    edb_Date d;
    // Six fields are always a date followed by a time, whatever the separators, as in "2024/03/15
    // 13:05:07".
    if (count == 6)
    {
        if (! dateOk() || ! timeOk (3))
            return fail (error);
        // Year at bit 19, month - 1 at bit 15, plus the era-AD and from-text bits; 2024-03 gives
        // (2024 << 19) | (2 << 15) | 0x4800.
        d.word0 = (uint32_t (fields[0]) << 19) | (uint32_t (fields[1] - 1) << 15) | 0x4800u;
        // Milliseconds above bit 5, day of month in the low five bits.
        d.word1 = (millis (3) << 5) | uint32_t (fields[2]);
    }
    else if (count == 3 && dash)
    {
        // Three fields with a dash: a date only, with zero milliseconds.
        if (! dateOk())
            return fail (error);
        d.word0 = (uint32_t (fields[0]) << 19) | (uint32_t (fields[1] - 1) << 15) | 0x4800u | EDB_DATE_DATE_ONLY;
        d.word1 = uint32_t (fields[2]);
    }
    else if (count == 3)
    {
        // Three fields without a dash: a time only, whose date part is the default 1 January 1 AD.
        if (! timeOk (0))
            return fail (error);
        d.word0 = 0x00084800u | EDB_DATE_TIME_ONLY;
        d.word1 = (millis (0) << 5) | 1u;
    }
    else
        return fail (error);
    // *out is written only on success; a null out just validates the text.
    if (out != nullptr)
        *out = d;
    return true;
}

/** Astronomical year: 1 AD is 1, 1 BC is 0, 2 BC is -1. */
int64_t astronomicalYear (edb_Date d) noexcept
{
    // 5 BC (year 5, era bit clear) gives 1 - 5 = -4; 1 BC gives 0.
    const int64_t y = edb_date_Year (d);
    return edb_date_IsAD (d) ? y : 1 - y;
}

/** Stores an astronomical year and month back into word 0, crossing the era; false when the
    year leaves 1..8191 in its era. */
bool setYearMonth (edb_Date& d, int64_t astroYear, int32_t month0) noexcept
{
    // Astronomical 0 becomes 1 BC and -4 becomes 5 BC.
    const bool ad = astroYear >= 1;
    const int64_t year = ad ? astroYear : 1 - astroYear;
    if (year < 1 || year > EDB_DATE_MAX_YEAR)
        return false;
    // Keeps the low 15 bits (the time-only, date-only and from-text flags and the zero bits) minus
    // the old era bit, then writes year, month and the new era.
    d.word0 = (d.word0 & 0x7FFFu & ~EDB_DATE_ERA_AD) | (uint32_t (year) << 19) | (uint32_t (month0) << 15)
            | (ad ? EDB_DATE_ERA_AD : 0u);
    return true;
}

int32_t monthLength (int64_t astroYear, int32_t month0) noexcept
{
    // The leap rule is applied to the year of the era, so astronomical 0 (1 BC) is tested as year
    // 1.
    const int64_t year = astroYear >= 1 ? astroYear : 1 - astroYear;
    return edb_date_DaysInMonth (month0, int32_t (year));
}
}

bool edb_date_Parse (const uint8_t* text, edb_Date* out, bool* error) noexcept
{
    // A null or non-8-bit string is refused without reporting anything.
    if (text == nullptr || edb_str_Kind (text) != EDB_STR_KIND_TEXT8)
        return false;
    return parseBytes (edb_str_Payload (text), edb_str_PayloadBytes (text), out, error);
}

bool edb_date_ParseC (const char* text, edb_Date* out, bool* error) noexcept
{
    if (text == nullptr)
        return false;
    return parseBytes (reinterpret_cast<const uint8_t*> (text), std::strlen (text), out, error);
}

// Hours come from word1 / 115200000 because the milliseconds sit above bit 5 and 3600000 * 32 =
// 115200000; the day bits are too small to change any quotient.
uint8_t* edb_date_Format (edb_Date d) noexcept
{
    char text[64];
    const long hours = long (d.word1 / 115200000u);
    const long minutes = long (((d.word1 / 32) % 3600000u) / 60000u);
    const long seconds = long (((d.word1 / 32) % 60000u) / 1000u);
    if (edb_date_IsTimeOnly (d))
        std::snprintf (text, sizeof (text), "%02ld:%02ld:%02ld", hours, minutes, seconds);
    else if (edb_date_IsDateOnly (d))
        std::snprintf (text, sizeof (text), "%04ld-%02ld-%02ld", long (edb_date_Year (d)),
                       long (edb_date_Month0 (d) + 1), long (edb_date_Day (d)));
    else
        std::snprintf (text, sizeof (text), "%04ld-%02ld-%02ld %02ld:%02ld:%02ld", long (edb_date_Year (d)),
                       long (edb_date_Month0 (d) + 1), long (edb_date_Day (d)), hours, minutes, seconds);
    return edb_str_FromCString (text);
}

int32_t edb_date_Compare (const edb_Date* a, const edb_Date* b) noexcept
{
    // Two nulls are equal; a null sorts below any value.
    if (a == nullptr || b == nullptr)
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    auto sign = [] (int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    const bool ta = edb_date_IsTimeOnly (*a), tb = edb_date_IsTimeOnly (*b);
    if (! ta && ! tb)
    {
        // Both values carry a date, so the era decides first: AD sorts above BC.
        if (int r = sign (int64_t (edb_date_IsAD (*a)) - int64_t (edb_date_IsAD (*b))))
            return r;
        const int64_t years = int64_t (edb_date_Year (*a)) - edb_date_Year (*b);
        if (years != 0)
            return edb_date_IsAD (*a) ? sign (years) : -sign (years);   // BC years count backwards
        if (int r = sign (edb_date_Month0 (*a) - edb_date_Month0 (*b)))
            return r;
        if (int r = sign (edb_date_Day (*a) - edb_date_Day (*b)))
            return r;
        // When either side is date only the time is ignored, so 2024-03-15 equals 2024-03-15
        // 13:05:07.
        if (edb_date_IsDateOnly (*a) || edb_date_IsDateOnly (*b))
            return 0;
        return sign (int64_t (edb_date_Millis (*a)) - int64_t (edb_date_Millis (*b)));
    }
    // A date-only value sorts after a time-only one; the remaining mixes (time-only against
    // date-time, or two time-only values) compare milliseconds alone.
    if (edb_date_IsDateOnly (*a) && tb)
        return 1;
    if (edb_date_IsDateOnly (*b) && ta)
        return -1;
    return sign (int64_t (edb_date_Millis (*a)) - int64_t (edb_date_Millis (*b)));
}

// Counts months on the astronomical line, then clamps the day. 2024-01-31 plus one month: total
// 2024 * 12 + 0 + 1 = 24289, year 2024, month0 1, February has 29 days, so the day becomes 29.
bool edb_date_AddMonths (edb_Date in, int32_t months, edb_Date* out, bool* error) noexcept
{
    const int64_t astro = astronomicalYear (in);
    const int32_t month0 = edb_date_Month0 (in);
    const int32_t day = edb_date_Day (in);
    // A day on its month's last day stays on the last day, so 2024-02-29 plus one month is
    // 2024-03-31.
    const bool wasMonthEnd = day == monthLength (astro, month0);

    const int64_t total = astro * 12 + month0 + int64_t (months);
    int64_t year = total / 12;
    int64_t m = total % 12;
    // Division truncates toward zero, so a negative total leaves a negative remainder: total -1
    // gives year 0 and m -1, corrected to m 11 and year -1, December 2 BC.
    if (m < 0)
    {
        m += 12;
        --year;
    }
    edb_Date d = in;
    if (! setYearMonth (d, year, int32_t (m)))
        return fail (error);
    const int32_t length = monthLength (year, int32_t (m));
    const int32_t newDay = (day > length || wasMonthEnd) ? length : day;
    // Only the day bits change; the milliseconds and all flags are kept.
    d.word1 = (d.word1 & ~31u) | uint32_t (newDay);
    if (out != nullptr)
        *out = d;
    return true;
}

bool edb_date_AddDays (edb_Date in, int32_t days, edb_Date* out, bool* error) noexcept
{
    int64_t year = astronomicalYear (in);
    int32_t month0 = edb_date_Month0 (in);
    // 2024-02-27 plus 3: day 30 exceeds February's 29, so the walk gives day 1 of March.
    int64_t day = int64_t (edb_date_Day (in)) + days;
    // Walk month by month; the walk ends as soon as the year leaves the representable range,
    // so a huge count costs at most a few hundred thousand steps.
    while (day > monthLength (year, month0))
    {
        day -= monthLength (year, month0);
        if (++month0 == 12)
        {
            month0 = 0;
            if (++year > EDB_DATE_MAX_YEAR)
                return fail (error);
        }
    }
    while (day <= 0)
    {
        if (--month0 < 0)
        {
            month0 = 11;
            // 1 - 8191 = -8190 is 8191 BC, the earliest representable year.
            if (--year < 1 - EDB_DATE_MAX_YEAR)
                return fail (error);
        }
        day += monthLength (year, month0);
    }
    edb_Date d = in;
    // setYearMonth checks the final year once more and stores year, month and era.
    if (! setYearMonth (d, year, month0))
        return fail (error);
    d.word1 = (d.word1 & ~31u) | uint32_t (day);
    if (out != nullptr)
        *out = d;
    return true;
}

// Counts the rest of the earlier month, every whole month between, then the later date's day.
// 2024-01-30 to 2024-03-02: 31 - 30 = 1, plus 29 for February, plus 2, giving 32.
int32_t edb_date_DaysBetween (edb_Date a, edb_Date b) noexcept
{
    if (edb_date_IsTimeOnly (a) || edb_date_IsTimeOnly (b))
        return 0;
    const int32_t order = edb_date_Compare (&a, &b);
    // Equal values, including a date-only value against a date-time on the same day, are 0 days
    // apart.
    if (order == 0)
        return 0;
    const edb_Date& e = order < 0 ? a : b;
    const edb_Date& l = order < 0 ? b : a;
    int64_t ey = astronomicalYear (e), ly = astronomicalYear (l);
    int32_t em = edb_date_Month0 (e), lm = edb_date_Month0 (l);
    int64_t days;
    if (ey == ly && em == lm)
        days = edb_date_Day (l) - edb_date_Day (e);
    else
    {
        days = monthLength (ey, em) - edb_date_Day (e);
        for (;;)
        {
            if (++em == 12)
            {
                em = 0;
                ++ey;
            }
            // Stops on reaching the later date's month, which is counted through its day below.
            if (ey > ly || (ey == ly && em >= lm))
                break;
            days += monthLength (ey, em);
        }
        days += edb_date_Day (l);
    }
    // Very long spans are clamped to INT32_MAX.
    if (days > INT32_MAX)
        days = INT32_MAX;
    // Positive when b is the later value, negative when a is.
    return int32_t (order < 0 ? days : -days);
}
