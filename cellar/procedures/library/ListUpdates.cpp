#include "cellar/procedures/library/ListUpdates.h"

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

int16_t setListImage (edb_ProcFrame* frame, const char* procedure, const ListTable& lists, const ImageRows& images,
                      int32_t id, const uint8_t* path)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    auto withId = [id] (const Row& r) { return r.i32 (list::ID) == id; };
    int32_t oldImage = 0;
    {
        Cursor rows = lists.idIndex != nullptr ? Cursor::equal (frame, lists.table, lists.idIndex, id)
                                               : Cursor::scan (frame, lists.table, withId);
        Row row;
        if (! rows.first (row))
        {
            if (! failed (frame))
                raiseNoData (frame);
            return body.fail<int16_t>();
        }
        oldImage = row.i32 (list::IMAGEID);
    }
    const int32_t newImage = findOrAddName (frame, images.images, path);
    if (failed (frame))
        return body.fail<int16_t>();
    const ColumnUpdate update { list::IMAGEID, [newImage] (const Row&) { return Value (newImage); } };
    const bool stored = lists.idIndex != nullptr ? updateByIndex (frame, lists.table, lists.idIndex, id, { update })
                                                 : updateWhere (frame, lists.table, withId, { update });
    // Also an unchanged image is offered: the list still refers to it, so it stays.
    if (! stored || (oldImage != 0 && (images.deleteImage (frame, oldImage), failed (frame))))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}
}
