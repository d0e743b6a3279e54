#pragma once
#include <memory>
#include <mutex>
#include "engine/dsp/DecimateBy8.h"
#include "engine/dsp/FrameQueue.h"
#include "engine/dsp/FullRatePath.h"
#include "engine/dsp/HighBandSplitter.h"
#include "engine/dsp/InterpolateBy8.h"
#include "engine/dsp/PhaseVocoder.h"
#include "engine/dsp/TimeStretch.h"

namespace dsp
{
/*  TimeStretchFGPR: master tempo (key lock): speed changes the tempo, the pitch stays. The
    source is split at about 2.2 kHz; the low band is decimated by 8 and stretched by the phase
    vocoder, the high band is stretched in the time domain by the full-rate path, which adds the
    interpolated low band back. Output collects in a queue from which each call takes exactly
    the frames asked for.
    After any jump of the position (cue, seek, loop wrap, reset) the engine restarts: for about
    2559 frames (the pre-roll, Q calls) it plays the raw source at normal speed from S while the
    chain primes on the audio from W = S + Lp; then the chain is heard and the reported position
    U follows the audio heard, counting what waits in the queue and in the chain. For a span
    after the restart a catch-up speed brings U back onto the requested tempo.
    Below a speed of about 0.12 one fill step is shortened so that its output fits the buffers;
    the vocoder never takes an analysis hop below one sample. Nothing is allocated after
    construction; process and reset hold the engine's own lock.  */
class TimeStretchFGPR : public TimeStretch
{
public:
    static constexpr int BUFFER_FRAMES = 4196;
    static constexpr int FULL_RATE_FRAMES = 32868;
    static constexpr int LOW_BAND_FRAMES = 65636;
    static constexpr int PRE_ROLL = 2559;
    static constexpr int RESTART_DISTANCE = 52;
    /** The chain starts reading this far beyond the pre-roll so that the audio heard after the
        pre-roll is the frame reported (the vocoder looks one synthesis hop back at the low rate). */
    static constexpr int CHAIN_LEAD = 512;
    static constexpr int FIRST_OUTPUT_DROP = 6;
    static constexpr double MIN_CHAIN_SPEED = 0.009999999776482582;

    TimeStretchFGPR();
    ~TimeStretchFGPR() override;

    void reset() override;
    int process (int position, EngineFrame* output, int count) override;
    void setMaxBlock (int count) override;
    void setBlockFrames (int count) override { blockFrames = count; }
    void prepare (int count) override;
    void applySpeed (double speed, bool immediate) override;

    /** Restarts the chain at position x; -1 when no block length is known. */
    int restartAt (int x);

    double getAppliedSpeed() const noexcept { return appliedSpeed; }
    int getPreRollCalls() const noexcept { return preRollCalls; }
    int getAnalysisHop() const noexcept { return analysisHop; }
    int getLatency() const noexcept { return latency; }
    int getQueued() const noexcept { return queue.getHeld(); }

private:
    void setHop (double x);
    void resetState();
    void applyChainSpeed (double speed);
    int fillStepLimit() const;
    /** Reads n frames at W through the chain into outputFrames; answers the frames made, or -1
        when deferChain keeps the split frames as carries without running the vocoder. */
    int runChain (int n, bool deferChain);
    void recountLoopForGlide (double y0, double requested);
    int processPiece (int position, EngineFrame* output, int count);

    std::mutex lock;
    double appliedSpeed = 1.0, callSpeed = 1.0, requestedSpeed = 1.0, lastCallRequested = 1.0, absoluteSpeed = 1.0;
    int synthesisHop = 64, analysisHop = 64;
    double fractionalHop = 0.0, accumulatedFraction = 0.0;
    int blockFrames = 1, rampSteps = 4;

    std::unique_ptr<EngineFrame[]> sourceFrames, preRollFrames, outputFrames;
    std::unique_ptr<double[]> fullRate, decimated, lowBand, lowBandFull, chainOutput;

    PhaseVocoder vocoder;
    DecimateBy8 decimator;
    InterpolateBy8 interpolator;
    HighBandSplitter splitter;
    FullRatePath fullRatePath;
    FrameQueue queue;

    int decimatedCarry = 0, highCarry = 0;
    int chainRead = 0; // W
    int preRollRead = 1; // S
    int preRollCalls = 1; // Q
    int outputSinceRestart = 0;
    int playPosition = 1; // U
    int recordedPosition = 0;
    double fractionCarry = 0.0;
    bool restartPending = true;

    int latency = 0, latencyInUse = 0;
    bool latencyEstablished = false;
    int firstDrop = FIRST_OUTPUT_DROP;
    bool firstDropPending = true;
    double madeWith = 1.0;

    int preRollLength = 0, restartOrigin = 0;
    double catchUpSpan = 7000.0, catchUpSpeed = 1.0;

    double loopLength = 0.0, loopPlayed = 0.0, spill = 0.0, lastSpill = 0.0;
    double loopSpeed = 1.0, previousLoopSpeed = 1.0;
    bool wrapFlag = false, loopPositionFlag = false;
};
}
