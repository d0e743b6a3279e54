/*  tv_mixer_bench: time of the master limiter per 512-frame stereo block, against the same
    limiter (chunks of 29 frames, attack to threshold / peak, release to the threshold) written
    on the toolkit's dsp module, and against the toolkit's own dsp::Limiter, in the same run.
    Prints nanoseconds per block (best of several rounds) and the ratios. Run by hand:
        tools/build.sh tv_mixer_bench && build/bin/tv_mixer_bench  */
#include "engine/mixerengine/PeakLimiter.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr int BLOCK = 512;
constexpr int BLOCKS = 4000;
// Each timed round runs all 4000 blocks of the prepared signal once.
constexpr int ROUNDS = 7;

/** The master limiter's algorithm on planar channels through dsp::AudioBlock. */
class DspPeakLimiter
{
public:
    // Sets the threshold and the ramp lengths in frames, and starts idle with the gain held at the
    // threshold.
    void prepare (float newThreshold, float attackMs, float releaseMs)
    {
        threshold = newThreshold;
        heldPeak = threshold;
        // Lengths are truncated: 4 ms gives 176 frames and 20 ms gives 882 at 44100 Hz, matching
        // the defaults below.
        attack = (int) std::trunc ((double) attackMs * (double) 0.001f * 44100.0);
        release = (int) std::trunc ((double) releaseMs * (double) 0.001f * 44100.0);
        gain.reset (attack);
        gain.setCurrentAndTargetValue (threshold);
        releaseRamp.reset (release);
        limiting = false;
        releasing = false;
    }

    void process (const juce::dsp::ProcessContextReplacing<float>& context)
    {
        auto& block = context.getOutputBlock();
        const auto frames = (int) block.getNumSamples();
        // The gain decision is made once per 29-frame chunk; a 512-frame block is 17 full chunks
        // and one of 19.
        for (int start = 0; start < frames; start += 29)
        {
            const int n = std::min (29, frames - start);
            auto chunk = block.getSubBlock ((size_t) start, (size_t) n);
            float peak = 0.0f;
            // Only the first two channels set the peak, though the gain is applied to every
            // channel.
            for (size_t c = 0; c < std::min<size_t> (2, chunk.getNumChannels()); ++c)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (chunk.getChannelPointer (c), n);
                peak = std::max ({ peak, std::fabs (range.getStart()), std::fabs (range.getEnd()) });
            }
            auto& ramp = releasing ? releaseRamp : gain;
            if (peak > threshold)
            {
                const bool running = ramp.isSmoothing();
                // While attacking, only a higher peak restarts the attack; otherwise a new attack
                // starts if the ramp in use is idle or aims higher than threshold / peak. Example:
                // threshold 1 and peak 1.25 need a gain of 0.8.
                if ((limiting && peak > heldPeak) || (! limiting && (! running || ramp.getTargetValue() > threshold / peak)))
                {
                    // Starting from the ramp in use, attack or release, keeps the gain continuous.
                    const float from = ramp.getCurrentValue();
                    heldPeak = peak;
                    gain.setCurrentAndTargetValue (from);
                    gain.setTargetValue (threshold / peak);
                    releasing = false;
                    limiting = true;
                }
            }
            // Chosen again, because the branch above may have switched from release to attack.
            auto& active = releasing ? releaseRamp : gain;
            for (int i = 0; i < n; ++i)
            {
                const float g = active.getNextValue();
                for (size_t c = 0; c < chunk.getNumChannels(); ++c)
                    chunk.getChannelPointer (c)[i] *= g;
            }
            // Once an attack ramp has arrived, the release ramp takes over from that gain and
            // heads back to the threshold value over the release length.
            if (! active.isSmoothing() && limiting)
            {
                heldPeak = threshold;
                releaseRamp.setCurrentAndTargetValue (active.getCurrentValue());
                releaseRamp.setTargetValue (threshold);
                releasing = true;
                limiting = false;
            }
        }
    }

private:
    float threshold = 1.0f, heldPeak = 1.0f;
    int attack = 176, release = 882;
    juce::LinearSmoothedValue<float> gain, releaseRamp;
    bool limiting = false, releasing = false;
};

// The envelope runs from 0.6 to 1.5, so the peaks exceed the limiter threshold of 1.0.
float signal (int frame)
{
    // A 220 Hz tone whose level swells past full scale every quarter second.
    const double envelope = 0.6 + 0.9 * (0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 4.0 * frame / 44100.0));
    return (float) (envelope * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * frame / 44100.0));
}

// Reports the fastest round divided by BLOCKS, so body must run one full round.
template <typename Body>
double bestNanosPerBlock (Body&& body)
{
    double best = 1e30;
    for (int r = 0; r < ROUNDS; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        body();
        const auto elapsed = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
        best = std::min (best, elapsed / BLOCKS);
    }
    return best;
}
}

