/*
 * Fills a load record from a track row's texts and numbers, and resets every field and buffer so
 * the record can be reused.
 */
#include "library/interchange/TrackLoadRecord.h"

#include "library/model/RowDataTrack.h"

namespace db
{
// Only the row's names and numbers are copied; the beat grid, both data blocks and the cues stay
// empty here.
TrackLoadRecord::TrackLoadRecord (const RowDataTrack& t)
    : id (t.id), title (t.getName()), artist (t.artist.getName()), album (t.album.getName()), comment (t.comment.getText()),
      keyName (t.key.getName()), artworkPath (t.artworkPath), analysisFilePath (t.analysisFilePath), duration (t.duration),
      bpm (t.bpm)
{
}

void TrackLoadRecord::clear()
{
    id = 0;
    title = artist = album = comment = keyName = artworkPath = analysisFilePath = {};
    duration = 0;
    bpm = 0;
    beatGrid.clear();
    gridShift = 0;
    waveData.free();
    waveDataSize = 0;
    extraData.free();
    extraDataSize = 0;
    seekTotal = 0;
    cues.clear();
}
}
