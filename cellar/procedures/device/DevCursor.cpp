/*  DevCursor.cpp: the device database's data streams. An open procedure collects the rows of one
    table (optionally of one list, history or track) in a fixed order into that table's stream;
    the stream's fetch procedure hands them out one per call through out-parameters until they
    run out, and the stream then closes itself. There is one stream per table for the whole
    process (both song-playlist opens share one): opening a stream again restarts it.

    A stream's cursor belongs to the context's transaction: a commit or rollback (every writing
    procedure called with autocommit on ends with one) closes it, and the next fetch of that
    stream fails and ends it. Read a stream to its end before writing.

    Out-parameters are written on every fetch: the row's values, or 0 and null. The content,
    category and sort fetches read names from other tables; what they read before a failure is
    handed out. A reference that names no row gives a null name.  */
#include <array>
#include <functional>
#include <utility>

#include "cellar/engine/edb_proc.h"
#include "cellar/engine/edb_rtproc.h"
#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDeviceMaintenance.h"
#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace
{
enum Stream
{
    CONTENT, GENRE, ARTIST, ALBUM, LABEL, KEY, COLOR, IMAGE, PLAYLIST, SONG_PLAYLIST, CATEGORY, SORT,
    HISTORY, SONG_HISTORY, CUE, HOTCUE_BANKLIST, SONG_HOTCUE_BANKLIST, HOTCUE_BANKPOINT, STREAM_COUNT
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

/** Opens a stream: the rows `make` selects replace whatever the stream held. A failed open
    leaves the stream closed; `name` reports the failure. */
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

/** The next row of a stream, copied by `copy` (which may fail, leaving a failure pending). At
    the end or on a failure the stream closes; `name`, when given, reports a failure. */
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
    if (! takeNoData (frame) && name != nullptr)
        storeFailureText (frame, name);
    edb_proc_Clear (frame);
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

RowTest withColumn (int32_t column, int32_t value)
{
    return [column, value] (const Row& r) { return r.i32 (column) == value; };
}

/** The text column of the first row the cursor yields; none leaves `out` null. */
void putFirstText (Cursor&& rows, char16_t** out, int32_t column, int32_t* other = nullptr, int32_t otherColumn = 0)
{
    Row row;
    if (! rows.first (row))
        return;
    putText (out, row.text (column));
    if (other != nullptr)
        *other = row.i32 (otherColumn);
}

/** Category and sort rows show the name of their menu item; a missing item ends the stream. */
bool putMenuItemName (edb_ProcFrame* frame, char16_t** name, int16_t menuItemId)
{
    Cursor items = Cursor::equal (frame, "DJDBMENUITEMS", "IDXMENUITEM", Value::i16 (menuItemId));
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

int32_t resetStreams (edb_ProcFrame*)
{
    // The cursors went with the previous context (or go with the one closing now).
    slots = {};
    return 0;
}

void forgetStreams (edb_ProcFrame* frame) { resetStreams (frame); }

[[maybe_unused]] const bool registeredAtLoad = [] {
    edb_ProcModule streams;
    streams.name = "DevOpen";
    streams.reinit = resetStreams;
    streams.close = forgetStreams;
    edb_proc_RegisterModule (EDB_MODULE_DEV_OPEN, &streams);
    return true;
}();

namespace list = col::list;
namespace cue = col::cue;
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

int16_t openSorted (Stream s, const char* name, const char* table, std::initializer_list<SortKey> keys,
                    RowTest test = {}) noexcept
{
    return call ([&] (edb_ProcFrame* f) {
        return openStream (f, s, name, [&] (edb_ProcFrame* g) { return sortedScan (g, table, keys, test); }); });
}

int16_t openSongPlaylists (const char* name, RowTest test) noexcept
{
    return call ([&] (edb_ProcFrame* f) {
        return openStream (f, SONG_PLAYLIST, name, [&] (edb_ProcFrame* g) {
            return Cursor::walk (g, "DJDBSONGPLAYLIST", "IDXSONGPLAYLISTTRACKNO", true, test); }); });
}

void clearCue (int32_t* id, int32_t* contentId, int32_t* const (&points)[8], int8_t* kind)
{
    putOut (id, 0);
    putOut (contentId, 0);
    for (int32_t* p : points)
        putOut (p, 0);
    putOut<int8_t> (kind, 0);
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

// The failure texts of the content, genre, artist, album, playlist and song-playlist opens read
// "DevOpenExt...", as readers of the last-error text know them.
CELLAR_API int16_t DevOpenContentDataStream_() noexcept
{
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
    return openSongPlaylists ("DevOpenExtSongPlaylistDataStream", {});
}
CELLAR_API int16_t DevOpenSongPlaylistDataStream_PlaylistIDFilter_ (int16_t playlistId) noexcept
{
    return openSongPlaylists ("DevOpenSongPlaylistDataStream_PlaylistIDFilter",
                              withColumn (col::songplaylist::PLAYLISTID, int32_t (playlistId)));
}
CELLAR_API int16_t DevOpenCategoryDataStream_() noexcept
{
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
    return openSorted (SONG_HISTORY, "DevOpenSongHistoryDataStream_HistoryIDFilter", "DJDBSONGHISTORY",
                       { { col::songhistory::SEQ, true } }, withColumn (col::songhistory::HISTORYID, historyId));
}
CELLAR_API int16_t DevOpenCueDataStream_ContentIDFilter_ (int32_t contentId) noexcept
{
    return openSorted (CUE, "DevOpenCueDataStream_ContentIDFilter", "DJDBTRACKCUE", { { cue::ID, true } },
                       withColumn (cue::CONTENTID, contentId));
}
CELLAR_API int16_t DevOpenHCBLDataStream_() noexcept
{
    return openSorted (HOTCUE_BANKLIST, "DevOpenHCBLDataStream", "DJDBHOTCUEBANKLIST", { { list::SEQ, true } });
}
CELLAR_API int16_t DevOpenSongHCBLDataStream_HCBLIDFilter_ (int32_t hotCueBanklistId) noexcept
{
    return openSorted (SONG_HOTCUE_BANKLIST, "DevOpenSongHCBLDataStream_HCBLIDFilter", "DJDBSONGHOTCUEBANKLIST",
                       { { col::songhotcue::HOTCUEBANKLISTID, true } },
                       withColumn (col::songhotcue::HOTCUEBANKLISTID, hotCueBanklistId));
}
CELLAR_API int16_t DevOpenHCBPointDataStream_() noexcept
{
    return openSorted (HOTCUE_BANKPOINT, "DevOpenHCBPointDataStream", "DJDBHOTCUEBANKPOINT", { { cue::ID, true } });
}

// ---- fetches -------------------------------------------------------------------------------

CELLAR_API int16_t DevFetchNextContentRow_ (int32_t* id, char16_t** title, char16_t** artistName, char16_t** albumName,
                                            char16_t** albumArtistName, char16_t** genreName, char16_t** imagePath) noexcept
{
    putOut (id, 0);
    for (char16_t** t : { title, artistName, albumName, albumArtistName, genreName, imagePath })
        putOut<char16_t*> (t, nullptr);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, CONTENT, "DevFetchContentDataStream", [&] (const Row& r) {
            namespace content = col::content;
            putOut (id, r.i32 (content::ID));
            putText (title, r.text (content::TITLE));
            const int32_t artistId = r.i32 (content::ARTISTID), albumId = r.i32 (content::ALBUMID);
            const int32_t genreId = r.i32 (content::GENREID), imageId = r.i32 (content::IMAGEID);
            int32_t albumArtistId = 0;
            putFirstText (Cursor::equal (f, "DJDBARTIST", "IDXARTIST", artistId), artistName, col::artist::NAME);
            putFirstText (Cursor::scan (f, "DJDBALBUM", withColumn (col::album::ID, albumId)), albumName,
                          col::album::NAME, &albumArtistId, col::album::ALBUMARTISTID);
            // An album artist that is gone gives a null name like every other missing name.
            if (albumArtistId != 0)
                putFirstText (Cursor::equal (f, "DJDBARTIST", "IDXARTIST", albumArtistId), albumArtistName, col::artist::NAME);
            putFirstText (Cursor::equal (f, "DJDBGENRE", "IDXGENRE", genreId), genreName, col::idname::NAME);
            putFirstText (Cursor::equal (f, "DJDBIMAGE", "IDXIMAGE", imageId), imagePath, col::idname::NAME); }); });
}

CELLAR_API int16_t DevFetchNextGenreRow_ (int32_t* id, char16_t** name) noexcept
{
    putOut (id, 0);
    putOut<char16_t*> (name, nullptr);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, GENRE, "DevFetchNextGenreRow", [&] (const Row& r) {
            putOut (id, r.i32 (col::idname::ID));
            putText (name, r.text (col::idname::NAME)); }); });
}

