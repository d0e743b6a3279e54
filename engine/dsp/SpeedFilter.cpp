/*
 * Sets the coefficients from the speed, keeping float copies that process() uses, and filters each
 * frame with w1 as the only state carried from one frame to the next.
 */
#include "engine/dsp/SpeedFilter.h"
#include <algorithm>

namespace dsp
{
SpeedFilter::SpeedFilter (int k) : kind (k) {}

void SpeedFilter::design (double s)
{
    if (kind == LOW_PASS)
    {
        // For s = 0.25, a = -0.5 and b = c = 0.25; any s outside 0..1 gives a = 1 and b = c = 1.
        a = (s >= 0.0 && s < 1.0) ? 2.0 * s - 1.0 : 1.0;
        b = c = (a + 1.0) / 2.0;
    }
    else
    {
        a = (s >= 0.0 && s < 0.5) ? -(0.0148 * s) - 0.9926 : -1.0;
        b = (1.0 - a) / 2.0;
        c = -b;
    }
    af = (float) a;
    bf = (float) b;
    cf = (float) c;
}

void SpeedFilter::reset() noexcept
{
    std::fill (w1, w1 + 4, 0.0f);
}

EngineFrame SpeedFilter::process (const EngineFrame& x) noexcept
{
    EngineFrame y;
    float w[4];
    for (int lane = 0; lane < 4; ++lane)
    {
        w[lane] = x.v[lane] - af * w1[lane];
        y.v[lane] = bf * w[lane] + cf * w1[lane];
    }
    w1[0] = std::clamp (w[0], -2.0f, 2.0f);
    w1[1] = std::clamp (w[1], -2.0f, 2.0f);
    w1[2] = w1[3] = 0.0f;
    return y;
}
}
