/*  MstOrder.cpp: the library procedures that order lists, playlist entries, tag-list entries
    and browse menu items, and choose a track's active loop. The list and menu orders are those
    of the device database (ListOrdering.h). The tag list is one list for the whole library,
    numbered from 1 by its 16-bit TRACKNO; a track holds at most one active loop (cue kind 4).  */
#include <utility>
#include <vector>

#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarLibraryMaintenance.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/procedures/library/ListOrdering.h"
#include "cellar/procedures/library/MstAdd.h"
#include "cellar/procedures/library/MstDelete.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace
{
namespace cue = col::cue;
namespace songtaglist = col::songtaglist;

// Bundles the entry table, the list table, the track-number index, and the delete and add
// functions. A move within a playlist is carried out through these two functions.
const PlaylistEntries PLAYLIST_ENTRIES { "DJMDSONGPLAYLIST", "DJMDPLAYLIST", "IDXMASSONGPLAYLISTTRACKNO",
                                         mstDeleteTrackFromPlaylist, mstAddTrackToPlaylist };
const MenuItemTable SORTS { "DJMDSORT", true };
const MenuItemTable CATEGORIES { "DJMDCATEGORY", false };

// Looks up the cue's track, demotes every active loop of that track to a memory cue, then makes
// this cue the active loop. It fails without changing anything if the cue id is not found.
int32_t mstSetActiveLoop (edb_ProcFrame* frame, int32_t cueId)
{
    WriteBody body (frame, "MstSetActiveLoop");
    if (body.failed())
        return body.fail();
    int32_t contentId = 0;
    {
        // The cursor lives only inside this block, so it is closed before any row is written.
        Cursor cues = Cursor::equal (frame, "DJMDCUE", "IDXMASCUE", cueId);
        Row row;
        if (! cues.requireFirst (row))
            return body.fail();
        contentId = row.i32 (cue::CONTENTID);
    }
    // Whatever kind the cue was, it becomes the track's one active loop.
    std::vector<int32_t> loops;
    {
        // Ids are collected first, and the scan cursor is closed at the end of its block before
        // any update runs. No row is changed under an open scan.
        Cursor active = Cursor::scan (frame, "DJMDCUE", [contentId] (const Row& r) {
            return r.i32 (cue::CONTENTID) == contentId && r.i8 (cue::KIND) == CUE_KIND_ACTIVE_LOOP; });
        Row row;
        while (active.next (row))
            loops.push_back (row.i32 (cue::ID));
    }
    // failed(frame) is checked before each update, so the first error stops the sequence. The test
    // MemoryCuesAndTheActiveLoop shows the demoted loop reading kind 0.
    for (const int32_t loop : loops)
        if (failed (frame) || ! updateByIndex (frame, "DJMDCUE", "IDXMASCUE", loop, { setTo (cue::KIND, Value::i8 (CUE_KIND_MEMORY)) }))
            return body.fail();
    // If cueId was already the active loop, it is demoted in the loop above and promoted again
    // here, so it ends unchanged.
    if (failed (frame)
        || ! updateByIndex (frame, "DJMDCUE", "IDXMASCUE", cueId, { setTo (cue::KIND, Value::i8 (CUE_KIND_ACTIVE_LOOP)) }))
        return body.fail();
    return body.finish<int32_t> (0);
}

int16_t mstMoveTrackWithinTagList (edb_ProcFrame* frame, int16_t trackNo, int16_t newTrackNo)
{
    WriteBody body (frame, "MstMoveTrackWithinTagList");
    if (body.failed())
        return body.fail<int16_t>();
    // Matches on the 16-bit TRACKNO, the same width as the arguments.
    auto atNumber = [trackNo] (const Row& r) { return r.i16 (songtaglist::TRACKNO) == trackNo; };
    int32_t contentId = 0;
    {
        Cursor entries = Cursor::scan (frame, "DJMDSONGTAGLIST", atNumber);
        Row row;
        // first, not requireFirst: a missing number is not an error. The result is -1 unless the
        // frame had already failed.
        if (! entries.first (row))
            // Nothing at that number: nothing to move, and no failure.
            return failed (frame) ? body.fail<int16_t>() : body.finish<int16_t> (-1);
        contentId = row.i32 (songtaglist::CONTENTID);
    }
    // The new number counts after the removal; the removal closes the list up.
    mstDeleteEntryFromSongTagList (frame, trackNo);
    if (! failed (frame))
        mstAddTrackToSongTagList (frame, contentId, newTrackNo);
    if (failed (frame))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

// Every procedure in this file runs through edb_proc_Call with -1 as its first argument.
template <typename R, typename Body>
R call (Body&& body) noexcept
{
    return edb_proc_Call<R> (-1, std::forward<Body> (body));
}
}
}

