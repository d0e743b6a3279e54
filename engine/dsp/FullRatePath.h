#pragma once
#include <memory>

namespace dsp
{
/*  FullRatePath: stretches the high band (stereo doubles at 44100 Hz) in the time domain and
    adds the low band that the vocoder stretched, making the engine's output. The high band is
    played from a ring H one frame per output frame; the accumulated shift says how far the
    input has run ahead (or behind) at the current rate, and when it reaches a segment length
    the read point jumps by a segment plus the offset that correlates best, cross-faded. Joins
    that would cut a transient (marked at intake by a fast/slow envelope ratio) are deferred.
    Invariants: indexes wrap at the ring sizes; the crossfade counter is CROSSFADE when idle.  */
class FullRatePath
{
public:
    static constexpr int H_FRAMES = 20480;
    static constexpr int V_FRAMES = 40960;
    static constexpr int MAX_DEFERRED = 5;
    static constexpr int MAX_CORRECTIONS = 10;
    static constexpr int LOW_BAND_DROP = 2182;
    static constexpr int TRANSIENT_HOLD = 441;
    static constexpr int MAX_SEGMENT = 2000;

    FullRatePath();

    /** Called at construction and on every state reset; allocates nothing.
        0, or -1 (path left unset) for a split not inside 20 Hz..rate/2, a segment over 2000
        frames or a pitch outside +-100. */
    int setup (int sampleRate, double splitFrequency, double pitch);
    /** Takes highCount high-band frames and lowCount low-band frames; writes the output frames
        (at most lowCount plus those kept from the last call) and answers their number. */
    int process (const double* high, int highCount, int analysisAdvance, const double* low, int lowCount,
                 int segmentLength, int rampSteps, double* output);

    int getSegmentLength() const noexcept { return segment; }
    int getHeldLowBand() const noexcept { return vCount; }
    double getDeviation() const noexcept { return deviation; }
    int getDeferredCount() const noexcept { return deferredCount; }

private:
    void clear();
    int marksIn (int from, int count) const;
    double deferral (int dir, int j, int a, int b, int old, int best) const;
    void correctDeferral();

    bool ready = false;
    int period = 20, segment = 160, searchRange = 200, searchStep = 4, correlation = 200;
    std::unique_ptr<double[]> ramp;
    std::unique_ptr<double[]> h, v, tmpl;
    std::unique_ptr<unsigned char[]> marks;
    int hWrite = 0, hRead = 0, hOld = 0, hCount = 0;
    int vWrite = 0, vRead = 0, vCount = 0;
    double fastEnv = 0.0, slowEnv = 0.0;
    int holdCounter = 0;
    bool above = false;
    double alphaFast = 0.0, alphaSlow = 0.0;

    double deviation = 0.0, previousDeviation = 0.0;
    int dir = 0;
    double rate = 0.0, shift = 0.0;
    int crossfade = 160;
    int bestOffset = 0;

    int deferredCount = 0;
    double deferredAmount[MAX_DEFERRED] = {}, deferredSum[MAX_DEFERRED] = {};
    double deferredTotal = 0.0;
    int corrections = 0;

    double inputPosition = 0.0, previousRate = 0.0, rampStep = 0.0, rateAccumulator = 0.0;
    int rampCounter = 0;
    int lowToDrop = LOW_BAND_DROP, warmUp = 2;
    double pitchOffset = 0.0;
};
}
