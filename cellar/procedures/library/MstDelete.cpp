/*  MstDelete.cpp: the library's delete procedures and their cascades. A cascade runs the bodies
    of other deletes as steps of one transaction; a step that declines (a side row still in use)
    does not fail the cascade. Rows are always collected before anything is changed, so no
    cursor walks a table that the same call is writing.

    Positions close up behind a removal (SEQ among siblings, TRACKNO in a playlist and in the
    tag list, SEQ in a history), except in hot cue bank lists, whose entries are slots.  */
#include "cellar/procedures/library/MstDelete.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarLibrary.h"
#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/procedures/library/MstGet.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace
{
namespace content = col::content;
namespace list = col::list;
namespace cue = col::cue;
namespace album = col::album;
namespace songplaylist = col::songplaylist;
namespace songhotcue = col::songhotcue;
namespace songtaglist = col::songtaglist;
namespace songhistory = col::songhistory;

constexpr uint8_t FOLDER = 1;

/** Rows of `table` whose 32-bit column equals id. */
int32_t referencesIn (edb_ProcFrame* frame, const char* table, int32_t column, int32_t id)
{
    return countWhere (frame, table, [=] (const Row& r) { return r.i32 (column) == id; });
}

/** The rule of the genre, label and key deletes. */
int16_t deleteUnusedSideRow (edb_ProcFrame* frame, const char* procedure, const char* table, const char* index,
                             int32_t referringColumn, int32_t id)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    if (id == 0)
        return body.finish<int16_t> (-1);
    const int32_t users = referencesIn (frame, "DJMDCONTENT", referringColumn, id);
    if (failed (frame))
        return body.fail<int16_t>();
    if (users != 0)
        return body.finish<int16_t> (-1);
    if (! deleteByIndex (frame, table, index, id))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

/** Moves the members after a position of one playlist one place back. */
bool closeUpPlaylist (edb_ProcFrame* frame, int32_t playlistId, int32_t trackNo)
{
    return updateWhere (frame, "DJMDSONGPLAYLIST",
                        [=] (const Row& r) {
                            return r.i32 (songplaylist::PLAYLISTID) == playlistId && r.i32 (songplaylist::TRACKNO) > trackNo; },
                        { { songplaylist::TRACKNO, [] (const Row& r) { return Value (r.i32 (songplaylist::TRACKNO) - 1); } } });
}

/** Moves the lists after a position under one parent one place back. */
bool closeUpSiblings (edb_ProcFrame* frame, const char* table, int32_t parentId, int32_t seq)
{
    return updateWhere (frame, table,
                        [=] (const Row& r) { return r.i32 (list::PARENTID) == parentId && r.i32 (list::SEQ) > seq; },
                        { { list::SEQ, [] (const Row& r) { return Value (r.i32 (list::SEQ) - 1); } } });
}

/** The list row with that id: found with (PARENTID, SEQ, IMAGEID), or not found (no failure). */
struct ListRow
{
    int32_t parentId = 0, seq = 0, imageId = 0;
};

bool readList (edb_ProcFrame* frame, const char* table, const char* index, int32_t id, ListRow& out)
{
    Cursor rows = index != nullptr ? Cursor::equal (frame, table, index, id)
                                   : Cursor::scan (frame, table, [id] (const Row& r) { return r.i32 (list::ID) == id; });
    Row row;
    if (! rows.first (row))
        return false;
    out = { row.i32 (list::PARENTID), row.i32 (list::SEQ), row.i32 (list::IMAGEID) };
    return true;
}

/** The children of a folder by SEQ: their ids and whether each is a folder. */
std::vector<std::pair<int32_t, bool>> childrenOf (edb_ProcFrame* frame, const char* table, int32_t folderId, bool ascending)
{
    std::vector<std::pair<int32_t, bool>> children;
    Cursor rows = Cursor::scan (frame, table, [folderId] (const Row& r) { return r.i32 (list::PARENTID) == folderId; });
    rows.sort ({ { list::SEQ, ascending } });
    Row row;
    while (rows.next (row))
        children.emplace_back (row.i32 (list::ID), row.u8 (list::ATTRIBUTE) == FOLDER);
    return children;
}

/** Removes one playlist with its members (and its artwork when nothing else uses it); with
    `renumber` its later siblings close up. */
int16_t deletePlaylistInternal (edb_ProcFrame* frame, int32_t id, bool renumber)
{
    WriteBody body (frame, "MstDeletePlaylistInternal");
    if (body.failed())
        return body.fail<int16_t>();
    ListRow playlist;
    if (! readList (frame, "DJMDPLAYLIST", "IDXMASPLAYLIST", id, playlist))
    {
        if (! failed (frame))
            raiseNoData (frame);
        return body.fail<int16_t>();
    }
    const bool ok = deleteByIndex (frame, "DJMDPLAYLIST", "IDXMASPLAYLIST", id)
                 && (mstDeleteImage (frame, playlist.imageId), ! failed (frame))
                 && (! renumber || closeUpSiblings (frame, "DJMDPLAYLIST", playlist.parentId, playlist.seq))
                 && deleteWhere (frame, "DJMDSONGPLAYLIST",
                                 [id] (const Row& r) { return r.i32 (songplaylist::PLAYLISTID) == id; });
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

/** Removes one hot cue bank list with its entries and their cues (and its artwork when
    nothing else uses it); with `renumber` its later siblings close up. */
int16_t deleteHotCueBanklistInternal (edb_ProcFrame* frame, int32_t id, bool renumber)
{
    WriteBody body (frame, "MstDeleteHotCueBanklistContentsInternal");
    if (body.failed())
        return body.fail<int16_t>();
    ListRow bankList;
    if (! readList (frame, "DJMDHOTCUEBANKLIST", nullptr, id, bankList))
    {
        if (! failed (frame))
            raiseNoData (frame);
        return body.fail<int16_t>();
    }
    if (! deleteWhere (frame, "DJMDHOTCUEBANKLIST", [id] (const Row& r) { return r.i32 (list::ID) == id; })
        || (renumber && ! closeUpSiblings (frame, "DJMDHOTCUEBANKLIST", bankList.parentId, bankList.seq)))
        return body.fail<int16_t>();
    std::vector<int32_t> cues;
    {
        Cursor entries = Cursor::scan (frame, "DJMDSONGHOTCUEBANKLIST",
                                       [id] (const Row& r) { return r.i32 (songhotcue::HOTCUEBANKLISTID) == id; });
        Row row;
        while (entries.next (row))
            cues.push_back (row.i32 (songhotcue::CUEID));
    }
    for (const int32_t cueId : cues)
        if (failed (frame) || (mstDeleteCue (frame, cueId), failed (frame)))
            return body.fail<int16_t>();
    const bool ok = deleteWhere (frame, "DJMDSONGHOTCUEBANKLIST",
                                 [id] (const Row& r) { return r.i32 (songhotcue::HOTCUEBANKLISTID) == id; })
                 && (mstDeleteImage (frame, bankList.imageId), ! failed (frame));
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

/** A playlist or hot cue bank list folder and everything under it, depth first by SEQ. */
struct FolderTables
{
    const char* procedure;
    const char* table;
    int16_t (*deleteList) (edb_ProcFrame*, int32_t, bool);
    int32_t (*parentOf) (edb_ProcFrame*, int32_t);
    const char* idIndex;   // how the folder's own row is found and removed (null: by a scan)
};

const FolderTables PLAYLIST_FOLDERS { "MstDeletePlaylistFolderContents", "DJMDPLAYLIST", deletePlaylistInternal,
                                      mstGetPlaylistParentID, "IDXMASPLAYLIST" };
const FolderTables HOTCUE_FOLDERS { "MstDeleteHotCueBanklistFolderContents", "DJMDHOTCUEBANKLIST",
                                    deleteHotCueBanklistInternal, mstGetHotCueBanklistParentID, nullptr };

/** `entered` holds the folders being deleted further up, so a damaged file whose PARENTID
    chain runs in a circle ends instead of recursing without end: a folder met again is passed
    over. */
int16_t deleteFolder (edb_ProcFrame* frame, const FolderTables& tables, int32_t id, std::set<int32_t>& entered)
{
    WriteBody body (frame, tables.procedure);
    if (body.failed())
        return body.fail<int16_t>();
    entered.insert (id);
    const auto children = childrenOf (frame, tables.table, id, true);
    if (failed (frame))
        return body.fail<int16_t>();
    for (const auto& [childId, isFolder] : children)
    {
        if (entered.count (childId) != 0)
            continue;
        if (isFolder)
            deleteFolder (frame, tables, childId, entered);
        else
            tables.deleteList (frame, childId, false);
        if (failed (frame))
            return body.fail<int16_t>();
    }
    const int32_t parentId = tables.parentOf (frame, id);
    ListRow folder;
    if (failed (frame) || ! readList (frame, tables.table, tables.idIndex, id, folder))
    {
        if (! failed (frame))
            raiseNoData (frame);
        return body.fail<int16_t>();
    }
    const bool removed = tables.idIndex != nullptr
        ? deleteByIndex (frame, tables.table, tables.idIndex, id)
        : deleteWhere (frame, tables.table, [id] (const Row& r) { return r.i32 (list::ID) == id; });
    if (! removed || ! closeUpSiblings (frame, tables.table, parentId, folder.seq))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t mstDeleteContent (edb_ProcFrame* frame, int32_t id)
{
    WriteBody body (frame, "MstDeleteContent");
    if (body.failed())
        return body.fail<int16_t>();
    const int32_t tracks = referencesIn (frame, "DJMDCONTENT", content::ID, id);
    if (failed (frame))
        return body.fail<int16_t>();
    if (tracks == 0)
        return body.finish<int16_t> (-1);
    // List entries and extension rows of the track are removed by their own procedures.
    if (! deleteByIndex (frame, "DJMDCONTENT", "IDXMASCONTENT", id)
        || ! deleteWhere (frame, "DJMDCUE", [id] (const Row& r) { return r.i32 (cue::CONTENTID) == id; }))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

/** Deletes every row the test keeps, as one body. */
int16_t deleteAllWhere (edb_ProcFrame* frame, const char* procedure, const char* table, RowTest test)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    if (! deleteWhere (frame, table, std::move (test)))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t mstTrackCascadeDeleteFromPlaylist (edb_ProcFrame* frame, int32_t contentId)
{
    WriteBody body (frame, "MstTrackCascadeDeleteFromPlaylist");
    if (body.failed())
        return body.fail<int16_t>();
    if (! deleteWhere (frame, "DJMDSONGPLAYLIST",
                       [contentId] (const Row& r) { return r.i32 (songplaylist::CONTENTID) == contentId; }))
        return body.fail<int16_t>();

    // Every playlist is numbered 1, 2, 3 ... again in its previous order. Each row is moved once
    // from its old position, so a closed-up number never collides with one not yet moved.
    std::map<std::pair<int32_t, int32_t>, int32_t> moves;   // (playlist, old TRACKNO) -> new
    {
        Cursor members = Cursor::scan (frame, "DJMDSONGPLAYLIST");
        members.sort ({ { songplaylist::PLAYLISTID, true }, { songplaylist::TRACKNO, true } });
        Row row;
        int32_t playlist = 0, expected = 1;
        bool first = true;
        while (members.next (row))
        {
            const int32_t p = row.i32 (songplaylist::PLAYLISTID);
            const int32_t trackNo = row.i32 (songplaylist::TRACKNO);
            if (first || p != playlist)
            {
                playlist = p;
                expected = 1;
                first = false;
            }
            if (! moves.emplace (std::make_pair (p, trackNo), expected).second)
                continue;   // a second member at the same position keeps sharing it
            ++expected;
        }
    }
    if (failed (frame))
        return body.fail<int16_t>();
    for (auto it = moves.begin(); it != moves.end();)
        it = it->first.second == it->second ? moves.erase (it) : std::next (it);
    if (! moves.empty()
        && ! updateWhere (frame, "DJMDSONGPLAYLIST",
                          [&moves] (const Row& r) {
                              return moves.count ({ r.i32 (songplaylist::PLAYLISTID), r.i32 (songplaylist::TRACKNO) }) != 0; },
                          { { songplaylist::TRACKNO, [&moves] (const Row& r) {
                                return Value (moves.at ({ r.i32 (songplaylist::PLAYLISTID), r.i32 (songplaylist::TRACKNO) })); } } }))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t mstPlaylistCascadeDeleteFromFolder (edb_ProcFrame* frame, int32_t folderId)
{
    WriteBody body (frame, "MstPlaylistCascadeDeleteFromFolder");
    if (body.failed())
        return body.fail<int16_t>();
    int16_t result = -1;   // a folder without children
    // Only the direct children go, last first; a child folder goes as a row, its contents stay.
    std::vector<std::pair<int32_t, int32_t>> children;   // (id, SEQ)
    {
        Cursor rows = Cursor::scan (frame, "DJMDPLAYLIST", [folderId] (const Row& r) { return r.i32 (list::PARENTID) == folderId; });
        rows.sort ({ { list::SEQ, false } });
        Row row;
        while (rows.next (row))
            children.emplace_back (row.i32 (list::ID), row.i32 (list::SEQ));
    }
    for (const auto& [childId, seq] : children)
    {
        if (failed (frame))
            break;
        deletePlaylistInternal (frame, childId, false);
        if (failed (frame) || ! deleteByIndex (frame, "DJMDPLAYLIST", "IDXMASPLAYLIST", childId)
            || ! closeUpSiblings (frame, "DJMDPLAYLIST", folderId, seq))
            break;
        result = 0;
    }
    if (failed (frame))
        return body.fail<int16_t>();
    return body.finish (result);
}

int16_t mstDeleteTrackFromHotCueBanklist (edb_ProcFrame* frame, int32_t listId, int32_t trackNo)
{
    WriteBody body (frame, "MstDeleteTrackFromHotCueBanklist");
    if (body.failed())
        return body.fail<int16_t>();
    auto slot = [=] (const Row& r) {
        return r.i32 (songhotcue::HOTCUEBANKLISTID) == listId && r.i32 (songhotcue::TRACKNO) == trackNo; };
    int32_t cueId = 0;
    {
        Cursor entries = Cursor::scan (frame, "DJMDSONGHOTCUEBANKLIST", slot);
        Row row;
        if (! entries.first (row))
        {
            if (! failed (frame))
                raiseNoData (frame);
            return body.fail<int16_t>();
        }
        cueId = row.i32 (songhotcue::CUEID);
    }
    if (! deleteWhere (frame, "DJMDSONGHOTCUEBANKLIST", slot) || (mstDeleteCue (frame, cueId), failed (frame)))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t mstTrackCascadeDeleteFromHotCueBankList (edb_ProcFrame* frame, int32_t contentId)
{
    WriteBody body (frame, "MstTrackCascadeDeleteFromHotCueBankList");
    if (body.failed())
        return body.fail<int16_t>();
    std::vector<int32_t> cues;
    {
        Cursor entries = Cursor::scan (frame, "DJMDSONGHOTCUEBANKLIST",
                                       [contentId] (const Row& r) { return r.i32 (songhotcue::CONTENTID) == contentId; });
        entries.sort ({ { songhotcue::TRACKNO, false } });
        Row row;
        while (entries.next (row))
            cues.push_back (row.i32 (songhotcue::CUEID));
    }
    int16_t result = -1;   // the track is in no hot cue bank list
    for (const int32_t cueId : cues)
    {
        if (failed (frame) || (mstDeleteCue (frame, cueId), failed (frame))
            || ! deleteWhere (frame, "DJMDSONGHOTCUEBANKLIST",
                              [cueId] (const Row& r) { return r.i32 (songhotcue::CUEID) == cueId; }))
            return body.fail<int16_t>();
        result = 0;
    }
    if (failed (frame))
        return body.fail<int16_t>();
    return body.finish (result);
}

int16_t mstDeleteTrackReferencesFromSongTagList (edb_ProcFrame* frame, int32_t contentId)
{
    WriteBody body (frame, "MstDeleteTrackReferencesFromSongTagList");
    if (body.failed())
        return body.fail<int16_t>();
    auto ofTrack = [contentId] (const Row& r) { return r.i32 (songtaglist::CONTENTID) == contentId; };
    int16_t trackNo = 0;
    {
        Cursor entries = Cursor::scan (frame, "DJMDSONGTAGLIST", ofTrack);
        Row row;
        if (! entries.first (row))
        {
            if (! failed (frame))
                raiseNoData (frame);
            return body.fail<int16_t>();
        }
        trackNo = row.i16 (songtaglist::TRACKNO);
    }
    const bool ok = deleteWhere (frame, "DJMDSONGTAGLIST", ofTrack)
                 && updateWhere (frame, "DJMDSONGTAGLIST",
                                 [trackNo] (const Row& r) { return r.i16 (songtaglist::TRACKNO) > trackNo; },
                                 { { songtaglist::TRACKNO,
                                     [] (const Row& r) { return Value::i16 (int16_t (r.i16 (songtaglist::TRACKNO) - 1)); } } });
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t mstDeleteHistory (edb_ProcFrame* frame, int32_t id)
{
    WriteBody body (frame, "MstDeleteHistory");
    if (body.failed())
        return body.fail<int16_t>();
    const bool ok = deleteWhere (frame, "DJMDHISTORY", [id] (const Row& r) { return r.i32 (col::idname::ID) == id; })
                 && deleteWhere (frame, "DJMDSONGHISTORY",
                                 [id] (const Row& r) { return r.i32 (songhistory::HISTORYID) == id; });
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t mstDeleteTrackFromHistory (edb_ProcFrame* frame, int16_t seq)
{
    WriteBody body (frame, "MstDeleteTrackFromHistory");
    if (body.failed())
        return body.fail<int16_t>();
    // SEQ counts within each history, and every history closes up at once.
    const bool ok = deleteWhere (frame, "DJMDSONGHISTORY", [seq] (const Row& r) { return r.i16 (songhistory::SEQ) == seq; })
                 && updateWhere (frame, "DJMDSONGHISTORY",
                                 [seq] (const Row& r) { return r.i16 (songhistory::SEQ) > seq; },
                                 { { songhistory::SEQ,
                                     [] (const Row& r) { return Value::i16 (int16_t (r.i16 (songhistory::SEQ) - 1)); } } });
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}
}

int16_t mstDeleteGenre (edb_ProcFrame* frame, int32_t id)
{
    return deleteUnusedSideRow (frame, "MstDeleteGenre", "DJMDGENRE", "IDXMASGENRE", content::GENREID, id);
}

int16_t mstDeleteLabel (edb_ProcFrame* frame, int32_t id)
{
    return deleteUnusedSideRow (frame, "MstDeleteLabel", "DJMDLABEL", "IDXMASLABEL", content::LABELID, id);
}

int16_t mstDeleteKey (edb_ProcFrame* frame, int32_t id)
{
    return deleteUnusedSideRow (frame, "MstDeleteKey", "DJMDKEY", "IDXMASKEY", content::KEYID, id);
}

int16_t mstDeleteArtist (edb_ProcFrame* frame, int32_t id)
{
    WriteBody body (frame, "MstDeleteArtist");
    if (body.failed())
        return body.fail<int16_t>();
    if (id == 0)
        return body.finish<int16_t> (0);
    if (referencesIn (frame, "DJMDALBUM", album::ALBUMARTISTID, id) != 0)
        return failed (frame) ? body.fail<int16_t>() : body.finish<int16_t> (-1);
    for (const int32_t column : { content::ARTISTID, content::REMIXERID, content::ORGARTISTID, content::COMPOSERID })
        if (referencesIn (frame, "DJMDCONTENT", column, id) != 0 || failed (frame))
            return failed (frame) ? body.fail<int16_t>() : body.finish<int16_t> (-1);
    if (! deleteByIndex (frame, "DJMDARTIST", "IDXMASARTIST", id))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int32_t mstDeleteImage (edb_ProcFrame* frame, int32_t id)
{
    WriteBody body (frame, "MstDeleteImage");
    if (body.failed())
        return body.fail();
    if (id == 0)
        return body.finish<int32_t> (-1);
    const std::pair<const char*, int32_t> users[] = { { "DJMDCONTENT", content::IMAGEID }, { "DJMDALBUM", album::IMAGEID },
                                                      { "DJMDPLAYLIST", list::IMAGEID }, { "DJMDHOTCUEBANKLIST", list::IMAGEID } };
    for (const auto& [table, column] : users)
        if (referencesIn (frame, table, column, id) != 0 || failed (frame))
            return failed (frame) ? body.fail() : body.finish<int32_t> (-1);
    // An image row that is gone already is nothing to remove (deleting by id finds nothing).
    if (! deleteByIndex (frame, "DJMDIMAGE", "IDXMASIMAGE", id))
        return body.fail();
    return body.finish<int32_t> (0);
}

int16_t mstDeleteAlbum (edb_ProcFrame* frame, int32_t id)
{
    WriteBody body (frame, "MstDeleteAlbum");
    if (body.failed())
        return body.fail<int16_t>();
    if (id == 0)
        return body.finish<int16_t> (-1);
    const int32_t users = referencesIn (frame, "DJMDCONTENT", content::ALBUMID, id);
    if (failed (frame))
        return body.fail<int16_t>();
    if (users != 0)
        return body.finish<int16_t> (-1);
    int32_t albumArtistId = 0, imageId = 0;
    {
        Cursor albums = Cursor::equal (frame, "DJMDALBUM", "IDXMASALBUM", id);
        Row row;
        if (! albums.first (row))
            // Gone already: nothing to remove, and no artist or artwork of it to offer.
            return failed (frame) ? body.fail<int16_t>() : body.finish<int16_t> (0);
        albumArtistId = row.i32 (album::ALBUMARTISTID);
        imageId = row.i32 (album::IMAGEID);
    }
    // The album artist and artwork go too once nothing else uses them (the steps decline otherwise).
    const bool ok = deleteByIndex (frame, "DJMDALBUM", "IDXMASALBUM", id)
                 && (mstDeleteArtist (frame, albumArtistId), ! failed (frame))
                 && (imageId == 0 || (mstDeleteImage (frame, imageId), ! failed (frame)));
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t mstDeleteCue (edb_ProcFrame* frame, int32_t id)
{
    WriteBody body (frame, "MstDeleteCue");
    if (body.failed())
        return body.fail<int16_t>();
    if (! deleteByIndex (frame, "DJMDCUE", "IDXMASCUE", id))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t mstDeleteTrackFromPlaylist (edb_ProcFrame* frame, int32_t playlistId, int32_t trackNo)
{
    WriteBody body (frame, "MstDeleteTrackFromPlaylist");
    if (body.failed())
        return body.fail<int16_t>();
    const bool ok = deleteWhere (frame, "DJMDSONGPLAYLIST",
                                 [=] (const Row& r) {
                                     return r.i32 (songplaylist::PLAYLISTID) == playlistId
                                         && r.i32 (songplaylist::TRACKNO) == trackNo; })
                 && closeUpPlaylist (frame, playlistId, trackNo);
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t mstDeleteEntryFromSongTagList (edb_ProcFrame* frame, int16_t trackNo)
{
    WriteBody body (frame, "MstDeleteEntryFromSongTagList");
    if (body.failed())
        return body.fail<int16_t>();
    const bool ok = deleteWhere (frame, "DJMDSONGTAGLIST", [trackNo] (const Row& r) { return r.i16 (songtaglist::TRACKNO) == trackNo; })
                 && updateWhere (frame, "DJMDSONGTAGLIST",
                                 [trackNo] (const Row& r) { return r.i16 (songtaglist::TRACKNO) > trackNo; },
                                 { { songtaglist::TRACKNO,
                                     [] (const Row& r) { return Value::i16 (int16_t (r.i16 (songtaglist::TRACKNO) - 1)); } } });
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}
}

using namespace cellar::proc;
namespace col = cellar::col;

namespace
{
template <typename R, typename Body>
R call (Body&& body) noexcept
{
    return edb_proc_Call<R> (-1, std::forward<Body> (body));
}
}

CELLAR_API int16_t MstDeleteContent_ (int32_t id) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) { return mstDeleteContent (f, id); });
}

CELLAR_API int16_t MstDeleteAllCues_ (int32_t contentId) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) {
        return deleteAllWhere (f, "MstDeleteAllCues", "DJMDCUE",
                               [contentId] (const Row& r) { return r.i32 (col::cue::CONTENTID) == contentId; }); });
}

CELLAR_API int16_t MstDeleteCue_ (int32_t id) noexcept { return call<int16_t> ([&] (edb_ProcFrame* f) { return mstDeleteCue (f, id); }); }
CELLAR_API int16_t MstDeleteGenre_ (int32_t id) noexcept { return call<int16_t> ([&] (edb_ProcFrame* f) { return mstDeleteGenre (f, id); }); }
CELLAR_API int16_t MstDeleteLabel_ (int32_t id) noexcept { return call<int16_t> ([&] (edb_ProcFrame* f) { return mstDeleteLabel (f, id); }); }
CELLAR_API int16_t MstDeleteKey_ (int32_t id) noexcept { return call<int16_t> ([&] (edb_ProcFrame* f) { return mstDeleteKey (f, id); }); }
CELLAR_API int16_t MstDeleteArtist_ (int32_t id) noexcept { return call<int16_t> ([&] (edb_ProcFrame* f) { return mstDeleteArtist (f, id); }); }
CELLAR_API int16_t MstDeleteAlbum_ (int32_t id) noexcept { return call<int16_t> ([&] (edb_ProcFrame* f) { return mstDeleteAlbum (f, id); }); }
CELLAR_API int32_t MstDeleteImage_ (int32_t id) noexcept { return call<int32_t> ([&] (edb_ProcFrame* f) { return mstDeleteImage (f, id); }); }

CELLAR_API int16_t MstDeleteTrackFromPlaylist_ (int32_t playlistId, int32_t trackNo) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) { return mstDeleteTrackFromPlaylist (f, playlistId, trackNo); });
}

CELLAR_API int16_t MstTrackCascadeDeleteFromPlaylist_ (int32_t contentId) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) { return mstTrackCascadeDeleteFromPlaylist (f, contentId); });
}

