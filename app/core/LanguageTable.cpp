/*
 * Holds constant tables keyed by UI language id and answers lookups over them. The main table is
 * walked row by row until its id-0 end row, so findRow, the name search and the name list share
 * one stop rule; the system locale table ends the same way. The four fixed-size lists are indexed
 * directly by id 0..19 after a range check. The system path feeds getSystemLanguageCode, which
 * folds the POSIX locale into a code, into languageIdForSystemCode. Every lookup falls back to a
 * fixed value rather than failing.
 */
#include "app/core/LanguageTable.h"

#include <juce_core/juce_core.h>

namespace
{
// Row order fixes the order of getLanguageNameList and which row wins a name match. The loops stop
// at the id-0 row, so it is never returned and findRow (0) gives null.
const LanguageEntry languageTable[] = {
    { 1,  "English",             "Arial",      "en" },
    { 2,  "French",              "Arial",      "fr" },
    { 3,  "German",              "Arial",      "de" },
    { 4,  "Spanish",             "Arial",      "es" },
    { 5,  "Italian",             "Arial",      "it" },
    { 6,  "Dutch",               "Arial",      "nl" },
    { 7,  "Russian",             "Arial",      "ru" },
    { 8,  "Portugal",            "Arial",      "pt" },
    { 9,  "Swedish",             "Arial",      "sv" },
    { 10, "Danish",              "Arial",      "da" },
    { 11, "Turkish",             "Arial",      "tr" },
    { 12, "Greek",               "Arial",      "el" },
    { 13, "Hungarian",           "Arial",      "hu" },
    { 14, "Czech",               "Arial",      "cs" },
    { 15, "Chinese simplified",  "SimHei",     "zh-cn" },
    { 16, "Chinese traditional", "SimHei",     "zh-tw" },
    { 17, "Korean",              "Batang",     "ko" },
    { 18, "Japanese",            "MS PGothic", "ja" },
    { 19, "Hebrew",              "Gisha",      "he" },
    { 0,  "dummy",               "Arial",      "en" },   // end of table, never matched
};

// Matched exactly and case-sensitively, so the codes must be spelled as getSystemLanguageCode
// returns them. Several codes map to one id: "pt-BR" and "pt" both give 8. No row carries "he".
const IntStringPair systemLocaleTable[] = {
    { "en", 1 }, { "en-US", 1 }, { "fr", 2 }, { "de", 3 }, { "es", 4 }, { "it", 5 }, { "nl", 6 },
    { "ru", 7 }, { "pt", 8 }, { "pt-PT", 8 }, { "pt-BR", 8 }, { "sv", 9 }, { "da", 10 }, { "tr", 11 },
    { "el", 12 }, { "hu", 13 }, { "cs", 14 }, { "zh-cn", 15 }, { "zh-sg", 15 }, { "zh-Hans", 15 },
    { "zh-hk", 16 }, { "zh-tw", 16 }, { "zh-mo", 16 }, { "zh-Hant", 16 }, { "ko", 17 }, { "ja", 18 },
    { "dummy", 0 },   // end of table
};

// Lookups index the four lists below directly after checking only 0..LIST_SIZE-1, so each needs
// one entry per id.
constexpr int LIST_SIZE = 20;   // lists indexed by UI language id 0..19

// Both Chinese ids share "zh", and the search returns the first match, so "zh" gives 15 and 16 is
// never returned.
const char* const languageCodeList[LIST_SIZE] = { "", "en", "fr", "de", "es", "it", "nl", "ru", "pt", "sv",
                                                  "da", "tr", "el", "hu", "cs", "zh", "zh", "ko", "ja", "he" };

const char* const regionList[LIST_SIZE] = { "", "US", "FR", "DE", "ES", "IT", "NL", "RU", "PL", "SE",
                                            "DK", "TR", "GR", "HU", "CZ", "CN", "TW", "KR", "JP", "IL" };

// Ids 9 to 14, like 0 and 1, use "en".
const char* const supportPageCodes[LIST_SIZE] = { "en", "en", "fr", "de", "es", "it", "nl", "ru", "pt", "en",
                                                  "en", "en", "en", "en", "en", "zh-cn", "zh-tw", "ko", "ja", "he" };

const int32_t manualLanguageNumbers[LIST_SIZE] = { 2, 2, 3, 4, 7, 5, 6, 9, 8, 2, 2, 2, 2, 2, 2, 10, 11, 12, 1, 2 };

// The first index of list whose text equals text in any case; 1 (English, United States) when
// none does.
int32_t indexIgnoringCase (const char* const (&list)[LIST_SIZE], const juce::String& text)
{
    // Linear scan; the first match wins. Example: "fr" gives 2 in the code list, and "FR" gives 2
    // in the region list.
    for (int i = 0; i < LIST_SIZE; ++i)
        if (text.equalsIgnoreCase (list[i]))
            return i;
    return 1;
}

const LanguageEntry* findRow (int32_t id)
{
    // Stops at the id-0 end row; the ids 1..19 are unique, so at most one row matches.
    for (const auto* row = languageTable; row->id != 0; ++row)
        if (row->id == id)
            return row;
    return nullptr;
}

// Used for every language font, with or without a matching row.
constexpr float LANGUAGE_FONT_HEIGHT = 15.0f;
}

