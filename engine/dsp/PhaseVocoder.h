#pragma once
#include <memory>
#include "engine/dsp/VocoderFft.h"

namespace dsp
{
/** Onset and peak settings of the phase vocoder for one speed. */
struct VocoderParams
{
    double onsetThreshold = 32.0; // P0
    double onsetHold = 6.0; // P2
    double peakProtection = 4.0; // P3
    double bassRecheck = 5.0; // P5
    int onsetHoldFrames[2] = { 6, 6 };
    int peakProtectionFrames[2] = { 4, 4 };
    int bassRecheckFrames = 5;
    int highTempo = 0;
};

/*  PhaseVocoder: time-stretches the decimated low band (stereo doubles, interleaved, on the
    +-32767 scale). 256-sample frames are analysed at a hop that follows the speed and
    resynthesised at a fixed hop of 64, so the output is input / speed long at the same pitch.
    Each bin's phase advance is measured over exactly one synthesis hop (frame B lies 64 samples
    after the previous frame A); phases restart from the analysis at onsets; bins around stable
    peaks are locked to the peak; the right channel follows the left channel's decisions.
    Invariants between calls: fill samples of the next frame are in the ring; the accumulator
    holds the overlap of the frames made so far.  */
class PhaseVocoder
{
public:
    static constexpr int N = 256;
    static constexpr int K = 128;
    static constexpr int SYNTHESIS_HOP = 64;
    static constexpr int MAX_FRAMES_PER_CALL = 128;
    static constexpr int RING = 4096;
    static constexpr int COHERENCE_BINS = 54;

    PhaseVocoder();

    /** Allocates everything and resets with the analysis hop. */
    void create (int synthesisHop, int analysisHop);
    void reset (int analysisHop);
    void setSpeed (double speed);
    /** Consumes inputCount input frames; writes 64 output frames a frame made (at most 128
        frames); advance is the input length the output stands for. */
    void process (int analysisHop, double fractionalHop, double& accumulatedFraction, const double* input,
                  int inputCount, double* output, int& advance, int& outputCount);

    const VocoderParams& getParams() const noexcept { return params; }
    double getTolerance (int i) const noexcept { return i == 0 ? w1 : i == 1 ? w2
                                                                             : w3; }
    static double analysisWindow (int i);

private:
    void makeFrame (double* output);
    void analyse (int ch, const double* re, const double* im, const double* reB, const double* imB);
    void trackPeaks (int ch);
    bool stablePeakNear (int bin) const;

    VocoderParams params;
    double w1 = 1.0, w2 = 1.0, w3 = 1.0;
    int synthesisHop = SYNTHESIS_HOP;

    PairFft pairFft;
    ComplexFft complexFft;
    double window[N], synthesisWindow[N];

    double ring[2][RING];
    int ringWrite = 0;
    int fill = N - SYNTHESIS_HOP;
    int previousAStart = 0;
    double accumulator[2][N + SYNTHESIS_HOP];
    int h0 = 64, h1 = 64, h2 = 64;
    int firstFrames = 5, firstState = 5;
    int savedHop = 64;
    double savedFraction = 0.0;
    int savedH[3] = { 64, 64, 64 };
    bool firstFrameAfterReset = true;
    double dc[2] = { 0.0, 0.0 };

    // Per bin, index ch * K + bin.
    double magnitude[2 * K], phaseA[2 * K], advanceB[2 * K], synth[2 * K];
    double change[2 * K], previousChange[2 * K], rise[2 * K], prominence[2 * K];
    int age[2 * K], previousAge[2 * K], resetFlag[2 * K];
    int lockCount[K], coherent[K];

    double totalRise[2] = { 0, 0 }, storedTotal[2] = { 0, 0 };
    double lowLevel[2] = { 0, 0 }, lowLevelAtOnset = 0.0;
    int onsetCounter = 0;
    int strong[2] = { 1, 1 }, previousStrong[2] = { 1, 1 };

    // Scratch for one frame.
    double frameL[N], frameR[N], frameBL[N], frameBR[N];
    double aRe[2][K + 1], aIm[2][K + 1], bRe[2][K + 1], bIm[2][K + 1];
    double spectrumRe[N], spectrumIm[N];
};
}
