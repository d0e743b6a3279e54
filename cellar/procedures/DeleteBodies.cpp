/*
 * Removes rows of one database's tables, each public body opening a WriteBody under its procedure
 * name, stopping at a pending failure and ending with finish or fail. Ids of rows to remove are
 * read into vectors or locals inside scoped cursors, and those cursors close before any delete
 * runs on the same table. deleteFolderTree recurses through deleteFolder, which carries a set of
 * folders already entered. The deletes of cues, images and album artists come through function
 * pointers in the table structs: their return values are ignored, and only the frame's pending
 * failure decides whether the chain goes on.
 */
#include "cellar/procedures/DeleteBodies.h"

#include <set>
#include <utility>

#include "cellar/procedures/ListLookups.h"
#include "cellar/procedures/ListMembers.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace
{
namespace list = col::list;
namespace songhotcue = col::songhotcue;

// The ATTRIBUTE value that childrenOf treats as a folder; any other value counts as a list.
constexpr uint8_t FOLDER = 1;

// Counts the rows of reference.table whose column equals id; a failure stays pending in the frame,
// so callers check failed() before using the count.
int32_t referencesIn (edb_ProcFrame* frame, const Reference& reference, int32_t id)
{
    return countWhere (frame, reference.table, columnIs (reference.column, id));
}
}

