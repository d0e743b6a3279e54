/*
 * Sample-and-hold: prepare derives a period scale from the rate, applyParameter sets the hold
 * period from both parameters, and process repeats the held frame.
 */
#include "engine/mixerengine/InstFxCrush.h"

namespace mixerengine
{
void InstFxCrush::prepare()
{
    counter = 0.0;
    held = EngineFrame {};
    periodScale = sampleRate * 0.0013229166666666667;
}

void InstFxCrush::applyParameter (int, double)
{
    holdPeriod = parameter0 * parameter0 * periodScale * parameter1;
}

void InstFxCrush::process (const EngineFrame* input, EngineFrame* output, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        if (counter >= holdPeriod)
        {
            // Keeping the remainder makes a period of 2.5 alternate holds of 3 and 4 frames.
            counter -= holdPeriod;
            held = input[i];
        }
        else
        {
            counter += 1.0;
        }
        output[i] = held;
    }
}
} // namespace mixerengine
