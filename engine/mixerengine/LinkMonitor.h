#pragma once
#include "engine/dsp/EngineFrame.h"
#include "engine/dsp/SamplingFunctionSRC.h"

#include <atomic>
#include <memory>

namespace mixerengine
{
/*  LinkMonitor: the switch that hands rendering from the audio device to the deck-mesh link,
    and the buffers sized for the link's rate and block. Until configure has run the link has no
    block size, and the master output gives silence while the switch is on (isPrepared false).
    The on flag is written on the message or link thread and read once per block by the audio
    side. configure and reset reallocate or clear: the caller holds the engine lock. */
class LinkMonitor
{
public:
    static constexpr unsigned RING_FRAMES = 48000;

    LinkMonitor();
    virtual ~LinkMonitor();

    /** Clears every buffer that exists and the positions. */
    void reset() noexcept;
    /** Prepares the converter for 44100 -> linkRate and sizes the buffers for blocks of `block`. */
    void configure (unsigned linkRate, unsigned block);

    void setOn (bool on) noexcept { onFlag.store (on ? 1 : 0); }
    bool isOn() const noexcept { return onFlag.load() != 0; }
    bool isPrepared() const noexcept { return blockSize > 0; }

    /** Engine frames a link block needs (the converter's buffer size); 0 until configured. */
    int getConvertedFrameCount() const noexcept { return convertedFrameCount; }
    int getBlockSize() const noexcept { return blockSize; }
    const EngineFrame* getRing() const noexcept { return ring.get(); }
    const EngineFrame* getConverted() const noexcept { return converted.get(); }
    const EngineFrame* getBlock() const noexcept { return blockBuffer.get(); }
    bool isBusy() const noexcept { return busy.load() != 0; }

private:
    std::atomic<uint8_t> onFlag { 0 };
    std::unique_ptr<EngineFrame[]> ring;
    std::unique_ptr<EngineFrame[]> converted;
    int positions[3] { 0, 0, 0 };
    ResamplerState converter;
    int convertedFrameCount = 0;
    std::unique_ptr<EngineFrame[]> blockBuffer;
    int blockSize = 0;
    std::atomic<uint8_t> busy { 0 };
};
}
