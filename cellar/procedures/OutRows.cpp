/*
 * Maps each shared row shape onto a caller's out-parameters: clear() resets every given place and
 * put() copies the current row's columns through putOut and putText, which skip null places. put()
 * reads straight from the runtime row, so it must run while that Row is still valid. The explicit
 * template arguments on putOut exist because putOut (T*, T) deduces T from both arguments: a
 * char16_t** with nullptr, or an int8_t* with the int 0, would deduce two different types and fail
 * to compile.
 */
#include "cellar/procedures/OutRows.h"

#include "cellar/procedures/ProcArgs.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace list = col::list;
namespace cue = col::cue;

void IdNameOut::clear() const noexcept
{
    putOut (id, 0);
    putOut<char16_t*> (name, nullptr);
}

void IdNameOut::put (const Row& r) const noexcept
{
    putOut (id, r.i32 (col::idname::ID));
    // Each call allocates a fresh copy, so calling put() twice on one place allocates twice, and
    // each copy is the caller's to free.
    putText (name, r.text (col::idname::NAME));
}

void ArtistOut::clear() const noexcept
{
    putOut (id, 0);
    putOut<char16_t*> (name, nullptr);
    putOut<char16_t*> (searchStr, nullptr);
}

void ArtistOut::put (const Row& r) const noexcept
{
    putOut (id, r.i32 (col::artist::ID));
    putText (name, r.text (col::artist::NAME));
    putText (searchStr, r.text (col::artist::SEARCHSTR));
}

void AlbumOut::clear() const noexcept
{
    putOut (id, 0);
    putOut<char16_t*> (name, nullptr);
    putOut (imageId, 0);
    putOut (albumArtistId, 0);
    putOut<char16_t*> (searchStr, nullptr);
    // The 0 is an int, so int8_t must be named to match the int8_t* place.
    putOut<int8_t> (compilation, 0);
}

void AlbumOut::put (const Row& r) const noexcept
{
    putOut (id, r.i32 (col::album::ID));
    putText (name, r.text (col::album::NAME));
    putOut (imageId, r.i32 (col::album::IMAGEID));
    putOut (albumArtistId, r.i32 (col::album::ALBUMARTISTID));
    putText (searchStr, r.text (col::album::SEARCHSTR));
    // r.i8 already returns int8_t, so no explicit argument is needed here.
    putOut (compilation, r.i8 (col::album::COMPILATION));
}

void KeyOut::clear() const noexcept
{
    putOut (id, 0);
    putOut<char16_t*> (scaleName, nullptr);
    putOut<int8_t> (seq, 0);
}

void KeyOut::put (const Row& r) const noexcept
{
    putOut (id, r.i32 (col::key::ID));
    putText (scaleName, r.text (col::key::SCALENAME));
    putOut (seq, r.i8 (col::key::SEQ));
}

void ColorOut::clear() const noexcept
{
    putOut<int8_t> (id, 0);
    // uint32_t is named because the plain 0 would deduce int.
    putOut<uint32_t> (colorCode, 0);
    putOut<int8_t> (sortKey, 0);
    putOut<char16_t*> (comment, nullptr);
}

void ColorOut::put (const Row& r) const noexcept
{
    putOut (id, r.i8 (col::color::ID));
    putOut (colorCode, r.u32 (col::color::COLORCODE));
    putOut (sortKey, r.i8 (col::color::SORTKEY));
    // The COMMNT column fills the comment place.
    putText (comment, r.text (col::color::COMMNT));
}

void ListOut::clear() const noexcept
{
    putOut (id, 0);
    putOut<char16_t*> (name, nullptr);
    putOut (seq, 0);
    putOut (imageId, 0);
    // uint8_t is named for the same deduction reason as the texts.
    putOut<uint8_t> (attribute, 0);
    putOut (parentId, 0);
}

void ListOut::put (const Row& r) const noexcept
{
    putOut (id, r.i32 (list::ID));
    putText (name, r.text (list::NAME));
    putOut (seq, r.i32 (list::SEQ));
    putOut (imageId, r.i32 (list::IMAGEID));
    // u8 reinterprets the 8-bit column: a stored byte that i8 reads as -1 arrives here as 255.
    putOut (attribute, r.u8 (list::ATTRIBUTE));
    putOut (parentId, r.i32 (list::PARENTID));
}

void SongPlaylistOut::clear() const noexcept
{
    // Loops over copies of the three pointers; any left null by the caller is skipped by putOut.
    for (int32_t* n : { playlistId, contentId, trackNo })
        putOut (n, 0);
}

void SongPlaylistOut::put (const Row& r) const noexcept
{
    putOut (playlistId, r.i32 (col::songplaylist::PLAYLISTID));
    putOut (contentId, r.i32 (col::songplaylist::CONTENTID));
    putOut (trackNo, r.i32 (col::songplaylist::TRACKNO));
}

void SongHotCueOut::clear() const noexcept
{
    for (int32_t* n : { listId, contentId, trackNo, cueId })
        putOut (n, 0);
}

void SongHotCueOut::put (const Row& r) const noexcept
{
    // The HOTCUEBANKLISTID column fills listId.
    putOut (listId, r.i32 (col::songhotcue::HOTCUEBANKLISTID));
    putOut (contentId, r.i32 (col::songhotcue::CONTENTID));
    putOut (trackNo, r.i32 (col::songhotcue::TRACKNO));
    putOut (cueId, r.i32 (col::songhotcue::CUEID));
}

void CueOut::clear() const noexcept
{
    putOut (id, 0);
    putOut (contentId, 0);
    // All eight position places are reset, including any the caller passed as null, which putOut
    // skips.
    for (int32_t* p : points)
        putOut (p, 0);
    putOut<int8_t> (kind, 0);
}

void CueOut::put (const Row& r) const noexcept
{
    putOut (id, r.i32 (cue::ID));
    putOut (contentId, r.i32 (cue::CONTENTID));
    // The eight positions are read as consecutive columns from INMSEC: points[0] gets INMSEC,
    // points[7] gets INMSEC + 7.
    for (int32_t i = 0; i < 8; ++i)
        putOut (points[i], r.i32 (cue::INMSEC + i));
    putOut (kind, r.i8 (cue::KIND));
}
}
