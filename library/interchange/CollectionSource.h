#pragma once
#include "library/interchange/TrackLoadRecord.h"
#include "library/model/ListDataPlaylist.h"
#include "library/model/RowDataTrack.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace db
{
/*  What the collection export reads of the library. The mediator's facade implements it (the
    export sits below the mediator, so the facade comes in as this argument); tests and the bench
    hand in a collection of their own. Called from the export's thread.  */
class CollectionSource
{
public:
    virtual ~CollectionSource() = default;

    /** Copies of every track of the library, in library order; none when the library is closed. */
    virtual std::unique_ptr<juce::OwnedArray<RowDataTrack>> getAllTracksCopy() = 0;
    /** The lists whose parent is parentId (0: the top level) of the source and list kind. */
    virtual std::unique_ptr<juce::OwnedArray<ListDataPlaylist>> getListItems (int32_t sourceKind, int32_t deviceHandle,
                                                                             int32_t listKind, int32_t parentId) = 0;
    /** The tracks of a list in list order. */
    virtual std::unique_ptr<juce::OwnedArray<RowDataTrack>> getTracksOfList (int32_t sourceKind, int32_t deviceHandle,
                                                                             int32_t listKind, int32_t listId,
                                                                             int32_t attribute) = 0;
    /** The deck record (beat grid and cues) of the library track with this path, or none. */
    virtual std::unique_ptr<TrackLoadRecord> loadTrackRecord (const juce::String& filePath) = 0;
};
}
