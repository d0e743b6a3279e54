#pragma once
#include "engine/dsp/EngineFrame.h"
#include "engine/mixerengine/InputChannel.h"
#include "engine/mixerengine/Smoother.h"

#include <memory>
#include <vector>

namespace mixerengine
{
/*  OutputChannel: a bus. Channel 0 is the master bus: it sums the listed input channels' outputs
    frame by frame, multiplies by the master volume and raises its peak pair. Channel 1 stays
    silent. The balance gains are held and reported, not applied. The master gain is 0.5 until
    the first setMasterVolume (the volume smoother starts there).
    Threads: process and changeBufferSize under the engine lock; setters on the message thread,
    each taking only its smoother's lock. */
class OutputChannel
{
public:
    explicit OutputChannel (int number);

    int getNumber() const noexcept { return number; }
    /** Copies the engine's input channel list (not owned). Before the first device start. */
    void add (const std::vector<InputChannel*>& inputs);

    void changeBufferSize (unsigned block);
    unsigned getBufferSize() const noexcept { return bufferFrames; }
    /** Audio thread; n is clamped to the bus. */
    void process (unsigned n) noexcept;
    const EngineFrame* getBus() const noexcept { return bus.get(); }

    void setCrossFader (double x);
    double getCrossFader() const noexcept { return crossFaderPosition; }
    void setCrossFaderCurve (int k);

    void setMasterVolume (double x);
    double getMasterVolume() const noexcept { return volumeKnob; }
    double getMasterVolumeGain() const noexcept { return volumeGain; }
    void setMasterBalance (double x);
    double getMasterBalance() const noexcept { return balanceKnob; }

    const Smoother& getVolumeSmoother() const noexcept { return volume; }
    const Smoother& getBalanceLeft() const noexcept { return balanceLeft; }
    const Smoother& getBalanceRight() const noexcept { return balanceRight; }

    /** Left and right peaks since the last read (readPeakLevel zeroes the side it reads). */
    double* getPeaks() noexcept { return peaks; }

private:
    std::vector<InputChannel*> inputs;
    std::unique_ptr<EngineFrame[]> bus;
    unsigned bufferFrames = 0;
    const int number;
    double crossFaderPosition = 0.0;
    Smoother balanceLeft, balanceRight, volume;
    double balanceKnob = 0.0, volumeKnob = 0.0, volumeGain = 0.0;
    double peaks[2] { 0.0, 0.0 };
};
}
