/*  DevDelete.cpp: the device database's delete procedures and their cascades. A cascade runs
    the bodies of other deletes as steps of one transaction; a step that declines (a side row
    still in use) does not fail it. Rows are collected before anything is changed, so no cursor
    walks a table that the same call is writing.

    Positions close up behind a removal (SEQ among siblings, TRACKNO in a playlist, SEQ in a
    history), except in hot cue bank lists, whose entries are slots. A folder's own children
    are removed without renumbering one another, since all of them go.

    The device file comes from a removable drive: a folder tree whose PARENTID links run in a
    circle is removed as far as it reaches, never walked forever.  */
#include "cellar/procedures/device/DevDelete.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDeviceMaintenance.h"
#include "cellar/procedures/DeleteBodies.h"
#include "cellar/procedures/ListMembers.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace
{
namespace content = col::content;
namespace list = col::list;
namespace album = col::album;
namespace songplaylist = col::songplaylist;
namespace songhotcue = col::songhotcue;
namespace songhistory = col::songhistory;

const SideTable GENRES { "DevDeleteGenre", "DJDBGENRE", "IDXGENRE", { { "DJDBCONTENT", content::GENREID } }, 0, 0 };
const SideTable LABELS { "DevDeleteLabel", "DJDBLABEL", "IDXLABEL", { { "DJDBCONTENT", content::LABELID } }, -1, -1 };
const SideTable KEYS { "DevDeleteKey", "DJDBKEY", "IDXKEY", { { "DJDBCONTENT", content::KEYID } }, -1, -1 };
const SideTable ARTISTS { "DevDeleteArtist", "DJDBARTIST", "IDXARTIST",
                          { { "DJDBALBUM", album::ALBUMARTISTID }, { "DJDBCONTENT", content::ARTISTID },
                            { "DJDBCONTENT", content::REMIXERID }, { "DJDBCONTENT", content::ORGARTISTID },
                            { "DJDBCONTENT", content::COMPOSERID } }, -1, -1 };
const SideTable IMAGES { "DevDeleteImage", "DJDBIMAGE", "IDXIMAGE",
                         { { "DJDBCONTENT", content::IMAGEID }, { "DJDBALBUM", album::IMAGEID },
                           { "DJDBPLAYLIST", list::IMAGEID }, { "DJDBHOTCUEBANKLIST", list::IMAGEID } }, -1, -1 };

int32_t deleteImage (edb_ProcFrame* frame, int32_t id) { return devDeleteImage (frame, id); }

const AlbumDeletes ALBUMS { "DevDeleteAlbum", "DJDBALBUM", "IDXALBUM", "DJDBCONTENT", devDeleteArtist, deleteImage };

int16_t devDeleteCue (edb_ProcFrame* frame, int32_t id)
{
    WriteBody body (frame, "DevDeleteCue");
    if (body.failed())
        return body.fail<int16_t>();
    if (! deleteWhere (frame, "DJDBHOTCUEBANKPOINT", columnIs (col::cue::ID, id)))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

const ListTables LISTS { "DevDeletePlaylistInternal", "DJDBPLAYLIST", "IDXPLAYLIST", "DJDBSONGPLAYLIST",
                         "DevDeleteHotCueBanklistContentsInternal", "DJDBHOTCUEBANKLIST", "DJDBSONGHOTCUEBANKLIST",
                         devDeleteCue, deleteImage };

int16_t deletePlaylistInternal (edb_ProcFrame* frame, int32_t id, bool renumber)
{
    return deletePlaylistRow (frame, LISTS, id, renumber);
}

int16_t deleteHotCueBanklistInternal (edb_ProcFrame* frame, int32_t id, bool renumber)
{
    return deleteHotCueBanklistRow (frame, LISTS, id, renumber);
}

// A list met again is removed as a list; only a folder met again is passed over.
const FolderTables PLAYLIST_FOLDERS { "DevDeletePlaylistFolderContents", "DJDBPLAYLIST", "IDXPLAYLIST",
                                      "DevGetPlaylistParentID", "IDXPLAYLIST", deletePlaylistInternal, false };
const FolderTables HOTCUE_FOLDERS { "DevDeleteHotCueBanklistFolderContents", "DJDBHOTCUEBANKLIST", nullptr,
                                    "DevGetHotCueBanklistParentID", nullptr, deleteHotCueBanklistInternal, false };

int16_t devDeleteContent (edb_ProcFrame* frame, int32_t id)
{
    WriteBody body (frame, "DevDeleteContent");
    if (body.failed())
        return body.fail<int16_t>();
    int32_t tracks = 0;
    {
        Cursor rows = Cursor::equal (frame, "DJDBCONTENT", "IDXCONTENT", id);
        tracks = rows.count();
    }
    if (failed (frame))
        return body.fail<int16_t>();
    if (tracks <= 0)
        return body.finish<int16_t> (-1);
    // List entries, history entries and side rows are left to the cascades the caller runs next.
    const bool ok = deleteByIndex (frame, "DJDBCONTENT", "IDXCONTENT", id)
                 && deleteWhere (frame, "DJDBHOTCUEBANKPOINT", columnIs (col::cue::CONTENTID, id))
                 && updateWhere (frame, "DJDBPROPERTY", {},
                                 { { col::devproperty::SONGNUMBER,
                                     [] (const Row& r) { return Value (r.i32 (col::devproperty::SONGNUMBER) - 1); } } });
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t devTrackCascadeDeleteFromPlaylist (edb_ProcFrame* frame, int32_t contentId)
{
    WriteBody body (frame, "DevTrackCascadeDeleteFromPlaylist");
    if (body.failed())
        return body.fail<int16_t>();
    if (! deleteWhere (frame, "DJDBSONGPLAYLIST", columnIs (songplaylist::CONTENTID, contentId)))
        return body.fail<int16_t>();

    // Every playlist is numbered 1, 2, 3 ... again in its previous order; entries that share a
    // number get consecutive ones. The update visits each entry once, taking the next new
    // number of its (playlist, old number).
    using Key = std::pair<int32_t, int32_t>;
    std::map<Key, std::vector<int32_t>> newNumbers;
    {
        Cursor members = Cursor::scan (frame, "DJDBSONGPLAYLIST");
        members.sort ({ { songplaylist::PLAYLISTID, true }, { songplaylist::TRACKNO, true } });
        Row row;
        int32_t playlist = 0, next = 1;
        bool first = true;
        while (members.next (row))
        {
            const int32_t p = row.i32 (songplaylist::PLAYLISTID);
            if (first || p != playlist)
            {
                playlist = p;
                next = 1;
                first = false;
            }
            newNumbers[{ p, row.i32 (songplaylist::TRACKNO) }].push_back (next++);
        }
    }
    if (failed (frame))
        return body.fail<int16_t>();
    for (auto it = newNumbers.begin(); it != newNumbers.end();)
    {
        const bool unchanged = it->second.size() == 1 && it->second.front() == it->first.second;
        it = unchanged ? newNumbers.erase (it) : std::next (it);
    }
    std::map<Key, size_t> taken;
    auto keyOf = [] (const Row& r) { return Key { r.i32 (songplaylist::PLAYLISTID), r.i32 (songplaylist::TRACKNO) }; };
    if (! newNumbers.empty()
        && ! updateWhere (frame, "DJDBSONGPLAYLIST", [&] (const Row& r) { return newNumbers.count (keyOf (r)) != 0; },
                          { { songplaylist::TRACKNO, [&] (const Row& r) {
                                const Key key = keyOf (r);
                                const std::vector<int32_t>& numbers = newNumbers.at (key);
                                size_t& n = taken[key];
                                return Value (numbers[std::min (n++, numbers.size() - 1)]); } } }))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t devTrackCascadeDeleteFromHistory (edb_ProcFrame* frame, int32_t contentId)
{
    WriteBody body (frame, "DevTrackCascadeDeleteFromHistory");
    if (body.failed())
        return body.fail<int16_t>();
    // Last position first, so that closing up behind one entry never moves one still to come.
    std::vector<std::pair<int32_t, int16_t>> entries;   // (history, SEQ)
    {
        Cursor rows = Cursor::scan (frame, "DJDBSONGHISTORY", columnIs (songhistory::CONTENTID, contentId));
        rows.sort ({ { songhistory::SEQ, false } });
        Row row;
        while (rows.next (row))
            entries.emplace_back (row.i32 (songhistory::HISTORYID), row.i16 (songhistory::SEQ));
    }
    int16_t result = -1;   // the track was in no history
    for (const auto& [historyId, seq] : entries)
    {
        const bool ok = ! failed (frame)
            && deleteWhere (frame, "DJDBSONGHISTORY", columnIs (songhistory::CONTENTID, contentId))
            && updateWhere (frame, "DJDBSONGHISTORY",
                            [historyId = historyId, seq = seq] (const Row& r) {
                                return r.i32 (songhistory::HISTORYID) == historyId && r.i16 (songhistory::SEQ) > seq; },
                            { { songhistory::SEQ,
                                [] (const Row& r) { return Value::i16 (int16_t (r.i16 (songhistory::SEQ) - 1)); } } });
        if (! ok)
            return body.fail<int16_t>();
        result = 0;
    }
    if (failed (frame))
        return body.fail<int16_t>();
    return body.finish (result);
}
}

int16_t devDeleteGenre (edb_ProcFrame* frame, int32_t id) { return deleteUnusedSideRow (frame, GENRES, id); }
int16_t devDeleteLabel (edb_ProcFrame* frame, int32_t id) { return deleteUnusedSideRow (frame, LABELS, id); }
int16_t devDeleteKey (edb_ProcFrame* frame, int32_t id) { return deleteUnusedSideRow (frame, KEYS, id); }
int16_t devDeleteArtist (edb_ProcFrame* frame, int32_t id) { return deleteUnusedSideRow (frame, ARTISTS, id); }
int16_t devDeleteImage (edb_ProcFrame* frame, int32_t id) { return deleteUnusedSideRow (frame, IMAGES, id); }

int16_t devDeleteAlbum (edb_ProcFrame* frame, int32_t id) { return deleteUnusedAlbum (frame, ALBUMS, id); }

int16_t devDeleteHistory (edb_ProcFrame* frame, int32_t id)
{
    return deleteHistory (frame, "DevDeleteHistory", "DJDBHISTORY", "DJDBSONGHISTORY", id);
}

int16_t devDeleteTrackFromPlaylist (edb_ProcFrame* frame, int32_t playlistId, int32_t trackNo)
{
    return removePlaylistMember (frame, "DevDeleteTrackFromPlaylist", "DJDBSONGPLAYLIST", playlistId, trackNo);
}
}

using namespace cellar::proc;
namespace col = cellar::col;

namespace
{
int16_t call (int16_t (*body) (edb_ProcFrame*, int32_t), int32_t id) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) { return body (f, id); });
}
}

