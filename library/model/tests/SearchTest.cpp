// Search forms and signatures, keyword search and collation matches.
#include "library/model/CollationRule.h"
#include "library/model/DbSearchEngine.h"
#include "library/model/MultipurposeString.h"
#include "library/model/RowDataTrack.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

namespace
{
// Fixture that fixes ICU's default locale before each test.
class Search : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Upper-casing follows ICU's default locale: pinned, so the results do not depend on the machine.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault (icu::Locale ("en", "US"), status);
        ASSERT_TRUE (U_SUCCESS (status));
    }
};

// Builds a 64-bit mask with bit b set for each listed b; for example bits ({ 10, 11, 12 }) is
// 0x1C00. Every b must be below 64, since a larger shift is undefined; a repeated b changes
// nothing.
uint64_t bits (std::initializer_list<int> list)
{
    uint64_t mask = 0;
    for (int b : list)
        mask |= uint64_t (1) << b;
    return mask;
}

// Returns a new track that the caller must own; the year is cut to 16 bits.
db::RowDataTrack* makeTrack (const char* title, const juce::String& artist, int bpm, int year)
{
    auto* t = new db::RowDataTrack();
    t->setName (juce::String::fromUTF8 (title));
    t->artist.setName (artist);
    t->bpm = bpm;
    t->year = (int16_t) year;
    return t;
}
}

TEST_F (Search, FormsAndSignatures)
{
    struct Case { const char* text; const char* form; uint64_t signature; };
    // As the cases show, the search form folds width and ligatures, upper-cases and splits accents
    // off as combining marks; in the expected signatures the letters A to Z take bits 10 to 35 (A
    // is 10, X is 33), digits take their own value and both combining marks take bit 39.
    const Case cases[] = {
        { "abc", "ABC", bits ({ 10, 11, 12 }) },
        { u8"\uFF21\uFF22", "AB", bits ({ 10, 11 }) },                         // full-width letters
        { u8"\uFB01", "FI", bits ({ 15, 18 }) },                                // ligature fi
        { u8"caf\u00E9", u8"CAFE\u0301", bits ({ 12, 10, 15, 14, 39 }) },      // accent kept as a combining mark
        { u8"\uFF76", u8"\u30AB", bits ({ 42 }) },                              // half-width kana to katakana
        { u8"\u00D0\u00F8", "DO", bits ({ 13, 24 }) },                          // eth and o-slash do not decompose
        { u8"\u0192\u0131", "FI", bits ({ 15, 18 }) },
        { "1.5 x", "1.5 X", bits ({ 1, 5, 36, 33 }) },
        { u8"\U0001F600", u8"\U0001F600", bits ({ 55 }) },                      // surrogate halves
        { u8"\u00FC", u8"U\u0308", bits ({ 30, 39 }) },
        { "", "", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        MultipurposeString value (MultipurposeString::FLAG_SEARCHABLE, 13);
        value.setString (juce::String::fromUTF8 (c.text));
        EXPECT_EQ (value.getSearchForm(), juce::String::fromUTF8 (c.form));
        EXPECT_EQ (value.getSignature(), c.signature);
    }

    // Without FLAG_SEARCHABLE no search form is built and the signature stays 0.
    MultipurposeString plain (0, 13);
    plain.setString ("abc");
    EXPECT_TRUE (plain.getSearchForm().isEmpty());
    EXPECT_EQ (plain.getSignature(), 0u);

    // The limit is clamped into 0 to 1024: 2000 reads back as 1024 and -3 as 0.
    MultipurposeString clamped (0, 2000);
    EXPECT_EQ (clamped.getLimit(), 1024);
    MultipurposeString negative (0, -3);
    EXPECT_EQ (negative.getLimit(), 0);
}

TEST_F (Search, ContainmentUsesFoldedForms)
{
    // Builds a value with the given flags, searchable by default, so needle and haystack are
    // folded the same way.
    const auto value = [] (const char* text, uint16_t flags = MultipurposeString::FLAG_SEARCHABLE)
    {
        MultipurposeString v (flags, 13);
        v.setString (juce::String::fromUTF8 (text));
        return v;
    };
    EXPECT_TRUE (MultipurposeString::contains (value (u8"\uFF21BBA"), value ("a")));
    // The haystack folds to CAFE plus a combining acute, which holds the needle's CAFE; the
    // reverse in the next case fails because the needle's combining mark is absent from the
    // haystack.
    EXPECT_TRUE (MultipurposeString::contains (value (u8"Caf\u00E9"), value ("cafe")));
    EXPECT_FALSE (MultipurposeString::contains (value ("Cafe"), value (u8"caf\u00E9")));   // an accent must be there
    EXPECT_TRUE (MultipurposeString::contains (value (u8"\uFB01ne"), value ("FIN")));
    EXPECT_FALSE (MultipurposeString::contains (value ("abc", 0), value ("a")));            // no search form
    // An empty needle is found in a searchable value.
    EXPECT_TRUE (MultipurposeString::contains (value ("abc"), value ("")));
}

TEST_F (Search, KeywordSelection)
{
    db::DbSearchEngine engine;
    // Builds fresh rows for every case, because selectByKeyword removes rows from the array it is
    // given.
    const auto rows = []
    {
        auto r = std::make_unique<juce::OwnedArray<db::RowDataTrack>>();
        r->add (makeTrack ("Night Drive", "Luna", 12850, 2019));   // 0
        r->add (makeTrack (u8"Caf\u00E9 Noir", "Orbit", 9000, 0));   // 1
        r->add (makeTrack ("Sunrise", "Luna", 0, 1998));          // 2
        r->add (makeTrack (u8"\uFF24\uFF52\uFF49\uFF56\uFF45", "Other", 7500, 2001)); // 3 full-width "Drive"
        (*r)[1]->comment.setString ("deep 128.5 edit");
        (*r)[3]->bpm = 75;
        return r;
    };
    struct Case { int mode; juce::StringArray words; std::vector<int> kept; };
    const Case cases[] = {
        { 1, { "luna", "drive" }, { 0 } },              // keywords AND, fields OR
        { 1, { "drive" }, { 0, 3 } },                   // full-width title found by plain letters
        { 1, { "cafe" }, { 1 } },
        { 1, { "128.5" }, { 0, 1 } },                  // BPM 128.50 and the comment's text
        { 1, { "128a" }, {} },                           // not a number: year and BPM not searched
        { 1, { "0.75" }, { 3 } },
        { 1, { "199" }, { 2 } },                         // year 1998
        { 1, { "" , "luna" }, { 0, 2 } },                // empty keyword skipped
        { 9, { "luna" }, { 0, 2 } },                     // one field: artist
        { 3, { "luna" }, {} },                           // title only
        { 0, { "luna" }, { 0, 1, 2, 3 } },               // no search
        { 23, { "0" }, { 0, 3 } },                       // year 0 never matches
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.words.joinIntoString (" ") + " mode " + juce::String (c.mode));
        auto r = rows();
        // Pointers are recorded before filtering so each surviving row can be traced back to its
        // original index, which also checks that the order is kept.
        std::vector<const db::RowDataTrack*> before (r->begin(), r->end());
        db::SearchQuery query { c.mode, c.words };
        engine.selectByKeyword (query, *r);
        std::vector<int> kept;
        for (auto* row : *r)
            kept.push_back ((int) (std::find (before.begin(), before.end(), row) - before.begin()));
        EXPECT_EQ (kept, c.kept);
    }
    // Queries with the same mode and words compare equal; a different word list makes them
    // unequal.
    db::SearchQuery a { 1, { "x", "y" } }, b { 1, { "x", "y" } }, d { 1, { "x" } };
    EXPECT_TRUE (a == b);
    EXPECT_TRUE (a != d);
}

