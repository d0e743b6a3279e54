#pragma once
/*  TrackWrites.h: the bodies that write one track row, shared by the library and the device
    database, each run on one database's tables: the track add, and the procedures that change
    one column of one track (two for the album and artist).

    Change procedures. Plain members store their argument as given; the name members store the
    id of a name row, found or added by name, and then offer the row the track referred to
    before to its delete, which removes it once nothing refers to it any more. A track id that
    no row has changes nothing: the plain members succeed, the name members fail with the
    no-data code (they must read the old id) before any name row is added. Every member is a
    writing body and answers 0, or -1 on failure (the text names the procedure).  */
#include <array>
#include <cstdint>

#include "cellar/engine/edb_proc.h"
#include "cellar/procedures/FindOrAdd.h"
#include "cellar/procedures/ProcRow.h"

namespace cellar::proc
{
/** The arguments of a track add in their order: the columns FOLDERPATH to CONTENTLINK, then
    RESERVED1 to RESERVED9. */
using TrackArguments = std::array<Value, 47>;

/** Inserts a track row with that id: TAG and RESERVED10 are always the empty text. */
bool insertTrackRow (edb_ProcFrame* frame, const char* table, int32_t id, const TrackArguments& arguments);

/** The delete step that a name member offers the track's previous name row to. */
using NameRowDelete = int16_t (*) (edb_ProcFrame*, int32_t id);

/** The track table of one database and the name rows its tracks refer to. */
struct TrackTables
{
    const char* contentTable;
    const char* contentIndex;                 ///< the id index of contentTable
    const char* albumAndArtistProcedure;      ///< named in that member's last-error text
    const char* trackImageProcedure;
    const NameTable& artists;
    NameRowDelete deleteArtist;
    const AlbumTables& albums;
    NameRowDelete deleteAlbum;
    const NameTable& images;
    int32_t (*deleteImage) (edb_ProcFrame*, int32_t id);
};

/** How a plain member finds the track row: through the id index, or by testing every row. */
enum class TrackAccess { index, scan };

/** The exported forms: each runs its body as one call. */
int16_t modifyTrackText (const TrackTables& tracks, const char* procedure, int32_t contentId, int32_t column,
                         const char16_t* text, TrackAccess access = TrackAccess::index) noexcept;
int16_t modifyTrackNumber (const TrackTables& tracks, const char* procedure, int32_t contentId, int32_t column,
                           Value value, TrackAccess access = TrackAccess::index) noexcept;
/** A name member: the id of `name` in `names` replaces the track's reference in `column`; the
    old row is then offered to `drop` (also when it did not change: it is still used then and
    stays). */
int16_t modifyTrackName (const TrackTables& tracks, const char* procedure, int32_t contentId, int32_t column,
                         const NameTable& names, NameRowDelete drop, const char16_t* name) noexcept;
/** Artist and album together; a name that did not change needs no clean-up. */
int16_t modifyTrackAlbumAndArtist (const TrackTables& tracks, int32_t contentId, const char16_t* artistName,
                                   const char16_t* albumName, int8_t compilation,
                                   const char16_t* albumArtistName) noexcept;
/** The artwork by path: an empty path is no artwork, a known path is shared, a new one gets
    the next image id; a previous image other than 0 is offered to its delete. */
int16_t modifyTrackImage (const TrackTables& tracks, int32_t contentId, const char16_t* path) noexcept;
}
