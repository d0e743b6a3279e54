#pragma once
#include <cstdint>

namespace playengine
{
/** A loop length in beats, numerator over denominator; 0/1 means no length was given. */
struct AutoBeatLength
{
    uint8_t numerator = 0;
    uint8_t denominator = 1;

    bool operator== (const AutoBeatLength& o) const noexcept { return numerator == o.numerator && denominator == o.denominator; }
    bool operator!= (const AutoBeatLength& o) const noexcept { return ! (*this == o); }
};

constexpr AutoBeatLength AUTO_BEAT_NONE { 0, 1 };
}
