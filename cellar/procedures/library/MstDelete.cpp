/*  MstDelete.cpp: the library's delete procedures and their cascades. A cascade runs the bodies
    of other deletes as steps of one transaction; a step that declines (a side row still in use)
    does not fail the cascade. Rows are always collected before anything is changed, so no
    cursor walks a table that the same call is writing.

    Positions close up behind a removal (SEQ among siblings, TRACKNO in a playlist and in the
    tag list, SEQ in a history), except in hot cue bank lists, whose entries are slots.  */
#include "cellar/procedures/library/MstDelete.h"

#include <map>
#include <utility>
#include <vector>

#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarLibrary.h"
#include "cellar/procedures/DeleteBodies.h"
#include "cellar/procedures/ListMembers.h"
#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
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

/** Rows of `table` whose 32-bit column equals id. */
int32_t referencesIn (edb_ProcFrame* frame, const char* table, int32_t column, int32_t id)
{
    // columnIs builds the equality filter; a count of 0 means no row refers to the id.
    return countWhere (frame, table, columnIs (column, id));
}

// Each side table names its procedure, its table and index, and the (table, column) pairs that
// hold its ids; deleteUnusedSideRow receives the whole description.
const SideTable GENRES { "MstDeleteGenre", "DJMDGENRE", "IDXMASGENRE", { { "DJMDCONTENT", content::GENREID } }, -1, -1 };
const SideTable LABELS { "MstDeleteLabel", "DJMDLABEL", "IDXMASLABEL", { { "DJMDCONTENT", content::LABELID } }, -1, -1 };
const SideTable KEYS { "MstDeleteKey", "DJMDKEY", "IDXMASKEY", { { "DJMDCONTENT", content::KEYID } }, -1, -1 };
// Artist 0 is no artist: nothing to remove, and no refusal either.
const SideTable ARTISTS { "MstDeleteArtist", "DJMDARTIST", "IDXMASARTIST",
                          { { "DJMDALBUM", album::ALBUMARTISTID }, { "DJMDCONTENT", content::ARTISTID },
                            { "DJMDCONTENT", content::REMIXERID }, { "DJMDCONTENT", content::ORGARTISTID },
                            { "DJMDCONTENT", content::COMPOSERID } }, 0, -1 };
// An image is referred to from four places: tracks, albums, playlists and bank lists.
const SideTable IMAGES { "MstDeleteImage", "DJMDIMAGE", "IDXMASIMAGE",
                         { { "DJMDCONTENT", content::IMAGEID }, { "DJMDALBUM", album::IMAGEID },
                           { "DJMDPLAYLIST", list::IMAGEID }, { "DJMDHOTCUEBANKLIST", list::IMAGEID } }, -1, -1 };

// Album deletion carries mstDeleteArtist and mstDeleteImage as the deletes it may run as steps.
const AlbumDeletes ALBUMS { "MstDeleteAlbum", "DJMDALBUM", "IDXMASALBUM", "DJMDCONTENT", mstDeleteArtist, mstDeleteImage };

// One description serves both list kinds: the playlist names, the bank list names, and
// mstDeleteCue and mstDeleteImage for the cues and artwork that go with them.
const ListTables LISTS { "MstDeletePlaylistInternal", "DJMDPLAYLIST", "IDXMASPLAYLIST", "DJMDSONGPLAYLIST",
                         "MstDeleteHotCueBanklistContentsInternal", "DJMDHOTCUEBANKLIST", "DJMDSONGHOTCUEBANKLIST",
                         mstDeleteCue, mstDeleteImage };

/** Removes one playlist with its members (and its artwork when nothing else uses it); with
    `renumber` its later siblings close up. */
int16_t deletePlaylistInternal (edb_ProcFrame* frame, int32_t id, bool renumber)
{
    return deletePlaylistRow (frame, LISTS, id, renumber);
}

/** Removes one hot cue bank list with its entries and their cues (and its artwork when
    nothing else uses it); with `renumber` its later siblings close up. */