CELLAR_API int16_t DevDeleteGenre_ (int32_t id) noexcept { return call (devDeleteGenre, id); }
CELLAR_API int16_t DevDeleteArtist_ (int32_t id) noexcept { return call (devDeleteArtist, id); }
CELLAR_API int16_t DevDeleteAlbum_ (int32_t id) noexcept { return call (devDeleteAlbum, id); }
CELLAR_API int16_t DevDeleteImage_ (int32_t id) noexcept { return call (devDeleteImage, id); }
CELLAR_API int16_t DevDeleteLabel_ (int32_t id) noexcept { return call (devDeleteLabel, id); }
CELLAR_API int16_t DevDeleteKey_ (int32_t id) noexcept { return call (devDeleteKey, id); }
CELLAR_API int16_t DevDeleteContent_ (int32_t id) noexcept { return call (devDeleteContent, id); }
CELLAR_API int16_t DevDeleteCue_ (int32_t id) noexcept { return call (devDeleteCue, id); }
CELLAR_API int16_t DevDeleteHistory_ (int32_t id) noexcept { return call (devDeleteHistory, id); }
CELLAR_API int16_t DevTrackCascadeDeleteFromPlaylist_ (int32_t contentId) noexcept
{
    return call (devTrackCascadeDeleteFromPlaylist, contentId);
}
CELLAR_API int16_t DevTrackCascadeDeleteFromHotCueBankList_ (int32_t contentId) noexcept
{
    // The answer is 0 also for a track in no list.
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return deleteTrackFromHotCueBanklists (f, "DevTrackCascadeDeleteFromHotCueBankList", LISTS, contentId, 0); });
}
CELLAR_API int16_t DevTrackCascadeDeleteFromHistory_ (int32_t contentId) noexcept
{
    return call (devTrackCascadeDeleteFromHistory, contentId);
}

