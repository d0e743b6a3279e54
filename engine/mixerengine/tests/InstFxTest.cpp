/*
 * Checks the instant effects (resonant low-pass and high-pass, noise, zip, off, crush, jet) and
 * the cross-fade pitch shifter by feeding them synthetic frames from the shared test signals and
 * measuring what comes out. Each effect test calls prepareEffect first, then sets parameter 0 and
 * parameter 1, then renders through runBlocks. The checks use exact or near-exact frame equality,
 * gains at chosen frequencies, zero-crossing rates, spectral band levels and getters that expose
 * the effect's derived state. The pitch shifter is driven directly through prepare and process,
 * with the read delay checked after every call.
 */
#include "engine/mixerengine/CrossFadePitchShifter.h"
#include "engine/mixerengine/EffectTables.h"
#include "engine/mixerengine/InstFxCrush.h"
#include "engine/mixerengine/InstFxHpf.h"
#include "engine/mixerengine/InstFxJet.h"
#include "engine/mixerengine/InstFxLpf.h"
#include "engine/mixerengine/InstFxNoise.h"
#include "engine/mixerengine/InstFxZip.h"
#include "engine/mixerengine/tests/EffectTestSignals.h"
#include <gtest/gtest.h>

using namespace mixerengine;
using namespace effecttest;

namespace
{
// Compares lanes 0 and 1 of every frame from `from` onward; a tolerance of 0 demands bit-equal
// samples. A failed ASSERT only returns from this helper, and the calling test carries on with its
// later checks.
void expectSame (const Frames& a, const Frames& b, size_t from = 0, float tolerance = 0.0f)
{
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = from; i < a.size(); ++i)
        for (int lane = 0; lane < 2; ++lane)
            ASSERT_NEAR (a[i].v[lane], b[i].v[lane], tolerance) << "frame " << i << " lane " << lane;
}

// Counts sign changes of lane 0 after `start` and scales the count to one second using the RATE
// constant. A sine at f Hz crosses twice per cycle, so callers compare the result with 2 * f. The
// frames must outnumber start + 1.
double crossingsPerSecond (const Frames& y, int start)
{
    int count = 0;
    // An exact zero counts as non-negative, so only a move across the below-zero boundary counts
    // as a crossing.
    for (size_t i = size_t (start) + 1; i < y.size(); ++i)
        count += (y[i - 1].v[0] < 0.0f) != (y[i].v[0] < 0.0f);
    return count * RATE / double (y.size() - size_t (start) - 1);
}

// Mean magnitude of the DFT of lane `lane` over bins around hz (for noise spectra).
double bandLevel (const Frames& y, double hz, int start, int len, int lane = 0)
{
    double sum = 0;
    // Seven probes spaced 2% apart average out the random peaks and dips of a noise spectrum; for
    // hz = 550 they run from 517 to 583 Hz.
    for (int k = -3; k <= 3; ++k)
    {
        const double f = hz * (1.0 + 0.02 * k);
        double s = 0, c = 0;
        for (int i = start; i < start + len; ++i)
        {
            s += y[size_t (i)].v[lane] * std::sin (2 * PI * f * i / RATE);
            c += y[size_t (i)].v[lane] * std::cos (2 * PI * f * i / RATE);
        }
        // The magnitude of the sine and cosine correlations does not depend on phase. It is not
        // normalised by len, so only levels taken over the same len are comparable.
        sum += std::sqrt (s * s + c * c);
    }
    return sum / 7;
}
} // namespace

TEST (InstFxResonantFilter, BypassAtTheDeadZoneWhateverTheResonance)
{
    const Frames x = sine (4000, 300.0, 0.5, -0.7);
    for (double resonance : { 0.0, 0.6, 1.0 })
    {
        InstFxLpf lpf;
        InstFxHpf hpf;
        // Both filters go through the base interface so the same knob settings and bypass check
        // apply to each of them.
        for (InstFx* fx : { static_cast<InstFx*> (&lpf), static_cast<InstFx*> (&hpf) })
        {
            prepareEffect (*fx);
            fx->setParameter (0, resonance);
            fx->setParameter (1, 0.0);
            expectSame (runBlocks (*fx, x), x, 0, 1e-7f);
        }
        // Only the low-pass feedback gain is read here; a dead-zone knob must zero it even at
        // resonance 1.
        EXPECT_EQ (lpf.getFeedbackGain(), 0.0f);
    }
}

