/*
 * Picks a font for each word of a text by detecting that word's language. When the words need
 * different fonts, it copies each character's glyph from its word's font into one custom typeface.
 * planMixedScriptRuns splits the text with the ICU word iterator and calls detectTextLanguageCode
 * on every segment. It then maps each code to a font name through the language table. The detector
 * and ICU are used only while getTextServicesLock is held.
 */
#include "app/core/MixedScriptFont.h"

#include "app/core/LanguageTable.h"
#include "app/core/TextServicesLock.h"

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <set>

namespace
{
// Copies the text as UTF-16, so lengths and offsets are in UTF-16 units and not in juce character
// indices.
icu::UnicodeString toUnicodeString (const juce::String& s)
{
    const auto utf16 = s.toUTF16();
    return icu::UnicodeString (reinterpret_cast<const UChar*> (utf16.getAddress()), (int32_t) utf16.length());
}

// Rule 3: a text with a character from U+0800 up that the detector did not place in
// Chinese, Korean or Japanese is taken as Japanese.
bool hasCharacterFromU0800 (const char* utf8, size_t length)
{
    // A UTF-8 byte of 0xE0 or more leads a three- or four-byte sequence, which is a code point
    // from U+0800 up; continuation bytes are below 0xC0 and never match.
    for (size_t i = 0; i < length; ++i)
        if ((unsigned char) utf8[i] >= 0xE0)
            return true;
    return false;
}
}

juce::String detectTextLanguageCode (const juce::String& text)
{
    const auto utf8 = text.toStdString();

    juce::String code;
    {
        const juce::ScopedLock sl (getTextServicesLock());
        // The default locale's language is passed to the detector as its hint.
        const auto hint = CLD2::GetLanguageFromName (icu::Locale::getDefault().getLanguage());
        CLD2::Language language3[3] = {};
        int percent3[3] = {};
        int textBytes = 0;
        bool reliable = false;
        const auto language = CLD2::ExtDetectLanguageSummary (utf8.data(), (int) utf8.size(), true,
                                                              nullptr, CLD2::UTF8, hint,
                                                              language3, percent3, &textBytes, &reliable);
        // Only the first two letters are kept, so a code such as "zh-Hant" becomes "zh".
        code = juce::String (CLD2::LanguageCode (language)).substring (0, 2);
    }

    if (code != "zh" && code != "ko" && code != "ja" && utf8.size() > 2
        && hasCharacterFromU0800 (utf8.data(), utf8.size()))
        code = "ja";
    return code;
}

std::vector<MixedScriptRun> planMixedScriptRuns (const juce::String& text)
{
    std::vector<MixedScriptRun> runs;
    if (text.isEmpty())
        return runs;

    const auto unicode = toUnicodeString (text);
    std::vector<std::pair<int, int>> segments;   // UTF-16 offsets
    {
        const juce::ScopedLock sl (getTextServicesLock());
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> words (icu::BreakIterator::createWordInstance (icu::Locale::getDefault(), status));
        if (U_FAILURE (status) || words == nullptr)
        {
            // Without a word iterator the whole text becomes one segment.
            segments.emplace_back (0, unicode.length());
        }
        else
        {
            words->setText (unicode);
            int32_t start = words->first();
            for (int32_t end = words->next(); end != icu::BreakIterator::DONE; start = end, end = words->next())
                segments.emplace_back (start, end);
        }
    }

    for (const auto& [start, end] : segments)
    {
        MixedScriptRun run;
        // ICU gives UTF-16 offsets but juce::String indexes whole characters, so both values are
        // recounted in code points: a boundary at UTF-16 offset 3, after one surrogate pair and
        // one plain character, becomes index 2.
        run.start = unicode.countChar32 (0, start);
        run.length = unicode.countChar32 (start, end - start);
        const auto segment = text.substring (run.start, run.start + run.length);
        run.languageCode = detectTextLanguageCode (segment);
        getLanguageFontName (getLanguageIdOfCode (run.languageCode), run.fontName);
        runs.push_back (run);
    }
    return runs;
}

juce::Font createMixedScriptFont (const juce::String& text, float height, int styleFlags)
{
    const int style = (styleFlags & MIXED_FONT_BOLD ? juce::Font::bold : 0)
                    | (styleFlags & MIXED_FONT_ITALIC ? juce::Font::italic : 0);
    const auto runs = planMixedScriptRuns (text);
    if (runs.empty())
        return juce::Font (height);

    bool oneFont = true;
    for (const auto& run : runs)
        oneFont = oneFont && run.fontName == runs.front().fontName;
    if (oneFont)
        return juce::Font (runs.front().fontName, height, style);

    auto* custom = new juce::CustomTypeface();
    juce::Typeface::Ptr typeface (custom);
    // The random number makes the typeface name unlikely to match another mixed font's name.
    custom->setCharacteristics ("CustomFont" + juce::String (juce::Random::getSystemRandom().nextInt()),
                                1.0f, (style & juce::Font::bold) != 0, (style & juce::Font::italic) != 0, ' ');

    std::set<juce::juce_wchar> copied;
    for (const auto& run : runs)
    {
        const juce::Font runFont (run.fontName, height, style);
        auto source = runFont.getTypefacePtr();
        if (source == nullptr)
            continue;
        for (int i = run.start; i < run.start + run.length; ++i)
        {
            const auto c = text[i];
            // Each character is copied once, from the first segment that holds it; a segment whose
            // font yields no typeface adds no glyphs.
            if (copied.insert (c).second)
                custom->addGlyphsFromOtherTypeface (*source, c, 1);
        }
    }
    juce::Font font (typeface);
    font.setHeight (height);
    return font;
}
