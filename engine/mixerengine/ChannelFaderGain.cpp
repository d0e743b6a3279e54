#include "engine/mixerengine/ChannelFaderGain.h"

#include "engine/mixerengine/MixerTables.h"

namespace mixerengine
{
ChannelFaderGain::ChannelFaderGain() : smoother (2.0, 0.0, "ChFader", 1) {}

double ChannelFaderGain::gainAt (double x) const noexcept
{
    // Callers pass curves 0 and 1 only; anything else reads curve 0 rather than past the tables.
    const auto& table = channelFaderCurveTables()[curve == 1 ? 1 : 0];
    return table[(size_t) knobIndex (1.0 - x, 1023)] / 32767.0;
}

void ChannelFaderGain::setPosition (double x)
{
    position = x;
    smoother.setTarget (gainAt (x));
}

void ChannelFaderGain::setCurve (int k)
{
    curve = k;
    smoother.setTarget (gainAt (position));
}
}
