/*
 * Reads list rows and their track rows from the library or a device. Most reads enter a
 * CellarSection first and leave it before logging or returning. Single rows go through
 * readOneList, which uses an index cursor when the database names an index and a row filter
 * otherwise. Child lists come from dsql_get_list_children, which collectDescendantLists calls
 * again for each folder it finds. Track reads and membership checks filter the song-list tables by
 * list or content ID, using the ColumnIn and ByteIn contexts for set membership, and image paths
 * are looked up only after the section has been left.
 */
#include "library/client/ListRows.h"

#include "library/client/Artwork.h"
#include "library/client/CellarAccess.h"
#include "library/client/Histories.h"

#include <set>

namespace db
{
namespace
{
// Filter context for rowFilterColumnIn: a row passes when its int32 in column is one of values;
// the array is borrowed and must outlive the select that uses it.
struct ColumnIn
{
    int32_t column;
    const juce::Array<int32_t>* values;
};

// Row filter callback whose context must point to a ColumnIn; it returns 1 for a match and 0
// otherwise, and the linear contains makes the cost per row grow with the size of values.
uint8_t rowFilterColumnIn (void* context, edb_dyn_Row row)
{
    const auto* c = static_cast<const ColumnIn*> (context);
    return c->values->contains (internalInt32 (row, c->column));
}

// Same as ColumnIn for a byte column; mstGetPlaylistCount uses it with the attribute in column 4.
struct ByteIn
{
    int32_t column;
    const juce::Array<uint8_t>* values;
};

uint8_t rowFilterByteIn (void* context, edb_dyn_Row row)
{
    const auto* c = static_cast<const ByteIn*> (context);
    return c->values->contains (internalByte (row, c->column));
}

/** The list row's six columns into row. */
void readListRow (edb_dyn_Row r, ListDataPlaylist& row, bool normalise)
{
    row.id = readInt32 (r, 0);
    row.order = readInt32 (r, 1);
    row.setName (readText (r, 2));
    row.imageId = readInt32 (r, 3);
    const uint8_t attribute = readByte (r, 4);
    // With normalise false the stored attribute byte is kept as it is: dsqlGetPlaylistData reads
    // it raw, while its Lite form and the other readers normalise it.
    row.attribute = normalise ? normalizeListAttribute (attribute) : attribute;
    row.parentId = readInt32 (r, 5);
}

// Maps list kind 2, 4 or 5 to the item kind stored on a row; every other kind, 3 included, gives
// 0.
int32_t itemKindOf (int kind)
{
    return kind == 2 ? ITEM_PLAYLIST
         : kind == 4 ? ITEM_HOT_CUE_BANK_LIST
         : kind == 5 ? ITEM_HISTORY : 0;
}

/** One list row by id: through the index where the database has one, else by filter. */
int32_t readOneList (const char* fn, int db, int kind, const char* table, const char* index, int32_t id,
                     ListDataPlaylist* row, bool normalise, bool lineWhenMissing)
{
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    RowSet rs;
    int32_t r = index != nullptr ? rs.cursor (table, index, nullptr, nullptr, { id })
                                 : rs.cursor (table, nullptr, rowFilterIdEquals, &id);
    if (r == 0)
    {
        int32_t error = 0;
        if (const edb_dyn_Row found = rs.next (error))
        {
            // History rows are read only through columns 0 and 1 (ID and name); the row's other
            // fields keep what the caller had put there.
            if (kind == 5)
            {
                row->id = readInt32 (found, 0);
                row->setName (readText (found, 1));
            }
            else
                readListRow (found, *row, normalise);
            row->itemKind = itemKindOf (kind);
        }
        else
        {
            // No row: r takes the read's error, which is 0 for a plain miss, so the row stays
            // untouched and 0 is returned; lineWhenMissing only adds a log line for that miss.
            r = error;
            if (r == 0 && lineWhenMissing)
                writeFailureLine (fn, " Select ERROR");
        }
    }
    rs.close();
    section.leave();
    // A failed cursor or read is logged once, after the section has been left.
    if (r != 0)
        writeFailureLine (fn, " Select ERROR");
    return r;
}

// Shared by both dsqlGetListData forms: it finds the table and index for kind, reads with the
// attribute normalised and no log line for a miss, and with withImage resolves the image path
// outside the section.
int32_t readListData (const char* fn, int db, int kind, int32_t id, ListDataPlaylist* row, bool withImage)
{
    const char* table = nullptr;
    const char* index = nullptr;
    dsql_get_list_table (db, kind, &table, &index);
    // -1 for a kind outside 2, 4 and 5, or for a db that has no table for the kind; tag lists
    // (kind 3) are not read here.
    if (table == nullptr || (kind != 2 && kind != 4 && kind != 5))
        return -1;
    int32_t r = readOneList (fn, db, kind, table, index, id, row, true, false);
    if (r == 0 && withImage && row->imageId != 0)
        r = dsql_get_image_path (db, row->imageId, row->imagePath);
    return r;
}
}

int32_t dsqlGetListData (int db, int kind, int32_t id, ListDataPlaylist* row)
{
    return readListData ("db::dsqlGetListData", db, kind, id, row, true);
}

int32_t dsqlGetListDataLite (int db, int kind, int32_t id, ListDataPlaylist* row)
{
    return readListData ("db::dsqlGetListDataLite", db, kind, id, row, false);
}

// Playlist-only read that keeps the raw attribute byte and adds the image path;
// dsqlGetPlaylistDataLite instead normalises the attribute, skips the image and logs a miss.
int32_t dsqlGetPlaylistData (int db, int32_t id, ListDataPlaylist* row)
{
    int32_t r = readOneList ("db::dsqlGetPlaylistData", db, 2, dsql_get_table_name (db, TABLE_PLAYLIST),
                             dsql_get_index_name (db, TABLE_PLAYLIST, INDEX_ID), id, row, false, false);
    if (r == 0 && row->imageId != 0)
        r = dsql_get_image_path (db, row->imageId, row->imagePath);
    return r;
}

int32_t dsqlGetPlaylistDataLite (int db, int32_t id, ListDataPlaylist* row)
{
    return readOneList ("db::dsqlGetPlaylistDataLite", db, 2, dsql_get_table_name (db, TABLE_PLAYLIST),
                        dsql_get_index_name (db, TABLE_PLAYLIST, INDEX_ID), id, row, true, true);
}

int32_t dsql_get_list_children (int db, int kind, int32_t parentId, ListRowArray* out, bool sortBySeq,
                                bool withImagePaths)
{
    static constexpr auto fn = "db::dsql_get_list_children";
    // Kind 5 is served only for the top level (parentId 0), by dsqlGetHistoryItem; history parents
    // other than 0, like kinds other than 2 and 4, return 0 and add nothing.
    if (kind == 5 && parentId == 0)
        return dsqlGetHistoryItem (db, 0, *out);
    if (kind != 2 && kind != 4)
        return 0;
    int32_t r = 0;
    {
        CellarSection section (fn);
        if (! section.entered())
            return section.error();
        RowSet rs;
        // Rows are appended to out, which is not cleared here; callers that need a fresh list
        // clear it first, as dsqlGetPlaylistItem does.
        r = rs.collect (dsql_get_table_name (db, kind == 2 ? TABLE_PLAYLIST : TABLE_HOT_CUE_BANKLIST), nullptr,
                        rowFilterParentEquals, &parentId);
        // Column 1 is the SEQ, so with sortBySeq the children come back in display order.
        if (r == 0 && sortBySeq)
            r = rs.sort ({ 1 });
        for (int32_t error = 0; r == 0;)
        {
            const edb_dyn_Row row = rs.next (error);
            if (row == nullptr)
            {
                r = error;
                break;
            }
            auto* list = out->add (new ListDataPlaylist());
            readListRow (row, *list, true);
            list->itemKind = itemKindOf (kind);
        }
        rs.close();
        section.leave();
        if (r != 0)
            writeFailureLine (fn, " Select ERROR");
    }
    // Image paths are looked up after the section is left, for every row in out with an imageId,
    // including rows that were there before this call; r then holds the last lookup's result.
    if (withImagePaths)
        for (auto* list : *out)
            if (list->imageId != 0)
                r = dsql_get_image_path (db, list->imageId, list->imagePath);
    return r;
}

int32_t dsqlGetListChildren (int db, int tableId, int32_t parentId, juce::Array<int32_t>* ids)
{
    static constexpr auto fn = "db::dsqlGetListChildren";
    // Only the playlist and hot cue bank list tables are accepted, any other table ID gives -1;
    // the IDs are appended sorted by column 1, the SEQ.
    if (tableId != TABLE_PLAYLIST && tableId != TABLE_HOT_CUE_BANKLIST)
        return -1;
    return selectRows (
        fn, dsql_get_table_name (db, tableId), rowFilterParentEquals, &parentId, { 1 },
        [ids] (edb_dyn_Row row) { ids->add (readInt32 (row, 0)); }, 1);
}

int32_t dsqlGetPlaylistItem (int db, int32_t parentId, ListRowArray* out)
{
    // A non-empty out is logged as a warning and cleared, so the result holds only this parent's
    // children, sorted by SEQ and with image paths.
    if (! out->isEmpty())
    {
        writeFailureLine ("db::dsqlGetPlaylistItem", " Warning:Playlist is not empty", db);
        out->clear();
    }
    return dsql_get_list_children (db, 2, parentId, out, true, true);
}

int32_t dsqlGetHCBListItem (int db, int32_t parentId, ListRowArray* out)
{
    // Same contract as dsqlGetPlaylistItem, for hot cue bank lists (kind 4).
    if (! out->isEmpty())
    {
        writeFailureLine ("db::dsqlGetHCBListItem", " Warning:HCBList is not empty", db);
        out->clear();
    }
    return dsql_get_list_children (db, 4, parentId, out, true, true);
}

// Appends every list below parentId. Each pass appends the children of p, then takes as the next p
// the first not yet expanded folder among the rows added since start. Example: parentId has A
// (folder), B and C (folder); pass 1 adds A, B, C and picks A; pass 2 adds A's child folder A1
// after C and picks C, which comes before A1; pass 3 adds C's children and picks A1. So out
// follows expansion order, not depth first.
int32_t collectDescendantLists (int db, int kind, int32_t parentId, ListRowArray* out, bool sortBySeq,
                                bool withImagePaths)
{
    const int start = out->size();
    // visited holds the IDs of expanded folders, so each folder is expanded at most once, even
    // when parent links form a loop; rows already in out before the call are never expanded.
    std::set<int32_t> visited;
    int32_t p = parentId;
    int32_t r = 0;
    for (;;)
    {
        r = dsql_get_list_children (db, kind, p, out, sortBySeq, withImagePaths);
        // The first failing child read ends the walk; rows appended so far stay in out.
        if (r != 0)
            break;
        bool found = false;
        // Each pass rescans from start, so the work grows with the number of rows times the number
        // of folders.
        for (int i = start; i < out->size(); ++i)
        {
            const auto* row = (*out)[i];
            if (row->isFolder() && visited.count (row->id) == 0)
            {
                p = row->id;
                found = true;
                break;
            }
        }
        if (! found)
            break;
        visited.insert (p);
    }
    return r;
}

int32_t collectDescendantListsWithImages (int db, int kind, int32_t parentId, ListRowArray* out)
{
    return collectDescendantLists (db, kind, parentId, out, true, true);
}

int32_t collectHistoryLists (int32_t parentId, bool recursive, bool sortFlag, ListRowArray* out, bool skipFolders)
{
    ListRowArray tmp;
    int32_t r = dsql_get_history_child (parentId, sortFlag, tmp);
    if (r != 0)
        return r;
    for (const auto* row : tmp)
    {
        // With skipFolders, folders are left out of out, but with recursive they are still
        // descended into, so the lists inside them are kept.
        if (! (skipFolders && row->isFolder()))
            out->add (new ListDataPlaylist (*row));
        if (recursive && row->isFolder())
            if ((r = collectHistoryLists (row->id, recursive, sortFlag, out, skipFolders)) != 0)
                return r;
    }
    return 0;
}

// Counts the playlist's track rows and, when contentIds is given, appends their content IDs in
// track-number order; *count is 0 whenever the read fails.
int32_t dsqlGetPlaylistTrack (int db, int32_t playlistId, int32_t* count, juce::Array<int32_t>* contentIds)
{
    static constexpr auto fn = "db::dsqlGetPlaylistTrack";
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    const char* table = dsql_get_table_name (db, TABLE_SONG_PLAYLIST);
    const char* index = dsql_get_index_name (db, TABLE_SONG_PLAYLIST, INDEX_ID);
    RowSet rs;
    int32_t n = 0;
    int32_t r = index != nullptr ? rs.collect (table, index, nullptr, nullptr, { playlistId })
                                 : rs.collect (table, nullptr, rowFilterIdEquals, &playlistId);
    if (r == 0)
        r = rs.count (n);
    *count = r == 0 ? n : 0;
    // With contentIds null only the count is wanted, so there is no sort and no walk over the
    // rows.
    if (r == 0 && n > 0 && contentIds != nullptr)
    {
        // Column 2 is the track number and column 1 the content ID.
        r = rs.sort ({ 2 });
        for (int32_t i = 0, error = 0; r == 0 && i < n; ++i)
        {
            const edb_dyn_Row row = rs.next (error);
            if (row == nullptr)
            {
                // Running out of rows before n have been read, with no error reported, is turned
                // into -1.
                r = error != 0 ? error : -1;
                break;
            }
            contentIds->add (readInt32 (row, 1));
        }
    }
    rs.close();
    section.leave();
    if (r != 0)
        writeFailureLine (fn, " Select ERROR");
    return r;
}

int32_t dsqlGetHCBListTrack (int db, int32_t listId, juce::Array<int32_t>* contentIds, juce::Array<int32_t>* cueIds,
                             juce::Array<int32_t>* trackNumbers)
{
    static constexpr auto fn = "db::dsqlGetHCBListTrack";
    // All three arrays are cleared and then filled in step, sorted by track number, so index i in
    // each of them describes the same row.
    contentIds->clear();
    cueIds->clear();
    trackNumbers->clear();
    return selectRows (fn, dsql_get_table_name (db, TABLE_SONG_HOT_CUE_BANKLIST), rowFilterIdEquals, &listId, { 2 },
                       [contentIds, cueIds, trackNumbers] (edb_dyn_Row row) {
                           contentIds->add (readInt32 (row, 1));
                           trackNumbers->add (readInt32 (row, 2));
                           cueIds->add (readInt32 (row, 3));
                       });
}

int32_t mstGetTaglistTrack (juce::Array<int32_t>* contentIds, int mode)
{
    static constexpr auto fn = "db::mstGetTaglistTrack";
    if (! contentIds->isEmpty())
    {
        writeFailureLine (fn, " Warning:Taglist is not empty");
        contentIds->clear();
    }
    // Reads the whole library tag list table; mode 1 sorts by column 0, the content ID that is
    // collected, and any other mode by column 1.
    return selectAllRows (fn, "djmdSongTagList", nullptr, nullptr, { mode == 1 ? 0 : 1 },
                          [contentIds] (edb_dyn_Row row) { contentIds->add (readInt32 (row, 0)); });
}

// True when the content ID appears in a playlist, a hot cue bank list or a history. False when it
// appears in none of them, when the section cannot be entered, or when no table could be searched.
bool dsqlExistsInAnyOfLists (int db, int32_t contentId)
{
    static constexpr auto fn = "db::dsqlExistsInAnyOfLists";
    CellarSection section (fn);
    if (! section.entered())
        return false;
    // The content ID sits in column 1 of the two list-track tables and in column 2 of the history
    // table; rowFilterColumnEquals takes the column and the value as a pair.
    const struct { int32_t table, column; } places[] = { { TABLE_SONG_PLAYLIST, 1 }, { TABLE_SONG_HOT_CUE_BANKLIST, 1 },
                                                         { TABLE_SONG_HISTORY, 2 } };
    bool failed = false, found = false;
    for (const auto& place : places)
    {
        int32_t context[] = { place.column, contentId };
        RowSet rs;
        // A table whose cursor fails is skipped and noted, so a hit in a later table still returns
        // true; the error line is written only when nothing was found.
        if (rs.cursor (dsql_get_table_name (db, place.table), nullptr, rowFilterColumnEquals, context) != 0)
        {
            failed = true;
            continue;
        }
        int32_t error = 0;
        // The first row is enough; a read error at this point counts as not found.
        if (rs.next (error) != nullptr)
        {
            found = true;
            break;
        }
    }
    section.leave();
    if (failed && ! found)
        writeFailureLine (fn, " Select ERROR");
    return found;
}

// Appends the IDs of playlists that hold any of contentIds, without duplicates, without clearing
// playlistIds first, and unsorted.
int32_t dsqlGetBelongPlaylist (int db, const juce::Array<int32_t>& contentIds, juce::Array<int32_t>* playlistIds)
{
    static constexpr auto fn = "db::dsqlGetBelongPlaylist";
    ColumnIn filter { 1, &contentIds };
    return selectAllRows (fn, dsql_get_table_name (db, TABLE_SONG_PLAYLIST), rowFilterColumnIn, &filter, {},
                          [playlistIds] (edb_dyn_Row row) { playlistIds->addIfNotAlreadyThere (readInt32 (row, 0)); });
}

// Library-only form for one track: it clears playlistIds and lists the playlist IDs sorted, one
// entry for each matching row, without removing repeats.
int32_t mstGetBelongPlaylist (int32_t contentId, juce::Array<int32_t>* playlistIds)
{
    static constexpr auto fn = "db::mstGetBelongPlaylist";
    playlistIds->clear();
    int32_t context[] = { 1, contentId };
    return selectAllRows (fn, "djmdSongPlaylist", rowFilterColumnEquals, context, { 0 },
                          [playlistIds] (edb_dyn_Row row) { playlistIds->add (readInt32 (row, 0)); });
}

// A failed cursor and an absent row both give false.
bool mstIsRegistertedTaglist (int32_t contentId)
{
    CellarSection section ("db::mstIsRegistertedTaglist");
    if (! section.entered())
        return false;
    RowSet rs;
    if (rs.cursor ("djmdSongTagList", nullptr, rowFilterIdEquals, &contentId) != 0)
        return false;
    int32_t error = 0;
    return rs.next (error) != nullptr;
}

// Looks for a child of parentId whose name equals name as stored UTF-16 text, compared code unit
// by code unit. On a match it writes SEQ and attribute and returns the row's ID. 0 means no match,
// an unsupported kind, a failed read or a section that could not be entered, and seq and attribute
// are then left unchanged.
int32_t dsqlExistsListName (int db, int kind, int32_t parentId, const juce::String& name, uint8_t* attribute,
                            int32_t* seq)
{
    static constexpr auto fn = "db::dsqlExistsListName";
    if (kind != 2 && kind != 4)
        return 0;
    const auto wanted = toDatabaseText (name);
    CellarSection section (fn);
    if (! section.entered())
        return 0;
    RowSet rs;
    int32_t n = 0;
    int32_t r = rs.collect (dsql_get_table_name (db, kind == 2 ? TABLE_PLAYLIST : TABLE_HOT_CUE_BANKLIST), nullptr,
                            rowFilterParentEquals, &parentId);
    if (r == 0)
        r = rs.count (n);
    for (int32_t i = 0, error = 0; r == 0 && i < n; ++i)
    {
        const edb_dyn_Row row = rs.next (error);
        if (row == nullptr)
        {
            r = error != 0 ? error : -1;
            break;
        }
        uint8_t copied = 0;
        // The column value may be a heap copy; copied says whether it has to be released with
        // DeleteDllHeap after the comparison.
        const auto* stored = static_cast<const char16_t*> (edb_dyn_GetColumnValue_ (row, 2, &copied));
        // A null stored name matches only an empty wanted name.
        const bool same = stored != nullptr ? std::u16string (stored) == wanted : wanted.empty();
        if (copied != 0)
            DeleteDllHeap (const_cast<char16_t*> (stored));
        if (same)
        {
            *seq = readInt32 (row, 1);
            *attribute = readByte (row, 4);
            return readInt32 (row, 0);
        }
    }
    rs.close();
    section.leave();
    if (r != 0)
        writeFailureLine (fn, " Select ERROR");
    return 0;
}

// Counts library playlist rows whose raw attribute byte (column 4) is one of attributes; an empty
// set, a failed read or a section not entered all give 0.
int32_t mstGetPlaylistCount (const juce::Array<uint8_t>& attributes)
{
    if (attributes.isEmpty())
        return 0;
    static constexpr auto fn = "db::mstGetPlaylistCount";
    CellarSection section (fn);
    if (! section.entered())
        return 0;
    ByteIn filter { 4, &attributes };
    RowSet rs;
    if (rs.collect ("djmdPlaylist", nullptr, rowFilterByteIn, &filter) != 0)
    {
        writeFailureLine (fn, " Select ERROR");
        return 0;
    }
    int32_t n = 0;
    return rs.count (n) == 0 ? n : 0;
}
}
