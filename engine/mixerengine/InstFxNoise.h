#pragma once
#include "engine/mixerengine/InstFx.h"
#include "engine/mixerengine/Smoother.h"
#include "engine/mixerengine/secondOrder_IIRFilter.h"
#include <memory>

namespace mixerengine
{
/*  Kind 1: band-passed white noise added on top of the full dry signal. Parameter 1 moves the
    noise band (44 Hz .. 10 kHz) and fades the noise in over the first eighth of the knob;
    parameter 0 sets the noise level (-15 dB at full). The noise comes from a short store that
    is refilled a chunk at a time and read at two positions half a chunk apart, so left and
    right carry different noise. The generator is this object's own (seeded from the clock at
    creation), so producing noise takes no lock shared with other threads.  */
class InstFxNoise : public InstFx
{
public:
    InstFxNoise();

    void process (const EngineFrame* input, EngineFrame* output, int n) noexcept override;
    /** Sizes and fills the noise store for the rate; resets the filter and feedback. */
    void prepare() override;

    double getNoiseLevel() const noexcept { return noiseLevel; }
    float getFeedbackGain() const noexcept { return feedbackGain.v[0]; }
    int getChunkLength() const noexcept { return chunkLength; }
    int getWrapLength() const noexcept { return wrapLength; }
    int getStoreLength() const noexcept { return storeLength; }
    const Smoother& getMixSmoother() const noexcept { return mix; }

protected:
    void applyParameter (int index, double value) override;

private:
    /** 0..32767, as the C library's generator gives. */
    int nextRandom() noexcept;
    double uniform() noexcept { return nextRandom() * 2.0 / 32767.0 - 1.0; }

    double noiseLevel = 0.0;
    EngineFrame feedbackGain {};
    uint32_t randomState;
    std::unique_ptr<double[]> store;
    int storeLength = 0;
    int generateCount = 0;
    int wrapLength = 0;
    secondOrder_IIRFilter bandPass;
    EngineFrame feedbackState {};
    Smoother mix;
    int leftRead = 0, rightRead = 0, writePosition = 0;
    int chunkLength = 0;
};
} // namespace mixerengine