// Without resonance and past the mix ramp, the effect is its table's low-pass or high-pass:
// its response at three frequencies is that of the table entry.
TEST (InstFxResonantFilter, SweepFollowsTheTableAtThreeFrequencies)
{
    const auto& t = effectTables();
    // Each case pairs a knob position with the table index the test expects it to select, plus
    // three frequencies at which the effect's gain must match that entry.
    const struct
    {
        bool low;
        double knob;
        int index;
        double hz[3];
    } cases[] = {
        { true, 1.0, 255, { 20.0, 44.1, 400.0 } },
        { true, 128.2 / 255.0, 128, { 300.0, 1000.0, 4000.0 } },
        { false, 1.0, 255, { 1000.0, 4593.75, 12000.0 } },
        { false, 64.5 / 255.0, 64, { 40.0, 100.0, 1000.0 } },
    };
    for (const auto& c : cases)
    {
        const SweepEntry& e = (c.low ? t.lpfSweep : t.hpfSweep)[c.index];
        for (double hz : c.hz)
        {
            SCOPED_TRACE (testing::Message() << (c.low ? "low-pass" : "high-pass") << " index " << c.index << " at " << hz);
            std::unique_ptr<InstFx> fx;
            if (c.low)
                fx = std::make_unique<InstFxLpf>();
            else
                fx = std::make_unique<InstFxHpf>();
            prepareEffect (*fx);
            fx->setParameter (0, 0.0);
            fx->setParameter (1, c.knob);
            // The first 8820 frames (0.2 s) let the mix ramp and the filter state settle; the
            // amplitude is measured after them. Dividing by the input amplitude of 0.4 gives the
            // gain.
            const Frames y = runBlocks (*fx, sine (8820 + 13230, hz, 0.4));
            const double expected = responseAt (e.second, 2, hz);
            // The tolerance is 0.01 absolute plus 1% of the expected gain.
            EXPECT_NEAR (amplitudeAt (y, hz, 8820, 0, 13000) / 0.4, expected, 0.01 + 0.01 * expected);
        }
    }
    // These three checks pin the tables directly: a response of sqrt(0.5), i.e. -3 dB, puts
    // low-pass entry 255 at 44.1 Hz, high-pass entry 0 at 27.5625 Hz and low-pass entry 0 at
    // 11484.375 Hz.
    EXPECT_NEAR (responseAt (t.lpfSweep[255].second, 2, 44.1), std::sqrt (0.5), 1e-6);
    EXPECT_NEAR (responseAt (t.hpfSweep[0].second, 2, 27.5625), std::sqrt (0.5), 1e-6);
    EXPECT_NEAR (responseAt (t.lpfSweep[0].second, 2, 11484.375), std::sqrt (0.5), 1e-6);
}

TEST (InstFxResonantFilter, ResonanceAndMixLaws)
{
    InstFxHpf hpf;
    prepareEffect (hpf);
    hpf.setParameter (0, 0.5);
    hpf.setParameter (1, 4.5 / 255.0);
    // The expectations restate the effect's formulas. With s about 0.00199, the requested mix is 1
    // - 8s, about 0.984.
    const double s = 0.5 * 0.00398406374501992;
    const double r = 1.0 - 0.125;
    EXPECT_NEAR (hpf.getFeedbackGain(), 1.299829 * r * (1.0 - std::pow (1.0 - s, 16.0)), 1e-7);
    EXPECT_NEAR (hpf.getMixSmoother().getRequested(), 1.0 - 8.0 * s, 1e-12);

    // Resonance lifts the response below the cutoff well above the plain filter's.
    InstFxLpf plain, resonant;
    for (InstFxLpf* fx : { &plain, &resonant })
    {
        prepareEffect (*fx);
        fx->setParameter (0, fx == &resonant ? 1.0 : 0.0);
        fx->setParameter (1, 128.2 / 255.0);
    }
    EXPECT_NEAR (resonant.getFeedbackGain(), 1.44 * (1.0 - std::pow (124.2 * 0.00398406374501992, 16.0)), 1e-6);
    // Traced: 25000 * (96/25000)^(128/255) is about 1532.4, which rounds to 1532; scaled by
    // 44100/96000 that gives about 704 Hz, so the probe at 0.71 of it sits near 500 Hz.
    const double cutoff = 44100.0 * std::round (25000.0 * std::pow (96.0 / 25000.0, 128.0 / 255.0)) / 96000.0;
    const double peak = 0.71 * cutoff;
    const Frames x = sine (8820 + 13230, peak, 0.1);
    const double a = amplitudeAt (runBlocks (plain, x), peak, 8820);
    const double b = amplitudeAt (runBlocks (resonant, x), peak, 8820);
    // The resonant filter must lift the probe at least 2.5 times above the plain one, and the
    // upper bound of 20 catches feedback that grows without limit.
    EXPECT_GT (b, 2.5 * a);
    EXPECT_LT (b, 20.0 * a); // stable, not running away
}

