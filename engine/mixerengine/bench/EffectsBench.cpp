/*  EffectsBench: the three-band equaliser per 512-frame block, ours against the same three
    peaking filters (the same coefficient sets) run through JUCE's dsp::IIR::Filter, timed in
    the same run on the same signal. Prints microseconds per block, the share of the block's
    real-time budget, and the ratio ours / JUCE. Run by hand on a quiet machine:
        TV_JOBS=4 tools/build.sh tv_effects_bench && build/bin/tv_effects_bench  */
#include "engine/mixerengine/EffectTables.h"
#include "engine/mixerengine/Equalizer.h"
#include <juce_dsp/juce_dsp.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr int BLOCK = 512;
constexpr int BLOCKS_PER_ROUND = 4000;
// Seven rounds of 4000 blocks each; the median of the seven per-block times is reported.
constexpr int ROUNDS = 7;
constexpr double RATE = 44100.0;
const double KNOBS[3] = { 0.8, 0.3, 0.9 }; // high, mid, low: none neutral

using Clock = std::chrono::steady_clock;

// Stereo test tone in lanes 0 and 1, a low and a high sine per side at 0.3 and 0.2, so it peaks at
// 0.5; lanes 2 and 3 are zero.
std::vector<EngineFrame> makeSignal (int frames)
{
    std::vector<EngineFrame> x (static_cast<size_t> (frames));
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / RATE;
        const auto l = static_cast<float> (0.3 * std::sin (2 * M_PI * 55.0 * t) + 0.2 * std::sin (2 * M_PI * 1200.0 * t));
        const auto r = static_cast<float> (0.3 * std::sin (2 * M_PI * 82.0 * t) + 0.2 * std::sin (2 * M_PI * 6100.0 * t));
        x[size_t (i)] = EngineFrame { { l, r, 0.0f, 0.0f } };
    }
    return x;
}

// The reference: the same three band filters per channel, run in JUCE on planar buffers of at most
// BLOCK frames.
struct JuceEqualizer
{
    juce::dsp::IIR::Filter<float> filters[2][3]; // channel, band
    juce::AudioBuffer<float> buffer { 2, BLOCK };

    explicit JuceEqualizer (const int* indices)
    {
        const auto& t = mixerengine::effectTables();
        for (int b = 0; b < 3; ++b)
        {
            // Table rows hold b0, b1, b2, a1, a2 with a0 already 1, so 1 is passed as a0 to JUCE's
            // six-value constructor.
            const double* c = t.eqBand[b][indices[b]];
            auto coeffs = new juce::dsp::IIR::Coefficients<float> ((float) c[0], (float) c[1], (float) c[2], 1.0f,
                                                                   (float) c[3], (float) c[4]);
            // Both channels share one coefficient object per band, while each filter keeps its own
            // state.
            for (int ch = 0; ch < 2; ++ch)
                filters[ch][b].coefficients = coeffs;
        }
        // Each filter processes one channel, hence one channel in the spec; prepare also clears
        // the filter state.
        juce::dsp::ProcessSpec spec { RATE, (juce::uint32) BLOCK, 1 };
        for (auto& ch : filters)
            for (auto& f : ch)
                f.prepare (spec);
    }

    // The engine's frames in and out, as the equaliser would be used in a channel.
    void process (const EngineFrame* input, EngineFrame* output, int n)
    {
        // Lanes 0 and 1 become planar left and right; lanes 2 and 3 are not processed and come
        // back as zero. n must not exceed BLOCK.
        float* l = buffer.getWritePointer (0);
        float* r = buffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            l[i] = input[i].v[0];
            r[i] = input[i].v[1];
        }
        juce::dsp::AudioBlock<float> block (buffer);
        auto sub = block.getSubBlock (0, (size_t) n);
        for (int ch = 0; ch < 2; ++ch)
        {
            auto single = sub.getSingleChannelBlock ((size_t) ch);
            juce::dsp::ProcessContextReplacing<float> context (single);
            // Bands run in series in index order, in place on each channel.
            for (auto& f : filters[ch])
                f.process (context);
        }
        for (int i = 0; i < n; ++i)
            output[i] = EngineFrame { { l[i], r[i], 0.0f, 0.0f } };
    }
};

