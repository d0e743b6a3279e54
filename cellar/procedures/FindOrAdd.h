#pragma once
/*  FindOrAdd.h: the find-or-add bodies that turn a name (genre, artist, label, key, image
    path, album) into the id of its row, adding the row when it is missing. The library and the
    device database run the same bodies on their own tables.

    Names match exactly: same length, width and characters (case and blanks count). The empty
    text is "no name": 0, nothing read or written. A new row takes the largest id + 1 (1 in an
    empty table), so a gap below the largest id is never filled. Each body is a writing body:
    one transaction on its own, or a step of the caller's.  */
#include <cstdint>

#include "cellar/engine/edb_proc.h"

namespace cellar::proc
{
/** A name table and how it is searched and filled. */
struct NameTable
{
    enum class Extra : uint8_t
    {
        none,            ///< (ID, name)
        emptySearchText, ///< (ID, NAME, SEARCHSTR = "")
        keySequence      ///< (ID, SCALENAME, SEQ = rows before the insert + 1, in 8 bits)
    };

    const char* procedure;    ///< named in the last-error text
    const char* table;
    int32_t nameColumn;
    Extra extra;
};

/** The albums of one database and the names its bodies report under. */
struct AlbumTables
{
    const char* procedure;            ///< the find-or-add body ("DevGetAlbumID")
    const char* insertProcedure;      ///< its album-adding step ("DevInsertNewAlbum")
    const char* albumTable;
    const char* contentTable;
    NameTable artists;                ///< the album artist's find-or-add
};

/** The id of the row named `name`, added when missing; 0 for the empty text. */
int32_t findOrAddName (edb_ProcFrame* frame, const NameTable& table, const uint8_t* name);

/** The id of the album `name` with its compilation flag and album artist (found or added by
    name when not empty); 0 for an empty album name. Without an album artist, flag 1 looks for
    compilations; any other flag looks for a plain album (flag 0), which is reused only while a
    track refers to it, so an unused artist-less album of that name is not picked up again.
    With an album artist the flag is not compared, and a new album stores it as given. */
int32_t findOrAddAlbum (edb_ProcFrame* frame, const AlbumTables& tables, const uint8_t* name,
                        int8_t compilation, const uint8_t* albumArtistName);

/** The exported forms of the two bodies (text arguments as the procedures take them). */
int32_t findOrAddNameCall (const NameTable& table, const char16_t* name) noexcept;
int32_t findOrAddAlbumCall (const AlbumTables& tables, const char16_t* name, int8_t compilation,
                            const char16_t* albumArtistName) noexcept;

/** True for the empty text. */
bool isEmptyText (const uint8_t* engineString) noexcept;
/** Exact text equality; a null column matches nothing. */
bool sameText (const uint8_t* column, const uint8_t* text) noexcept;
}
