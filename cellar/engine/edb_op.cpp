/*  edb_op.cpp: the operator table: comparison conditions, per-type comparators, arithmetic,
    concatenation, LIKE and the named built-in functions, looked up by name, argument count
    and argument types. Values arrive as pointers to their internal (little-endian) form.
    For VARCHAR and NVARCHAR "=" and "<>" are exact while the order operators use the
    case-folding collation, so a <= A and a >= A hold while a = A does not.  */
#include "cellar/engine/edb_op.h"

#include <type_traits>
#include <vector>
#include "cellar/engine/edb_date.h"
#include "cellar/engine/edb_fn.h"
#include "cellar/engine/edb_heap.h"
#include "cellar/engine/edb_le.h"
#include "cellar/engine/edb_phone.h"
#include "cellar/engine/edb_rat.h"
#include "cellar/engine/edb_str.h"
#include "cellar/engine/edb_txt.h"
#include "cellar/engine/edb_type.h"

namespace
{
const uint8_t* b (const void* p) noexcept { return static_cast<const uint8_t*> (p); }

// ---- value readers, widened so mixed widths compare correctly --------------------------

struct I8  { static int64_t get (const void* p) noexcept { return int8_t (b (p)[0]); } };
// Signed readers widen to int64_t and unsigned ones to uint64_t. The table never pairs a signed
// reader with an unsigned one, so numCond's common type never mixes signs.
struct I16 { static int64_t get (const void* p) noexcept { return edb_le_I16 (b (p)); } };
struct I32 { static int64_t get (const void* p) noexcept { return edb_le_I32 (b (p)); } };
struct U8  { static uint64_t get (const void* p) noexcept { return b (p)[0]; } };
struct U16 { static uint64_t get (const void* p) noexcept { return edb_le_U16 (b (p)); } };
struct U32 { static uint64_t get (const void* p) noexcept { return edb_le_U32 (b (p)); } };
struct F64 { static double get (const void* p) noexcept { return edb_le_F64 (b (p)); } };

enum Op { EQ, NE, LT, LE, GT, GE };

template <Op op, typename T>
bool apply (T x, T y) noexcept
{
    switch (op)
    {
        case EQ: return x == y;
        case NE: return x != y;
        case LT: return x < y;
        case LE: return x <= y;
        case GT: return x > y;
        case GE: return x >= y;
    }
    return false;
}

// Turns a three-way result into a condition by comparing it with 0; e.g. order -1 under LE gives
// -1 <= 0, true.
template <Op op>
bool applyOrder (int32_t order) noexcept { return apply<op, int32_t> (order, 0); }

// Either pointer null gives false for every op, including NE. Both sides are converted to their
// common type before comparing: I32 against F64 is int64_t against double, so 3 < 3.5 is true. U8
// against U32 compares as uint64_t.
template <typename A, typename B, Op op>
bool numCond (const void* l, const void* r) noexcept
{
    if (l == nullptr || r == nullptr)
        return false;
    using C = std::common_type_t<decltype (A::get (l)), decltype (B::get (r))>;
    return apply<op, C> (C (A::get (l)), C (B::get (r)));
}

template <typename A>
int32_t numCmp (const void* l, const void* r) noexcept
{
    // Null sorts before any value and two nulls are equal, so comparators give a total order even
    // with missing values.
    if (l == nullptr || r == nullptr)
        return l == r ? 0 : (l == nullptr ? -1 : 1);
    const auto x = A::get (l), y = A::get (r);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// ---- strings, rationals, dates, phone values ------------------------------------------

template <Op op>
bool strCond (const void* l, const void* r) noexcept
{
    // Null on either side is false for all six ops, so "<>" with a null is false too.
    if (l == nullptr || r == nullptr)
        return false;
    if (op == EQ)
        return edb_str_Equal (b (l), b (r));
    if (op == NE)
        return ! edb_str_Equal (b (l), b (r));
    return applyOrder<op> (edb_str_Compare (b (l), b (r)));
}

// Serves as the comparator for VARCHAR, NVARCHAR and BINARY alike, handing both sides straight to
// edb_str_Compare.
int32_t strCmp (const void* l, const void* r) noexcept { return edb_str_Compare (b (l), b (r)); }

int32_t ratCmp (const void* l, const void* r) noexcept
{
    if (l == nullptr || r == nullptr)
        return l == r ? 0 : (l == nullptr ? -1 : 1);
    // Both sides are decoded with edb_rat_Read before comparing, so the comparison is on the
    // decoded values rather than the stored bytes.
    return edb_rat_Compare (edb_rat_Read (b (l)), edb_rat_Read (b (r)));
}

template <Op op>
bool ratCond (const void* l, const void* r) noexcept
{
    // Every rational condition, "=" and "<>" included, goes through the three-way compare.
    // Equality is therefore whatever edb_rat_Compare reports as 0.
    return l != nullptr && r != nullptr && applyOrder<op> (ratCmp (l, r));
}

int32_t dateCmp (const void* l, const void* r) noexcept
{
    if (l == nullptr || r == nullptr)
        return l == r ? 0 : (l == nullptr ? -1 : 1);
    // Dates are decoded into local edb_Date values first because edb_date_Compare takes them by
    // address.
    const edb_Date x = edb_date_Read (b (l)), y = edb_date_Read (b (r));
    return edb_date_Compare (&x, &y);
}

template <Op op>
bool dateCond (const void* l, const void* r) noexcept
{
    return l != nullptr && r != nullptr && applyOrder<op> (dateCmp (l, r));
}

int32_t phoneCmp (const void* l, const void* r) noexcept { return edb_phone_Compare (b (l), b (r)); }

template <Op op>
bool phoneCond (const void* l, const void* r) noexcept
{
    if (l == nullptr || r == nullptr)
        return false;
    // Between two phone values, "=" and "<>" test the stored bytes with edb_str_Equal, while the
    // order operators use edb_phone_Compare.
    if (op == EQ)
        return edb_str_Equal (b (l), b (r));
    if (op == NE)
        return ! edb_str_Equal (b (l), b (r));
    return applyOrder<op> (edb_phone_Compare (b (l), b (r)));
}

/** Phone value against text: the phone side unpacked, then the collation. */
template <Op op, bool phoneLeft>
bool phoneTextCond (const void* l, const void* r) noexcept
{
    if (l == nullptr || r == nullptr)
        return false;
    // phoneLeft picks which operand is the phone value. The unpacked text is a heap buffer this
    // function owns and frees before applying the order. A failed unpack makes the condition
    // false.
    uint8_t* text = edb_phone_Unpack (b (phoneLeft ? l : r));
    if (text == nullptr)
        return false;
    // Operand order is kept, so with text on the left, "<" means the text sorts before the
    // unpacked phone.
    const int32_t order = phoneLeft ? edb_str_Compare (text, b (r)) : edb_str_Compare (b (l), text);
    edb_heap_Free (text);
    return applyOrder<op> (order);
}

// ---- LIKE ------------------------------------------------------------------------------

struct Token
{
    // AnyRun stands for "%", One for "_", and Literal carries the single unit that must match
    // exactly.
    enum Kind { AnyRun, One, Literal } kind;
    uint16_t unit;
};

// Compiles the pattern to tokens, then matches them against the value unit by unit. Both strings
// are read through edb_str_Length and edb_str_Unit, so one routine serves every accepted pair of
// kinds. An allocation failure in the vector returns false.
bool likeUnits (const uint8_t* value, const uint8_t* pattern) noexcept
{
    try
    {
        std::vector<Token> tokens;
        const size_t np = edb_str_Length (pattern);
        for (size_t i = 0; i < np; ++i)
        {
            // An escape makes the next unit literal: pattern "50\%" becomes literals 5, 0 and %,
            // which match only "50%".
            const uint16_t u = edb_str_Unit (pattern, i);
            if (u == '%')
            {
                if (tokens.empty() || tokens.back().kind != Token::AnyRun)
                    tokens.push_back ({ Token::AnyRun, 0 });     // a run of "%" counts as one
            }
            else if (u == '_')
                tokens.push_back ({ Token::One, 0 });
            else if (u == '\\' && i + 1 < np)
                tokens.push_back ({ Token::Literal, edb_str_Unit (pattern, ++i) });
            else
                tokens.push_back ({ Token::Literal, u });         // a lone trailing "\" is itself
        }

        // Greedy match with one back-track point: the latest "%".
        const size_t nv = edb_str_Length (value);
        // v indexes the value and t the tokens. starToken of SIZE_MAX means no "%" has been passed
        // yet, so any mismatch fails outright.
        size_t v = 0, t = 0;
        size_t starToken = SIZE_MAX, starValue = 0;
        // Example: "a%c" against "abxc". 'a' matches (t=1, v=1), and the "%" is recorded with
        // starValue 1 (t=2). 'b' and then 'x' fail against 'c', each time restarting at t=2 with
        // v=2 and then v=3. 'c' matches (t=3, v=4), and t equals the token count, so the result is
        // true.
        while (v < nv)
        {
            // A "%" is first tried as matching nothing; its position is saved so a later mismatch
            // can widen it.
            if (t < tokens.size() && tokens[t].kind == Token::AnyRun)
            {
                starToken = t++;
                starValue = v;
            }
            else if (t < tokens.size()
                     && (tokens[t].kind == Token::One || tokens[t].unit == edb_str_Unit (value, v)))
            {
                ++t;
                ++v;
            }
            else if (starToken != SIZE_MAX)
            {
                // On a mismatch after a "%", that "%" absorbs one more value unit, and matching
                // resumes at the token just after it.
                t = starToken + 1;
                v = ++starValue;
            }
            else
                return false;
        }
        // Trailing "%" tokens match the empty rest, so "ab%" matches "ab". An empty pattern
        // matches only an empty value, since any unit then hits the final false.
        while (t < tokens.size() && tokens[t].kind == Token::AnyRun)
            ++t;
        return t == tokens.size();
    }
    catch (...)
    {
        return false;
    }
}

// Shared by the VARCHAR and NVARCHAR LIKE rows. Kind checks are left to edb_op_Like.
bool likeCond (const void* l, const void* r) noexcept
{
    return l != nullptr && r != nullptr && edb_op_Like (b (l), b (r));
}

bool phoneLikeCond (const void* l, const void* r) noexcept
{
    if (l == nullptr || r == nullptr)
        return false;
    uint8_t* text = edb_phone_Unpack (b (l));
    // The pattern is matched against the unpacked text of the phone value, not its stored bytes.
    const bool match = text != nullptr && edb_op_Like (text, b (r));
    edb_heap_Free (text);
    return match;
}

// ---- the table -------------------------------------------------------------------------

template <typename F>
edb_OpFn fn (F f) noexcept { return reinterpret_cast<edb_OpFn> (f); }

// Short aliases for the type codes so each table row fits on one line.
constexpr uint8_t T_I32 = EDB_TYPE_INT32, T_F64 = EDB_TYPE_FLOAT64, T_VC = EDB_TYPE_VARCHAR,
                  T_I16 = EDB_TYPE_INT16, T_RAT = EDB_TYPE_RATIONAL, T_DATE = EDB_TYPE_DATE,
                  T_I8 = EDB_TYPE_INT8, T_U8 = EDB_TYPE_UINT8, T_U16 = EDB_TYPE_UINT16,
                  T_U32 = EDB_TYPE_UINT32, T_B8 = EDB_TYPE_BIT8, T_B16 = EDB_TYPE_BIT16,
                  T_B32 = EDB_TYPE_BIT32, T_NVC = EDB_TYPE_NVARCHAR, T_BIN = EDB_TYPE_BINARY,
                  T_PH = EDB_TYPE_PHONECHAR, T_BOOL = EDB_TYPE_BOOL, T_LI = EDB_TYPE_LOCALINT;

// argCount comes from the list size. The value-initialised edb_Operator leaves any unused argTypes
// entries zero.
edb_Operator row (const char* name, edb_OpFn f, uint8_t result, std::initializer_list<uint8_t> args) noexcept
{
    edb_Operator o {};
    o.name = name;
    o.function = f;
    o.resultType = result;
    o.argCount = uint8_t (args.size());
    size_t i = 0;
    for (const uint8_t a : args)
        o.argTypes[i++] = a;
    return o;
}

template <Op op>
void addComparisons (std::vector<edb_Operator>& t, const char* name)
{
    // Each comparison set is pushed in the same row order. Lookup returns the first row matching
    // name, count and types, so order matters only where rows repeat.
    t.push_back (row (name, fn (strCond<op>), T_BOOL, { T_VC, T_VC }));
    t.push_back (row (name, fn (strCond<op>), T_BOOL, { T_NVC, T_NVC }));
    t.push_back (row (name, fn (numCond<I32, I32, op>), T_BOOL, { T_I32, T_I32 }));
    t.push_back (row (name, fn (numCond<I16, I16, op>), T_BOOL, { T_I16, T_I16 }));
    t.push_back (row (name, fn (numCond<F64, F64, op>), T_BOOL, { T_F64, T_F64 }));
    t.push_back (row (name, fn (numCond<I32, F64, op>), T_BOOL, { T_I32, T_F64 }));
    t.push_back (row (name, fn (numCond<F64, I32, op>), T_BOOL, { T_F64, T_I32 }));
    t.push_back (row (name, fn (ratCond<op>), T_BOOL, { T_RAT, T_RAT }));
    t.push_back (row (name, fn (dateCond<op>), T_BOOL, { T_DATE, T_DATE }));
    if (op == EQ)
        t.push_back (row (name, fn (dateCond<op>), T_BOOL, { T_DATE, T_DATE }));   // held twice
    t.push_back (row (name, fn (phoneCond<op>), T_BOOL, { T_PH, T_PH }));
    t.push_back (row (name, fn (phoneTextCond<op, true>), T_BOOL, { T_PH, T_VC }));
    t.push_back (row (name, fn (phoneTextCond<op, false>), T_BOOL, { T_VC, T_PH }));
    t.push_back (row (name, fn (numCond<I8, I16, op>), T_BOOL, { T_I8, T_I16 }));
    t.push_back (row (name, fn (numCond<I8, I32, op>), T_BOOL, { T_I8, T_I32 }));
    t.push_back (row (name, fn (numCond<I16, I8, op>), T_BOOL, { T_I16, T_I8 }));
    t.push_back (row (name, fn (numCond<I32, I8, op>), T_BOOL, { T_I32, T_I8 }));
    t.push_back (row (name, fn (numCond<I16, I32, op>), T_BOOL, { T_I16, T_I32 }));
    t.push_back (row (name, fn (numCond<I32, I16, op>), T_BOOL, { T_I32, T_I16 }));
    t.push_back (row (name, fn (numCond<U8, U16, op>), T_BOOL, { T_B8, T_B16 }));
    t.push_back (row (name, fn (numCond<U8, U32, op>), T_BOOL, { T_B8, T_B32 }));
    t.push_back (row (name, fn (numCond<U16, U8, op>), T_BOOL, { T_B16, T_B8 }));
    t.push_back (row (name, fn (numCond<U32, U8, op>), T_BOOL, { T_B32, T_B8 }));
    t.push_back (row (name, fn (numCond<U16, U32, op>), T_BOOL, { T_B16, T_B32 }));
    t.push_back (row (name, fn (numCond<U32, U16, op>), T_BOOL, { T_B32, T_B16 }));
    // Same-type INT8, BIT8, BIT16 and BIT32 pairs get rows only under "=". For example, "<" on two
    // BIT8 values finds no row.
    if (op == EQ)
    {
        t.push_back (row (name, fn (numCond<I8, I8, op>), T_BOOL, { T_I8, T_I8 }));
        t.push_back (row (name, fn (numCond<U8, U8, op>), T_BOOL, { T_B8, T_B8 }));
        t.push_back (row (name, fn (numCond<U16, U16, op>), T_BOOL, { T_B16, T_B16 }));
        t.push_back (row (name, fn (numCond<U32, U32, op>), T_BOOL, { T_B32, T_B32 }));
    }
}

std::vector<edb_Operator> buildTable()
{
    std::vector<edb_Operator> t;
    // The reserve equals the rows pushed, so the vector never reallocates while being built: 29
    // rows for "=", 24 for each of the five other comparisons, 16 comparators, 24 arithmetic, 4
    // LIKE and 38 named rows give 231.
    t.reserve (231);
    addComparisons<EQ> (t, "=");
    addComparisons<NE> (t, "<>");
    addComparisons<LT> (t, "<");
    addComparisons<LE> (t, "<=");
    addComparisons<GT> (t, ">");
    addComparisons<GE> (t, ">=");

    // Comparators, in lookup order (first match wins).
    const struct { uint8_t type; edb_CmpFn f; } comparators[] = {
        { T_I32, numCmp<I32> }, { T_I16, numCmp<I16> }, { T_F64, numCmp<F64> }, { T_VC, strCmp },
        { T_NVC, strCmp },      { T_BIN, strCmp },      { T_RAT, ratCmp },      { T_DATE, dateCmp },
        { T_I8, numCmp<I8> },   { T_PH, phoneCmp },     { T_U8, numCmp<U8> },   { T_U16, numCmp<U16> },
        { T_U32, numCmp<U32> }, { T_B8, numCmp<U8> },   { T_B16, numCmp<U16> }, { T_B32, numCmp<U32> },
    };
    // Comparators get a null name, result T_LI and the type twice as arguments.
    // edb_op_LookupComparator finds them by exactly that shape, and named lookups skip them.
    for (const auto& c : comparators)
        t.push_back (row (nullptr, fn (c.f), T_LI, { c.type, c.type }));

    // Arithmetic.
    t.push_back (row ("+", fn (edb_fn_AddInt32), T_I32, { T_I32, T_I32 }));
    t.push_back (row ("+", fn (edb_fn_AddInt16), T_I16, { T_I16, T_I16 }));
    t.push_back (row ("+", fn (edb_fn_AddIF), T_F64, { T_I32, T_F64 }));
    t.push_back (row ("+", fn (edb_fn_AddFI), T_F64, { T_F64, T_I32 }));
    t.push_back (row ("+", fn (edb_fn_AddFF), T_F64, { T_F64, T_F64 }));
    t.push_back (row ("+", fn (edb_fn_AddDateDays), T_DATE, { T_DATE, T_I32 }));
    t.push_back (row ("+", fn (edb_fn_AddDaysDate), T_DATE, { T_I32, T_DATE }));
    t.push_back (row ("-", fn (edb_fn_SubInt32), T_I32, { T_I32, T_I32 }));
    t.push_back (row ("-", fn (edb_fn_SubInt16), T_I16, { T_I16, T_I16 }));
    t.push_back (row ("-", fn (edb_fn_SubIF), T_F64, { T_I32, T_F64 }));
    t.push_back (row ("-", fn (edb_fn_SubFI), T_F64, { T_F64, T_I32 }));
    t.push_back (row ("-", fn (edb_fn_SubFF), T_F64, { T_F64, T_F64 }));
    t.push_back (row ("-", fn (edb_fn_SubDateDays), T_DATE, { T_DATE, T_I32 }));
    t.push_back (row ("*", fn (edb_fn_MulInt32), T_I32, { T_I32, T_I32 }));
    t.push_back (row ("*", fn (edb_fn_MulInt16), T_I16, { T_I16, T_I16 }));
    t.push_back (row ("*", fn (edb_fn_MulIF), T_F64, { T_I32, T_F64 }));
    t.push_back (row ("*", fn (edb_fn_MulFI), T_F64, { T_F64, T_I32 }));
    t.push_back (row ("*", fn (edb_fn_MulFF), T_F64, { T_F64, T_F64 }));
    t.push_back (row ("/", fn (edb_fn_DivInt32), T_I32, { T_I32, T_I32 }));
    t.push_back (row ("/", fn (edb_fn_DivInt16), T_I16, { T_I16, T_I16 }));
    t.push_back (row ("/", fn (edb_fn_DivIF), T_F64, { T_I32, T_F64 }));
    t.push_back (row ("/", fn (edb_fn_DivFI), T_F64, { T_F64, T_I32 }));
    t.push_back (row ("/", fn (edb_fn_DivFF), T_F64, { T_F64, T_F64 }));
    // "||" and CONCAT point at the same function.
    t.push_back (row ("||", fn (edb_fn_Concat), T_VC, { T_VC, T_VC }));

    // LIKE.
    t.push_back (row ("LIKE", fn (likeCond), T_BOOL, { T_VC, T_VC }));
    // There is no VARCHAR-value/NVARCHAR-pattern row, and edb_op_Like also rejects that kind
    // pairing at run time.
    t.push_back (row ("LIKE", fn (likeCond), T_BOOL, { T_NVC, T_VC }));
    t.push_back (row ("LIKE", fn (likeCond), T_BOOL, { T_NVC, T_NVC }));
    t.push_back (row ("LIKE", fn (phoneLikeCond), T_BOOL, { T_PH, T_VC }));

    // Named functions.
    t.push_back (row ("TOSTR", fn (edb_fn_ToStrInt32), T_VC, { T_I32 }));
    t.push_back (row ("TOSTR", fn (edb_fn_ToStrFloat64), T_VC, { T_F64 }));
    t.push_back (row ("TOSTR", fn (edb_fn_ToStrDate), T_VC, { T_DATE }));
    t.push_back (row ("TOINT", fn (edb_fn_ToIntFloat64), T_I32, { T_F64 }));
    t.push_back (row ("TOINT", fn (edb_fn_ToIntInt16), T_I32, { T_I16 }));
    t.push_back (row ("TOINT", fn (edb_fn_ToIntText), T_I32, { T_VC }));
    t.push_back (row ("TOSHORT", fn (edb_fn_ToShort), T_I16, { T_I32 }));
    t.push_back (row ("TOFLOAT", fn (edb_fn_ToFloatInt32), T_F64, { T_I32 }));
    t.push_back (row ("TOFLOAT", fn (edb_fn_ToFloatText), T_F64, { T_VC }));
    t.push_back (row ("TODATE", fn (edb_fn_ToDate), T_DATE, { T_VC }));
    t.push_back (row ("ADD_DAYS", fn (edb_fn_AddDays), T_DATE, { T_DATE, T_I32 }));
    t.push_back (row ("ADD_MONTHS", fn (edb_fn_AddMonths), T_DATE, { T_DATE, T_I32 }));
    t.push_back (row ("TRUNC", fn (edb_fn_Trunc), T_DATE, { T_DATE }));
    t.push_back (row ("LAST_DAY", fn (edb_fn_LastDay), T_DATE, { T_DATE }));
    t.push_back (row ("DAYS_BETWEEN", fn (edb_fn_DaysBetween), T_I32, { T_DATE, T_DATE }));
    t.push_back (row ("SUBSTR", fn (edb_fn_Substr), T_VC, { T_VC, T_I32, T_I32 }));
    t.push_back (row ("UPPER", fn (edb_fn_Upper), T_VC, { T_VC }));
    t.push_back (row ("LOWER", fn (edb_fn_Lower), T_VC, { T_VC }));
    t.push_back (row ("CONCAT", fn (edb_fn_Concat), T_VC, { T_VC, T_VC }));
    t.push_back (row ("LENGTH", fn (edb_fn_Length), T_I32, { T_VC }));
    t.push_back (row ("ASCII", fn (edb_fn_Ascii), T_I32, { T_VC }));
    t.push_back (row ("CHR", fn (edb_fn_Chr), T_VC, { T_I32 }));
    t.push_back (row ("NCHR", fn (edb_fn_NChr), T_VC, { T_I32 }));
    t.push_back (row ("INITCAP", fn (edb_fn_InitCap), T_VC, { T_VC }));
    // Overloads differ only by argument count. Lookup needs an exact count, so two, three or four
    // arguments pick different functions.
    t.push_back (row ("INSTR", fn (edb_fn_Instr2), T_I32, { T_VC, T_VC }));
    t.push_back (row ("INSTR", fn (edb_fn_Instr3), T_I32, { T_VC, T_VC, T_I32 }));
    t.push_back (row ("INSTR", fn (edb_fn_Instr4), T_I32, { T_VC, T_VC, T_I32, T_I32 }));
    t.push_back (row ("LPAD", fn (edb_fn_LPad2), T_VC, { T_VC, T_I32 }));
    t.push_back (row ("LPAD", fn (edb_fn_LPad3), T_VC, { T_VC, T_I32, T_VC }));
    t.push_back (row ("RPAD", fn (edb_fn_RPad2), T_VC, { T_VC, T_I32 }));
    t.push_back (row ("RPAD", fn (edb_fn_RPad3), T_VC, { T_VC, T_I32, T_VC }));
    t.push_back (row ("LTRIM", fn (edb_fn_LTrim1), T_VC, { T_VC }));
    t.push_back (row ("LTRIM", fn (edb_fn_LTrim2), T_VC, { T_VC, T_VC }));
    t.push_back (row ("RTRIM", fn (edb_fn_RTrim1), T_VC, { T_VC }));
    t.push_back (row ("RTRIM", fn (edb_fn_RTrim2), T_VC, { T_VC, T_VC }));
    t.push_back (row ("REPLACE", fn (edb_fn_Replace2), T_VC, { T_VC, T_VC }));
    t.push_back (row ("REPLACE", fn (edb_fn_Replace3), T_VC, { T_VC, T_VC, T_VC }));
    t.push_back (row ("TRANSLATE", fn (edb_fn_Translate), T_VC, { T_VC, T_VC, T_VC }));
    return t;
}

// Built once, on the first call. C++ runs this initialisation only once even when several threads
// make the first call together. Pointers from edb_op_Table stay valid for the rest of the program.
const std::vector<edb_Operator>& table()
{
    static const std::vector<edb_Operator> rows = buildTable();
    return rows;
}
}

const edb_Operator* edb_op_Table() noexcept { return table().data(); }
int32_t edb_op_TableSize() noexcept { return int32_t (table().size()); }

// Stores the pointer and count only, without copying, so the caller's table must outlive the
// context's use of it. A null context is ignored and still returns true.
bool edb_op_RegisterTable (edb_Context* context, const edb_Operator* t, int32_t count) noexcept
{
    if (context != nullptr)
    {
        context->operators = t;
        context->operatorCount = count;
    }
    return true;
}

const edb_Operator* edb_op_Lookup (const edb_Context* context, const char* name, int32_t argCount,
                                   const uint8_t* argTypes) noexcept
{
    // A registered table replaces the built-in one entirely; rows missing from it are not found in
    // the built-in table.
    const edb_Operator* rows = context != nullptr && context->operators != nullptr ? context->operators : edb_op_Table();
    const int32_t count = context != nullptr && context->operators != nullptr ? context->operatorCount : edb_op_TableSize();
    // At most 10 arguments. argTypes may be null only when argCount is 0.
    if (argCount < 0 || argCount > 10 || (argCount > 0 && argTypes == nullptr))
        return nullptr;
    for (int32_t i = 0; i < count; ++i)
    {
        const edb_Operator& o = rows[i];
        // A null name matches only the nameless comparator rows, and a real name never matches
        // them. Names compare ignoring case, so "like" finds LIKE.
        if ((o.name == nullptr) != (name == nullptr))
            continue;
        if (name != nullptr && edb_txt_CompareNoCase (o.name, name) != 0)
            continue;
        if (o.argCount != argCount)
            continue;
        bool same = true;
        // Types must match exactly, position by position, with no widening. For example, "+" with
        // INT16 and INT32 finds nothing, since only INT16/INT16 and INT32 pairings exist.
        for (int32_t k = 0; k < argCount && same; ++k)
            same = o.argTypes[k] == argTypes[k];
        if (same)
            return &o;
    }
    return nullptr;
}

const edb_Operator* edb_op_LookupComparator (const edb_Context* context, int32_t type) noexcept
{
    // The type must fit the uint8_t argument codes, and 0 is refused.
    if (type < 1 || type > 255)
        return nullptr;
    const uint8_t types[2] = { uint8_t (type), uint8_t (type) };
    return edb_op_Lookup (context, nullptr, 2, types);
}

bool edb_op_Like (const uint8_t* value, const uint8_t* pattern) noexcept
{
    if (value == nullptr || pattern == nullptr)
        return false;
    const int32_t kv = edb_str_Kind (value), kp = edb_str_Kind (pattern);
    // Binary on either side never matches.
    if (kv == EDB_STR_KIND_BINARY || kp == EDB_STR_KIND_BINARY)
        return false;
    // An 8-bit text value with a 16-bit pattern is refused. The opposite pairing goes on to the
    // unit-by-unit match.
    if (kv == EDB_STR_KIND_TEXT8 && kp == EDB_STR_KIND_TEXT16)
        return false;
    return likeUnits (value, pattern);
}