// Times ROUNDS rounds of BLOCKS_PER_ROUND calls; with seven sorted rounds the median is element 3,
// so one slow round does not move the result.
template <typename Fn>
double medianMicrosPerBlock (Fn&& processBlock)
{
    std::vector<double> rounds;
    for (int r = 0; r < ROUNDS; ++r)
    {
        const auto start = Clock::now();
        for (int b = 0; b < BLOCKS_PER_ROUND; ++b)
            processBlock (b);
        const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
        rounds.push_back (spent.count() / BLOCKS_PER_ROUND);
    }
    std::sort (rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}
} // namespace

int main()
{
    // Sixteen distinct blocks, reused cyclically by the timing loops.
    const int signalBlocks = 16;
    const auto x = makeSignal (BLOCK * signalBlocks);
    std::vector<EngineFrame> ours (x.size()), theirs (x.size());

    mixerengine::Equalizer eq;
    eq.sampleRate = 44100;
    eq.blockSize = BLOCK;
    eq.prepare();
    for (int b = 0; b < 3; ++b)
    {
        // Both the stored band value and the gain request are set for each band.
        eq.bandValues[b] = KNOBS[b];
        eq.setGain (b, KNOBS[b]);
    }
    // Settle the index walk, so both sides run fixed coefficients.
    for (int i = 0; i < 64; ++i)
        eq.process (x.data(), ours.data(), BLOCK);
    // Read after settling, these band indices fix which table rows the JUCE copy uses.
    const int indices[3] = { eq.getActiveIndex (0), eq.getActiveIndex (1), eq.getActiveIndex (2) };
    JuceEqualizer juceEq (indices);

    // Same filters, same output (float rounding aside).
    eq.reset();
    for (int b = 0; b < signalBlocks; ++b)
    {
        eq.process (x.data() + b * BLOCK, ours.data() + b * BLOCK, BLOCK);
        juceEq.process (x.data() + b * BLOCK, theirs.data() + b * BLOCK, BLOCK);
    }
    // Largest absolute difference over lanes 0 and 1 across all sixteen blocks.
    double worst = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        for (int lane = 0; lane < 2; ++lane)
            worst = std::max (worst, (double) std::abs (ours[i].v[lane] - theirs[i].v[lane]));

    // Timed output goes into one block-sized buffer and is thrown away.
    EngineFrame sink[BLOCK];
    const double oursUs = medianMicrosPerBlock ([&] (int b) {
        eq.process (x.data() + (b % signalBlocks) * BLOCK, sink, BLOCK);
    });
    const double juceUs = medianMicrosPerBlock ([&] (int b) {
        juceEq.process (x.data() + (b % signalBlocks) * BLOCK, sink, BLOCK);
    });
    // 512 / 44100 s is about 11610 us, the real time one block lasts.
    const double budgetUs = BLOCK / RATE * 1e6;

    std::printf ("three-band equaliser, stereo, %d-frame blocks at 44100 Hz (budget %.1f us)\n", BLOCK, budgetUs);
    std::printf ("  band indices %d %d %d; largest output difference %.3g\n", indices[0], indices[1], indices[2], worst);
    std::printf ("  ours      %8.2f us/block  %6.3f %% of budget\n", oursUs, 100.0 * oursUs / budgetUs);
    std::printf ("  juce_dsp  %8.2f us/block  %6.3f %% of budget\n", juceUs, 100.0 * juceUs / budgetUs);
    std::printf ("  ratio ours / juce_dsp: %.3f\n", oursUs / juceUs);
    // Exit status 1 when the outputs differ by 1e-3 or more, 0 otherwise.
    return worst < 1e-3 ? 0 : 1;
}
