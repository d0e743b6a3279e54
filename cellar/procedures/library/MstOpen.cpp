/*  MstOpen.cpp: the library's data streams (DataStreams.h), one slot per table: a filtered and
    an unfiltered open of one table share the slot. Read a stream to its end before writing, or
    inside one transaction of the caller's.  */
#include "cellar/procedures/library/MstOpen.h"

#include <array>

#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarLibrary.h"
#include "cellar/procedures/DataStreams.h"
#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/procedures/library/MstAdd.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace
{
// Each value indexes one entry of slots. STREAM_COUNT must stay last, because it sizes the array;
// a new stream goes in before it.
enum Stream
{
    ARTIST, GENRE, ALBUM, CONTENT, PLAYLIST, SONG_PLAYLIST, CUE, CATEGORY, SORT, IMAGE, COLOR, KEY,
    LABEL, HOTCUE_BANKLIST, SONG_HOTCUE_BANKLIST, TAG_LIST, STREAM_COUNT
};

// Process-wide stream state, one slot per Stream value (sixteen in all). Reinit and close both
// assign {}, which drops every slot's state.
std::array<StreamSlot, STREAM_COUNT> slots;

// Table and id-index pairs for artist, album, genre and image, in that order. fetchContent uses
// them to turn a content row's ids into names and an image path.
const TrackNameTables TRACK_NAMES { "DJMDARTIST", "IDXMASARTIST", "DJMDALBUM", "IDXMASALBUM",
                                    "DJMDGENRE", "IDXMASGENRE", "DJMDIMAGE", "IDXMASIMAGE" };

// Maps the enum onto its slot. Each sort key pairs a column number with a flag, which every call
// in this file sets to true. The row test defaults to empty, which is what the unfiltered opens
// pass.
int16_t openSorted (Stream s, const char* name, const char* table, std::initializer_list<SortKey> keys,
                    RowTest test = {}) noexcept
{
    return openSortedStream (slots[size_t (s)], name, table, keys, std::move (test));
}

// Sorts on column 0 alone. It is used by the tables whose streams have no order of their own.
int16_t openById (Stream s, const char* name, const char* table) noexcept
{
    return openSorted (s, name, table, { { 0, true } });
}

// Out decides which columns of each row go into which caller pointers. The name is passed through
// to fetchInto unchanged, and is null for many of the fetches below.
template <typename Out>
int16_t fetch (Stream s, const char* name, const Out& out) noexcept
{
    return fetchInto (slots[size_t (s)], name, out);
}

// Shared by the category and the sort fetches, which hand a row out only once its menu item is
// found in this table.
const MenuItemNames MENU_ITEMS { "DJMDMENUITEMS", "IDXMASMENUITEM", true };

namespace list = col::list;
namespace cue = col::cue;
}

// The frame is not used. The function always reports 0.
int32_t mstOpenModuleReinit (edb_ProcFrame*)
{
    slots = {};
    return 0;
}

void mstOpenModuleClose (edb_ProcFrame*)
{
    slots = {};
}
}

using namespace cellar::proc;
namespace col = cellar::col;

// ---- opens ---------------------------------------------------------------------------------

CELLAR_API int16_t MstOpenArtistDataStream_() noexcept { return openById (ARTIST, "MstOpenArtistDataStream", "DJMDARTIST"); }
CELLAR_API int16_t MstOpenGenreDataStream_() noexcept { return openById (GENRE, "MstOpenGenreDataStream", "DJMDGENRE"); }
CELLAR_API int16_t MstOpenAlbumDataStream_() noexcept { return openById (ALBUM, "MstOpenAlbumDataStream", "DJMDALBUM"); }
CELLAR_API int16_t MstOpenContentDataStream_() noexcept { return openById (CONTENT, "MstOpenContentDataStream", "DJMDCONTENT"); }
CELLAR_API int16_t MstOpenImageDataStream_() noexcept { return openById (IMAGE, "MstOpenImageDataStream", "DJMDIMAGE"); }
CELLAR_API int16_t MstOpenColorDataStream_() noexcept { return openById (COLOR, "MstOpenColorDataStream", "DJMDCOLOR"); }
CELLAR_API int16_t MstOpenKeyDataStream_() noexcept { return openById (KEY, "MstOpenKeyDataStream", "DJMDKEY"); }
CELLAR_API int16_t MstOpenLabelDataStream_() noexcept { return openById (LABEL, "MstOpenLabelDataStream", "DJMDLABEL"); }

