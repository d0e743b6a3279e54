/*  MstOpen.cpp: the library's data streams. An open procedure collects the rows of one table
    (optionally of one parent, playlist, track or list) in a fixed order into the stream's slot;
    the fetch procedure of that stream hands them out one per call through out-parameters until
    they run out. One slot per table for the whole process: opening a stream again replaces its
    rows, and a filtered and an unfiltered open of one table share the slot.

    A stream's cursor belongs to the context's transaction: any commit or rollback (every
    writing procedure called with autocommit on ends with one) closes it, and the next fetch of
    that stream fails and ends it. Read a stream to its end before writing, or inside one
    transaction of the caller's.

    Out-parameters are written on every fetch: the row's values, or 0 and null.  */
#include "cellar/procedures/library/MstOpen.h"

#include <array>
#include <functional>

#include "cellar/engine/edb_rtproc.h"
#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarLibrary.h"
#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/procedures/library/MstAdd.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace
{
enum Stream
{
    ARTIST, GENRE, ALBUM, CONTENT, PLAYLIST, SONG_PLAYLIST, CUE, CATEGORY, SORT, IMAGE, COLOR, KEY,
    LABEL, HOTCUE_BANKLIST, SONG_HOTCUE_BANKLIST, TAG_LIST, STREAM_COUNT
};

struct StreamSlot
{
    bool open = false;
    edb_CursorRef ref;
};

// Guarded by section 0 (every procedure call holds it).
std::array<StreamSlot, STREAM_COUNT> slots;

void closeStream (edb_ProcFrame* frame, Stream s)
{
    StreamSlot& slot = slots[size_t (s)];
    if (slot.open)
        edb_rt_CloseCursor (frame, &slot.ref);
    slot = StreamSlot();
}

/** Opens a stream: the rows `make` selects replace whatever the slot held. */
int16_t openStream (edb_ProcFrame* frame, Stream s, const char* name, const std::function<Cursor (edb_ProcFrame*)>& make)
{
    closeStream (frame, s);
    if (failed (frame))
        return readFailure<int16_t> (frame, name);
    Cursor cursor = make (frame);
    if (failed (frame) || ! cursor.isOpen())
        return readFailure<int16_t> (frame, name);
    slots[size_t (s)] = StreamSlot { true, cursor.detach() };
    return 0;
}

/** The next row of a stream, copied by `copy` (which may fail, leaving a failure pending).
    At the end or on a failure the stream is closed; `name`, when given, reports the failure. */
int16_t fetchStream (edb_ProcFrame* frame, Stream s, const char* name, const std::function<void (const Row&)>& copy)
{
    StreamSlot& slot = slots[size_t (s)];
    if (! slot.open)
        return -1;
    if (const edb_RowRef* const row = edb_rt_FetchNext (frame, &slot.ref); row != nullptr)
    {
        copy (Row (row));
        if (! failed (frame))
            return 0;
    }
    if (! takeNoData (frame))
    {
        if (name != nullptr)
            storeFailureText (frame, name);
        edb_proc_Clear (frame);
    }
    closeStream (frame, s);
    edb_proc_Clear (frame);
    return -1;
}

Cursor sortedScan (edb_ProcFrame* frame, const char* table, std::initializer_list<SortKey> keys, RowTest test = {})
{
    Cursor cursor = Cursor::scan (frame, table, std::move (test));
    cursor.sort (keys);
    return cursor;
}

/** The text column of the row with that id through an id index; null when there is none. */
void putNameById (edb_ProcFrame* frame, char16_t** out, const char* table, const char* index, int32_t id,
                  int32_t column, int32_t* otherValue = nullptr, int32_t otherColumn = 0)
{
    if (failed (frame))
        return;
    Cursor rows = Cursor::equal (frame, table, index, id);
    Row row;
    if (! rows.first (row))
        return;
    putText (out, row.text (column));
    if (otherValue != nullptr)
        *otherValue = row.i32 (otherColumn);
}

namespace list = col::list;
namespace cue = col::cue;
}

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

