/*
 * Exercises the engine's operator table: look-up by name and argument types, comparison
 * conditions, sort comparators, arithmetic, LIKE matching, and the string, integer, conversion and
 * date functions. Helpers build typed values in internal little-endian form as V, find a row with
 * edb_op_Lookup from the arguments' type codes, then call that row's condition or func entry with
 * one pointer per argument. A null argument is passed as a null pointer. Each test opens a
 * ContextScope, and its codes (or take) show which error codes the operators reported.
 */
#include "cellar/engine/edb_op.h"

#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>

#include "cellar/engine/edb_date.h"
#include "cellar/engine/edb_le.h"
#include "cellar/engine/edb_phone.h"
#include "cellar/engine/edb_rat.h"
#include "cellar/engine/edb_type.h"
#include "cellar/engine/tests/ValueTestSupport.h"

using namespace valuetest;

namespace
{
/** A typed value in internal form, or a null of that type. */
struct V
{
    // An EDB_TYPE_* code. find uses it to choose the operator row, so it must match how bytes is
    // laid out.
    uint8_t type = 0;
    // The value in internal form. For a null it stays empty and is never read.
    std::vector<uint8_t> bytes;
    bool isNull = false;
    // Operators see a null as a null pointer rather than as empty bytes. Condition rows then
    // return false for both "=" and "<>".
    const void* ptr() const { return isNull ? nullptr : bytes.data(); }
};

// Writes the low n bytes of bits, least significant first. For example, I16 (-2) becomes 0xFFFE,
// which is stored as FE FF.
V fixed (uint8_t type, size_t n, uint64_t bits)
{
    V v { type, std::vector<uint8_t> (n) };
    for (size_t i = 0; i < n; ++i)
        v.bytes[i] = uint8_t (bits >> (8 * i));
    return v;
}
// Each signed helper first casts to the unsigned type of the same width, so a negative value keeps
// its two's-complement bits and nothing above the width reaches fixed.
V I32 (int32_t x) { return fixed (EDB_TYPE_INT32, 4, uint32_t (x)); }
V I16 (int16_t x) { return fixed (EDB_TYPE_INT16, 2, uint16_t (x)); }
V I8 (int8_t x) { return fixed (EDB_TYPE_INT8, 1, uint8_t (x)); }
V B8 (uint8_t x) { return fixed (EDB_TYPE_BIT8, 1, x); }
V B16 (uint16_t x) { return fixed (EDB_TYPE_BIT16, 2, x); }
V B32 (uint32_t x) { return fixed (EDB_TYPE_BIT32, 4, x); }
// Doubles are stored in the engine's 8-byte layout through edb_le_PutF64, not by copying host
// memory.
V F64 (double x)
{
    V v { EDB_TYPE_FLOAT64, std::vector<uint8_t> (8) };
    edb_le_PutF64 (v.bytes.data(), x);
    return v;
}
// The fraction is written exactly as given. The "rational" case shows that 1/2 and 2/4 still
// compare equal.
V Rat (int32_t n, int32_t d)
{
    V v { EDB_TYPE_RATIONAL, std::vector<uint8_t> (8) };
    edb_rat_Write (v.bytes.data(), { n, d });
    return v;
}
// The type can be overridden, so 8-bit text can be tagged NVARCHAR to reach the NVARCHAR rows.
V Str8 (const char* s, uint8_t type = EDB_TYPE_VARCHAR)
{
    const Str e = text (s);
    return { type, bytesOf (e.get()) };
}
// Encodes 16-bit text. The type still defaults to VARCHAR, and the tests rely on that to reach the
// VARCHAR rows with wide content.
V Wide (const char16_t* s, uint8_t type = EDB_TYPE_VARCHAR)
{
    const Str e = wide (s);
    return { type, bytesOf (e.get()) };
}
// Packs the text into the engine's phone form. Phone values compare with each other and with text,
// and take part in LIKE.
V Phone (const char* s)
{
    const Str t = text (s);
    const Str p (edb_phone_Pack (t.get(), nullptr));
    return { EDB_TYPE_PHONECHAR, bytesOf (p.get()) };
}
// A literal that does not parse records a failure tagged with the text. The test then goes on with
// whatever d holds.
V Dt (const char* s)
{
    edb_Date d;
    EXPECT_TRUE (edb_date_ParseC (s, &d, nullptr)) << s;
    V v { EDB_TYPE_DATE, std::vector<uint8_t> (8) };
    edb_date_Write (v.bytes.data(), d);
    return v;
}
// An empty byte vector plus isNull, so ptr() yields nullptr while the type code still selects the
// typed row.
V Null (uint8_t type) { V v { type, {} }; v.isNull = true; return v; }

// The argument type codes are collected in call order. The same name with swapped types, such as
// INT32 + DATE, can therefore resolve to a different row.
const edb_Operator* find (const char* name, const std::vector<V>& args)
{
    std::vector<uint8_t> types;
    for (const auto& a : args)
        types.push_back (a.type);
    return edb_op_Lookup (edb_rt_CurrentContext(), name, int32_t (types.size()), types.data());
}

// Requiring a BOOL result keeps a non-condition row of the same name from being called through
// condition().
bool cond (const char* op, const V& l, const V& r)
{
    const edb_Operator* row = find (op, { l, r });
    // A missing row counts as a test failure and returns false, so one unmatched type pair does
    // not stop the rest of the cases.
    if (row == nullptr || row->resultType != EDB_TYPE_BOOL)
    {
        ADD_FAILURE() << "no condition row " << op << " " << int (l.type) << "-" << int (r.type);
        return false;
    }
    return row->condition() (l.ptr(), r.ptr());
}

/** Calls a function or arithmetic row; the result is owned (allocated because no slot is given). */
Owned<uint8_t> call (const char* name, const std::vector<V>& args, bool* error = nullptr)
{
    // As in cond, a missing row is reported and a null result is returned. A null result is also
    // what the tests expect for SQL nulls and errors.
    const edb_Operator* row = find (name, args);
    if (row == nullptr)
    {
        ADD_FAILURE() << "no row for " << name;
        return nullptr;
    }
    std::vector<const void*> ptrs;
    for (const auto& a : args)
        ptrs.push_back (a.ptr());
    // When the caller passes no flag, errors land in this local flag and are dropped. Those
    // callers detect failure only by a null result or by scope.codes.
    bool localError = false;
    // Passing nullptr as the result slot makes func allocate the result. Owned then frees it when
    // the caller's copy goes away.
    return Owned<uint8_t> (static_cast<uint8_t*> (row->func() (ptrs.data(), nullptr, error != nullptr ? error : &localError)));
}

std::string callText (const char* name, const std::vector<V>& args)
{
    // The owned result lives only inside this function; its text is copied out into the returned
    // string.
    const auto r = call (name, args);
    return textOf (r.get());
}
}