// Moving the knob from bypass to fully wet blends over the 29-frame mix ramp, never in a step.
TEST (InstFxResonantFilter, KnobChangeBlendsWithoutSteps)
{
    InstFxLpf lpf;
    prepareEffect (lpf);
    // 1000 frames at the bypass knob make the ramp start from a fully dry state.
    lpf.setParameter (1, 0.0);
    Frames y = runBlocks (lpf, constant (1000, 0.5f));
    lpf.setParameter (1, 1.0);
    const Frames x = sine (2000, 3000.0, 0.5);
    y = runBlocks (lpf, x);
    // Dry 3 kHz changes by up to 0.5 x 2 pi 3000 / 44100 = 0.21 per frame; a hard switch to the
    // 44 Hz low-pass would jump by up to 0.5.
    EXPECT_LT (largestStep (y, 0, 200), 0.25);
    // Once the ramp has ended, 3 kHz through the 44 Hz low-pass must be almost silent.
    EXPECT_LT (rms (y, 1000, 2000), 0.01);
}

TEST (InstFxNoise, AddsBandNoiseOnTopOfTheFullDrySignal)
{
    InstFxNoise quiet;
    prepareEffect (quiet);
    // Lengths derived by prepareEffect at the test rate: a 29-frame chunk, a 55 wrap and an 85
    // store.
    EXPECT_EQ (quiet.getChunkLength(), 29);
    EXPECT_EQ (quiet.getWrapLength(), 55);
    EXPECT_EQ (quiet.getStoreLength(), 85);
    // A zero level leaves the output bit-identical to the input whatever parameter 1 is.
    quiet.setParameter (0, 0.0);
    quiet.setParameter (1, 0.5);
    const Frames x = sine (3000, 440.0, 0.5);
    expectSame (runBlocks (quiet, x, 333), x, 0, 0.0f);

    InstFxNoise noise;
    prepareEffect (noise);
    noise.setParameter (0, 1.0);
    noise.setParameter (1, 128.0 / 255.0);
    EXPECT_NEAR (noise.getNoiseLevel(), 0.1778279410038923, 1e-15);
    EXPECT_NEAR (noise.getFeedbackGain(), 0.7 + 0.1 * std::pow (124.0 * 0.00398406374501992, 16.0), 1e-6);
    // One second of silence as input, so everything measured afterwards is generated noise.
    const Frames silence = constant (44100, 0.0f);
    const Frames y = runBlocks (noise, silence, 512);
    // Knob 128 centres the band near 550 Hz. The probes 8 times above it (about 4.4 kHz) and 6
    // times below it (about 92 Hz) must be less than a third of its level.
    const double centre = effectTables().noiseCentre[128];
    EXPECT_NEAR (centre, 550.45, 0.01);
    const int start = 2000, len = 40000;
    EXPECT_GT (rms (y, start, start + len, 0), 0.005);
    // The noise lies in its band: well above the level an octave and more away.
    EXPECT_GT (bandLevel (y, centre, start, len), 3.0 * bandLevel (y, centre * 8.0, start, len));
    EXPECT_GT (bandLevel (y, centre, start, len), 3.0 * bandLevel (y, centre / 6.0, start, len));
    // Left and right read the store half a chunk apart: different noise.
    double diff = 0;
    // The mean absolute difference between the lanes shows that they carry different noise rather
    // than one copy.
    for (int i = start; i < start + len; ++i)
        diff += std::abs (y[size_t (i)].v[0] - y[size_t (i)].v[1]);
    EXPECT_GT (diff / len, 0.001);
    // Every frame stays finite and below 4, so the feedback does not run away over the whole
    // second.
    for (const auto& f : y)
        ASSERT_TRUE (std::isfinite (f.v[0]) && std::abs (f.v[0]) < 4.0f);
}

