/*
 * Tests cover packing phone-number text into bytes, refusing text that is not a phone number,
 * ordering packed numbers, and comparing and writing rationals. Every packing case checks the
 * exact bytes and then unpacks them, expecting the original text back. Packed values order as
 * their unpacked text does, byte by byte.
 */
#include "cellar/engine/edb_phone.h"

#include <gtest/gtest.h>

#include "cellar/engine/edb_rat.h"
#include "cellar/engine/tests/ValueTestSupport.h"

using namespace valuetest;

TEST (EnginePhone, PackTable)
{
    struct Case { const char* text; std::vector<uint8_t> expected; };
    const Case cases[] = {
        { "00123", { 0x0B, 0x00, 0x00, 0x01, 0x23 } },   // leading zeros are whole bytes
        { "123", { 0x07, 0x01, 0x23 } },                 // odd count: first byte low nibble only
        { "1234", { 0x07, 0x12, 0x34 } },
        { "+49(0)30-1", { 0x0D, 0xE4, 0x9B, 0x0C, 0x30, 0xF1 } },
        { "100", { 0x07, 0x01, 0x00 } },                 // a zero byte after the first is packed digits
        { "", { 0x03 } },
        { "000", { 0x09, 0x00, 0x00, 0x00 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const Str t = text (c.text);
        bool error = false;
        const Str packed (edb_phone_Pack (t.get(), &error));
        EXPECT_FALSE (error);
        EXPECT_EQ (bytesOf (packed.get()), c.expected);
        const Str back (edb_phone_Unpack (packed.get()));
        // Unpacking must restore the input exactly, including leading zeros and punctuation.
        EXPECT_EQ (textOf (back.get()), c.text);
    }
}

TEST (EnginePhone, RefusesNonPhoneText)
{
    // The scope's codes are expected to hold one EDB_ERR_CONVERSION for each refused input, three
    // in all.
    ContextScope scope;
    const Str letters = text ("12a"), wideText = wide (u"12\u00e9");
    // A run of 127 digits is more than Pack accepts.
    const std::string longDigits (127, '5');
    const Str tooLong = text (longDigits.c_str());
    for (const uint8_t* s : { letters.get(), wideText.get(), tooLong.get() })
    {
        bool error = false;
        EXPECT_EQ (edb_phone_Pack (s, &error), nullptr);
        EXPECT_TRUE (error);
    }
    EXPECT_EQ (scope.codes, (std::vector<int32_t> (3, EDB_ERR_CONVERSION)));
}

TEST (EnginePhone, ComparesUnpackedTextBytewise)
{
    // The error pointer is null because every input here is packable.
    auto pack = [] (const char* s) { const Str t = text (s); return Str (edb_phone_Pack (t.get(), nullptr)); };
    const Str a = pack ("0123"), b = pack ("123"), c = pack ("12"), d = pack ("#1");
    EXPECT_LT (edb_phone_Compare (a.get(), b.get()), 0);     // "0" before "1"
    EXPECT_GT (edb_phone_Compare (b.get(), c.get()), 0);     // a proper prefix is smaller
    EXPECT_LT (edb_phone_Compare (d.get(), c.get()), 0);     // '#' (35) before '1' (49)
    EXPECT_EQ (edb_phone_Compare (b.get(), b.get()), 0);
}

TEST (EngineRational, ComparesOverCommonDenominator)
{
    struct Case { edb_Rational x; edb_Rational y; int32_t expected; };
    const Case cases[] = {
        { { 1, 2 }, { 2, 4 }, 0 },
        { { 1, 3 }, { 1, 2 }, -1 },
        { { -1, 2 }, { -1, 3 }, -1 },
        { { 7, 6 }, { 5, 4 }, -1 },        // 14/12 against 15/12
        { { 3, 1 }, { 5, 2 }, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (edb_rat_Compare (c.x, c.y), c.expected);

    uint8_t bytes[8];
    // The numerator and denominator are written as two little-endian 32-bit integers. This puts -3
    // (two's complement 0xFFFFFFFD) low byte first, followed by 4.
    edb_rat_Write (bytes, { -3, 4 });
    EXPECT_EQ (std::vector<uint8_t> (bytes, bytes + 8), (std::vector<uint8_t> { 0xFD, 0xFF, 0xFF, 0xFF, 4, 0, 0, 0 }));
    // A zero denominator read from a damaged record does not trap.
    EXPECT_EQ (edb_rat_Compare ({ 1, 0 }, { 1, 0 }), 0);
}
