#pragma once
#include "engine/dsp/EngineFrame.h"
#include <xmmintrin.h>

/*  Four-lane arithmetic on EngineFrames for the effect units. Every per-frame gain and
    coefficient is held as an EngineFrame whose four lanes carry the same value, so one frame is
    processed by whole-vector operations. Frames and such vectors are 16-byte aligned, which the
    aligned loads and stores below rely on.  */
namespace mixerengine
{
using Vec4 = __m128;

inline Vec4 load (const EngineFrame& f) noexcept { return _mm_load_ps (f.v); }
inline void store (EngineFrame& f, Vec4 v) noexcept { _mm_store_ps (f.v, v); }
inline Vec4 splat (float x) noexcept { return _mm_set1_ps (x); }
/** (1, 1, 0, 0): the unit of a stereo frame; lanes 2 and 3 stay zero through every blend. */
inline Vec4 ones() noexcept { return _mm_set_ps (0.0f, 0.0f, 1.0f, 1.0f); }

inline EngineFrame makeFrame (float left, float right) noexcept
{
    return EngineFrame { { left, right, 0.0f, 0.0f } };
}

/** Writes x, rounded to float, into all four lanes. */
inline void fillVector (EngineFrame& vector, double x) noexcept
{
    const auto f = static_cast<float> (x);
    vector = EngineFrame { { f, f, f, f } };
}

inline void copyFrames (const EngineFrame* input, EngineFrame* output, int n) noexcept
{
    if (input == output)
        return;
    for (int i = 0; i < n; ++i)
        output[i] = input[i];
}

/** A Smoother's four lanes (16-byte aligned). */
inline Vec4 loadLanes (const float* lanes) noexcept { return _mm_load_ps (lanes); }

class Smoother;
/** Ticks s until it rests on its requested value (a switch that must not fade). */
void settle (Smoother& s) noexcept;
/** Ticks s once when it is not at rest. */
void tickIfMoving (Smoother& s) noexcept;
} // namespace mixerengine
