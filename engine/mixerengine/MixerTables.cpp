/*
 * Builds the mixer's fixed lookup curves, plus helpers that turn a knob into a row and a peak into
 * whole dB. Each accessor keeps its table in a function-local static, so its maker runs once, on
 * the first call. The makers compute an analytic shape and round it into range, then overwrite a
 * few calibrated rows.
 */
#include "engine/mixerengine/MixerTables.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mixerengine
{
const std::array<float, 10> ROUTE_LEVEL_GAINS { 1.0f, 1.0f, 1.0f, 1.0f, 1.62f, 1.62f, 2.57f, 2.57f, 0.78f, 0.78f };

namespace
{
double roundTo (double value, int decimals)
{
    // Scales up, rounds half away from zero and scales back: roundTo (0.1234567, 6) gives
    // 0.123457.
    const double scale = std::pow (10.0, decimals);
    return std::round (value * scale) / scale;
}

double roundSignificant (double value, int digits)
{
    // The guard is needed because log10 of 0 is minus infinity. For 0.00123 the magnitude is -2,
    // so 8 significant digits become 10 decimals.
    if (value == 0.0)
        return 0.0;
    const int magnitude = (int) std::floor (std::log10 (std::fabs (value))) + 1;
    return roundTo (value, digits - magnitude);
}

// A curve of `s` full entries, then a straight fall to 0 at index 1020; entries truncate a
// running value so the fall is the same whichever index is looked up.
std::array<uint16_t, 1024> makeCrossFaderCurve (int s)
{
    std::array<uint16_t, 1024> t {};
    // For s = 5 the fall is 32767 / 1015, about 32.28, so index 6 holds 32734 and index 1019 holds
    // 32. For s = 1019 the else branch never runs: the curve is full up to 1019 and zero from
    // 1020.
    const double fall = 32767.0 / (double) (1020 - s);
    double v = 32767.0;
    for (int i = 0; i < 1024; ++i)
    {
        if (i <= s)
            t[(size_t) i] = 32767;
        else if (i >= 1020)
            t[(size_t) i] = 0;
        else
        {
            v -= fall;
            t[(size_t) i] = (uint16_t) std::max (0.0, std::trunc (v));
        }
    }
    return t;
}

struct Point { int index; int value; };

std::array<uint16_t, 1024> makeChannelFaderCurve0()
{
    // Straight from 32756 at 5 to 3967 at 800, then a parabola that meets the line's slope at
    // 800 and closes at 1018: value = a u^2 + b u with u = 1018 - i.
    std::array<uint16_t, 1024> t {};
    const double slope = (32756.0 - 3967.0) / 795.0;
    const double u1 = 218.0, u2 = 118.0, v1 = 3967.0, v2 = 1180.0;
    // a and b make the parabola pass through u = 218 (i = 800, value 3967) and u = 118 (i = 900,
    // value 1180). At u = 0 it gives 0, which lands at index 1018.
    const double a = (v1 - v2 * u1 / u2) / (u1 * u1 - u2 * u1);
    const double b = (v2 - a * u2 * u2) / u2;
    for (int i = 0; i < 1024; ++i)
    {
        double v;
        if (i <= 4)
            v = 32767.0;
        else if (i <= 800)
            v = 32756.0 - slope * (i - 5);
        else if (i < 1018)
        {
            const double u = 1018.0 - i;
            v = a * u * u + b * u;
        }
        else
            v = 0.0;
        t[(size_t) i] = (uint16_t) std::clamp (std::round (v), 0.0, 32767.0);
    }
    for (const auto& p : { Point { 100, 29315 }, Point { 256, 23666 }, Point { 512, 14396 }, Point { 768, 5126 },
                           Point { 900, 1180 }, Point { 1000, 33 } })
        t[(size_t) p.index] = (uint16_t) p.value;
    return t;
}

std::array<uint16_t, 1024> makeChannelFaderCurve1()
{
    std::array<uint16_t, 1024> t {};
    for (int i = 0; i < 1024; ++i)
    {
        double v = 0.0;
        // The base is above 1 for i below 11.9, so indices 0..11 are capped at 32767; indices 1019
        // and up stay 0.
        if (i < 1019)
            v = std::min (32767.0, 32767.0 * std::pow ((1020.1 - i) / 1008.2, 1.7));
        t[(size_t) i] = (uint16_t) std::clamp (std::round (v), 0.0, 32767.0);
    }
    for (const auto& p : { Point { 100, 28050 }, Point { 256, 20453 }, Point { 512, 10220 }, Point { 768, 3104 },
                           Point { 900, 879 }, Point { 1000, 42 } })
        t[(size_t) p.index] = (uint16_t) p.value;
    return t;
}

std::array<double, 1024> makeMasterVolume()
{
    // The curve ((i - 3) / 1002.7)^2.8 in units of 1/32767, lifted by up to 11 units towards the
    // top (the lift grows with the cube of the travel), through the calibrated rows.
    std::array<int, 1024> units {};
    // Indices 0..22 stay at 0 units. The lift is capped at 11: the cube reaches 1 at i = 1000, and
    // near the top the rounded lift would otherwise be 12.
    for (int i = 23; i < 1024; ++i)
    {
        const double x = (i - 3) / 1002.7;
        const double base = std::round (std::pow (x, 2.8) * 32767.0);
        const double lift = std::round (11.0 * std::pow ((i - 3) / 997.0, 3.0));
        units[(size_t) i] = (int) std::min (32767.0, base + std::min (11.0, lift));
    }
    for (const auto& p : { Point { 23, 1 }, Point { 32, 2 }, Point { 64, 13 }, Point { 128, 96 }, Point { 256, 694 },
                           Point { 384, 2182 }, Point { 512, 4910 }, Point { 640, 9202 }, Point { 768, 15366 },
                           Point { 900, 23995 }, Point { 1000, 32259 } })
        units[(size_t) p.index] = p.value;
    for (int i = 1006; i < 1024; ++i)
        units[(size_t) i] = 32767;
    std::array<double, 1024> t {};
    int highest = 0;
    for (size_t i = 0; i < t.size(); ++i)
    {
        // The running maximum keeps the table from falling where a calibrated row lies below a
        // computed neighbour. Index 23, at 1 unit, becomes 0.000031 after rounding to 6 decimals.
        highest = std::max (highest, units[i]);
        t[i] = roundTo (highest / 32767.0, 6);
    }
    return t;
}

std::array<double, 256> makeTrim()
{
    static constexpr int head[10] = { 0, 3, 4, 6, 8, 12, 16, 24, 40, 64 };
    struct Knot { double index, value; };
    static constexpr Knot knots[] = { { 10, 0.0013333333 }, { 34, 0.0333333333 }, { 203, 0.6333333333 },
                                      { 249, 0.9833333333 }, { 253, 1.0 } };
    std::array<double, 256> t {};
    for (int i = 0; i < 256; ++i)
    {
        // Indices 0..9 are head / 65536. Past 253 no knot follows, so v stays 1.0. Index 127
        // interpolates between the knots at 34 and 203 to about 0.36351, which TRIM_SCALE lifts to
        // 1.
        double v = 1.0;
        if (i < 10)
            v = head[i] / 65536.0;
        else
            for (size_t k = 0; k + 1 < std::size (knots); ++k)
                if (i <= knots[k + 1].index)
                {
                    const auto& p = knots[k];
                    const auto& q = knots[k + 1];
                    v = p.value + (q.value - p.value) * (i - p.index) / (q.index - p.index);
                    break;
                }
        t[(size_t) i] = roundTo (v, 10);
    }
    return t;
}

std::array<double, 256> makeMasterBalance()
{
    std::array<double, 256> t {};
    for (int i = 0; i < 256; ++i)
        t[(size_t) i] = i <= 131 ? 1.0 : (i >= 253 ? 0.0 : roundTo ((253.0 - i) / 122.0, 6));
    return t;
}

std::array<double, 256> makeHeadphoneLevel()
{
    std::array<double, 256> t {};
    for (int i = 0; i < 256; ++i)
        t[(size_t) i] = i <= 2 ? 0.0 : (i >= 253 ? 1.0 : roundSignificant (std::pow ((i - 2) / 251.0, 2.6), 8));
    return t;
}
}

const std::array<int, 128>& crossFaderPositionMap()
{
    static const std::array<int, 128> map = [] {
        std::array<int, 128> m {};
        for (int q = 0; q < 128; ++q)
            m[(size_t) q] = q <= 63 ? (511 * q) / 63 : 511 + 8 * (q - 63);
        return m;
    }();
    return map;
}

const std::array<std::array<uint16_t, 1024>, 3>& crossFaderCurveTables()
{
    static const std::array<std::array<uint16_t, 1024>, 3> tables { makeCrossFaderCurve (1019), makeCrossFaderCurve (451),
                                                                    makeCrossFaderCurve (5) };
    return tables;
}

const std::array<std::array<uint16_t, 1024>, 2>& channelFaderCurveTables()
{
    static const std::array<std::array<uint16_t, 1024>, 2> tables { makeChannelFaderCurve0(), makeChannelFaderCurve1() };
    return tables;
}

const std::array<double, 1024>& masterVolumeTable()
{
    static const auto table = makeMasterVolume();
    return table;
}

const std::array<double, 256>& masterBalanceTable()
{
    static const auto table = makeMasterBalance();
    return table;
}

const std::array<double, 256>& trimTable()
{
    static const auto table = makeTrim();
    return table;
}

const std::array<double, 256>& headphoneLevelTable()
{
    static const auto table = makeHeadphoneLevel();
    return table;
}

int knobIndex (double x, int last) noexcept
{
    // Adding 0.5 rounds to the nearest row: 0.5 with last = 255 gives 128. A negative or NaN knob
    // gives 0, and anything at or above last, such as 1.0, gives last.
    const double scaled = x * last + 0.5;
    if (! (scaled >= 0.0)) // also NaN
        return 0;
    return scaled >= (double) last ? last : (int) scaled;
}

int readPeakLevel (int side, double peaks[2]) noexcept
{
    // Any side but 1 reads the left peak. The peak is zeroed before it is judged, so every read
    // starts the next interval. A peak of 0.5 reads as floor (-6.02) = -7, and exactly 1.0 reads
    // as 0.
    double& peak = peaks[side == 1 ? 1 : 0];
    const double value = peak;
    peak = 0.0;
    if (value <= 0.0)
        return std::numeric_limits<int>::min();
    if (value > 1.0)
        return 1;
    return (int) std::floor (20.0 * std::log10 (value));
}
}
