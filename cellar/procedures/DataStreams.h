#pragma once
/*  DataStreams.h: the data streams that the library and the device database hand their tables
    out by. An open procedure collects the rows of one table (optionally filtered) in a fixed
    order into the table's stream slot; the fetch procedure of that stream hands them out one per
    call through out-parameters until they run out, and the stream then closes itself. Each
    database keeps one slot per table for the whole process: opening a stream again replaces its
    rows. Slots are guarded by section 0, which every procedure call holds.

    A stream's cursor belongs to the context's transaction: any commit or rollback closes it,
    and the next fetch of that stream fails and ends it.

    Out-parameters are written on every fetch: the row's values, or 0 and null. A name looked up
    through a reference that names no row stays null.  */
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "cellar/engine/edb_proc.h"
#include "cellar/engine/edb_rtproc.h"
#include "cellar/procedures/OutRows.h"
#include "cellar/procedures/ProcCursor.h"

namespace cellar::proc
{
/** One table's stream: closed, or open on a detached cursor. */
struct StreamSlot
{
    bool open = false;
    edb_CursorRef ref;
};

/** Opens a stream: the rows `make` selects replace whatever the slot held. A failed open
    leaves the stream closed and `name` in the last-error text. */
int16_t openStream (edb_ProcFrame* frame, StreamSlot& slot, const char* name,
                    const std::function<Cursor (edb_ProcFrame*)>& make);

/** The next row of a stream, copied by `copy` (which may fail, leaving a failure pending): 0,
    or -1 at the end or on a failure, when the stream closes. `name`, when given, reports the
    failure; a fetch never leaves one pending. */
int16_t fetchStream (edb_ProcFrame* frame, StreamSlot& slot, const char* name,
                     const std::function<void (const Row&)>& copy);

/** The exported forms of the opens: every row (that the test keeps) sorted by the keys, or
    walked through an ordered index in ascending key order. */
int16_t openSortedStream (StreamSlot& slot, const char* name, const char* table, std::initializer_list<SortKey> keys,
                          RowTest test = {}) noexcept;
int16_t openIndexStream (StreamSlot& slot, const char* name, const char* table, const char* index,
                         RowTest test = {}) noexcept;

/** The exported form of a fetch into the out-parameters of one row shape: `out` is cleared,
    then filled from the next row. */
template <typename Out>
int16_t fetchInto (StreamSlot& slot, const char* name, const Out& out) noexcept
{
    out.clear();
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return fetchStream (f, slot, name, [&] (const Row& r) { out.put (r); }); });
}

/** Where a database keeps the names that its track rows refer to, each found by its id. */
struct TrackNameTables
{
    const char *artists, *artistIndex;
    const char *albums, *albumIndex;   ///< a null index: the album is found by a scan
    const char *genres, *genreIndex;
    const char *images, *imageIndex;
};

/** The exported form of a content fetch: a track row with the names it refers to. What was
    read before a failure is handed out. */
int16_t fetchContent (StreamSlot& slot, const char* name, const TrackNameTables& names, int32_t* id,
                      char16_t** title, char16_t** artistName, char16_t** albumName, char16_t** albumArtistName,
                      char16_t** genreName, char16_t** imagePath) noexcept;

/** Where a database keeps the menu items that its category and sort rows name by id. */
struct MenuItemNames
{
    const char* table;
    const char* index;
    bool idAfterName;   ///< a row's id is handed out only once its menu item is found
};

/** The next row of a category stream, or of a sort stream with `infoOrder` null (the sort
    columns agree with the category columns up to DISABLE); its name is its menu item's. A
    missing menu item ends the stream with no data; what was handed out before stays. */
int16_t fetchMenuRow (StreamSlot& slot, const MenuItemNames& items, int16_t* id, char16_t** name, int8_t* seq,
                      int8_t* disable, int8_t* infoOrder) noexcept;
}