namespace
{
template <typename Body>
int16_t call (Body&& body) noexcept
{
    return edb_proc_Call<int16_t> (-1, std::forward<Body> (body));
}

int16_t openById (Stream s, const char* name, const char* table) noexcept
{
    return call ([&] (edb_ProcFrame* f) {
        return openStream (f, s, name, [table] (edb_ProcFrame* g) { return sortedScan (g, table, { { 0, true } }); }); });
}

void putCue (const Row& r, int32_t* id, int32_t* contentId, int32_t* const (&points)[8], int8_t* kind)
{
    putOut (id, r.i32 (cue::ID));
    putOut (contentId, r.i32 (cue::CONTENTID));
    for (int32_t i = 0; i < 8; ++i)
        putOut (points[i], r.i32 (cue::INMSEC + i));
    putOut (kind, r.i8 (cue::KIND));
}
}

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
    return call ([] (edb_ProcFrame* f) {
        return openStream (f, PLAYLIST, "MstOpenPlaylistDataStream",
                           [] (edb_ProcFrame* g) { return sortedScan (g, "DJMDPLAYLIST", { { list::SEQ, true } }); }); });
}

CELLAR_API int16_t MstOpenPlaylistDataStream_ParentIDFilter_ (int32_t parentId) noexcept
{
    return call ([&] (edb_ProcFrame* f) {
        return openStream (f, PLAYLIST, "MstOpenPlaylistDataStream_ParentIDFilter", [parentId] (edb_ProcFrame* g) {
            return sortedScan (g, "DJMDPLAYLIST", { { list::ID, true } },
                               [parentId] (const Row& r) { return r.i32 (list::PARENTID) == parentId; }); }); });
}

CELLAR_API int16_t MstOpenSongPlaylistDataStream_() noexcept
{
    return call ([] (edb_ProcFrame* f) {
        return openStream (f, SONG_PLAYLIST, "MstOpenSongPlaylistDataStream", [] (edb_ProcFrame* g) {
            return Cursor::walk (g, "DJMDSONGPLAYLIST", "IDXMASSONGPLAYLISTTRACKNO", true); }); });
}

CELLAR_API int16_t MstOpenSongPlaylistDataStream_PlaylistIDFilter_ (int32_t playlistId) noexcept
{
    return call ([&] (edb_ProcFrame* f) {
        return openStream (f, SONG_PLAYLIST, "MstOpenSongPlaylistDataStream_PlaylistIDFilter", [playlistId] (edb_ProcFrame* g) {
            return Cursor::walk (g, "DJMDSONGPLAYLIST", "IDXMASSONGPLAYLISTTRACKNO", true, [playlistId] (const Row& r) {
                return r.i32 (col::songplaylist::PLAYLISTID) == playlistId; }); }); });
}

CELLAR_API int16_t MstOpenCueDataStream_() noexcept
{
    return call ([] (edb_ProcFrame* f) {
        return openStream (f, CUE, "MstOpenCueDataStream", [] (edb_ProcFrame* g) {
            return sortedScan (g, "DJMDCUE", { { cue::KIND, true }, { cue::INMSEC, true }, { cue::ID, true } }); }); });
}

CELLAR_API int16_t MstOpenCueDataStream_ContentIDFilter_ (int32_t contentId) noexcept
{
    // The track's own cues: the cues of hot cue bank list slots are left out.
    return call ([&] (edb_ProcFrame* f) {
        return openStream (f, CUE, "MstOpenCueDataStream_ContentIDFilter", [contentId] (edb_ProcFrame* g) {
            return sortedScan (g, "DJMDCUE", { { cue::ID, true }, { cue::KIND, true }, { cue::INMSEC, true } },
                               [contentId] (const Row& r) {
                                   return r.i32 (cue::CONTENTID) == contentId && r.i8 (cue::KIND) != CUE_KIND_HOTCUE_BANK; }); }); });
}

