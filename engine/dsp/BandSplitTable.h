#pragma once

namespace dsp
{
/** Taps of the low-pass that splits the master-tempo signal at about 2.2 kHz: symmetric over
    the first 284 entries, the last four zero. The decimator uses it as it is, the
    interpolators multiplied by 8. */
constexpr int BAND_SPLIT_TAPS = 288;
extern const double BAND_SPLIT_TABLE[BAND_SPLIT_TAPS];
}
