/*  DevCursor.cpp: the device database's data streams (DataStreams.h), one per table (both
    song-playlist opens share one). The content, category and sort fetches read names from
    other tables; what they read before a failure is handed out. Read a stream to its end before
    writing.  */
#include <array>

#include "cellar/engine/edb_proc.h"
#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDeviceMaintenance.h"
#include "cellar/procedures/DataStreams.h"
#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace
{
// Each stream names one slot in slots; STREAM_COUNT is last so it equals the number of streams and
// sizes the array.
enum Stream
{
    CONTENT, GENRE, ARTIST, ALBUM, LABEL, KEY, COLOR, IMAGE, PLAYLIST, SONG_PLAYLIST, CATEGORY, SORT,
    HISTORY, SONG_HISTORY, CUE, HOTCUE_BANKLIST, SONG_HOTCUE_BANKLIST, HOTCUE_BANKPOINT, STREAM_COUNT
};

// File-wide state shared by every open and fetch: an open fills its stream's slot and later
// fetches read from it until the slot is reset or reopened.
std::array<StreamSlot, STREAM_COUNT> slots;

// Also the module's reinit hook, so every slot is emptied both when the context is set up again
// and, through forgetStreams, when it closes.
int32_t resetStreams (edb_ProcFrame*)
{
    // The cursors went with the previous context (or go with the one closing now).
    slots = {};
    return 0;
}

// Adapts resetStreams to the close hook's void signature.
void forgetStreams (edb_ProcFrame* frame) { resetStreams (frame); }

// Runs once during static initialisation, so the hooks are registered under EDB_MODULE_DEV_OPEN
// before any exported procedure can be called.
[[maybe_unused]] const bool registeredAtLoad = [] {
    edb_ProcModule streams;
    streams.name = "DevOpen";
    streams.reinit = resetStreams;
    streams.close = forgetStreams;
    edb_proc_RegisterModule (EDB_MODULE_DEV_OPEN, &streams);
    return true;
}();

// The tables the content fetch reads names from: artist, album, genre and image with their id
// indexes, the album slot given no index.
const TrackNameTables TRACK_NAMES { "DJDBARTIST", "IDXARTIST", "DJDBALBUM", nullptr,
                                    "DJDBGENRE", "IDXGENRE", "DJDBIMAGE", "IDXIMAGE" };

// Picks the stream's slot and hands it the sort keys; the row test defaults to empty, which the
// unfiltered opens rely on.
int16_t openSorted (Stream s, const char* name, const char* table, std::initializer_list<SortKey> keys,
                    RowTest test = {}) noexcept
{
    return openSortedStream (slots[size_t (s)], name, table, keys, std::move (test));
}

template <typename Out>
int16_t fetch (Stream s, const char* name, const Out& out) noexcept
{
    // The Out type decides which columns the next row is copied into.
    return fetchInto (slots[size_t (s)], name, out);
}

// Shared by the category and sort fetches, which both read their names from DJDBMENUITEMS through
// IDXMENUITEM.
const MenuItemNames MENU_ITEMS { "DJDBMENUITEMS", "IDXMENUITEM", false };

namespace list = col::list;
namespace cue = col::cue;
}
}

using namespace cellar::proc;
namespace col = cellar::col;

// ---- opens ---------------------------------------------------------------------------------