CELLAR_API int16_t DevFetchNextArtistRow_ (int32_t* id, char16_t** name, char16_t** searchStr) noexcept
{
    putOut (id, 0);
    putOut<char16_t*> (name, nullptr);
    putOut<char16_t*> (searchStr, nullptr);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, ARTIST, "DevFetchNextArtistRow", [&] (const Row& r) {
            putOut (id, r.i32 (col::artist::ID));
            putText (name, r.text (col::artist::NAME));
            putText (searchStr, r.text (col::artist::SEARCHSTR)); }); });
}

CELLAR_API int16_t DevFetchNextAlbumRow_ (int32_t* id, char16_t** name, int32_t* imageId, int32_t* albumArtistId,
                                          char16_t** searchStr, int8_t* compilation) noexcept
{
    putOut (id, 0);
    putOut<char16_t*> (name, nullptr);
    putOut (imageId, 0);
    putOut (albumArtistId, 0);
    putOut<char16_t*> (searchStr, nullptr);
    putOut<int8_t> (compilation, 0);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, ALBUM, "DevFetchNextAlbumRow", [&] (const Row& r) {
            putOut (id, r.i32 (col::album::ID));
            putText (name, r.text (col::album::NAME));
            putOut (imageId, r.i32 (col::album::IMAGEID));
            putOut (albumArtistId, r.i32 (col::album::ALBUMARTISTID));
            putText (searchStr, r.text (col::album::SEARCHSTR));
            putOut (compilation, r.i8 (col::album::COMPILATION)); }); });
}

