#pragma once
#include "engine/mixerengine/Smoother.h"

namespace mixerengine
{
/** The channel fader of an input channel: position and curve, with the gain held in its
    smoother ("ChFader"). The gain is kept and reported; no stage multiplies it into the signal. */
class ChannelFaderGain
{
public:
    ChannelFaderGain();

    /** Stores x and asks for the curve's gain at int((1 - x) * 1023 + 0.5). */
    void setPosition (double x);
    /** Stores k (0 or 1; others keep curve 0's table) and recomputes the gain. */
    void setCurve (int k);

    double getPosition() const noexcept { return position; }
    int getCurve() const noexcept { return curve; }
    const Smoother& getSmoother() const noexcept { return smoother; }

private:
    double gainAt (double x) const noexcept;

    Smoother smoother;
    int curve = 0;
    double position = 1.0;
};
}