int16_t deleteUnusedSideRow (edb_ProcFrame* frame, const SideTable& side, int32_t id)
{
    WriteBody body (frame, side.procedure);
    if (body.failed())
        return body.fail<int16_t>();
    // Id 0 answers keptForZero before any reference table is read.
    if (id == 0)
        return body.finish (side.keptForZero);
    // References are checked in order, and the first table that still uses the row ends the loop,
    // so later tables are not read.
    for (const Reference& reference : side.references)
    {
        const int32_t users = referencesIn (frame, reference, id);
        if (failed (frame))
            return body.fail<int16_t>();
        if (users > 0)
            return body.finish (side.keptInUse);
    }
    // A row that is gone already is nothing to remove (deleting by id finds nothing).
    if (! deleteByIndex (frame, side.table, side.index, id))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t deleteUnusedAlbum (edb_ProcFrame* frame, const AlbumDeletes& albums, int32_t id)
{
    WriteBody body (frame, albums.procedure);
    if (body.failed())
        return body.fail<int16_t>();
    // Id 0 answers -1 before the content table is read.
    if (id == 0)
        return body.finish<int16_t> (-1);
    // Only the content table's ALBUMID counts as a use; nothing else keeps an album.
    const int32_t users = referencesIn (frame, { albums.contentTable, col::content::ALBUMID }, id);
    if (failed (frame))
        return body.fail<int16_t>();
    if (users > 0)
        return body.finish<int16_t> (-1);
    int32_t albumArtistId = 0, imageId = 0;
    {
        // The cursor lives only in this block, so it is closed before the album row is deleted
        // below.
        Cursor rows = Cursor::equal (frame, albums.albumTable, albums.albumIndex, id);
        Row row;
        if (! rows.first (row))
            // Gone already: nothing to remove, and no artist or artwork of it to offer.
            return failed (frame) ? body.fail<int16_t>() : body.finish<int16_t> (0);
        // Both ids are taken before the row goes, because nothing can read them afterwards.
        albumArtistId = row.i32 (col::album::ALBUMARTISTID);
        imageId = row.i32 (col::album::IMAGEID);
    }
    // The album artist and artwork go too once nothing else uses them (the steps decline otherwise).
    const bool ok = deleteByIndex (frame, albums.albumTable, albums.albumIndex, id)
                 && (albums.deleteArtist (frame, albumArtistId), ! failed (frame))
                 && (imageId == 0 || (albums.deleteImage (frame, imageId), ! failed (frame)));
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t deleteRowsWhere (edb_ProcFrame* frame, const char* procedure, const char* table, RowTest test)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    if (! deleteWhere (frame, table, std::move (test)))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t deleteHistory (edb_ProcFrame* frame, const char* procedure, const char* historyTable,
                       const char* entryTable, int32_t id)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    // The entries are removed only after the history row is removed without failure.
    const bool ok = deleteWhere (frame, historyTable, columnIs (col::idname::ID, id))
                 && deleteWhere (frame, entryTable, columnIs (col::songhistory::HISTORYID, id));
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

bool readListRow (edb_ProcFrame* frame, const char* table, const char* idIndex, int32_t id, ListRow& out)
{
    // requireFirst returns false when no row matches, which leaves a no-data failure pending for
    // the caller's body.
    Cursor rows = Cursor::byId (frame, table, idIndex, id);
    Row row;
    if (! rows.requireFirst (row))
        return false;
    // out is written only when the row exists.
    out = { row.i32 (list::PARENTID), row.i32 (list::SEQ), row.i32 (list::IMAGEID) };
    return true;
}

std::vector<std::pair<int32_t, bool>> childrenOf (edb_ProcFrame* frame, const char* table, int32_t folderId)
{
    std::vector<std::pair<int32_t, bool>> children;
    // The rows are sorted by SEQ ascending, and their ids are copied out so that the cursor closes
    // when this function returns, before any child is deleted.
    Cursor rows = Cursor::scan (frame, table, columnIs (list::PARENTID, folderId));
    rows.sort ({ { list::SEQ, true } });
    Row row;
    while (rows.next (row))
        children.emplace_back (row.i32 (list::ID), row.u8 (list::ATTRIBUTE) == FOLDER);
    return children;
}

namespace
{
/** `entered` holds the folders whose removal has begun. */
int16_t deleteFolder (edb_ProcFrame* frame, const FolderTables& folders, int32_t id, std::set<int32_t>& entered)
{
    WriteBody body (frame, folders.procedure);
    if (body.failed())
        return body.fail<int16_t>();
    // The id goes in before the children are read, so a child that leads back to this folder or
    // one of its ancestors is seen as met again.
    entered.insert (id);
    const auto children = childrenOf (frame, folders.table, id);
    for (const auto& [childId, isFolder] : children)
    {
        // A nested delete reports only through the pending failure, and the first one ends the
        // walk.
        if (failed (frame))
            break;
        // Example: folder 5 holds folder 7, whose child is folder 5 again; 5 is already entered,
        // so it is passed over and the walk ends there.
        if (entered.count (childId) != 0 && (isFolder || folders.passOverListsMetAgain))
            continue;
        if (isFolder)
            deleteFolder (frame, folders, childId, entered);
        else
            folders.deleteList (frame, childId, false);
    }
    if (failed (frame))
        return body.fail<int16_t>();
    // The parent is looked up only after the children are gone; a folder with no row gets -1 from
    // listParent.
    const int32_t parentId = listParent (frame, folders.parentProcedure, folders.table, folders.parentIndex, id);
    ListRow folder;
    // A folder whose own row is missing fails with no data; otherwise its row is removed and its
    // later siblings under the parent close up from its SEQ.
    if (failed (frame) || ! readListRow (frame, folders.table, folders.idIndex, id, folder)
        || ! deleteById (frame, folders.table, folders.idIndex, id)
        || ! closeUpSiblings (frame, folders.table, parentId, folder.seq))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}
}

int16_t deleteFolderTree (edb_ProcFrame* frame, const FolderTables& folders, int32_t id)
{
    // Each tree delete starts with an empty set, so no state is kept between calls.
    std::set<int32_t> entered;
    return deleteFolder (frame, folders, id, entered);
}

int16_t deletePlaylistRow (edb_ProcFrame* frame, const ListTables& lists, int32_t id, bool renumber)
{
    WriteBody body (frame, lists.playlistProcedure);
    if (body.failed())
        return body.fail<int16_t>();
    ListRow playlist;
    // A missing playlist fails with no data before anything is removed.
    if (! readListRow (frame, lists.playlists, lists.playlistIndex, id, playlist))
        return body.fail<int16_t>();
    // The order is row, artwork (imageId passed as read, 0 included), sibling renumbering, then
    // entries, and the first failure stops the rest.
    const bool ok = deleteByIndex (frame, lists.playlists, lists.playlistIndex, id)
                 && (lists.deleteImage (frame, playlist.imageId), ! failed (frame))
                 && (! renumber || closeUpSiblings (frame, lists.playlists, playlist.parentId, playlist.seq))
                 && deleteWhere (frame, lists.playlistEntries, columnIs (col::songplaylist::PLAYLISTID, id));
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t deleteHotCueBanklistRow (edb_ProcFrame* frame, const ListTables& lists, int32_t id, bool renumber)
{
    WriteBody body (frame, lists.hotCueProcedure);
    if (body.failed())
        return body.fail<int16_t>();
    ListRow bankList;
    // A null index makes both the read and the delete scan the bank list table.
    if (! readListRow (frame, lists.hotCueBanklists, nullptr, id, bankList))
        return body.fail<int16_t>();
    // The list row is removed and its siblings closed up before its entries are read.
    if (! deleteById (frame, lists.hotCueBanklists, nullptr, id)
        || (renumber && ! closeUpSiblings (frame, lists.hotCueBanklists, bankList.parentId, bankList.seq)))
        return body.fail<int16_t>();
    std::vector<int32_t> cues;
    {
        // Cue ids are collected while the cursor is open; deleteCue runs only after the block
        // closes it.
        Cursor entries = Cursor::scan (frame, lists.hotCueEntries, columnIs (songhotcue::HOTCUEBANKLISTID, id));
        Row row;
        while (entries.next (row))
            cues.push_back (row.i32 (songhotcue::CUEID));
    }
    for (const int32_t cueId : cues)
        if (failed (frame) || (lists.deleteCue (frame, cueId), failed (frame)))
            return body.fail<int16_t>();
    // The entries are removed after every cue is gone.
    const bool ok = deleteWhere (frame, lists.hotCueEntries, columnIs (songhotcue::HOTCUEBANKLISTID, id))
                 && (lists.deleteImage (frame, bankList.imageId), ! failed (frame));
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t deleteTrackFromHotCueBanklists (edb_ProcFrame* frame, const char* procedure, const ListTables& lists,
                                        int32_t contentId, int16_t noEntry)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    std::vector<int32_t> cues;
    {
        Cursor entries = Cursor::scan (frame, lists.hotCueEntries, columnIs (songhotcue::CONTENTID, contentId));
        // TRACKNO sorted descending makes the last slot go first.
        entries.sort ({ { songhotcue::TRACKNO, false } });
        Row row;
        while (entries.next (row))
            cues.push_back (row.i32 (songhotcue::CUEID));
    }
    // The answer stays noEntry only when no entry was found. Example: a track in two bank lists
    // gives two cues, each removed with its entries, and the answer 0.
    int16_t result = noEntry;
    for (const int32_t cueId : cues)
    {
        // For each cue, the cue delete runs first and then every entry naming that CUEID.
        if (failed (frame) || (lists.deleteCue (frame, cueId), failed (frame))
            || ! deleteWhere (frame, lists.hotCueEntries, columnIs (songhotcue::CUEID, cueId)))
            return body.fail<int16_t>();
        result = 0;
    }
    if (failed (frame))
        return body.fail<int16_t>();
    return body.finish (result);
}

int16_t deleteHotCueSlot (edb_ProcFrame* frame, const char* procedure, const ListTables& lists, int32_t listId,
                          int32_t trackNo)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    // The same slot test selects the entry to read and the entries to delete.
    const RowTest slot = hotCueSlot (listId, trackNo);
    int32_t cueId = 0;
    {
        Cursor entries = Cursor::scan (frame, lists.hotCueEntries, slot);
        Row row;
        // An empty slot leaves requireFirst's no-data failure pending and fails the body.
        if (! entries.requireFirst (row))
            return body.fail<int16_t>();
        cueId = row.i32 (songhotcue::CUEID);
    }
    // The slot's entries go before the cue that was read from them.
    if (! deleteWhere (frame, lists.hotCueEntries, slot) || (lists.deleteCue (frame, cueId), failed (frame)))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}
}
