#pragma once
#include <juce_core/juce_core.h>

#include "library/model/ListDataPlaylist.h"

#include <cstdint>

/*  ListRows.h: reading list rows (playlists, folders, hot cue bank lists, histories) and their
    track rows from the library (db 0) or a device (db 1, inside its device scope). List kinds:
    2 playlist or folder, 3 tag list (library only), 4 hot cue bank list, 5 history. A list's
    SEQ counts from 0, a track's position from 1. A row not found is no error: the target stays
    as it was and the result is 0.  */
namespace db
{
using ListRowArray = juce::OwnedArray<ListDataPlaylist>;

int32_t dsqlGetListData (int db, int kind, int32_t id, ListDataPlaylist* row);
int32_t dsqlGetListDataLite (int db, int kind, int32_t id, ListDataPlaylist* row);
int32_t dsqlGetPlaylistData (int db, int32_t id, ListDataPlaylist* row);
int32_t dsqlGetPlaylistDataLite (int db, int32_t id, ListDataPlaylist* row);

int32_t dsql_get_list_children (int db, int kind, int32_t parentId, ListRowArray* out, bool sortBySeq,
                                bool withImagePaths);
int32_t dsqlGetListChildren (int db, int tableId, int32_t parentId, juce::Array<int32_t>* ids);
int32_t dsqlGetPlaylistItem (int db, int32_t parentId, ListRowArray* out);
int32_t dsqlGetHCBListItem (int db, int32_t parentId, ListRowArray* out);
int32_t collectDescendantLists (int db, int kind, int32_t parentId, ListRowArray* out, bool sortBySeq,
                                bool withImagePaths);
int32_t collectDescendantListsWithImages (int db, int kind, int32_t parentId, ListRowArray* out);
/** The library's history tree below parentId, depth first (a folder before its contents). */
int32_t collectHistoryLists (int32_t parentId, bool recursive, bool sortFlag, ListRowArray* out, bool skipFolders);

int32_t dsqlGetPlaylistTrack (int db, int32_t playlistId, int32_t* count, juce::Array<int32_t>* contentIds);
int32_t dsqlGetHCBListTrack (int db, int32_t listId, juce::Array<int32_t>* contentIds, juce::Array<int32_t>* cueIds,
                             juce::Array<int32_t>* trackNumbers);
int32_t mstGetTaglistTrack (juce::Array<int32_t>* contentIds, int mode);

bool dsqlExistsInAnyOfLists (int db, int32_t contentId);
int32_t dsqlGetBelongPlaylist (int db, const juce::Array<int32_t>& contentIds, juce::Array<int32_t>* playlistIds);
int32_t mstGetBelongPlaylist (int32_t contentId, juce::Array<int32_t>* playlistIds);
bool mstIsRegistertedTaglist (int32_t contentId);
int32_t dsqlExistsListName (int db, int kind, int32_t parentId, const juce::String& name, uint8_t* attribute,
                            int32_t* seq);
int32_t mstGetPlaylistCount (const juce::Array<uint8_t>& attributes);
}