const LanguageEntry* getLanguageTable() noexcept { return languageTable; }

juce::String getLanguageCodeOf (int32_t id)
{
    const auto* row = findRow (id);
    return row != nullptr ? row->code : "en";
}

juce::String getLanguageEnglishNameOf (int32_t id)
{
    const auto* row = findRow (id);
    return row != nullptr ? row->englishName : "English";
}

juce::Font getLanguageFont (int32_t id)
{
    juce::String ignored;
    // The font name is only wanted by callers of getLanguageFontName; here it is thrown away.
    return getLanguageFontName (id, ignored);
}

juce::Font getLanguageFontName (int32_t id, juce::String& fontName)
{
    if (const auto* row = findRow (id))
    {
        fontName = row->fontName;
        return juce::Font (row->fontName, LANGUAGE_FONT_HEIGHT, juce::Font::plain);
    }
    // With no row, the default typeface is used at the same height, and fontName is left as the
    // caller passed it.
    return juce::Font (LANGUAGE_FONT_HEIGHT);
}

int32_t findLanguageIdByName (const juce::String& name, bool translated)
{
    for (const auto* row = languageTable; row->id != 0; ++row)
    {
        const juce::String english (row->englishName);
        // With translated set, each English name goes through juce::translate first, so a label
        // shown in the UI maps back to its id. Without it, only the exact English text matches,
        // case included.
        if ((translated ? juce::translate (english) : english) == name)
            return row->id;
    }
    return 0;
}

int32_t getCurrentLanguageId()
{
    // Relies on the loaded translation's language name equalling a table English name exactly.
    // "French" gives 2; a file that names itself any other way gives 0.
    if (auto* mappings = juce::LocalisedStrings::getCurrentMappings())
        return findLanguageIdByName (mappings->getLanguageName(), false);
    return 0;
}

juce::StringArray getLanguageNameList()
{
    juce::StringArray names;
    // Translated at call time, so the list follows whichever translation is loaded now.
    for (const auto* row = languageTable; row->id != 0; ++row)
        names.add (juce::translate (juce::String (row->englishName)));
    return names;
}