CELLAR_API int16_t MstOpenPlaylistDataStream_() noexcept
{
    // The unfiltered playlist stream is ordered by SEQ. The parent-filtered open below orders by
    // ID instead, so the two opens of the one slot return rows in different orders.
    return openSorted (PLAYLIST, "MstOpenPlaylistDataStream", "DJMDPLAYLIST", { { list::SEQ, true } });
}

CELLAR_API int16_t MstOpenPlaylistDataStream_ParentIDFilter_ (int32_t parentId) noexcept
{
    // Only rows whose PARENTID equals parentId pass. Opening this replaces whatever the PLAYLIST
    // slot held from an unfiltered open.
    return openSorted (PLAYLIST, "MstOpenPlaylistDataStream_ParentIDFilter", "DJMDPLAYLIST", { { list::ID, true } },
                       columnIs (list::PARENTID, parentId));
}

CELLAR_API int16_t MstOpenSongPlaylistDataStream_() noexcept
{
    // Takes its order from IDXMASSONGPLAYLISTTRACKNO instead of an explicit sort. The unscoped
    // enum converts to the array index without the size_t cast that openSorted uses.
    return openIndexStream (slots[SONG_PLAYLIST], "MstOpenSongPlaylistDataStream", "DJMDSONGPLAYLIST",
                            "IDXMASSONGPLAYLISTTRACKNO");
}

CELLAR_API int16_t MstOpenSongPlaylistDataStream_PlaylistIDFilter_ (int32_t playlistId) noexcept
{
    // The same index order as the unfiltered open, restricted to the entries of one playlist.
    return openIndexStream (slots[SONG_PLAYLIST], "MstOpenSongPlaylistDataStream_PlaylistIDFilter", "DJMDSONGPLAYLIST",
                            "IDXMASSONGPLAYLISTTRACKNO", columnIs (col::songplaylist::PLAYLISTID, playlistId));
}

CELLAR_API int16_t MstOpenCueDataStream_() noexcept
{
    // Ordered by kind, then by in-point in milliseconds, with the cue id breaking ties.
    return openSorted (CUE, "MstOpenCueDataStream", "DJMDCUE", { { cue::KIND, true }, { cue::INMSEC, true }, { cue::ID, true } });
}

CELLAR_API int16_t MstOpenCueDataStream_ContentIDFilter_ (int32_t contentId) noexcept
{
    // The track's own cues: the cues of hot cue bank list slots are left out.
    return openSorted (CUE, "MstOpenCueDataStream_ContentIDFilter", "DJMDCUE",
                       { { cue::ID, true }, { cue::KIND, true }, { cue::INMSEC, true } }, [contentId] (const Row& r) {
                           // A row passes only if both tests hold. For example, a cue of this
                           // content whose kind is CUE_KIND_HOTCUE_BANK is dropped. Unlike the
                           // unfiltered open, rows here are ordered by ID first.
                           return r.i32 (cue::CONTENTID) == contentId && r.i8 (cue::KIND) != CUE_KIND_HOTCUE_BANK; });
}

CELLAR_API int16_t MstOpenCategoryDataStream_() noexcept
{
    // Categories and sorts are ordered by SEQ, with ID as the tie-breaker.
    return openSorted (CATEGORY, "MstOpenCategoryDataStream", "DJMDCATEGORY",
                       { { col::category::SEQ, true }, { col::category::ID, true } });
}

CELLAR_API int16_t MstOpenSortDataStream_() noexcept
{
    return openSorted (SORT, "MstOpenSortDataStream", "DJMDSORT", { { col::sort::SEQ, true }, { col::sort::ID, true } });
}

