#pragma once
#include <juce_core/juce_core.h>
#include <atomic>
#include <cstdint>
#include <memory>
#include "engine/dsp/EngineFrame.h"

namespace playengine
{
/** One of a deck's 14 cue slots: its in and out points, whether it is the deck's playing loop,
    and the 4-second window of decoded audio around the in point that the background reader
    fills. Buffer index i holds frame inPoint - 88200 + i. The reader reads only path, inPoint,
    preload and preloadReady; the deck owns the rest (guarded by its deck lock). */
struct CueSlot
{
    static constexpr uint32_t NO_POINT = 0xFFFFFFFFu;

    juce::String path;                       ///< the file the cue was made for
    uint32_t inPoint = NO_POINT;             ///< frame of the cue's in point, NO_POINT when unset
    uint32_t outPoint = NO_POINT;            ///< frame of the cue's out point, NO_POINT when unset
    bool loopActive = false;                 ///< this slot is the deck's playing loop
    int index = 0;                           ///< 0..13, the slot's place in the deck's table
    std::unique_ptr<EngineFrame[]> preload;  ///< CUE_PRELOAD_FRAMES frames once filled
    std::atomic<bool> preloadReady { false };

    bool hasInPoint() const noexcept { return inPoint != NO_POINT; }
    bool hasOutPoint() const noexcept { return outPoint != NO_POINT; }
};
}
