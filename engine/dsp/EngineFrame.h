#pragma once
#include <cstddef>
#include <cstdint>
#include <new>

/** The engine's stereo frame: four floats, lane 0 left, lane 1 right, lanes 2 and 3 zero.
    Full scale is +-1.0 (a 16-bit sample v is v / 32768). Buffers of them are 16-byte aligned. */
struct alignas (16) EngineFrame
{
    float v[4];
};
static_assert (sizeof (EngineFrame) == 16, "EngineFrame must be four packed floats");

/** A zero-filled, 16-byte aligned array of frames (new[] of an over-aligned type). */
inline EngineFrame* allocateFrames (size_t count)
{
    auto* frames = new EngineFrame[count == 0 ? 1 : count];
    for (size_t i = 0; i < count; ++i)
        frames[i] = EngineFrame { { 0.0f, 0.0f, 0.0f, 0.0f } };
    return frames;
}

inline void clearFrames (EngineFrame* frames, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        frames[i] = EngineFrame { { 0.0f, 0.0f, 0.0f, 0.0f } };
}