CELLAR_API int16_t MstOpenHCBLDataStream_() noexcept
{
    return openSorted (HOTCUE_BANKLIST, "MstOpenHCBLDataStream", "DJMDHOTCUEBANKLIST", { { list::SEQ, true } });
}

CELLAR_API int16_t MstOpenHCBLDataStream_ParentIDFilter_ (int32_t parentId) noexcept
{
    return openSorted (HOTCUE_BANKLIST, "MstOpenHCBLDataStream_ParentIDFilter", "DJMDHOTCUEBANKLIST",
                       { { list::ID, true } }, columnIs (list::PARENTID, parentId));
}

CELLAR_API int16_t MstOpenSong_HCBLDataStream_() noexcept
{
    // Ordered by TRACKNO alone, across all bank lists unless the filtered open below is used.
    return openSorted (SONG_HOTCUE_BANKLIST, "MstOpenSong_HCBLDataStream", "DJMDSONGHOTCUEBANKLIST",
                       { { col::songhotcue::TRACKNO, true } });
}

CELLAR_API int16_t MstOpenSong_HCBLDataStream_HCBL_IDFilter_ (int32_t hotCueBanklistId) noexcept
{
    return openSorted (SONG_HOTCUE_BANKLIST, "MstOpenSong_HCBLDataStream_HCBL_IDFilter", "DJMDSONGHOTCUEBANKLIST",
                       { { col::songhotcue::TRACKNO, true } },
                       columnIs (col::songhotcue::HOTCUEBANKLISTID, hotCueBanklistId));
}

CELLAR_API int16_t MstOpenTagListStream_() noexcept
{
    // The tag list is one list for the whole library, so a single TRACKNO key orders it.
    return openSorted (TAG_LIST, "MstOpenTagListStream", "DJMDSONGTAGLIST", { { col::songtaglist::TRACKNO, true } });
}

// ---- fetches -------------------------------------------------------------------------------

CELLAR_API int16_t MstFetchNextArtistRow_ (int32_t* id, char16_t** name, char16_t** searchStr) noexcept
{
    return fetch (ARTIST, "MstOpenArtistDataStream", ArtistOut { id, name, searchStr });
}

CELLAR_API int16_t MstFetchNextGenreRow_ (int32_t* id, char16_t** name) noexcept
{
    return fetch (GENRE, "MstFetchNextGenreRow", IdNameOut { id, name });
}

CELLAR_API int16_t MstFetchNextAlbumRow_ (int32_t* id, char16_t** name, int32_t* albumArtistId, int32_t* imageId,
                                          char16_t** searchStr, int8_t* compilation) noexcept
{
    return fetch (ALBUM, "MstOpenAlbumDataStream", AlbumOut { id, name, imageId, albumArtistId, searchStr, compilation });
}

CELLAR_API int16_t MstFetchNextContentRow_ (int32_t* id, char16_t** title, char16_t** artistName, char16_t** albumName,
                                            char16_t** albumArtistName, char16_t** genreName, char16_t** imagePath) noexcept
{
    // Reads the CONTENT slot and resolves each row's artist, album, album artist, genre and image
    // through TRACK_NAMES.
    return fetchContent (slots[CONTENT], "MstFetchContentDataStream", TRACK_NAMES, id, title, artistName, albumName,
                         albumArtistName, genreName, imagePath);
}

CELLAR_API int16_t MstFetchNextPlaylistRow_ (int32_t* id, char16_t** name, int32_t* seq, int32_t* imageId,
                                             uint8_t* attribute, int32_t* parentId) noexcept
{
    // ListOut takes the pointers in its own field order (id, name, seq). The hot cue bank list
    // fetch below therefore reorders its seq and name parameters to match.
    return fetch (PLAYLIST, "MstFetchNextPlaylistRow", ListOut { id, name, seq, imageId, attribute, parentId });
}

