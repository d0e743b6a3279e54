#pragma once
#include "engine/dsp/EngineFrame.h"
#include "engine/dsp/SamplingFunctionSRC.h"
#include "engine/mixerengine/DeviceRouteMngr.h"
#include "engine/mixerengine/OutputChannel.h"

#include <memory>
#include <vector>

namespace mixerengine
{
/*  AbstractOutputDevice: takes output channels of the mixer and delivers them to the output
    terminal with its own number, converted from 44100 Hz to the device rate. The engine buffer
    holds up to engineCapacity frames at 44100 Hz, the device buffer up to deviceCapacity frames
    at the device rate; process with more frames than that, or before the buffers exist, writes
    nothing (the callback has cleared the device buffers, so that is silence).
    Threads: prepare and changeBufferSize at device start under the engine lock; process and
    getInputFrames on the audio thread under the same lock. */
class AbstractOutputDevice
{
public:
    AbstractOutputDevice (int number, DeviceRouteMngr& terminals);
    virtual ~AbstractOutputDevice();

    /** Rates the device converter can serve from 44100 Hz. */
    static bool isSupportedDeviceRate (double rate) noexcept;

    virtual void process (unsigned engineFrames, unsigned deviceFrames) noexcept = 0;
    /** Engine frames needed for the next deviceFrames outputs. */
    virtual unsigned getInputFrames (unsigned deviceFrames) noexcept;

    int getNumber() const noexcept { return number; }
    void add (OutputChannel* channel);
    /** Prepares the device converter; answers the engine frames a block of `block` needs. */
    unsigned prepare (unsigned engineRate, unsigned deviceRate, unsigned block);
    /** Frees both buffers and allocates them zeroed. */
    void changeBufferSize (unsigned engineBlock, unsigned deviceBlock);

    unsigned getEngineCapacity() const noexcept { return engineCapacity; }
    unsigned getDeviceCapacity() const noexcept { return deviceCapacity; }
    const EngineFrame* getDeviceBuffer() const noexcept { return deviceBuffer.get(); }

protected:
    const int number;
    DeviceRouteMngr& terminals;
    std::vector<OutputChannel*> channels;
    std::unique_ptr<EngineFrame[]> engineBuffer;
    std::unique_ptr<EngineFrame[]> deviceBuffer;
    unsigned engineCapacity = 0, deviceCapacity = 0;
    ResamplerState deviceConverter;
};
}