CELLAR_API int16_t DevTrackCascadeDeleteFromPlaylistNoUpdateTrackNumber_ (int32_t contentId) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return deleteRowsWhere (f, "DevTrackCascadeDeleteFromPlaylistNoUpdateTrackNumber", "DJDBSONGPLAYLIST",
                               columnIs (col::songplaylist::CONTENTID, contentId)); });
}

CELLAR_API int16_t DevDeleteTrackFromPlaylist_ (int32_t playlistId, int32_t trackNo) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) { return devDeleteTrackFromPlaylist (f, playlistId, trackNo); });
}

CELLAR_API int16_t DevDeleteTrackFromHotCueBanklist_ (int32_t hotCueBanklistId, int32_t trackNo) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return deleteHotCueSlot (f, "DevDeleteTrackFromHotCueBanklist", LISTS, hotCueBanklistId, trackNo); });
}

// The list and folder deletes answer -1 after a failure (the text names the body that failed).
CELLAR_API int16_t DevDeletePlaylist_ (int32_t id) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) { return deletePlaylistInternal (f, id, true); });
}

CELLAR_API int16_t DevDeleteHotCueBanklist_ (int32_t id) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) { return deleteHotCueBanklistInternal (f, id, true); });
}

CELLAR_API int16_t DevDeletePlaylistFolder_ (int32_t id) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) -> int16_t {
        const int16_t result = deleteFolderTree (f, PLAYLIST_FOLDERS, id);
        // Inside the caller's transaction the failure is still pending: report it under this name.
        if (failed (f))
            return readFailure<int16_t> (f, "DevDeletePlaylistFolder");
        return result;
    });
}

CELLAR_API int16_t DevDeleteHotCueBanklistFolder_ (int32_t id) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) { return deleteFolderTree (f, HOTCUE_FOLDERS, id); });
}
