#pragma once
#include <juce_core/juce_core.h>

namespace db
{
/** A UTF-16 text from the database library as a String; null gives the empty String. */
juce::String toJuceString (const char16_t* text);

/** The UTF-16 form of a String for a call into the database library; valid while the returned
    value lives. */
std::u16string toDatabaseText (const juce::String& text);
}
