#include "engine/mixerengine/CrossFadePitchShifter.h"
#include "engine/mixerengine/EffectMath.h"
#include <algorithm>

namespace mixerengine
{
void CrossFadePitchShifter::prepare (int sampleRate, int blockSize)
{
    const double r = sampleRate > 0 ? sampleRate : 44100;
    chunkLength = std::max (1, static_cast<int> (r * 0.0006666666666666666));
    lineLength = std::max (2, static_cast<int> (r * 0.02266666666666667));
    shortestDelay = std::max (1, static_cast<int> (r * 0.010666666666666666));
    forwardJump = shortestDelay;
    upperLimit = backwardJump = lineLength;
    crossFadeStep = 1.0 / (r * 0.009333333333333334);
    outputFrames = std::max (1, blockSize);
    outputBuffer.reset();
    crossFadeBuffer.reset();
    outputBuffer.reset (allocateFrames (size_t (outputFrames)));
    crossFadeBuffer.reset (allocateFrames (size_t (chunkLength)));
    ring.allocate (lineLength);
    phase = 0.0;
    crossFadePosition = 0.0;
    chunksLeft = 0;
    readDelay = lineLength;
    crossFadeDelay = 0;
}

// One reader over k frames from delay with the given starting phase; returns the phase reached
// and leaves delay where the reader ended.
float CrossFadePitchShifter::readRun (int& delay, float f, float rate, bool up, EngineFrame* out, int k) const noexcept
{
    for (int j = 0; j < k; ++j)
    {
        const Vec4 a = load (ring.read (delay));
        const Vec4 b = load (ring.read (up ? delay - 1 : delay + 1));
        const Vec4 fv = splat (f);
        store (out[j], _mm_add_ps (_mm_mul_ps (a, _mm_sub_ps (splat (1.0f), fv)), _mm_mul_ps (b, fv)));
        f += rate;
        if (f >= 1.0f)
        {
            f -= 1.0f;
            if (up)
                delay -= 2;
        }
        else
        {
            delay -= 1;
        }
    }
    return f;
}

// A reader of k frames reads delays [start - k, start + 1] pitching down and
// [start - 2k - 1, start] pitching up. Only a change of direction during a cross-fade can carry
// a start outside that, so in normal running this changes nothing.
int CrossFadePitchShifter::keepInside (int start, int k, bool up) const noexcept
{
    const int capacity = ring.getCapacity();
    return up ? std::min (std::max (start, 2 * k + 2), capacity) : std::min (std::max (start, k + 1), capacity - 1);
}

void CrossFadePitchShifter::processChunk (const EngineFrame* input, EngineFrame* out, int k, float rate, bool up) noexcept
{
    ring.writeBlock (k, input);
    readDelay = keepInside (readDelay + k, k, up);
    const float startPhase = static_cast<float> (phase);
    phase = readRun (readDelay, startPhase, rate, up, out, k);

    const bool drifted = up ? readDelay < shortestDelay : readDelay > upperLimit;
    if (! drifted && chunksLeft == 0)
        return;
    if (chunksLeft == 0)
    {
        crossFadeDelay = up ? readDelay + forwardJump : readDelay - backwardJump;
        chunksLeft = CROSSFADE_CHUNKS;
    }
    crossFadeDelay = keepInside (crossFadeDelay + k, k, up);
    readRun (crossFadeDelay, startPhase, rate, up, crossFadeBuffer.get(), k);
    for (int i = 0; i < k; ++i)
    {
        const double t = crossFadePosition;
        const double o = 0.5 + t * (1.0 - t);
        const Vec4 gOld = splat (static_cast<float> (2.0 * (1.0 - t) * o));
        const Vec4 gNew = splat (static_cast<float> (2.0 * t * o));
        store (out[i], _mm_add_ps (_mm_mul_ps (gOld, load (out[i])), _mm_mul_ps (gNew, load (crossFadeBuffer[i]))));
        crossFadePosition += crossFadeStep;
    }
    if (--chunksLeft == 0)
    {
        readDelay = crossFadeDelay;
        crossFadePosition = 0.0;
    }
}

void CrossFadePitchShifter::process (const EngineFrame* input, EngineFrame* output, int n, double shift) noexcept
{
    if (outputBuffer == nullptr)
        return;
    const bool up = shift >= 0.0;
    // Pitching down at rate 1 or more would stand the read point still or move it backward,
    // out of the line; hold it just below.
    double r = up ? shift : -shift;
    r = up ? std::min (r, 1.0) : std::min (r, 0.99);
    const auto rate = static_cast<float> (r);
    for (int done = 0; done < n;)
    {
        const int piece = std::min (n - done, outputFrames);
        for (int c = 0; c < piece; c += chunkLength)
            processChunk (input + done + c, outputBuffer.get() + c, std::min (chunkLength, piece - c), rate, up);
        copyFrames (outputBuffer.get(), output + done, piece);
        done += piece;
    }
}
} // namespace mixerengine
