/*  MstGetName.cpp: the library's name-to-id procedures (find-or-add) and the two lookups by
    colour comment and by image id.  */
#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarLibrary.h"
#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/procedures/library/MstGet.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
using Extra = NameTable::Extra;
const NameTable MST_GENRES { "MstGetGenreID", "DJMDGENRE", col::idname::NAME, Extra::none };
const NameTable MST_ARTISTS { "MstGetArtistID", "DJMDARTIST", col::artist::NAME, Extra::emptySearchText };
const NameTable MST_LABELS { "MstGetLabelID", "DJMDLABEL", col::idname::NAME, Extra::none };
const NameTable MST_KEYS { "MstGetKeyID", "DJMDKEY", col::key::SCALENAME, Extra::keySequence };
const NameTable MST_IMAGES { "MstGetImageID", "DJMDIMAGE", col::idname::NAME, Extra::none };
const AlbumTables MST_ALBUMS { "MstGetAlbumID", "MstInsertNewAlbum", "DJMDALBUM", "DJMDCONTENT", MST_ARTISTS };

namespace
{
int32_t nameLookup (const NameTable& table, const char16_t* name) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) { return findOrAddName (f, table, textArg (f, name)); });
}
}
}

using namespace cellar::proc;
namespace col = cellar::col;

CELLAR_API int32_t MstGetArtistID_ (const char16_t* name) noexcept { return nameLookup (MST_ARTISTS, name); }
CELLAR_API int32_t MstGetGenreID_ (const char16_t* name) noexcept { return nameLookup (MST_GENRES, name); }
CELLAR_API int32_t MstGetLabelID_ (const char16_t* name) noexcept { return nameLookup (MST_LABELS, name); }
CELLAR_API int32_t MstGetKeyID_ (const char16_t* scaleName) noexcept { return nameLookup (MST_KEYS, scaleName); }
CELLAR_API int32_t MstGetImageID_ (const char16_t* path) noexcept { return nameLookup (MST_IMAGES, path); }

CELLAR_API int32_t MstGetAlbumID_ (const char16_t* albumName, int8_t compilation, const char16_t* albumArtistName,
                                   int32_t) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        return findOrAddAlbum (f, MST_ALBUMS, textArg (f, albumName), compilation, textArg (f, albumArtistName)); });
}

CELLAR_API int8_t MstLookupColorID_ (const char16_t* comment) noexcept
{
    return edb_proc_Call<int8_t> (-1, [&] (edb_ProcFrame* f) -> int8_t {
        const uint8_t* const text = textArg (f, comment);
        if (failed (f))
            return readFailure<int8_t> (f, "MstLookupColorID");
        Cursor colours = Cursor::scan (f, "DJMDCOLOR", [text] (const Row& r) { return sameText (r.text (col::color::COMMNT), text); });
        Row row;
        if (colours.first (row))
            return row.i8 (col::color::ID);
        if (! failed (f))
            raiseNoData (f);
        return readFailure<int8_t> (f, "MstLookupColorID");
    });
}

CELLAR_API int16_t MstLookupImagePath_ (int32_t imageId, char16_t** path) noexcept
{
    putOut<char16_t*> (path, nullptr);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) -> int16_t {
        if (failed (f))
            return readFailure<int16_t> (f, "MstLookupImagePath");
        Cursor images = Cursor::scan (f, "DJMDIMAGE", [imageId] (const Row& r) { return r.i32 (col::idname::ID) == imageId; });
        Row row;
        if (images.first (row))
        {
            putText (path, row.text (col::idname::NAME));
            return 0;
        }
        if (! failed (f))
            raiseNoData (f);
        return readFailure<int16_t> (f, "MstLookupImagePath");
    });
}
