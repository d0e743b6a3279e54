#pragma once
#include <juce_core/juce_core.h>
#include <atomic>
#include <cstdint>
#include <memory>
#include "engine/dsp/EngineFrame.h"

namespace playengine
{
/** A cue slot as the background reader sees it: the cue's in point and the 4-second window of
    decoded audio around it. Buffer index i holds frame inPoint - 88200 + i. */
struct CueSlot
{
    static constexpr uint32_t NO_POINT = 0xFFFFFFFFu;

    juce::String path;                       ///< the file the cue was made for
    uint32_t inPoint = NO_POINT;             ///< frame of the cue's in point, NO_POINT when unset
    std::unique_ptr<EngineFrame[]> preload;  ///< CUE_PRELOAD_FRAMES frames once filled
    std::atomic<bool> preloadReady { false };

    bool hasInPoint() const noexcept { return inPoint != NO_POINT; }
};
}
