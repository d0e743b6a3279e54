/*
 * Filters audio through the three equaliser bands while their table indexes walk toward the knobs'
 * requests. process cuts a call into pieces no longer than the work buffers. processPiece reads
 * each band's walked index per frame and gathers consecutive frames with unchanged indexes into
 * runs. It hands each run to flushRun, which loads the three coefficient sets and filters the run
 * high, mid, low. stepIndex then moves each walk.
 */
#include "engine/mixerengine/Equalizer.h"
#include "engine/mixerengine/EffectTables.h"
#include <algorithm>

namespace mixerengine
{
namespace
{
const char* const SMOOTHER_NAMES[3] = { "EqualizerHighGainSmoother", "EqualizerMidGainSmoother",
                                        "EqualizerLowGainSmoother" };

int knobPosition (double knob) noexcept
{
    // Rounds a 0..1 knob to 0..255, e.g. 0.5 gives 128.
    const int p = static_cast<int> (knob * 255.0 + 0.5);
    return p < 0 ? 0 : (p > 255 ? 255 : p);
}
} // namespace

Equalizer::Equalizer()
    : work1 (allocateFrames (3000)), work2 (allocateFrames (3000)), tables (effectTables())
{
    for (int b = 0; b < 3; ++b)
        bandSmoothers[b] = std::make_unique<Smoother> (3.33, 128.0, SMOOTHER_NAMES[b], 5);
}

Equalizer::~Equalizer() = default;

void Equalizer::resizeBuffers()
{
    work1.reset();
    work2.reset();
    // At least one frame, so the piece loop in process always advances.
    workFrames = blockSize > 0 ? blockSize : 1;
    work1.reset (allocateFrames (size_t (workFrames)));
    work2.reset (allocateFrames (size_t (workFrames)));
}

void Equalizer::reset() noexcept
{
    for (auto& f : filters)
        f.reset();
}

// Example: knob 0.5 asks for position 128, which the knob map sends to index 238, the flat
// setting.
void Equalizer::setGain (int band, double knob)
{
    if (band < 0 || band > 2)
        return;
    // The walk's step is always one entry; only the wanted index crosses threads.
    bandSmoothers[band]->setTarget (tables.eqKnobIndex[knobPosition (knob)]);
}

double Equalizer::getGainDb (int band) const noexcept
{
    if (band < 0 || band > 3)
        return 0.0;
    return tables.eqGainDb[knobPosition (bandValues[band])];
}

void Equalizer::stepIndex (int band) noexcept
{
    IndexWalk& w = walks[band];
    const double wanted = bandSmoothers[band]->getRequested();
    if (wanted == w.current)
        return;
    // The counter cycles 0..28 and persists between frames. When it wraps to 0, the walk latches
    // the latest request and restarts its step count.
    w.tickCounter = w.tickCounter >= FRAMES_PER_INDEX_STEP - 1 ? 0 : w.tickCounter + 1;
    if (w.tickCounter % FRAMES_PER_INDEX_STEP == 0)
    {
        w.stepsTaken = 0;
        w.target = wanted;
    }
    if (w.target != w.current && w.stepsTaken < INDEX_STEP_RAMP_FRAMES)
    {
        // A step happens only when stepsTaken is 0 within a period. With the latch every 29
        // frames, the index moves one entry per 29 frames: going from 128 to 238 takes 110 steps,
        // about 3190 frames.
        if (w.stepsTaken % FRAMES_PER_INDEX_STEP == 0)
            w.current += w.target >= w.current ? 1.0 : -1.0;
        ++w.stepsTaken;
    }
}

void Equalizer::flushRun (const EngineFrame* input, EngineFrame* output, int start, int length) noexcept
{
    if (length <= 0)
        return;
    for (int b = 0; b < 3; ++b)
    {
        int index = activeIndex[b];
        index = index < 0 ? 0 : (index >= EffectTables::EQ_BAND_ENTRIES ? EffectTables::EQ_BAND_ENTRIES - 1 : index);
        filters[b].setCoefficients (tables.eqBand[b][index]);
    }
    // The run passes through high, mid and low in series via work1 and work2, which hold at least
    // length frames because pieces never exceed workFrames.
    filters[0].process (input + start, work1.get(), length);
    filters[1].process (work1.get(), work2.get(), length);
    filters[2].process (work2.get(), output + start, length);
    ++lastRunCount;
}

void Equalizer::process (const EngineFrame* input, EngineFrame* output, int n) noexcept
{
    // Cleared once per call, so the count totals runs over all pieces; e.g. 5000 frames with
    // 3000-frame buffers run as pieces of 3000 and 2000.
    lastRunCount = 0;
    // More frames than the work buffers hold (past the prepared block) go in pieces.
    for (int done = 0; done < n; done += workFrames)
        processPiece (input + done, output + done, std::min (workFrames, n - done));
}

void Equalizer::processPiece (const EngineFrame* input, EngineFrame* output, int n) noexcept
{
    int runStart = 0, runLength = 0;
    int16_t cur[3];
    for (int i = 0; i < n; ++i)
    {
        for (int b = 0; b < 3; ++b)
            cur[b] = static_cast<int16_t> (walks[b].current);
        const bool last = i == n - 1;
        if (last || (cur[0] == activeIndex[0] && cur[1] == activeIndex[1] && cur[2] == activeIndex[2]))
        {
            ++runLength;
            if (last)
                flushRun (input, output, runStart, runLength);
        }
        else
        {
            // Flushes the run before this frame using the indexes still in activeIndex. On frame 0
            // that run is empty, and flushRun ignores it.
            flushRun (input, output, runStart, runLength);
            runStart += runLength;
            runLength = 1;
        }
        for (int b = 0; b < 3; ++b)
        {
            stepIndex (b);
            activeIndex[b] = cur[b];
        }
    }
}
} // namespace mixerengine
