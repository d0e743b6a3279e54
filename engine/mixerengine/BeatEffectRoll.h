#pragma once
#include "engine/mixerengine/BeatEffect.h"
#include "engine/mixerengine/Smoother.h"
#include <atomic>
#include <memory>

namespace mixerengine
{
/*  The beat roll: while rolling, the audio from the moment the roll began is captured and
    repeated. Each repeat restarts loopLength frames after the previous one (the time minus the
    3.33 ms fade) and cross-fades over the fade from the audio that followed the loop into the
    loop's start, so the repeat is fully in exactly `time` ms after the last one began and never
    clicks. Not rolling (the active flag 0), process copies its input. The capture buffer holds
    4 s, the longest time.  */
class BeatEffectRoll : public BeatEffect
{
public:
    BeatEffectRoll();

    void process (const EngineFrame* input, EngineFrame* output, int n) noexcept override;
    void prepare() override;
    void applyLevel() override;
    void applyTime() override;
    void switchOff() override;
    void switchOn() override;

    /** Control side: starts (capturing from the next frame) or stops the roll. */
    void setRolling (bool shouldRoll) noexcept;
    bool isRolling() const noexcept { return active != 0; }

    int getLoopLength() const noexcept { return loopLength; }
    int getFadeLength() const noexcept { return fadeLength; }

private:
    std::unique_ptr<EngineFrame[]> capture;
    int captureFrames = 0;
    int captureCount = 0;
    bool full = false;
    int playPosition = 0;
    int loopLength = 0;
    int fadeLength = 0;
    float fadeStep = 0.0f;
    int chunkLength = 0;
    std::atomic<bool> restart { false };
    Smoother rollOriginal, rollEffect, onOffOriginal, onOffEffect;
};
} // namespace mixerengine
