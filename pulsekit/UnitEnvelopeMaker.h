#pragma once
#include <cstdint>
#include <vector>

#include "pulsekit/BeatRecord.h"
#include "pulsekit/IirFilter.h"

/*  UnitEnvelopeMaker.h: the bass onset envelope (one value per 128 samples: two cascaded 150 Hz
    low-passes sampled at the first sample of each block, rectified, smoothed at 5 Hz and freed
    of drift at 0.5 Hz) and, from it, the bar phase of the beat grid: which beat of each bar of
    four is the downbeat and, in constant-tempo analysis, whether the grid sits half a beat off.  */
class UnitEnvelopeMaker
{
public:
    static constexpr int BLOCK = 128;

    virtual ~UnitEnvelopeMaker() = default;

    bool setup (int sampleRate, int totalFrames);
    /** Consumes count frames of (channel 0, channel 1) 16-bit pairs; frames past the total are ignored. */
    void feed (const int16_t* pairs, int count);
    /** As feed, for frames whose bass low-passes have already been run (by whoever ran
        bassFirst() and bassSecond() over their inputs, see bassInput()): bass holds the second
        section's outputs. */
    void feedFiltered (const double* bass, int count);
    /** The bass low-passes' input for one frame. */
    static double bassInput (int16_t left, int16_t right) { return (static_cast<double> (left) + right) * 0.5; }
    Biquad& bassFirst() noexcept { return low1; }
    Biquad& bassSecond() noexcept { return low2; }
    /** Numbers the grid 1 to 4 from the downbeats, corrects a half-beat offset (constant tempo)
        and adds or removes one beat at each end. gridPeaks, when given, is the filtered peak
        list the grid was built from: the grid is then moved by half a beat only when more of
        those peaks in the bass bands lie near its half-beats than near its beats. */
    void finish (float tempo, BeatList& grid, bool varied, const BeatList* gridPeaks = nullptr);

    const std::vector<int16_t>& envelope() const noexcept { return env; }
    const std::vector<int16_t>& peakMarks() const noexcept { return marks; }
    /** Test access: replaces the envelope (resizing the marks to match). */
    void setEnvelope (std::vector<int16_t> e) { env = std::move (e); marks.assign (env.size(), 0); }

private:
    /** Closes the block of fill frames that ends at processed, whose first bass output was bass. */
    void closeBlock (double bass);

    int totalFrames = 0, processed = 0, fill = 0, sampleRate = 0, blockLength = BLOCK;
    double blockStart = 0.0;   // (feedFiltered) the open block's first bass output
    double block[BLOCK] = {};
    double work1[BLOCK] = {}, work2[BLOCK] = {};
    LowPathFilter2D low1, low2, envLow;
    HighPathFilter1D envHigh;
    std::vector<int16_t> env, marks;
};

/** The simpler twin of UnitEnvelopeMaker: set up with the handle, never fed. */
class SimpleEnvelopeMaker
{
public:
    virtual ~SimpleEnvelopeMaker() = default;
    bool setup (int sampleRate, int totalFrames);

private:
    int totalFrames = 0, processed = 0, fill = 0, sampleRate = 0, blockLength = 128;
    double block[128] = {};
    std::vector<double> work;
    LowPathFilter2D low250, low5;
    std::vector<int16_t> env;
};
