/*
 * Circular frame storage: allocate sizes it at twice the given length, write advances a wrapping
 * write position, and reads look back from that position by a delay.
 */
#include "engine/mixerengine/FrameRing.h"

namespace mixerengine
{
void FrameRing::allocate (int length)
{
    if (length < 0)
        return;
    capacity = 2 * length;
    frames.reset();
    frames.reset (allocateFrames (static_cast<size_t> (capacity)));
    writePosition = 0;
}

void FrameRing::clear() noexcept
{
    writePosition = 0;
    if (frames != nullptr)
        clearFrames (frames.get(), static_cast<size_t> (capacity));
}

void FrameRing::writeBlock (int n, const EngineFrame* source) noexcept
{
    for (int i = 0; i < n; ++i)
        write (source[i]);
}

void FrameRing::readBlock (int n, EngineFrame* output, int delay) const noexcept
{
    // With write position 1 and capacity 8, delay 3 starts at index 6 and copies frames 6, 7, 0, 1
    // and onward.
    int position = writePosition - delay;
    if (position < 0)
        position += capacity;
    for (int i = 0; i < n; ++i)
    {
        output[i] = frames[position];
        if (++position >= capacity)
            position = 0;
    }
}
} // namespace mixerengine
