#pragma once
#include "engine/mixerengine/BeatEffect.h"
#include "engine/mixerengine/FrameRing.h"
#include "engine/mixerengine/Smoother.h"

namespace mixerengine
{
/*  The beat echo: a feedback delay (feedback 0.7) whose delay is the time in milliseconds
    (1..4000). A new time fades the echo path out ("TimeChange" to 0), moves the delay while it
    is silent, and fades it back in, so a time change never clicks. The ring holds 8 s.  */
class BeatEffectEcho : public BeatEffect
{
public:
    BeatEffectEcho();

    void process (const EngineFrame* input, EngineFrame* output, int n) noexcept override;
    void prepare() override;
    void applyLevel() override;
    void applyTime() override;
    void switchOff() override;
    void switchOn() override;

    int getDelayFrames() const noexcept { return delay; }
    const Smoother& getOriginalLevel() const noexcept { return mixOriginal; }
    const Smoother& getEffectLevel() const noexcept { return mixEffect; }

private:
    FrameRing ring;
    int delay = 1;
    bool timePending = false;
    Smoother timeChange, effectOn, mixOriginal, mixEffect, onOffOriginal, onOffEffect;
};
} // namespace mixerengine
