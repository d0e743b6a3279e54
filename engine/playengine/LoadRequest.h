#pragma once
#include <juce_core/juce_core.h>
#include <vector>
#include "library/model/BeatGridEntry.h"

namespace playengine
{
/** A track to load: its path and its beat grid. The grid is a copy of the caller's entries, so a
    request may be kept and handed between threads after the caller's array is gone. */
struct LoadRequest
{
    LoadRequest() = default;
    /** Copies count entries; a count of 0 or a null pointer gives no beat grid. */
    LoadRequest (const juce::String& filePath, int count, const db::BeatGridEntry* entries)
        : path (filePath)
    {
        if (count > 0 && entries != nullptr)
            beats.assign (entries, entries + count);
    }

    int getBeatCount() const noexcept { return (int) beats.size(); }
    const db::BeatGridEntry* getBeats() const noexcept { return beats.empty() ? nullptr : beats.data(); }

    juce::String path;
    std::vector<db::BeatGridEntry> beats;
};
}
