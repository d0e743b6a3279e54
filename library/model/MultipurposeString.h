#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>

/*  MultipurposeString: a row's text, optionally with its search form. With flag bit 0 set the
    search form (compatibility-decomposed, a few non-decomposing letters mapped to plain ones,
    upper-cased) and its character-class signature are rebuilt on every setString, so they always
    belong to the current text; keyword search compares search forms only. Texts are JUCE's
    shared strings, so copying a value allocates nothing. Any thread; a value belongs to one
    thread at a time.  */
class MultipurposeString
{
public:
    static constexpr uint16_t FLAG_SEARCHABLE = 0x0001;

    /** A limit outside 0..1024 is clamped after a trace. */
    MultipurposeString (uint16_t flags, int16_t limit);
    MultipurposeString (const MultipurposeString&) = default;
    MultipurposeString& operator= (const MultipurposeString&) = default;

    /** Sets the text; a searchable value rebuilds its search form and signature. */
    void setString (const juce::String& newText);

    bool isEmpty() const noexcept { return text.isEmpty(); }
    bool isNotEmpty() const noexcept { return text.isNotEmpty(); }
    /** Case-blind comparison of the text with other: negative, 0 or positive. */
    int compareIgnoreCase (const juce::String& other) const { return text.compareIgnoreCase (other); }

    const juce::String& getText() const noexcept { return text; }
    /** Reads as its text, so a value can be passed where a String is expected. */
    operator const juce::String&() const noexcept { return text; }
    const juce::String& getSearchForm() const noexcept { return searchForm; }
    uint64_t getSignature() const noexcept { return signature; }
    uint16_t getFlags() const noexcept { return flags; }
    int16_t getLimit() const noexcept { return limit; }

    /** Rebuilds the search form and signature from text. */
    void formatForSearch (const juce::String& source);

    /** The character-class mask of a UTF-16 text: digits bits 0-9, A-Z bits 10-35, other ASCII
        36, 0x80-0xFF 37, 0x100-0x2FF 38, 0x300-0xFFF 39, then one bit per 4096 code units up to
        54, surrogate halves 55. */
    static uint64_t computeCharacterSignature (const char16_t* units, int length);

    /** True when field's search form holds keyword's (after the signature test); false with a
        trace when field keeps no search form. */
    static bool contains (const MultipurposeString& field, const MultipurposeString& keyword);

private:
    uint16_t flags;
    int16_t limit;
    juce::String text;
    juce::String searchForm;
    uint64_t signature = 0;
};
