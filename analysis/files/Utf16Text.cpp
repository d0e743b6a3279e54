/*
 * Converts between juce::String and UTF-16 code units. Code points above U+FFFF are split into
 * surrogate pairs going out and joined again coming in, while lone surrogates read back become
 * U+FFFD.
 */
#include "analysis/files/Utf16Text.h"

#include <vector>

namespace analyzer
{
std::u16string Utf16Text::fromString (const juce::String& text)
{
    std::u16string units;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = static_cast<uint32_t> (p.getAndAdvance());
        if (c >= 0x10000 && c <= 0x10FFFF)
        {
            // Example: U+1F600 less 0x10000 is 0xF600, giving units 0xD800 + 0x3D = 0xD83D and
            // 0xDC00 + 0x200 = 0xDE00.
            c -= 0x10000;
            units.push_back (static_cast<char16_t> (0xD800 + (c >> 10)));
            units.push_back (static_cast<char16_t> (0xDC00 + (c & 0x3FF)));
        }
        else
            units.push_back (static_cast<char16_t> (c <= 0xFFFF ? c : 0xFFFD));
    }
    return units;
}

juce::String Utf16Text::toString (const std::u16string& units)
{
    std::vector<juce::juce_wchar> points;
    points.reserve (units.size() + 1);
    // Reading stops at the first 0 unit, so a stored terminator and anything after it are dropped.
    for (size_t i = 0; i < units.size() && units[i] != 0; ++i)
    {
        const uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()
            && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
        {
            points.push_back (static_cast<juce::juce_wchar> (0x10000 + ((u - 0xD800) << 10) + (uint32_t (units[i + 1]) - 0xDC00)));
            ++i;
        }
        else if (u >= 0xD800 && u <= 0xDFFF)
            points.push_back (0xFFFD);
        else
            points.push_back (static_cast<juce::juce_wchar> (u));
    }
    // The UTF-32 buffer needs its own terminator for the juce::String constructor.
    points.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (points.data()));
}
}
