#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>
#include <string_view>

/*  Values read straight out of the bytes of an imported document. */
namespace db
{
/** The bytes as UTF-8 text; empty for an empty view. */
juce::String utf8ToString (std::string_view v);

/** A leading decimal integer (after white space, with a sign), saturated to 64 bits; 0 when
    there are no digits. Text after the digits is ignored. */
int64_t parseLeadingInteger (std::string_view v);
}