using namespace cellar::proc;

CELLAR_API int16_t MstMovePlaylist_ (int32_t id, int32_t parentId, int32_t seq) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) {
        // The table is built inline from the same names as in the rename file. The bool differs
        // between the two list kinds: false here, true for hot cue bank lists.
        return moveList (f, "MstMovePlaylist", { "DJMDPLAYLIST", "IDXMASPLAYLIST" }, false, id, parentId, seq); });
}

CELLAR_API int16_t MstMoveHotCueBanklist_ (int32_t id, int32_t parentId, int32_t seq) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) {
        return moveList (f, "MstMoveHotCueBanklist", { "DJMDHOTCUEBANKLIST", nullptr }, true, id, parentId, seq); });
}

CELLAR_API int16_t MstMoveTrackWithinPlaylist_ (int32_t playlistId, int32_t trackNo, int32_t newTrackNo) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) {
        return moveTrackWithinPlaylist (f, "MstMoveTrackWithinPlaylist", PLAYLIST_ENTRIES, playlistId, trackNo, newTrackNo); });
}

CELLAR_API int16_t MstMoveSort_ (int32_t id, int8_t seq) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) { return changeMenuItem (f, "MstMoveSort", SORTS, MenuItemChange::move, id, seq); });
}

CELLAR_API int16_t MstMoveCategory_ (int32_t id, int8_t seq) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) {
        return changeMenuItem (f, "MstMoveCategory", CATEGORIES, MenuItemChange::move, id, seq); });
}

CELLAR_API int16_t MstEnableSort_ (int32_t id) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) { return changeMenuItem (f, "MstEnableSort", SORTS, MenuItemChange::enable, id); });
}

CELLAR_API int16_t MstDisableSort_ (int32_t id) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) { return changeMenuItem (f, "MstDisableSort", SORTS, MenuItemChange::disable, id); });
}

CELLAR_API int16_t MstEnableCategory_ (int32_t id) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) {
        return changeMenuItem (f, "MstEnableCategory", CATEGORIES, MenuItemChange::enable, id); });
}

CELLAR_API int16_t MstDisableCategory_ (int32_t id) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) {
        return changeMenuItem (f, "MstDisableCategory", CATEGORIES, MenuItemChange::disable, id); });
}

CELLAR_API int16_t MstSetSubColumn_ (int32_t id) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) { return setSubColumn (f, "MstSetSubColumn", "DJMDSORT", id); });
}

CELLAR_API int16_t MstResetSubColumn_() noexcept
{
    return call<int16_t> ([] (edb_ProcFrame* f) { return resetSubColumn (f, "MstResetSubColumn", "DJMDSORT"); });
}

CELLAR_API int16_t MstUpdateSongPlaylistsAfterTrackDelete_() noexcept
{
    return call<int16_t> ([] (edb_ProcFrame* f) {
        // Closes up the track numbers of every playlist through PLAYLIST_ENTRIES, after tracks
        // have been deleted.
        return closePlaylistGaps (f, "MstUpdateSongPlaylistsAfterTrackDelete", PLAYLIST_ENTRIES); });
}

CELLAR_API int16_t MstUpdatePlaylistContentIdByTrackNo_ (int32_t playlistId, int32_t contentId, int32_t trackNo) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) {
        return setPlaylistEntryContent (f, "MstUpdatePlaylistContentIdByTrackNo", PLAYLIST_ENTRIES, playlistId,
                                        contentId, trackNo); });
}

CELLAR_API int16_t MstMoveTrackWithinTagList_ (int16_t trackNo, int16_t newTrackNo) noexcept
{
    return call<int16_t> ([&] (edb_ProcFrame* f) { return mstMoveTrackWithinTagList (f, trackNo, newTrackNo); });
}

CELLAR_API int32_t MstSetActiveLoop_ (int32_t cueId) noexcept
{
    return call<int32_t> ([&] (edb_ProcFrame* f) { return mstSetActiveLoop (f, cueId); });
}

CELLAR_API int32_t MstResetActiveLoop_ (int32_t cueId) noexcept
{
    return call<int32_t> ([&] (edb_ProcFrame* f) { return mstResetActiveLoop (f, cueId); });
}

CELLAR_API int16_t MstSetAlbumImageID_ (int32_t, int32_t, int8_t) noexcept
{
    return call<int16_t> ([] (edb_ProcFrame*) { return int16_t (0); });
}
