#pragma once
#include "engine/dsp/EngineFrame.h"
#include <cstdint>

namespace mixerengine
{
/*  The fixed tables behind the effect knobs. They are built once, on first use, from their
    defining rules (designed for 44100 Hz; not recomputed for other rates) and are read-only
    afterwards, so the audio thread reads them without locks. First use is in the effects'
    constructors, on the control side.  */

/** A filter setting for the resonant sweeps: a biquad (b0, b1, b2, a1, a2) for the signal and a
    first-order set (b0, b1, a1) for the feedback path, as doubles and as float vectors. */
struct SweepEntry
{
    double second[5];
    double first[3];
    EngineFrame secondVectors[5];
    EngineFrame firstVectors[3];
};

struct EffectTables
{
    static constexpr int EQ_BAND_ENTRIES = 488;
    static constexpr int EQ_NEUTRAL_INDEX = 238;
    static constexpr int KNOB_POSITIONS = 256;

    /** Peaking coefficient sets per band (0 high, 1 mid, 2 low) and index: centre gain
        0.004 * (index + 12), a pass-through at EQ_NEUTRAL_INDEX. */
    double eqBand[3][EQ_BAND_ENTRIES][5];
    /** Knob position (int (knob * 255 + 0.5)) to band table index. */
    uint16_t eqKnobIndex[KNOB_POSITIONS];
    /** Knob position to the band's centre gain in dB. */
    double eqGainDb[KNOB_POSITIONS];
    /** Knob position to the isolator band gain (before the +9 dB band scale). */
    double isolatorGain[KNOB_POSITIONS];
    /** Knob position to the isolator's display gain in dB. */
    double isolatorGainDb[KNOB_POSITIONS];

    SweepEntry lpfSweep[KNOB_POSITIONS];
    SweepEntry hpfSweep[KNOB_POSITIONS];
    SweepEntry colorFilter[KNOB_POSITIONS];
    /** Constant 0 dB peak band-pass sets for the noise, as float vectors. */
    EngineFrame noiseBandpass[KNOB_POSITIONS][5];
    double noiseCentre[KNOB_POSITIONS];
    double zipLevel[KNOB_POSITIONS];
};

/** The tables, built on the first call (thread-safe); never fails. */
const EffectTables& effectTables();

/** The neutral (a1, a2) denominators and centre frequencies of the equaliser bands. */
constexpr double EQ_BAND_A1[3] = { -0.231842884, -1.539213664, -1.944433585 };
constexpr double EQ_BAND_A2[3] = { -0.648374375, 0.542516309, 0.944453992 };
constexpr double EQ_BAND_CENTRE_HZ[3] = { 5971.875, 459.375, 32.15625 };

/** The isolator's crossover sections at 44100 Hz (b0, b1, b2, a1, a2), single precision. */
constexpr double ISOLATOR_HIGH_PASS_4649[5] = { 0.623243510723114, -1.246487021446228, 0.623243510723114, -1.0991116762161255, 0.3938623368740082 };
constexpr double ISOLATOR_HIGH_PASS_284[5] = { 0.9717935919761658, -1.9435871839523315, 0.9717935919761658, -1.94279146194458, 0.9443829655647278 };
constexpr double ISOLATOR_LOW_PASS_4649[5] = { 0.07368765771389008, 0.14737531542778015, 0.07368765771389008, -1.0991116762161255, 0.3938623368740082 };
constexpr double ISOLATOR_LOW_PASS_284[5] = { 0.0003978797176387161, 0.0007957594352774322, 0.0003978797176387161, -1.94279146194458, 0.9443829655647278 };
constexpr float ISOLATOR_BAND_SCALE = 2.818383f;

/** Knob sweep constants shared by the effects: positions below 4 are the dead zone, and the
    sweep runs 0..1 over positions 4..255. */
constexpr double KNOB_DEAD_ZONE = 4.0;
constexpr double KNOB_SWEEP_SCALE = 0.00398406374501992;
} // namespace mixerengine
