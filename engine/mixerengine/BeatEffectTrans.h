#pragma once
#include "engine/mixerengine/BeatEffect.h"
#include "engine/mixerengine/Smoother.h"

namespace mixerengine
{
/** The beat gate: cuts the signal on and off, each state lasting half the time (10 ms ..
    16 s), with 3.33 ms fades. The gate is checked every 7 frames (0.16 ms). */
class BeatEffectTrans : public BeatEffect
{
public:
    BeatEffectTrans();

    void process (const EngineFrame* input, EngineFrame* output, int n) noexcept override;
    void prepare() override;
    void applyLevel() override;
    void applyTime() override;
    void switchOff() override;
    void switchOn() override;

    int getHalfPeriod() const noexcept { return halfPeriod; }
    int getChunkLength() const noexcept { return chunkLength; }
    bool isGateOpen() const noexcept { return gateState == 1; }

private:
    void openGate() noexcept;

    int chunkLength = 7;
    int halfPeriod = 0;
    int gateState = 1;
    int framesSinceToggle = 0;
    Smoother lfoEffectLevel, mixOriginal, mixEffect, onOffOriginal, onOffEffect;
};
} // namespace mixerengine
