#pragma once
#include "engine/mixerengine/FrameRing.h"
#include "engine/mixerengine/InstFx.h"
#include "engine/mixerengine/Smoother.h"
#include <memory>

namespace mixerengine
{
/** Kind 4: a short feedback comb (jet flanging). Parameter 1 sets the comb delay (0 .. 2.6 ms)
    and fades the comb in over the first quarter of the knob; parameter 0 the feedback. After
    every prepare the comb's input fades in from silence over 3.33 ms. */
class InstFxJet : public InstFx
{
public:
    InstFxJet();

    void process (const EngineFrame* input, EngineFrame* output, int n) noexcept override;
    void prepare() override;

    double getDelay() const noexcept { return delay; }
    double getLongestDelay() const noexcept { return longestDelay; }
    const Smoother& getDrySmoother() const noexcept { return dry; }
    const Smoother& getWetSmoother() const noexcept { return wet; }

protected:
    void applyParameter (int index, double value) override;

private:
    double delay = 0.0;
    double feedbackAmount = 0.0;
    EngineFrame feedbackGain {};
    double longestDelay = 0.0;
    EngineFrame feedbackState {};
    std::unique_ptr<EngineFrame[]> delayBuffer;
    int bufferFrames = 0;
    FrameRing ring;
    std::unique_ptr<Smoother> fadeIn;
    Smoother dry, wet;
};
} // namespace mixerengine
