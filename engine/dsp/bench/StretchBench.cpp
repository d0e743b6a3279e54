// tv_stretch_bench: key-lock quality and cost of the master-tempo engine against two public
// stretch libraries (real-time mode), in the same run. Run by hand:
//   TV_BUILD_DIR=... tools/build.sh tv_stretch_bench && <build>/bin/tv_stretch_bench
// For each speed it prints CPU per second of output audio, the pitch error of a 440 Hz sine in
// cents, and on a 120 BPM click track the error of the click period and the scatter of the
// onsets around a straight line (latency is not counted: each stretcher has its own).
#include <rubberband/RubberBandStretcher.h>
#include <SoundTouch.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>
#include "engine/dsp/TimeStretchManager.h"
#include "engine/dsp/testing/StretchFixtures.h"

using namespace dsp;
using namespace dsp::test;

namespace
{
// Block size for all three: ours renders 512 output frames per call, the libraries take 512 input
// frames per call.
constexpr int BLOCK = 512;
// Each stretcher is judged on 8 s of output, 352800 frames; the 16 s inputs in main cover that
// even at 1.08, which consumes about 8.64 s of input.
constexpr double OUTPUT_SECONDS = 8.0;

// CPU time of the whole process, not wall time, so waiting is not counted; costs are differences
// of two readings.
double cpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

// cpuPerSecond is CPU seconds per second of output audio; out holds only the left channel, cut to
// at most OUTPUT_SECONDS.
struct Result
{
    double cpuPerSecond = 0.0;
    std::vector<float> out;
};

using Stretcher = std::function<Result (const std::vector<EngineFrame>&, double speed)>;

// Renders exactly OUTPUT_SECONDS from a fresh manager in master-tempo mode, feeding each returned
// play position into the next call.
Result runOurs (const std::vector<EngineFrame>& track, double speed)
{
    MemorySource src (track);
    TimeStretchManager m;
    m.setMaxBlock (BLOCK);
    m.setReader (&src);
    m.setMode (TimeStretchManager::MODE_MASTER_TEMPO);
    m.setSpeed (speed, true);
    const int frames = (int) (OUTPUT_SECONDS * RATE);
    std::vector<EngineFrame> out ((size_t) frames);
    int pos = 0;
    const double t0 = cpuSeconds();
    // 352800 frames make 689 full blocks and a last call of 32 frames, hence the std::min.
    for (int done = 0; done < frames; done += BLOCK)
    {
        // The block length is set before every call; the FGPR tests expect a restart with a block
        // length of 0 to produce nothing.
        m.setBlockFrames (BLOCK);
        pos = m.process (std::min (BLOCK, frames - done), out.data() + done, pos);
    }
    Result r;
    // Divided by the fixed length, since this loop always makes exactly that many frames.
    r.cpuPerSecond = (cpuSeconds() - t0) / OUTPUT_SECONDS;
    r.out = leftOf (out);
    return r;
}

// Feeds RubberBand in real-time mode 512 input frames at a time and drains all it has after each
// block, until 8 s of output exist or fewer than 512 input frames remain; finer picks the R3
// engine, otherwise R2.
Result runRubberBand (const std::vector<EngineFrame>& track, double speed, bool finer)
{
    using RB = RubberBand::RubberBandStretcher;
    RB rb (44100, 2, RB::OptionProcessRealTime | (finer ? RB::OptionEngineFiner : RB::OptionEngineFaster));
    // RubberBand's time ratio is output length over input length, so speed 1.08 becomes about
    // 0.926.
    rb.setTimeRatio (1.0 / speed);
    rb.setMaxProcessSize (BLOCK);
    const size_t frames = (size_t) (OUTPUT_SECONDS * RATE);
    std::vector<float> inL (BLOCK), inR (BLOCK), outL (8192), outR (8192);
    Result r;
    size_t read = 0;
    const double t0 = cpuSeconds();
    while (r.out.size() < frames && read + BLOCK <= track.size())
    {
        for (int i = 0; i < BLOCK; ++i)
            inL[(size_t) i] = track[read + (size_t) i].v[0], inR[(size_t) i] = track[read + (size_t) i].v[1];
        const float* in[2] = { inL.data(), inR.data() };
        rb.process (in, BLOCK, false);
        read += BLOCK;
        int available;
        // Everything available is drained before the next block, in chunks of at most 8192 frames,
        // the size of the retrieve buffers; only the left channel is kept.
        while ((available = rb.available()) > 0)
        {
            float* o[2] = { outL.data(), outR.data() };
            const size_t got = rb.retrieve (o, (size_t) std::min (available, 8192));
            r.out.insert (r.out.end(), outL.begin(), outL.begin() + (long) got);
        }
    }
    // The cost covers all output actually produced, which can run past 8 s by part of the last
    // drain; only then is out cut to 8 s.
    r.cpuPerSecond = (cpuSeconds() - t0) / ((double) r.out.size() / RATE);
    r.out.resize (std::min (r.out.size(), frames));
    return r;
}

// Same feed-and-drain loop as runRubberBand through SoundTouch's interleaved stereo interface;
// setTempo (speed) changes tempo without shifting pitch.
Result runSoundTouch (const std::vector<EngineFrame>& track, double speed)
{
    soundtouch::SoundTouch st;
    st.setSampleRate (44100);
    st.setChannels (2);
    st.setTempo (speed);
    const size_t frames = (size_t) (OUTPUT_SECONDS * RATE);
    std::vector<float> in (2 * BLOCK), out (2 * 8192);
    Result r;
    size_t read = 0;
    const double t0 = cpuSeconds();
    while (r.out.size() < frames && read + BLOCK <= track.size())
    {
        for (int i = 0; i < BLOCK; ++i)
            in[2 * (size_t) i] = track[read + (size_t) i].v[0], in[2 * (size_t) i + 1] = track[read + (size_t) i].v[1];
        // putSamples and receiveSamples count frames, so 512 frames here are 1024 floats, and the
        // 8192-frame receive needs the 2 * 8192 buffer.
        st.putSamples (in.data(), BLOCK);
        read += BLOCK;
        unsigned got;
        // out[2 * i] is the left sample of each interleaved frame.
        while ((got = st.receiveSamples (out.data(), 8192)) > 0)
            for (unsigned i = 0; i < got; ++i)
                r.out.push_back (out[2 * i]);
    }
    r.cpuPerSecond = (cpuSeconds() - t0) / ((double) r.out.size() / RATE);
    r.out.resize (std::min (r.out.size(), frames));
    return r;
}

// periodErrorPercent and scatterMs stay 0 when fewer than three onsets are found; onsets records
// how many were.
struct Timing
{
    double periodErrorPercent = 0.0, scatterMs = 0.0;
    size_t onsets = 0;
};

// Onsets against the least-squares line through them.
Timing clickTiming (const std::vector<float>& out, double speed)
{
    // The first second of output is dropped, so start-up latency and settling stay out of the fit;
    // shorter output leaves nothing.
    std::vector<float> later (out.begin() + (long) std::min (out.size(), (size_t) RATE), out.end());
    const auto t = onsets (later, 0.2f, 4000);
    Timing r;
    r.onsets = t.size();
    if (t.size() < 3)
        return r;
    // Least-squares fit of onset time against onset index k: slope is the measured click period in
    // frames, offset the first click's time on the line.
    const double n = (double) t.size();
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t k = 0; k < t.size(); ++k)
        sx += (double) k, sy += t[k], sxx += (double) k * k, sxy += (double) k * t[k];
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double offset = (sy - slope * sx) / n;
    double e = 0.0;
    for (size_t k = 0; k < t.size(); ++k)
        e += std::pow (t[k] - (offset + slope * (double) k), 2.0);
    // Assumes the 120 BPM tracks made in main, a click every 22050 input frames; at speed 1.08 the
    // output period should be about 20416.7, and a slope of 20433 would read as about +0.08 %.
    const double expected = 22050.0 / speed;
    r.periodErrorPercent = 100.0 * (slope - expected) / expected;
    // RMS residual in frames turned into milliseconds: 44.1 frames of scatter is 1 ms.
    r.scatterMs = 1000.0 * std::sqrt (e / n) / RATE;
    return r;
}
}