// The failure texts of the content, genre, artist, album, playlist and song-playlist opens read
// "DevOpenExt...", as readers of the last-error text know them.
CELLAR_API int16_t DevOpenContentDataStream_() noexcept
{
    // Tracks come out in ID order; names are read from other tables only when each row is fetched.
    return openSorted (CONTENT, "DevOpenExtContentDataStream", "DJDBCONTENT", { { col::content::ID, true } });
}
CELLAR_API int16_t DevOpenGenreDataStream_() noexcept
{
    return openSorted (GENRE, "DevOpenExtGenreDataStream", "DJDBGENRE", { { col::idname::ID, true } });
}
CELLAR_API int16_t DevOpenArtistDataStream_() noexcept
{
    return openSorted (ARTIST, "DevOpenExtArtistDataStream", "DJDBARTIST", { { col::artist::ID, true } });
}
CELLAR_API int16_t DevOpenAlbumDataStream_() noexcept
{
    return openSorted (ALBUM, "DevOpenExtAlbumDataStream", "DJDBALBUM", { { col::album::ID, true } });
}
CELLAR_API int16_t DevOpenLabelDataStream_() noexcept
{
    return openSorted (LABEL, "DevOpenLabelDataStream", "DJDBLABEL", { { col::idname::ID, true } });
}
CELLAR_API int16_t DevOpenKeyDataStream_() noexcept
{
    return openSorted (KEY, "DevOpenKeyDataStream", "DJDBKEY", { { col::key::ID, true } });
}
CELLAR_API int16_t DevOpenColorDataStream_() noexcept
{
    return openSorted (COLOR, "DevOpenColorDataStream", "DJDBCOLOR", { { col::color::ID, true } });
}
CELLAR_API int16_t DevOpenImageDataStream_() noexcept
{
    return openSorted (IMAGE, "DevOpenImageDataStream", "DJDBIMAGE", { { col::idname::ID, true } });
}
CELLAR_API int16_t DevOpenPlaylistDataStream_() noexcept
{
    // By SEQ across all folders: PARENTID plays no part in the order.
    return openSorted (PLAYLIST, "DevOpenExtPlaylistDataStream", "DJDBPLAYLIST", { { list::SEQ, true } });
}
CELLAR_API int16_t DevOpenSongPlaylistDataStream_() noexcept
{
    // Every playlist's entries merged in TRACKNO order, not grouped by playlist.
    return openIndexStream (slots[SONG_PLAYLIST], "DevOpenExtSongPlaylistDataStream", "DJDBSONGPLAYLIST",
                            "IDXSONGPLAYLISTTRACKNO");
}
// The int16_t playlist id is widened to the int32_t column type; reopening here replaces whatever
// the unfiltered open left in the same slot, and the reverse.
CELLAR_API int16_t DevOpenSongPlaylistDataStream_PlaylistIDFilter_ (int16_t playlistId) noexcept
{
    return openIndexStream (slots[SONG_PLAYLIST], "DevOpenSongPlaylistDataStream_PlaylistIDFilter", "DJDBSONGPLAYLIST",
                            "IDXSONGPLAYLISTTRACKNO", columnIs (col::songplaylist::PLAYLISTID, int32_t (playlistId)));
}
CELLAR_API int16_t DevOpenCategoryDataStream_() noexcept
{
    // SEQ sets the order; ID settles rows whose SEQ is equal.
    return openSorted (CATEGORY, "DevOpenCategoryDataStream", "DJDBCATEGORY",
                       { { col::category::SEQ, true }, { col::category::ID, true } });
}
CELLAR_API int16_t DevOpenSortDataStream_() noexcept
{
    return openSorted (SORT, "DevOpenSortDataStream", "DJDBSORT", { { col::sort::SEQ, true }, { col::sort::ID, true } });
}
CELLAR_API int16_t DevOpenHistoryDataStream_() noexcept
{
    return openSorted (HISTORY, "DevOpenHistoryDataStream", "DJDBHISTORY", { { col::idname::ID, true } });
}
CELLAR_API int16_t DevOpenSongHistoryDataStream_HistoryIDFilter_ (int32_t historyId) noexcept
{
    // One history's entries in SEQ order, the order DevAddTrackToHistory numbers them in.
    return openSorted (SONG_HISTORY, "DevOpenSongHistoryDataStream_HistoryIDFilter", "DJDBSONGHISTORY",
                       { { col::songhistory::SEQ, true } }, columnIs (col::songhistory::HISTORYID, historyId));
}
CELLAR_API int16_t DevOpenCueDataStream_ContentIDFilter_ (int32_t contentId) noexcept
{
    // One track's cues in ID order.
    return openSorted (CUE, "DevOpenCueDataStream_ContentIDFilter", "DJDBTRACKCUE", { { cue::ID, true } },
                       columnIs (cue::CONTENTID, contentId));
}
CELLAR_API int16_t DevOpenHCBLDataStream_() noexcept
{
    return openSorted (HOTCUE_BANKLIST, "DevOpenHCBLDataStream", "DJDBHOTCUEBANKLIST", { { list::SEQ, true } });
}
CELLAR_API int16_t DevOpenSongHCBLDataStream_HCBLIDFilter_ (int32_t hotCueBanklistId) noexcept
{
    // The sort key is the filter column, so every selected row is equal on it.
    return openSorted (SONG_HOTCUE_BANKLIST, "DevOpenSongHCBLDataStream_HCBLIDFilter", "DJDBSONGHOTCUEBANKLIST",
                       { { col::songhotcue::HOTCUEBANKLISTID, true } },
                       columnIs (col::songhotcue::HOTCUEBANKLISTID, hotCueBanklistId));
}
CELLAR_API int16_t DevOpenHCBPointDataStream_() noexcept
{
    // The points are read with the cue table's column numbers, as they share the same layout.
    return openSorted (HOTCUE_BANKPOINT, "DevOpenHCBPointDataStream", "DJDBHOTCUEBANKPOINT", { { cue::ID, true } });
}

