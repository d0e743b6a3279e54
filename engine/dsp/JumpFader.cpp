/*
 * Produces a click-free gain: a fade-out steps down the ramp table one frame at a time, a jump
 * with a hold then waits at zero gain, and a fade-in climbs back to full gain, which is also the
 * resting state.
 */
#include "engine/dsp/JumpFader.h"

namespace dsp
{
JumpFader::JumpFader() : table (allocateFrames (FADE_FRAMES + 1))
{
    for (int i = 0; i <= FADE_FRAMES; ++i)
    {
        const float g = i < FADE_FRAMES ? (float) i / (float) FADE_FRAMES : 1.0f;
        table[i] = EngineFrame { { g, g, g, g } };
    }
}

bool JumpFader::startFade (int k, int hold)
{
    if (current != FADE_FRAMES || phase != FADING_IN)
        return false;
    phase = FADING_OUT;
    kind = k;
    holdLength = hold;
    return true;
}

const EngineFrame& JumpFader::advance()
{
    switch (phase)
    {
        case FADING_OUT:
            // Example, jump with hold 10: 44 fade-out frames, the last at gain 0, then 10 held
            // frames at 0, then 44 frames rising to 1.0.
            if (current > 0 && --current == 0)
            {
                if (kind == KIND_JUMP && holdLength > 0)
                {
                    phase = HOLDING;
                    holdCounter = holdLength;
                }
                else
                {
                    phase = FADING_IN;
                }
            }
            break;
        case HOLDING:
            if (--holdCounter <= 0)
                phase = FADING_IN;
            break;
        default:
            if (current < FADE_FRAMES)
                ++current;
            break;
    }
    return table[current];
}
}
