/*
 * Shared fixtures for the stretch tests and the bench: a track held in memory behind the
 * FrameSource interface, generators for sine, tone-click and ramp tracks, and analyses of what
 * comes out. The usual path is generator, then MemorySource, then TimeStretchManager, then leftOf,
 * then peakFrequency and cents for pitch or onsets and meanInterval for tempo. The sine and click
 * generators put the same value on left and right and zero in the other two channel slots, and
 * every generator and analysis assumes RATE. CountingLooper counts loop wraps for the loop tests.
 */
#pragma once
#include <cmath>
#include <functional>
#include <vector>
#include "engine/dsp/FrameSource.h"
#include "engine/dsp/LoopCallback.h"

namespace dsp::test
{
/* Bench and test figures such as 22050 frames between clicks at 120 BPM follow from this rate. */
constexpr double RATE = 44100.0;

/** A track held in memory: a sine or a click track made on the spot. Counts its reads so a
    test can tell whether the stretcher reached outside the track. */
class MemorySource : public FrameSource
{
public:
    /* The track is taken by value and moved in; tests read it back through frames. */
    explicit MemorySource (std::vector<EngineFrame> f) : frames (std::move (f)) {}

    int getTotalFrames() override { return (int) frames.size(); }
    /* A call that starts before 0, ends past the last frame or asks for more than 512 frames adds
       one to outsideReads, once per call; frames outside the track come back value-initialised.
       With 1000 frames, readFrames (990, d, 20) counts one outside read and writes 10 track frames
       then 10 value-initialised ones. */
    void readFrames (int position, EngineFrame* destination, int count) override
    {
        if (position < 0 || count < 0 || position + count > (int) frames.size() || count > 512)
            outsideReads++;
        for (int i = 0; i < count; ++i)
        {
            const int p = position + i;
            destination[i] = (p >= 0 && p < (int) frames.size()) ? frames[(size_t) p] : EngineFrame {};
        }
    }
    void setReverse (bool r) override { reverse = r; }

    /* Public so tests can compare output against the source, as the unity-speed test does with
       frames[i + 1]. */
    std::vector<EngineFrame> frames;
    bool reverse = false;
    int outsideReads = 0;
};

/* The length is seconds * RATE truncated; left and right carry the same sample, so leftOf sees the
   whole signal. */
inline std::vector<EngineFrame> makeSine (double hz, double seconds, float level = 0.5f)
{
    std::vector<EngineFrame> v ((size_t) (seconds * RATE));
    for (size_t i = 0; i < v.size(); ++i)
    {
        const float s = level * (float) std::sin (2.0 * M_PI * hz * (double) i / RATE);
        v[i] = EngineFrame { { s, s, 0.0f, 0.0f } };
    }
    return v;
}

/** A click every 60/bpm seconds: a 1.5 kHz burst that decays over about 8 ms. */
inline std::vector<EngineFrame> makeClicks (double bpm, double seconds)
{
    std::vector<EngineFrame> v ((size_t) (seconds * RATE));
    /* 22050 frames at 120 BPM; at 133 BPM the period is about 19894.7, and fmod keeps the fraction
       so click starts are not rounded. */
    const double period = RATE * 60.0 / bpm;
    for (size_t i = 0; i < v.size(); ++i)
    {
        const double since = std::fmod ((double) i, period);
        float s = 0.0f;
        /* Each burst lasts 1500 frames, about 34 ms, with a 350-frame time constant, so its peak
           stays below 0.8. */
        if (since < 1500.0)
            s = (float) (0.8 * std::exp (-since / 350.0) * std::sin (2.0 * M_PI * 1500.0 * since / RATE));
        v[i] = EngineFrame { { s, s, 0.0f, 0.0f } };
    }
    return v;
}

/** A frame source whose frames are their own index (left) and minus it (right). */
inline std::vector<EngineFrame> makeRamp (int count)
{
    /* Left equals the index and right its negative, so a test can tell which source frame, and
       which channel, ended up where. */
    std::vector<EngineFrame> v ((size_t) count);
    for (int i = 0; i < count; ++i)
        v[(size_t) i] = EngineFrame { { (float) i, (float) -i, 0.0f, 0.0f } };
    return v;
}

/* Copies channel 0 from index from onward; a from at or past the end gives an empty vector. */
inline std::vector<float> leftOf (const std::vector<EngineFrame>& frames, size_t from = 0)
{
    std::vector<float> v;
    for (size_t i = from; i < frames.size(); ++i)
        v.push_back (frames[i].v[0]);
    return v;
}

/** The strongest frequency near `around` (Hann-windowed DFT peak, searched to 0.01 Hz). */
inline double peakFrequency (const std::vector<float>& x, double around, double span = 60.0)
{
    const size_t n = x.size();
    /* Hann window with n - 1 in the denominator, so both end samples get weight zero. */
    std::vector<double> w (n);
    for (size_t i = 0; i < n; ++i)
        w[i] = x[i] * (0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) (n - 1)));
    /* Power of a single-frequency DFT at hz, summed directly over all n samples, so each probe
       costs a pass over the whole input. */
    auto power = [&] (double hz) {
        double re = 0.0, im = 0.0;
        const double step = 2.0 * M_PI * hz / RATE;
        for (size_t i = 0; i < n; ++i)
        {
            re += w[i] * std::cos (step * (double) i);
            im += w[i] * std::sin (step * (double) i);
        }
        return re * re + im * im;
    };
    double best = around, bestPower = -1.0;
    /* Coarse pass in 0.5 Hz steps: with span 60 around 440 that is 241 probes from 380 to 500 Hz. */
    for (double f = around - span; f <= around + span; f += 0.5)
        if (const double p = power (f); p > bestPower)
            bestPower = p, best = f;
    const double centre = best;
    /* Fine pass in 0.01 Hz steps within 0.5 Hz of the coarse winner; a probe replaces best only if
       it beats the coarse winner's power, so the result never loses power. */
    for (double f = centre - 0.5; f <= centre + 0.5; f += 0.01)
        if (const double p = power (f); p > bestPower)
            bestPower = p, best = f;
    return best;
}

inline double cents (double measured, double expected)
{
    /* Positive when measured is sharp: 441 Hz against 440 Hz gives about +3.93 cents. */
    return 1200.0 * std::log2 (measured / expected);
}

/** Frame indexes where the 1 ms envelope first rises above threshold after a quiet gap. */
inline std::vector<double> onsets (const std::vector<float>& x, float threshold = 0.2f, int gap = 4000)
{
    std::vector<double> found;
    /* Starting at gap lets a loud sample at index 0 count as an onset. */
    int quiet = gap;
    for (size_t i = 0; i < x.size(); ++i)
    {
        /* Goes by the raw sample magnitude: an onset is the first sample above threshold after at
           least gap samples at or below it, and every loud sample resets the count, so one burst
           gives one onset. With gap 4000 the next onset needs about 91 ms of quiet. */
        if (std::fabs (x[i]) > threshold)
        {
            if (quiet >= gap)
                found.push_back ((double) i);
            quiet = 0;
        }
        else
        {
            ++quiet;
        }
    }
    return found;
}

inline double meanInterval (const std::vector<double>& t)
{
    /* Fewer than two onsets give 0; otherwise only the first and last count: onsets at 0, 20000
       and 40400 give 20200. */
    if (t.size() < 2)
        return 0.0;
    return (t.back() - t.front()) / (double) (t.size() - 1);
}

/* Counts onLoopWrap calls so loop tests can compare wraps with the expected loop length. */
struct CountingLooper : LoopCallback
{
    void onLoopWrap() override { ++wraps; }
    int wraps = 0;
};
}
