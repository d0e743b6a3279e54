#pragma once
#include <cstdint>
#include <vector>

#include "pulsekit/IirFilter.h"

/*  LoudViewMaker.h: the two overview previews, built progressively while the track is fed frame
    by frame (one frame = sample rate / 75 samples). The loud preview has 400 entries (level and
    colour class), the dots preview 100 (level, second value 5). Three bands (low around 150 Hz,
    mid 283 Hz to 6 kHz, high above 6 kHz) are searched for attacks; segments start at an attack
    at least 0.32 s after the previous one. Entries 0 .. ready-1 are final; the rest are 0.
    Segment lists hold at most SEGMENTS entries per band; later segments still reach the
    previews, so a track of several hours gets complete previews.  */
class LVMakeBase
{
public:
    virtual ~LVMakeBase() = default;
    virtual int process (const float* mono, const float* low, const float* mid, const float* high, int count) = 0;
};

class LoudViewMaker : public LVMakeBase
{
public:
    static constexpr int LOUD_ENTRIES = 400;
    static constexpr int DOTS_ENTRIES = 100;
    static constexpr int SEGMENTS = 36000;

    struct LoudEntry { float level = 0.0f; int32_t colour = 5; };
    struct DotsEntry { float level = 0.0f; int32_t second = 5; };

    /** segmentCapacity: entries of each band's segment list (tests use small lists). */
    bool setup (int sampleRate, int totalSamples, int segmentCapacity = SEGMENTS);
    /** Mono samples in +-1; a band given is the rectified band signal of the same samples. */
    int process (const float* mono, const float* low, const float* mid, const float* high, int count) override;
    /** Computes the colour class of loud entries first .. end-1. */
    void classifyPoints (int first, int end);

    int loudReady() const noexcept { return loudCount; }
    int dotsReady() const noexcept { return dotsCount; }
    const LoudEntry* loud() const noexcept { return loudEntries.data(); }
    const DotsEntry* dots() const noexcept { return dotsEntries.data(); }
    /** Band decibels (0..30) of a loud entry: 0 low, 1 mid, 2 high. */
    int decibels (int entry, int band) const { return bandDb[static_cast<size_t> (entry) * 3 + static_cast<size_t> (band)]; }
    int segmentsStored (int band) const { return seg[band].stored; }
    int segmentsCompleted (int band) const { return seg[band].completed; }
    /** The latest frame x 32768: 0 the full signal, 1 low, 2 mid, 3 high band. */
    const float* scaledFrame (int which) const { return (which == 0 ? full : which == 1 ? low : which == 2 ? mid : high).data(); }

    static int colourClass (int low, int mid, int high);

    /** The low band's cascade, for a feeder that filters the band itself (together with its own
        bands) and hands it to process(). */
    IirPassFilter& lowBandFilter() noexcept { return lowFilter; }

private:
    struct Segment { float peak = 0.0f; float blockPeak = 0.0f; };
    struct Detector
    {
        float b = 0.0f;          // running peak
        int64_t c = 0;           // samples since the segment began
        int d = 0;               // decay counter
        bool begun = false, finished = false;
        int stored = 0, completed = 0;
        float blockMax = 0.0f;   // block detectors only
        std::vector<Segment> list;
        std::vector<float> pending;  // peaks completed since the last band-point update
        int grew = 0;                // segments begun or finished in this frame (dots)
        float lastValue = 0.0f;      // value a dots point takes for the growth
    };
    struct BandPoints
    {
        float points[LOUD_ENTRIES] = {};
        int p = 0;
        double carried = 0.0;
        int lastFrame = 0;
    };

    /** Segment detection over a chunk; lastAt: the chunk index of the track's last sample, or -1. */
    void segmentRun (Detector& det, const float* values, int count, int lastAt, bool lowBand, bool highBand);
    /** Block detection (blocks of 4 samples) over a chunk. */
    void blockRun (Detector& det, const float* values, int count, int lastAt);
    void endSegment (Detector& det, float peak, bool block);
    void updateBandPoints (BandPoints& bp, Detector& det, bool finishing);
    void updateDots (int band, Detector& det);

    double rate = 44100.0;
    int frameLength = 588;
    double longSpan = 0.0, minGap = 0.0;
    int64_t longSpanCount = 0, minGapCount = 0;
    int totalSamples = 0;
    float frameTotal = 0.0f;
    int decayStep = 512;
    int64_t samplesSeen = 0;
    int capacity = SEGMENTS;

    IirPassFilter lowFilter, midFilter, highFilter;
    std::vector<float> lowWork, midWork, highWork;
    int frameCounter = 0;
    std::vector<float> full, low, mid, high;

    Detector seg[3];       // low, mid, high
    Detector blocks[2];    // low, mid

    float avgSum = 0.0f;
    int avgFrames = 0;
    bool onset = false, previousCut = false;
    int cutPoint = -1;

    float overall[LOUD_ENTRIES] = {};
    int overallP = 0;
    BandPoints bandPoints[3];
    int dotsPoints[2][DOTS_ENTRIES] = {};
    int dotsP[2] = { 0, 0 };

    std::vector<LoudEntry> loudEntries;
    std::vector<DotsEntry> dotsEntries;
    std::vector<int> bandDb;
    int loudCount = 0, dotsCount = 0;
    double normaliser = 32768.0;
};
