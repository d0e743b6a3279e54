#pragma once
#include "engine/mixerengine/BeatEffect.h"
#include "engine/mixerengine/FrameRing.h"
#include "engine/mixerengine/Smoother.h"

namespace mixerengine
{
/*  The beat flanger: a feedback comb whose delay sweeps 0 .. 2.67 ms and back once per time
    (10 ms .. 32 s). Near the shortest delay the comb's gain is eased (the compensation ramp),
    where the comb and the dry signal would otherwise add to a level jump.  */
class BeatEffectFlanger : public BeatEffect
{
public:
    BeatEffectFlanger();

    void process (const EngineFrame* input, EngineFrame* output, int n) noexcept override;
    void prepare() override;
    void applyLevel() override;
    void applyTime() override;
    void switchOff() override;
    void switchOn() override;

    double getSweepStep() const noexcept { return sweepStep; }
    double getSweepPosition() const noexcept { return sweepPosition; }
    double getLongestDelay() const noexcept { return longestDelay; }
    float getFeedbackGain() const noexcept { return feedbackGain.v[0]; }

private:
    double shortestDelay = 0.0, longestDelay = 0.0;
    double sweepPosition = 0.0, sweepStep = 0.0;
    int sweepDirection = 1;
    EngineFrame feedbackGain {}, feedbackState {};
    Smoother mixOriginal, mixEffect, effectStart, onOffOriginal, onOffEffect;
    double compensationSlope = 0.0, compensationLength = 0.0;
    FrameRing ring;
};
} // namespace mixerengine
