/*
 * Caches fonts by text and formatted dates by raw date text, and every access goes through one
 * lock. When a map is over its limit, its first entry is erased before each insert. Replacing the
 * font maker leaves existing fonts cached until clearFontCache or clear is called.
 */
#include "ui/toolkit/CacheManager.h"

#include "app/core/DisplayFormat.h"
#include "app/core/MixedScriptFont.h"

#include <cstdio>

JUCE_IMPLEMENT_SINGLETON (CacheManager)

CacheManager::CacheManager()
    : fontMaker ([] (const juce::String& text, float height, int style) { return createMixedScriptFont (text, height, style); })
{
}

CacheManager::~CacheManager()
{
    clearSingletonInstance();
}

// The key is the text alone, so the style of the first call sticks. Later calls get a copy resized
// to their own height.
juce::Font CacheManager::getFontForText (const juce::String& text, float height, int styleFlags)
{
    const juce::ScopedLock sl (lock);
    auto found = fontCache.find (text);
    if (found == fontCache.end())
    {
        auto font = fontMaker (text, height, styleFlags);
        if (fontCache.size() > MAX_FONTS)
            fontCache.erase (fontCache.begin());
        found = fontCache.emplace (text, font).first;
    }
    auto copy = found->second;
    copy.setHeight (height);
    return copy;
}

juce::String CacheManager::getDateText (const juce::String& dateText)
{
    const juce::ScopedLock sl (lock);
    const auto found = dateCache.find (dateText);
    if (found != dateCache.end())
        return found->second;

    // Numbers the text does not hold stay 0: "2020" formats as year 2020, month 0, day 0.
    int year = 0, month = 0, day = 0;
    juce::String result;
    // Text with no leading number caches an empty result, so it is not parsed again. "2021-07"
    // gives year 2021, month 7, day 0.
    if (std::sscanf (dateText.toRawUTF8(), "%d-%d-%d", &year, &month, &day) >= 1)
        result = formatDateForUiLanguage (year, month, day);
    if (dateCache.size() > MAX_DATES)
        dateCache.erase (dateCache.begin());
    dateCache.emplace (dateText, result);
    return result;
}

void CacheManager::clear()
{
    const juce::ScopedLock sl (lock);
    fontCache.clear();
    dateCache.clear();
}

void CacheManager::clearFontCache()
{
    const juce::ScopedLock sl (lock);
    fontCache.clear();
}

void CacheManager::clearDateCache()
{
    const juce::ScopedLock sl (lock);
    dateCache.clear();
}

void CacheManager::setFontMaker (std::function<juce::Font (const juce::String&, float, int)> maker)
{
    const juce::ScopedLock sl (lock);
    fontMaker = std::move (maker);
}

size_t CacheManager::getNumCachedFonts() const
{
    const juce::ScopedLock sl (lock);
    return fontCache.size();
}

size_t CacheManager::getNumCachedDates() const
{
    const juce::ScopedLock sl (lock);
    return dateCache.size();
}
