#pragma once
#include "engine/dsp/SpeedFilter.h"
#include "engine/dsp/TimeStretch.h"

namespace dsp
{
/*  TimeStretchScratch: varispeed playback, like a turntable: pitch follows speed. Each output
    frame advances a fractional read point by |speed|; the source around it is upsampled by 2
    with a half-band filter (at half level) and read with a four-point Lagrange cubic, then
    scaled by a level that falls to 0 as the speed does, low-passed by two sections whose
    corner follows the speed, high-passed against rumble below half speed, and faded by the
    jump fader.  */
class TimeStretchScratch : public TimeStretch
{
public:
    static constexpr int WINDOW = 25;
    static constexpr int HALF_WINDOW = 12;
    static constexpr int TAPS = 12;
    static const double HALF_BAND_TAPS[TAPS];

    TimeStretchScratch();

    void reset() override;
    int process (int position, EngineFrame* output, int count) override;
    void prepare (int) override {}
    void applySpeed (double speed, bool immediate) override;

    /** The level, low-pass and rumble settings for absolute speed s. */
    void setSpeedFilters (double s);

    float getSpeedGain() const noexcept { return speedGain.v[0]; }
    double getPhaseFraction() const noexcept { return phaseFraction; }
    const SpeedFilter& getRumble() const noexcept { return rumble; }

private:
    int renderPiece (int position, EngineFrame* output, int count);

    EngineFrame window[WINDOW];
    SpeedFilter lowPass1 { SpeedFilter::LOW_PASS }, lowPass2 { SpeedFilter::LOW_PASS };
    SpeedFilter rumble { SpeedFilter::RUMBLE };
    EngineFrame speedGain { { 0.0f, 0.0f, 0.0f, 0.0f } };
    EngineFrame taps[TAPS];
};
}
