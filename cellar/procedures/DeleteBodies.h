#pragma once
/*  DeleteBodies.h: the delete bodies that the library and the device database share, each run
    on one database's tables, in the caller's frame: one transaction of their own, or a step of
    the caller's.

    Side rows (genre, artist, album, label, key, image) are shared by every row that refers to
    them and go only when nothing refers to them any more; a side row that is already gone is
    nothing to remove, so a dangling id never blocks removing or changing the rows that point at
    it. Rows are collected before anything is changed, so no cursor walks a table that the same
    call is writing.  */
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "cellar/engine/edb_proc.h"
#include "cellar/procedures/ProcCursor.h"

namespace cellar::proc
{
/** A column of another table that refers to a side row. */
struct Reference
{
    const char* table;
    int32_t column;
};

/** A side row table and what keeps its rows. */
struct SideTable
{
    const char* procedure;
    const char* table;
    const char* index;                 ///< its id index
    std::vector<Reference> references;
    int16_t keptForZero;               ///< the answer for id 0 (no row is read or removed)
    int16_t keptInUse;                 ///< the answer for a row something still refers to
};

/** Removes the side row when nothing refers to it: 0 removed (or gone already), otherwise the
    table's kept answers. */
int16_t deleteUnusedSideRow (edb_ProcFrame* frame, const SideTable& side, int32_t id);

/** The albums of one database and the deletes of what an album refers to. */
struct AlbumDeletes
{
    const char* procedure;
    const char* albumTable;
    const char* albumIndex;
    const char* contentTable;
    int16_t (*deleteArtist) (edb_ProcFrame*, int32_t id);
    int32_t (*deleteImage) (edb_ProcFrame*, int32_t id);
};

/** Removes an album no track uses (-1 for one in use or id 0), and offers its album artist and
    artwork to their deletes, which keep them while anything else uses them. */
int16_t deleteUnusedAlbum (edb_ProcFrame* frame, const AlbumDeletes& albums, int32_t id);

/** Every row the test keeps, as one body. */
int16_t deleteRowsWhere (edb_ProcFrame* frame, const char* procedure, const char* table, RowTest test);

/** A history (ID, NAME) and its entries (HISTORYID first). */
int16_t deleteHistory (edb_ProcFrame* frame, const char* procedure, const char* historyTable,
                       const char* entryTable, int32_t id);

/** PARENTID, SEQ and IMAGEID of a playlist or hot cue bank list row. */
struct ListRow
{
    int32_t parentId = 0, seq = 0, imageId = 0;
};

/** The first list row with that id (through the id index when one is given, else by a scan):
    false, with no data raised, when there is none. */
bool readListRow (edb_ProcFrame* frame, const char* table, const char* idIndex, int32_t id, ListRow& out);

/** The children of a folder by SEQ, fixed before any goes: their ids and whether each is a
    folder. */
std::vector<std::pair<int32_t, bool>> childrenOf (edb_ProcFrame* frame, const char* table, int32_t folderId);

/** A playlist or hot cue bank list folder tree of one database. */
struct FolderTables
{
    const char* procedure;          ///< the folder delete body
    const char* table;
    const char* idIndex;            ///< how a folder's own row is found and removed (null: a scan)
    const char* parentProcedure;    ///< the parent lookup, whose failures carry this name
    const char* parentIndex;        ///< how the parent lookup finds a folder (null: a scan)
    int16_t (*deleteList) (edb_ProcFrame*, int32_t id, bool renumber);
    /** Whether a list child whose id was already entered as a folder is passed over as well;
        otherwise it is removed as a list. */
    bool passOverListsMetAgain;
};

/** Removes a folder and everything under it, depth first in SEQ order, and closes up the
    folder's later siblings; its own children go without renumbering one another. A folder met
    again (PARENTID links that run in a circle) is passed over, so a damaged file is removed as
    far as it reaches instead of being walked forever. */
int16_t deleteFolderTree (edb_ProcFrame* frame, const FolderTables& folders, int32_t id);

/** The playlist and hot cue bank list tables of one database and the deletes of what their
    rows refer to. */
struct ListTables
{
    const char* playlistProcedure;     ///< the single playlist delete body
    const char* playlists;
    const char* playlistIndex;
    const char* playlistEntries;
    const char* hotCueProcedure;       ///< the single hot cue bank list delete body
    const char* hotCueBanklists;       ///< found by a scan
    const char* hotCueEntries;
    int16_t (*deleteCue) (edb_ProcFrame*, int32_t id);
    int32_t (*deleteImage) (edb_ProcFrame*, int32_t id);
};

/** Removes one playlist with its entries, whatever its ATTRIBUTE (a folder's children stay),
    and offers its artwork to the image delete; with `renumber` its later siblings close up. No
    such playlist fails with no data. */
int16_t deletePlaylistRow (edb_ProcFrame* frame, const ListTables& lists, int32_t id, bool renumber);

/** Removes one hot cue bank list with its entries and their cues, and offers its artwork to
    the image delete; with `renumber` its later siblings close up. No such list fails with no
    data. */
int16_t deleteHotCueBanklistRow (edb_ProcFrame* frame, const ListTables& lists, int32_t id, bool renumber);

/** Removes every hot cue bank list entry of a track with its cue, the last slot first: 0, or
    `noEntry` when the track is in no list. */
int16_t deleteTrackFromHotCueBanklists (edb_ProcFrame* frame, const char* procedure, const ListTables& lists,
                                        int32_t contentId, int16_t noEntry);

/** Empties the slot trackNo of a hot cue bank list and removes its cue; an empty slot fails
    with no data. */
int16_t deleteHotCueSlot (edb_ProcFrame* frame, const char* procedure, const ListTables& lists, int32_t listId,
                          int32_t trackNo);
}