CELLAR_API int16_t MstOpenCategoryDataStream_() noexcept
{
    return call ([] (edb_ProcFrame* f) {
        return openStream (f, CATEGORY, "MstOpenCategoryDataStream", [] (edb_ProcFrame* g) {
            return sortedScan (g, "DJMDCATEGORY", { { col::category::SEQ, true }, { col::category::ID, true } }); }); });
}

CELLAR_API int16_t MstOpenSortDataStream_() noexcept
{
    return call ([] (edb_ProcFrame* f) {
        return openStream (f, SORT, "MstOpenSortDataStream", [] (edb_ProcFrame* g) {
            return sortedScan (g, "DJMDSORT", { { col::sort::SEQ, true }, { col::sort::ID, true } }); }); });
}

CELLAR_API int16_t MstOpenHCBLDataStream_() noexcept
{
    return call ([] (edb_ProcFrame* f) {
        return openStream (f, HOTCUE_BANKLIST, "MstOpenHCBLDataStream", [] (edb_ProcFrame* g) {
            return sortedScan (g, "DJMDHOTCUEBANKLIST", { { list::SEQ, true } }); }); });
}

CELLAR_API int16_t MstOpenHCBLDataStream_ParentIDFilter_ (int32_t parentId) noexcept
{
    return call ([&] (edb_ProcFrame* f) {
        return openStream (f, HOTCUE_BANKLIST, "MstOpenHCBLDataStream_ParentIDFilter", [parentId] (edb_ProcFrame* g) {
            return sortedScan (g, "DJMDHOTCUEBANKLIST", { { list::ID, true } },
                               [parentId] (const Row& r) { return r.i32 (list::PARENTID) == parentId; }); }); });
}

CELLAR_API int16_t MstOpenSong_HCBLDataStream_() noexcept
{
    return call ([] (edb_ProcFrame* f) {
        return openStream (f, SONG_HOTCUE_BANKLIST, "MstOpenSong_HCBLDataStream", [] (edb_ProcFrame* g) {
            return sortedScan (g, "DJMDSONGHOTCUEBANKLIST", { { col::songhotcue::TRACKNO, true } }); }); });
}

CELLAR_API int16_t MstOpenSong_HCBLDataStream_HCBL_IDFilter_ (int32_t hotCueBanklistId) noexcept
{
    return call ([&] (edb_ProcFrame* f) {
        return openStream (f, SONG_HOTCUE_BANKLIST, "MstOpenSong_HCBLDataStream_HCBL_IDFilter", [hotCueBanklistId] (edb_ProcFrame* g) {
            return sortedScan (g, "DJMDSONGHOTCUEBANKLIST", { { col::songhotcue::TRACKNO, true } },
                               [hotCueBanklistId] (const Row& r) {
                                   return r.i32 (col::songhotcue::HOTCUEBANKLISTID) == hotCueBanklistId; }); }); });
}

CELLAR_API int16_t MstOpenTagListStream_() noexcept
{
    return call ([] (edb_ProcFrame* f) {
        return openStream (f, TAG_LIST, "MstOpenTagListStream", [] (edb_ProcFrame* g) {
            return sortedScan (g, "DJMDSONGTAGLIST", { { col::songtaglist::TRACKNO, true } }); }); });
}

// ---- fetches -------------------------------------------------------------------------------

CELLAR_API int16_t MstFetchNextArtistRow_ (int32_t* id, char16_t** name, char16_t** searchStr) noexcept
{
    putOut (id, 0);
    putOut<char16_t*> (name, nullptr);
    putOut<char16_t*> (searchStr, nullptr);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, ARTIST, "MstOpenArtistDataStream", [&] (const Row& r) {
            putOut (id, r.i32 (col::artist::ID));
            putText (name, r.text (col::artist::NAME));
            putText (searchStr, r.text (col::artist::SEARCHSTR)); }); });
}

