/*
 * Turns byte views taken from an imported document into JUCE text, and into a leading signed
 * integer that saturates instead of overflowing.
 */
#include "library/interchange/ScanText.h"

#include <limits>

namespace db
{
juce::String utf8ToString (std::string_view v)
{
    return juce::String::fromUTF8 (v.data(), (int) v.size());
}

int64_t parseLeadingInteger (std::string_view v)
{
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == '\n' || v[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+'))
        negative = v[i++] == '-';
    int64_t value = 0;
    // Before each multiply, a value above (max - 9) / 10 is pinned to the maximum, because ten
    // times it plus one more digit could overflow.
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i)
        value = value > (std::numeric_limits<int64_t>::max() - 9) / 10 ? std::numeric_limits<int64_t>::max()
                                                                       : value * 10 + (v[i] - '0');
    // A saturated negative result is -max, not the type's minimum.
    return negative ? -value : value;
}
}
