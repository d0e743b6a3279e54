/*
 * Holds what every output device shares: the device-rate check, the list of channels, the
 * sample-rate converter that turns a device frame count into the engine frames it needs, and the
 * pair of frame buffers that are rebuilt when the block size changes.
 */
#include "engine/mixerengine/AbstractOutputDevice.h"

namespace mixerengine
{
AbstractOutputDevice::AbstractOutputDevice (int deviceNumber, DeviceRouteMngr& terminalTable)
    : number (deviceNumber), terminals (terminalTable)
{
}

AbstractOutputDevice::~AbstractOutputDevice() = default;

bool AbstractOutputDevice::isSupportedDeviceRate (double rate) noexcept
{
    // The converter works between whole rates of 8 to 96 kHz.
    return rate >= 8000.0 && rate <= 96000.0 && rate == (double) (unsigned) rate;
}

unsigned AbstractOutputDevice::getInputFrames (unsigned deviceFrames) noexcept
{
    return deviceConverter.inputFramesNeeded (deviceFrames);
}

void AbstractOutputDevice::add (OutputChannel* channel)
{
    channels.push_back (channel);
}

unsigned AbstractOutputDevice::prepare (unsigned engineRate, unsigned deviceRate, unsigned block)
{
    return deviceConverter.prepare (engineRate, deviceRate, block);
}

void AbstractOutputDevice::changeBufferSize (unsigned engineBlock, unsigned deviceBlock)
{
    // Both old buffers are freed before the new ones are allocated, so the two sets never occupy
    // memory together.
    engineBuffer.reset();
    deviceBuffer.reset();
    engineBuffer.reset (allocateFrames (engineBlock));
    deviceBuffer.reset (allocateFrames (deviceBlock));
    // process checks frame counts against these capacities, so they are updated together with the
    // buffers.
    engineCapacity = engineBlock;
    deviceCapacity = deviceBlock;
}
}
