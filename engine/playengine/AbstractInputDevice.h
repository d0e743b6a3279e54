#pragma once
#include "engine/dsp/EngineFrame.h"

namespace playengine
{
/** The base of everything that feeds a deck input channel of the mixer. */
class AbstractInputDevice
{
public:
    explicit AbstractInputDevice (int id) noexcept : deviceId (id) {}
    virtual ~AbstractInputDevice() = default;

    /** Fills engineFrames frames of the block; audio thread. */
    virtual void render (EngineFrame* frames, int deviceFrames, int engineFrames) = 0;

    int getDeviceId() const noexcept { return deviceId; }

protected:
    int deviceId;
};
}