TEST_F (Search, CollationMatchesAtPrimaryStrength)
{
    ASSERT_TRUE (db::CollationRule::hasSharedSearch());   // made before main ran
    // Converts UTF-8 literals to ICU strings for the collation calls.
    const auto u = [] (const char* s) { return db::icuStringFromJuce (juce::String::fromUTF8 (s)); };
    struct Case { const char* text; const char* pattern; bool equal, contains, starts, ends; };
    // At primary strength case and accents are ignored, so é equals E; an empty pattern matches
    // nothing except equality with an empty text.
    const Case cases[] = {
        { u8"\u00E9", "E", true, true, true, true },
        { u8"Beyonc\u00E9 Knowles", "yonce", false, true, false, false },
        { u8"Caf\u00E9", "CAFE", true, true, true, true },
        { "abc", "ab", false, true, true, false },
        { "abc", "BC", false, true, false, true },
        { "ab", "abc", false, false, false, false },     // text shorter than the pattern
        { "", "", true, false, false, false },
        { "abc", "", false, false, false, false },
        { u8"\u30AB\u30E9\u30AA\u30B1", u8"\u30E9\u30AA", false, true, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::fromUTF8 (c.text) + " / " + juce::String::fromUTF8 (c.pattern));
        EXPECT_EQ (db::collatedEquals (u (c.text), u (c.pattern)), c.equal);
        EXPECT_EQ (db::collatedContains (u (c.text), u (c.pattern)), c.contains);
        EXPECT_EQ (db::collatedStartsWith (u (c.text), u (c.pattern)), c.starts);
        EXPECT_EQ (db::collatedEndsWith (u (c.text), u (c.pattern)), c.ends);
    }
}
