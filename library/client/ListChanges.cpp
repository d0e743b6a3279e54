/*
 * Deletes, inserts and renumbers list rows and their track rows through the edb_dyn row API, in
 * the library and device databases. The dsqlX, mstX and devX entry points enter a CellarSection
 * first; the dsql_ helpers do not, and run inside their caller's section. Changes to several rows
 * go through one Transaction, whose finish turns the step results into the return value. Where a
 * table has an index, rows are reached by key. Otherwise a row filter from the anonymous namespace
 * scans the table and matches the key itself, taking a context struct through a void pointer and
 * sometimes collecting values from the rows it picks. Results are 0 on success and nonzero
 * otherwise, except devRenewModifiedPlaylistID, which returns the new ID or 0.
 */
#include "library/client/ListChanges.h"

#include "library/client/CellarAccess.h"
#include "library/client/ListRows.h"

#include <algorithm>

namespace db
{
namespace
{
// Device playlist IDs stay below this value, so devRenewModifiedPlaylistID only hands out IDs from
// 1 to 16383.
constexpr int32_t DEVICE_PLAYLIST_ID_LIMIT = 16384;

struct SongColumns
{
    int32_t order, content;
};

/** The order and content columns of a list kind's track rows. Both SongHistory tables hold
    HISTORYID, SEQ, CONTENTID, ONAIR, so histories use SEQ and CONTENTID in either database. */
SongColumns songColumns (int kind)
{
    return kind == 5 ? SongColumns { 1, 2 } : SongColumns { 2, 1 };
}

struct IdIn
{
    const std::vector<int32_t>* ids;
};

// Matches rows whose col 0 is in the list by a linear search per row, so a scan costs rows times
// IDs.
uint8_t rowFilterIdIn (void* c, edb_dyn_Row row)
{
    const auto& ids = *static_cast<const IdIn*> (c)->ids;
    return std::find (ids.begin(), ids.end(), internalInt32 (row, 0)) != ids.end();
}

/** Rows whose col 0 is listed (or any row through an index that did the picking), collecting
    the content column of each into out. */
struct CollectContent
{
    const std::vector<int32_t>* ids;   // null: every row the index found
    int32_t contentColumn;
    juce::Array<int32_t>* out;
};

// Returns 1 to pick the row. With ids null it picks every row the index offers. Each content ID is
// added once, even when a track sits in several of the lists.
uint8_t rowFilterCollectContent (void* c, edb_dyn_Row row)
{
    auto* s = static_cast<CollectContent*> (c);
    if (s->ids != nullptr && std::find (s->ids->begin(), s->ids->end(), internalInt32 (row, 0)) == s->ids->end())
        return 0;
    if (s->out != nullptr)
        s->out->addIfNotAlreadyThere (internalInt32 (row, s->contentColumn));
    return 1;
}

struct ListPositions
{
    int32_t listId, orderColumn;
    const juce::Array<int32_t>* positions;
    int32_t contentColumn;
    juce::Array<int32_t>* out;
};

// Picks the track rows of one list whose order value is among positions, collecting their content
// IDs.
uint8_t rowFilterListPositions (void* c, edb_dyn_Row row)
{
    auto* s = static_cast<ListPositions*> (c);
    if (internalInt32 (row, 0) != s->listId)
        return 0;
    // The {1, 2} layout is the one songColumns gives kind 5, whose order is read as 16 bits; every
    // other layout reads a 32-bit order.
    const int32_t order = s->orderColumn == 1 && s->contentColumn == 2 ? internalInt16 (row, 1) : internalInt32 (row, s->orderColumn);
    if (! s->positions->contains (order))
        return 0;
    if (s->out != nullptr)
        s->out->addIfNotAlreadyThere (internalInt32 (row, s->contentColumn));
    return 1;
}

struct ListOrder
{
    int32_t listId, orderColumn, value;
    bool shortOrder;
};

// Matches one track row by list ID and its current order value; shortOrder selects the 16-bit read
// used for kind 5.
uint8_t rowFilterListOrder (void* c, edb_dyn_Row row)
{
    const auto* s = static_cast<const ListOrder*> (c);
    const int32_t order = s->shortOrder ? internalInt16 (row, s->orderColumn) : internalInt32 (row, s->orderColumn);
    return internalInt32 (row, 0) == s->listId && order == s->value;
}

struct ParentIdSeq
{
    int32_t parent, id, seq;
};

// Picks a child by parent (col 5) and ID (col 0) only when its col 1 differs from the new seq, so
// rows already in place are not rewritten.
uint8_t rowFilterCol5Col0NotCol1 (void* c, edb_dyn_Row row)
{
    const auto* s = static_cast<const ParentIdSeq*> (c);
    return internalInt32 (row, 5) == s->parent && internalInt32 (row, 0) == s->id && internalInt32 (row, 1) != s->seq;
}

struct TrackSlot
{
    int32_t playlistId, trackNo, contentId;
};

// Picks the row at one track number of a playlist only when its content differs, so slots already
// holding the wanted track are left alone.
uint8_t rowFilterTrackSlotDiffers (void* c, edb_dyn_Row row)
{
    const auto* s = static_cast<const TrackSlot*> (c);
    return internalInt32 (row, 0) == s->playlistId && internalInt32 (row, 2) == s->trackNo
        && internalInt32 (row, 1) != s->contentId;
}

uint8_t rowFilterCol1Short (void* c, edb_dyn_Row row)
{
    return internalInt16 (row, 1) == *static_cast<const int16_t*> (c);
}

// The unsigned compare also drops negative IDs, which become values above the limit.
uint8_t rowFilterIdBelow (void* c, edb_dyn_Row row)
{
    return uint32_t (internalInt32 (row, 0)) < *static_cast<const uint32_t*> (c);
}

struct CaptureImagePath
{
    int32_t id;
    juce::String* path;
};

// Copies the matched image row's col 1 text into path before the row is deleted, so the caller
// keeps the path of each removed image.
uint8_t rowFilterCaptureImagePath (void* c, edb_dyn_Row row)
{
    auto* s = static_cast<CaptureImagePath*> (c);
    if (internalInt32 (row, 0) != s->id)
        return 0;
    *s->path = readText (row, 1);
    return 1;
}

// The pointers point into keys, so the caller's vector must outlive every use of the result and
// must not be resized in the meantime.
std::vector<const void*> pointersTo (const std::vector<int32_t>& keys)
{
    std::vector<const void*> p;
    for (const int32_t& k : keys)
        p.push_back (&k);
    return p;
}

// Folders carry no track rows, so track deletes pass foldersToo false; list deletes pass true to
// remove folder rows as well.
std::vector<int32_t> listIds (const ListRowArray& rows, bool foldersToo)
{
    std::vector<int32_t> ids;
    for (const auto* row : rows)
        if (foldersToo || ! row->isFolder())
            ids.push_back (row->id);
    return ids;
}

// With an index, the row is looked up by one "=" key and the filter then narrows it. With no
// index, the filter alone scans the table and must match the key itself, and key goes unused.
int32_t updateColumn (const char* table, const char* index, int32_t key, edb_dyn_RowFilter filter, void* context,
                      int32_t column, const void* value)
{
    const void* k = &key;
    return edb_dyn_Update_ (table, index, filter, context, index != nullptr ? "=" : nullptr, index != nullptr ? 1 : 0,
                            index != nullptr ? &k : nullptr, 1, &column, &value);
}
}

// Deletes the list rows in rows, then their image rows, writing each image's path back into its
// row. With no rows nothing is deleted and 0 comes back.
int32_t dsql_delete_lists (int db, int kind, ListRowArray& rows)
{
    const char* table = nullptr;
    const char* index = nullptr;
    dsql_get_list_table (db, kind, &table, &index);
    if (table == nullptr)
        return -1;
    const std::vector<int32_t> ids = listIds (rows, true);
    int32_t r = 0;
    if (! ids.empty())
    {
        IdIn filter { &ids };
        const auto keys = pointersTo (ids);
        // Through the index every ID is a key; with no index the filter checks each row against
        // ids.
        r = index != nullptr ? edb_dyn_Delete_ (table, index, nullptr, nullptr, "=", int32_t (keys.size()), keys.data())
                             : edb_dyn_Delete_ (table, nullptr, rowFilterIdIn, &filter, nullptr, 0, nullptr);
    }
    if (r != 0)
    {
        writeFailureLine ("db::dsql_delete_lists", "List Delete ERROR");
        return r;
    }
    const char* imageTable = dsql_get_table_name (db, TABLE_IMAGE);
    const char* imageIndex = dsql_get_index_name (db, TABLE_IMAGE, INDEX_ID);
    // An image failure is logged and the loop goes on. The value returned is that of the last
    // image delete attempted, or 0 if no row has an image.
    for (auto* row : rows)
    {
        if (row->imageId == 0)
            continue;
        CaptureImagePath capture { row->imageId, &row->imagePath };
        const void* key = &row->imageId;
        r = edb_dyn_Delete_ (imageTable, imageIndex, rowFilterCaptureImagePath, &capture, "=", 1, &key);
        if (r != 0)
            writeFailureLine ("db::dsql_delete_lists", "Image Delete ERROR");
    }
    return r;
}

// Deletes the track rows of the non-folder lists in rows and collects the content IDs they held
// into contentIds, if given. Returns 0 without touching the table when rows holds only folders.
int32_t dsql_delete_listsongs (int db, int kind, ListRowArray& rows, juce::Array<int32_t>* contentIds)
{
    const char* table = nullptr;
    const char* index = nullptr;
    dsql_get_songlist_table (db, kind, &table, &index);
    if (table == nullptr)
        return -1;
    const std::vector<int32_t> ids = listIds (rows, false);
    if (ids.empty())
        return 0;
    // With an index the keys already pick the lists, so the filter gets no ID list and only
    // collects; without one it must check col 0 itself.
    CollectContent collect { index != nullptr ? nullptr : &ids, songColumns (kind).content, contentIds };
    const auto keys = pointersTo (ids);
    const int32_t r = index != nullptr
                        ? edb_dyn_Delete_ (table, index, rowFilterCollectContent, &collect, "=", int32_t (keys.size()), keys.data())
                        : edb_dyn_Delete_ (table, nullptr, rowFilterCollectContent, &collect, nullptr, 0, nullptr);
    if (r != 0)
        writeFailureLine ("db::dsql_delete_listsongs", " Delete ERROR");
    return r;
}

// Adds col 3 of every hot cue bank list row belonging to the non-folder lists in rows to cueIds,
// which must not be null when such a list exists. A failed count or row read gives -1.
int32_t dsql_get_hcbl_cue_ids (int db, ListRowArray& rows, juce::Array<int32_t>* cueIds)
{
    static constexpr auto fn = "db::dsql_get_hcbl_cue_ids";
    const std::vector<int32_t> ids = listIds (rows, false);
    if (ids.empty())
        return 0;
    const char* table = dsql_get_table_name (db, TABLE_SONG_HOT_CUE_BANKLIST);
    const char* index = dsql_get_index_name (db, TABLE_SONG_HOT_CUE_BANKLIST, INDEX_ID);
    IdIn filter { &ids };
    RowSet rs;
    int32_t r = index != nullptr ? rs.collect (table, index, nullptr, nullptr, ids)
                                 : rs.collect (table, nullptr, rowFilterIdIn, &filter);
    if (r != 0)
    {
        writeFailureLine (fn, " edb_dyn_SelectMaterialized ERROR");
        return r;
    }
    int32_t n = 0;
    if ((r = rs.count (n)) != 0)
        return -1;
    for (int32_t i = 0, error = 0; i < n; ++i)
    {
        const edb_dyn_Row row = rs.next (error);
        if (row == nullptr)
            return -1;
        cueIds->add (readInt32 (row, 3));
    }
    return 0;
}

// Closes the SEQ gap left among the children of parentId: they are read sorted by col 1 and given
// 0..n-1 in that order. For example, seqs 0, 2, 3 become 0, 1, 2, and only the two rows that
// change are updated. Kind 5 is refused with -1.
int32_t dsql_renumber_as_delete_children (int db, int kind, int32_t parentId)
{
    static constexpr auto fn = "db::dsql_renumber_as_delete_children";
    const char* table = nullptr;
    const char* index = nullptr;
    dsql_get_list_table (db, kind, &table, &index);
    if (kind == 5 || table == nullptr)
        return -1;
    std::vector<int32_t> ids, seqs;
    int32_t r = 0;
    {
        RowSet rs;
        r = rs.collect (table, nullptr, rowFilterParentEquals, &parentId);
        if (r == 0)
            r = rs.sort ({ 1 });
        // Reads until next returns no row; the error it reports then becomes r, so the renumbering
        // runs only if the end of the set reports 0.
        for (int32_t error = 0; r == 0;)
        {
            const edb_dyn_Row row = rs.next (error);
            if (row == nullptr)
            {
                r = error;
                break;
            }
            ids.push_back (readInt32 (row, 0));
            seqs.push_back (readInt32 (row, 1));
        }
    }
    if (r == 0 && ! ids.empty())
    {
        Transaction transaction;
        for (size_t i = 0; r == 0 && i < ids.size(); ++i)
        {
            const int32_t seq = int32_t (i);
            if (seqs[i] == seq)
                continue;
            // Without an index the update scans with the ID filter; with one, the ID is the key
            // and no filter is needed.
            r = updateColumn (table, index, ids[i], index != nullptr ? nullptr : rowFilterIdEquals, &ids[i], 1, &seq);
        }
        r = transaction.finish (r, fn);
    }
    if (r != 0)
        writeFailureLine (fn, " Select/Update ERROR");
    return r;
}

// removed must not be null. It gets a folder's descendants, then the list itself, and keeps them
// even when the section or a later step fails. A list with ID 0 is not added, so only its
// descendants are deleted.
int32_t dsqlDeleteList (int db, const ListDataPlaylist& list, ListRowArray* removed,
                        juce::Array<int32_t>* removedContentIds, juce::Array<int32_t>* removedCueIds)
{
    static constexpr auto fn = "db::dsqlDeleteList";
    const int kind = list.getItemKindCode();
    if (list.isFolder())
        collectDescendantLists (db, kind, list.id, removed, false, false);
    if (list.id != 0)
        removed->add (new ListDataPlaylist (list));
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    // The list rows, their images, cue ids and track rows and the siblings' renumbering go
    // together: a failure in any step leaves the lists as they were.
    Transaction transaction;
    int32_t r = dsql_delete_lists (db, kind, *removed);
    // Bank list cue IDs are read for kind 4 only, before the track rows are deleted.
    if (r == 0 && kind == 4)
        r = dsql_get_hcbl_cue_ids (db, *removed, removedCueIds);
    if (r == 0)
        r = dsql_delete_listsongs (db, kind, *removed, removedContentIds);
    // Kind 5 skips the sibling renumbering, which dsql_renumber_as_delete_children would refuse
    // anyway.
    if (r == 0 && kind != 5)
        r = dsql_renumber_as_delete_children (db, kind, list.parentId);
    return transaction.finish (r, fn);
}

// Deletes the tracks at the given order positions of one list and renumbers the rest 1..n. For
// example, positions {2} in a list ordered 1, 2, 3, 4 leave rows 3 and 4, which become 2 and 3.
// Kind 3 or an empty positions gives -1 without touching anything.
int32_t dsqlDeleteTracksFromList (int db, int kind, int32_t listId, const juce::Array<int32_t>& positions,
                                  juce::Array<int32_t>* removedContentIds)
{
    static constexpr auto fn = "db::dsqlDeleteTracksFromList";
    if (kind == 3 || positions.isEmpty())
        return -1;
    const char* table = nullptr;
    const char* index = nullptr;
    dsql_get_songlist_table (db, kind, &table, &index);
    if (table == nullptr)
        return -1;
    // Kind 5 always goes through a full-table filter scan, even when an index name exists.
    if (kind == 5)
        index = nullptr;
    const SongColumns columns = songColumns (kind);
    const bool shortOrder = kind == 5;
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    Transaction transaction;
    ListPositions doomed { listId, columns.order, &positions, columns.content, removedContentIds };
    const void* key = &listId;
    int32_t r = index != nullptr ? edb_dyn_Delete_ (table, index, rowFilterListPositions, &doomed, "=", 1, &key)
                                 : edb_dyn_Delete_ (table, nullptr, rowFilterListPositions, &doomed, nullptr, 0, nullptr);
    if (r != 0)
        writeFailureLine (fn, " Delete ERROR");
    std::vector<int32_t> orders;
    if (r == 0)
    {
        RowSet rs;
        // Reading back after the delete, sorted by order, gives the remaining rows in their old
        // sequence.
        r = index != nullptr ? rs.collect (table, index, nullptr, nullptr, { listId })
                             : rs.collect (table, nullptr, rowFilterIdEquals, &listId);
        if (r == 0)
            r = rs.sort ({ columns.order });
        for (int32_t error = 0; r == 0;)
        {
            const edb_dyn_Row row = rs.next (error);
            if (row == nullptr)
            {
                r = error;
                break;
            }
            orders.push_back (shortOrder ? readInt16 (row, columns.order) : readInt32 (row, columns.order));
        }
    }
    // Going up from the lowest, each row moves to i+1, at or below its old value. Rows already
    // renumbered hold 1..i, so while the orders are distinct and at least 1, matching on the old
    // value cannot hit one of them.
    for (size_t i = 0; r == 0 && i < orders.size(); ++i)
    {
        const int32_t wanted = int32_t (i + 1);
        if (orders[i] == wanted)
            continue;
        ListOrder match { listId, columns.order, orders[i], shortOrder };
        // Kind 5 writes the new order as 16 bits, the same way it reads it.
        const int16_t wanted16 = int16_t (wanted);
        r = updateColumn (table, index, listId, rowFilterListOrder, &match, columns.order,
                          shortOrder ? static_cast<const void*> (&wanted16) : &wanted);
        if (r != 0)
            writeFailureLine (fn, " Update ERROR");
    }
    r = transaction.finish (r, fn);
    // The section is left before the final log line; any failure, delete or update included, also
    // logs Select ERROR here.
    section.leave();
    if (r != 0)
        writeFailureLine (fn, " Select ERROR");
    return r;
}

// Removes every track row of the given playlists and collects their content IDs; no renumbering
// follows because no rows remain. An empty array returns 0 after entering the section.
int32_t dsqlDeleteAllTracksFromPlaylist (int db, const juce::Array<int32_t>& playlistIds,
                                         juce::Array<int32_t>* removedContentIds)
{
    static constexpr auto fn = "db::dsqlDeleteAllTracksFromPlaylist";
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    const std::vector<int32_t> ids (playlistIds.begin(), playlistIds.end());
    if (ids.empty())
        return 0;
    const char* table = dsql_get_table_name (db, TABLE_SONG_PLAYLIST);
    const char* index = dsql_get_index_name (db, TABLE_SONG_PLAYLIST, INDEX_ID);
    // Col 1 is the content column of playlist track rows, as songColumns gives for kinds other
    // than 5.
    CollectContent collect { index != nullptr ? nullptr : &ids, 1, removedContentIds };
    const auto keys = pointersTo (ids);
    const int32_t r = index != nullptr
                        ? edb_dyn_Delete_ (table, index, rowFilterCollectContent, &collect, "=", int32_t (keys.size()), keys.data())
                        : edb_dyn_Delete_ (table, nullptr, rowFilterCollectContent, &collect, nullptr, 0, nullptr);
    if (r != 0)
        writeFailureLine (fn, " Delete ERROR");
    return r;
}

// Inserts up to count rows as (playlist, content, track number), numbered from firstTrackNo
// upward; existing rows are not shifted. For example, firstTrackNo 5 and three IDs give 5, 6, 7. A
// count above contentIds.size() is cut to it, and a zero or negative count inserts nothing.
int32_t dsqlAddMultiTracksToPlaylist (int db, int32_t playlistId, const juce::Array<int32_t>& contentIds, int32_t count,
                                      int32_t firstTrackNo)
{
    static constexpr auto fn = "db::dsqlAddMultiTracksToPlaylist";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    const char* table = dsql_get_table_name (db, TABLE_SONG_PLAYLIST);
    count = juce::jmin (count, contentIds.size());
    Transaction transaction;
    int32_t r = 0;
    for (int32_t i = 0; r == 0 && i < count; ++i)
    {
        const int32_t trackNo = firstTrackNo + i;
        const void* values[] = { &playlistId, &contentIds.getReference (i), &trackNo };
        // The first failed insert stops the loop, and finish gets its code.
        if ((r = edb_dyn_Insert_ (table, 3, values)) != 0)
            writeFailureLine (fn, " Insert ERROR");
    }
    return transaction.finish (r, fn);
}

// Appends to djmdSongTagList as (content, 16-bit track number, 0), numbered from firstTrackNo. The
// number is cut to 16 bits, so it wraps past 32767.
int32_t mstAddMultiTracksToTagList (const juce::Array<int32_t>& contentIds, int32_t count, int16_t firstTrackNo)
{
    static constexpr auto fn = "db::mstAddMultiTracksToTagList";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    count = juce::jmin (count, contentIds.size());
    Transaction transaction;
    int32_t r = 0;
    const int32_t reserved = 0;
    for (int32_t i = 0; r == 0 && i < count; ++i)
    {
        const int16_t trackNo = int16_t (firstTrackNo + i);
        const void* values[] = { &contentIds.getReference (i), &trackNo, &reserved };
        if ((r = edb_dyn_Insert_ ("djmdSongTagList", 3, values)) != 0)
            writeFailureLine (fn, " Insert ERROR");
    }
    return transaction.finish (r, fn);
}

// Sets col 1 of each child of parentId to its position in childIds. For example, childIds {7, 3,
// 9} give ID 7 seq 0, ID 3 seq 1 and ID 9 seq 2, and the filter skips rows already holding their
// new seq. Tables other than playlists and hot cue bank lists give -1.
int32_t dsqlRenumberListOrder (int db, int tableId, int32_t parentId, const juce::Array<int32_t>& childIds)
{
    static constexpr auto fn = "db::dsqlRenumberListOrder";
    if (tableId != TABLE_PLAYLIST && tableId != TABLE_HOT_CUE_BANKLIST)
        return -1;
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    const char* table = dsql_get_table_name (db, tableId);
    const char* index = dsql_get_index_name (db, tableId, INDEX_ID);
    Transaction transaction;
    int32_t r = 0;
    for (int i = 0; r == 0 && i < childIds.size(); ++i)
    {
        ParentIdSeq filter { parentId, childIds[i], i };
        const int32_t seq = i;
        if ((r = updateColumn (table, index, childIds[i], rowFilterCol5Col0NotCol1, &filter, 1, &seq)) != 0)
            writeFailureLine (fn, " Update ERROR");
    }
    return transaction.finish (r, fn);
}

// Rewrites which track sits at each slot instead of moving track numbers: the row at track number
// i+1 gets contentIds[i] in its content column. For example, {12, 5} puts 12 at track 1 and 5 at
// track 2. Slots past the array's end are left as they are.
int32_t dsqlRenumberPlaylistTrack (int db, int32_t playlistId, const juce::Array<int32_t>& contentIds)
{
    static constexpr auto fn = "db::dsqlRenumberPlaylistTrack";
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    const char* table = dsql_get_table_name (db, TABLE_SONG_PLAYLIST);
    const char* byList = dsql_get_index_name (db, TABLE_SONG_PLAYLIST, INDEX_ID);
    const char* byTrackNo = dsql_get_index_name (db, TABLE_SONG_PLAYLIST, INDEX_TRACK_NO);
    Transaction transaction;
    int32_t r = 0;
    for (int i = 0; r == 0 && i < contentIds.size(); ++i)
    {
        TrackSlot slot { playlistId, i + 1, contentIds[i] };
        const void* value = &contentIds.getReference (i);
        // The list-ID index is preferred, then the track-number index, then a full scan; in each
        // case the filter still checks list, slot and content.
        if (byList != nullptr)
            r = updateColumn (table, byList, playlistId, rowFilterTrackSlotDiffers, &slot, 1, value);
        else if (byTrackNo != nullptr)
            r = updateColumn (table, byTrackNo, i + 1, rowFilterTrackSlotDiffers, &slot, 1, value);
        else
            r = updateColumn (table, nullptr, 0, rowFilterTrackSlotDiffers, &slot, 1, value);
    }
    r = transaction.finish (r, fn);
    section.leave();
    if (r != 0)
        writeFailureLine (fn, " Select ERROR");
    return r;
}

// The same slot rewrite for djmdSongTagList: the row whose 16-bit col 1 is i+1 gets contentIds[i]
// in col 0, each found by a full scan.
int32_t mstRenumberTaglistTrack (const juce::Array<int32_t>& contentIds)
{
    static constexpr auto fn = "db::mstRenumberTaglistTrack";
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    Transaction transaction;
    int32_t r = 0;
    for (int i = 0; r == 0 && i < contentIds.size(); ++i)
    {
        int16_t trackNo = int16_t (i + 1);
        r = updateColumn ("djmdSongTagList", nullptr, 0, rowFilterCol1Short, &trackNo, 0, &contentIds.getReference (i));
    }
    r = transaction.finish (r, fn);
    section.leave();
    if (r != 0)
        writeFailureLine (fn, " Select ERROR");
    return r;
}

// Moves a device playlist from oldId to the lowest free ID from 1 up and returns that ID. It
// returns 0 on any failure, including a section not entered, all IDs taken or a failed update.
int32_t devRenewModifiedPlaylistID (int32_t oldId)
{
    static constexpr auto fn = "db::devRenewModifiedPlaylistID";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return 0;
    int32_t newId = 0;
    {
        uint32_t limit = DEVICE_PLAYLIST_ID_LIMIT;
        RowSet rs;
        int32_t n = 0;
        if (rs.collect ("djdbPlaylist", nullptr, rowFilterIdBelow, &limit) != 0)
        {
            writeFailureLine (fn, " edb_dyn_SelectMaterialized ERROR");
            return 0;
        }
        if (rs.count (n) != 0 || (n > 0 && rs.sort ({ 0 }) != 0))
            return 0;
        // Walks the sorted IDs until the first one above candidate marks a gap. For example, IDs
        // 1, 2, 4 give candidates 2 and 3, then 4 stops the walk and 3 is used; a repeated ID
        // leaves candidate unchanged.
        int32_t candidate = 1;
        for (int32_t i = 0, error = 0; i < n; ++i)
        {
            const edb_dyn_Row row = rs.next (error);
            if (row == nullptr)
                return 0;
            const int32_t id = readInt32 (row, 0);
            if (id > candidate)
                break;
            candidate = id + 1;
        }
        newId = candidate;
    }
    // Every ID from 1 to 16383 is taken: there is no ID the players accept left to give.
    if (newId >= DEVICE_PLAYLIST_ID_LIMIT)
    {
        writeFailureLine (fn, " Playlist ID full ERROR");
        return 0;
    }
    Transaction transaction;
    const int32_t column0 = 0, column5 = 5;
    const void* key = &oldId;
    const void* value = &newId;
    int32_t r = edb_dyn_Update_ ("djdbPlaylist", "idxPlaylist", nullptr, nullptr, "=", 1, &key, 1, &column0, &value);
    // The playlist's track rows move with it, found by a col 0 scan.
    if (r == 0)
        r = edb_dyn_Update_ ("djdbSongPlaylist", nullptr, rowFilterIdEquals, &oldId, nullptr, 0, nullptr, 1, &column0,
                             &value);
    // The children of a renamed folder follow it.
    if (r == 0)
        r = edb_dyn_Update_ ("djdbPlaylist", nullptr, rowFilterParentEquals, &oldId, nullptr, 0, nullptr, 1, &column5,
                             &value);
    // A failed step or commit gives 0 instead of the new ID.
    return transaction.finish (r, fn) == 0 ? newId : 0;
}
}
