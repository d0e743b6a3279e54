/*  DevOrder.cpp: the device procedures that order lists, playlist entries and the player's
    browse menu items (ListOrdering.h), and move a playlist into and out of the id range that
    marks it as changed on a player.

    Playlist ids: lists added to a device take ids 1 to 16383; a playlist whose id is 16385 or
    more carries the changed-on-player mark. 16384 is never handed out.  */
#include <limits>
#include <utility>

#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDeviceMaintenance.h"
#include "cellar/include/cellar/CellarLibraryMaintenance.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/procedures/device/DevAdd.h"
#include "cellar/procedures/device/DevDelete.h"
#include "cellar/procedures/library/ListOrdering.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace
{
namespace list = col::list;
namespace songplaylist = col::songplaylist;

// The lowest id that carries the changed-on-player mark. It sits two above
// DEVICE_PLAYLIST_ID_LIMIT, so the id just above the limit is skipped; with the ranges given
// above, the limit is 16383 and this constant is 16385.
constexpr int32_t FIRST_MARKED_PLAYLIST_ID = DEVICE_PLAYLIST_ID_LIMIT + 2;

// The playlist entries table, its list table and the index by track number, together with the
// device's delete-entry and add-entry functions, shared by every entry operation below.
const PlaylistEntries PLAYLIST_ENTRIES { "DJDBSONGPLAYLIST", "DJDBPLAYLIST", "IDXSONGPLAYLISTTRACKNO",
                                         devDeleteTrackFromPlaylist, devAddTrackToPlaylist };
// Sorts and categories differ only in the table name and in the flag that MenuItemTable takes.
const MenuItemTable SORTS { "DJDBSORT", true };
const MenuItemTable CATEGORIES { "DJDBCATEGORY", false };

/** Gives the playlist and its entries another id. */
bool renumberPlaylist (edb_ProcFrame* frame, int32_t id, int32_t newId)
{
    // The list row moves first, found through IDXPLAYLIST, and then every entry whose PLAYLISTID
    // is the old id; the entry update runs only if the list update succeeded. Callers run both
    // steps inside one WriteBody, because entries left on the old id would point at no list.
    return updateByIndex (frame, "DJDBPLAYLIST", "IDXPLAYLIST", id, { setTo (list::ID, newId) })
        && updateWhere (frame, "DJDBSONGPLAYLIST", columnIs (songplaylist::PLAYLISTID, id),
                        { setTo (songplaylist::PLAYLISTID, newId) });
}

int16_t devSetModifyOnHMR350Flag (edb_ProcFrame* frame, int32_t id)
{
    WriteBody body (frame, "DevSetModifyOnHMR350Flag");
    if (body.failed())
        return body.fail<int16_t>();
    int32_t largest = 0;
    bool found = false;
    // The largest id is taken over all playlists, as the condition is empty. A false result with
    // no error pending is turned into a no-data error before the body fails.
    if (! largestValue (frame, "DJDBPLAYLIST", list::ID, {}, largest, found))
    {
        if (! failed (frame))
            raiseNoData (frame);
        return body.fail<int16_t>();
    }
    // At the int32_t maximum, largest + 1 would overflow, so the call fails instead.
    if (largest == std::numeric_limits<int32_t>::max())
    {
        raiseNoIdLeft (frame, "no playlist id left above the largest");
        return body.fail<int16_t>();
    }
    // When no id is marked yet, the list takes the first marked id; otherwise it takes one above
    // the largest. With a largest of 200 the new id is 16385; with a largest of 16390 it is 16391,
    // even when 16390 is this very list.
    const int32_t newId = largest < FIRST_MARKED_PLAYLIST_ID ? FIRST_MARKED_PLAYLIST_ID : largest + 1;
    if (! renumberPlaylist (frame, id, newId))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t devUpdatePlaylistIDAfterImport (edb_ProcFrame* frame, int32_t id)
{
    WriteBody body (frame, "DevUpdatePlaylistIDAfterImport");
    if (body.failed())
        return body.fail<int16_t>();
    // Ids up to one above the limit carry no mark: with a limit of 16383, an id of 16384 or lower
    // returns 0 without touching any row.
    if (id <= DEVICE_PLAYLIST_ID_LIMIT + 1)
        return body.finish<int16_t> (0);   // not marked
    const int32_t newId = devLowestFreePlaylistId (frame);
    // The failure check comes before newId is used, so an error never renumbers the list.
    if (failed (frame))
        return body.fail<int16_t>();
    // With every id taken the list keeps its mark, as an add would find no id either.
    if (newId != 0 && ! renumberPlaylist (frame, id, newId))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

// Every exported procedure below runs its body through edb_proc_Call with -1 as the first
// argument. The body is forwarded, so lambdas with or without captures both fit.
template <typename Body>
int16_t call (Body&& body) noexcept
{
    return edb_proc_Call<int16_t> (-1, std::forward<Body> (body));
}
}
}

using namespace cellar::proc;

// Playlists are moved with their index and false as moveList's flag, hot cue bank lists with no
// index and true.
CELLAR_API int16_t DevMovePlaylist_ (int32_t id, int32_t parentId, int32_t seq) noexcept
{
    return call ([&] (edb_ProcFrame* f) {
        return moveList (f, "DevMovePlaylist", { "DJDBPLAYLIST", "IDXPLAYLIST" }, false, id, parentId, seq); });
}

CELLAR_API int16_t DevMoveHotCueBanklist_ (int32_t id, int32_t parentId, int32_t seq) noexcept
{
    return call ([&] (edb_ProcFrame* f) {
        return moveList (f, "DevMoveHotCueBanklist", { "DJDBHOTCUEBANKLIST", nullptr }, true, id, parentId, seq); });
}

CELLAR_API int16_t DevMoveTrackWithinPlaylist_ (int32_t playlistId, int32_t trackNo, int32_t newTrackNo) noexcept
{
    return call ([&] (edb_ProcFrame* f) {
        return moveTrackWithinPlaylist (f, "DevMoveTrackWithinPlaylist", PLAYLIST_ENTRIES, playlistId, trackNo, newTrackNo); });
}

// Sort and category positions are int8_t. Move, enable and disable all go through changeMenuItem
// and differ only in the MenuItemChange value; enable and disable pass no position.
CELLAR_API int16_t DevMoveSort_ (int32_t id, int8_t seq) noexcept
{
    return call ([&] (edb_ProcFrame* f) { return changeMenuItem (f, "DevMoveSort", SORTS, MenuItemChange::move, id, seq); });
}

CELLAR_API int16_t DevMoveCategory_ (int32_t id, int8_t seq) noexcept
{
    return call ([&] (edb_ProcFrame* f) {
        return changeMenuItem (f, "DevMoveCategory", CATEGORIES, MenuItemChange::move, id, seq); });
}

CELLAR_API int16_t DevEnableSort_ (int32_t id) noexcept
{
    return call ([&] (edb_ProcFrame* f) { return changeMenuItem (f, "DevEnableSort", SORTS, MenuItemChange::enable, id); });
}

CELLAR_API int16_t DevDisableSort_ (int32_t id) noexcept
{
    return call ([&] (edb_ProcFrame* f) { return changeMenuItem (f, "DevDisableSort", SORTS, MenuItemChange::disable, id); });
}

CELLAR_API int16_t DevEnableCategory_ (int32_t id) noexcept
{
    return call ([&] (edb_ProcFrame* f) {
        return changeMenuItem (f, "DevEnableCategory", CATEGORIES, MenuItemChange::enable, id); });
}

CELLAR_API int16_t DevDisableCategory_ (int32_t id) noexcept
{
    return call ([&] (edb_ProcFrame* f) {
        return changeMenuItem (f, "DevDisableCategory", CATEGORIES, MenuItemChange::disable, id); });
}

// The sub column is set and reset on DJDBSORT only; there is no category counterpart.
CELLAR_API int16_t DevSetSubColumn_ (int32_t id) noexcept
{
    return call ([&] (edb_ProcFrame* f) { return setSubColumn (f, "DevSetSubColumn", "DJDBSORT", id); });
}

CELLAR_API int16_t DevResetSubColumn_() noexcept
{
    return call ([] (edb_ProcFrame* f) { return resetSubColumn (f, "DevResetSubColumn", "DJDBSORT"); });
}

// Takes no playlist id: closePlaylistGaps gets only the entries bundle.
CELLAR_API int16_t DevUpdateSongPlaylistsAfterTrackDelete_() noexcept
{
    return call ([] (edb_ProcFrame* f) {
        return closePlaylistGaps (f, "DevUpdateSongPlaylistsAfterTrackDelete", PLAYLIST_ENTRIES); });
}

CELLAR_API int16_t DevUpdatePlaylistContentIdByTrackNo_ (int32_t playlistId, int32_t contentId, int32_t trackNo) noexcept
{
    return call ([&] (edb_ProcFrame* f) {
        return setPlaylistEntryContent (f, "DevUpdatePlaylistContentIdByTrackNo", PLAYLIST_ENTRIES, playlistId,
                                        contentId, trackNo); });
}

// Marking and unmarking go through the two functions above, each of which runs inside its own
// WriteBody.
CELLAR_API int16_t DevSetModifyOnHMR350Flag_ (int32_t playlistId) noexcept
{
    return call ([&] (edb_ProcFrame* f) { return devSetModifyOnHMR350Flag (f, playlistId); });
}

CELLAR_API int16_t DevUpdatePlaylistIDAfterImport_ (int32_t playlistId) noexcept
{
    return call ([&] (edb_ProcFrame* f) { return devUpdatePlaylistIDAfterImport (f, playlistId); });
}

CELLAR_API int16_t DevSetAlbumImageID_ (int32_t albumId, int32_t imageId, int8_t flag) noexcept
{
    // One do-nothing procedure serves both databases.
    return MstSetAlbumImageID_ (albumId, imageId, flag);
}
