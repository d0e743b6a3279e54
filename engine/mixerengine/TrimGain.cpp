/*
 * Maps a trim knob position through trimTable to a scaled gain request on the Trim smoother.
 */
#include "engine/mixerengine/TrimGain.h"

#include "engine/mixerengine/MixerTables.h"

namespace mixerengine
{
TrimGain::TrimGain() : smoother (3.3333333333333335, 0.0, "Trim", 1) {}

void TrimGain::setPosition (double x)
{
    position = x;
    smoother.setTarget (trimTable()[(size_t) knobIndex (x, 255)] * TRIM_SCALE);
}
}
