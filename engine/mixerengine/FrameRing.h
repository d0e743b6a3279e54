#pragma once
#include "engine/dsp/EngineFrame.h"
#include <memory>

namespace mixerengine
{
/*  A ring of frames for the delay-based effects. allocate (L) gives a capacity of 2L frames;
    read (d) is the frame written d writes ago (read (1) is the newest), so a ring of capacity
    C serves delays 1..C. Invariant: 0 <= write position < capacity whenever capacity > 0.
    allocate and clear belong to the control side (prepare); write and read to process.  */
class FrameRing
{
public:
    FrameRing() = default;

    /** Capacity 2 * length, zeroed, write position 0; a negative length keeps the old buffer. */
    void allocate (int length);
    /** Write position 0 and every frame zero. */
    void clear() noexcept;

    void write (const EngineFrame& frame) noexcept
    {
        frames[writePosition] = frame;
        if (++writePosition >= capacity)
            writePosition = 0;
    }
    void writeBlock (int n, const EngineFrame* source) noexcept;

    /** The frame delay writes ago; delay must lie in 1..capacity. */
    const EngineFrame& read (int delay) const noexcept
    {
        int position = writePosition - delay;
        if (position < 0)
            position += capacity;
        return frames[position];
    }
    /** n consecutive frames forward from read (delay)'s position, wrapping at the end. */
    void readBlock (int n, EngineFrame* output, int delay) const noexcept;

    int getCapacity() const noexcept { return capacity; }
    int getWritePosition() const noexcept { return writePosition; }

private:
    int writePosition = 0;
    int capacity = 0;
    std::unique_ptr<EngineFrame[]> frames;
};
} // namespace mixerengine
