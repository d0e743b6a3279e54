#pragma once
#include <juce_graphics/juce_graphics.h>

#include <vector>

/*  Fonts for text that mixes scripts: every word-break segment of the text is drawn with the
    font of its detected language, all in one custom typeface. Language detection and ICU run
    under the process-wide text-services lock.  */

/** Style flags of createMixedScriptFont. */
constexpr int MIXED_FONT_BOLD = 1;
constexpr int MIXED_FONT_ITALIC = 2;

/** A two-letter language code for the text: the detector's language cut to two letters; a text
    of more than 2 UTF-8 bytes with a character from U+0800 up that is not detected as "zh",
    "ko" or "ja" gives "ja". Any thread. */
juce::String detectTextLanguageCode (const juce::String& text);

/** One word-break segment of a text and the font chosen for it. */
struct MixedScriptRun
{
    int start = 0;        // index of the first character in the text
    int length = 0;       // characters
    juce::String languageCode;
    juce::String fontName;
};

/** The segments of the text (ICU word breaks, default locale) with their language and font
    name, in text order. Empty for an empty text. */
std::vector<MixedScriptRun> planMixedScriptRuns (const juce::String& text);

/** A font that draws every character with its segment's font: the segment font itself when all
    segments use one font (the default font for an empty text), otherwise a font on a custom
    typeface "CustomFont<n>" holding each character's glyph from its segment's font. Its height
    is the requested one; styleFlags combines MIXED_FONT_BOLD and MIXED_FONT_ITALIC.
    Message thread or any thread that may make fonts. */
juce::Font createMixedScriptFont (const juce::String& text, float height, int styleFlags);
