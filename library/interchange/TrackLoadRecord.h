#pragma once
#include "analysis/files/CueRecord.h"
#include "library/model/BeatGridEntry.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace db
{
class RowDataTrack;

/*  What a deck (and the collection export) gets when a track is loaded: the row's ID and a few
    texts and numbers, then the beat grid, two data blocks read from the analysis file and the
    cue list, filled in by the mediator. The record owns all its buffers.  */
class TrackLoadRecord
{
public:
    TrackLoadRecord() = default;
    explicit TrackLoadRecord (const RowDataTrack& track);

    /** Empties the texts, zeroes the numbers and frees the buffers and cues. */
    void clear();

    int32_t id = 0;
    juce::String title, artist, album, comment, keyName, artworkPath, analysisFilePath;
    uint16_t duration = 0;
    int32_t bpm = 0;

    std::vector<BeatGridEntry> beatGrid;
    /** Grid shift of the beat grid, signed milliseconds. */
    int16_t gridShift = 0;
    /** The preview: one byte per point (colour x 32 + height), waveDataSize points. */
    juce::HeapBlock<uint8_t> waveData;
    size_t waveDataSize = 0;
    /** The MP3 seek index: extraDataSize bytes of 32-bit entries in host order. */
    juce::HeapBlock<uint8_t> extraData;
    size_t extraDataSize = 0;
    /** Total of the seek index (0: there is none). */
    uint32_t seekTotal = 0;
    juce::OwnedArray<analyzer::CueRecord> cues;

    int getBeatCount() const noexcept { return (int) beatGrid.size(); }

    JUCE_DECLARE_NON_COPYABLE (TrackLoadRecord)
};
}
