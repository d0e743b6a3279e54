#pragma once
#include "engine/mixerengine/SoundColorFx.h"
#include "engine/mixerengine/Smoother.h"
#include "engine/mixerengine/firstOrder_IIRFilter.h"
#include "engine/mixerengine/secondOrder_IIRFilter.h"

namespace mixerengine
{
struct SweepEntry;

/*  The one-knob bipolar filter: left of centre a resonant low-pass sweeps down to 44.1 Hz,
    right of centre a resonant high-pass sweeps up to 1897 Hz, and the centre (positions
    124..131) passes the input. The resonance grows from nothing near the centre to full at both
    ends; the filter is fully wet a quarter of the way out on either side. Frame by frame; input
    and output may be the same buffer.  */
class SoundColorFxFilter : public SoundColorFx
{
public:
    SoundColorFxFilter();

    void process (const EngineFrame* input, EngineFrame* output, int n) noexcept override;
    /** Resets both filters and the feedback state. */
    void prepare() override;
    void applyKnob() override;

    float getFeedbackGain() const noexcept { return feedbackGain.v[0]; }
    const Smoother& getMixSmoother() const noexcept { return mix; }

private:
    secondOrder_IIRFilter sweep;
    firstOrder_IIRFilter feedback;
    const SweepEntry* table;
    Smoother mix;
    EngineFrame feedbackState {};
    EngineFrame feedbackGain {};
};
} // namespace mixerengine
