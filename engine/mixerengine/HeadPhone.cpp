/*
 * Headphone settings: each setter gives its smoother a new target and keeps the raw knob value,
 * which the getters report.
 */
#include "engine/mixerengine/HeadPhone.h"

#include "engine/mixerengine/MixerTables.h"

namespace mixerengine
{
HeadPhone::HeadPhone (DeviceRouteMngr& terminalTable)
    : AbstractOutputDevice (1, terminalTable), levelSmoother (3.3, 0.0, "HPLevelSmoother", 5),
      mixSmoother (3.3, 0.0, "HPRateSmoother", 5)
{
}

void HeadPhone::setLevel (double x)
{
    // The level target is looked up in the level table by knob index, while the raw knob value is
    // kept for getLevel.
    levelSmoother.setTarget (headphoneLevelTable()[(size_t) knobIndex (x, 255)]);
    levelKnob = x;
}

void HeadPhone::setMix (double x)
{
    mixSmoother.setTarget (x);
    mixKnob = x;
}
}
