/*  DevModifyList.cpp: the device procedures that rename lists, change their artwork, rename
    colours and set the columns of the property row. The property row describes the whole
    device database and has no key: each update applies to every row of DJDBPROPERTY (normally
    one, none before the device is initialised). SONGNUMBER is otherwise kept by the track add
    and delete procedures.  */
#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDeviceMaintenance.h"
#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/device/DevDelete.h"
#include "cellar/procedures/device/DevGet.h"
#include "cellar/procedures/library/ListUpdates.h"
#include "cellar/schema/ColumnNumbers.h"

using namespace cellar::proc;
namespace col = cellar::col;

namespace
{
namespace property = col::devproperty;

// Playlists are found through IDXPLAYLIST, while the hot cue bank list table is given no index
// (nullptr). The same table bundle is passed to both the rename and the image change.
const ListTable PLAYLISTS { "DJDBPLAYLIST", "IDXPLAYLIST" };
const ListTable HOTCUE_BANKLISTS { "DJDBHOTCUEBANKLIST", nullptr };
// The image table paired with its delete function, with devDeleteImage wrapped in a lambda of the
// (edb_ProcFrame*, int32_t) -> int32_t shape that ImageRows takes.
const ImageRows IMAGES { DEV_IMAGES, [] (edb_ProcFrame* f, int32_t id) -> int32_t { return devDeleteImage (f, id); } };


// Writes one column of every DJDBPROPERTY row in a call of its own. The caller builds the Value,
// so the caller fixes its width: Value::i8 for the colour and protected flags, a plain int32_t for
// the song number. With no property row, no row is written.
int16_t setProperty (const char* procedure, int32_t column, Value value) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return updateEveryRow (f, procedure, "DJDBPROPERTY", { setTo (column, value) }); });
}

// Works like setProperty, but the UTF-16 text is first turned by textArg, on the same frame, into
// the text Value that is stored.
int16_t setPropertyText (const char* procedure, int32_t column, const char16_t* text) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return updateEveryRow (f, procedure, "DJDBPROPERTY", { setTo (column, Value::text (textArg (f, text))) }); });
}
}

CELLAR_API int16_t DevModifyPlaylistName_ (int32_t id, const char16_t* name) noexcept
{
    return renameList ("DevModifyPlaylistName", PLAYLISTS, id, name);
}

CELLAR_API int16_t DevModifyHotCueBanklistName_ (int32_t id, const char16_t* name) noexcept
{
    return renameList ("DevModifyHotCueBanklistName", HOTCUE_BANKLISTS, id, name);
}

// Artwork changes pass both the list table and IMAGES, so changeListImage works on the list row
// and on the image table with its delete function in one call.
CELLAR_API int16_t DevModifyPlaylistImage_ (int32_t id, const char16_t* path) noexcept
{
    return changeListImage ("DevModifyPlaylistImage", PLAYLISTS, IMAGES, id, path);
}

CELLAR_API int16_t DevModifyHotCueBanklistImage_ (int32_t id, const char16_t* path) noexcept
{
    return changeListImage ("DevModifyHotCueBanklistImage", HOTCUE_BANKLISTS, IMAGES, id, path);
}

// Colours are keyed by an 8-bit id: the key for IDXCOLOR is built with Value::i8, and the id is
// passed once more as it is. Only the COMMNT column changes.
CELLAR_API int16_t DevModifyColorComment_ (int8_t id, const char16_t* comment) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return updateKeyedRows (f, "DevModifyColorComment", "DJDBCOLOR", "IDXCOLOR", Value::i8 (id), id,
                                { setTo (col::color::COMMNT, Value::text (textArg (f, comment))) }); });
}

CELLAR_API int16_t DevModifyDevName_ (const char16_t* name) noexcept
{
    return setPropertyText ("DevModifyDevName", property::DEVNAME, name);
}

CELLAR_API int16_t DevModifyDBVersion_ (const char16_t* version) noexcept
{
    return setPropertyText ("DevModifyDBVersion", property::DBVERSION, version);
}

CELLAR_API int16_t DevModifyDBCreatedDate_ (const char16_t* date) noexcept
{
    return setPropertyText ("DevModifyDBCreatedDate", property::DATECREATED, date);
}

// The song number is an int32_t and goes in without a width wrapper; the flag setters below wrap
// their int8_t in Value::i8.
CELLAR_API int16_t DevModifySongNum_ (int32_t songNumber) noexcept
{
    return setProperty ("DevModifySongNum", property::SONGNUMBER, songNumber);
}

CELLAR_API int16_t DevModifyBGColor_ (int8_t colorId) noexcept
{
    return setProperty ("DevModifyBGColor", property::COLORID, Value::i8 (colorId));
}

CELLAR_API int16_t DevModifyProtected_ (int8_t protectedFlag) noexcept
{
    return setProperty ("DevModifyProtected", property::PROTECTED, Value::i8 (protectedFlag));
}

CELLAR_API int16_t DevModifyPropertyInfo_ (const char16_t* devName, const char16_t* dbVersion, int32_t songNumber,
                                           const char16_t* dateCreated, int8_t colorId, int8_t protectedFlag) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        // Never adds a row: an uninitialised device stays without one. The six columns go in
        // two statements of the one transaction (a statement sets at most four).
        WriteBody body (f, "DevModifyPropertyInfo");
        if (body.failed())
            return body.fail<int16_t>();
        const Value name = Value::text (textArg (f, devName));
        const Value version = Value::text (textArg (f, dbVersion));
        const Value date = Value::text (textArg (f, dateCreated));
        // The empty condition matches every property row. Because the two statements are joined by
        // &&, the second runs only after the first has succeeded, and a false from either one ends
        // the body with fail rather than finish.
        const bool ok = updateWhere (f, "DJDBPROPERTY", {},
                                     { setTo (property::DEVNAME, name), setTo (property::DBVERSION, version),
                                       setTo (property::SONGNUMBER, songNumber), setTo (property::DATECREATED, date) })
                     && updateWhere (f, "DJDBPROPERTY", {},
                                     { setTo (property::COLORID, Value::i8 (colorId)),
                                       setTo (property::PROTECTED, Value::i8 (protectedFlag)) });
        if (! ok)
            return body.fail<int16_t>();
        return body.finish<int16_t> (0);
    });
}
