#include "engine/mixerengine/BeatEffect.h"
#include <cmath>

namespace mixerengine
{
void BeatEffect::setParameter (int index, double value)
{
    if (index == 2)
    {
        level = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
        applyLevel();
    }
    else if (index == 3)
    {
        // Truncation toward zero, then an unsigned comparison: a negative time wraps to a huge
        // value and is lowered to the maximum. Values beyond 32 bits saturate first.
        const double t = std::trunc (value);
        uint32_t u;
        if (! (t == t))
            u = 0;
        else if (t >= 4294967295.0)
            u = 0xffffffffu;
        else if (t <= -2147483648.0)
            u = 0x80000000u;
        else
            u = static_cast<uint32_t> (static_cast<int64_t> (t));
        if (u < timeMinimum)
            u = timeMinimum;
        else if (u > timeMaximum)
            u = timeMaximum;
        time = u;
        applyTime();
    }
}
} // namespace mixerengine
