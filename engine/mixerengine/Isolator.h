#pragma once
#include "engine/mixerengine/AbstractEqualizer.h"
#include "engine/mixerengine/Smoother.h"
#include "engine/mixerengine/secondOrder_IIRFilter.h"
#include <memory>

namespace mixerengine
{
struct EffectTables;

/*  The three-band isolator: fourth-order Linkwitz-Riley crossovers at 284 Hz and 4649 Hz split
    the signal into high, mid and low bands, each scaled from killed (knob below position 4) to
    +9 dB, unity at the centre; with all knobs neutral the bands sum flat. The crossover
    coefficients are fixed at construction. The work buffers exist only after the first
    resizeBuffers; process before that copies its input.  */
class Isolator : public AbstractEqualizer
{
public:
    Isolator();
    ~Isolator() override;

    void process (const EngineFrame* input, EngineFrame* output, int n) noexcept override;
    void reset() noexcept override;
    double getGainDb (int band) const noexcept override;
    void resizeBuffers() override;
    /** Control side: under the band smoother's lock, asks for the band gain of knob. */
    void setGain (int band, double knob) override;

    const Smoother& getBandSmoother (int band) const noexcept { return *bandSmoothers[band]; }

private:
    void processPiece (const EngineFrame* input, EngineFrame* output, int n) noexcept;

    // High pair, mid chain (two high-pass 284 Hz, two low-pass 4649 Hz), low pair.
    secondOrder_IIRFilter highA, highB, midA, midB, midC, midD, lowA, lowB;
    std::unique_ptr<EngineFrame[]> scratch1, scratch2, highBand, midBand, lowBand;
    int bufferFrames = 0;
    const EffectTables& tables;
    std::unique_ptr<Smoother> bandSmoothers[3];
};
} // namespace mixerengine
