#pragma once
#include "engine/mixerengine/EffectTables.h"
#include "engine/mixerengine/InstFxResonantFilter.h"

namespace mixerengine
{
/** Kind 5: resonant high-pass sweep, 27.6 Hz at parameter 1 = 0 up to 4594 Hz at 1. */
class InstFxHpf : public InstFxResonantFilter
{
public:
    InstFxHpf() : InstFxResonantFilter (effectTables().hpfSweep, 1.299829, false) {}
};
} // namespace mixerengine
