#pragma once
#include "engine/mixerengine/EffectTables.h"
#include "engine/mixerengine/InstFxResonantFilter.h"

namespace mixerengine
{
/** Kind 6: resonant low-pass sweep, 11484 Hz at parameter 1 = 0 down to 44.1 Hz at 1. */
class InstFxLpf : public InstFxResonantFilter
{
public:
    InstFxLpf() : InstFxResonantFilter (effectTables().lpfSweep, 1.44, true) {}
};
} // namespace mixerengine
