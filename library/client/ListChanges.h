#pragma once
#include <juce_core/juce_core.h>

#include "library/model/ListDataPlaylist.h"

#include <cstdint>

/*  ListChanges.h: deleting lists with everything below them, deleting, adding and renumbering
    their track rows, renumbering sibling lists and renewing a device playlist's ID. Every
    operation that writes more than one row is one transaction: a failure half-way leaves the
    database as it was. Positions of tracks count from 1, SEQ of lists from 0.  */
namespace db
{
using ListRowArray = juce::OwnedArray<ListDataPlaylist>;

int32_t dsqlDeleteList (int db, const ListDataPlaylist& list, ListRowArray* removed,
                        juce::Array<int32_t>* removedContentIds, juce::Array<int32_t>* removedCueIds);
// Inside the caller's section.
int32_t dsql_delete_lists (int db, int kind, ListRowArray& rows);
int32_t dsql_delete_listsongs (int db, int kind, ListRowArray& rows, juce::Array<int32_t>* contentIds);
int32_t dsql_get_hcbl_cue_ids (int db, ListRowArray& rows, juce::Array<int32_t>* cueIds);
int32_t dsql_renumber_as_delete_children (int db, int kind, int32_t parentId);

int32_t dsqlDeleteTracksFromList (int db, int kind, int32_t listId, const juce::Array<int32_t>& positions,
                                  juce::Array<int32_t>* removedContentIds);
int32_t dsqlDeleteAllTracksFromPlaylist (int db, const juce::Array<int32_t>& playlistIds,
                                         juce::Array<int32_t>* removedContentIds);
int32_t dsqlAddMultiTracksToPlaylist (int db, int32_t playlistId, const juce::Array<int32_t>& contentIds, int32_t count,
                                      int32_t firstTrackNo);
int32_t mstAddMultiTracksToTagList (const juce::Array<int32_t>& contentIds, int32_t count, int16_t firstTrackNo);
int32_t dsqlRenumberListOrder (int db, int tableId, int32_t parentId, const juce::Array<int32_t>& childIds);
int32_t dsqlRenumberPlaylistTrack (int db, int32_t playlistId, const juce::Array<int32_t>& contentIds);
int32_t mstRenumberTaglistTrack (const juce::Array<int32_t>& contentIds);
/** The new ID (the lowest free one from 1 to 16383), or 0 when nothing was changed. */
int32_t devRenewModifiedPlaylistID (int32_t oldId);
}
