#pragma once
#include "engine/mixerengine/Smoother.h"

namespace mixerengine
{
/** The digital trim of an input channel: the knob, and its gain in a smoother ("Trim"). The
    gain is kept and reported; no stage multiplies it into the signal. */
class TrimGain
{
public:
    TrimGain();

    /** Stores x and asks for trimTable()[int(x * 255 + 0.5)] x TRIM_SCALE. */
    void setPosition (double x);
    double getPosition() const noexcept { return position; }
    const Smoother& getSmoother() const noexcept { return smoother; }

private:
    Smoother smoother;
    double position = 0.0;
};
}
