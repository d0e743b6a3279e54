#pragma once
#include "engine/mixerengine/InstFx.h"
#include "engine/mixerengine/Smoother.h"
#include "engine/mixerengine/firstOrder_IIRFilter.h"
#include "engine/mixerengine/secondOrder_IIRFilter.h"

namespace mixerengine
{
struct SweepEntry;

/*  The resonant sweep shared by the low-pass and high-pass instant effects. Parameter 1 moves
    the cutoff through a 256-entry table and blends from dry (dead zone, positions below 4) to
    fully wet an eighth of the way in; parameter 0 sets the resonance, a feedback of the
    filtered output through a first-order filter of the opposite kind, fading out toward the
    end of the sweep. Frame by frame, as the feedback needs each output before the next input;
    input and output may be the same buffer.  */
class InstFxResonantFilter : public InstFx
{
public:
    /** table: 256 sweep entries; feedbackScale: the resonance at full; lowPass picks which end
        of the sweep the resonance fades toward. */
    InstFxResonantFilter (const SweepEntry* table, double feedbackScale, bool lowPass);

    void process (const EngineFrame* input, EngineFrame* output, int n) noexcept override;
    /** Resets both filters and the feedback state (the tables do not depend on the rate). */
    void prepare() override;

    float getFeedbackGain() const noexcept { return feedbackGain.v[0]; }
    const Smoother& getMixSmoother() const noexcept { return mix; }

protected:
    void applyParameter (int index, double value) override;

private:
    const SweepEntry* table;
    const double feedbackScale;
    const bool lowPass;
    secondOrder_IIRFilter sweep;
    firstOrder_IIRFilter feedback;
    EngineFrame feedbackState {};
    EngineFrame feedbackGain {};
    Smoother mix;
};
} // namespace mixerengine
