/*
 * Checks engine text formatting and the type table. edb_fmt_Format fills a fixed buffer from a
 * format and an array of edb_FmtArg and reports whether directives and arguments matched one to
 * one; edb_fmt_Int writes one padded number. The type tests look types up by name and by id, copy
 * values, fetch per-type equality functions and convert values to and from their external forms,
 * while a ContextScope collects the error codes the conversions raise.
 */
#include "cellar/engine/edb_fmt.h"

#include <gtest/gtest.h>
#include <string>

#include "cellar/engine/edb_type.h"
#include "cellar/engine/tests/ValueTestSupport.h"

using namespace valuetest;

TEST (EngineFormat, DirectiveTable)
{
    const Str abc = text ("abc");
    const Str accented = wide (u"\u00e9");
    struct Case { const char* label; const char* format; std::vector<edb_FmtArg> args; const char* expected; bool consumed; };
    // The cases cover %d width with zero or space padding, %l before d, %s C strings, %S engine
    // strings including null and 16-bit ones, %T with an id in and out of the table, %% and
    // unknown directives, which print !FMT! and carry on with the text.
    const std::vector<Case> cases = {
        { "zero-padded width", "%05d", { edb_FmtArg (int32_t (42)) }, "00042", true },
        { "space-padded width", "[%4d]", { edb_FmtArg (int32_t (-7)) }, "[  -7]", true },
        { "most negative", "%ld", { edb_FmtArg (int32_t (INT32_MIN)) }, "-2147483648", true },
        { "zero", "%3d", { edb_FmtArg (int32_t (0)) }, "  0", true },
        { "C string", "table %s", { edb_FmtArg ("djmdCue") }, "table djmdCue", true },
        { "engine string", "<%S>", { edb_FmtArg (abc.get()) }, "<abc>", true },
        { "null engine string", "%S", { edb_FmtArg (static_cast<const uint8_t*> (nullptr)) }, "(null)", true },
        { "16-bit engine string", "%S", { edb_FmtArg (accented.get()) }, "<unicode>", true },
        { "type name", "%T", { edb_FmtArg (int32_t (EDB_TYPE_PHONECHAR)) }, "PHONECHAR", true },
        { "bogus type", "%T", { edb_FmtArg (int32_t (99)) }, "(bogus type)", true },
        { "percent", "100%%", {}, "100%", true },
        { "unknown directive", "a%xb", {}, "a!FMT!b", true },
        { "%l without d", "%lz", {}, "!FMT!z", true },
        { "directive after the last argument", "%d and %d", { edb_FmtArg (int32_t (1)) }, "1 and ", false },
        { "argument left over", "plain", { edb_FmtArg (int32_t (1)) }, "plain", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // 64 bytes fit every expected output, so no case is cut short.
        char buffer[64];
        // The result is compared with consumed: it is false when a directive finds no argument
        // left, where output stops after the text before it, and when arguments remain once the
        // format ends.
        EXPECT_EQ (edb_fmt_Format (buffer, sizeof (buffer), c.format, int (c.args.size()), c.args.data()), c.consumed);
        EXPECT_STREQ (buffer, c.expected);
    }
}

TEST (EngineFormat, CutsAtTheBufferEnd)
{
    // Six bytes hold five characters and the terminator, so the eleven-character text comes out as
    // a lon.
    char small[6];
    const edb_FmtArg arg ("a long text");
    edb_fmt_Format (small, sizeof (small), "%s", 1, &arg);
    EXPECT_STREQ (small, "a lon");
    char digits[8];
    // Width 6 with '0' pads the three digits with three zeros.
    edb_fmt_Int (digits, sizeof (digits), 123, 6, '0');
    EXPECT_STREQ (digits, "000123");
}

TEST (EngineTypes, TableLookups)
{
    struct Case { const char* name; int32_t id; int32_t size; };
    // Names match whatever their letter case, as varchar, Bool and date show, and lookup by id
    // returns the very same table entry.
    const Case cases[] = { { "INT32", 1, 4 }, { "varchar", 3, -1 }, { "Bool", 7, -2 }, { "RATIONAL", 9, 8 },
                           { "date", 10, 8 }, { "PHONECHAR", 21, -1 }, { "BIT64", 24, 8 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const edb_TypeInfo* byName = edb_type_by_name (c.name);
        ASSERT_NE (byName, nullptr);
        EXPECT_EQ (byName->id, c.id);
        EXPECT_EQ (byName->size, c.size);
        EXPECT_EQ (edb_type_by_id (c.id), byName);
    }
    // A name must match in full: one character too many or too few finds nothing.
    EXPECT_EQ (edb_type_by_name ("INT33"), nullptr);
    EXPECT_EQ (edb_type_by_name ("INT3"), nullptr);
    // Ids 0 and 25 lie outside the table, whose last entry here is 24.
    EXPECT_EQ (edb_type_by_id (0), nullptr);
    EXPECT_EQ (edb_type_by_id (25), nullptr);

    // Copies: fixed width by size, strings by their own length; result-only types have none.
    const uint8_t number[4] = { 1, 2, 3, 4 };
    const Owned<uint8_t> n (static_cast<uint8_t*> (edb_value_copy (number, edb_type_by_id (EDB_TYPE_INT32))));
    EXPECT_EQ (std::vector<uint8_t> (n.get(), n.get() + 4), std::vector<uint8_t> (number, number + 4));
    const Str s = text ("copy me");
    const Str sc (static_cast<uint8_t*> (edb_value_copy (s.get(), edb_type_by_id (EDB_TYPE_VARCHAR))));
    EXPECT_EQ (bytesOf (sc.get()), bytesOf (s.get()));
    // Besides the result-only BOOL, a null source also gives no copy.
    EXPECT_EQ (edb_value_copy (number, edb_type_by_id (EDB_TYPE_BOOL)), nullptr);
    EXPECT_EQ (edb_value_copy (nullptr, edb_type_by_id (EDB_TYPE_INT32)), nullptr);
}

TEST (EngineTypes, EqualityTableCoversTheSentinelTypes)
{
    for (int32_t id = 0; id <= 24; ++id)
    {
        SCOPED_TRACE (id);
        // Only these ids have an equality function; all others, 0 and 24 included, get null.
        const bool expected = id == 1 || id == 2 || id == 3 || id == 5 || id == 10 || id == 11 || id == 15
                           || id == 16 || id == 17 || id == 19 || id == 20 || id == 21;
        EXPECT_EQ (edb_type_equality (id) != nullptr, expected);
    }
    const Str a = text ("x"), b = text ("X");
    // VARCHAR equality keeps letter case apart.
    EXPECT_FALSE (edb_type_equality (EDB_TYPE_VARCHAR) (a.get(), b.get()));
    const uint8_t d1[8] = { 0x00, 0x58, 0x08, 0x00, 0x01, 0, 0, 0 };        // date only, 1 Jan 1
    const uint8_t d2[8] = { 0x00, 0x48, 0x08, 0x00, 0x21, 0, 0, 0 };        // same day, 00:00:00.001
    // The two DATE values differ in their bytes, yet compare equal.
    EXPECT_TRUE (edb_type_equality (EDB_TYPE_DATE) (d1, d2));
}

TEST (EngineTypes, ExternalForms)
{
    // The scope gathers the error codes raised by conversions; none are expected until the refused
    // blocks at the end.
    ContextScope scope;
    // VARCHAR: 8-bit C string both ways; a 16-bit VARCHAR has no external form.
    const Str name = text ("Intro");
    const Owned<char> c (static_cast<char*> (edb_value_ToExternal (name.get(), EDB_TYPE_VARCHAR)));
    EXPECT_STREQ (c.get(), "Intro");
    const Str accented = wide (u"\u00e9");
    // Text holding a 16-bit unit has no VARCHAR external form, yet NVARCHAR gives it as a char16_t
    // string.
    EXPECT_EQ (edb_value_ToExternal (accented.get(), EDB_TYPE_VARCHAR), nullptr);
    const Owned<char16_t> w (static_cast<char16_t*> (edb_value_ToExternal (accented.get(), EDB_TYPE_NVARCHAR)));
    EXPECT_EQ (std::u16string (w.get()), u"\u00e9");
    // The length 8 covers the four char16_t units with the terminator; all-ASCII input is stored
    // one byte per character.
    const Str fromWide (static_cast<uint8_t*> (edb_value_FromExternal (u"abc", EDB_TYPE_NVARCHAR, 8, nullptr)));
    EXPECT_EQ (bytesOf (fromWide.get()), (std::vector<uint8_t> { 0x09, 'a', 'b', 'c' }));

    // DATE and PHONECHAR travel as text.
    const Owned<uint8_t> date (static_cast<uint8_t*> (edb_value_FromExternal ("2024-02-29 12:30:00", EDB_TYPE_DATE, 20, nullptr)));
    // The length 20 given above is the 19 characters of the text plus its terminator; formatting
    // back gives the same text.
    ASSERT_NE (date, nullptr);
    const Owned<char> dateText (static_cast<char*> (edb_value_ToExternal (date.get(), EDB_TYPE_DATE)));
    EXPECT_STREQ (dateText.get(), "2024-02-29 12:30:00");
    // Length 6 is five digits plus the terminator; the leading zeros survive the round trip.
    const Str phone (static_cast<uint8_t*> (edb_value_FromExternal ("00123", EDB_TYPE_PHONECHAR, 6, nullptr)));
    EXPECT_EQ (bytesOf (phone.get()), (std::vector<uint8_t> { 0x0B, 0, 0, 0x01, 0x23 }));
    const Owned<char> phoneText (static_cast<char*> (edb_value_ToExternal (phone.get(), EDB_TYPE_PHONECHAR)));
    EXPECT_STREQ (phoneText.get(), "00123");
    EXPECT_TRUE (scope.codes.empty());

    // Other types are their internal bytes; a malformed or short block is refused.
    const uint8_t value[4] = { 0x2A, 0, 0, 0 };
    // A four-byte block is taken as INT32's four bytes unchanged.
    const Owned<uint8_t> copied (static_cast<uint8_t*> (edb_value_FromExternal (value, EDB_TYPE_INT32, 4, nullptr)));
    EXPECT_EQ (std::vector<uint8_t> (copied.get(), copied.get() + 4), std::vector<uint8_t> (value, value + 4));
    struct Bad { const char* label; int32_t type; std::vector<uint8_t> bytes; };
    const Bad bad[] = {
        { "bad date", EDB_TYPE_DATE, { '2', '0', '2', '4', '-', '1', '3', '-', '0', '1', 0 } },
        { "bad phone", EDB_TYPE_PHONECHAR, { '1', 'x', 0 } },
        { "binary longer than the block", EDB_TYPE_BINARY, { 0x60, 0x09, 0, 0, 1 } },
        { "INT32 from two bytes", EDB_TYPE_INT32, { 1, 2 } },
    };
    for (const auto& b : bad)
    {
        SCOPED_TRACE (b.label);
        bool error = false;
        // Each bad block gives null, sets the error flag and raises exactly one
        // EDB_ERR_CONVERSION, which take() hands over so the next case starts with none.
        EXPECT_EQ (edb_value_FromExternal (b.bytes.data(), b.type, b.bytes.size(), &error), nullptr);
        EXPECT_TRUE (error);
        EXPECT_EQ (scope.take(), std::vector<int32_t> { EDB_ERR_CONVERSION });
    }
}
