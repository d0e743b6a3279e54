#pragma once
#include "engine/mixerengine/CrossFadePitchShifter.h"
#include "engine/mixerengine/InstFx.h"
#include "engine/mixerengine/Smoother.h"
#include "engine/mixerengine/secondOrder_IIRFilter.h"
#include <memory>

namespace mixerengine
{
/** Kind 2: pitch falling toward zero. Parameter 1 sets the pitch-down depth (factor 0.996 at
    position 8 down to 0.0165 at the top; positions up to 3 pass the input, 4..7 filter without
    shifting); parameter 0 the wet/dry level. The shifted signal passes a fixed 32 Hz high-pass
    that keeps the slowed-down audio free of rumble. Works block-wise. */
class InstFxZip : public InstFx
{
public:
    InstFxZip();

    void process (const EngineFrame* input, EngineFrame* output, int n) noexcept override;
    /** Prepares the shifter, resets the filter and reallocates the work buffers. */
    void prepare() override;

    double getShift() const noexcept { return shift; }
    double getLevel() const noexcept { return level; }
    const Smoother& getThroughSmoother() const noexcept { return through; }

protected:
    void applyParameter (int index, double value) override;

private:
    secondOrder_IIRFilter highPass;
    CrossFadePitchShifter shifter;
    double shift = 0.0;
    std::unique_ptr<EngineFrame[]> shifted, filtered;
    int bufferFrames = 0;
    double level = 0.0;
    Smoother through;
    const double* levelTable;
};
} // namespace mixerengine