int16_t deleteHotCueBanklistInternal (edb_ProcFrame* frame, int32_t id, bool renumber)
{
    return deleteHotCueBanklistRow (frame, LISTS, id, renumber);
}

/** Moves the entries after a position of the tag list one place back. */
bool closeUpTagList (edb_ProcFrame* frame, int16_t trackNo)
{
    // Example: deleting position 3 of 1 to 5 moves 4 and 5 to 3 and 4; rows at or before trackNo
    // stay.
    return updateWhere (frame, "DJMDSONGTAGLIST", [trackNo] (const Row& r) { return r.i16 (songtaglist::TRACKNO) > trackNo; },
                        { { songtaglist::TRACKNO,
                            [] (const Row& r) { return Value::i16 (int16_t (r.i16 (songtaglist::TRACKNO) - 1)); } } });
}

// A list or folder met again is passed over.
const FolderTables PLAYLIST_FOLDERS { "MstDeletePlaylistFolderContents", "DJMDPLAYLIST", "IDXMASPLAYLIST",
                                      "MstGetPlaylistParentID", nullptr, deletePlaylistInternal, true };
const FolderTables HOTCUE_FOLDERS { "MstDeleteHotCueBanklistFolderContents", "DJMDHOTCUEBANKLIST", nullptr,
                                    "MstGetHotCueBanklistParentID", nullptr, deleteHotCueBanklistInternal, true };

int16_t mstDeleteContent (edb_ProcFrame* frame, int32_t id)
{
    WriteBody body (frame, "MstDeleteContent");
    if (body.failed())
        return body.fail<int16_t>();
    // A count of 0 means there is no such track: the body finishes with -1 and deletes nothing.
    const int32_t tracks = referencesIn (frame, "DJMDCONTENT", content::ID, id);
    if (failed (frame))
        return body.fail<int16_t>();
    if (tracks == 0)
        return body.finish<int16_t> (-1);
    // List entries and extension rows of the track are removed by their own procedures.
    if (! deleteByIndex (frame, "DJMDCONTENT", "IDXMASCONTENT", id)
        || ! deleteWhere (frame, "DJMDCUE", columnIs (cue::CONTENTID, id)))
        return body.fail<int16_t>();
    // Reached only after the track row and every cue with its CONTENTID are gone.
    return body.finish<int16_t> (0);
}

