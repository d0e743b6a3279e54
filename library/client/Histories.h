#pragma once
#include <juce_core/juce_core.h>

#include "library/model/ListDataPlaylist.h"

#include <cstdint>

/*  Histories.h: play histories. The library keeps a tree of histories and folders in
    djedHistory (SEQ from 0 per parent, DATECREATED "yyyy-mm-dd hh:mm:ss" local time) with
    their tracks in djedSongHistory (TRACKNO 1..n without gaps); one of them is mirrored into
    the memory-only djmdHistory/djmdSongHistory. Devices keep flat histories in djdbHistory and
    djdbSongHistory. Every change of several rows is one transaction.  */
namespace db
{
using HistoryRowArray = juce::OwnedArray<ListDataPlaylist>;

int32_t extAddNewHistory (const juce::String& name, int8_t attribute, int32_t parentId, int64_t creationTime);
int extAddTrackToHistory (int32_t historyId, const juce::Array<int>& contentIds);
int extUpdateHistoryTrack (int32_t historyId, const juce::Array<int>& contentIds);
int extGetHistoryTrack (int32_t historyId, juce::Array<int>& contentIds);
int extDeleteTracksFromHistory (int32_t historyId, const juce::Array<int>& trackNumbers, bool refreshInMemory);
int extTrackCascadeDeleteFromHistory (int32_t contentId, int32_t mirroredHistoryId);
int extDeleteHistory (int32_t historyId, HistoryRowArray& removed, bool isMirrored);
int extGetHistoryItemInfo (int32_t historyId, ListDataPlaylist* row);
int extGetHistoryItemIncludeTrack (int32_t contentId, HistoryRowArray& rows);
int extGetAllHistoryItem (HistoryRowArray& rows, bool historiesOnly);
int extGetHistoryItem (int32_t parentId, HistoryRowArray& rows);

// Inside the caller's section.
int ext_dsql_get_historyInfo (int32_t historyId, uint32_t* order, juce::String* name, uint8_t* attribute,
                              int32_t* parentId, int64_t* creationTime);
int ext_dsql_get_history_songList (int32_t historyId, juce::Array<int>& contentIds);
int ext_dsql_reorder_songHistory (int32_t historyId);
int ext_dsql_delete_songHistoryByOrder (int32_t historyId, const juce::Array<int>& trackNumbers);
int dsql_get_history_child (int32_t parentId, bool sorted, HistoryRowArray& rows);
int32_t mst_get_history_id();
int mst_load_song_history (int32_t historyId);

int dsqlGetHistoryItem (int kind, int32_t parentId, HistoryRowArray& rows);
int dsqlGetHistoryTrack (int kind, int32_t historyId, juce::Array<int>& contentIds);
void devEmptySongHistory();
int devGetNumOfHistory();
}
