#pragma once
#include <memory>
#include "engine/dsp/SamplingFunctionSRC.h"
#include "engine/reader/FileReader.h"

namespace common
{
/** Delivers a reader's frames at another rate. Output frame k x outputStep coincides with source
    frame k x inputStep (the steps are the rates divided by their greatest common divisor), so a
    seek gives exactly the frames a sequential read gives. Used by one thread at a time. */
class SampleRateConverter : public FileReadCallback
{
public:
    static constexpr unsigned MAX_READ = 10240;

    SampleRateConverter();
    ~SampleRateConverter() override;

    /** Attaches to reader and sets the output rate; computes the output length. */
    void setSource (AbstractFileReader* reader, unsigned outputRate);
    void sourceLengthChanged() override;
    /** count converted frames from start (which may be negative); reads longer than 10240
        frames are served in pieces. */
    void read (int start, EngineFrame* destination, unsigned count);
    /** Positions the conversion so the next output is frame x. */
    void seek (int x);

    unsigned getOutputLength() const noexcept { return outputLength; }
    unsigned getOutputRate() const noexcept { return outputRate; }
    unsigned getInputStep() const noexcept { return inputStep; }
    unsigned getOutputStep() const noexcept { return outputStep; }
    unsigned getInputPosition() const noexcept { return inputPosition; }

private:
    /** Produces count output frames from the source at the input position into out. */
    void produce (EngineFrame* out, unsigned count);

    AbstractFileReader* source = nullptr;
    unsigned outputLength = 0;
    unsigned outputRate = 48000;
    int nextOutputFrame = -1;
    std::unique_ptr<ResamplerState> state;
    unsigned inputPosition = 0;
    unsigned inputStep = 1, outputStep = 1;
    std::unique_ptr<EngineFrame[]> inputBuffer;
    unsigned inputBufferSize = 0;
    std::unique_ptr<EngineFrame[]> outputBuffer;
};
}
