#pragma once
#include <juce_core/juce_core.h>

#include <unicode/unistr.h>

namespace db
{
/*  CollationRule: collation-aware matching at primary strength (case and accents ignored) for
    the smart playlists, the track filters and the key names. One ICU string search for US
    English is shared by the process and guarded by one lock held for each whole match; the
    process-wide rule object is constructed during static initialisation, so the search exists
    before main runs, and deleted at exit. Creating a second rule while the search exists
    creates nothing; destroying one deletes the shared search. Any thread.  */
class CollationRule
{
public:
    CollationRule();
    virtual ~CollationRule();

    /** The whole text matches the pattern. True when both are empty. */
    static bool matchesEqual (const icu::UnicodeString& text, const icu::UnicodeString& pattern);
    static bool matchesContains (const icu::UnicodeString& text, const icu::UnicodeString& pattern);
    static bool matchesStartsWith (const icu::UnicodeString& text, const icu::UnicodeString& pattern);
    static bool matchesEndsWith (const icu::UnicodeString& text, const icu::UnicodeString& pattern);

    /** True while the shared search exists. */
    static bool hasSharedSearch();
};

/** An ICU string of a String (UTF-8 to UTF-16). */
icu::UnicodeString icuStringFromJuce (const juce::String& text);

/** Forwarders to the collation rule's matches. */
bool collatedEquals (const icu::UnicodeString& text, const icu::UnicodeString& pattern);
bool collatedContains (const icu::UnicodeString& text, const icu::UnicodeString& pattern);
bool collatedStartsWith (const icu::UnicodeString& text, const icu::UnicodeString& pattern);
bool collatedEndsWith (const icu::UnicodeString& text, const icu::UnicodeString& pattern);
}

// The forwarders are reached unqualified by the widgets' text matching as well.
using db::icuStringFromJuce;
using db::collatedEquals;
using db::collatedContains;
using db::collatedStartsWith;
using db::collatedEndsWith;
