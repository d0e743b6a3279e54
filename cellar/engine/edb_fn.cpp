/*  edb_fn.cpp: the arithmetic operators and named built-in functions of the operator table.
    Integer results wrap in their width and integer division truncates toward zero; a null
    argument gives a null result with no error unless a function says otherwise. String
    results keep the string invariants: a result is 16-bit only when a 16-bit operand took
    part and it holds a unit of 128 or more.  */
#include "cellar/engine/edb_fn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#include "cellar/engine/edb_date.h"
#include "cellar/engine/edb_errors.h"
#include "cellar/engine/edb_heap.h"
#include "cellar/engine/edb_le.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_str.h"

namespace
{
// Views an argument or string pointer as bytes so the edb_le_, edb_str_ and edb_date_ readers can
// take it.
const uint8_t* b (const void* p) noexcept { return static_cast<const uint8_t*> (p); }

// Raises the error on the current runtime context, then sets the caller's flag when one was
// passed; make passes no flag, so its errors never set a caller's flag.
void report (int32_t code, bool* error, const char* text) noexcept
{
    edb_rt_Error (edb_rt_CurrentContext(), code, text);
    if (error != nullptr)
        *error = true;
}

/** The result slot, allocated when the caller gives none. */
uint8_t* slot (void* result, size_t size) noexcept
{
    // String functions ignore this slot and build new strings; only the fixed-size put helpers
    // below use it.
    return result != nullptr ? static_cast<uint8_t*> (result) : static_cast<uint8_t*> (edb_heap_Alloc (size));
}

// The put helpers share one pattern: take the caller's slot or a fresh one of the value's size,
// write the value, and return the slot. When the allocation yields null the write is skipped and
// null is passed on as the result.
void* putI32 (void* result, int32_t v) noexcept
{
    uint8_t* out = slot (result, 4);
    if (out != nullptr)
        edb_le_PutI32 (out, v);
    return out;
}

void* putI16 (void* result, int16_t v) noexcept
{
    uint8_t* out = slot (result, 2);
    if (out != nullptr)
        edb_le_PutI16 (out, v);
    return out;
}

void* putF64 (void* result, double v) noexcept
{
    uint8_t* out = slot (result, 8);
    if (out != nullptr)
        edb_le_PutF64 (out, v);
    return out;
}

// A date needs 8 bytes and is written through edb_date_Write rather than a plain integer store.
void* putDate (void* result, edb_Date d) noexcept
{
    uint8_t* out = slot (result, 8);
    if (out != nullptr)
        edb_date_Write (out, d);
    return out;
}

// Readers for operands already known to be non-null; every entry point checks for null before
// calling them.
int32_t i32 (const void* p) noexcept { return edb_le_I32 (b (p)); }
int16_t i16 (const void* p) noexcept { return edb_le_I16 (b (p)); }
double f64 (const void* p) noexcept { return edb_le_F64 (b (p)); }

// The exact 64-bit result is cut to its low 32 bits through unsigned types, so 2147483647 + 1 =
// 2147483648 comes back as -2147483648.
int32_t wrap32 (int64_t v) noexcept { return int32_t (uint32_t (uint64_t (v))); }
// Same cut to 16 bits: 32767 + 1 = 32768 becomes -32768, and 300 * 300 = 90000 becomes 90000 -
// 65536 = 24464.
int16_t wrap16 (int64_t v) noexcept { return int16_t (uint16_t (uint64_t (v))); }

// ---- units of strings ------------------------------------------------------------------

using Units = std::vector<uint16_t>;

// Copies each unit as edb_str_Unit reports it, for every kind of string, so the string functions
// work on one representation and rebuild the kind with make. The vector can throw bad_alloc, which
// is why its callers run inside guarded.
Units unitsOf (const uint8_t* s)
{
    Units u (edb_str_Length (s));
    for (size_t i = 0; i < u.size(); ++i)
        u[i] = edb_str_Unit (s, i);
    return u;
}

// Both tests are false for null, so optional arguments can be passed without a separate check.
bool isWide (const uint8_t* s) noexcept { return s != nullptr && edb_str_Kind (s) == EDB_STR_KIND_TEXT16; }
bool isBinary (const uint8_t* s) noexcept { return s != nullptr && edb_str_Kind (s) == EDB_STR_KIND_BINARY; }

/** Builds a string of units: 16-bit (narrowed when all units are below 128) when wide,
    binary bytes when binary, else 8-bit text. */
uint8_t* make (const Units& u, bool wide, bool binary = false)
{
    // An over-long result raises a conversion error and gives null. No flag is passed to report,
    // so the caller's error flag stays unset.
    if (u.size() > EDB_STR_MAX_TOTAL)
    {
        report (EDB_ERR_CONVERSION, nullptr, "string too long");
        return nullptr;
    }
    // Wide output goes to edb_str_Make as 16-bit text unchanged.
    if (wide)
    {
        std::u16string w (u.begin(), u.end());
        return edb_str_Make (nullptr, w.data(), w.size(), EDB_STR_KIND_TEXT16);
    }
    // Each unit is cut to a byte here, so a caller must ask for wide whenever a 16-bit operand
    // contributed units. Binary output is produced only when the caller asks for it.
    std::vector<uint8_t> bytes (u.begin(), u.end());
    return edb_str_Make (bytes.data(), nullptr, bytes.size(), binary ? EDB_STR_KIND_BINARY : EDB_STR_KIND_TEXT8);
}

/** Runs a string function, turning an allocation failure into a null result. */
template <typename F>
void* guarded (F&& f) noexcept
{
    // The entry points are noexcept, so every exception from building units must stop here.
    // Allocation failure is reported as out of memory; any other exception gives null with no
    // report.
    try
    {
        return f();
    }
    catch (const std::bad_alloc&)
    {
        edb_rt_OutOfMemory (edb_rt_CurrentContext());
        return nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

// Only space, tab, line feed and carriage return count as blanks; other control bytes make the
// number text invalid.
bool isBlank (uint8_t c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/** Text of a VARCHAR argument for the number conversions: 0 = null/none without error,
    1 = text in [p, p + n), 2 = 16-bit text (the conversion gives 0). */
int textArgument (const void* a, const uint8_t*& p, size_t& n) noexcept
{
    // 16-bit text returns 2 before its payload is read, so p and n are set only for the case that
    // returns 1.
    if (a == nullptr)
        return 0;
    if (edb_str_Kind (b (a)) == EDB_STR_KIND_TEXT16)
        return 2;
    p = edb_str_Payload (b (a));
    n = edb_str_PayloadBytes (b (a));
    return 1;
}

/** Finds the first occurrence of needle in hay at or after from; SIZE_MAX when none. */
size_t findUnits (const Units& hay, const Units& needle, size_t from) noexcept
{
    // An empty needle never matches. A from past the last possible start makes the loop run zero
    // times. Example: hay "abcab", needle "ab", from 1 tries i = 1, 2, 3 and returns 3.
    if (needle.empty() || needle.size() > hay.size())
        return SIZE_MAX;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i)
    {
        size_t k = 0;
        while (k < needle.size() && hay[i + k] == needle[k])
            ++k;
        if (k == needle.size())
            return i;
    }
    return SIZE_MAX;
}
}

// ---- arithmetic ------------------------------------------------------------------------

void* edb_fn_AddInt32 (const void* const* a, void* r, bool*) noexcept
{ return a[0] && a[1] ? putI32 (r, wrap32 (int64_t (i32 (a[0])) + i32 (a[1]))) : nullptr; }
// Each operand is widened to 64 bits, so the sum, difference or product is exact before wrap32
// cuts it. A null operand gives null with no error; these entry points never use the error flag.
void* edb_fn_SubInt32 (const void* const* a, void* r, bool*) noexcept
{ return a[0] && a[1] ? putI32 (r, wrap32 (int64_t (i32 (a[0])) - i32 (a[1]))) : nullptr; }
// A product of two 32-bit values is at most 2^62 in magnitude, so it fits in 64 bits before
// wrapping.
void* edb_fn_MulInt32 (const void* const* a, void* r, bool*) noexcept
{ return a[0] && a[1] ? putI32 (r, wrap32 (int64_t (i32 (a[0])) * i32 (a[1]))) : nullptr; }
// A zero divisor is checked before dividing and reports through the caller's flag. C++ division
// truncates toward zero, so -7 / 2 gives -3.
void* edb_fn_DivInt32 (const void* const* a, void* r, bool* e) noexcept
{
    if (! a[0] || ! a[1])
        return nullptr;
    if (i32 (a[1]) == 0)
    {
        report (EDB_ERR_DIVISION_BY_ZERO, e, "division by zero");
        return nullptr;
    }
    return putI32 (r, wrap32 (int64_t (i32 (a[0])) / i32 (a[1])));   // INT32_MIN / -1 wraps
}
// The 16-bit operators follow the same widen, compute and wrap path, but read and write 2-byte
// values.
void* edb_fn_AddInt16 (const void* const* a, void* r, bool*) noexcept
{ return a[0] && a[1] ? putI16 (r, wrap16 (int64_t (i16 (a[0])) + i16 (a[1]))) : nullptr; }
void* edb_fn_SubInt16 (const void* const* a, void* r, bool*) noexcept
{ return a[0] && a[1] ? putI16 (r, wrap16 (int64_t (i16 (a[0])) - i16 (a[1]))) : nullptr; }
void* edb_fn_MulInt16 (const void* const* a, void* r, bool*) noexcept
{ return a[0] && a[1] ? putI16 (r, wrap16 (int64_t (i16 (a[0])) * i16 (a[1]))) : nullptr; }
// -32768 / -1 is computed as 32768 in 64 bits and wrap16 turns it back into -32768.
void* edb_fn_DivInt16 (const void* const* a, void* r, bool* e) noexcept
{
    if (! a[0] || ! a[1])
        return nullptr;
    if (i16 (a[1]) == 0)
    {
        report (EDB_ERR_DIVISION_BY_ZERO, e, "division by zero");
        return nullptr;
    }
    return putI16 (r, wrap16 (int64_t (i16 (a[0])) / i16 (a[1])));
}

namespace
{
// Chosen at compile time, so each float entry point gets its own switch with a single live branch.
enum Arith { Add, Sub, Mul, Div };

// Only division checks its operand. y == 0.0 also holds for -0.0. Overflow from add or multiply
// gives an infinite result with no error.
template <Arith op>
void* floatOp (double x, double y, void* r, bool* e) noexcept
{
    switch (op)
    {
        case Add: return putF64 (r, x + y);
        case Sub: return putF64 (r, x - y);
        case Mul: return putF64 (r, x * y);
        case Div:
            if (y == 0.0)
            {
                report (EDB_ERR_DIVISION_BY_ZERO, e, "division by zero");
                return nullptr;
            }
            return putF64 (r, x / y);
    }
    return nullptr;
}

// The two flags pick, per operand, whether it is read as a 4-byte INT32 or an 8-byte double. An
// INT32 converts to double exactly, so all twelve mixed entry points share one path.
template <Arith op, bool leftInt, bool rightInt>
void* mixed (const void* const* a, void* r, bool* e) noexcept
{
    if (! a[0] || ! a[1])
        return nullptr;
    const double x = leftInt ? double (i32 (a[0])) : f64 (a[0]);
    const double y = rightInt ? double (i32 (a[1])) : f64 (a[1]);
    return floatOp<op> (x, y, r, e);
}
}

// Each of these instantiates mixed with its operator and operand layout; for example, AddIF reads
// its left operand as INT32 and its right as double.
void* edb_fn_AddIF (const void* const* a, void* r, bool* e) noexcept { return mixed<Add, true, false> (a, r, e); }
void* edb_fn_AddFI (const void* const* a, void* r, bool* e) noexcept { return mixed<Add, false, true> (a, r, e); }
void* edb_fn_AddFF (const void* const* a, void* r, bool* e) noexcept { return mixed<Add, false, false> (a, r, e); }
void* edb_fn_SubIF (const void* const* a, void* r, bool* e) noexcept { return mixed<Sub, true, false> (a, r, e); }
void* edb_fn_SubFI (const void* const* a, void* r, bool* e) noexcept { return mixed<Sub, false, true> (a, r, e); }
void* edb_fn_SubFF (const void* const* a, void* r, bool* e) noexcept { return mixed<Sub, false, false> (a, r, e); }
void* edb_fn_MulIF (const void* const* a, void* r, bool* e) noexcept { return mixed<Mul, true, false> (a, r, e); }
void* edb_fn_MulFI (const void* const* a, void* r, bool* e) noexcept { return mixed<Mul, false, true> (a, r, e); }
void* edb_fn_MulFF (const void* const* a, void* r, bool* e) noexcept { return mixed<Mul, false, false> (a, r, e); }
void* edb_fn_DivIF (const void* const* a, void* r, bool* e) noexcept { return mixed<Div, true, false> (a, r, e); }
void* edb_fn_DivFI (const void* const* a, void* r, bool* e) noexcept { return mixed<Div, false, true> (a, r, e); }
void* edb_fn_DivFF (const void* const* a, void* r, bool* e) noexcept { return mixed<Div, false, false> (a, r, e); }

namespace
{
// Negation is done in 64 bits, so negating INT32_MIN gives 2147483648 instead of overflowing, and
// the range check then rejects it with a conversion error. Without negation the value is always in
// range.
void* addDays (const void* date, const void* days, bool negate, void* r, bool* e) noexcept
{
    if (date == nullptr || days == nullptr)
        return nullptr;
    const int64_t n = negate ? -int64_t (i32 (days)) : int64_t (i32 (days));
    if (n < INT32_MIN || n > INT32_MAX)
    {
        report (EDB_ERR_CONVERSION, e, "date out of range");
        return nullptr;
    }
    edb_Date d;
    // The caller's flag is passed into edb_date_AddDays; when it returns false the result is null.
    if (! edb_date_AddDays (edb_date_Read (b (date)), int32_t (n), &d, e))
        return nullptr;
    return putDate (r, d);
}
}

void* edb_fn_AddDateDays (const void* const* a, void* r, bool* e) noexcept { return addDays (a[0], a[1], false, r, e); }
// The operands are swapped so that days + date shares the date + days path.
void* edb_fn_AddDaysDate (const void* const* a, void* r, bool* e) noexcept { return addDays (a[1], a[0], false, r, e); }
// Subtraction is addition of the negated day count.
void* edb_fn_SubDateDays (const void* const* a, void* r, bool* e) noexcept { return addDays (a[0], a[1], true, r, e); }

// ---- conversions -----------------------------------------------------------------------

void* edb_fn_ToStrInt32 (const void* const* a, void*, bool*) noexcept
{
    // String results come from edb_str_FromInt as a new string; the result slot is unused.
    return a[0] != nullptr ? edb_str_FromInt (i32 (a[0])) : nullptr;
}

// NaN and infinities have no text and raise a conversion error through the caller's flag.
void* edb_fn_ToStrFloat64 (const void* const* a, void*, bool* e) noexcept
{
    if (a[0] == nullptr)
        return nullptr;
    double v = f64 (a[0]);
    if (! std::isfinite (v))
    {
        report (EDB_ERR_CONVERSION, e, "number has no decimal text");
        return nullptr;
    }
    // Magnitudes below 1e-15, including -0.0, give "0" directly. Without this, a value like 7e-16
    // would round up to 0.000000000000001 in the %.15f text.
    if (std::fabs (v) < 1e-15)
        return edb_str_FromCString ("0");
    // Fifteen fraction digits, rounded, then trailing zeros and a bare "." removed: the text
    // a digit-by-digit walk with a 1e-15 lift and a 2e-15 stop aims at, without the drift such
    // a walk shows on large values with a fraction (1234567.125 stays 1234567.125).
    const int length = std::snprintf (nullptr, 0, "%.15f", v);
    // The first snprintf only measures the text. A non-positive length gives null with no error.
    if (length <= 0)
        return nullptr;
    // One extra byte holds snprintf's terminator; the resize then drops it.
    std::string text (size_t (length) + 1, '\0');
    std::snprintf (text.data(), text.size(), "%.15f", v);
    text.resize (size_t (length));
    // %.15f always writes a point and 15 fraction digits, so stripping stops at a non-zero
    // fraction digit or at the point and never eats integer digits. Examples: 2.5 becomes
    // "2.500000000000000" and then "2.5"; 3.0 becomes "3." and then "3".
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    // A negative value whose digits all rounded to zero would otherwise keep its sign.
    if (text == "-0")
        text = "0";
    return edb_str_FromCString (text.c_str());
}

void* edb_fn_ToStrDate (const void* const* a, void*, bool*) noexcept
{
    return a[0] != nullptr ? edb_date_Format (edb_date_Read (b (a[0]))) : nullptr;
}

// The fraction is cut toward zero before the range test, so 2147483647.9 is accepted as
// 2147483647. The test is written negated so that a NaN, which fails both comparisons, is also
// rejected.
void* edb_fn_ToIntFloat64 (const void* const* a, void* r, bool* e) noexcept
{
    if (a[0] == nullptr)
        return nullptr;
    const double v = std::trunc (f64 (a[0]));
    if (! (v >= -2147483648.0 && v <= 2147483647.0))
    {
        report (EDB_ERR_CONVERSION, e, "number outside the INT32 range");
        return nullptr;
    }
    return putI32 (r, int32_t (v));
}

void* edb_fn_ToIntInt16 (const void* const* a, void* r, bool*) noexcept
{
    // Widening a 16-bit value to 32 bits is exact and never fails.
    return a[0] != nullptr ? putI32 (r, int32_t (i16 (a[0]))) : nullptr;
}

// Accepts optional blanks, an optional '-', digits, then optional blanks; '+' and inner blanks are
// invalid. Example: " -0042 " skips the blanks, sets negative, skips "00", reads 42 and gives -42.
void* edb_fn_ToIntText (const void* const* a, void* r, bool* e) noexcept
{
    const uint8_t* p = nullptr;
    size_t n = 0;
    switch (textArgument (a[0], p, n))
    {
        case 0: return nullptr;
        // 16-bit text is not parsed and gives 0.
        case 2: return putI32 (r, 0);
        default: break;
    }
    size_t i = 0;
    while (i < n && isBlank (p[i]))
        ++i;
    if (i == n)
        return nullptr;                     // blanks only: none, no error
    bool negative = false;
    if (p[i] == '-')
    {
        negative = true;
        ++i;
    }
    // Leading zeros are skipped before the digit loop.
    while (i < n && p[i] == '0')
        ++i;
    size_t end = n;
    // Trailing blanks are cut so they are not seen as invalid digits; a blank between digits still
    // is.
    while (end > i && isBlank (p[end - 1]))
        --end;
    int64_t value = 0;
    for (size_t k = i; k < end; ++k)
    {
        if (p[k] < '0' || p[k] > '9')
        {
            report (EDB_ERR_CONVERSION, e, "invalid integer text");
            return nullptr;
        }
        value = value * 10 + (p[k] - '0');
        // Accumulation stops as soon as the value passes 2147483648, so a long digit run cannot
        // overflow 64 bits. 2147483648 itself is let through here because it is valid when
        // negative.
        if (value > 2147483648LL)
        {
            report (EDB_ERR_CONVERSION, e, "integer out of range");
            return nullptr;
        }
    }
    // The limit depends on the sign: "-2147483648" passes, "2147483648" is out of range.
    if (value > (negative ? 2147483648LL : 2147483647LL))
    {
        report (EDB_ERR_CONVERSION, e, "integer out of range");
        return nullptr;
    }
    // value is at most 2^31, so negating it in 64 bits and narrowing fits INT32.
    return putI32 (r, int32_t (negative ? -value : value));
}

void* edb_fn_ToShort (const void* const* a, void* r, bool*) noexcept
{
    // Keeps the low 16 bits without an error: 70000 becomes 70000 - 65536 = 4464.
    return a[0] != nullptr ? putI16 (r, wrap16 (i32 (a[0]))) : nullptr;
}

void* edb_fn_ToFloatInt32 (const void* const* a, void* r, bool*) noexcept
{
    // Every INT32 converts to double exactly.
    return a[0] != nullptr ? putF64 (r, double (i32 (a[0]))) : nullptr;
}

// Uses the same blank and sign rules as ToIntText, with at most one decimal point and no exponent.
// The value is built as an integer mantissa times a power of ten, and a 16-bit argument gives 0.0.
void* edb_fn_ToFloatText (const void* const* a, void* r, bool* e) noexcept
{
    const uint8_t* p = nullptr;
    size_t n = 0;
    switch (textArgument (a[0], p, n))
    {
        case 0: return nullptr;
        case 2: return putF64 (r, 0.0);
        default: break;
    }
    size_t i = 0;
    while (i < n && isBlank (p[i]))
        ++i;
    if (i == n)
        return nullptr;
    bool negative = false;
    if (p[i] == '-')
    {
        negative = true;
        ++i;
    }
    size_t end = n;
    while (end > i && isBlank (p[end - 1]))
        --end;
    // Eighteen decimal digits stay below 10^18, which fits in int64.
    int64_t mantissa = 0;
    int kept = 0;                       // significant digits kept (at most 18)
    int64_t scale = 0;                  // power of ten applied to the mantissa
    bool point = false, started = false;
    for (size_t k = i; k < end; ++k)
    {
        const uint8_t c = p[k];
        if (c == '.')
        {
            if (point)
            {
                report (EDB_ERR_CONVERSION, e, "invalid number text");
                return nullptr;
            }
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
        {
            report (EDB_ERR_CONVERSION, e, "invalid number text");
            return nullptr;
        }
        if (c != '0')
            started = true;
        // Zeros before the first non-zero digit are not kept. After the point each one lowers the
        // scale, so "0.005" ends with mantissa 5 and scale -3, which is 5 / 1e3.
        if (! started)
        {
            if (point)
                --scale;                // leading zeros after the point
            continue;
        }
        // Past 18 kept digits, integer digits still raise the scale while fraction digits are
        // dropped, so excess precision is truncated rather than rounded. Example: "12.5" gives
        // mantissa 125 with scale -1.
        if (kept < 18)
        {
            mantissa = mantissa * 10 + (c - '0');
            ++kept;
            if (point)
                --scale;
        }
        else if (! point)
            ++scale;                    // a dropped integer digit still counts
        // Far past any double; held there so a very long text is still checked to its end.
        scale = std::max<int64_t> (-100000, std::min<int64_t> (scale, 100000));
    }
    // The nine powers below multiply to at most 1e511 (1 + 2 + ... + 256 = 511), so the scale is
    // limited to that. A zero mantissa skips the check, so any run of zeros gives 0.
    if (mantissa != 0 && (scale > 511 || scale < -511))
    {
        report (EDB_ERR_CONVERSION, e, "number out of range");
        return nullptr;
    }
    // The scale's magnitude is built from its binary digits: 13 = 8 + 4 + 1 uses 1e8 * 1e4 * 1e1.
    static const double powers[] = { 1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256 };
    double factor = 1.0;
    const int64_t magnitude = scale < 0 ? -scale : scale;
    for (int bit = 0; bit < 9; ++bit)
        if ((magnitude >> bit) & 1)
            factor *= powers[bit];
    double v = double (mantissa);
    // A negative scale divides and a positive one multiplies, so the sign of the scale picks the
    // direction.
    if (mantissa != 0)
        v = scale < 0 ? v / factor : v * factor;
    // A factor that overflowed makes a positive-scale result infinite, which is rejected here; for
    // example, "1" followed by 400 zeros.
    if (! std::isfinite (v))
    {
        report (EDB_ERR_CONVERSION, e, "number out of range");
        return nullptr;
    }
    // The sign is applied last, to the unsigned magnitude.
    return putF64 (r, negative ? -v : v);
}

void* edb_fn_ToDate (const void* const* a, void* r, bool* e) noexcept
{
    if (a[0] == nullptr)
        return nullptr;
    edb_Date d;
    // Parsing and its errors are delegated to edb_date_Parse together with the caller's flag.
    if (! edb_date_Parse (b (a[0]), &d, e))
        return nullptr;
    return putDate (r, d);
}

// ---- dates -----------------------------------------------------------------------------

void* edb_fn_AddDays (const void* const* a, void* r, bool* e) noexcept { return addDays (a[0], a[1], false, r, e); }

void* edb_fn_AddMonths (const void* const* a, void* r, bool* e) noexcept
{
    if (a[0] == nullptr || a[1] == nullptr)
        return nullptr;
    edb_Date d;
    // The month count is passed unchecked; any range failure is left to edb_date_AddMonths.
    if (! edb_date_AddMonths (edb_date_Read (b (a[0])), i32 (a[1]), &d, e))
        return nullptr;
    return putDate (r, d);
}

// A time-only value gives null with no error.
void* edb_fn_Trunc (const void* const* a, void* r, bool*) noexcept
{
    if (a[0] == nullptr)
        return nullptr;
    edb_Date d = edb_date_Read (b (a[0]));
    if (edb_date_IsTimeOnly (d))
        return nullptr;
    // Rebuilds the value as date-only: flags for date-only and from-text are set, the time-only
    // flag and the bits under 0x7FF are cleared, and word1 is replaced by edb_date_Day.
    d.word0 = (d.word0 & ~(EDB_DATE_TIME_ONLY | 0x7FFu)) | EDB_DATE_DATE_ONLY | EDB_DATE_FROM_TEXT;
    d.word1 = uint32_t (edb_date_Day (d));
    return putDate (r, d);
}

void* edb_fn_LastDay (const void* const* a, void* r, bool*) noexcept
{
    if (a[0] == nullptr)
        return nullptr;
    edb_Date d = edb_date_Read (b (a[0]));
    // The month length comes from the value's own month and year.
    const int32_t length = edb_date_DaysInMonth (edb_date_Month0 (d), edb_date_Year (d));
    // Only the bits under mask 31 of word1 are replaced, so the rest of word1 is kept.
    d.word1 = (d.word1 & ~31u) | uint32_t (length);
    return putDate (r, d);
}

void* edb_fn_DaysBetween (const void* const* a, void* r, bool*) noexcept
{
    if (a[0] == nullptr || a[1] == nullptr)
        return nullptr;
    // Argument order is passed through unchanged, and no error flag is involved.
    return putI32 (r, edb_date_DaysBetween (edb_date_Read (b (a[0])), edb_date_Read (b (a[1]))));
}

// ---- strings ---------------------------------------------------------------------------

void* edb_fn_Substr (const void* const* a, void*, bool*) noexcept
{
    // Null, zero or negative start or length arguments give an empty string of the source's kind,
    // not null; only a null source string gives null.
    return guarded ([&]() -> void* {
        const uint8_t* s = b (a[0]);
        if (s == nullptr)
            return nullptr;
        const Units u = unitsOf (s);
        const int64_t length = int64_t (u.size());
        auto empty = [&] { return make ({}, isWide (s), isBinary (s)); };
        if (a[1] == nullptr || a[2] == nullptr || i32 (a[2]) <= 0)
            return empty();
        int64_t start = i32 (a[1]);
        // Start 0 is treated the same as 1.
        if (start == 0)
            start = 1;
        // On "hello" (length 5), start -2 becomes 4.
        if (start < 0)
            start = length + start + 1;     // -1 is the last unit
        // On length 5, start -6 becomes 0 and gives an empty string.
        if (start < 1 || start > length)
            return empty();                 // also a negative start reaching before the first unit
        // The count is clipped to what remains: "hello" with start 4 and count 10 takes min(10, 2)
        // = 2 units, "lo".
        const int64_t count = std::min<int64_t> (i32 (a[2]), length - start + 1);
        const Units part (u.begin() + (start - 1), u.begin() + (start - 1 + count));
        return make (part, isWide (s), isBinary (s));
    });
}

namespace
{
// Shifts down by 32 for 'a' to 'z', 224 to 246 and 248 to 254; 247 and 255 stay as they are.
uint16_t upper (uint16_t c) noexcept
{
    if ((c >= 'a' && c <= 'z') || (c >= 224 && c <= 246) || (c >= 248 && c <= 254))
        return uint16_t (c - 32);
    return c;
}

// The mirror of upper: 'A' to 'Z', 192 to 214 and 216 to 222 shift up by 32, and 215 is left
// unchanged.
uint16_t lower (uint16_t c) noexcept
{
    if ((c >= 'A' && c <= 'Z') || (c >= 192 && c <= 214) || (c >= 216 && c <= 222))
        return uint16_t (c + 32);
    return c;
}

// Binary strings are copied unchanged. Otherwise each unit is mapped and the result keeps the
// source's width.
template <typename Map>
void* mapUnits (const void* arg, Map map) noexcept
{
    return guarded ([&]() -> void* {
        const uint8_t* s = b (arg);
        if (s == nullptr)
            return nullptr;
        if (isBinary (s))
            return edb_str_Copy (s);
        Units u = unitsOf (s);
        for (auto& c : u)
            c = map (c);
        return make (u, isWide (s));
    });
}
}

void* edb_fn_Upper (const void* const* a, void*, bool*) noexcept { return mapUnits (a[0], upper); }
void* edb_fn_Lower (const void* const* a, void*, bool*) noexcept { return mapUnits (a[0], lower); }

// When one side is null the other is copied, and both null gives null. The result is 16-bit when
// either side is, and binary only when both are, so binary plus 8-bit text yields 8-bit text.
void* edb_fn_Concat (const void* const* a, void*, bool*) noexcept
{
    return guarded ([&]() -> void* {
        const uint8_t* x = b (a[0]);
        const uint8_t* y = b (a[1]);
        if (x == nullptr && y == nullptr)
            return nullptr;
        if (x == nullptr || y == nullptr)
            return edb_str_Copy (x != nullptr ? x : y);
        Units u = unitsOf (x);
        const Units v = unitsOf (y);
        u.insert (u.end(), v.begin(), v.end());
        return make (u, isWide (x) || isWide (y), isBinary (x) && isBinary (y));
    });
}

void* edb_fn_Length (const void* const* a, void* r, bool*) noexcept
{
    if (a[0] == nullptr)
        return nullptr;
    // Counts units as edb_str_Length gives them, the same count unitsOf uses.
    return putI32 (r, int32_t (edb_str_Length (b (a[0]))));
}

void* edb_fn_Ascii (const void* const* a, void* r, bool*) noexcept
{
    // An empty string gives null rather than a code.
    if (a[0] == nullptr || edb_str_Length (b (a[0])) == 0)
        return nullptr;
    return putI32 (r, int32_t (edb_str_Unit (b (a[0]), 0)));
}

namespace
{
// Codes below 0 or above the limit raise a conversion error. Code 0 gives an empty 8-bit string,
// and any other code becomes a one-unit 16-bit string built through the same path as make.
void* character (const void* arg, int32_t limit, bool* e) noexcept
{
    if (arg == nullptr)
        return nullptr;
    const int32_t c = i32 (arg);
    if (c < 0 || c > limit)
    {
        report (EDB_ERR_CONVERSION, e, "character code out of range");
        return nullptr;
    }
    if (c == 0)
        return edb_str_Make (nullptr, nullptr, 0, EDB_STR_KIND_TEXT8);
    const char16_t unit = char16_t (c);
    return edb_str_Make (nullptr, &unit, 1, EDB_STR_KIND_TEXT16);
}
}

// Chr allows codes 0 to 127; NChr allows 0 to 65535.
void* edb_fn_Chr (const void* const* a, void*, bool* e) noexcept { return character (a[0], 127, e); }
void* edb_fn_NChr (const void* const* a, void*, bool* e) noexcept { return character (a[0], 65535, e); }

// A word is a run of letters, and only its first letter is raised; the other letters are left as
// they are, so "hELLO wORLD" becomes "HELLO WORLD". Binary strings are copied unchanged.
void* edb_fn_InitCap (const void* const* a, void*, bool*) noexcept
{
    return guarded ([&]() -> void* {
        const uint8_t* s = b (a[0]);
        if (s == nullptr)
            return nullptr;
        if (isBinary (s))
            return edb_str_Copy (s);
        const bool wide = isWide (s);
        auto isLetter = [wide] (uint16_t c) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                return true;
            // Only 16-bit text counts the ranges from 192 and units above 256 as letters, and
            // upper leaves units above 256 unchanged.
            return wide && ((c >= 192 && c <= 214) || (c >= 216 && c <= 246) || (c >= 248 && c <= 254) || c > 256);
        };
        Units u = unitsOf (s);
        bool inWord = false;
        for (auto& c : u)
        {
            const bool letter = isLetter (c);
            if (letter && ! inWord)
                c = wide ? upper (c) : ((c >= 'a' && c <= 'z') ? uint16_t (c - 32) : c);
            inWord = letter;
        }
        return make (u, wide);
    });
}

namespace
{
// argCount decides whether start and occurrence are read, with both defaulting to 1. A null
// argument, start 0 or an occurrence of 0 or less gives null; a string that is not found gives -1.
void* instr (const void* const* a, int argCount, void* r) noexcept
{
    return guarded ([&]() -> void* {
        if (a[0] == nullptr || a[1] == nullptr)
            return nullptr;
        int64_t start = 1, occurrence = 1;
        if (argCount >= 3)
        {
            if (a[2] == nullptr)
                return nullptr;
            start = i32 (a[2]);
        }
        if (argCount >= 4)
        {
            if (a[3] == nullptr)
                return nullptr;
            occurrence = i32 (a[3]);
        }
        if (start == 0 || occurrence <= 0)
            return nullptr;
        const Units s = unitsOf (b (a[0]));
        const Units search = unitsOf (b (a[1]));
        const int64_t length = int64_t (s.size());
        // A negative start counts from the end, but the search still runs forward from there.
        if (start < 0)
            start = length + start + 1;
        if (search.empty() || search.size() > s.size() || start < 1 || start > length)
            return putI32 (r, -1);
        size_t from = size_t (start - 1);
        for (;;)
        {
            const size_t at = findUnits (s, search, from);
            if (at == SIZE_MAX)
                return putI32 (r, -1);
            if (--occurrence == 0)
                return putI32 (r, int32_t (at + 1));
            // Resuming one unit after a match counts overlapping matches: "aaaa" searched for "aa"
            // with occurrence 2 gives 2.
            from = at + 1;
        }
    });
}
}

void* edb_fn_Instr2 (const void* const* a, void* r, bool*) noexcept { return instr (a, 2, r); }
void* edb_fn_Instr3 (const void* const* a, void* r, bool*) noexcept { return instr (a, 3, r); }
void* edb_fn_Instr4 (const void* const* a, void* r, bool*) noexcept { return instr (a, 4, r); }

namespace
{
// A target length no greater than the current length, or an empty pad, returns the string
// unchanged, never cut. The pad cycles, so "ab" left-padded to 5 with "xy" gets fill "xyx" and
// becomes "xyxab".
void* pad (const void* sArg, const void* nArg, const uint8_t* padString, bool left, bool* e) noexcept
{
    return guarded ([&]() -> void* {
        const uint8_t* s = b (sArg);
        if (s == nullptr || nArg == nullptr || padString == nullptr)
            return nullptr;
        const int64_t n = i32 (nArg);
        const Units u = unitsOf (s);
        const Units p = unitsOf (padString);
        if (int64_t (u.size()) >= n || p.empty())
            return edb_str_Copy (s);
        // Lengths above EDB_STR_MAX_TOTAL / 2 raise a conversion error through the caller's flag
        // before any fill is built.
        if (n > int64_t (EDB_STR_MAX_TOTAL / 2))
        {
            report (EDB_ERR_CONVERSION, e, "padded string too long");
            return nullptr;
        }
        Units fill (size_t (n) - u.size());
        for (size_t i = 0; i < fill.size(); ++i)
            fill[i] = p[i % p.size()];
        Units out = left ? fill : u;
        const Units& tail = left ? u : fill;
        out.insert (out.end(), tail.begin(), tail.end());
        return make (out, isWide (s) || isWide (padString));
    });
}

// A static one-space string, used as the default pad and trim set; it stays valid for the whole
// run.
const uint8_t* oneSpace() noexcept
{
    static const uint8_t space[2] = { 5, ' ' };     // short form, one payload byte
    return space;
}
}

void* edb_fn_LPad2 (const void* const* a, void*, bool* e) noexcept { return pad (a[0], a[1], oneSpace(), true, e); }
void* edb_fn_LPad3 (const void* const* a, void*, bool* e) noexcept { return pad (a[0], a[1], b (a[2]), true, e); }
void* edb_fn_RPad2 (const void* const* a, void*, bool* e) noexcept { return pad (a[0], a[1], oneSpace(), false, e); }
void* edb_fn_RPad3 (const void* const* a, void*, bool* e) noexcept { return pad (a[0], a[1], b (a[2]), false, e); }

namespace
{
// Removes units found in the set from one end only, so left-trimming "xxaxb" with "x" gives "axb".
// An empty set removes nothing, and the result keeps the source's kind.
void* trim (const void* sArg, const uint8_t* set, bool leading) noexcept
{
    return guarded ([&]() -> void* {
        const uint8_t* s = b (sArg);
        if (s == nullptr || set == nullptr)
            return nullptr;
        const Units u = unitsOf (s);
        const Units remove = unitsOf (set);
        auto removable = [&] (uint16_t c) {
            for (const uint16_t x : remove)
                if (x == c)
                    return true;
            return false;
        };
        size_t first = 0, last = u.size();
        if (leading)
            while (first < last && removable (u[first]))
                ++first;
        else
            while (last > first && removable (u[last - 1]))
                --last;
        return make (Units (u.begin() + first, u.begin() + last), isWide (s), isBinary (s));
    });
}
}

void* edb_fn_LTrim1 (const void* const* a, void*, bool*) noexcept { return trim (a[0], oneSpace(), true); }
void* edb_fn_LTrim2 (const void* const* a, void*, bool*) noexcept { return trim (a[0], b (a[1]), true); }
void* edb_fn_RTrim1 (const void* const* a, void*, bool*) noexcept { return trim (a[0], oneSpace(), false); }
void* edb_fn_RTrim2 (const void* const* a, void*, bool*) noexcept { return trim (a[0], b (a[1]), false); }

namespace
{
// A null replacement deletes each match.
void* replace (const void* sArg, const void* searchArg, const uint8_t* replacement) noexcept
{
    return guarded ([&]() -> void* {
        const uint8_t* s = b (sArg);
        const uint8_t* search = b (searchArg);
        if (s == nullptr || search == nullptr)
            return nullptr;
        const Units u = unitsOf (s);
        const Units what = unitsOf (search);
        const Units with = replacement != nullptr ? unitsOf (replacement) : Units();
        // Nothing to replace returns a copy of the source, which keeps its kind.
        if (u.empty() || what.empty() || what.size() > u.size() || findUnits (u, what, 0) == SIZE_MAX)
            return edb_str_Copy (s);
        Units out;
        size_t i = 0;
        while (i < u.size())
        {
            // Matches are taken left to right without overlap: "aaa" with "aa" replaced by "b"
            // gives "ba".
            const size_t at = findUnits (u, what, i);
            if (at == SIZE_MAX)
                break;
            out.insert (out.end(), u.begin() + i, u.begin() + at);
            out.insert (out.end(), with.begin(), with.end());
            i = at + what.size();
        }
        // The min keeps the start inside the string after a match that ends at the last unit.
        out.insert (out.end(), u.begin() + std::min (i, u.size()), u.end());
        // A null replacement counts as not wide.
        return make (out, isWide (s) || isWide (search) || isWide (replacement));
    });
}
}

void* edb_fn_Replace2 (const void* const* a, void*, bool*) noexcept { return replace (a[0], a[1], nullptr); }
void* edb_fn_Replace3 (const void* const* a, void*, bool*) noexcept { return replace (a[0], a[1], b (a[2])); }

// Each unit is looked up in from. Its first position picks the unit at the same position in to,
// and a position past the end of to deletes it. For example, "abc" translated with "ab" to "x"
// gives "xc". An empty from returns a copy.
void* edb_fn_Translate (const void* const* a, void*, bool*) noexcept
{
    return guarded ([&]() -> void* {
        const uint8_t* s = b (a[0]);
        const uint8_t* from = b (a[1]);
        const uint8_t* to = b (a[2]);
        if (s == nullptr || from == nullptr || to == nullptr)
            return nullptr;
        const Units f = unitsOf (from);
        if (f.empty())
            return edb_str_Copy (s);
        const Units u = unitsOf (s);
        const Units t = unitsOf (to);
        Units out;
        for (const uint16_t c : u)
        {
            size_t firstAt = SIZE_MAX;
            bool removed = false;
            for (size_t i = 0; i < f.size(); ++i)
                if (f[i] == c)
                {
                    if (firstAt == SIZE_MAX)
                        firstAt = i;
                    if (i >= t.size())
                        removed = true;     // a removal position wins over an earlier mapping
                }
            if (firstAt == SIZE_MAX)
                out.push_back (c);
            else if (! removed)
                out.push_back (t[firstAt]);
        }
        // The result is 16-bit when any of the three strings is.
        return make (out, isWide (s) || isWide (from) || isWide (to));
    });
}