int16_t mstTrackCascadeDeleteFromPlaylist (edb_ProcFrame* frame, int32_t contentId)
{
    WriteBody body (frame, "MstTrackCascadeDeleteFromPlaylist");
    if (body.failed())
        return body.fail<int16_t>();
    // All entries of the track go first, in every playlist; the gaps they leave are closed below.
    if (! deleteWhere (frame, "DJMDSONGPLAYLIST",
                       columnIs (songplaylist::CONTENTID, contentId)))
        return body.fail<int16_t>();

    // Every playlist is numbered 1, 2, 3 ... again in its previous order. Each row is moved once
    // from its old position, so a closed-up number never collides with one not yet moved.
    std::map<std::pair<int32_t, int32_t>, int32_t> moves;   // (playlist, old TRACKNO) -> new
    {
        Cursor members = Cursor::scan (frame, "DJMDSONGPLAYLIST");
        // Sorted by playlist, then position, both ascending, so expected counts 1, 2, 3 within
        // each playlist as it is met.
        members.sort ({ { songplaylist::PLAYLISTID, true }, { songplaylist::TRACKNO, true } });
        Row row;
        int32_t playlist = 0, expected = 1;
        bool first = true;
        while (members.next (row))
        {
            const int32_t p = row.i32 (songplaylist::PLAYLISTID);
            const int32_t trackNo = row.i32 (songplaylist::TRACKNO);
            // A new playlist id restarts the count; first forces the restart on the very first
            // row, whatever its playlist id.
            if (first || p != playlist)
            {
                playlist = p;
                expected = 1;
                first = false;
            }
            // Example: positions 1, 3, 3 give (p,1)->1 and (p,3)->2. The second row at 3 finds its
            // key already taken, so both rows at 3 move to 2, and the next position gets 3.
            if (! moves.emplace (std::make_pair (p, trackNo), expected).second)
                continue;   // a second member at the same position keeps sharing it
            ++expected;
        }
    }
    // A failed scan stops the body here, before any position is written.
    if (failed (frame))
        return body.fail<int16_t>();
    // Entries whose number does not change are dropped, so only moved rows are rewritten. For
    // playlist 7 with 1, 3, 4 left after removing 2, (7,1) is dropped while (7,3)->2 and (7,4)->3
    // remain.
    for (auto it = moves.begin(); it != moves.end();)
        it = it->first.second == it->second ? moves.erase (it) : std::next (it);
    // With nothing to move, the update is skipped and the body finishes with 0.
    if (! moves.empty()
        && ! updateWhere (frame, "DJMDSONGPLAYLIST",
                          [&moves] (const Row& r) {
                              // The filter and the new value both look up the row's old (playlist,
                              // TRACKNO) pair; moves is read by reference and not changed during
                              // the update.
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
    // -1 stays unless at least one child has been removed completely.
    int16_t result = -1;   // a folder without children
    // Only the direct children go, last first; a child folder goes as a row, its contents stay.
    std::vector<std::pair<int32_t, int32_t>> children;   // (id, SEQ)
    {
        Cursor rows = Cursor::scan (frame, "DJMDPLAYLIST", columnIs (list::PARENTID, folderId));
        // SEQ descending: removing the highest first leaves no later sibling among those still to
        // go, so each collected SEQ is still valid when closeUpSiblings runs.
        rows.sort ({ { list::SEQ, false } });
        Row row;
        while (rows.next (row))
            children.emplace_back (row.i32 (list::ID), row.i32 (list::SEQ));
    }
    for (const auto& [childId, seq] : children)
    {
        if (failed (frame))
            break;
        // Its answer is ignored: a child that declines does not stop the cascade, and only a frame
        // failure does.
        deletePlaylistInternal (frame, childId, false);
        // The child's row is then removed by index, and the folder's later children close up
        // behind its SEQ.
        if (failed (frame) || ! deleteByIndex (frame, "DJMDPLAYLIST", "IDXMASPLAYLIST", childId)
            || ! closeUpSiblings (frame, "DJMDPLAYLIST", folderId, seq))
            break;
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
        // A track not in the tag list fails the body; only the first entry found supplies the
        // position to close up behind.
        if (! entries.requireFirst (row))
            return body.fail<int16_t>();
        trackNo = row.i16 (songtaglist::TRACKNO);
    }
    // Every entry of the track is deleted, then entries behind the found position move back one.
    const bool ok = deleteWhere (frame, "DJMDSONGTAGLIST", ofTrack) && closeUpTagList (frame, trackNo);
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

// Example: seq 2 removes the second entry of every history and moves each entry at 3 or later back
// one within its own history.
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

// Each side delete declines while its row is still referred to from a column listed in its
// description above.
int16_t mstDeleteGenre (edb_ProcFrame* frame, int32_t id) { return deleteUnusedSideRow (frame, GENRES, id); }
int16_t mstDeleteLabel (edb_ProcFrame* frame, int32_t id) { return deleteUnusedSideRow (frame, LABELS, id); }
int16_t mstDeleteKey (edb_ProcFrame* frame, int32_t id) { return deleteUnusedSideRow (frame, KEYS, id); }
int16_t mstDeleteArtist (edb_ProcFrame* frame, int32_t id) { return deleteUnusedSideRow (frame, ARTISTS, id); }
// mstDeleteImage answers int32_t, matching the deleteImage member of ImageRows.
int32_t mstDeleteImage (edb_ProcFrame* frame, int32_t id) { return deleteUnusedSideRow (frame, IMAGES, id); }
int16_t mstDeleteAlbum (edb_ProcFrame* frame, int32_t id) { return deleteUnusedAlbum (frame, ALBUMS, id); }

// Removes one cue by its id through the IDXMASCUE index.
int16_t mstDeleteCue (edb_ProcFrame* frame, int32_t id)
{
    WriteBody body (frame, "MstDeleteCue");
    if (body.failed())
        return body.fail<int16_t>();
    if (! deleteByIndex (frame, "DJMDCUE", "IDXMASCUE", id))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

// Removes one playlist entry by position through removePlaylistMember, the counterpart of
// addPlaylistMember.
int16_t mstDeleteTrackFromPlaylist (edb_ProcFrame* frame, int32_t playlistId, int32_t trackNo)
{
    return removePlaylistMember (frame, "MstDeleteTrackFromPlaylist", "DJMDSONGPLAYLIST", playlistId, trackNo);
}

int16_t mstDeleteEntryFromSongTagList (edb_ProcFrame* frame, int16_t trackNo)
{
    WriteBody body (frame, "MstDeleteEntryFromSongTagList");
    if (body.failed())
        return body.fail<int16_t>();
    // The close-up runs even when no entry had that position, so entries behind it still move back
    // one.
    const bool ok = deleteWhere (frame, "DJMDSONGTAGLIST", [trackNo] (const Row& r) { return r.i16 (songtaglist::TRACKNO) == trackNo; })
                 && closeUpTagList (frame, trackNo);
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}
}

using namespace cellar::proc;
namespace col = cellar::col;

namespace
{
// Shorthand so each export below passes -1 and its body to edb_proc_Call in the same way.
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
        // Removes every cue of the track, of any kind, through deleteRowsWhere under this
        // procedure name.
        return deleteRowsWhere (f, "MstDeleteAllCues", "DJMDCUE", columnIs (col::cue::CONTENTID, contentId)); });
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
        // The same removal as the cascade above but with no renumbering: the remaining entries
        // keep their positions, gaps included.
        return deleteRowsWhere (f, "MstTrackCascadeDeleteFromPlaylistNoUpdateTrackNumber", "DJMDSONGPLAYLIST",
                                columnIs (col::songplaylist::CONTENTID, contentId)); });
}