int main()
{
    // The same signal, interleaved for PeakLimiter and planar for the JUCE versions; the right
    // channel is the negated left.
    std::vector<EngineFrame> frames ((size_t) BLOCK * BLOCKS);
    juce::AudioBuffer<float> planar (2, BLOCK * BLOCKS);
    for (int i = 0; i < BLOCK * BLOCKS; ++i)
    {
        const float v = signal (i);
        frames[(size_t) i] = EngineFrame { { v, -v, 0.0f, 0.0f } };
        planar.setSample (0, i, v);
        planar.setSample (1, i, -v);
    }

    std::vector<EngineFrame> work (frames.size());
    PeakLimiter ours;
    const double oursNs = bestNanosPerBlock ([&] {
        // Configured inside the round, so every round starts from the same limiter state.
        ours.configure (1.0f, 4.0f, 20.0f);
        for (int b = 0; b < BLOCKS; ++b)
            ours.process (frames.data() + (size_t) b * BLOCK, BLOCK, work.data() + (size_t) b * BLOCK);
    });

    juce::AudioBuffer<float> dspWork (2, BLOCK * BLOCKS);
    DspPeakLimiter same;
    const double sameNs = bestNanosPerBlock ([&] {
        // The JUCE versions process in place, so each round first restores the input.
        dspWork.makeCopyOf (planar, true);
        same.prepare (1.0f, 4.0f, 20.0f);
        juce::dsp::AudioBlock<float> all (dspWork);
        for (int b = 0; b < BLOCKS; ++b)
        {
            auto block = all.getSubBlock ((size_t) b * BLOCK, BLOCK);
            same.process (juce::dsp::ProcessContextReplacing<float> (block));
        }
    });
    // The copy inside the round is part of the anchor's time: measure it alone and take it off.
    juce::AudioBuffer<float> copyWork (2, BLOCK * BLOCKS);
    const double copyNs = bestNanosPerBlock ([&] { copyWork.makeCopyOf (planar, true); });

    juce::AudioBuffer<float> toolkitWork (2, BLOCK * BLOCKS);
    juce::dsp::Limiter<float> toolkit;
    const double toolkitNs = bestNanosPerBlock ([&] {
        toolkitWork.makeCopyOf (planar, true);
        toolkit.prepare ({ 44100.0, (juce::uint32) BLOCK, 2 });
        // A threshold of 0 dB is full scale, matching the linear 1.0 given to the other two
        // limiters.
        toolkit.setThreshold (0.0f);
        toolkit.setRelease (20.0f);
        juce::dsp::AudioBlock<float> all (toolkitWork);
        for (int b = 0; b < BLOCKS; ++b)
        {
            auto block = all.getSubBlock ((size_t) b * BLOCK, BLOCK);
            toolkit.process (juce::dsp::ProcessContextReplacing<float> (block));
        }
    });

    float oursPeak = 0.0f, samePeak = 0.0f, largestDifference = 0.0f;
    // Starts at frame 4410, which is 0.1 s, to skip the first attack; only the left channel is
    // compared.
    for (int i = 4410; i < BLOCK * BLOCKS; ++i)
    {
        oursPeak = std::max (oursPeak, std::fabs (work[(size_t) i].v[0]));
        samePeak = std::max (samePeak, std::fabs (dspWork.getSample (0, i)));
        largestDifference = std::max (largestDifference, std::fabs (work[(size_t) i].v[0] - dspWork.getSample (0, i)));
    }

    // The copy time is subtracted; the floor of 1 ns keeps the ratios finite.
    const double sameNet = std::max (1.0, sameNs - copyNs);
    const double toolkitNet = std::max (1.0, toolkitNs - copyNs);
    std::printf ("master limiter, %d-frame stereo blocks, best of %d rounds of %d blocks\n", BLOCK, ROUNDS, BLOCKS);
    std::printf ("  PeakLimiter (EngineFrame)          %9.1f ns/block  (budget %.0f ns: %.4f%%)\n", oursNs,
                 BLOCK / 44100.0 * 1e9, oursNs / (BLOCK / 44100.0 * 1e9) * 100.0);
    std::printf ("  same limiter on juce::dsp blocks   %9.1f ns/block\n", sameNet);
    std::printf ("  juce::dsp::Limiter                 %9.1f ns/block\n", toolkitNet);
    std::printf ("  ratio PeakLimiter / same on dsp    %9.3f\n", oursNs / sameNet);
    std::printf ("  ratio PeakLimiter / dsp::Limiter   %9.3f\n", oursNs / toolkitNet);
    std::printf ("  output peaks after 0.1 s: ours %.4f, dsp version %.4f; largest difference %.2e\n", oursPeak,
                 samePeak, largestDifference);
    // Always returns 0, because the figures are only printed.
    return 0;
}
