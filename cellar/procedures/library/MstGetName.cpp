/*  MstGetName.cpp: the library's name-to-id procedures (find-or-add) and the two lookups by
    colour comment and by image id.  */
#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarLibrary.h"
#include "cellar/procedures/RowLookups.h"
#include "cellar/procedures/library/MstGet.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
using Extra = NameTable::Extra;
// Genre, label and image keep their name in the shared idname NAME column; artist and key use
// their own column numbers. The first string is the procedure name used when reporting.
const NameTable MST_GENRES { "MstGetGenreID", "DJMDGENRE", col::idname::NAME, Extra::none };
// Only artists get Extra::emptySearchText and only keys get Extra::keySequence when a new row is
// added.
const NameTable MST_ARTISTS { "MstGetArtistID", "DJMDARTIST", col::artist::NAME, Extra::emptySearchText };
const NameTable MST_LABELS { "MstGetLabelID", "DJMDLABEL", col::idname::NAME, Extra::none };
const NameTable MST_KEYS { "MstGetKeyID", "DJMDKEY", col::key::SCALENAME, Extra::keySequence };
const NameTable MST_IMAGES { "MstGetImageID", "DJMDIMAGE", col::idname::NAME, Extra::none };
// Album find-or-add reports under two procedure names and resolves the album artist through
// MST_ARTISTS.
const AlbumTables MST_ALBUMS { "MstGetAlbumID", "MstInsertNewAlbum", "DJMDALBUM", "DJMDCONTENT", MST_ARTISTS };
}

using namespace cellar::proc;
namespace col = cellar::col;

CELLAR_API int32_t MstGetArtistID_ (const char16_t* name) noexcept { return findOrAddNameCall (MST_ARTISTS, name); }
CELLAR_API int32_t MstGetGenreID_ (const char16_t* name) noexcept { return findOrAddNameCall (MST_GENRES, name); }
CELLAR_API int32_t MstGetLabelID_ (const char16_t* name) noexcept { return findOrAddNameCall (MST_LABELS, name); }
CELLAR_API int32_t MstGetKeyID_ (const char16_t* scaleName) noexcept { return findOrAddNameCall (MST_KEYS, scaleName); }
CELLAR_API int32_t MstGetImageID_ (const char16_t* path) noexcept { return findOrAddNameCall (MST_IMAGES, path); }

// The trailing int32_t parameter is unnamed and never passed on.
CELLAR_API int32_t MstGetAlbumID_ (const char16_t* albumName, int8_t compilation, const char16_t* albumArtistName,
                                   int32_t) noexcept
{
    return findOrAddAlbumCall (MST_ALBUMS, albumName, compilation, albumArtistName);
}

CELLAR_API int8_t MstLookupColorID_ (const char16_t* comment) noexcept
{
    return lookupColorId ("MstLookupColorID", "DJMDCOLOR", comment);
}

// getImagePath receives nullptr where other lookups take an index name.
CELLAR_API int16_t MstLookupImagePath_ (int32_t imageId, char16_t** path) noexcept
{
    return getImagePath ("MstLookupImagePath", "DJMDIMAGE", nullptr, imageId, path);
}
