/*
 * Runs the library's data streams: each stream keeps one open cursor in a StreamSlot between
 * calls. An open call closes whatever the slot held, builds a new cursor (a scan sorted by keys,
 * or an index walk) and parks it in the slot. Each fetch takes the next row and hands it to a copy
 * callback that fills the caller's out-parameters. The end of the rows, or a failure, closes the
 * slot and answers -1.
 */
#include "cellar/procedures/DataStreams.h"

#include <utility>

#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/procedures/RowLookups.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace
{
// Resets the slot even when it was not open, so a stale ref never outlives the close.
void closeStream (edb_ProcFrame* frame, StreamSlot& slot)
{
    if (slot.open)
        edb_rt_CloseCursor (frame, &slot.ref);
    slot = StreamSlot();
}

Cursor sortedScan (edb_ProcFrame* frame, const char* table, std::initializer_list<SortKey> keys, RowTest test)
{
    Cursor cursor = Cursor::scan (frame, table, std::move (test));
    cursor.sort (keys);
    return cursor;
}
}

int16_t openStream (edb_ProcFrame* frame, StreamSlot& slot, const char* name,
                    const std::function<Cursor (edb_ProcFrame*)>& make)
{
    // Reopening drops the previous cursor first, so a failed open leaves the slot empty rather
    // than holding the old stream.
    closeStream (frame, slot);
    if (failed (frame))
        return readFailure<int16_t> (frame, name);
    Cursor cursor = make (frame);
    if (failed (frame) || ! cursor.isOpen())
        return readFailure<int16_t> (frame, name);
    // The cursor is detached into the slot so its lifetime spans later fetch calls instead of
    // ending with this function.
    slot = StreamSlot { true, cursor.detach() };
    return 0;
}

int16_t fetchStream (edb_ProcFrame* frame, StreamSlot& slot, const char* name,
                     const std::function<void (const Row&)>& copy)
{
    // A stream that was never opened, or was already closed, answers -1 without touching the
    // last-error text.
    if (! slot.open)
        return -1;
    if (const edb_RowRef* const row = edb_rt_FetchNext (frame, &slot.ref); row != nullptr)
    {
        copy (Row (row));
        if (! failed (frame))
            return 0;
    }
    // Running out of rows is not a failure; only a real error stores text, and only for callers
    // that give a name.
    if (! takeNoData (frame) && name != nullptr)
        storeFailureText (frame, name);
    // Clears the frame before the close so the close runs without the pending error, and again
    // after so neither the error nor the close's own state reaches the caller.
    edb_proc_Clear (frame);
    closeStream (frame, slot);
    edb_proc_Clear (frame);
    return -1;
}

int16_t openSortedStream (StreamSlot& slot, const char* name, const char* table, std::initializer_list<SortKey> keys,
                          RowTest test) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return openStream (f, slot, name, [&] (edb_ProcFrame* g) { return sortedScan (g, table, keys, test); }); });
}

int16_t openIndexStream (StreamSlot& slot, const char* name, const char* table, const char* index, RowTest test) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return openStream (f, slot, name, [&] (edb_ProcFrame* g) { return Cursor::walk (g, table, index, true, test); }); });
}

int16_t fetchContent (StreamSlot& slot, const char* name, const TrackNameTables& names, int32_t* id,
                      char16_t** title, char16_t** artistName, char16_t** albumName, char16_t** albumArtistName,
                      char16_t** genreName, char16_t** imagePath) noexcept
{
    // Out-parameters are reset first, so on -1 the caller sees 0 and nulls rather than its old
    // values.
    putOut (id, 0);
    for (char16_t** t : { title, artistName, albumName, albumArtistName, genreName, imagePath })
        putOut<char16_t*> (t, nullptr);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return fetchStream (f, slot, name, [&] (const Row& r) {
            namespace content = col::content;
            putOut (id, r.i32 (content::ID));
            putText (title, r.text (content::TITLE));
            const int32_t artistId = r.i32 (content::ARTISTID), albumId = r.i32 (content::ALBUMID);
            const int32_t genreId = r.i32 (content::GENREID), imageId = r.i32 (content::IMAGEID);
            int32_t albumArtistId = 0;
            putNameById (f, artistName, names.artists, names.artistIndex, artistId, col::artist::NAME);
            {
                // The album row gives both the album name and its artist id; with no album row the
                // id stays 0 and no album artist name is looked up.
                Cursor albums = Cursor::byId (f, names.albums, names.albumIndex, albumId);
                const Row album = putFirstText (albums, albumName, col::album::NAME);
                if (album.valid())
                    albumArtistId = album.i32 (col::album::ALBUMARTISTID);
            }
            // An album artist that is gone gives a null name like every other missing name.
            if (albumArtistId != 0)
                putNameById (f, albumArtistName, names.artists, names.artistIndex, albumArtistId, col::artist::NAME);
            // Genre and image names come from the shared id-name layout, so both read
            // col::idname::NAME.
            putNameById (f, genreName, names.genres, names.genreIndex, genreId, col::idname::NAME);
            putNameById (f, imagePath, names.images, names.imageIndex, imageId, col::idname::NAME); }); });
}

int16_t fetchMenuRow (StreamSlot& slot, const MenuItemNames& items, int16_t* id, char16_t** name, int8_t* seq,
                      int8_t* disable, int8_t* infoOrder) noexcept
{
    putOut<int16_t> (id, 0);
    putOut<char16_t*> (name, nullptr);
    for (int8_t* n : { seq, disable, infoOrder })
        putOut<int8_t> (n, 0);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return fetchStream (f, slot, nullptr, [&] (const Row& r) {
            namespace category = col::category;
            // With idAfterName set, the id is written only after the menu item is found, so a row
            // whose item is missing leaves the id at 0.
            if (! items.idAfterName)
                putOut (id, r.i16 (category::ID));
            {
                Cursor menuItems = Cursor::equal (f, items.table, items.index, Value::i16 (r.i16 (category::MENUITEMID)));
                Row item;
                // A missing menu item ends the copy early; seq, disable and infoOrder then stay 0.
                if (! menuItems.requireFirst (item))
                    return;
                putText (name, item.text (col::menuitem::NAME));
            }
            if (items.idAfterName)
                putOut (id, r.i16 (category::ID));
            putOut (seq, r.i8 (category::SEQ));
            putOut (disable, r.i8 (category::DISABLE));
            // The INFOORDER column is read only when the caller asks for it.
            if (infoOrder != nullptr)
                putOut (infoOrder, r.i8 (category::INFOORDER)); }); });
}
}