TEST (CrossFadePitchShifter, ZeroShiftDelaysByTheLineLength)
{
    CrossFadePitchShifter shifter;
    shifter.prepare (44100, 512);
    // Derived at 44100 Hz with 512-frame blocks: a 999-frame line, a shortest delay of 470 and
    // 29-frame chunks.
    EXPECT_EQ (shifter.getLineLength(), 999);
    EXPECT_EQ (shifter.getShortestDelay(), 470);
    EXPECT_EQ (shifter.getChunkLength(), 29);
    Frames x (3000);
    // Frame i holds i + 1, so each output identifies the input frame it came from, and 0 can only
    // mean the line is not yet filled.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = EngineFrame { { float (i + 1), -float (i + 1), 0, 0 } };
    Frames y (x.size());
    for (size_t start = 0; start < x.size(); start += 17) // pieces smaller than a chunk too
        shifter.process (x.data() + start, y.data() + start, int (std::min<size_t> (17, x.size() - start)), 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (y[i].v[0], i < 999 ? 0.0f : x[i - 999].v[0]) << i;
    EXPECT_FALSE (shifter.isCrossFading());
}

// The pitch of a 1 kHz sine: an octave down at -0.5, an octave up at +1; the read delay stays
// inside the line throughout, and an octave down jumps about every 2000 frames.
TEST (CrossFadePitchShifter, ShiftsThePitchOfASine)
{
    const struct
    {
        double shift, expectHz;
    } cases[] = { { -0.5, 500.0 }, { 1.0, 2000.0 }, { -0.25, 750.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shift);
        CrossFadePitchShifter shifter;
        shifter.prepare (44100, 512);
        const Frames x = sine (44100, 1000.0, 0.5);
        Frames y (x.size());
        int crossFades = 0;
        bool was = false;
        for (size_t start = 0; start < x.size(); start += 512)
        {
            const int n = int (std::min<size_t> (512, x.size() - start));
            // The device block is split into 29-frame calls matching the chunk length, so the
            // cross-fade state and the read delay are sampled once per chunk.
            for (int k = 0; k < n; k += 29)
            {
                const int m = std::min (29, n - k);
                shifter.process (x.data() + start + k, y.data() + start + k, m, c.shift);
                const bool now = shifter.isCrossFading();
                // Only a rise of the cross-fade flag from off to on counts as a new cross-fade.
                crossFades += now && ! was;
                was = now;
                // After every call the read delay stays between 1 and twice the line length, 1998.
                ASSERT_GE (shifter.getReadDelay(), 1);
                ASSERT_LE (shifter.getReadDelay(), 2 * 999);
            }
        }
        // The jumps change the phase, not the frequency: count zero crossings.
        EXPECT_NEAR (crossingsPerSecond (y, 2000), 2.0 * c.expectHz, 0.03 * 2.0 * c.expectHz);
        // A 0.5-amplitude sine has an RMS of about 0.354, so a floor of 0.25 keeps most of the
        // level through the jumps.
        EXPECT_GT (rms (y, 2000, int (y.size())), 0.25);
        if (c.shift == -0.5)
            EXPECT_NEAR (crossFades, 44100 / 2000 + 1, 2);
    }
}

// Direction changes in the middle of cross-fades (the zip never does this, other callers may)
// keep every read inside the ring.
TEST (CrossFadePitchShifter, DirectionChangesStayInsideTheLine)
{
    CrossFadePitchShifter shifter;
    shifter.prepare (44100, 512);
    const Frames x = sine (44100, 1000.0, 0.5);
    Frames y (x.size());
    const double shifts[] = { 1.0, -0.99, 0.6, -3.0, 5.0, -0.5 };
    for (size_t start = 0, k = 0; start < x.size(); start += 29, ++k)
    {
        const int n = int (std::min<size_t> (29, x.size() - start));
        // The shift changes every 5 calls (145 frames), cycling through six values with both signs
        // and sizes beyond an octave.
        shifter.process (x.data() + start, y.data() + start, n, shifts[(k / 5) % 6]);
        ASSERT_GE (shifter.getReadDelay(), 1);
        ASSERT_LE (shifter.getReadDelay(), 2 * 999);
    }
    // A 0.5-amplitude input must never produce output above 1.2.
    for (const auto& f : y)
        ASSERT_LE (std::abs (f.v[0]), 1.2f);
}

TEST (InstFxZip, DeadZonePassesAndADeepKnobPitchesDown)
{
    InstFxZip zip;
    prepareEffect (zip);
    zip.setParameter (0, 1.0);
    // Knob position 3 is in the dead zone: no shift and a level of exactly 1.
    zip.setParameter (1, 3.0 / 255.0);
    EXPECT_EQ (zip.getShift(), 0.0);
    EXPECT_EQ (zip.getLevel(), 1.0);
    const Frames x = sine (4000, 700.0, 0.5);
    expectSame (runBlocks (zip, x, 512, true), x, 200, 1e-6f); // after the 147-frame through ramp

    // Positions 4..7: the wet path without a shift, i.e. the input one line length (999 frames)
    // late through the 32 Hz high-pass, at full level.
    zip.setParameter (1, 5.5 / 255.0);
    EXPECT_EQ (zip.getShift(), 0.0);
    const Frames k = sine (6000, 1000.0, 0.5);
    const Frames late = runBlocks (zip, k);
    // The normalised correlation with the input 999 frames earlier must exceed 0.995, and the RMS
    // ratio must be 1 within 1%. Frames before 3000 are skipped while the line fills.
    double dot = 0, xx = 0, yy = 0;
    for (size_t i = 3000; i < k.size(); ++i)
    {
        dot += double (late[i].v[0]) * k[i - 999].v[0];
        xx += double (k[i - 999].v[0]) * k[i - 999].v[0];
        yy += double (late[i].v[0]) * late[i].v[0];
    }
    EXPECT_GT (dot / std::sqrt (xx * yy), 0.995);
    EXPECT_NEAR (std::sqrt (yy / xx), 1.0, 0.01);

    zip.setParameter (1, 133.5 / 255.0); // b = 133: shift -0.4999
    // Traced: (133 - 7) * 0.003967406... is 0.49989, so the shift is -0.49989.
    EXPECT_NEAR (zip.getShift(), -(133 - 7) * 0.003967406231879635, 1e-12);
    const Frames s = sine (44100, 1000.0, 0.5);
    const Frames y = runBlocks (zip, s);
    // With that shift a 1 kHz sine should cross about 2 * 1000 * 0.5001, about 1000 times a second
    // (near 500 Hz), within 20.
    EXPECT_NEAR (crossingsPerSecond (y, 8000), 2.0 * 1000.0 * (1.0 + zip.getShift()), 20.0);

    zip.setParameter (1, 1.0);
    EXPECT_NEAR (zip.getShift(), -0.9834894863734855, 1e-15);
    zip.setParameter (0, 64.0 / 255.0);
    EXPECT_NEAR (zip.getLevel(), 62.0 / 122.0, 1e-12);
}

TEST (InstFxOff, CopiesAndStoresItsParameters)
{
    InstFxOff off;
    prepareEffect (off);
    off.setParameter (0, 0.25);
    off.setParameter (1, 0.75);
    off.setParameter (2, 0.5); // not an instant-effect index
    EXPECT_EQ (off.getParameter0(), 0.25);
    EXPECT_EQ (off.getParameter1(), 0.75);
    const Frames x = sine (700, 900.0, 0.5, -1.0);
    // The off effect passes the input through unchanged, bit for bit.
    expectSame (runBlocks (off, x, 100), x);
}

TEST (InstFxCrush, HoldsFramesForTheHoldPeriod)
{
    // Frame i carries the value i, so every frame held by the crusher shows up as a run of equal
    // values.
    const Frames ramp = [] {
        Frames f (6000);
        for (size_t i = 0; i < f.size(); ++i)
            f[i] = EngineFrame { { float (i), 0, 0, 0 } };
        return f;
    }();
    // With either knob at zero the ramp passes through exactly.
    for (auto params : { std::pair<double, double> { 0.0, 1.0 }, { 1.0, 0.0 } })
    {
        InstFxCrush crush;
        prepareEffect (crush);
        crush.setParameter (0, params.first);
        crush.setParameter (1, params.second);
        expectSame (runBlocks (crush, ramp), ramp);
    }
    InstFxCrush crush;
    prepareEffect (crush);
    crush.setParameter (0, 1.0);
    crush.setParameter (1, 1.0);
    // The hold period here is 44100 * 0.0013229... = 58.34 frames.
    EXPECT_NEAR (crush.getHoldPeriod(), 44100 * 0.0013229166666666667, 1e-9);
    const Frames y = runBlocks (crush, ramp, 500);
    std::vector<int> runs;
    int length = 1;
    // Run-length encoding of lane 0; the last run is never pushed, so a trailing partial hold is
    // left out of the statistics.
    for (size_t i = 1; i < y.size(); ++i)
    {
        if (y[i].v[0] == y[i - 1].v[0])
            ++length;
        else
        {
            runs.push_back (length);
            length = 1;
        }
    }
    ASSERT_GT (runs.size(), 50u);
    double total = 0;
    for (size_t r = 1; r < runs.size(); ++r) // the first run is the silence before the first hold
    {
        EXPECT_GE (runs[r], 59);
        EXPECT_LE (runs[r], 60);
        total += runs[r];
    }
    // The runs are 59 or 60 frames long and average 59.34, one frame more than the 58.34 hold
    // period.
    EXPECT_NEAR (total / double (runs.size() - 1), 59.34, 0.05);
}

TEST (InstFxJet, DeadZonePassesAndFullKnobCombsAtTheLongestDelay)
{
    InstFxJet jet;
    prepareEffect (jet);
    // 44100 / 384 = 114.84375 frames.
    EXPECT_NEAR (jet.getLongestDelay(), 44100 / 384.0, 1e-9);
    jet.setParameter (0, 0.5);
    // Knob position 3 is in the dead zone: the delay is 0 and the sine passes within 1e-7.
    jet.setParameter (1, 3.0 / 255.0);
    EXPECT_EQ (jet.getDelay(), 0.0);
    const Frames x = sine (3000, 500.0, 0.5);
    expectSame (runBlocks (jet, x), x, 0, 1e-7f);

    // Impulse response at full knob without feedback: 0.7 dry now, and 0.7 of the copy delayed
    // by 114.84 frames, split between frames 114 and 115 after the impulse.
    jet.setParameter (0, 0.0);
    jet.setParameter (1, 1.0);
    EXPECT_NEAR (jet.getDelay(), 44100 / 384.0, 1e-9);
    // 2000 silent frames empty the delay line and let the ramps settle before the impulse arrives.
    runBlocks (jet, constant (2000, 0.0f));
    Frames impulse = constant (1000, 0.0f);
    impulse[100] = EngineFrame { { 1.0f, 1.0f, 0, 0 } };
    const Frames y = runBlocks (jet, impulse);
    EXPECT_NEAR (y[100].v[0], 0.7, 1e-6);
    // Traced: f = 0.84375, so the 0.7 copy splits into 0.109 at frame 214 and 0.591 at frame 215.
    const double f = 44100 / 384.0 - 114;
    EXPECT_NEAR (y[100 + 114].v[0], 0.7 * (1.0 - f), 1e-5);
    EXPECT_NEAR (y[100 + 115].v[0], 0.7 * f, 1e-5);
    // Nothing else above 1e-6 anywhere confirms there are no further echoes with the feedback at
    // 0.
    double elsewhere = 0;
    for (size_t i = 0; i < y.size(); ++i)
        if (i != 100 && i != 214 && i != 215)
            elsewhere = std::max (elsewhere, double (std::abs (y[i].v[0])));
    EXPECT_LT (elsewhere, 1e-6);
}