CELLAR_API int16_t MstFetchNextGenreRow_ (int32_t* id, char16_t** name) noexcept
{
    putOut (id, 0);
    putOut<char16_t*> (name, nullptr);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, GENRE, "MstFetchNextGenreRow", [&] (const Row& r) {
            putOut (id, r.i32 (col::idname::ID));
            putText (name, r.text (col::idname::NAME)); }); });
}

CELLAR_API int16_t MstFetchNextAlbumRow_ (int32_t* id, char16_t** name, int32_t* albumArtistId, int32_t* imageId,
                                          char16_t** searchStr, int8_t* compilation) noexcept
{
    putOut (id, 0);
    putOut<char16_t*> (name, nullptr);
    putOut (albumArtistId, 0);
    putOut (imageId, 0);
    putOut<char16_t*> (searchStr, nullptr);
    putOut<int8_t> (compilation, 0);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, ALBUM, "MstOpenAlbumDataStream", [&] (const Row& r) {
            putOut (id, r.i32 (col::album::ID));
            putText (name, r.text (col::album::NAME));
            putOut (albumArtistId, r.i32 (col::album::ALBUMARTISTID));
            putOut (imageId, r.i32 (col::album::IMAGEID));
            putText (searchStr, r.text (col::album::SEARCHSTR));
            putOut (compilation, r.i8 (col::album::COMPILATION)); }); });
}

CELLAR_API int16_t MstFetchNextContentRow_ (int32_t* id, char16_t** title, char16_t** artistName, char16_t** albumName,
                                            char16_t** albumArtistName, char16_t** genreName, char16_t** imagePath) noexcept
{
    putOut (id, 0);
    for (char16_t** t : { title, artistName, albumName, albumArtistName, genreName, imagePath })
        putOut<char16_t*> (t, nullptr);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, CONTENT, "MstFetchContentDataStream", [&] (const Row& r) {
            namespace content = col::content;
            putOut (id, r.i32 (content::ID));
            putText (title, r.text (content::TITLE));
            const int32_t artistId = r.i32 (content::ARTISTID), albumId = r.i32 (content::ALBUMID);
            const int32_t genreId = r.i32 (content::GENREID), imageId = r.i32 (content::IMAGEID);
            // A reference that names no row leaves its text null.
            int32_t albumArtistId = 0;
            putNameById (f, artistName, "DJMDARTIST", "IDXMASARTIST", artistId, col::artist::NAME);
            putNameById (f, albumName, "DJMDALBUM", "IDXMASALBUM", albumId, col::album::NAME, &albumArtistId,
                         col::album::ALBUMARTISTID);
            if (albumArtistId != 0)
                putNameById (f, albumArtistName, "DJMDARTIST", "IDXMASARTIST", albumArtistId, col::artist::NAME);
            putNameById (f, genreName, "DJMDGENRE", "IDXMASGENRE", genreId, col::idname::NAME);
            putNameById (f, imagePath, "DJMDIMAGE", "IDXMASIMAGE", imageId, col::idname::NAME); }); });
}

CELLAR_API int16_t MstFetchNextPlaylistRow_ (int32_t* id, char16_t** name, int32_t* seq, int32_t* imageId,
                                             uint8_t* attribute, int32_t* parentId) noexcept
{
    putOut (id, 0);
    putOut<char16_t*> (name, nullptr);
    putOut (seq, 0);
    putOut (imageId, 0);
    putOut<uint8_t> (attribute, 0);
    putOut (parentId, 0);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, PLAYLIST, "MstFetchNextPlaylistRow", [&] (const Row& r) {
            putOut (id, r.i32 (list::ID));
            putText (name, r.text (list::NAME));
            putOut (seq, r.i32 (list::SEQ));
            putOut (imageId, r.i32 (list::IMAGEID));
            putOut (attribute, r.u8 (list::ATTRIBUTE));
            putOut (parentId, r.i32 (list::PARENTID)); }); });
}

