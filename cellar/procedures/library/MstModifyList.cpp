/*  MstModifyList.cpp: the library procedures that rename lists, change their artwork, rename
    colours and set the database version text. Playlists and colours are found through their id
    indexes; hot cue bank lists by a scan.  */
#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarLibraryMaintenance.h"
#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/library/ListUpdates.h"
#include "cellar/procedures/library/MstDelete.h"
#include "cellar/procedures/library/MstGet.h"
#include "cellar/schema/ColumnNumbers.h"

using namespace cellar::proc;
namespace col = cellar::col;

namespace
{
const ListTable PLAYLISTS { "DJMDPLAYLIST", "IDXMASPLAYLIST" };
const ListTable HOTCUE_BANKLISTS { "DJMDHOTCUEBANKLIST", nullptr };
// The image rows and mstDeleteImage are handed to changeListImage together with the list table,
// for both playlists and hot cue bank lists.
const ImageRows IMAGES { MST_IMAGES, mstDeleteImage };
}

CELLAR_API int16_t MstModifyPlaylistName_ (int32_t id, const char16_t* name) noexcept
{
    return renameList ("MstModifyPlaylistName", PLAYLISTS, id, name);
}

CELLAR_API int16_t MstModifyHotCueBanklistName_ (int32_t id, const char16_t* name) noexcept
{
    return renameList ("MstModifyHotCueBanklistName", HOTCUE_BANKLISTS, id, name);
}

CELLAR_API int16_t MstModifyPlaylistImage_ (int32_t id, const char16_t* path) noexcept
{
    return changeListImage ("MstModifyPlaylistImage", PLAYLISTS, IMAGES, id, path);
}

CELLAR_API int16_t MstModifyHotCueBanklistImage_ (int32_t id, const char16_t* path) noexcept
{
    return changeListImage ("MstModifyHotCueBanklistImage", HOTCUE_BANKLISTS, IMAGES, id, path);
}

CELLAR_API int16_t MstModifyColorComment_ (int8_t id, const char16_t* comment) noexcept
{
    // The colour id is passed twice: once as the 8-bit key value matched through IDXMASCOLOR, and
    // once as the plain id argument of updateKeyedRows.
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return updateKeyedRows (f, "MstModifyColorComment", "DJMDCOLOR", "IDXMASCOLOR", Value::i8 (id), id,
                                { setTo (col::color::COMMNT, Value::text (textArg (f, comment))) }); });
}

CELLAR_API int16_t MstModifyDBVersion_ (const char16_t* version) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        // No key is given, so the version text goes into every DJMDPROPERTY row. A created library
        // holds one property row (MstCreatePCDB_ writes nothing once it exists, as the tests
        // show), so in practice this sets that row's DBVERSION.
        return updateEveryRow (f, "MstModifyDBVersion", "DJMDPROPERTY",
                               { setTo (col::mstproperty::DBVERSION, Value::text (textArg (f, version))) }); });
}
