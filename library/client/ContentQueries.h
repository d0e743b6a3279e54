#pragma once
#include <juce_core/juce_core.h>

#include "cellar/include/cellar/Cellar.h"
#include "library/model/RowDataTrack.h"

#include <cstdint>

/*  ContentQueries.h: reading tracks (content rows) and their looked-up names from the library
    (db 0) or a device (db 1, inside its device scope), and the library's per-track words.
    Paths read from a device are outside input: a track whose folder path, file name or
    analysis path leaves the device root is refused (not handed out) with the line
    " Path outside device root ERROR".  */
namespace db
{
using TrackRowArray = juce::OwnedArray<RowDataTrack>;

int32_t dsqlGetAllContent (int db, TrackRowArray* tracks);
int32_t dsqlGetContentData (int db, int32_t contentId, RowDataTrack* row);
int32_t readContentRows (edb_dyn_RowSet rowSet, TrackRowArray* tracks, int32_t maxRows, int db = 0);
int32_t resolveTrackSubRows (int db, RowDataTrack& track, const RowDataTrack* previous);
int32_t dsqlGetFilePath (int db, int32_t contentId, juce::String* folderPath);

int32_t dsql_get_genre_data (int db, ListDataCommon* row);
int32_t dsql_get_label_data (int db, ListDataCommon* row);
int32_t dsql_get_artist_data (int db, int32_t id, juce::String* name);
int32_t dsql_get_album_data (int db, ListDataAlbum* row);
int32_t dsql_get_key_data (int db, ListDataKeyColor* row);
int32_t dsqlGetColorData (int db, ListDataKeyColor* row);

int32_t dsql_get_all_column_data (int db, int tableId, int column, juce::StringArray* names);
int32_t mstGetAllGenreNames (juce::StringArray* names);
int32_t mstGetAllAlbumNames (juce::StringArray* names);
int32_t mstGetAllArtistNames (juce::StringArray* names);
int32_t dsqlGetNumOfTableRow (int db, int tableId);

int32_t dsqlCompareCueUpdated (const juce::String& stamp, int db, int32_t contentId);
int32_t dsqlCompareAnalysisUpdated (const juce::String& stamp, int db, int32_t contentId);
int32_t dsqlCompareTrackUpdated (const juce::String& stamp, int db, int32_t contentId);
int32_t dsqlGetUpdatedInfo (int db, int32_t contentId, juce::String* trackInfoStamp, juce::String* analysisStamp,
                            juce::String* cueStamp);

int32_t mst_get_content_link (int32_t contentId, int32_t* contentLink);
int32_t mst_get_analyzed (int32_t contentId, uint8_t* analysed);
bool mstContentExists (int32_t contentId);
int32_t mstSetContentLinkBit5 (int32_t contentId, int32_t* contentLink);
int32_t mstSetAnalysedBits (int32_t contentId);
int32_t mstGetModifiedBeatGridTracks (juce::Array<int32_t>* contentIds);
}