TEST (EngineOperators, Lookup)
{
    // The scope supplies the context that every look-up in this test is made against.
    ContextScope scope;
    const uint8_t vv[] = { EDB_TYPE_VARCHAR, EDB_TYPE_VARCHAR };
    const uint8_t i8[] = { EDB_TYPE_INT8, EDB_TYPE_INT8 };
    EXPECT_NE (edb_op_Lookup (scope.context, "like", 2, vv), nullptr);                  // names ignore case
    EXPECT_NE (edb_op_Lookup (scope.context, "=", 2, i8), nullptr);
    EXPECT_EQ (edb_op_Lookup (scope.context, "<", 2, i8), nullptr);                     // "=" only for INT8-INT8
    // A null name is accepted. For two VARCHARs it still finds a row, whose result type is
    // LOCALINT.
    EXPECT_EQ (edb_op_Lookup (scope.context, nullptr, 2, vv)->resultType, EDB_TYPE_LOCALINT);
    EXPECT_EQ (edb_op_Lookup (scope.context, "INSTR", 2, vv)->argCount, 2);
    const uint8_t i32i32[] = { EDB_TYPE_INT32, EDB_TYPE_INT32 };
    // INSTR has no row for two INT32s, so look-up matches on argument types as well as on name.
    EXPECT_EQ (edb_op_Lookup (scope.context, "INSTR", 2, i32i32), nullptr);

    // Every type listed here has an ordering comparator registered.
    for (const int32_t type : { EDB_TYPE_INT32, EDB_TYPE_INT16, EDB_TYPE_FLOAT64, EDB_TYPE_VARCHAR, EDB_TYPE_NVARCHAR,
                                EDB_TYPE_BINARY, EDB_TYPE_RATIONAL, EDB_TYPE_DATE, EDB_TYPE_INT8, EDB_TYPE_PHONECHAR,
                                EDB_TYPE_UINT8, EDB_TYPE_UINT16, EDB_TYPE_UINT32, EDB_TYPE_BIT8, EDB_TYPE_BIT16, EDB_TYPE_BIT32 })
        EXPECT_NE (edb_op_LookupComparator (scope.context, type), nullptr) << type;
    // These types have no comparator, so look-up returns null for them.
    for (const int32_t type : { EDB_TYPE_ENUM, EDB_TYPE_BLOB, EDB_TYPE_NUMCHAR, EDB_TYPE_FLOAT32, EDB_TYPE_INT64, EDB_TYPE_BIT64 })
        EXPECT_EQ (edb_op_LookupComparator (scope.context, type), nullptr) << type;

    // A table registered in the context replaces the built-in one for its look-ups.
    const edb_Operator only[] = { edb_op_Table()[0] };
    // Only the first built-in row is copied in. The next two checks show that this row is VARCHAR
    // "=" and that LIKE is no longer found.
    EXPECT_TRUE (edb_op_RegisterTable (scope.context, only, 1));
    EXPECT_NE (edb_op_Lookup (scope.context, "=", 2, vv), nullptr);
    EXPECT_EQ (edb_op_Lookup (scope.context, "LIKE", 2, vv), nullptr);
}