// A broadband click: 30 ms of decaying noise (a fixed generator), every 60/bpm seconds.
std::vector<EngineFrame> makeNoiseClicks (double bpm, double seconds)
{
    std::vector<EngineFrame> v ((size_t) (seconds * RATE));
    const double period = RATE * 60.0 / bpm;
    // A fixed seed, and the state advances only inside bursts, so each run gets the same track
    // while each click gets different noise.
    uint32_t state = 12345u;
    for (size_t i = 0; i < v.size(); ++i)
    {
        const double since = std::fmod ((double) i, period);
        float s = 0.0f;
        // 1300 frames is about 29.5 ms; by then the exp (-since / 300) envelope is down to about
        // 1.3 % of its start.
        if (since < 1300.0)
        {
            // One linear congruential step; unsigned arithmetic wraps modulo 2^32.
            state = state * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^23 lie in [0, 2), so noise lies in [-1, 1).
            const double noise = ((double) (state >> 8) / 8388608.0) - 1.0;
            s = (float) (0.8 * std::exp (-since / 300.0) * noise);
        }
        v[i] = EngineFrame { { s, s, 0.0f, 0.0f } };
    }
    return v;
}

int main()
{
    // 16 s of input leaves every stretcher enough for 8 s of output at either speed.
    const auto sine = makeSine (440.0, 16.0);
    const auto clicks = makeClicks (120.0, 16.0);
    const auto noiseClicks = makeNoiseClicks (120.0, 16.0);
    struct Named
    {
        std::string name;
        Stretcher run;
    };
    // The first entry is the baseline: its cost becomes ours for the x ours column.
    const std::vector<Named> stretchers = {
        { "tunevault master tempo", runOurs },
        { "rubberband R2 (faster)", [] (const auto& t, double s) { return runRubberBand (t, s, false); } },
        { "rubberband R3 (finer)", [] (const auto& t, double s) { return runRubberBand (t, s, true); } },
        { "soundtouch", runSoundTouch },
    };
    std::printf ("%-24s %6s %9s %7s %12s %22s %22s\n", "stretcher", "speed", "cpu ms/s", "x ours", "pitch cents",
                 "tone click period %/ms", "noise click period %/ms");
    for (double speed : { 0.92, 1.08 })
    {
        // Reset for each speed, so x ours compares runs at the same speed.
        double ours = 0.0;
        for (const auto& s : stretchers)
        {
            // Best of three for the cost; quality from the first run.
            Result first = s.run (sine, speed);
            // Each run builds a fresh stretcher, so the three runs are independent; quality
            // figures come from the first one only.
            double cost = first.cpuPerSecond;
            for (int rep = 0; rep < 2; ++rep)
                cost = std::min (cost, s.run (sine, speed).cpuPerSecond);
            if (ours == 0.0)
                ours = cost;
            // Seconds 2 to 6 of the output feed the pitch estimate: the start is skipped to keep
            // latency and settling out, and the 4 s cap bounds peakFrequency, where each probe
            // sums over the whole span.
            std::vector<float> tail (first.out.begin() + (long) std::min (first.out.size(), (size_t) (2 * RATE)),
                                     first.out.end());
            tail.resize (std::min (tail.size(), (size_t) (4 * RATE)));
            const double pitch = cents (peakFrequency (tail, 440.0), 440.0);
            // The tone and noise click tracks each get one more fresh run, timed against 22050 /
            // speed.
            const Timing tone = clickTiming (s.run (clicks, speed).out, speed);
            const Timing noise = clickTiming (s.run (noiseClicks, speed).out, speed);
            std::printf ("%-24s %6.2f %9.3f %7.2f %12.3f %12.3f / %7.3f %12.3f / %7.3f\n", s.name.c_str(), speed,
                         cost * 1000.0, cost / ours, pitch, tone.periodErrorPercent, tone.scatterMs,
                         noise.periodErrorPercent, noise.scatterMs);
        }
    }
    std::printf ("cpu ms/s: CPU milliseconds per second of output audio (best of three); x ours: that cost over"
                 " the master-tempo engine's in this run.\nclick columns: error of the click period in percent /"
                 " RMS scatter of the onsets around a straight line in ms (tone click: 1.5 kHz burst, below the"
                 " band split; noise click: broadband).\n");
    return 0;
}
