#pragma once
#include <memory>
#include "engine/dsp/EngineFrame.h"

namespace dsp
{
/** A ring of frames made ahead of the render. Invariant: 0 <= held <= capacity; frames are
    taken in the order they were put. Not thread-safe (its engine's lock covers it). */
class FrameQueue
{
public:
    static constexpr int CAPACITY = 20480;

    FrameQueue();
    void clear() noexcept { readIndex = writeIndex = held = 0; }
    int getHeld() const noexcept { return held; }
    /** Appends up to count frames; those that do not fit are dropped. Answers how many fit. */
    int put (const EngineFrame* frames, int count) noexcept;
    /** Takes count frames when it holds that many (true); otherwise takes nothing. */
    bool take (EngineFrame* frames, int count) noexcept;

private:
    std::unique_ptr<EngineFrame[]> ring;
    int readIndex = 0, writeIndex = 0, held = 0;
};
}