TEST (EngineOperators, TextEqualityIsExactOrderIsCollated)
{
    ContextScope scope;
    // "a" and "A" are equal under the collation but differ byte-wise, so the table tells exact
    // equality apart from collated order.
    const V a = Str8 ("a"), A = Str8 ("A"), b = Str8 ("b"), zero = Str8 ("0"), empty = Str8 ("");
    struct Case { const char* op; V l; V r; bool expected; };
    // For "a" against "A", "=" is false and "<>" is true, yet "<=" and ">=" are both true. "<"
    // puts "a" before "0", and the empty string sorts after "0".
    const Case cases[] = {
        { "=", a, A, false }, { "<>", a, A, true }, { "<=", a, A, true }, { ">=", a, A, true },
        { "<", a, A, false }, { "<", A, b, true }, { "<", a, zero, true }, { ">", empty, zero, true },
        { "=", Str8 ("x", EDB_TYPE_NVARCHAR), Str8 ("x", EDB_TYPE_NVARCHAR), true },
        { "<", Wide (u"\u00e9a", EDB_TYPE_NVARCHAR), Wide (u"\u00e9b", EDB_TYPE_NVARCHAR), true },
        { "=", a, Null (EDB_TYPE_VARCHAR), false }, { "<>", a, Null (EDB_TYPE_VARCHAR), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.op));
        EXPECT_EQ (cond (c.op, c.l, c.r), c.expected);
    }
}