CELLAR_API int16_t MstFetchNextSongPlaylistRow_ (int32_t* playlistId, int32_t* contentId, int32_t* trackNo) noexcept
{
    for (int32_t* n : { playlistId, contentId, trackNo })
        putOut (n, 0);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, SONG_PLAYLIST, "MstFetchNextSongPlaylistRow", [&] (const Row& r) {
            putOut (playlistId, r.i32 (col::songplaylist::PLAYLISTID));
            putOut (contentId, r.i32 (col::songplaylist::CONTENTID));
            putOut (trackNo, r.i32 (col::songplaylist::TRACKNO)); }); });
}

CELLAR_API int16_t MstFetchNextCueRow_ (int32_t* id, int32_t* contentId, int32_t* inMsec, int32_t* inFrame,
                                        int32_t* inMpegFrame, int32_t* inMpegAbs, int32_t* outMsec, int32_t* outFrame,
                                        int32_t* outMpegFrame, int32_t* outMpegAbs, int8_t* kind) noexcept
{
    int32_t* const points[8] = { inMsec, inFrame, inMpegFrame, inMpegAbs, outMsec, outFrame, outMpegFrame, outMpegAbs };
    putOut (id, 0);
    putOut (contentId, 0);
    for (int32_t* p : points)
        putOut (p, 0);
    putOut<int8_t> (kind, 0);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, CUE, nullptr, [&] (const Row& r) { putCue (r, id, contentId, points, kind); }); });
}

namespace
{
/** Category and sort rows show the name of their menu item; a missing item ends the stream. */
bool putMenuItemName (edb_ProcFrame* frame, char16_t** name, int16_t menuItemId)
{
    Cursor items = Cursor::equal (frame, "DJMDMENUITEMS", "IDXMASMENUITEM", Value::i16 (menuItemId));
    Row row;
    if (! items.first (row))
    {
        if (! failed (frame))
            raiseNoData (frame);
        return false;
    }
    putText (name, row.text (col::menuitem::NAME));
    return true;
}
}

CELLAR_API int16_t MstFetchNextCategoryRow_ (int16_t* id, char16_t** name, int8_t* seq, int8_t* disable,
                                             int8_t* infoOrder) noexcept
{
    putOut<int16_t> (id, 0);
    putOut<char16_t*> (name, nullptr);
    for (int8_t* n : { seq, disable, infoOrder })
        putOut<int8_t> (n, 0);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, CATEGORY, nullptr, [&] (const Row& r) {
            namespace category = col::category;
            if (! putMenuItemName (f, name, r.i16 (category::MENUITEMID)))
                return;
            putOut (id, r.i16 (category::ID));
            putOut (seq, r.i8 (category::SEQ));
            putOut (disable, r.i8 (category::DISABLE));
            putOut (infoOrder, r.i8 (category::INFOORDER)); }); });
}

CELLAR_API int16_t MstFetchNextSortRow_ (int16_t* id, char16_t** name, int8_t* seq, int8_t* disable) noexcept
{
    putOut<int16_t> (id, 0);
    putOut<char16_t*> (name, nullptr);
    putOut<int8_t> (seq, 0);
    putOut<int8_t> (disable, 0);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, SORT, nullptr, [&] (const Row& r) {
            namespace sort = col::sort;
            if (! putMenuItemName (f, name, r.i16 (sort::MENUITEMID)))
                return;
            putOut (id, r.i16 (sort::ID));
            putOut (seq, r.i8 (sort::SEQ));
            putOut (disable, r.i8 (sort::DISABLE)); }); });
}

CELLAR_API int16_t MstFetchNextImageRow_ (int32_t* id, char16_t** path) noexcept
{
    putOut (id, 0);
    putOut<char16_t*> (path, nullptr);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, IMAGE, nullptr, [&] (const Row& r) {
            putOut (id, r.i32 (col::idname::ID));
            putText (path, r.text (col::idname::NAME)); }); });
}

