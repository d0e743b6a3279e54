/*
 * Derives the folder of a track's analysis files from its audio path. The path's UTF-16 units are
 * hashed, bits of the hash are gathered into a folder number, and both numbers are formatted under
 * the maker folder.
 */
#include "analysis/files/AnlzFolderPath.h"

#include "analysis/files/Utf16Text.h"

uint32_t anlzFolderHash (const char16_t* text) noexcept
{
    uint32_t h = 0;
    for (; text != nullptr && *text != 0; ++text)
    {
        const uint32_t c = *text;
        h = h * 23497u + c;
        h = h * 37813u + c;
    }
    return h % 200003u;
}

uint32_t anlzFolderNumber (uint32_t v) noexcept
{
    static constexpr int bits[] = { 0, 2, 6, 7, 9, 13, 16 };
    uint32_t n = 0;
    // Bit bits[i] of v becomes bit i of n, so n stays below 128. For example, v = 5 (bits 0 and 2)
    // gives n = 3.
    for (int i = 0; i < 7; ++i)
        n |= ((v >> bits[i]) & 1u) << i;
    return n;
}

juce::String buildAnlzFolderPath (const juce::String& root, const juce::String& audioPath, bool deviceForm, bool hidden)
{
    const auto units = analyzer::Utf16Text::fromString (audioPath);
    const auto hash = anlzFolderHash (units.c_str());
    const auto maker = (deviceForm && hidden) ? ".VANTORM" : "VANTORM";
    return root + "/" + maker + "/USBANLZ/"
         + juce::String::formatted ("T%03X/%08X", (unsigned) anlzFolderNumber (hash), (unsigned) hash);
}
