#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>

/*  The display-string cache: for every text the browser draws, the mixed-script font made for
    it, and for every stored date text its localised form. Building either is slow and the
    browser asks once per visible cell on every paint. Both maps are ordered by text and evict
    their first key once they hold more than 10000 fonts or 1000 dates, so they never exceed
    10001 and 1001 entries. Every call holds the one lock for its whole run (font creation
    included): any thread. */
class CacheManager : public juce::DeletedAtShutdown
{
public:
    JUCE_DECLARE_SINGLETON (CacheManager, false)

    CacheManager();
    ~CacheManager() override;

    /** A copy of the cached font for text with its height set to height. The stored font keeps
        the style of the request that created it. */
    juce::Font getFontForText (const juce::String& text, float height, int styleFlags);

    /** The localised display form of a "year-month-day" text; empty for a text without a
        leading number. */
    juce::String getDateText (const juce::String& dateText);

    void clear();
    void clearFontCache();
    void clearDateCache();

    /** Replaces the font maker (tests count font creations); the default is the mixed-script
        font of the application shell. */
    void setFontMaker (std::function<juce::Font (const juce::String&, float, int)> maker);

    size_t getNumCachedFonts() const;
    size_t getNumCachedDates() const;

    static constexpr size_t MAX_FONTS = 10000;
    static constexpr size_t MAX_DATES = 1000;

private:
    struct TextLess
    {
        bool operator() (const juce::String& a, const juce::String& b) const { return a.compare (b) < 0; }
    };

    juce::CriticalSection lock;
    std::map<juce::String, juce::Font, TextLess> fontCache;
    std::map<juce::String, juce::String, TextLess> dateCache;
    std::function<juce::Font (const juce::String&, float, int)> fontMaker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CacheManager)
};
