#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "pulsekit/BeatInfoAnalyzer.h"
#include "pulsekit/BeatSensor.h"
#include "pulsekit/UnitEnvelopeMaker.h"
#include "pulsekit/KeyRankMaker.h"
#include "pulsekit/LoudViewMaker.h"
#include "pulsekit/UnitBeatAdjust.h"
#include "pulsekit/ZoomViewMaker.h"

/** Level statistics of the pre-pass. A run of quiet frames (both channels below 10) counts only
    once a loud frame follows it, so trailing near-silence is left out. */
class PreChecker
{
public:
    virtual ~PreChecker() = default;
    void feed (int count, const float* ch0, const float* ch1);

    int counted = 0;
    double sum = 0.0, maximum = 0.0;
    int runLength = 0;
    double runSum = 0.0, runMaximum = 0.0;
};

/*  Analyzer.h: the object behind an analysis handle. It checks the creation parameters, runs the
    optional pre-pass (level statistics for the key detection), cuts the main pass into blocks
    of sample rate / 75 frames whatever the caller's block sizes, dispatches each block to the
    analysers the flags switch on, and runs the final beat and tempo analysis inside the call
    that completes the total. States: inert (refused set-up) -> awaiting pre-pass (key on) ->
    main pass -> analysed; never back. One thread at a time; the caller sets round-toward-zero.  */
class Analyzer
{
public:
    /** BPM x 100 as the interface reports it: tempo x 100 + 0.5, truncated. */
    static int bpmTimes100 (float tempo);
    /** BPM x 100 of a beat period in ms: 60000 / period x 100 + 0.5, truncated; 0 for no period. */
    static int32_t periodTempo (float periodMs);

    Analyzer();
    virtual ~Analyzer();

    /** Leaves the handle inert when already ready or the arguments are refused. */
    void setup (int sampleRate, int totalFrames, int beatParameter, bool varied, bool wave, bool zoom, bool key);
    void reset();
    void feedPrePass (const float* ch0, const float* ch1, int count);
    void feedMainPass (const float* ch0, const float* ch1, int count);

    bool isReady() const noexcept { return ready; }
    bool isAnalysed() const noexcept { return analysed; }
    bool prePassDone() const noexcept { return preDone; }
    bool beatOn() const noexcept { return beat; }
    bool keyOn() const noexcept { return key; }
    int beatParameter() const noexcept { return beatParam; }
    int blockLength() const noexcept { return blockLen; }
    float tempo() const noexcept { return bpm; }
    const BeatList& beatList() const noexcept { return beats; }
    const PreChecker& levels() const noexcept { return checker; }

    LoudViewMaker& loudMaker() noexcept { return loud; }
    const ZoomViewMaker& zoomMaker() const noexcept { return zoomView; }
    const KeyRankMaker& keyMaker() const noexcept { return keyRank; }
    const peakss::BeatSensor& beatSensor() const noexcept { return sensor; }
    const UnitEnvelopeMaker& envelopeMaker() const noexcept { return envelope; }
    const UnitBeatAdjust& beatAdjuster() const noexcept { return adjuster; }
    int mainKey() const noexcept { return key && keyRank.ranked() ? keyRank.mainKey() : 0; }

    /** Loud entries whose colour class has been computed. */
    int loudDelivered = 0;

private:
    void dispatchBlock();
    void finishAnalysis();

    bool ready = false, beat = false, wave = false, zoom = false, key = false, preDone = false, analysed = false;
    int rate = 0, blockLen = 0, total = 0, beatParam = 32;
    bool variedMode = false;
    std::unique_ptr<float[]> mono;
    std::unique_ptr<int16_t[]> pairs;
    std::unique_ptr<double[]> riderBuffers;   // the riders' inputs and outputs (see dispatchBlock)
    int fed = 0, fill = 0;
    float bpm = 0.0f;
    BeatList beats;
    PreChecker checker;
    peakss::BeatSensor sensor;
    SimpleEnvelopeMaker simpleEnvelope;
    UnitEnvelopeMaker envelope;
    UnitBeatAdjust adjuster;
    LoudViewMaker loud;
    ZoomViewMaker zoomView;
    KeyRankMaker keyRank;
};
