/*
 * Runs single writes to list-like tables as bodies. Each function opens a WriteBody under the
 * procedure's name and answers its fail value when the body cannot start or any step fails;
 * otherwise it finishes with 0. updateKeyedRows and updateEveryRow hand column updates to the
 * statement helpers, and fillEmptyTable counts rows before it calls the fill. setListImage reads
 * the list's image, stores the new one, then offers the old one to a delete. renameList and
 * changeListImage run these bodies through edb_proc_Call, passing their char16_t text through
 * textArg.
 */
#include "cellar/procedures/library/ListUpdates.h"

#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace list = col::list;

int16_t updateKeyedRows (edb_ProcFrame* frame, const char* procedure, const char* table, const char* index,
                         Value key, int32_t key32, std::initializer_list<ColumnUpdate> updates)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    // With no index the scan tests column 0 against key32, so key is then unused; renameList
    // passes the id as both.
    const bool ok = index != nullptr
        ? updateByIndex (frame, table, index, key, updates)
        : updateWhere (frame, table, [key32] (const Row& r) { return r.i32 (0) == key32; }, updates);
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t updateEveryRow (edb_ProcFrame* frame, const char* procedure, const char* table,
                        std::initializer_list<ColumnUpdate> updates)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    if (! updateWhere (frame, table, {}, updates))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t fillEmptyTable (edb_ProcFrame* frame, const char* procedure, const char* table,
                        const std::function<bool()>& fill)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    const int32_t rows = tableRowCount (frame, table);
    if (failed (frame))
        return body.fail<int16_t>();
    // fill runs only on an empty table: a table with rows finishes with 0 untouched, and a false
    // from fill fails the body.
    if (rows == 0 && ! fill())
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t setListImage (edb_ProcFrame* frame, const char* procedure, const ListTable& lists, const ImageRows& images,
                      int32_t id, const uint8_t* path)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    int32_t oldImage = 0;
    {
        // The read sits in its own block, so the cursor is done with before updateById writes the
        // same table.
        Cursor rows = Cursor::byId (frame, lists.table, lists.idIndex, id);
        Row row;
        if (! rows.requireFirst (row))
            return body.fail<int16_t>();
        oldImage = row.i32 (list::IMAGEID);
    }
    const int32_t newImage = findOrAddName (frame, images.images, path);
    if (failed (frame))
        return body.fail<int16_t>();
    // The new image id is stored first; the previous one is offered to deleteImage only
    // afterwards, and only when it is not 0.
    const bool stored = updateById (frame, lists.table, lists.idIndex, id, { setTo (list::IMAGEID, newImage) });
    // Also an unchanged image is offered: the list still refers to it, so it stays.
    if (! stored || (oldImage != 0 && (images.deleteImage (frame, oldImage), failed (frame))))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t renameList (const char* procedure, const ListTable& lists, int32_t id, const char16_t* name) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return updateKeyedRows (f, procedure, lists.table, lists.idIndex, id, id,
                                { setTo (list::NAME, Value::text (textArg (f, name))) }); });
}

int16_t changeListImage (const char* procedure, const ListTable& lists, const ImageRows& images, int32_t id,
                         const char16_t* path) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return setListImage (f, procedure, lists, images, id, textArg (f, path)); });
}
}
