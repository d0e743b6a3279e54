#pragma once
/*  ListOrdering.h: the ordering bodies that the library and the device database share, each
    run on one database's tables (named by a table set). Every body is a writing body: one
    transaction of its own, or a step of the caller's.

    Orders kept:
    - a list or folder stands at SEQ among the rows with its PARENTID; a move shifts the
      siblings between the old and the new position so that their order is kept, and stores
      the new position as given (no check against the number of children);
    - playlist entries are numbered by TRACKNO from 1 within their playlist;
    - enabled sort and category items stand at SEQ 1..n in menu order, disabled ones at 0.
      A category is enabled when DISABLE is 0; a sort item when bit 0 of DISABLE is clear,
      bit 1 marking the one sort item whose column is the sub column. SEQ and DISABLE are
      8-bit values and compare as such.
    A body that refuses (an id outside the table's range, an item in the wrong state) writes
    nothing, makes its message the last-error text and answers -1 with nothing pending.  */
#include <cstdint>

#include "cellar/engine/edb_proc.h"

namespace cellar::proc
{
/** A playlist or hot cue bank list table. */
struct ListTable
{
    const char* table;
    const char* idIndex;      ///< the hash index on ID, or null when the rows are found by a scan
};

/** Moves a list to (parentId, seq). `closeAndOpen` always closes the gap under the old parent
    and makes room under the new one, also within one parent (the order comes out the same);
    otherwise a move within one parent shifts only the rows between the two positions. */
int16_t moveList (edb_ProcFrame* frame, const char* procedure, const ListTable& lists, bool closeAndOpen,
                  int32_t id, int32_t parentId, int32_t seq);

/** The playlist entry tables of one database and their remove and insert steps. */
struct PlaylistEntries
{
    const char* table;                 ///< (PLAYLISTID, CONTENTID, TRACKNO)
    const char* playlistTable;         ///< the playlists whose entries are renumbered
    const char* trackNoIndex;          ///< the ordered index on TRACKNO
    int16_t (*removeEntry) (edb_ProcFrame*, int32_t playlistId, int32_t trackNo);
    int16_t (*insertEntry) (edb_ProcFrame*, int32_t playlistId, int32_t contentId, int32_t trackNo);
};

/** Moves the entry at trackNo to newTrackNo, counted after its removal. No entry at trackNo
    fails with no data. */
int16_t moveTrackWithinPlaylist (edb_ProcFrame* frame, const char* procedure, const PlaylistEntries& entries,
                                 int32_t playlistId, int32_t trackNo, int32_t newTrackNo);
/** Numbers the entries of every playlist that has a gap 1..n again, in their order. */
int16_t closePlaylistGaps (edb_ProcFrame* frame, const char* procedure, const PlaylistEntries& entries);
/** Puts another content into the entries at (playlistId, trackNo). */
int16_t setPlaylistEntryContent (edb_ProcFrame* frame, const char* procedure, const PlaylistEntries& entries,
                                 int32_t playlistId, int32_t contentId, int32_t trackNo);

/** A browse menu item table (DJ?DSORT or DJ?DCATEGORY). */
struct MenuItemTable
{
    const char* table;
    bool sort;                ///< DISABLE is a set of bits (sort) rather than 0 or 1 (category)
};

/** The menu item procedures, each with its own refusal texts. */
enum class MenuItemChange { move, enable, disable };

int16_t changeMenuItem (edb_ProcFrame* frame, const char* procedure, const MenuItemTable& items,
                        MenuItemChange change, int32_t id, int8_t seq = 0);
/** Marks or (when it is marked) unmarks the sort item as the sub column; other marks go. */
int16_t setSubColumn (edb_ProcFrame* frame, const char* procedure, const char* sortTable, int32_t id);
/** Unmarks every sort item. */
int16_t resetSubColumn (edb_ProcFrame* frame, const char* procedure, const char* sortTable);
}