CELLAR_API int16_t DevFetchNextLabelRow_ (int32_t* id, char16_t** name) noexcept
{
    putOut (id, 0);
    putOut<char16_t*> (name, nullptr);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, LABEL, nullptr, [&] (const Row& r) {
            putOut (id, r.i32 (col::idname::ID));
            putText (name, r.text (col::idname::NAME)); }); });
}

CELLAR_API int16_t DevFetchNextKeyRow_ (int32_t* id, char16_t** scaleName, int8_t* seq) noexcept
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

CELLAR_API int16_t DevFetchNextColorRow_ (int8_t* id, uint32_t* colorCode, int8_t* sortKey, char16_t** comment) noexcept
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

CELLAR_API int16_t DevFetchNextImageRow_ (int32_t* id, char16_t** path) noexcept
{
    putOut (id, 0);
    putOut<char16_t*> (path, nullptr);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, IMAGE, nullptr, [&] (const Row& r) {
            putOut (id, r.i32 (col::idname::ID));
            putText (path, r.text (col::idname::NAME)); }); });
}

CELLAR_API int16_t DevFetchNextPlaylistRow_ (int32_t* id, char16_t** name, int32_t* seq, int32_t* imageId,
                                             uint8_t* attribute, int32_t* parentId) noexcept
{
    putOut (id, 0);
    putOut<char16_t*> (name, nullptr);
    putOut (seq, 0);
    putOut (imageId, 0);
    putOut<uint8_t> (attribute, 0);
    putOut (parentId, 0);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, PLAYLIST, "DevFetchNextPlaylistRow", [&] (const Row& r) {
            putOut (id, r.i32 (list::ID));
            putText (name, r.text (list::NAME));
            putOut (seq, r.i32 (list::SEQ));
            putOut (imageId, r.i32 (list::IMAGEID));
            putOut (attribute, r.u8 (list::ATTRIBUTE));
            putOut (parentId, r.i32 (list::PARENTID)); }); });
}

CELLAR_API int16_t DevFetchNextSongPlaylistRow_ (int32_t* playlistId, int32_t* contentId, int32_t* trackNo) noexcept
{
    for (int32_t* n : { playlistId, contentId, trackNo })
        putOut (n, 0);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, SONG_PLAYLIST, "DevFetchNextSongPlaylistRow", [&] (const Row& r) {
            putOut (playlistId, r.i32 (col::songplaylist::PLAYLISTID));
            putOut (contentId, r.i32 (col::songplaylist::CONTENTID));
            putOut (trackNo, r.i32 (col::songplaylist::TRACKNO)); }); });
}

CELLAR_API int16_t DevFetchNextCategoryRow_ (int16_t* id, char16_t** name, int8_t* seq, int8_t* disable,
                                             int8_t* infoOrder) noexcept
{
    putOut<int16_t> (id, 0);
    putOut<char16_t*> (name, nullptr);
    for (int8_t* n : { seq, disable, infoOrder })
        putOut<int8_t> (n, 0);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, CATEGORY, nullptr, [&] (const Row& r) {
            namespace category = col::category;
            putOut (id, r.i16 (category::ID));
            if (! putMenuItemName (f, name, r.i16 (category::MENUITEMID)))
                return;
            putOut (seq, r.i8 (category::SEQ));
            putOut (disable, r.i8 (category::DISABLE));
            putOut (infoOrder, r.i8 (category::INFOORDER)); }); });
}

