#pragma once
#include <juce_core/juce_core.h>
#include <vector>
#include "library/model/BeatGridEntry.h"

namespace common
{
/** A copy of a track's beat grid (ascending times), shared by counted references. */
class BeatPositionControl : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<BeatPositionControl>;

    /** Copies count entries; a count of 0 or a null pointer gives an empty grid. */
    BeatPositionControl (int count, const db::BeatGridEntry* entries)
    {
        if (count > 0 && entries != nullptr)
            beats.assign (entries, entries + count);
    }

    int getCount() const noexcept { return (int) beats.size(); }
    const db::BeatGridEntry* getEntries() const noexcept { return beats.data(); }

private:
    std::vector<db::BeatGridEntry> beats;
};
}