CELLAR_API int16_t MstTrackCascadeDeleteFromPlaylistNoUpdateTrackNumber_ (int32_t contentId) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) {
        return deleteAllWhere (f, "MstTrackCascadeDeleteFromPlaylistNoUpdateTrackNumber", "DJMDSONGPLAYLIST",
                               [contentId] (const Row& r) { return r.i32 (col::songplaylist::CONTENTID) == contentId; }); });
}

CELLAR_API int16_t MstDeletePlaylist_ (int32_t id) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) { return deletePlaylistInternal (f, id, true); });
}

CELLAR_API int16_t MstDeletePlaylistFolder_ (int32_t id) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) {
        std::set<int32_t> entered;
        return deleteFolder (f, PLAYLIST_FOLDERS, id, entered); });
}

CELLAR_API int16_t MstPlaylistCascadeDeleteFromFolder_ (int32_t id) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) { return mstPlaylistCascadeDeleteFromFolder (f, id); });
}

CELLAR_API int16_t MstDeleteHotCueBanklist_ (int32_t id) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) -> int16_t {
        const int16_t result = deleteHotCueBanklistInternal (f, id, true);
        // Inside the caller's transaction the failure is still pending: report it under this name.
        if (failed (f))
            storeFailureText (f, "MstDeleteHotCueBanklist");
        return failed (f) ? int16_t (-1) : result;
    });
}