TEST (EngineOperators, NumberDateAndPhoneConditions)
{
    ContextScope scope;
    struct Case { const char* label; const char* op; V l; V r; bool expected; };
    // Mixed numeric types are widened before comparing. INT8 and INT keep their sign, while BIT
    // types are zero-extended, so BIT32 0x80000000 is larger than 1.
    const Case cases[] = {
        { "int and double", "=", I32 (3), F64 (3.0), true },
        { "double and int", "<", F64 (2.5), I32 (3), true },
        { "INT8 widens with sign", "=", I8 (-1), I32 (-1), true },
        { "INT8 against INT16", "<", I8 (-1), I16 (1), true },
        { "INT32 against INT16", ">", I32 (70000), I16 (-2), true },
        { "BIT8 widens without sign", "=", B8 (0xFF), B16 (0x00FF), true },
        { "BIT8 below BIT32", "<", B8 (0xFF), B32 (0x100), true },
        { "BIT32 unsigned", ">", B32 (0x80000000u), B16 (1), true },
        { "INT16 order", "<=", I16 (-5), I16 (-5), true },
        { "rational", "=", Rat (1, 2), Rat (2, 4), true },
        { "rational order", "<", Rat (1, 3), Rat (1, 2), true },
        { "date only equals date-time", "=", Dt ("2024-05-01"), Dt ("2024-05-01 13:00:00"), true },
        { "date order", ">", Dt ("2024-05-02"), Dt ("2024-05-01 13:00:00"), true },
        { "phone exact", "=", Phone ("0301"), Phone ("0301"), true },
        { "phone order", "<", Phone ("0301"), Phone ("031"), true },
        { "phone against text", "=", Phone ("123"), Str8 ("123"), true },
        { "text against phone", "<", Str8 ("12"), Phone ("123"), true },
        { "null int", "=", I32 (0), Null (EDB_TYPE_INT32), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (cond (c.op, c.l, c.r), c.expected);
    }
}

TEST (EngineOperators, ComparatorsSortTextByCollation)
{
    ContextScope scope;
    // A comparator's result is read as negative, zero or positive; for INT32 the values are
    // exactly -1, 0 and 1.
    const edb_CmpFn text = edb_op_LookupComparator (scope.context, EDB_TYPE_VARCHAR)->comparator();
    const V abc = Str8 ("abc"), ABC = Str8 ("ABC"), empty = Str8 ("");
    // Unlike the "=" condition, the collated comparator treats "abc" and "ABC" as equal.
    EXPECT_EQ (text (abc.ptr(), ABC.ptr()), 0);                 // equal keys in ordered indexes
    // The empty string sorts after non-empty text here too.
    EXPECT_GT (text (empty.ptr(), abc.ptr()), 0);
    const edb_CmpFn i32 = edb_op_LookupComparator (scope.context, EDB_TYPE_INT32)->comparator();
    const V m = I32 (-100), p = I32 (7);
    EXPECT_EQ (i32 (m.ptr(), p.ptr()), -1);
    EXPECT_EQ (i32 (p.ptr(), m.ptr()), 1);
    EXPECT_EQ (i32 (p.ptr(), p.ptr()), 0);
    // A null pointer sorts before any INT32 value.
    EXPECT_EQ (i32 (nullptr, p.ptr()), -1);
    const edb_CmpFn u32 = edb_op_LookupComparator (scope.context, EDB_TYPE_UINT32)->comparator();
    const V big = fixed (EDB_TYPE_UINT32, 4, 0xFFFFFFFFu), one = fixed (EDB_TYPE_UINT32, 4, 1);
    // UINT32 compares without sign, so 0xFFFFFFFF is above 1 rather than below it.
    EXPECT_EQ (u32 (big.ptr(), one.ptr()), 1);
}

TEST (EngineOperators, Arithmetic)
{
    ContextScope scope;
    // The sentinel -999 turns a null result into a value EXPECT can print, instead of
    // dereferencing null.
    auto i32 = [] (const Owned<uint8_t>& r) { return r != nullptr ? edb_le_I32 (r.get()) : -999; };
    auto i16 = [] (const Owned<uint8_t>& r) { return r != nullptr ? int32_t (edb_le_I16 (r.get())) : -999; };
    auto f64 = [] (const Owned<uint8_t>& r) { return r != nullptr ? edb_le_F64 (r.get()) : -999.0; };

    // INT32 arithmetic wraps without an error code. 65536 * 65536 = 2^32 keeps only its low 32
    // bits, which are 0.
    EXPECT_EQ (i32 (call ("+", { I32 (INT32_MAX), I32 (1) })), INT32_MIN);      // wraps
    EXPECT_EQ (i32 (call ("*", { I32 (65536), I32 (65536) })), 0);
    // Integer division truncates toward zero: -7 / 2 gives -3, not -4. INT32_MIN / -1 also wraps,
    // and scope.codes stays empty.
    EXPECT_EQ (i32 (call ("/", { I32 (-7), I32 (2) })), -3);                    // toward zero
    EXPECT_EQ (i32 (call ("/", { I32 (INT32_MIN), I32 (-1) })), INT32_MIN);
    EXPECT_EQ (i32 (call ("-", { I32 (5), I32 (8) })), -3);
    EXPECT_EQ (i16 (call ("+", { I16 (32767), I16 (1) })), -32768);
    EXPECT_EQ (i16 (call ("/", { I16 (9), I16 (-4) })), -2);
    // When one operand is a double, the row computes in double: 1 / 4.0 gives 0.25.
    EXPECT_DOUBLE_EQ (f64 (call ("/", { I32 (1), F64 (4.0) })), 0.25);
    EXPECT_DOUBLE_EQ (f64 (call ("-", { F64 (0.5), I32 (2) })), -1.5);
    EXPECT_DOUBLE_EQ (f64 (call ("*", { F64 (1.5), F64 (-2.0) })), -3.0);
    // A null operand gives a null result without reporting an error code.
    EXPECT_EQ (call ("+", { I32 (1), Null (EDB_TYPE_INT32) }), nullptr);
    EXPECT_TRUE (scope.codes.empty());

    // Adding an integer to a date adds days. 2024-02-28 + 2 passes the leap day 02-29 and lands on
    // the 1st of month index 2.
    const auto day = call ("+", { Dt ("2024-02-28"), I32 (2) });
    ASSERT_NE (day, nullptr);
    EXPECT_EQ (edb_date_Day (edb_date_Read (day.get())), 1);
    EXPECT_EQ (edb_date_Month0 (edb_date_Read (day.get())), 2);
    const auto back = call ("-", { Dt ("2024-03-01"), I32 (30) });
    EXPECT_EQ (textOf (Str (edb_date_Format (edb_date_Read (back.get()))).get()), "2024-01-31");
    // Integer + date is accepted in swapped order, and the year rolls over: 2024-12-31 + 1 gives
    // 2025-01-01.
    const auto swapped = call ("+", { I32 (1), Dt ("2024-12-31") });
    EXPECT_EQ (textOf (Str (edb_date_Format (edb_date_Read (swapped.get()))).get()), "2025-01-01");
}

TEST (EngineOperators, DivisionByZero)
{
    struct Case { const char* label; V l; V r; };
    const Case cases[] = {
        { "INT32", I32 (10), I32 (0) }, { "INT16", I16 (10), I16 (0) }, { "double", F64 (1.0), F64 (0.0) },
        { "int by double", I32 (1), F64 (-0.0) }, { "double by int", F64 (1.0), I32 (0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // A fresh scope per case makes codes hold exactly the one error code that this division
        // reports.
        ContextScope scope;
        bool error = false;
        // A zero divisor gives a null result, sets the flag and reports EDB_ERR_DIVISION_BY_ZERO.
        // This holds for integer, double and mixed rows, and for a -0.0 divisor too.
        EXPECT_EQ (call ("/", { c.l, c.r }, &error), nullptr);
        EXPECT_TRUE (error);
        EXPECT_EQ (scope.codes, std::vector<int32_t> { EDB_ERR_DIVISION_BY_ZERO });
    }
}

TEST (EngineOperators, Like)
{
    ContextScope scope;
    const uint8_t bin[] = { 'a', 'b' };
    // A binary-kind string tagged VARCHAR never matches, not even the pattern "%".
    const V binary { EDB_TYPE_VARCHAR, bytesOf (Str (edb_str_Make (bin, nullptr, 2, EDB_STR_KIND_BINARY)).get()) };
    struct Case { V value; V pattern; bool expected; };
    // "%" matches any run and "_" exactly one character. "\" escapes the next character, and an
    // empty pattern matches only empty text.
    const Case cases[] = {
        { Str8 ("abc"), Str8 ("a%"), true },
        { Str8 ("abc"), Str8 ("%c"), true },
        { Str8 ("abc"), Str8 ("a_c"), true },
        { Str8 ("abc"), Str8 ("a_"), false },
        { Str8 ("ABC"), Str8 ("a%"), false },                  // case-sensitive
        { Str8 ("a%c"), Str8 ("a\\%c"), true },                // escaped percent
        { Str8 ("abc"), Str8 ("a\\%c"), false },
        { Str8 ("a_c"), Str8 ("a\\_c"), true },
        { Str8 ("abbc"), Str8 ("a\\_c"), false },
        { Str8 ("xbx"), Str8 ("%%b%%"), true },                // a run of "%" is one
        { Str8 (""), Str8 ("%"), true },
        { Str8 (""), Str8 ("_"), false },
        { Str8 ("abc"), Str8 (""), false },
        { Str8 ("abcbxd"), Str8 ("%b_d"), true },              // retried at the second b
        { Str8 ("abcbd"), Str8 ("%b_d"), false },
        { Str8 ("mississippi"), Str8 ("%iss%ppi"), true },
        { Str8 ("a\\"), Str8 ("a\\"), true },                  // a lone trailing "\" is itself
        { Wide (u"\u00e9-mix", EDB_TYPE_NVARCHAR), Str8 ("%mix"), true },
        { Wide (u"\u00e9-mix", EDB_TYPE_NVARCHAR), Str8 ("\xe9%"), true },     // pattern bytes as codes
        { Wide (u"\u00e9-mix", EDB_TYPE_NVARCHAR), Wide (u"\u00e9_m%", EDB_TYPE_NVARCHAR), true },
        { Str8 ("mix"), Wide (u"%\u00e9%", EDB_TYPE_NVARCHAR), false },
        { binary, Str8 ("%"), false },
    };
    for (size_t i = 0; i < sizeof (cases) / sizeof (cases[0]); ++i)
    {
        SCOPED_TRACE (i);
        const Case& c = cases[i];
        // VARCHAR text with an NVARCHAR pattern goes straight to edb_op_Like instead of through a
        // looked-up condition row.
        if (c.value.type == EDB_TYPE_VARCHAR && c.pattern.type == EDB_TYPE_NVARCHAR)
            EXPECT_EQ (edb_op_Like (static_cast<const uint8_t*> (c.value.ptr()), static_cast<const uint8_t*> (c.pattern.ptr())), c.expected);
        else
            EXPECT_EQ (cond ("LIKE", c.value, c.pattern), c.expected);
    }
    // LIKE on a phone value matches against its digits from the start, so "030%" matches "0301234"
    // and "31%" does not.
    EXPECT_TRUE (cond ("LIKE", Phone ("0301234"), Str8 ("030%")));
    EXPECT_FALSE (cond ("LIKE", Phone ("0301234"), Str8 ("31%")));
}

TEST (EngineFunctions, StringFunctionTable)
{
    ContextScope scope;
    struct Case { const char* label; const char* name; std::vector<V> args; const char* expected; };
    // SUBSTR counts positions from 1, treats 0 as 1, counts negative starts from the end and clips
    // the length. For example, -2 on "abcdef" starts at e, and length 5 is cut to "ef".
    const std::vector<Case> cases = {
        { "SUBSTR middle", "SUBSTR", { Str8 ("abcdef"), I32 (2), I32 (3) }, "bcd" },
        { "SUBSTR from the end", "SUBSTR", { Str8 ("abcdef"), I32 (-2), I32 (5) }, "ef" },
        { "SUBSTR past the end", "SUBSTR", { Str8 ("abcdef"), I32 (7), I32 (1) }, "" },
        { "SUBSTR start 0 is 1", "SUBSTR", { Str8 ("abcdef"), I32 (0), I32 (2) }, "ab" },
        { "SUBSTR length 0", "SUBSTR", { Str8 ("abcdef"), I32 (1), I32 (0) }, "" },
        { "SUBSTR null start", "SUBSTR", { Str8 ("abcdef"), Null (EDB_TYPE_INT32), I32 (2) }, "" },
        { "SUBSTR start before the first", "SUBSTR", { Str8 ("abc"), I32 (-5), I32 (2) }, "" },
        { "LPAD cyclic", "LPAD", { Str8 ("abc"), I32 (6), Str8 ("xy") }, "xyxabc" },
        { "LPAD never shortens", "LPAD", { Str8 ("abcdef"), I32 (3), Str8 ("xy") }, "abcdef" },
        { "LPAD default blank", "LPAD", { Str8 ("7"), I32 (3) }, "  7" },
        { "RPAD cyclic", "RPAD", { Str8 ("ab"), I32 (5), Str8 ("-=") }, "ab-=-" },
        { "RPAD empty pad", "RPAD", { Str8 ("ab"), I32 (5), Str8 ("") }, "ab" },
        { "LTRIM set", "LTRIM", { Str8 ("xxhix"), Str8 ("x") }, "hix" },
        { "RTRIM everything", "RTRIM", { Str8 ("xxx"), Str8 ("x") }, "" },
        { "LTRIM blanks", "LTRIM", { Str8 ("  a") }, "a" },
        { "RTRIM set of two", "RTRIM", { Str8 ("a.-.-"), Str8 ("-.") }, "a" },
        { "REPLACE non-overlapping", "REPLACE", { Str8 ("aaaa"), Str8 ("aa"), Str8 ("b") }, "bb" },
        { "REPLACE removes", "REPLACE", { Str8 ("a-b-c"), Str8 ("-") }, "abc" },
        { "REPLACE null replacement removes", "REPLACE", { Str8 ("a-b"), Str8 ("-"), Null (EDB_TYPE_VARCHAR) }, "ab" },
        { "REPLACE no occurrence", "REPLACE", { Str8 ("abc"), Str8 ("x"), Str8 ("y") }, "abc" },
        { "REPLACE search longer", "REPLACE", { Str8 ("ab"), Str8 ("abc"), Str8 ("y") }, "ab" },
        { "TRANSLATE", "TRANSLATE", { Str8 ("hello"), Str8 ("el"), Str8 ("E") }, "hEo" },
        { "TRANSLATE removal wins", "TRANSLATE", { Str8 ("abca"), Str8 ("aba"), Str8 ("XY") }, "Yc" },
        { "TRANSLATE empty from", "TRANSLATE", { Str8 ("abc"), Str8 (""), Str8 ("x") }, "abc" },
        { "UPPER Latin-1", "UPPER", { Str8 ("\xe0" "bc\xf7\xff") }, "\xc0" "BC\xf7\xff" },
        { "LOWER Latin-1", "LOWER", { Str8 ("\xc0\xc9\xd7Z") }, "\xe0\xe9\xd7z" },
        { "INITCAP", "INITCAP", { Str8 ("hello wORLD 3rd") }, "Hello WORLD 3Rd" },
        { "INITCAP 8-bit accents are not letters", "INITCAP", { Str8 ("\xe9t\xe9") }, "\xe9T\xe9" },
        { "CONCAT", "CONCAT", { Str8 ("ab"), Str8 ("cd") }, "abcd" },
        { "CONCAT with null", "CONCAT", { Null (EDB_TYPE_VARCHAR), Str8 ("cd") }, "cd" },
        { "||", "||", { Str8 ("x"), Str8 ("y") }, "xy" },
        { "CHR", "CHR", { I32 (65) }, "A" },
        { "CHR 0", "CHR", { I32 (0) }, "" },
        { "NCHR ascii is 8-bit", "NCHR", { I32 (97) }, "a" },
        { "TOSTR int", "TOSTR", { I32 (-42) }, "-42" },
        { "TOSTR date", "TOSTR", { Dt ("2024-07-04 05:06:07") }, "2024-07-04 05:06:07" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (callText (c.name, c.args), c.expected);
    }
    EXPECT_TRUE (scope.codes.empty());
    // A null result with no error code holds for all-null CONCAT, for UPPER of null and for a null
    // LPAD pad text.
    EXPECT_EQ (call ("CONCAT", { Null (EDB_TYPE_VARCHAR), Null (EDB_TYPE_VARCHAR) }), nullptr);
    EXPECT_EQ (call ("UPPER", { Null (EDB_TYPE_VARCHAR) }), nullptr);
    EXPECT_EQ (call ("LPAD", { Str8 ("a"), I32 (3), Null (EDB_TYPE_VARCHAR) }), nullptr);
}

TEST (EngineFunctions, SixteenBitResultsKeepTheStringInvariants)
{
    ContextScope scope;
    const V mixed = Wide (u"a\u00e9b");
    const auto tail = call ("SUBSTR", { mixed, I32 (2), I32 (1) });
    // A one-character result keeps the 16-bit form while that character needs it.
    EXPECT_EQ (bytesOf (tail.get()), (std::vector<uint8_t> { 0x90, 0x06, 0, 0, 0xE9, 0 }));
    const auto head = call ("SUBSTR", { mixed, I32 (1), I32 (1) });
    // A result whose characters all fit in 8 bits is stored in the 8-bit form.
    EXPECT_EQ (bytesOf (head.get()), (std::vector<uint8_t> { 0x05, 'a' }));        // narrowed
    const auto removed = call ("REPLACE", { mixed, Wide (u"\u00e9") });
    EXPECT_EQ (bytesOf (removed.get()), (std::vector<uint8_t> { 0x07, 'a', 'b' }));
    const auto nchr = call ("NCHR", { I32 (0x263A) });
    EXPECT_EQ (bytesOf (nchr.get()), (std::vector<uint8_t> { 0x90, 0x06, 0, 0, 0x3A, 0x26 }));
    // On 16-bit text, INITCAP treats é as a letter, unlike the 8-bit INITCAP case, which leaves é
    // as it is.
    const auto cap = call ("INITCAP", { Wide (u"\u00e9lan vital") });
    const Owned<char16_t> capText (edb_str_ToWide (cap.get(), false));
    EXPECT_EQ (std::u16string (capText.get()), u"\u00c9lan Vital");
    const auto upper = call ("UPPER", { Wide (u"\u00e0\u0101") });
    const Owned<char16_t> upperText (edb_str_ToWide (upper.get(), false));
    // UPPER maps only the Latin-1 range on 16-bit text; characters above it stay as they are.
    EXPECT_EQ (std::u16string (upperText.get()), u"\u00c0\u0101");              // Latin-1 only
}

TEST (EngineFunctions, IntegerResults)
{
    ContextScope scope;
    auto i32 = [] (const Owned<uint8_t>& r) { return r != nullptr ? edb_le_I32 (r.get()) : -999; };
    struct Case { const char* label; const char* name; std::vector<V> args; int32_t expected; };
    // INSTR returns a 1-based position, or -1 when the text is not found. Optional arguments give
    // the start position and which occurrence to find.
    const std::vector<Case> cases = {
        { "INSTR first", "INSTR", { Str8 ("abcabc"), Str8 ("bc") }, 2 },
        { "INSTR from 3", "INSTR", { Str8 ("abcabc"), Str8 ("bc"), I32 (3) }, 5 },
        { "INSTR third occurrence", "INSTR", { Str8 ("abcabc"), Str8 ("bc"), I32 (1), I32 (3) }, -1 },
        { "INSTR second occurrence", "INSTR", { Str8 ("abcabc"), Str8 ("bc"), I32 (1), I32 (2) }, 5 },
        { "INSTR negative start", "INSTR", { Str8 ("abcabc"), Str8 ("a"), I32 (-3) }, 4 },
        { "INSTR empty search", "INSTR", { Str8 ("abc"), Str8 ("") }, -1 },
        { "INSTR start beyond", "INSTR", { Str8 ("abc"), Str8 ("a"), I32 (4) }, -1 },
        { "INSTR widened", "INSTR", { Wide (u"x\u00e9y"), Str8 ("y") }, 3 },
        { "LENGTH 16-bit", "LENGTH", { Wide (u"\u00e9t\u00e9") }, 3 },
        { "ASCII", "ASCII", { Str8 ("Zed") }, 90 },
        { "TOINT double truncates", "TOINT", { F64 (-2.9) }, -2 },
        { "TOINT INT16", "TOINT", { I16 (-3) }, -3 },
        { "DAYS_BETWEEN", "DAYS_BETWEEN", { Dt ("2024-01-31"), Dt ("2024-03-01") }, 30 },
        { "DAYS_BETWEEN swapped", "DAYS_BETWEEN", { Dt ("2024-03-01"), Dt ("2024-01-31") }, -30 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (i32 (call (c.name, c.args)), c.expected);
    }
    // A start of 0 or an occurrence of 0 gives a null result with no error code. ASCII of empty
    // text is null as well.
    EXPECT_EQ (call ("INSTR", { Str8 ("abc"), Str8 ("a"), I32 (0) }), nullptr);
    EXPECT_EQ (call ("INSTR", { Str8 ("abc"), Str8 ("a"), I32 (1), I32 (0) }), nullptr);
    EXPECT_EQ (call ("ASCII", { Str8 ("") }), nullptr);
    // TOSHORT keeps the low 16 bits, so 0x12345678 becomes 0x5678.
    const auto shortValue = call ("TOSHORT", { I32 (0x12345678) });
    EXPECT_EQ (edb_le_I16 (shortValue.get()), 0x5678);
    EXPECT_TRUE (scope.codes.empty());
}

TEST (EngineFunctions, TextToNumberConversions)
{
    struct Case { const char* text; bool isFloat; bool hasValue; double expected; bool error; };
    // TOINT accepts only an optional "-" and digits, with blanks around them. "+5", inner blanks
    // and values beyond INT32 report a conversion error, while "-2147483648" still fits.
    const Case cases[] = {
        { "2147483648", false, false, 0, true },
        { "-2147483648", false, true, -2147483648.0, false },
        { "2147483647", false, true, 2147483647.0, false },
        { "0002147483647", false, true, 2147483647.0, false },     // leading zeros skipped
        { "   ", false, false, 0, false },                         // blanks only: none, no error
        { "  42 \t", false, true, 42, false },
        { "+5", false, false, 0, true },
        { "-", false, true, 0, false },
        { "000", false, true, 0, false },
        { "12a", false, false, 0, true },
        { "1 2", false, false, 0, true },
        { "99999999999999999999", false, false, 0, true },
        { "1e5", true, false, 0, true },
        { "3.25", true, true, 3.25, false },
        { " -0.5 ", true, true, -0.5, false },
        { "1.2.3", true, false, 0, true },
        { "+1", true, false, 0, true },
        { "", true, false, 0, false },
        { "007.50", true, true, 7.5, false },
        { "123456789012345678901", true, true, 1.23456789012345678e20, false },   // 18 digits kept
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Each case has its own scope, so codes lists only that conversion's errors.
        ContextScope scope;
        bool error = false;
        const auto r = call (c.isFloat ? "TOFLOAT" : "TOINT", { Str8 (c.text) }, &error);
        EXPECT_EQ (r != nullptr, c.hasValue);
        EXPECT_EQ (error, c.error);
        EXPECT_EQ (scope.codes, c.error ? std::vector<int32_t> { EDB_ERR_CONVERSION } : std::vector<int32_t>());
        if (r != nullptr)
        {
            if (c.isFloat)
                EXPECT_DOUBLE_EQ (edb_le_F64 (r.get()), c.expected);
            else
                EXPECT_EQ (edb_le_I32 (r.get()), int32_t (c.expected));
        }
    }
    {
        // A very long text is read to its end: a bad character far behind the digits still fails.
        ContextScope scope;
        // The text has over 100005 zeros after "0." and ends in "x".
        const std::string zeros = "0." + std::string (100005, '0') + "x";
        bool error = false;
        EXPECT_EQ (call ("TOFLOAT", { Str8 (zeros.c_str()) }, &error), nullptr);
        EXPECT_TRUE (error);
    }
    ContextScope scope;
    const auto wideInt = call ("TOINT", { Wide (u"4\u00e9") });          // 16-bit text reads as 0
    EXPECT_EQ (edb_le_I32 (wideInt.get()), 0);
    bool error = false;
    // 3e10 is beyond the INT32 range, so TOINT gives a null result and sets the error flag.
    EXPECT_EQ (call ("TOINT", { F64 (3e10) }, &error), nullptr);          // outside INT32
    EXPECT_TRUE (error);
}

TEST (EngineFunctions, FloatToText)
{
    ContextScope scope;
    struct Case { double value; const char* expected; };
    // The expectations show at most fifteen fractional digits, trailing zeros dropped and no
    // exponent: 1/3 prints fifteen 3s, 1e-16 prints "0" and 1e20 prints all its digits.
    const Case cases[] = {
        { 2.5, "2.5" }, { 0.1, "0.1" }, { 100, "100" }, { -3.25, "-3.25" }, { 1e-16, "0" }, { 0.5, "0.5" },
        { 1, "1" }, { 1234567.125, "1234567.125" }, { 1e20, "100000000000000000000" }, { -0.001, "-0.001" },
        { 1.0 / 3.0, "0.333333333333333" }, { 2.0 / 3.0, "0.666666666666667" }, { 0.1 + 0.2, "0.3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (callText ("TOSTR", { F64 (c.value) }), c.expected);
    }
    bool error = false;
    // An infinite value cannot be written as text, so it gives a null result with the error flag
    // set.
    EXPECT_EQ (call ("TOSTR", { F64 (INFINITY) }, &error), nullptr);
    EXPECT_TRUE (error);
}

TEST (EngineFunctions, DateFunctions)
{
    ContextScope scope;
    auto formatted = [] (const Owned<uint8_t>& r) {
        return r != nullptr ? textOf (Str (edb_date_Format (edb_date_Read (r.get()))).get()) : std::string ("<null>");
    };
    // ADD_MONTHS clamps to the last day of the target month: Jan 31 + 1 gives Feb 29 in 2024, and
    // Feb 29 + 12 gives Feb 28 in 2025.
    EXPECT_EQ (formatted (call ("ADD_MONTHS", { Dt ("2024-01-31"), I32 (1) })), "2024-02-29");
    EXPECT_EQ (formatted (call ("ADD_MONTHS", { Dt ("2024-02-29"), I32 (12) })), "2025-02-28");
    EXPECT_EQ (formatted (call ("ADD_DAYS", { Dt ("2024-03-01"), I32 (-30) })), "2024-01-31");
    EXPECT_EQ (formatted (call ("LAST_DAY", { Dt ("2023-02-10") })), "2023-02-28");
    EXPECT_EQ (formatted (call ("TODATE", { Str8 ("2024-02-29") })), "2024-02-29");

    const auto trunc = call ("TRUNC", { Dt ("2024-06-30 23:59:59") });
    ASSERT_NE (trunc, nullptr);
    const edb_Date t = edb_date_Read (trunc.get());
    // The packed words of the truncated value are compared raw against fixed expected bit
    // patterns.
    EXPECT_EQ (t.word0, (2024u << 19) | (5u << 15) | 0x4000u | 0x1000u | 0x0800u);
    EXPECT_EQ (t.word1, 30u);
    // A time-only value has no date to truncate, so TRUNC returns null without reporting a code.
    EXPECT_EQ (call ("TRUNC", { Dt ("12:00:00") }), nullptr);
    EXPECT_TRUE (scope.codes.empty());

    bool error = false;
    // 2024-02-30 is not a real day, so TODATE reports EDB_ERR_CONVERSION.
    EXPECT_EQ (call ("TODATE", { Str8 ("2024-02-30") }, &error), nullptr);
    EXPECT_TRUE (error);
    EXPECT_EQ (scope.take(), std::vector<int32_t> { EDB_ERR_CONVERSION });
}

TEST (EngineFunctions, CharacterCodesOutOfRange)
{
    struct Case { const char* name; int32_t code; };
    // CHR accepts codes up to 127 and NCHR up to 65535, with 0 allowed for both. Negative codes
    // and codes one past the top fail with a conversion error.
    const Case cases[] = { { "CHR", 128 }, { "CHR", -1 }, { "NCHR", 65536 }, { "NCHR", -5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.name) + " " + std::to_string (c.code));
        ContextScope scope;
        bool error = false;
        EXPECT_EQ (call (c.name, { I32 (c.code) }, &error), nullptr);
        EXPECT_TRUE (error);
        EXPECT_EQ (scope.codes, std::vector<int32_t> { EDB_ERR_CONVERSION });
    }
}

TEST (EngineFunctions, ResultGoesIntoTheCallersSlot)
{
    ContextScope scope;
    const V a = I32 (20), b = I32 (22);
    const void* args[] = { a.ptr(), b.ptr() };
    uint8_t slot[4] = {};
    const edb_Operator* plus = find ("+", { a, b });
    ASSERT_NE (plus, nullptr);
    // When a slot is given, func writes the result into it and returns that same pointer. A null
    // error pointer is accepted here, and 20 + 22 gives 42.
    EXPECT_EQ (plus->func() (args, slot, nullptr), slot);
    EXPECT_EQ (edb_le_I32 (slot), 42);
}
