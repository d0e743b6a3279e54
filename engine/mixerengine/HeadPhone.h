#pragma once
#include "engine/mixerengine/AbstractOutputDevice.h"
#include "engine/mixerengine/Smoother.h"

namespace mixerengine
{
/** The headphone output (device 1): holds the cue level, the cue/master mix and the master cue
    flag and reports them back; it writes nothing, so its terminal carries the silence the device
    callback clears. Setters on the message thread, each taking only its smoother's lock. */
class HeadPhone : public AbstractOutputDevice
{
public:
    explicit HeadPhone (DeviceRouteMngr& terminals);

    void process (unsigned, unsigned) noexcept override {}

    void setLevel (double x);
    double getLevel() const noexcept { return levelKnob; }
    void setMix (double x);
    double getMix() const noexcept { return mixKnob; }
    void setMasterCue (int flag) noexcept { masterCue = (uint8_t) flag; }
    int getMasterCue() const noexcept { return masterCue; }

    const Smoother& getLevelSmoother() const noexcept { return levelSmoother; }
    const Smoother& getMixSmoother() const noexcept { return mixSmoother; }

private:
    double mixKnob = 0.0;
    double levelKnob = 0.0;
    uint8_t masterCue = 0;
    Smoother levelSmoother;
    Smoother mixSmoother;
};
}
