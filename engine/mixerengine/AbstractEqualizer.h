#pragma once
#include "engine/mixerengine/AbstractEffector.h"

namespace mixerengine
{
/** The three-band tone controls (equaliser and isolator). Band 0 is high, 1 mid, 2 low. The
    owner writes bandValues[band] (knob 0..1, 0.5 neutral) and then calls setGain. */
class AbstractEqualizer : public AbstractEffector
{
public:
    /** The family takes no numbered parameters. */
    void setParameter (int, double) override {}
    /** Prepares by resizing the work buffers to the block size. */
    void prepare() override { resizeBuffers(); }

    /** Zeroes every filter history. */
    virtual void reset() noexcept = 0;
    /** The display gain in dB of the band's stored knob value. */
    virtual double getGainDb (int band) const noexcept = 0;
    /** Control side: reallocates the work buffers for the block size, zeroed. */
    virtual void resizeBuffers() = 0;
    /** Control side: asks the band's smoother for the gain of knob. */
    virtual void setGain (int band, double knob) = 0;

    double bandValues[4] { 0.5, 0.5, 0.5, 0.5 };
};
} // namespace mixerengine