CELLAR_API int16_t MstDeletePlaylist_ (int32_t id) noexcept
{
    // renumber is true here, so later siblings close up; mstPlaylistCascadeDeleteFromFolder passes
    // false and closes up by itself.
    return call<int16_t> ([&] (edb_ProcFrame* f) { return deletePlaylistInternal (f, id, true); });
}

CELLAR_API int16_t MstDeletePlaylistFolder_ (int32_t id) noexcept
{
    // PLAYLIST_FOLDERS supplies the table names and the deletePlaylistInternal step that
    // deleteFolderTree uses.
    return call<int16_t> ([&] (edb_ProcFrame* f) { return deleteFolderTree (f, PLAYLIST_FOLDERS, id); });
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
        // With no failure, the internal body's own answer is passed on.
        return failed (f) ? int16_t (-1) : result;
    });
}

CELLAR_API int16_t MstDeleteHotCueBanklistFolder_ (int32_t id) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) { return deleteFolderTree (f, HOTCUE_FOLDERS, id); });
}

CELLAR_API int16_t MstDeleteTrackFromHotCueBanklist_ (int32_t hotCueBanklistId, int32_t trackNo) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) {
        // LISTS supplies the bank list names and mstDeleteCue; the other entries keep their slot
        // numbers.
        return deleteHotCueSlot (f, "MstDeleteTrackFromHotCueBanklist", LISTS, hotCueBanklistId, trackNo); });
}

CELLAR_API int16_t MstTrackCascadeDeleteFromHotCueBankList_ (int32_t contentId) noexcept
{
    // A track in no list answers -1.
    return call<int16_t> ([&] (edb_ProcFrame* f) {
        return deleteTrackFromHotCueBanklists (f, "MstTrackCascadeDeleteFromHotCueBankList", LISTS, contentId, -1); });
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
    return call<int16_t> ([&] (edb_ProcFrame* f) {
        // deleteHistory is given both the history table and its entry table.
        return deleteHistory (f, "MstDeleteHistory", "DJMDHISTORY", "DJMDSONGHISTORY", id); });
}

CELLAR_API int16_t MstDeleteTrackFromHistory_ (int16_t seq) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) { return mstDeleteTrackFromHistory (f, seq); });
}
