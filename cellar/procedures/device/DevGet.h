#pragma once
/*  DevGet.h: the device database's find-or-add tables, for bodies that run them as steps.  */
#include "cellar/procedures/FindOrAdd.h"

namespace cellar::proc
{
extern const NameTable DEV_GENRES, DEV_ARTISTS, DEV_LABELS, DEV_KEYS, DEV_IMAGES;
extern const AlbumTables DEV_ALBUMS;
}
