/*
 * Converts text between JUCE strings and the database's UTF-16 strings in both directions; a null
 * database pointer gives an empty string.
 */
#include "library/model/DatabaseText.h"

namespace db
{
juce::String toJuceString (const char16_t* text)
{
    if (text == nullptr)
        return {};
    static_assert (sizeof (char16_t) == sizeof (juce::CharPointer_UTF16::CharType));
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

std::u16string toDatabaseText (const juce::String& text)
{
    std::u16string out;
    // The size counts UTF-16 code units, so a character outside the Basic Multilingual Plane takes
    // two.
    const size_t bytes = juce::CharPointer_UTF16::getBytesRequiredFor (text.getCharPointer());
    out.resize (bytes / 2);
    juce::CharPointer_UTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (out.data())).writeAll (text.getCharPointer());
    return out;
}
}
