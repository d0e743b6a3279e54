#include "engine/mixerengine/EffectMath.h"
#include "engine/mixerengine/Smoother.h"

namespace mixerengine
{
void settle (Smoother& s) noexcept
{
    // A ramp ends exactly on its target within ramp + period frames; the bound only guards
    // against a request that changes while this runs.
    for (unsigned i = 0; ! s.isSettled() && i < 4 * (s.getRampFrames() + s.getFramesPerPeriod()) + 8; ++i)
        s.tick();
}

void tickIfMoving (Smoother& s) noexcept
{
    if (! s.isSettled())
        s.tick();
}
} // namespace mixerengine
