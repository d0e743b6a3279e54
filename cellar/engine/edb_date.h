#pragma once
/*  edb_date.h: DATE values. Internal form: two 32-bit little-endian words.
      word 0: bits 19-31 year 1..8191; 15-18 month - 1; 14 era (1 AD, 0 BC, BC years count
              backwards); 13 time only; 12 date only; 11 built from text; 0-10 zero.
      word 1: bits 5-31 milliseconds since midnight (0..86399999); 0-4 day of month 1..31.
    A year is a leap year when divisible by 4 and either not by 100, or by 400 but not by
    4000 (2000 is one; 4000 and 8000 are not).  */
#include <cstdint>

struct edb_Date
{
    uint32_t word0 = 0;
    uint32_t word1 = 0;
};

constexpr uint32_t EDB_DATE_ERA_AD    = 1u << 14;
constexpr uint32_t EDB_DATE_TIME_ONLY = 1u << 13;
constexpr uint32_t EDB_DATE_DATE_ONLY = 1u << 12;
constexpr uint32_t EDB_DATE_FROM_TEXT = 1u << 11;
constexpr int32_t  EDB_DATE_MAX_YEAR  = 8191;

/** Reads the 8 bytes of a DATE value; writes them. */
edb_Date edb_date_Read (const uint8_t* bytes) noexcept;
void edb_date_Write (uint8_t* bytes, edb_Date date) noexcept;

/** Field access. */
inline int32_t edb_date_Year (edb_Date d) noexcept      { return int32_t (d.word0 >> 19); }
inline int32_t edb_date_Month0 (edb_Date d) noexcept    { return int32_t ((d.word0 >> 15) & 15); }
inline bool edb_date_IsAD (edb_Date d) noexcept         { return (d.word0 & EDB_DATE_ERA_AD) != 0; }
inline bool edb_date_IsTimeOnly (edb_Date d) noexcept   { return (d.word0 & EDB_DATE_TIME_ONLY) != 0; }
inline bool edb_date_IsDateOnly (edb_Date d) noexcept   { return (d.word0 & EDB_DATE_DATE_ONLY) != 0; }
inline int32_t edb_date_Day (edb_Date d) noexcept       { return int32_t (d.word1 & 31); }
inline uint32_t edb_date_Millis (edb_Date d) noexcept   { return d.word1 >> 5; }

/** 1 January of year 1 AD, 00:00:00.000 (word 0 0x00084800, word 1 1). */
edb_Date edb_date_Default() noexcept;
bool edb_date_IsLeapYear (int32_t year) noexcept;
/** Length of month month0 (0..11) in year. */
int32_t edb_date_DaysInMonth (int32_t month0, int32_t year) noexcept;

/** Parses date text: "Y-M-D" (date only), "h:m:s" (time only) or six fields (date-time);
    separators ' ', '.', '/', ':', '-'. 8-bit text only: a 16-bit string gives false without
    an error. A malformed text reports -6498, sets *error (when given) and gives false.
    A null string gives false without an error. */
bool edb_date_Parse (const uint8_t* text, edb_Date* out, bool* error) noexcept;
/** The same on a zero-terminated 8-bit C string. */
bool edb_date_ParseC (const char* text, edb_Date* out, bool* error) noexcept;

/** "YYYY-MM-DD", "hh:mm:ss" or "YYYY-MM-DD hh:mm:ss" as an engine string. */
uint8_t* edb_date_Format (edb_Date date) noexcept;

/** Order of two DATE values (-1, 0, 1); a null (pointer) is smaller than any value. */
int32_t edb_date_Compare (const edb_Date* a, const edb_Date* b) noexcept;

/** Date arithmetic of the built-in functions; false (with -6498 reported and *error set)
    when the year leaves 1..8191. */
bool edb_date_AddDays (edb_Date in, int32_t days, edb_Date* out, bool* error) noexcept;
bool edb_date_AddMonths (edb_Date in, int32_t months, edb_Date* out, bool* error) noexcept;
/** Days from a to b (positive when b is later); 0 when either is time only. */
int32_t edb_date_DaysBetween (edb_Date a, edb_Date b) noexcept;