CELLAR_API int16_t MstFetchNextColorRow_ (int8_t* id, uint32_t* colorCode, int8_t* sortKey, char16_t** comment) noexcept
{
    putOut<int8_t> (id, 0);
    putOut<uint32_t> (colorCode, 0);
    putOut<int8_t> (sortKey, 0);
    putOut<char16_t*> (comment, nullptr);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, COLOR, nullptr, [&] (const Row& r) {
            putOut (id, r.i8 (col::color::ID));
            putOut (colorCode, r.u32 (col::color::COLORCODE));
            putOut (sortKey, r.i8 (col::color::SORTKEY));
            putText (comment, r.text (col::color::COMMNT)); }); });
}

CELLAR_API int16_t MstFetchNextKeyRow_ (int32_t* id, char16_t** scaleName, int8_t* seq) noexcept
{
    putOut (id, 0);
    putOut<char16_t*> (scaleName, nullptr);
    putOut<int8_t> (seq, 0);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, KEY, nullptr, [&] (const Row& r) {
            putOut (id, r.i32 (col::key::ID));
            putText (scaleName, r.text (col::key::SCALENAME));
            putOut (seq, r.i8 (col::key::SEQ)); }); });
}

CELLAR_API int16_t MstFetchNextLabelRow_ (int32_t* id, char16_t** name) noexcept
{
    putOut (id, 0);
    putOut<char16_t*> (name, nullptr);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, LABEL, nullptr, [&] (const Row& r) {
            putOut (id, r.i32 (col::idname::ID));
            putText (name, r.text (col::idname::NAME)); }); });
}

CELLAR_API int16_t MstFetchNextHCBL_Row_ (int32_t* id, int32_t* seq, char16_t** name, int32_t* imageId,
                                          uint8_t* attribute, int32_t* parentId) noexcept
{
    putOut (id, 0);
    putOut (seq, 0);
    putOut<char16_t*> (name, nullptr);
    putOut (imageId, 0);
    putOut<uint8_t> (attribute, 0);
    putOut (parentId, 0);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, HOTCUE_BANKLIST, nullptr, [&] (const Row& r) {
            putOut (id, r.i32 (list::ID));
            putOut (seq, r.i32 (list::SEQ));
            putText (name, r.text (list::NAME));
            putOut (imageId, r.i32 (list::IMAGEID));
            putOut (attribute, r.u8 (list::ATTRIBUTE));
            putOut (parentId, r.i32 (list::PARENTID)); }); });
}

CELLAR_API int16_t MstFetchNextSongHCBL_Row_ (int32_t* hotCueBanklistId, int32_t* contentId, int32_t* trackNo,
                                              int32_t* cueId) noexcept
{
    for (int32_t* n : { hotCueBanklistId, contentId, trackNo, cueId })
        putOut (n, 0);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, SONG_HOTCUE_BANKLIST, nullptr, [&] (const Row& r) {
            putOut (hotCueBanklistId, r.i32 (col::songhotcue::HOTCUEBANKLISTID));
            putOut (contentId, r.i32 (col::songhotcue::CONTENTID));
            putOut (trackNo, r.i32 (col::songhotcue::TRACKNO));
            putOut (cueId, r.i32 (col::songhotcue::CUEID)); }); });
}

CELLAR_API int16_t MstFetchNextTagListRow_ (int32_t* contentId, int32_t* trackNo) noexcept
{
    putOut (contentId, 0);
    putOut (trackNo, 0);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, TAG_LIST, nullptr, [&] (const Row& r) {
            putOut (contentId, r.i32 (col::songtaglist::CONTENTID));
            putOut (trackNo, int32_t (r.i16 (col::songtaglist::TRACKNO))); }); });
}
