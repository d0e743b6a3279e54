#pragma once
#include "engine/dsp/EngineFrame.h"
#include <cstdint>

namespace mixerengine
{
/*  The base of every channel processor (equaliser, isolator, instant, beat and sound-colour
    effects). The owner writes sampleRate and blockSize directly and then calls prepare, which
    re-derives everything that depends on them and is the only operation that allocates.
    process (input, output, n) takes n <= the block size of the last prepare; it never
    allocates, locks (other than what a Smoother's owner does on the control side) or logs.
    Parameters arrive from the control side as knob values 0..1 through setParameter.  */
class AbstractEffector
{
public:
    static constexpr uint32_t DEFAULT_SAMPLE_RATE = 44100;
    static constexpr int DEFAULT_BLOCK_SIZE = 960;

    virtual ~AbstractEffector() = default;

    /** Audio thread: processes n frames of input into output. */
    virtual void process (const EngineFrame* input, EngineFrame* output, int n) noexcept = 0;
    /** Control side: stores a numbered parameter; indices the family does not know do nothing. */
    virtual void setParameter (int index, double value) = 0;
    virtual uint32_t getSampleRate() const noexcept { return sampleRate; }
    virtual int getBlockSize() const noexcept { return blockSize; }
    /** Control side, never concurrently with process: re-derives state from rate and block size. */
    virtual void prepare() = 0;

    uint32_t sampleRate = DEFAULT_SAMPLE_RATE;
    int blockSize = DEFAULT_BLOCK_SIZE;
};
} // namespace mixerengine
