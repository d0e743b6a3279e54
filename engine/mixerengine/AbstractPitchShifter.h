#pragma once
#include "engine/dsp/EngineFrame.h"

namespace mixerengine
{
/** A pitch changer over a stream of frames. prepare (control side) sizes everything for the
    rate and block; process (audio thread) shifts n <= block frames by the factor 1 + shift. */
class AbstractPitchShifter
{
public:
    virtual ~AbstractPitchShifter() = default;
    virtual void prepare (int sampleRate, int blockSize) = 0;
    virtual void process (const EngineFrame* input, EngineFrame* output, int n, double shift) noexcept = 0;
};
} // namespace mixerengine