CELLAR_API int16_t DevFetchNextSortRow_ (int16_t* id, char16_t** name, int8_t* seq, int8_t* disable) noexcept
{
    putOut<int16_t> (id, 0);
    putOut<char16_t*> (name, nullptr);
    putOut<int8_t> (seq, 0);
    putOut<int8_t> (disable, 0);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, SORT, nullptr, [&] (const Row& r) {
            namespace sort = col::sort;
            putOut (id, r.i16 (sort::ID));
            if (! putMenuItemName (f, name, r.i16 (sort::MENUITEMID)))
                return;
            putOut (seq, r.i8 (sort::SEQ));
            putOut (disable, r.i8 (sort::DISABLE)); }); });
}

CELLAR_API int16_t DevFetchNextHistoryRow_ (int32_t* id, char16_t** name) noexcept
{
    putOut (id, 0);
    putOut<char16_t*> (name, nullptr);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, HISTORY, nullptr, [&] (const Row& r) {
            putOut (id, r.i32 (col::idname::ID));
            putText (name, r.text (col::idname::NAME)); }); });
}

CELLAR_API int16_t DevFetchNextSongHistoryRow_ (int32_t* historyId, int16_t* seq, int32_t* contentId, int8_t* onAir) noexcept
{
    putOut (historyId, 0);
    putOut<int16_t> (seq, 0);
    putOut (contentId, 0);
    putOut<int8_t> (onAir, 0);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, SONG_HISTORY, nullptr, [&] (const Row& r) {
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
    int32_t* const points[8] = { inMsec, inFrame, inMpegFrame, inMpegAbs, outMsec, outFrame, outMpegFrame, outMpegAbs };
    clearCue (cueId, contentId, points, kind);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, CUE, nullptr, [&] (const Row& r) { putCue (r, cueId, contentId, points, kind); }); });
}

CELLAR_API int16_t DevFetchNextHCBL_Row_ (int32_t* id, int32_t* seq, char16_t** name, int32_t* imageId,
                                          uint8_t* attribute, int32_t* parentId) noexcept
{
    putOut (id, 0);
    putOut (seq, 0);
    putOut<char16_t*> (name, nullptr);
    putOut (imageId, 0);
    putOut<uint8_t> (attribute, 0);
    putOut (parentId, 0);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, HOTCUE_BANKLIST, "DevFetchNextHCBL_Row", [&] (const Row& r) {
            putOut (id, r.i32 (list::ID));
            putOut (seq, r.i32 (list::SEQ));
            putText (name, r.text (list::NAME));
            putOut (imageId, r.i32 (list::IMAGEID));
            putOut (attribute, r.u8 (list::ATTRIBUTE));
            putOut (parentId, r.i32 (list::PARENTID)); }); });
}

CELLAR_API int16_t DevFetchNextSongHCBL_Row_ (int32_t* hotCueBanklistId, int32_t* contentId, int32_t* trackNo,
                                              int32_t* cueId) noexcept
{
    for (int32_t* n : { hotCueBanklistId, contentId, trackNo, cueId })
        putOut (n, 0);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, SONG_HOTCUE_BANKLIST, "DevFetchNextSongHCBL_Row", [&] (const Row& r) {
            putOut (hotCueBanklistId, r.i32 (col::songhotcue::HOTCUEBANKLISTID));
            putOut (contentId, r.i32 (col::songhotcue::CONTENTID));
            putOut (trackNo, r.i32 (col::songhotcue::TRACKNO));
            putOut (cueId, r.i32 (col::songhotcue::CUEID)); }); });
}

CELLAR_API int16_t DevFetchNextHCBPointRow_ (int32_t* id, int32_t* contentId, int32_t* inMsec, int32_t* inFrame,
                                             int32_t* inMpegFrame, int32_t* inMpegAbs, int32_t* outMsec,
                                             int32_t* outFrame, int32_t* outMpegFrame, int32_t* outMpegAbs,
                                             int8_t* kind) noexcept
{
    int32_t* const points[8] = { inMsec, inFrame, inMpegFrame, inMpegAbs, outMsec, outFrame, outMpegFrame, outMpegAbs };
    clearCue (id, contentId, points, kind);
    return call ([&] (edb_ProcFrame* f) {
        return fetchStream (f, HOTCUE_BANKPOINT, "DevFetchNextHCBPointRow", [&] (const Row& r) {
            putCue (r, id, contentId, points, kind); }); });
}
