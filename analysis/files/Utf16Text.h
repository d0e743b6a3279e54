#pragma once
#include <juce_core/juce_core.h>

#include <string>

namespace analyzer
{
/*  Utf16Text: conversions between the toolkit's strings and the UTF-16 code units stored in
    analysis files (big-endian on disk; the byte order is the codec's business). An unpaired
    surrogate read from a file becomes U+FFFD.  */
struct Utf16Text
{
    /** The UTF-16 code units of text, without a terminator. */
    static std::u16string fromString (const juce::String& text);

    /** The text of units up to the first 0 unit (or all of them). */
    static juce::String toString (const std::u16string& units);
};
}
