/*
 * Owns the ring and the converted and block buffers. configure reallocates the latter two for the
 * new rate and block, then clears everything through reset.
 */
#include "engine/mixerengine/LinkMonitor.h"

namespace mixerengine
{
LinkMonitor::LinkMonitor() : ring (allocateFrames (RING_FRAMES))
{
    reset();
}

LinkMonitor::~LinkMonitor() = default;

void LinkMonitor::reset() noexcept
{
    // busy stays 1 while the buffers and positions are being cleared, and isBusy reports that
    // state.
    busy.store (1);
    clearFrames (ring.get(), RING_FRAMES);
    if (converted != nullptr)
        clearFrames (converted.get(), (size_t) convertedFrameCount);
    if (blockBuffer != nullptr)
        clearFrames (blockBuffer.get(), (size_t) blockSize);
    positions[0] = positions[1] = positions[2] = 0;
    busy.store (0);
}

void LinkMonitor::configure (unsigned linkRate, unsigned block)
{
    convertedFrameCount = (int) converter.prepare (44100, linkRate, block);
    converted.reset (allocateFrames ((size_t) convertedFrameCount));
    blockSize = (int) block;
    blockBuffer.reset (allocateFrames (block));
    reset();
}
}
