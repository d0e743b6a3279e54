#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include "engine/dsp/EngineFrame.h"

namespace dsp
{
/** A sample-rate converter over EngineFrames. process() consumes exactly the frames granted by
    the preceding getInputFrameCount() and writes exactly the frames asked for. */
class AbstractSamplingRateConverter
{
public:
    virtual ~AbstractSamplingRateConverter() = default;
    virtual void setRates (unsigned inputRate, unsigned outputRate) = 0;
    virtual void reset() = 0;
    virtual int process (const EngineFrame* input, EngineFrame* output, unsigned outputCount) = 0;
    virtual unsigned getInputFrameCount (unsigned outputCount) = 0;
};

/*  SamplingFunctionSRC: polyphase interpolator with a 29-tap raised-cosine windowed sinc kernel
    (cut-off 0.45 x the lower rate). P output frames are made for every S input frames, P and S
    being the two rates divided by their greatest common divisor, so the ratio is exact. The
    output lags the input by 14 input frames. Invariants between calls:
    (1) history[0..writeIndex) holds the latest input frames; history[0] is input frame
        baseOffset of the current cycle;
    (2) the next output is phase `phase`; its first tap is history[phaseOffset[phase] - baseOffset + 14];
    (3) overflow holds produced frames not yet delivered; they are delivered first.  */
class SamplingFunctionSRC : public AbstractSamplingRateConverter
{
public:
    static constexpr int TAPS = 29;
    static constexpr int HISTORY = 284;
    static constexpr int CARRY = 28;
    /** Pairs whose reduced output step is larger than this use the 10 ms grid instead. */
    static constexpr int MAX_PHASES = 8192;

    SamplingFunctionSRC();
    /** Rates outside 8000..96000 leave the converter not ready (it then makes silence). */
    void setRates (unsigned inputRate, unsigned outputRate) override;
    void reset() override;
    /** -1 when outputCount differs from the last getInputFrameCount question. */
    int process (const EngineFrame* input, EngineFrame* output, unsigned outputCount) override;
    unsigned getInputFrameCount (unsigned outputCount) override;

    bool isReady() const noexcept { return ready; }
    int getPhaseCount() const noexcept { return phaseCount; }
    int getInputStep() const noexcept { return inputStep; }
    /** Coefficient of tap k of phase p (lane 0). */
    float coefficient (int p, int k) const { return coefficients[(size_t) p * TAPS + (size_t) k]; }

private:
    void produce (EngineFrame* output, unsigned count, unsigned& written);

    std::vector<int> phaseOffsets;
    std::vector<float> coefficients;
    std::unique_ptr<EngineFrame[]> history;
    int phaseCount = 0, inputStep = 0;
    int phase = 0, baseOffset = 0;
    int writeIndex = CARRY;
    unsigned inputsGranted = 0, outputsGranted = 0;
    std::vector<EngineFrame> overflow;
    unsigned overflowCount = 0;
    bool ready = false;
};

/** Greatest common divisor; 0 when either is 0. */
unsigned greatestCommonDivisor (unsigned a, unsigned b) noexcept;
}

/** A converter an owner keeps between two rates; copies when the rates are equal. */
struct ResamplerState
{
    ResamplerState();
    ~ResamplerState();

    /** Sets the rates; answers the input buffer size an owner must provide for block outputs. */
    unsigned prepare (unsigned inputRate, unsigned outputRate, unsigned block);
    unsigned inputFramesNeeded (unsigned outputCount);
    void process (EngineFrame* output, unsigned count, const EngineFrame* input);

    int reserved0 = 0;
    int reserved1 = 4;
    std::unique_ptr<EngineFrame[]> smallBuffer;
    std::unique_ptr<EngineFrame[]> secondBuffer;
    std::unique_ptr<dsp::SamplingFunctionSRC> converter;
};