// ---- fetches -------------------------------------------------------------------------------

CELLAR_API int16_t DevFetchNextContentRow_ (int32_t* id, char16_t** title, char16_t** artistName, char16_t** albumName,
                                            char16_t** albumArtistName, char16_t** genreName, char16_t** imagePath) noexcept
{
    // The artist, album, album artist, genre and image names come from the TRACK_NAMES tables, so
    // one fetch reads several tables besides DJDBCONTENT.
    return fetchContent (slots[CONTENT], "DevFetchContentDataStream", TRACK_NAMES, id, title, artistName, albumName,
                         albumArtistName, genreName, imagePath);
}

CELLAR_API int16_t DevFetchNextGenreRow_ (int32_t* id, char16_t** name) noexcept
{
    return fetch (GENRE, "DevFetchNextGenreRow", IdNameOut { id, name });
}

CELLAR_API int16_t DevFetchNextArtistRow_ (int32_t* id, char16_t** name, char16_t** searchStr) noexcept
{
    return fetch (ARTIST, "DevFetchNextArtistRow", ArtistOut { id, name, searchStr });
}

CELLAR_API int16_t DevFetchNextAlbumRow_ (int32_t* id, char16_t** name, int32_t* imageId, int32_t* albumArtistId,
                                          char16_t** searchStr, int8_t* compilation) noexcept
{
    return fetch (ALBUM, "DevFetchNextAlbumRow", AlbumOut { id, name, imageId, albumArtistId, searchStr, compilation });
}

CELLAR_API int16_t DevFetchNextLabelRow_ (int32_t* id, char16_t** name) noexcept
{
    // This and the key, color, image, history, song history and cue fetches pass a null procedure
    // name instead of a text.
    return fetch (LABEL, nullptr, IdNameOut { id, name });
}

CELLAR_API int16_t DevFetchNextKeyRow_ (int32_t* id, char16_t** scaleName, int8_t* seq) noexcept
{
    return fetch (KEY, nullptr, KeyOut { id, scaleName, seq });
}

CELLAR_API int16_t DevFetchNextColorRow_ (int8_t* id, uint32_t* colorCode, int8_t* sortKey, char16_t** comment) noexcept
{
    // Color ids are int8_t here, unlike the int32_t ids of the other tables.
    return fetch (COLOR, nullptr, ColorOut { id, colorCode, sortKey, comment });
}

CELLAR_API int16_t DevFetchNextImageRow_ (int32_t* id, char16_t** path) noexcept
{
    return fetch (IMAGE, nullptr, IdNameOut { id, path });
}

CELLAR_API int16_t DevFetchNextPlaylistRow_ (int32_t* id, char16_t** name, int32_t* seq, int32_t* imageId,
                                             uint8_t* attribute, int32_t* parentId) noexcept
{
    return fetch (PLAYLIST, "DevFetchNextPlaylistRow", ListOut { id, name, seq, imageId, attribute, parentId });
}

CELLAR_API int16_t DevFetchNextSongPlaylistRow_ (int32_t* playlistId, int32_t* contentId, int32_t* trackNo) noexcept
{
    return fetch (SONG_PLAYLIST, "DevFetchNextSongPlaylistRow", SongPlaylistOut { playlistId, contentId, trackNo });
}

