#pragma once
/*  MstGet.h: bodies of the library's lookups that other bodies run as steps, and the library's
    find-or-add tables.  */
#include <cstdint>

#include "cellar/engine/edb_proc.h"
#include "cellar/procedures/FindOrAdd.h"

namespace cellar::proc
{
/** PARENTID of a playlist or hot cue bank list row; -1 when there is none. */
int32_t mstGetPlaylistParentID (edb_ProcFrame* frame, int32_t playlistId);
int32_t mstGetHotCueBanklistParentID (edb_ProcFrame* frame, int32_t listId);

extern const NameTable MST_GENRES, MST_ARTISTS, MST_LABELS, MST_KEYS, MST_IMAGES;
extern const AlbumTables MST_ALBUMS;
}
