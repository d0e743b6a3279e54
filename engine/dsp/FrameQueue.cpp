/*
 * Keeps frames in a fixed ring whose read and write indices wrap at CAPACITY; held counts occupied
 * slots, which tells a full ring from an empty one.
 */
#include "engine/dsp/FrameQueue.h"
#include <algorithm>

namespace dsp
{
FrameQueue::FrameQueue() : ring (allocateFrames (CAPACITY)) {}

int FrameQueue::put (const EngineFrame* frames, int count) noexcept
{
    count = std::clamp (count, 0, CAPACITY - held);
    for (int i = 0; i < count; ++i)
    {
        ring[writeIndex] = frames[i];
        writeIndex = writeIndex + 1 == CAPACITY ? 0 : writeIndex + 1;
    }
    held += count;
    return count;
}

bool FrameQueue::take (EngineFrame* frames, int count) noexcept
{
    // When too few frames are held, the indices and contents stay untouched.
    if (count < 0 || count > held)
        return false;
    for (int i = 0; i < count; ++i)
    {
        frames[i] = ring[readIndex];
        readIndex = readIndex + 1 == CAPACITY ? 0 : readIndex + 1;
    }
    held -= count;
    return true;
}
}
