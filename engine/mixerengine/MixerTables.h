#pragma once
#include <array>
#include <cstdint>

/*  The fixed curves behind the mixer's knobs. A knob crosses the facade as a double 0..1 and
    becomes a gain by one lookup in these tables; nothing on the audio thread evaluates a power
    or a logarithm except readPeakLevel. Every table is filled once, at first use. */
namespace mixerengine
{
/** Route level by player number 0..9. */
extern const std::array<float, 10> ROUTE_LEVEL_GAINS;

/** Quantised cross-fader position 0..127 to a curve index 0..1023 (63 -> 511, 64 -> 519). */
const std::array<int, 128>& crossFaderPositionMap();
/** Three curves, index 0 = full (32767), 1023 = closed (0). */
const std::array<std::array<uint16_t, 1024>, 3>& crossFaderCurveTables();
/** Two channel fader curves, index int((1 - x) * 1023 + 0.5): 0 is the fader at the top. */
const std::array<std::array<uint16_t, 1024>, 2>& channelFaderCurveTables();
/** Master volume by int(x * 1023 + 0.5): multiples of 1/32767, rising, 1.0 from 1006. */
const std::array<double, 1024>& masterVolumeTable();
/** Master balance by int(x * 255 + 0.5); the left side reads i, the right 255 - i. */
const std::array<double, 256>& masterBalanceTable();
/** Trim by int(x * 255 + 0.5), to be multiplied by TRIM_SCALE (index 127 is unity). */
const std::array<double, 256>& trimTable();
constexpr double TRIM_SCALE = 2.7509495389939644;
/** Headphone level by int(x * 255 + 0.5). */
const std::array<double, 256>& headphoneLevelTable();

/** Knob 0..1 to a table index over `last + 1` entries, clamped to the table. */
int knobIndex (double x, int last) noexcept;

/** Whole dB of the chosen peak (side 1 right, else left), which is then zeroed:
    -2147483648 for no signal, 1 for over (above 1.0), else floor(20 log10 peak). */
int readPeakLevel (int side, double peaks[2]) noexcept;
}
