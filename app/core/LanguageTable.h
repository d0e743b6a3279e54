#pragma once
#include <juce_graphics/juce_graphics.h>

#include <cstdint>

/*  The 19 UI languages and the lookups over them. The tables are constant; every lookup has a
    fixed default, so an unknown id, code or name never fails. Any thread.

      id  English name           font        code      translation file
       1  English                Arial       en        english
       2  French                 Arial       fr        french
       ...
      15  Chinese simplified     SimHei      zh-cn     chinese_simplified
      16  Chinese traditional    SimHei      zh-tw     chinese_traditional
      17  Korean                 Batang      ko        korean
      18  Japanese               MS PGothic  ja        japanese
      19  Hebrew                 Gisha       he        english
    Translation files are <working directory>/lang/<base name>.locale.  */

/** One row of the UI language table. */
struct LanguageEntry
{
    int32_t id;
    const char* englishName;
    const char* fontName;
    const char* code;
};

/** A row of the system locale table: a system language code and its UI language id. */
struct IntStringPair
{
    const char* code;
    int32_t id;
};

/** The UI language table, 19 rows and an end row of id 0. */
const LanguageEntry* getLanguageTable() noexcept;

/** The row's code; "en" when no row has the id. */
juce::String getLanguageCodeOf (int32_t id);
/** The row's English name; "English" when no row has the id. */
juce::String getLanguageEnglishNameOf (int32_t id);
/** The row's font at height 15, plain; the default font at height 15 when no row has the id. */
juce::Font getLanguageFont (int32_t id);
/** As getLanguageFont; also sets fontName to the row's font name (unchanged without a row). */
juce::Font getLanguageFontName (int32_t id, juce::String& fontName);
/** The id of the first row whose English name (translated through the current translation when
    translated is set) equals the name exactly; 0 when none does. */
int32_t findLanguageIdByName (const juce::String& name, bool translated);
/** The id of the language of the loaded translation; 0 when none is loaded. */
int32_t getCurrentLanguageId();
/** The English names of the 19 rows in table order, each translated. */
juce::StringArray getLanguageNameList();

/** The system language code for a Windows language id (LANGID): "zh-tw", "zh-cn", "cs", ...;
    "en" for anything not in the table. */
juce::String systemLanguageCodeForLangId (int32_t langId);
/** The system language code of this machine, from the user's POSIX locale (language and
    region) with the same outcomes as the LANGID table. */
juce::String getSystemLanguageCode();
/** The UI language id of a system language code (exact, case-sensitive); 1 when it has no row. */
int32_t languageIdForSystemCode (const juce::String& systemCode);
/** languageIdForSystemCode (getSystemLanguageCode()). */
int32_t getSystemLanguageId();

/** The index of the code in the language code list ("", "en", "fr", ... "zh", "zh", "ko", "ja",
    "he"), ignoring case; 1 when absent ("zh" gives 15). */
int32_t getLanguageIdOfCode (const juce::String& code);
/** The region list's entry for 0..19 ("" for 0); "US" for any other index. */
juce::String getRegionNameAt (int32_t index);
/** The index of the region name, ignoring case; 1 when absent. */
int32_t getRegionIndexOf (const juce::String& name);
/** The support-page language code of a UI language id; "en" outside 0..19. */
juce::String languageCodeForIndex (int32_t id);
/** The online-manual language number of a UI language id; 2 outside 0..19. */
int32_t languageIdForIndex (int32_t id);
/** The translation file base name ("french", ...); "english" for 1, 19 and unknown ids. */
juce::String getLocaleFileBaseName (int32_t id);
/** <working directory>/lang/<base name>.locale. */
juce::File getLocaleFile (int32_t id);
