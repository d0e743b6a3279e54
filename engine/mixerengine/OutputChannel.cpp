/*
 * A mixing bus that fans cross-fader settings out to its listed inputs and turns the volume and
 * balance knobs into smoother targets through the master tables. Each block it clears its bus.
 * Only channel 0 then sums the inputs, applies the smoothed volume and raises its peaks.
 */
#include "engine/mixerengine/OutputChannel.h"

#include "engine/mixerengine/MixerTables.h"

#include <algorithm>
#include <cmath>

namespace mixerengine
{
OutputChannel::OutputChannel (int channelNumber)
    : number (channelNumber), balanceLeft (3.33, 0.5, "MasterBalanceL", 5), balanceRight (3.33, 0.5, "MasterBalanceR", 5),
      volume (3.33, 0.5, "MasterVolume", 5)
{
}

void OutputChannel::add (const std::vector<InputChannel*>& list)
{
    inputs = list;
}

void OutputChannel::changeBufferSize (unsigned block)
{
    // The old bus is freed before the new one is allocated.
    bus.reset();
    bus.reset (allocateFrames (block));
    bufferFrames = block;
}

void OutputChannel::setCrossFader (double x)
{
    for (auto* input : inputs)
        input->getCrossFader().setPosition (x);
    crossFaderPosition = x;
}

void OutputChannel::setCrossFaderCurve (int k)
{
    for (auto* input : inputs)
        input->getCrossFader().setCurve (k);
}

void OutputChannel::setMasterVolume (double x)
{
    volumeKnob = x;
    // The table value is narrowed to float, so the reported gain equals the target handed to the
    // smoother.
    const double g = (float) masterVolumeTable()[(size_t) knobIndex (x, 1023)];
    volume.setTarget (g);
    volumeGain = g;
}

void OutputChannel::setMasterBalance (double x)
{
    balanceKnob = x;
    const int i = knobIndex (x, 255);
    balanceLeft.setTarget ((float) masterBalanceTable()[(size_t) i]);
    // The right side mirrors the index: a knob of 0.75 gives row 191 (0.508) on the left and row
    // 64 (1.0) on the right.
    balanceRight.setTarget ((float) masterBalanceTable()[(size_t) (255 - i)]);
}

void OutputChannel::process (unsigned n) noexcept
{
    if (bus == nullptr)
        return;
    n = std::min (n, bufferFrames);
    EngineFrame* out = bus.get();
    // Clearing comes before the number check, which is why channel 1 delivers silence.
    clearFrames (out, n);
    if (number != 0)
        return;

    for (unsigned i = 0; i < n; ++i)
        for (auto* input : inputs)
        {
            const EngineFrame* frames = input->getOutput();
            // An input with no buffer, or one shorter than frame i, is skipped for that frame
            // only.
            if (frames == nullptr || i >= input->getBufferSize())
                continue;
            for (int lane = 0; lane < 4; ++lane)
                out[i].v[lane] += frames[i].v[lane];
        }

    scaleFramesSmoothed (out, out, n, volume);

    double left = 0.0, right = 0.0;
    for (unsigned i = 0; i < n; ++i)
    {
        left = std::max (left, (double) std::fabs (out[i].v[0]));
        right = std::max (right, (double) std::fabs (out[i].v[1]));
    }
    // Peaks only rise here; readPeakLevel is what lowers them.
    peaks[0] = std::max (peaks[0], left);
    peaks[1] = std::max (peaks[1], right);
}
}
