#pragma once
/*  OutRows.h: the out-parameters of the row shapes that the library and the device tables share,
    for the procedures that hand a row out (stream fetches and single-row getters). clear()
    writes 0 and null into every out-parameter given, put() the row's columns; an out-parameter
    the caller passed as null is left alone, so a getter that hands out only some columns of a
    shape passes null for the rest. Texts are new copies the caller frees with DeleteDllHeap.  */
#include <cstdint>

#include "cellar/procedures/ProcRow.h"

namespace cellar::proc
{
/** Genres, labels, images and histories: ID and NAME (the path of an image). */
struct IdNameOut
{
    int32_t* id;
    char16_t** name;
    void clear() const noexcept;
    void put (const Row& r) const noexcept;
};

struct ArtistOut
{
    int32_t* id;
    char16_t **name, **searchStr;
    void clear() const noexcept;
    void put (const Row& r) const noexcept;
};

struct AlbumOut
{
    int32_t* id;
    char16_t** name;
    int32_t *imageId, *albumArtistId;
    char16_t** searchStr;
    int8_t* compilation;
    void clear() const noexcept;
    void put (const Row& r) const noexcept;
};

struct KeyOut
{
    int32_t* id;
    char16_t** scaleName;
    int8_t* seq;
    void clear() const noexcept;
    void put (const Row& r) const noexcept;
};

struct ColorOut
{
    int8_t* id;
    uint32_t* colorCode;
    int8_t* sortKey;
    char16_t** comment;
    void clear() const noexcept;
    void put (const Row& r) const noexcept;
};

/** Playlists and hot cue bank lists. */
struct ListOut
{
    int32_t* id;
    char16_t** name;
    int32_t *seq, *imageId;
    uint8_t* attribute;
    int32_t* parentId;
    void clear() const noexcept;
    void put (const Row& r) const noexcept;
};

struct SongPlaylistOut
{
    int32_t *playlistId, *contentId, *trackNo;
    void clear() const noexcept;
    void put (const Row& r) const noexcept;
};

struct SongHotCueOut
{
    int32_t *listId, *contentId, *trackNo, *cueId;
    void clear() const noexcept;
    void put (const Row& r) const noexcept;
};

/** A cue row: its id, track, the eight positions INMSEC to OUTMPEGABS and its kind. */
struct CueOut
{
    int32_t *id, *contentId;
    int32_t* points[8];
    int8_t* kind;
    void clear() const noexcept;
    void put (const Row& r) const noexcept;
};
}