CELLAR_API int16_t MstFetchNextSongPlaylistRow_ (int32_t* playlistId, int32_t* contentId, int32_t* trackNo) noexcept
{
    return fetch (SONG_PLAYLIST, "MstFetchNextSongPlaylistRow", SongPlaylistOut { playlistId, contentId, trackNo });
}

CELLAR_API int16_t MstFetchNextCueRow_ (int32_t* id, int32_t* contentId, int32_t* inMsec, int32_t* inFrame,
                                        int32_t* inMpegFrame, int32_t* inMpegAbs, int32_t* outMsec, int32_t* outFrame,
                                        int32_t* outMpegFrame, int32_t* outMpegAbs, int8_t* kind) noexcept
{
    // The eight in and out positions are grouped into one nested brace, in the order in-msec,
    // frame, mpeg frame, mpeg abs, then the same four for the out point.
    return fetch (CUE, nullptr, CueOut { id, contentId, { inMsec, inFrame, inMpegFrame, inMpegAbs, outMsec, outFrame,
                                                          outMpegFrame, outMpegAbs }, kind });
}

// The library's category and sort fetches hand a row out only once its menu item is found.
CELLAR_API int16_t MstFetchNextCategoryRow_ (int16_t* id, char16_t** name, int8_t* seq, int8_t* disable,
                                             int8_t* infoOrder) noexcept
{
    // Categories carry an info order. The sort fetch below passes nullptr for it, since sort rows
    // have none.
    return fetchMenuRow (slots[CATEGORY], MENU_ITEMS, id, name, seq, disable, infoOrder);
}

CELLAR_API int16_t MstFetchNextSortRow_ (int16_t* id, char16_t** name, int8_t* seq, int8_t* disable) noexcept
{
    return fetchMenuRow (slots[SORT], MENU_ITEMS, id, name, seq, disable, nullptr);
}

CELLAR_API int16_t MstFetchNextImageRow_ (int32_t* id, char16_t** path) noexcept
{
    return fetch (IMAGE, nullptr, IdNameOut { id, path });
}

CELLAR_API int16_t MstFetchNextColorRow_ (int8_t* id, uint32_t* colorCode, int8_t* sortKey, char16_t** comment) noexcept
{
    return fetch (COLOR, nullptr, ColorOut { id, colorCode, sortKey, comment });
}

CELLAR_API int16_t MstFetchNextKeyRow_ (int32_t* id, char16_t** scaleName, int8_t* seq) noexcept
{
    return fetch (KEY, nullptr, KeyOut { id, scaleName, seq });
}

CELLAR_API int16_t MstFetchNextLabelRow_ (int32_t* id, char16_t** name) noexcept
{
    return fetch (LABEL, nullptr, IdNameOut { id, name });
}

CELLAR_API int16_t MstFetchNextHCBL_Row_ (int32_t* id, int32_t* seq, char16_t** name, int32_t* imageId,
                                          uint8_t* attribute, int32_t* parentId) noexcept
{
    return fetch (HOTCUE_BANKLIST, nullptr, ListOut { id, name, seq, imageId, attribute, parentId });
}

CELLAR_API int16_t MstFetchNextSongHCBL_Row_ (int32_t* hotCueBanklistId, int32_t* contentId, int32_t* trackNo,
                                              int32_t* cueId) noexcept
{
    return fetch (SONG_HOTCUE_BANKLIST, nullptr, SongHotCueOut { hotCueBanklistId, contentId, trackNo, cueId });
}

CELLAR_API int16_t MstFetchNextTagListRow_ (int32_t* contentId, int32_t* trackNo) noexcept
{
    // Both outputs are set to 0 before the call, so they still read 0 when no row is handed out or
    // the call fails.
    putOut (contentId, 0);
    putOut (trackNo, 0);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return fetchStream (f, slots[TAG_LIST], nullptr, [&] (const Row& r) {
            putOut (contentId, r.i32 (col::songtaglist::CONTENTID));
            // TRACKNO is stored in 16 bits and widened here to the caller's 32-bit out value.
            putOut (trackNo, int32_t (r.i16 (col::songtaglist::TRACKNO))); }); });
}
