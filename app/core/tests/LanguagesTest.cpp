// UI language tables, system language mapping, language detection and mixed-script fonts.
#include "app/core/LanguageTable.h"
#include "app/core/MixedScriptFont.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Reads the bytes as UTF-8, so each multi-byte literal below turns into the intended characters
// instead of being taken one byte at a time.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// Installs a translation for the scope of a test.
struct ScopedTranslation
{
    // The text is in the juce::LocalisedStrings file format: an optional "language:" header, then
    // "original" = "translated" lines; passing false keeps key matching case-sensitive.
    explicit ScopedTranslation (const juce::String& fileText)
    {
        // setCurrentMappings takes ownership of the new object, so nothing here deletes it.
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (fileText, false));
    }
    // Clearing the mappings matters because NamesThroughTheCurrentTranslation first expects no
    // translation loaded; a mapping left behind would leak into later tests.
    ~ScopedTranslation() { juce::LocalisedStrings::setCurrentMappings (nullptr); }
};
}

// Ids with no row (0, 20 and -1) fall back to English values but have no font name, while id 1 is
// English with "Arial". Ids 3, 5 to 7 and 10 to 13 are left out here. Swedish and Czech share the
// English support code and the manual id, and Hebrew keeps "he" as its support code but reuses the
// english locale file.
TEST (LanguageTable, RowsAndPerIdLists)
{
    // A null font means getLanguageFontName must leave its out-parameter untouched; manual is the
    // value languageIdForIndex is expected to return.
    struct Case { int32_t id; const char* name; const char* font; const char* code; const char* file;
                  const char* support; int32_t manual; };
    const Case cases[] = {
        { 0,  "English",             nullptr,      "en",    "english",             "en",    2 },
        { 1,  "English",             "Arial",      "en",    "english",             "en",    2 },
        { 2,  "French",              "Arial",      "fr",    "french",              "fr",    3 },
        { 4,  "Spanish",             "Arial",      "es",    "spanish",             "es",    7 },
        { 8,  "Portugal",            "Arial",      "pt",    "portugal",            "pt",    8 },
        { 9,  "Swedish",             "Arial",      "sv",    "swedish",             "en",    2 },
        { 14, "Czech",               "Arial",      "cs",    "czech",               "en",    2 },
        { 15, "Chinese simplified",  "SimHei",     "zh-cn", "chinese_simplified",  "zh-cn", 10 },
        { 16, "Chinese traditional", "SimHei",     "zh-tw", "chinese_traditional", "zh-tw", 11 },
        { 17, "Korean",              "Batang",     "ko",    "korean",              "ko",    12 },
        { 18, "Japanese",            "MS PGothic", "ja",    "japanese",            "ja",    1 },
        { 19, "Hebrew",              "Gisha",      "he",    "english",             "he",    2 },
        { 20, "English",             nullptr,      "en",    "english",             "en",    2 },
        { -1, "English",             nullptr,      "en",    "english",             "en",    2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (getLanguageEnglishNameOf (c.id), c.name);
        EXPECT_EQ (getLanguageCodeOf (c.id), c.code);
        EXPECT_EQ (getLocaleFileBaseName (c.id), c.file);
        EXPECT_EQ (languageCodeForIndex (c.id), c.support);
        EXPECT_EQ (languageIdForIndex (c.id), c.manual);

        // The sentinel shows whether the out-parameter was written: it must still read "unchanged"
        // for rows without a font.
        juce::String fontName ("unchanged");
        const auto font = getLanguageFontName (c.id, fontName);
        // The height is 15 for every id, including ids with no row.
        EXPECT_FLOAT_EQ (font.getHeight(), 15.0f);
        EXPECT_EQ (fontName, c.font != nullptr ? c.font : "unchanged");
        if (c.font != nullptr)
        {
            EXPECT_EQ (font.getTypefaceName(), c.font);
            EXPECT_FALSE (font.isBold() || font.isItalic());
        }
        else
        {
            EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
        }
    }
    // The locale path is the working directory, then "lang/", then the base name with ".locale"
    // added; id 3 is only checked here and gives "german".
    EXPECT_EQ (getLocaleFile (3), juce::File::getCurrentWorkingDirectory().getChildFile ("lang/german.locale"));
}

// Two-letter codes match case-insensitively ("ZH", "zh" and "Ja" all hit), but "zh-cn" finds
// nothing and falls to 1, as an unknown code does. Only the empty code gives 0. Region lookups
// treat indexes outside the table (20, -3) as "US", and an unknown region name gives index 1.
TEST (LanguageTable, CodesAndRegions)
{
    struct CodeCase { const char* code; int32_t id; };
    const CodeCase codes[] = { { "ZH", 15 }, { "zh", 15 }, { "Ja", 18 }, { "he", 19 }, { "en", 1 },
                               { "zh-cn", 1 }, { "xx", 1 }, { "", 0 } };
    for (const auto& c : codes)
    {
        SCOPED_TRACE (c.code);
        EXPECT_EQ (getLanguageIdOfCode (c.code), c.id);
    }
    EXPECT_EQ (getRegionNameAt (0), "");
    EXPECT_EQ (getRegionNameAt (8), "PL");
    EXPECT_EQ (getRegionNameAt (19), "IL");
    EXPECT_EQ (getRegionNameAt (20), "US");
    EXPECT_EQ (getRegionNameAt (-3), "US");
    EXPECT_EQ (getRegionIndexOf ("jp"), 18);
    EXPECT_EQ (getRegionIndexOf ("ZZ"), 1);
}

// Each system id goes through two steps: systemLanguageCodeForLangId gives a code, then
// languageIdForSystemCode turns that code into a UI id. Unlisted system ids, and 0, come out as
// "en" and then 1.
TEST (LanguageTable, SystemLanguageToUiLanguage)
{
    struct Case { int32_t langId; const char* code; int32_t uiLanguage; };
    const Case cases[] = { { 1037, "en", 1 },       // Hebrew has no row: English
                           { 1046, "pt", 8 },       // Portuguese (Brazil)
                           { 2070, "pt", 8 },
                           { 3076, "zh-tw", 16 },   // Hong Kong
                           { 4100, "zh-cn", 15 },   // Singapore
                           { 20490, "es", 4 },
                           { 1041, "ja", 18 },
                           { 1042, "ko", 17 },
                           { 3081, "en", 1 },       // English (Australia) is not listed but falls to "en"
                           { 6156, "en", 1 },       // French (Monaco) is not listed
                           { 0, "en", 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.langId);
        EXPECT_EQ (systemLanguageCodeForLangId (c.langId), c.code);
        EXPECT_EQ (languageIdForSystemCode (systemLanguageCodeForLangId (c.langId)), c.uiLanguage);
    }
    // Besides the codes produced above, this script-tagged code is in the table and maps to 16.
    EXPECT_EQ (languageIdForSystemCode ("zh-Hant"), 16);
    EXPECT_EQ (languageIdForSystemCode ("EN"), 1) << "no row: the default";
    // The lookup is case-sensitive in both directions: "PT-BR" misses and falls to the default,
    // while the exact "pt-BR" finds 8.
    EXPECT_EQ (languageIdForSystemCode ("PT-BR"), 1) << "codes compare exactly";
    EXPECT_EQ (languageIdForSystemCode ("pt-BR"), 8);
    // The result depends on the machine running the test, so only the range of UI ids is asserted.
    const auto systemId = getSystemLanguageId();
    EXPECT_TRUE (systemId >= 1 && systemId <= 18) << systemId;
}

// The name list index is the id minus one: index 7 is Portugal (id 8) and index 18 is Hebrew (id
// 19). With false, findLanguageIdByName compares the untranslated English names exactly, so
// "hebrew" finds nothing. With true it compares the translated names instead.
TEST (LanguageTable, NamesThroughTheCurrentTranslation)
{
    EXPECT_EQ (getCurrentLanguageId(), 0) << "no translation loaded";
    EXPECT_EQ (findLanguageIdByName ("Hebrew", false), 19);
    EXPECT_EQ (findLanguageIdByName ("hebrew", false), 0);
    EXPECT_EQ (findLanguageIdByName ("dummy", false), 0) << "the end row is never matched";

    const auto untranslated = getLanguageNameList();
    ASSERT_EQ (untranslated.size(), 19);
    EXPECT_EQ (untranslated[0], "English");
    EXPECT_EQ (untranslated[7], "Portugal");
    EXPECT_EQ (untranslated[18], "Hebrew");

    // The "language: Japanese" header is what getCurrentLanguageId reads back as 18. Names with no
    // entry in the file, such as English, pass through unchanged.
    const ScopedTranslation translation ("language: Japanese\n\"Japanese\" = \"Nihongo\"\n\"French\" = \"Furansugo\"\n");
    EXPECT_EQ (getCurrentLanguageId(), 18);
    const auto names = getLanguageNameList();
    EXPECT_EQ (names[1], "Furansugo");
    EXPECT_EQ (names[17], "Nihongo");
    EXPECT_EQ (names[0], "English");
    EXPECT_EQ (findLanguageIdByName ("Nihongo", true), 18);
    EXPECT_EQ (findLanguageIdByName ("Nihongo", false), 0);
    // Once translated names are compared, the English "Japanese" no longer matches any entry.
    EXPECT_EQ (findLanguageIdByName ("Japanese", true), 0);
}

// The wide-character rule changes the detector's answer to "ja" when the text uses characters at
// U+0800 or above that are not CJK. Korean keeps "ko", and scripts below U+0800 keep the
// detector's own answer.
TEST (TextLanguage, DetectorWithTheWideCharacterRule)
{
    struct Case { const char* text; const char* code; };
    const Case cases[] = {
        { "The quick brown fox jumps over the lazy dog and keeps running far away", "en" },
        { "\xe3\x81\x93\xe3\x82\x8c\xe3\x81\xaf\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x96\x87\xe7\xab\xa0\xe3\x81\xa7\xe3\x81\x99", "ja" },
        { "\xec\x95\x88\xeb\x85\x95\xed\x95\x98\xec\x84\xb8\xec\x9a\x94 \xec\x97\xac\xeb\x9f\xac\xeb\xb6\x84 \xeb\xb0\x98\xea\xb0\x91\xec\x8a\xb5\xeb\x8b\x88\xeb\x8b\xa4", "ko" },
        // Thai is detected as Thai, but from U+0800 up and not CJK: taken as Japanese.
        { "\xe0\xb8\xaa\xe0\xb8\xa7\xe0\xb8\xb1\xe0\xb8\xaa\xe0\xb8\x94\xe0\xb8\xb5\xe0\xb8\x84\xe0\xb8\xa3\xe0\xb8\xb1\xe0\xb8\x9a", "ja" },
        // Cyrillic lies below U+0800: the rule does not apply.
        { "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80, \xd0\xba\xd0\xb0\xd0\xba \xd0\xb4\xd0\xb5\xd0\xbb\xd0\xb0 \xd1\x83 \xd1\x82\xd0\xb5\xd0\xb1\xd1\x8f \xd1\x81\xd0\xb5\xd0\xb3\xd0\xbe\xd0\xb4\xd0\xbd\xd1\x8f", "ru" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        EXPECT_EQ (detectTextLanguageCode (utf8 (c.text)), c.code);
    }
    // Only the length of the unknown code is pinned, so its actual letters can change without
    // breaking this test.
    EXPECT_EQ (detectTextLanguageCode ("").length(), 2) << "nothing found: the detector's unknown code";
}

// Runs must tile the text: each starts where the previous one ended, and together they cover every
// character. The first run is exactly "Tokyo", so the separating space falls into a later run.
// Empty text gives no runs at all.
TEST (MixedScriptFont, SegmentsTakeTheirLanguagesFont)
{
    const auto text = utf8 ("Tokyo \xe3\x81\xa8\xe3\x81\x86\xe3\x81\x8d\xe3\x82\x87\xe3\x81\x86");   // "Tokyo とうきょう"
    const auto runs = planMixedScriptRuns (text);
    ASSERT_FALSE (runs.empty());
    int covered = 0;
    for (const auto& run : runs)
    {
        EXPECT_EQ (run.start, covered) << "segments tile the text";
        covered += run.length;
    }
    EXPECT_EQ (covered, text.length());
    EXPECT_EQ (runs.front().fontName, "Arial");
    EXPECT_EQ (text.substring (runs.front().start, runs.front().length), "Tokyo");
    EXPECT_EQ (runs.back().fontName, "MS PGothic");
    EXPECT_EQ (runs.back().languageCode, "ja");
    EXPECT_TRUE (planMixedScriptRuns ("").empty());
}

// Text in a single script gives a plain font named after that script's row, at the requested
// height, and the flags map to bold and italic. Mixed text instead builds a typeface named
// "CustomFont…", and the Latin glyphs are checked by measuring a nonzero width for "T".
TEST (MixedScriptFont, OneFontOrACustomTypeface)
{
    const auto latin = createMixedScriptFont ("Plain Latin words", 20.0f, 0);
    EXPECT_EQ (latin.getTypefaceName(), "Arial");
    EXPECT_FLOAT_EQ (latin.getHeight(), 20.0f);

    const auto boldItalic = createMixedScriptFont ("Plain Latin words", 12.0f, MIXED_FONT_BOLD | MIXED_FONT_ITALIC);
    EXPECT_TRUE (boldItalic.isBold());
    EXPECT_TRUE (boldItalic.isItalic());

    const auto empty = createMixedScriptFont ("", 17.0f, 0);
    EXPECT_FLOAT_EQ (empty.getHeight(), 17.0f);

    const auto mixed = createMixedScriptFont (utf8 ("Tokyo \xe3\x81\xa8\xe3\x81\x86\xe3\x81\x8d\xe3\x82\x87\xe3\x81\x86"), 18.0f, 0);
    EXPECT_TRUE (mixed.getTypefaceName().startsWith ("CustomFont")) << mixed.getTypefaceName();
    EXPECT_FLOAT_EQ (mixed.getHeight(), 18.0f);
    // A zero width would mean the Latin run's glyphs were not copied into the custom typeface.
    EXPECT_GT (mixed.getStringWidthFloat ("T"), 0.0f) << "the Latin glyphs were copied in";
}
