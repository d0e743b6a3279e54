#include "library/model/CollationRule.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>

#include <memory>
#include <mutex>

namespace db
{
namespace
{
// The lock is a function-local static so that it exists before the rule object below is
// constructed during static initialisation, whatever the order of translation units.
std::recursive_mutex& matchLock()
{
    static std::recursive_mutex lock;
    return lock;
}

icu::StringSearch* sharedSearch = nullptr;

/** One step: the first (or last) match of a single pattern code unit in text.
    @returns false on an ICU error or no match. */
bool findUnit (UChar unit, const icu::UnicodeString& text, bool last, int32_t& start, int32_t& length)
{
    UErrorCode status = U_ZERO_ERROR;
    sharedSearch->setPattern (icu::UnicodeString (unit), status);
    if (U_FAILURE (status))
        return false;
    sharedSearch->setText (text, status);
    if (U_FAILURE (status))
        return false;
    sharedSearch->reset();
    start = last ? sharedSearch->last (status) : sharedSearch->first (status);
    if (U_FAILURE (status) || start == USEARCH_DONE)
        return false;
    length = sharedSearch->getMatchedLength();
    return true;
}

/** Matches every pattern unit in turn from position from, each match starting where the last
    ended. @returns the end position, or -1. */
int32_t runForward (const icu::UnicodeString& text, const icu::UnicodeString& pattern, int32_t from)
{
    int32_t position = from;
    for (int32_t i = 0; i < pattern.length(); ++i)
    {
        if (position >= text.length())
            return -1;
        const icu::UnicodeString rest (text, position);
        int32_t start = 0, length = 0;
        if (! findUnit (pattern[i], rest, false, start, length) || start != 0 || length <= 0)
            return -1;
        position += length;
    }
    return position;
}

/** Common first checks. @returns 1 true, 0 false, -1 undecided. */
int precheck (const icu::UnicodeString& text, const icu::UnicodeString& pattern, bool equal)
{
    if (text.isEmpty() || pattern.isEmpty())
        return equal && text.isEmpty() && pattern.isEmpty() ? 1 : 0;
    if (text.length() < pattern.length())
        return 0;
    if (sharedSearch == nullptr)
        return 0;
    return -1;
}
}

CollationRule::CollationRule()
{
    if (sharedSearch != nullptr)
        return;
    UErrorCode status = U_ZERO_ERROR;
    auto* search = new icu::StringSearch (icu::UnicodeString (" "), icu::UnicodeString (" "), icu::Locale ("en", "US"),
                                          nullptr, status);
    if (auto* collator = search->getCollator())
        collator->setStrength (icu::Collator::PRIMARY);
    search->reset();
    // Kept even when ICU reports an error: every match then fails on its own ICU error.
    sharedSearch = search;
}

CollationRule::~CollationRule()
{
    delete sharedSearch;
    sharedSearch = nullptr;
}

bool CollationRule::hasSharedSearch()
{
    const std::lock_guard<std::recursive_mutex> sl (matchLock());
    return sharedSearch != nullptr;
}

bool CollationRule::matchesEqual (const icu::UnicodeString& text, const icu::UnicodeString& pattern)
{
    const std::lock_guard<std::recursive_mutex> sl (matchLock());
    if (const int r = precheck (text, pattern, true); r >= 0)
        return r == 1;
    return runForward (text, pattern, 0) == text.length();
}

bool CollationRule::matchesStartsWith (const icu::UnicodeString& text, const icu::UnicodeString& pattern)
{
    const std::lock_guard<std::recursive_mutex> sl (matchLock());
    if (const int r = precheck (text, pattern, false); r >= 0)
        return r == 1;
    return runForward (text, pattern, 0) >= 0;
}

bool CollationRule::matchesContains (const icu::UnicodeString& text, const icu::UnicodeString& pattern)
{
    const std::lock_guard<std::recursive_mutex> sl (matchLock());
    if (const int r = precheck (text, pattern, false); r >= 0)
        return r == 1;
    for (int32_t start = 0; start <= text.length() - pattern.length(); ++start)
        if (runForward (text, pattern, start) >= 0)
            return true;
    return false;
}

bool CollationRule::matchesEndsWith (const icu::UnicodeString& text, const icu::UnicodeString& pattern)
{
    const std::lock_guard<std::recursive_mutex> sl (matchLock());
    if (const int r = precheck (text, pattern, false); r >= 0)
        return r == 1;
    int32_t position = text.length();
    for (int32_t i = pattern.length() - 1; i >= 0; --i)
    {
        if (position <= 0)
            return false;
        const icu::UnicodeString head (text, 0, position);
        int32_t start = 0, length = 0;
        if (! findUnit (pattern[i], head, true, start, length) || length <= 0 || start != position - length)
            return false;
        position -= length;
    }
    return true;
}

icu::UnicodeString icuStringFromJuce (const juce::String& text)
{
    return icu::UnicodeString::fromUTF8 (icu::StringPiece (text.toRawUTF8(), (int32_t) text.getNumBytesAsUTF8()));
}

bool collatedEquals (const icu::UnicodeString& t, const icu::UnicodeString& p) { return CollationRule::matchesEqual (t, p); }
bool collatedContains (const icu::UnicodeString& t, const icu::UnicodeString& p) { return CollationRule::matchesContains (t, p); }
bool collatedStartsWith (const icu::UnicodeString& t, const icu::UnicodeString& p) { return CollationRule::matchesStartsWith (t, p); }
bool collatedEndsWith (const icu::UnicodeString& t, const icu::UnicodeString& p) { return CollationRule::matchesEndsWith (t, p); }

// The process-wide rule. It lives beside the matches, so every program that can call a match
// links it, and its search exists from static initialisation to exit.
static CollationRule processCollationRule;
}
