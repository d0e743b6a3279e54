#pragma once
#include "engine/dsp/EngineFrame.h"

namespace dsp
{
/** One first-order section of the varispeed engine whose corner follows the playback speed:
    a low-pass against the images of slow playback, or a rumble (high-pass) filter. Per frame:
    w = x - a w1; y = b w + c w1; w1 = w with left and right clamped to +-2, lanes 2 and 3 zero. */
class SpeedFilter
{
public:
    enum Kind
    {
        LOW_PASS = 0,
        RUMBLE = 1
    };

    explicit SpeedFilter (int kind);

    /** Sets the coefficients for the absolute speed s. */
    void design (double s);
    void reset() noexcept;
    EngineFrame process (const EngineFrame& x) noexcept;

    double getA() const noexcept { return a; }
    double getB() const noexcept { return b; }
    double getC() const noexcept { return c; }

private:
    int kind;
    double a = 0.0, b = 1.0, c = 0.0;
    float af = 0.0f, bf = 1.0f, cf = 0.0f;
    float w1[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
};
}