juce::String systemLanguageCodeForLangId (int32_t langId)
{
    // Each group lists the LANGIDs that fold into one system code.
    struct Group { const char* code; std::initializer_list<int32_t> ids; };
    static const Group groups[] = {
        { "zh-tw", { 1028, 3076, 5124 } },
        { "zh-cn", { 2052, 4100 } },
        { "cs", { 1029 } },
        { "da", { 1030 } },
        { "de", { 1031, 2055, 3079, 4103, 5127 } },
        { "el", { 1032 } },
        { "en", { 1033, 2057 } },
        { "es", { 1034, 2058, 3082, 4106, 5130, 6154, 7178, 8202, 9226, 10250, 11274, 12298, 13322, 14346,
                  15370, 16394, 17418, 18442, 19466, 20490 } },
        { "fr", { 1036, 2060, 3084, 4108, 5132 } },
        { "hu", { 1038 } },
        { "it", { 1040, 2064 } },
        { "ja", { 1041 } },
        { "ko", { 1042 } },
        { "nl", { 1043, 2067 } },
        { "pt", { 1046, 2070 } },
        { "ru", { 1049, 2073 } },
        { "sv", { 1053, 2077 } },
        { "tr", { 1055 } },
    };
    // The first group holding the id decides; an id in no group gives "en".
    for (const auto& g : groups)
        for (auto id : g.ids)
            if (id == langId)
                return g.code;
    return "en";
}

juce::String getSystemLanguageCode()
{
    // The POSIX locale gives a language and a region rather than a language id; Chinese is the
    // one language whose region changes the outcome.
    const auto language = juce::SystemStats::getUserLanguage().toLowerCase();
    const auto region = juce::SystemStats::getUserRegion().toUpperCase();
    // Example: language "zh" with region "HK" gives "zh-tw", which languageIdForSystemCode maps to
    // 16. "zh" with any other region gives "zh-cn".
    if (language == "zh")
        return (region == "TW" || region == "HK" || region == "MO") ? "zh-tw" : "zh-cn";
    // Only these bare language codes pass through. Anything else, Hebrew included, gives "en" and
    // so UI id 1.
    static const char* const plain[] = { "cs", "da", "de", "el", "en", "es", "fr", "hu", "it",
                                         "ja", "ko", "nl", "pt", "ru", "sv", "tr" };
    for (auto* code : plain)
        if (language == code)
            return code;
    return "en";
}

int32_t languageIdForSystemCode (const juce::String& systemCode)
{
    // Stops at the id-0 end row. The comparison is exact, so "EN" finds nothing and gives 1.
    for (const auto* row = systemLocaleTable; row->id != 0; ++row)
        if (systemCode == row->code)
            return row->id;
    return 1;
}

int32_t getSystemLanguageId()
{
    return languageIdForSystemCode (getSystemLanguageCode());
}

int32_t getLanguageIdOfCode (const juce::String& code)
{
    // Searches the short code list rather than the table's codes, so "zh-cn" is not found and
    // gives 1, while "zh" gives 15.
    return indexIgnoringCase (languageCodeList, code);
}

juce::String getRegionNameAt (int32_t index)
{
    // Range-checked before indexing: index 17 gives "KR", while 20 or -1 gives "US".
    return (index >= 0 && index < LIST_SIZE) ? regionList[index] : "US";
}

int32_t getRegionIndexOf (const juce::String& name)
{
    return indexIgnoringCase (regionList, name);
}

juce::String languageCodeForIndex (int32_t id)
{
    // Example: id 9 gives "en" and id 16 gives "zh-tw".
    return (id >= 0 && id < LIST_SIZE) ? supportPageCodes[id] : "en";
}

int32_t languageIdForIndex (int32_t id)
{
    // Out-of-range ids get 2, the same value ids 0 and 1 get.
    return (id >= 0 && id < LIST_SIZE) ? manualLanguageNumbers[id] : 2;
}

juce::String getLocaleFileBaseName (int32_t id)
{
    // Indexed by id, with entries 0 and 1 unused; the bounds below send 19 and anything outside
    // 2..18 to "english".
    static const char* const names[] = { nullptr, nullptr, "french", "german", "spanish", "italian", "dutch",
                                         "russian", "portugal", "swedish", "danish", "turkish", "greek",
                                         "hungarian", "czech", "chinese_simplified", "chinese_traditional",
                                         "korean", "japanese" };
    if (id >= 2 && id <= 18)
        return names[id];
    return "english";
}

juce::File getLocaleFile (int32_t id)
{
    // Resolved against the current working directory on each call, so changing the directory
    // changes the file returned.
    return juce::File::getCurrentWorkingDirectory().getChildFile ("lang").getChildFile (getLocaleFileBaseName (id) + ".locale");
}