CELLAR_API int16_t DevFetchNextCategoryRow_ (int16_t* id, char16_t** name, int8_t* seq, int8_t* disable,
                                             int8_t* infoOrder) noexcept
{
    // Category and sort rows both go through fetchMenuRow; only categories ask for infoOrder.
    return fetchMenuRow (slots[CATEGORY], MENU_ITEMS, id, name, seq, disable, infoOrder);
}

CELLAR_API int16_t DevFetchNextSortRow_ (int16_t* id, char16_t** name, int8_t* seq, int8_t* disable) noexcept
{
    // Sort rows have no information order, so that output is null.
    return fetchMenuRow (slots[SORT], MENU_ITEMS, id, name, seq, disable, nullptr);
}

CELLAR_API int16_t DevFetchNextHistoryRow_ (int32_t* id, char16_t** name) noexcept
{
    return fetch (HISTORY, nullptr, IdNameOut { id, name });
}

CELLAR_API int16_t DevFetchNextSongHistoryRow_ (int32_t* historyId, int16_t* seq, int32_t* contentId, int8_t* onAir) noexcept
{
    // Cleared before the call, so a failed fetch or a stream at its end leaves zeros rather than
    // the previous row.
    putOut (historyId, 0);
    putOut<int16_t> (seq, 0);
    putOut (contentId, 0);
    putOut<int8_t> (onAir, 0);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        // The row callback copies each column into its output; fetchStream decides whether a row
        // was read.
        return fetchStream (f, slots[SONG_HISTORY], nullptr, [&] (const Row& r) {
            namespace songhistory = col::songhistory;
            putOut (historyId, r.i32 (songhistory::HISTORYID));
            putOut (seq, r.i16 (songhistory::SEQ));
            putOut (contentId, r.i32 (songhistory::CONTENTID));
            putOut (onAir, r.i8 (songhistory::ONAIR)); }); });
}

CELLAR_API int16_t DevFetchNextCueRow_ (int32_t* cueId, int32_t* contentId, int32_t* inMsec, int32_t* inFrame,
                                        int32_t* inMpegFrame, int32_t* inMpegAbs, int32_t* outMsec, int32_t* outFrame,
                                        int32_t* outMpegFrame, int32_t* outMpegAbs, int8_t* kind) noexcept
{
    // The eight points come back in the same in-then-out order DevSetHotCueBanklistCueInfo_ stored
    // them.
    return fetch (CUE, nullptr, CueOut { cueId, contentId, { inMsec, inFrame, inMpegFrame, inMpegAbs, outMsec, outFrame,
                                                             outMpegFrame, outMpegAbs }, kind });
}

CELLAR_API int16_t DevFetchNextHCBL_Row_ (int32_t* id, int32_t* seq, char16_t** name, int32_t* imageId,
                                          uint8_t* attribute, int32_t* parentId) noexcept
{
    return fetch (HOTCUE_BANKLIST, "DevFetchNextHCBL_Row", ListOut { id, name, seq, imageId, attribute, parentId });
}

CELLAR_API int16_t DevFetchNextSongHCBL_Row_ (int32_t* hotCueBanklistId, int32_t* contentId, int32_t* trackNo,
                                              int32_t* cueId) noexcept
{
    return fetch (SONG_HOTCUE_BANKLIST, "DevFetchNextSongHCBL_Row", SongHotCueOut { hotCueBanklistId, contentId, trackNo, cueId });
}

CELLAR_API int16_t DevFetchNextHCBPointRow_ (int32_t* id, int32_t* contentId, int32_t* inMsec, int32_t* inFrame,
                                             int32_t* inMpegFrame, int32_t* inMpegAbs, int32_t* outMsec,
                                             int32_t* outFrame, int32_t* outMpegFrame, int32_t* outMpegAbs,
                                             int8_t* kind) noexcept
{
    // Bank points reuse the cue layout, the point id taking the cue id's place.
    return fetch (HOTCUE_BANKPOINT, "DevFetchNextHCBPointRow",
                  CueOut { id, contentId, { inMsec, inFrame, inMpegFrame, inMpegAbs, outMsec, outFrame, outMpegFrame, outMpegAbs },
                           kind });
}