CELLAR_API int16_t MstDeleteHotCueBanklistFolder_ (int32_t id) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) {
        std::set<int32_t> entered;
        return deleteFolder (f, HOTCUE_FOLDERS, id, entered); });
}

CELLAR_API int16_t MstDeleteTrackFromHotCueBanklist_ (int32_t hotCueBanklistId, int32_t trackNo) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) { return mstDeleteTrackFromHotCueBanklist (f, hotCueBanklistId, trackNo); });
}

CELLAR_API int16_t MstTrackCascadeDeleteFromHotCueBankList_ (int32_t contentId) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) { return mstTrackCascadeDeleteFromHotCueBankList (f, contentId); });
}

CELLAR_API int16_t MstDeleteEntryFromSongTagList_ (int16_t trackNo) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) { return mstDeleteEntryFromSongTagList (f, trackNo); });
}

CELLAR_API int16_t MstDeleteTrackReferencesFromSongTagList_ (int32_t contentId) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) { return mstDeleteTrackReferencesFromSongTagList (f, contentId); });
}

CELLAR_API int16_t MstDeleteHistory_ (int32_t id) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) { return mstDeleteHistory (f, id); });
}

CELLAR_API int16_t MstDeleteTrackFromHistory_ (int16_t seq) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) { return mstDeleteTrackFromHistory (f, seq); });
}
