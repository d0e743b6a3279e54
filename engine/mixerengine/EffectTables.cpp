/*
 * Computes every effect lookup table once, on the first call of effectTables. buildTables
 * allocates one EffectTables and runs the builders in turn. Each builder fills its own arrays and
 * reads none that another fills. Knob maps are piecewise-linear through fixed points. Filter
 * settings are designed at 44100 Hz and stored as doubles and, for the sweeps and noise, as
 * four-lane float vectors.
 */
#include "engine/mixerengine/EffectTables.h"
#include "engine/mixerengine/EffectMath.h"
#include "engine/mixerengine/firstOrder_IIRFilter.h"
#include "engine/mixerengine/secondOrder_IIRFilter.h"
#include <cmath>
#include <memory>

namespace mixerengine
{
namespace
{
// A Q of 1/sqrt(2) makes each second-order filter below maximally flat (Butterworth).
constexpr double SQRT_HALF = 0.7071067811865476;

void buildEqBand (EffectTables& t, int band)
{
    const double a1 = EQ_BAND_A1[band], a2 = EQ_BAND_A2[band];
    const double c = (1.0 - a2) / 2.0; // band-pass gain of this denominator
    for (int i = 0; i < EffectTables::EQ_BAND_ENTRIES; ++i)
    {
        double* e = t.eqBand[band][i];
        // Centre gain rises 0.004 per index: index 0 gives 0.048, 238 gives 1.0 and 487 gives
        // 1.996.
        const double g = 0.004 * (i + 12);
        // Entries are laid out b0, b1, b2, a1, a2. At the neutral index the numerator copies the
        // denominator, so H is exactly 1 whatever rounding 0.004 * 250 carries.
        if (i == EffectTables::EQ_NEUTRAL_INDEX)
        {
            e[0] = 1.0;
            e[1] = a1;
            e[2] = a2;
            e[3] = a1;
            e[4] = a2;
        }
        else if (g <= 1.0)
        {
            // H = 1 + (g - 1) B(z): a cut of g at the centre.
            const double k = (g - 1.0) * c;
            e[0] = 1.0 + k;
            e[1] = a1;
            e[2] = a2 - k;
            e[3] = a1;
            e[4] = a2;
        }
        else
        {
            // The exact inverse of the cut of 1 / g, so boost and cut mirror each other.
            const double k = (1.0 / g - 1.0) * c;
            const double d0 = 1.0 + k, d2 = a2 - k;
            // Dividing by d0 makes the leading denominator term 1; the numerator is the
            // denominator (1, a1, a2) of the cut.
            e[0] = 1.0 / d0;
            e[1] = a1 / d0;
            e[2] = a2 / d0;
            e[3] = a1 / d0;
            e[4] = d2 / d0;
        }
    }
}

void buildEqKnobMap (EffectTables& t)
{
    static constexpr int points[][2] = {
        { 0, 0 }, { 2, 0 }, { 7, 10 }, { 19, 27 }, { 25, 39 }, { 30, 52 }, { 39, 79 }, { 66, 146 }, { 76, 166 }, { 123, 236 }, { 124, 238 }, { 131, 238 }, { 190, 326 }, { 218, 382 }, { 225, 400 }, { 248, 469 }, { 250, 476 }, { 251, 479 }, { 253, 487 }, { 255, 487 }
    };
    constexpr int count = sizeof (points) / sizeof (points[0]);
    for (int s = 0; s + 1 < count; ++s)
    {
        const int p0 = points[s][0], v0 = points[s][1], p1 = points[s + 1][0], v1 = points[s + 1][1];
        const int span = p1 - p0;
        for (int p = p0; p <= p1; ++p)
        {
            // Straight-line value rounded to nearest, halves up, in exact integer arithmetic.
            const int num = v0 * span + (v1 - v0) * (p - p0);
            // Example: the segment (7, 10) to (19, 27) at p = 8 has span 12 and num 137, giving
            // (274 + 12) / 24 = 11, the nearest integer to 11.42. Shared end points are written
            // twice with the same value.
            t.eqKnobIndex[p] = static_cast<uint16_t> ((2 * num + span) / (2 * span));
        }
    }
    // Position 0 maps to index 0, so 20 log10(0.048) is about -26.4 dB; positions 124..131 all map
    // to 238 and read 0 dB.
    for (int p = 0; p < EffectTables::KNOB_POSITIONS; ++p)
        t.eqGainDb[p] = 20.0 * std::log10 (0.004 * (t.eqKnobIndex[p] + 12));
}

void buildIsolatorGains (EffectTables& t)
{
    // Whole 32767ths, never falling: killed below position 4, unity (11626) over the centre dead
    // zone, full (+9 dB) from 252; straight lines between the fixed points.
    static constexpr int points[][2] = {
        { 3, 0 }, { 4, 1 }, { 8, 6 }, { 16, 47 }, { 24, 212 }, { 32, 671 }, { 40, 1389 }, { 48, 2280 }, { 56, 3354 }, { 64, 4606 }, { 72, 5916 }, { 80, 7175 }, { 88, 8317 }, { 96, 9322 }, { 104, 10203 }, { 112, 10988 }, { 118, 11534 }, { 119, 11601 }, { 120, 11626 }, { 134, 11626 }, { 135, 11742 }, { 144, 12609 }, { 160, 14151 }, { 176, 15904 }, { 192, 18038 }, { 208, 20767 }, { 224, 24371 }, { 240, 29103 }, { 248, 31877 }, { 249, 32237 }, { 250, 32591 }, { 251, 32754 }, { 252, 32767 }
    };
    constexpr int count = sizeof (points) / sizeof (points[0]);
    int k[EffectTables::KNOB_POSITIONS] {};
    for (int p = 0; p <= 3; ++p)
        k[p] = 0;
    for (int s = 0; s + 1 < count; ++s)
    {
        const int p0 = points[s][0], v0 = points[s][1], p1 = points[s + 1][0], v1 = points[s + 1][1];
        for (int p = p0; p <= p1; ++p)
            k[p] = v0 + static_cast<int> (std::lround (double (v1 - v0) * (p - p0) / (p1 - p0)));
    }
    for (int p = 252; p < EffectTables::KNOB_POSITIONS; ++p)
        k[p] = 32767;
    // Scaled to 0..1 and rounded to six decimals. The plateau over 120..134 gives about 0.3548,
    // which times the 2.818383 band scale is about 1.0.
    for (int p = 0; p < EffectTables::KNOB_POSITIONS; ++p)
        t.isolatorGain[p] = std::round (k[p] / 32767.0 * 1e6) / 1e6;

    // The display table: silence shown as 0, a rise to just under 0 dB, the neutral zone at 0,
    // and a rise to +6 dB at the top.
    for (int p = 0; p < EffectTables::KNOB_POSITIONS; ++p)
    {
        double db;
        // Example: p = 1 gives -0.0715 - 64.3655 = -64.437 dB and p = 123 gives -0.0715. Above the
        // zone, p = 132 starts at 0.0706 and p = 252 reaches 5.9644.
        if (p == 0 || (p >= 124 && p <= 131))
            db = 0.0;
        else if (p < 124)
            db = -0.0715 + (-64.437 + 0.0715) * std::pow ((123.0 - p) / 122.0, 3.0);
        else if (p <= 252)
            db = 0.0706 + (5.9644 - 0.0706) * (p - 132) / 120.0;
        else
            db = 6.0;
        t.isolatorGainDb[p] = db;
    }
}

void toVectors (SweepEntry& e)
{
    // Each float vector carries one double coefficient in all four lanes for the vector filter
    // code.
    for (int i = 0; i < 5; ++i)
        fillVector (e.secondVectors[i], e.second[i]);
    for (int i = 0; i < 3; ++i)
        fillVector (e.firstVectors[i], e.first[i]);
}

double tableFrequency (double n)
{
    // Scales a frequency by 44100 / 96000; e.g. 25000 becomes 11484.375 Hz and 96 becomes 44.1 Hz.
    return 44100.0 * n / 96000.0;
}

void buildSweeps (EffectTables& t)
{
    for (int i = 0; i < EffectTables::KNOB_POSITIONS; ++i)
    {
        const double x = i / 255.0;
        // Each sweep is exponential in x and rounded to a whole number before rescaling. The
        // low-pass falls from 11484.375 Hz at position 0 to 44.1 Hz at 255.
        const double fl = tableFrequency (std::round (25000.0 * std::pow (96.0 / 25000.0, x)));
        secondOrder_IIRFilter::lowPass (44100.0, fl, SQRT_HALF, t.lpfSweep[i].second);
        firstOrder_IIRFilter::highPass (44100.0, fl, t.lpfSweep[i].first);
        toVectors (t.lpfSweep[i]);

        // The high-pass rises from 27.5625 Hz to 4593.75 Hz, again paired with the opposite
        // first-order type at the same frequency.
        const double fh = tableFrequency (std::round (60.0 * std::pow (10000.0 / 60.0, x)));
        secondOrder_IIRFilter::highPass (44100.0, fh, SQRT_HALF, t.hpfSweep[i].second);
        firstOrder_IIRFilter::lowPass (44100.0, fh, t.hpfSweep[i].first);
        toVectors (t.hpfSweep[i]);

        SweepEntry& c = t.colorFilter[i];
        // The colour filter is a low-pass rising from 44.1 Hz to 11484.375 Hz over 0..123, a
        // pass-through over 124..131, and a high-pass from 27.5625 Hz over 132..255.
        if (i <= 123)
        {
            const double f = tableFrequency (std::round (96.0 * std::pow (25000.0 / 96.0, i / 123.0)));
            secondOrder_IIRFilter::lowPass (44100.0, f, SQRT_HALF, c.second);
            firstOrder_IIRFilter::highPass (44100.0, f, c.first);
        }
        else if (i <= 131)
        {
            const double pass[5] = { 1.0, 0.0, 0.0, 0.0, 0.0 };
            for (int k = 0; k < 5; ++k)
                c.second[k] = pass[k];
            c.first[0] = c.first[1] = c.first[2] = 0.0;
        }
        else
        {
            const double f = tableFrequency (std::round (60.0 * std::pow (4129.0 / 60.0, (i - 132) / 123.0)));
            secondOrder_IIRFilter::highPass (44100.0, f, SQRT_HALF, c.second);
            firstOrder_IIRFilter::lowPass (44100.0, f, c.first);
        }
        toVectors (c);
    }
}

void buildNoiseBandpass (EffectTables& t)
{
    // Centre (geometric) and bandwidth (linear) between these rows.
    static constexpr double rows[][3] = {
        { 0, 44.48, 0.737 }, { 32, 83.62, 0.737 }, { 64, 156.57, 0.737 }, { 96, 293.57, 0.737 }, { 128, 550.45, 0.737 }, { 160, 1032.16, 0.737 }, { 192, 1936.23, 0.737 }, { 224, 3639.38, 0.738 }, { 232, 4263.55, 0.739 }, { 240, 5326.18, 0.913 }, { 248, 7085.79, 1.230 }, { 255, 10093.79, 1.630 }
    };
    constexpr int count = sizeof (rows) / sizeof (rows[0]);
    for (int s = 0; s + 1 < count; ++s)
    {
        // Rows give knob positions, and each position between two rows is interpolated. A row
        // shared by two segments is written by both, and the later write is kept.
        const int i0 = int (rows[s][0]), i1 = int (rows[s + 1][0]);
        for (int i = i0; i <= i1; ++i)
        {
            const double u = double (i - i0) / (i1 - i0);
            // Example: position 16 is halfway from 0 to 32, so its centre is sqrt(44.48 * 83.62),
            // about 61.0 Hz.
            const double centre = rows[s][1] * std::pow (rows[s + 1][1] / rows[s][1], u);
            const double bw = rows[s][2] + (rows[s + 1][2] - rows[s][2]) * u;
            const double w0 = 6.283185307179586 * centre / 44100.0, sn = std::sin (w0);
            // Bandwidth is in octaves. The coefficients below are divided by a0 = 1 + alpha, which
            // gives unit gain at the centre.
            const double alpha = sn * std::sinh (std::log (2.0) / 2.0 * bw * w0 / sn);
            const double b0 = alpha / (1.0 + alpha);
            const double set[5] = { b0, 0.0, -b0, -2.0 * std::cos (w0) / (1.0 + alpha), (1.0 - alpha) / (1.0 + alpha) };
            for (int k = 0; k < 5; ++k)
                fillVector (t.noiseBandpass[i][k], set[k]);
            t.noiseCentre[i] = centre;
        }
    }
}

void buildZipLevels (EffectTables& t)
{
    // Positions up to 2 give 0, positions 3..123 rise as (p - 2) / 122 from about 0.008 to 0.992,
    // and positions from 124 up give 1.
    for (int p = 0; p < EffectTables::KNOB_POSITIONS; ++p)
        t.zipLevel[p] = p <= 2 ? 0.0 : (p <= 123 ? (p - 2) / 122.0 : 1.0);
}

std::unique_ptr<EffectTables> buildTables()
{
    auto t = std::make_unique<EffectTables>();
    for (int band = 0; band < 3; ++band)
        buildEqBand (*t, band);
    buildEqKnobMap (*t);
    buildIsolatorGains (*t);
    buildSweeps (*t);
    buildNoiseBandpass (*t);
    buildZipLevels (*t);
    return t;
}
} // namespace

const EffectTables& effectTables()
{
    // The local static is initialised once even when first calls run at the same time, and the
    // tables are not changed afterwards.
    static const std::unique_ptr<EffectTables> tables = buildTables();
    return *tables;
}
} // namespace mixerengine
