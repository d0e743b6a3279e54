/*
 * Records the input from the start of a roll and replays it as a loop. The first loopLength frames
 * pass live while being recorded, and later passes read them back. setRolling raises restart,
 * which the next process call consumes to reset capture and playback. prepare sizes the buffer and
 * fade from the sample rate, then sets the loop through applyTime.
 */
#include "engine/mixerengine/BeatEffectRoll.h"
#include "engine/mixerengine/EffectMath.h"
#include <algorithm>

namespace mixerengine
{
namespace
{
constexpr double RAMP_MS = 3.3333333333333335;
}

BeatEffectRoll::BeatEffectRoll()
    : BeatEffect (500, 10, 4000),
      rollOriginal (RAMP_MS, 1.0, "Roll LD Original", 1), rollEffect (RAMP_MS, 0.0, "Roll LD Effect", 1),
      onOffOriginal (RAMP_MS, 1.0, "OnOffOriginal", 1), onOffEffect (RAMP_MS, 0.0, "OnOffEffect", 1)
{
}

void BeatEffectRoll::prepare()
{
    captureFrames = std::max (1, 4 * static_cast<int> (sampleRate));
    capture.reset();
    capture.reset (allocateFrames (size_t (captureFrames)));
    // 160 frames at 48000 Hz, with fadeStep 1 / 160 per frame.
    fadeLength = std::max (1, static_cast<int> (sampleRate * 0.0033333333333333335));
    fadeStep = static_cast<float> (1.0 / (sampleRate * 0.0033333333333333335));
    chunkLength = std::max (1, static_cast<int> (sampleRate * 0.0003333333333333333));
    captureCount = 0;
    full = false;
    playPosition = 0;
    applyTime();
}

void BeatEffectRoll::applyLevel()
{
    const double a = level;
    rollOriginal.setTarget (a < 0.5 ? 1.0 : 2.0 - 2.0 * a);
    rollEffect.setTarget (a < 0.5 ? 2.0 * a : 1.0);
}

void BeatEffectRoll::applyTime()
{
    // The loop and its fade tail together must fit the capture buffer.
    const int period = std::min (static_cast<int> (sampleRate * time * 0.001), captureFrames);
    // At 48000 Hz, 500 ms gives a period of 24000 and a loopLength of 23840, so loop plus fade
    // ends at 24000. A time of 4000 ms is capped at 192000 frames.
    loopLength = std::max (1, period - fadeLength);
}

void BeatEffectRoll::switchOn()
{
    onOffOriginal.setTarget (0.0);
    onOffEffect.setTarget (1.0);
}

void BeatEffectRoll::switchOff()
{
    onOffOriginal.setTarget (1.0);
    onOffEffect.setTarget (0.0);
    captureCount = 0;
    full = false;
    playPosition = 0;
}

void BeatEffectRoll::setRolling (bool shouldRoll) noexcept
{
    if (shouldRoll)
        restart = true;
    // Stopping leaves restart and the capture as they are; the next start resets them.
    active = shouldRoll ? 1 : 0;
}

void BeatEffectRoll::process (const EngineFrame* input, EngineFrame* output, int n) noexcept
{
    if (active == 0 || capture == nullptr)
    {
        copyFrames (input, output, n);
        return;
    }
    // Consumed once per block, so a repeated setRolling(true) takes effect at the start of the
    // next block.
    if (restart.exchange (false))
    {
        captureCount = 0;
        full = false;
        playPosition = 0;
    }
    const int tailEnd = std::min (loopLength + fadeLength, captureFrames);
    for (int i = 0; i < n; ++i)
    {
        const Vec4 x = load (input[i]);
        // playPosition counts frames from the roll's start; q is the place within the loop.
        Vec4 looped;
        if (! full)
        {
            if (captureCount < tailEnd)
                capture[captureCount++] = input[i];
            full = captureCount >= tailEnd;
        }
        const int pass = playPosition / loopLength;
        const int q = playPosition % loopLength;
        // The first pass outputs the live input as it is recorded. From the second pass on, the
        // frame for q is already in the buffer.
        if (pass == 0)
        {
            looped = x;
        }
        else if (q < fadeLength && loopLength + q < tailEnd)
        {
            // g climbs from 1/160 at q = 0 to 1 at q = 159, fading from capture[loopLength + q],
            // recorded just after the loop, into capture[q]. On the first repeat at q = 0, that
            // tail frame was written earlier in this same iteration.
            const Vec4 g = splat (std::min (1.0f, (q + 1) * fadeStep));
            const Vec4 tail = load (capture[loopLength + q]);
            looped = _mm_add_ps (_mm_mul_ps (tail, _mm_sub_ps (splat (1.0f), g)), _mm_mul_ps (load (capture[q]), g));
        }
        else
        {
            looped = load (capture[q]);
        }
        if (++playPosition >= 2 * loopLength)
            playPosition -= loopLength; // stays on a repeat pass without overflowing
        const Vec4 wet = _mm_add_ps (_mm_mul_ps (loadLanes (rollOriginal.getVector()), x),
                                     _mm_mul_ps (loadLanes (rollEffect.getVector()), looped));
        store (output[i], _mm_add_ps (_mm_mul_ps (x, loadLanes (onOffOriginal.getVector())),
                                      _mm_mul_ps (wet, loadLanes (onOffEffect.getVector()))));
        tickIfMoving (rollOriginal);
        tickIfMoving (rollEffect);
        tickIfMoving (onOffOriginal);
        tickIfMoving (onOffEffect);
    }
}
} // namespace mixerengine
