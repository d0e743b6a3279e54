/*
 * Tests the engine's string blocks: their byte encodings, conversions to C and wide strings, the
 * checked length of raw byte blocks, exact and name equality, the collation order, and the
 * reference-counted string handles with their free list. Str and Owned from the value test support
 * wrap engine allocations for the length of a test. text and wide build 8-bit and 16-bit blocks,
 * and bytesOf and textOf read them back. One randomized test checks edb_str_Compare against
 * referenceOrder, a unit-by-unit statement of the collation rule kept in this file.
 */
#include "cellar/engine/edb_str.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "cellar/engine/tests/ValueTestSupport.h"

using namespace valuetest;

namespace
{
// Appends the payload bytes to a header, to spell out an expected encoding as the header followed
// by the text.
std::vector<uint8_t> concat (std::vector<uint8_t> head, const std::string& payload)
{
    head.insert (head.end(), payload.begin(), payload.end());
    return head;
}
}

// Encodings written out by hand from the string format: short form 2n + 3, long header
// ((total) << 8) | 0x40 / 0x90 / 0x60, little-endian.
TEST (EngineString, EncodingOfTextForms)
{
    const std::string s126 (126, 'x'), s127 (127, 'y');
    struct Case { const char* label; std::string text; std::vector<uint8_t> expected; };
    // Worked lengths: "abc" gives 2*3+3 = 9. 126 bytes give 2*126+3 = 255, the largest value one
    // byte holds. 127 bytes switch to the long form with total 127+4 = 131 = 0x83, so the header
    // word is 0x8340, written low byte first.
    const Case cases[] = {
        { "empty", "", { 0x03 } },
        { "abc", "abc", { 0x09, 'a', 'b', 'c' } },
        { "126 bytes is short, first byte 255", s126, concat ({ 0xFF }, s126) },
        { "127 bytes is long, header 0x00008340", s127, concat ({ 0x40, 0x83, 0x00, 0x00 }, s127) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const Str s = text (c.text.c_str());
        ASSERT_NE (s, nullptr);
        EXPECT_EQ (bytesOf (s.get()), c.expected);
        // Length counts payload characters, not encoded bytes.
        EXPECT_EQ (edb_str_Length (s.get()), c.text.size());
        EXPECT_EQ (edb_str_Kind (s.get()), EDB_STR_KIND_TEXT8);
        EXPECT_EQ (textOf (s.get()), c.text);
    }
}

TEST (EngineString, WideTextNarrowsOnlyWhenEveryUnitIsAscii)
{
    // All-ASCII UTF-16 comes back as 8-bit text of the same length.
    const Str ascii = wide (u"Track 01");
    // Eight ASCII units narrow to the short form: 2*8+3 = 19 = 0x13.
    EXPECT_EQ (bytesOf (ascii.get()), concat ({ 0x13 }, "Track 01"));

    // One unit of 128 or more keeps the whole string 16-bit: header 0x90, units little-endian.
    const Str accented = wide (u"d\u00e9j\u00e0");
    // Four units of two bytes each, plus the four-byte header, give a total of 12 = 0x0C.
    EXPECT_EQ (bytesOf (accented.get()),
               (std::vector<uint8_t> { 0x90, 0x0C, 0x00, 0x00, 'd', 0, 0xE9, 0, 'j', 0, 0xE0, 0 }));
    EXPECT_EQ (edb_str_Kind (accented.get()), EDB_STR_KIND_TEXT16);
    EXPECT_EQ (edb_str_Length (accented.get()), 4u);

    // A long all-ASCII wide text narrows to the long 8-bit form.
    const std::u16string longAscii (200, u'k');
    const Str narrowed = wide (longAscii.c_str());
    // 200 payload bytes plus the 4-byte header. 200 is past the 126-byte limit of the short form.
    EXPECT_EQ (bytesOf (narrowed.get()).size(), 204u);
    EXPECT_EQ (narrowed.get()[0], 0x40);

    // Explicit kinds: binary is always long, 16-bit-not-narrowed stays 16-bit.
    const uint8_t raw[] = { 1, 2, 3 };
    const Str binary (edb_str_Make (raw, nullptr, 3, EDB_STR_KIND_BINARY));
    // The total is 3+4 = 7, even though three bytes would fit the short form.
    EXPECT_EQ (bytesOf (binary.get()), (std::vector<uint8_t> { 0x60, 0x07, 0, 0, 1, 2, 3 }));
    const char16_t units[] = { u'a' };
    // The forced kind keeps 'a' as one 16-bit unit: total 2+4 = 6.
    const Str forced (edb_str_Make (nullptr, units, 1, EDB_STR_MAKE_TEXT16_WIDE));
    EXPECT_EQ (bytesOf (forced.get()), (std::vector<uint8_t> { 0x90, 0x06, 0, 0, 'a', 0 }));
}

TEST (EngineString, ConversionsToCAndWide)
{
    const Str s = text ("mIx");
    const Owned<char> c (edb_str_ToCString (s.get()));
    EXPECT_STREQ (c.get(), "mIx");
    // The true flag uppercases ASCII on the way out, as UpperAscii does when it builds a new
    // block.
    const Owned<char16_t> w (edb_str_ToWide (s.get(), true));
    EXPECT_EQ (std::u16string (w.get()), u"MIX");
    const Str upper (edb_str_UpperAscii (s.get()));
    EXPECT_EQ (textOf (upper.get()), "MIX");

    const Str accented = wide (u"\u00e9t\u00e9");
    // Text with a unit above the 8-bit range yields null from both 8-bit operations. ToWide
    // without the flag returns the units unchanged.
    EXPECT_EQ (edb_str_ToCString (accented.get()), nullptr);          // no 8-bit form
    EXPECT_EQ (edb_str_UpperAscii (accented.get()), nullptr);
    const Owned<char16_t> back (edb_str_ToWide (accented.get(), false));
    EXPECT_EQ (std::u16string (back.get()), u"\u00e9t\u00e9");

    // INT32_MIN has no positive counterpart in int32_t; this case checks that all its digits come
    // out.
    const Str negative (edb_str_FromInt (INT32_MIN));
    EXPECT_EQ (textOf (negative.get()), "-2147483648");
    const Str zero (edb_str_FromInt (0));
    EXPECT_EQ (textOf (zero.get()), "0");
}

TEST (EngineString, CheckedLengthRefusesMalformedBlocks)
{
    struct Case { const char* label; std::vector<uint8_t> bytes; size_t expected; };
    // A well-formed block yields its whole encoded size: 4 for short "abc" and 6 for the long
    // block whose total says 6. A total of 7 over 6 bytes, a total of 3 below the 4-byte header,
    // or a 16-bit total of 7 leaving 3 payload bytes (not whole units) all yield 0.
    const Case cases[] = {
        { "short abc", { 0x09, 'a', 'b', 'c' }, 4 },
        { "short form longer than the bytes", { 0x09, 'a', 'b' }, 0 },
        { "first byte 1 has length 0", { 0x01 }, 0 },
        { "long text", { 0x40, 0x06, 0, 0, 'h', 'i' }, 6 },
        { "long header past the end", { 0x40, 0x07, 0, 0, 'h', 'i' }, 0 },
        { "long total below the header", { 0x40, 0x03, 0, 0 }, 0 },
        { "bits 0-3 not zero", { 0x48, 0x06, 0, 0, 'h', 'i' }, 0 },
        { "kind 3", { 0x70, 0x06, 0, 0, 'h', 'i' }, 0 },
        { "16-bit with unit size 1", { 0x50, 0x06, 0, 0, 'h', 'i' }, 0 },
        { "16-bit odd payload", { 0x90, 0x07, 0, 0, 'h', 0, 'i' }, 0 },
        { "truncated header", { 0x40, 0x06 }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (edb_str_CheckedLength (c.bytes.data(), c.bytes.size()), c.expected);
    }
    // A null pointer yields 0 whatever size is given.
    EXPECT_EQ (edb_str_CheckedLength (nullptr, 10), 0u);
}

TEST (EngineString, ExactEqualityIsCaseAndKindSensitive)
{
    const Str abc = text ("abc"), abc2 = text ("abc"), ABC = text ("ABC"), ab = text ("ab");
    EXPECT_TRUE (edb_str_Equal (abc.get(), abc2.get()));
    EXPECT_FALSE (edb_str_Equal (abc.get(), ABC.get()));
    EXPECT_FALSE (edb_str_Equal (abc.get(), ab.get()));
    EXPECT_FALSE (edb_str_Equal (abc.get(), nullptr));
    // Two nulls are equal; a null and a string are not.
    EXPECT_TRUE (edb_str_Equal (nullptr, nullptr));
    // The same text as a (forced) 16-bit string is never equal to the 8-bit one.
    const char16_t units[] = { u'a', u'b', u'c' };
    const Str wideAbc (edb_str_Make (nullptr, units, 3, EDB_STR_MAKE_TEXT16_WIDE));
    EXPECT_FALSE (edb_str_Equal (abc.get(), wideAbc.get()));
    // A long 8-bit block and a short one with the same payload are the same value.
    const uint8_t longAbc[] = { 0x40, 0x07, 0, 0, 'a', 'b', 'c' };
    // Equality goes by kind and payload, so the 7-byte long block holding abc equals the 4-byte
    // short one.
    EXPECT_TRUE (edb_str_Equal (abc.get(), longAbc));
}

TEST (EngineString, CollationOrder)
{
    const Str empty = text (""), zzz = text ("zzz"), a = text ("a"), zero = text ("0"), space = text (" ");
    const Str abc = text ("abc"), ABC = text ("ABC"), abcd = text ("abcd"), abd = text ("ABD");
    const Str bracket = text ("["), brace = text ("{"), at = text ("@"), latin = text ("\xe9");
    const Str fullWidth = wide (u"\uff21\uff22\uff23");            // full-width A B C
    const Str ideographicSpace = wide (u"a\u3000b"), asciiSpace = text ("A B");
    const Str accented = wide (u"\u00e9");

    struct Case { const char* label; const uint8_t* x; const uint8_t* y; int sign; };
    // The cases spell out the weight order, with case folded: letters, then digits, space, '@',
    // '[', '{' and Latin-1. An empty string sorts after every non-empty one, while of two
    // non-empty strings a proper prefix comes first.
    const Case cases[] = {
        { "case folded", abc.get(), ABC.get(), 0 },
        { "letter before digit", a.get(), zero.get(), -1 },
        { "digit before space", zero.get(), space.get(), -1 },
        { "space before @", space.get(), at.get(), -1 },
        { "@ before [", at.get(), bracket.get(), -1 },
        { "[ before {", bracket.get(), brace.get(), -1 },
        { "{ before Latin-1", brace.get(), latin.get(), -1 },
        { "empty after zzz", empty.get(), zzz.get(), 1 },
        { "two empties equal", empty.get(), empty.get(), 0 },
        { "proper prefix first", abc.get(), abcd.get(), -1 },
        { "first difference decides", abcd.get(), abd.get(), -1 },
        { "full-width letters equal ascii", fullWidth.get(), abc.get(), 0 },
        { "ideographic space is a space", ideographicSpace.get(), asciiSpace.get(), 0 },
        { "8-bit against 16-bit by code", latin.get(), accented.get(), 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const int32_t forward = edb_str_Compare (c.x, c.y);
        const int32_t backward = edb_str_Compare (c.y, c.x);
        // Only the sign is compared. The reversed call must give the opposite sign, which catches
        // a comparison that is not antisymmetric.
        EXPECT_EQ ((forward > 0) - (forward < 0), c.sign);
        EXPECT_EQ ((backward > 0) - (backward < 0), -c.sign);
    }

    // Binary strings: unsigned bytes without folding, shorter first.
    const uint8_t x[] = { 'a' }, y[] = { 'A' }, xy[] = { 'a', 0 };
    const Str bx (edb_str_Make (x, nullptr, 1, EDB_STR_KIND_BINARY));
    const Str by (edb_str_Make (y, nullptr, 1, EDB_STR_KIND_BINARY));
    const Str bxy (edb_str_Make (xy, nullptr, 2, EDB_STR_KIND_BINARY));
    // Binary strings are not folded, so 'a' (0x61) sorts above 'A' (0x41) as unsigned bytes. The
    // one-byte prefix sorts before the two-byte string.
    EXPECT_GT (edb_str_Compare (bx.get(), by.get()), 0);
    EXPECT_LT (edb_str_Compare (bx.get(), bxy.get()), 0);
}

namespace
{
/** The collation rule unit by unit, as the order is defined: map (16-bit sides only),
    fold, weigh, first difference decides, then the end rule. */
int referenceOrder (const std::u16string& a, bool wideA, const std::u16string& b, bool wideB)
{
    // Mapping is switched on only when either side is 16-bit. 8-bit units never fall in the mapped
    // ranges anyway.
    const bool mapWide = wideA || wideB;
    auto weigh = [mapWide] (char16_t u) {
        // Full-width ASCII maps to plain ASCII by its low byte plus 0x20: U+FF21 gives 0x21 + 0x20
        // = 0x41, 'A'. U+3000 becomes a plain space.
        if (mapWide && u >= 0xFF01 && u <= 0xFF5E) u = char16_t ((u & 0xFF) + 0x20);
        else if (mapWide && u == 0x3000) u = 32;
        // Lowercase ASCII is raised to uppercase before the collation key is looked up.
        if (u >= 'a' && u <= 'z') u = char16_t (u - 32);
        return int (edb_str_CollationKey (u));
    };
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (weigh (a[i]) != weigh (b[i])) return weigh (a[i]) < weigh (b[i]) ? -1 : 1;
    // This end rule applies once one string is a prefix of the other. Equal lengths tie, an empty
    // side sorts last, and otherwise the shorter sorts first. So "" against "zzz" gives 1, but
    // "abc" against "abcd" gives -1.
    if (a.size() == b.size()) return 0;
    if (a.empty() || b.empty()) return a.empty() ? 1 : -1;
    return a.size() < b.size() ? -1 : 1;
}

Str make (const std::u16string& units, bool asWide)
{
    // Wide sides are forced to 16 bits so they never narrow. Narrow sides copy each unit into one
    // byte, which holds because narrow sides draw only from alphabet8, all below 256.
    if (asWide) return Str (edb_str_Make (nullptr, units.data(), units.size(), EDB_STR_MAKE_TEXT16_WIDE));
    std::vector<uint8_t> bytes (units.begin(), units.end());
    return Str (edb_str_Make (bytes.data(), nullptr, bytes.size(), EDB_STR_KIND_TEXT8));
}
}

TEST (EngineString, CollationAgreesWithTheUnitRuleOnLongSharedPrefixes)
{
    // Keys of a real index share long prefixes and differ in case, in one late unit or only in
    // length; the comparison takes shortcuts over equal stretches, which must not change the
    // order anywhere (within the first eight units, across their end, in the tail).
    const char16_t alphabet8[] = { u'a', u'A', u'z', u'Z', u'0', u'9', u' ', u'_', u'[', u'{', u'/', 0xE9, 0x7F, 1 };
    // Units that only a 16-bit string can hold. They include full-width letters and the
    // ideographic space, which the mapping turns into ASCII.
    const char16_t alphabet16[] = { 0xFF21, 0xFF41, 0x3000, 0x4E00, 0x0100 };
    std::mt19937 random (20240618);
    for (int round = 0; round < 4000; ++round)
    {
        // round % 4 cycles through the four kind pairs: 0 both 8-bit, 1 only a wide, 2 only b
        // wide, 3 both wide.
        const bool wideA = round % 4 == 1 || round % 4 == 3, wideB = round % 4 >= 2;
        auto unit = [&] (bool wide) {
            const size_t n8 = sizeof alphabet8 / sizeof alphabet8[0], n16 = sizeof alphabet16 / sizeof alphabet16[0];
            const size_t k = random() % (wide ? n8 + n16 : n8);
            return k < n8 ? alphabet8[k] : alphabet16[k - n8];
        };
        std::u16string prefix;
        // The shared prefix, up to 29 units, comes only from alphabet8, so it fits either kind.
        for (size_t i = random() % 30; i > 0; --i) prefix += unit (false);
        // a and b start from the same prefix. In about one round of three, b's copy is uppercased
        // below, and folding must still treat the two as equal.
        std::u16string a = prefix, b = prefix;
        // The same prefix in another letter case on one side, now and then.
        if (random() % 3 == 0)
            for (auto& u : b)
                if (u >= 'a' && u <= 'z') u = char16_t (u - 32);
        // Tails of 0 to 11 units differ per side, and they use the 16-bit alphabet only on a wide
        // side.
        for (size_t i = random() % 12; i > 0; --i) a += unit (wideA);
        for (size_t i = random() % 12; i > 0; --i) b += unit (wideB);
        const Str x = make (a, wideA), y = make (b, wideB);
        ASSERT_NE (x, nullptr);
        ASSERT_NE (y, nullptr);
        // The trace names the round and both lengths, so a failing case can be found again from
        // the fixed seed.
        SCOPED_TRACE (testing::Message() << "round " << round << ", lengths " << a.size() << " and " << b.size());
        const int expected = referenceOrder (a, wideA, b, wideB);
        const int32_t forward = edb_str_Compare (x.get(), y.get()), backward = edb_str_Compare (y.get(), x.get());
        ASSERT_EQ ((forward > 0) - (forward < 0), expected);
        ASSERT_EQ ((backward > 0) - (backward < 0), -expected);
    }
}

TEST (EngineString, NameEqualityIgnoresCaseAndTypeSuffix)
{
    // Names match without case and up to a '(' suffix, so "DJMDCONTENT" equals "djmdContent(ID)".
    const Str a = text ("djmdContent"), b = text ("DJMDCONTENT"), c = text ("djmdContent(ID)"), d = text ("djmdCue");
    EXPECT_TRUE (edb_str_NameEqual (a.get(), b.get()));
    EXPECT_TRUE (edb_str_NameEqual (b.get(), c.get()));
    EXPECT_FALSE (edb_str_NameEqual (a.get(), d.get()));
    EXPECT_FALSE (edb_str_NameEqual (a.get(), nullptr));
    const Str w = wide (u"djmdContent\u00e9");
    const Str n = text ("djmdContent\xe9");
    // é as a 16-bit unit and byte 0xE9 in an 8-bit block do not make the names match.
    EXPECT_FALSE (edb_str_NameEqual (w.get(), n.get()));

    // With true, the text is compared ignoring case, and "djmdConten", one character short, fails.
    // With false, the 8-bit a matches "anything" and the 16-bit w does not.
    EXPECT_TRUE (edb_str_EqualsText (a.get(), "DJMDcontent", true));
    EXPECT_FALSE (edb_str_EqualsText (a.get(), "djmdConten", true));
    EXPECT_TRUE (edb_str_EqualsText (a.get(), "anything", false));
    EXPECT_FALSE (edb_str_EqualsText (w.get(), "anything", false));
}

TEST (EngineStringHandle, CountsReleasesAndRecycles)
{
    // A free-list limit of 1 and an empty list make the counts below exact.
    edb_str_SetFreeListLimit (1);
    edb_str_FlushFreeList();

    // The handle owns its string (second argument true), so the last release frees the string as
    // well.
    edb_StringHandle* h = edb_str_NewHandle (edb_str_FromCString ("shared"), true);
    ASSERT_NE (h, nullptr);
    // AddRef returns the same handle and raises the count; the first release only lowers it.
    EXPECT_EQ (edb_str_AddRef (h), h);
    EXPECT_EQ (h->refCount, 2);
    EXPECT_FALSE (edb_str_Release (h));         // still referenced
    EXPECT_TRUE (edb_str_Release (h));          // freed: the string with it (owned)
    EXPECT_EQ (edb_str_FreeListCount(), 1u);

    // The recycled block is handed out again; a second release beyond the limit frees.
    edb_StringHandle* again = edb_str_NewHandle (nullptr, false);
    EXPECT_EQ (again, h);
    EXPECT_EQ (edb_str_FreeListCount(), 0u);
    edb_StringHandle* other = edb_str_NewHandle (nullptr, false);
    // The first release refills the list to its limit of 1. The second then has no room and is
    // freed outright, leaving the count at 1.
    EXPECT_TRUE (edb_str_Release (again));
    EXPECT_TRUE (edb_str_Release (other));
    EXPECT_EQ (edb_str_FreeListCount(), 1u);

    // Flushing and setting the limit back keep recycled blocks out of later tests.
    edb_str_FlushFreeList();
    EXPECT_EQ (edb_str_FreeListCount(), 0u);
    edb_str_SetFreeListLimit (0);
}

TEST (EngineStringHandle, StaticHandleIsCopiedNotCounted)
{
    // 0x0B = 2*4+3: a short block of four characters.
    uint8_t constant[] = { 0x0B, 'n', 'u', 'l', 'l' };
    // The refCount field holds EDB_STR_STATIC_HANDLE.
    edb_StringHandle fixed { 0, EDB_STR_STATIC_HANDLE, constant, nullptr };
    // AddRef on the static handle returns a new owning handle with a private copy of the string.
    // The original's count stays put, and releasing it does nothing.
    edb_StringHandle* copy = edb_str_AddRef (&fixed);
    ASSERT_NE (copy, nullptr);
    EXPECT_NE (copy, &fixed);
    EXPECT_EQ (fixed.refCount, EDB_STR_STATIC_HANDLE);
    EXPECT_NE (copy->string, constant);
    EXPECT_TRUE (edb_str_Equal (copy->string, constant));
    EXPECT_EQ (copy->owns, 1);
    EXPECT_FALSE (edb_str_Release (&fixed));    // never released
    EXPECT_TRUE (edb_str_Release (copy));       // frees the private copy
}
