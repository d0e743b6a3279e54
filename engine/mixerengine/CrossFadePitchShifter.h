#pragma once
#include "engine/mixerengine/AbstractPitchShifter.h"
#include "engine/mixerengine/FrameRing.h"
#include <memory>

namespace mixerengine
{
/*  Changes pitch by reading a delay line faster or slower than it is written. The read point
    sits D frames (plus a fractional phase) behind the newest frame; pitching down D grows by
    |shift| per frame until it passes the line length Lg (22.7 ms), pitching up it shrinks until
    it falls below S (10.7 ms). Then a second reader starts one jump away (Lg toward the newest
    audio, or S back into older audio) and the output cross-fades to it over 14 chunks of
    0.67 ms with a near constant-power curve. Invariant while processing: every read lies inside
    the ring (1 <= delay <= capacity). The clamped rate keeps it in normal running; should the
    direction change while a cross-fade runs, each reader's start is held inside the ring.  */
class CrossFadePitchShifter : public AbstractPitchShifter
{
public:
    static constexpr int CROSSFADE_CHUNKS = 14;

    CrossFadePitchShifter() = default;

    /** Control side: reallocates the buffers and the ring; D starts at Lg, no cross-fade. */
    void prepare (int sampleRate, int blockSize) override;
    /** Audio thread: shift < 0 pitches down by 1 + shift, shift >= 0 up by 1 + shift. The rate
        |shift| is held below 1 pitching down and at most 1 pitching up. Input and output may
        be the same buffer. Does nothing before prepare. */
    void process (const EngineFrame* input, EngineFrame* output, int n, double shift) noexcept override;

    int getReadDelay() const noexcept { return readDelay; }
    int getLineLength() const noexcept { return lineLength; }
    int getShortestDelay() const noexcept { return shortestDelay; }
    int getChunkLength() const noexcept { return chunkLength; }
    bool isCrossFading() const noexcept { return chunksLeft > 0; }

private:
    void processChunk (const EngineFrame* input, EngineFrame* output, int k, float rate, bool up) noexcept;
    int keepInside (int start, int k, bool up) const noexcept;
    float readRun (int& delay, float phase, float rate, bool up, EngineFrame* out, int k) const noexcept;

    FrameRing ring;
    int readDelay = 0;
    int crossFadeDelay = 0;
    int chunkLength = 0;
    double phase = 0.0;
    double crossFadePosition = 0.0;
    double crossFadeStep = 0.0;
    int lineLength = 0;
    int shortestDelay = 0;
    int forwardJump = 0;
    int upperLimit = 0;
    int backwardJump = 0;
    int chunksLeft = 0;
    int outputFrames = 0;
    std::unique_ptr<EngineFrame[]> outputBuffer;
    std::unique_ptr<EngineFrame[]> crossFadeBuffer;
};
} // namespace mixerengine
