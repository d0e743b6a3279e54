#pragma once
#include "engine/mixerengine/BeatEffect.h"
#include "engine/mixerengine/FrameRing.h"
#include "engine/mixerengine/Smoother.h"
#include "engine/mixerengine/secondOrder_IIRFilter.h"
#include <memory>

namespace mixerengine
{
/*  The beat reverb: the gated input passes a band-limiting pair of filters and a 20 ms
    pre-delay into four parallel feedback combs (mutually prime lengths, 32..39 ms), two
    all-pass diffusers and a tone stage of three filters. The time parameter (1..100) is the
    decay setting: the comb feedback follows a decay value that glides toward it (rising over
    0.5 s, falling over 0.25 s) so a change never jumps the tail. Switching off closes the input
    gate only: the tail already in the lines keeps sounding. Works in chunks of 0.67 ms.  */
class BeatEffectReverb : public BeatEffect
{
public:
    static constexpr int COMBS = 4;

    BeatEffectReverb();

    void process (const EngineFrame* input, EngineFrame* output, int n) noexcept override;
    void prepare() override;
    void applyLevel() override;
    void applyTime() override;
    void switchOff() override;
    void switchOn() override;

    double getDecay() const noexcept { return decay; }
    /** The comb feedback at a decay setting 0..100. */
    static double combFeedbackFor (double decaySetting) noexcept;

private:
    void clearLines() noexcept;

    FrameRing preDelay;
    FrameRing combs[COMBS];
    int combDelays[COMBS] {};
    int preDelayFrames = 1;
    FrameRing diffusers[2];
    int diffuserDelays[2] {};
    secondOrder_IIRFilter filters[5]; // input high-pass, input low-pass, tone low-pass, high-pass, presence
    double decay = 50.0;
    double decayRise = 0.0, decayFall = 0.0;
    Smoother effectInputGate, originalInputGate, originalLevel, effectLevel, onOffOriginal;
    std::unique_ptr<EngineFrame[]> work1, work2;
    int chunkLength = 1;
};
} // namespace mixerengine
