/*
 * Turns one channel's cross-fader side, curve and position into a gain and runs audio through it.
 * Every setter recomputes the gain with gainFor and gives it to the smoother as its target.
 * process then multiplies each frame by the smoother's current lanes, which glide toward that
 * target.
 */
#include "engine/mixerengine/CrossFaderGain.h"

#include "engine/mixerengine/MixerTables.h"

#include <cmath>

namespace mixerengine
{
// Curve table 1 matches the default curve of 1.
CrossFaderGain::CrossFaderGain (int channelNumber)
    : smoother (2.0, 0.0, "CrossFader" + juce::String (channelNumber) + "Smoother", 3),
      curveTable (&crossFaderCurveTables()[1]), name ("CrossFader" + juce::String (channelNumber))
{
}

double CrossFaderGain::gainFor (int a, double x) const noexcept
{
    if (a != 1 && a != 2)
        return 1.0;
    const double scaled = std::trunc (x * 127.0 + 0.5);
    // x is rounded to one of 128 steps and clamped, e.g. 0.5 gives trunc(64.0) = 64; side B reads
    // the table mirrored, at 1023 - m.
    const int q = scaled <= 0.0 ? 0 : (scaled >= 127.0 ? 127 : (int) scaled);
    const int m = crossFaderPositionMap()[(size_t) q];
    const int index = a == 1 ? m : 1023 - m;
    return (*curveTable)[(size_t) index] / 32767.0;
}

void CrossFaderGain::setAssign (int a)
{
    if (a == assign)
        return;
    smoother.setTarget (gainFor (a, position));
    assign = a;
}

void CrossFaderGain::setPosition (double x)
{
    smoother.setTarget (gainFor (assign, x));
    position = x;
}

void CrossFaderGain::setCurve (int k)
{
    if (k == curve)
        return;
    if (k >= 0 && k <= 2)
        curveTable = &crossFaderCurveTables()[(size_t) k];
    curve = k;
    smoother.setTarget (gainFor (assign, position));
}

void CrossFaderGain::process (EngineFrame* output, unsigned n, const EngineFrame* input) noexcept
{
    scaleFramesSmoothed (output, input, n, smoother);
}
}
