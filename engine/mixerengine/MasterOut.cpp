/*
 * Implements device 0. getInputFrames records how many engine frames the chosen converter will
 * read. process checks that figure and the block sizes against the buffers, then copies the master
 * bus, runs the limiter, converts to device frames, and writes lanes 0 and 1 to the terminal.
 */
#include "engine/mixerengine/MasterOut.h"

#include <algorithm>

namespace mixerengine
{
MasterOut::MasterOut (DeviceRouteMngr& terminalTable) : AbstractOutputDevice (0, terminalTable) {}

MasterOut::~MasterOut() = default;

void MasterOut::stopLinkMonitor() noexcept
{
    linkMonitor.setOn (false);
    linkMonitor.reset();
}

unsigned MasterOut::configureLinkMonitor (unsigned linkRate, unsigned block)
{
    linkMonitor.configure (linkRate, block);
    limiter.configure (1.0f, 4.0f, 20.0f);
    return linkConverter.prepare (44100, linkRate, block);
}

unsigned MasterOut::getInputFrames (unsigned deviceFrames) noexcept
{
    if (linkMonitor.isOn())
        granted = linkMonitor.isPrepared() ? linkConverter.inputFramesNeeded (deviceFrames) : 0;
    else
        granted = deviceConverter.inputFramesNeeded (deviceFrames);
    // More than the buffers hold would be read past them: nothing is rendered, the block is silent.
    return granted <= engineCapacity ? granted : 0;
}

void MasterOut::process (unsigned n, unsigned m) noexcept
{
    const OutputChannel* master = nullptr;
    // Only the output channel numbered 0 feeds this device; if it is missing, nothing is written.
    for (const auto* channel : channels)
        if (channel->getNumber() == 0)
        {
            master = channel;
            break;
        }
    const bool linkOn = linkMonitor.isOn();
    if (master == nullptr || master->getBus() == nullptr || engineBuffer == nullptr || deviceBuffer == nullptr)
        return;
    // Nothing is sent before the link has told its block size, nor for a block larger than the
    // buffers were sized for.
    if ((linkOn && ! linkMonitor.isPrepared()) || n > engineCapacity || n > master->getBufferSize() || m > deviceCapacity
        || granted > engineCapacity || n < granted)
        return;

    const EngineFrame* bus = master->getBus();
    EngineFrame* engine = engineBuffer.get();
    std::copy (bus, bus + n, engine);
    limiter.process (engine, n, engine);
    std::copy (bus, bus + n, engine);

    EngineFrame* device = deviceBuffer.get();
    (linkOn ? linkConverter : deviceConverter).process (device, m, engine);

    const auto terminal = terminals.getOutputTerminal (number);
    // Lane 0 goes to the left output and lane 1 to the right; a side with no terminal is skipped.
    if (terminal.left != nullptr)
        for (unsigned i = 0; i < m; ++i)
            terminal.left[i] = device[i].v[0];
    if (terminal.right != nullptr)
        for (unsigned i = 0; i < m; ++i)
            terminal.right[i] = device[i].v[1];
}
}
