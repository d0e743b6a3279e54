/*
 * Implements the three-band isolator. processPiece splits each piece of input into bands through
 * cascaded second-order filters, then scales every band by a fixed factor and its smoothed gain
 * and sums them. setGain maps a knob to a target gain from the shared tables, and the three
 * smoothers glide toward their targets frame by frame. resizeBuffers must run before process does
 * anything but copy.
 */
#include "engine/mixerengine/Isolator.h"
#include "engine/mixerengine/EffectMath.h"
#include "engine/mixerengine/EffectTables.h"
#include <algorithm>

namespace mixerengine
{
namespace
{
const char* const SMOOTHER_NAMES[3] = { "IsolatorHighGainSmoother", "IsolatorMidGainSmoother",
                                        "IsolatorLowGainSmoother" };

int knobPosition (double knob) noexcept
{
    // Rounds to nearest, so knob 0.5 gives 128; out-of-range knobs clamp to 0 or 255.
    const int p = static_cast<int> (knob * 255.0 + 0.5);
    return p < 0 ? 0 : (p > 255 ? 255 : p);
}
} // namespace

Isolator::Isolator()
    : tables (effectTables())
{
    // Each band passes through two identical second-order sections in series; the mid band uses
    // both a high-pass pair and a low-pass pair.
    highA.setCoefficients (ISOLATOR_HIGH_PASS_4649);
    highB.setCoefficients (ISOLATOR_HIGH_PASS_4649);
    midA.setCoefficients (ISOLATOR_HIGH_PASS_284);
    midB.setCoefficients (ISOLATOR_HIGH_PASS_284);
    midC.setCoefficients (ISOLATOR_LOW_PASS_4649);
    midD.setCoefficients (ISOLATOR_LOW_PASS_4649);
    lowA.setCoefficients (ISOLATOR_LOW_PASS_284);
    lowB.setCoefficients (ISOLATOR_LOW_PASS_284);
    for (int b = 0; b < 3; ++b)
        bandSmoothers[b] = std::make_unique<Smoother> (3.3, 0.354808, SMOOTHER_NAMES[b], 5);
}

Isolator::~Isolator() = default;

void Isolator::resizeBuffers()
{
    scratch1.reset();
    scratch2.reset();
    highBand.reset();
    midBand.reset();
    lowBand.reset();
    // All five buffers share one length; a block size of 0 still gets one frame.
    bufferFrames = blockSize > 0 ? blockSize : 1;
    const auto frames = size_t (bufferFrames);
    scratch1.reset (allocateFrames (frames));
    scratch2.reset (allocateFrames (frames));
    highBand.reset (allocateFrames (frames));
    midBand.reset (allocateFrames (frames));
    lowBand.reset (allocateFrames (frames));
}

void Isolator::reset() noexcept
{
    for (auto* f : { &highA, &highB, &midA, &midB, &midC, &midD, &lowA, &lowB })
        f->reset();
}

void Isolator::setGain (int band, double knob)
{
    // Bands outside 0..2 are ignored rather than indexing past the three smoothers.
    if (band < 0 || band > 2)
        return;
    bandSmoothers[band]->setTarget (tables.isolatorGain[knobPosition (knob)]);
}

double Isolator::getGainDb (int band) const noexcept
{
    if (band < 0 || band > 3)
        return 0.0;
    return tables.isolatorGainDb[knobPosition (bandValues[band])];
}

void Isolator::process (const EngineFrame* input, EngineFrame* output, int n) noexcept
{
    if (bufferFrames == 0)
    {
        copyFrames (input, output, n);
        return;
    }
    // More frames than the buffers hold (past the prepared block) go in pieces.
    for (int done = 0; done < n; done += bufferFrames)
        processPiece (input + done, output + done, std::min (bufferFrames, n - done));
}

void Isolator::processPiece (const EngineFrame* input, EngineFrame* output, int n) noexcept
{
    // scratch1 is reused by all three chains, so each chain must finish into its own band buffer
    // before the next chain overwrites scratch1.
    highA.process (input, scratch1.get(), n);
    highB.process (scratch1.get(), highBand.get(), n);
    midA.process (input, scratch1.get(), n);
    midB.process (scratch1.get(), scratch2.get(), n);
    midC.process (scratch2.get(), scratch1.get(), n);
    midD.process (scratch1.get(), midBand.get(), n);
    lowA.process (input, scratch1.get(), n);
    lowB.process (scratch1.get(), lowBand.get(), n);

    Smoother& gH = *bandSmoothers[0];
    Smoother& gM = *bandSmoothers[1];
    Smoother& gL = *bandSmoothers[2];
    const Vec4 scale = splat (ISOLATOR_BAND_SCALE);
    for (int i = 0; i < n; ++i)
    {
        Vec4 y = _mm_mul_ps (_mm_mul_ps (load (highBand[i]), scale), loadLanes (gH.getVector()));
        y = _mm_add_ps (y, _mm_mul_ps (_mm_mul_ps (load (midBand[i]), scale), loadLanes (gM.getVector())));
        y = _mm_add_ps (y, _mm_mul_ps (_mm_mul_ps (load (lowBand[i]), scale), loadLanes (gL.getVector())));
        store (output[i], y);
        // Each smoother advances once per frame, after that frame has used its current value, so a
        // gain change ramps over the following frames.
        for (Smoother* s : { &gH, &gM, &gL })
            if (! s->isSettled())
                s->tick();
    }
}
} // namespace mixerengine
