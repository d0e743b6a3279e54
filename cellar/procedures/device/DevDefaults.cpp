/*  DevDefaults.cpp: the rows a new device database starts with: its property row, and copies of
    the library's colours and browse menus (menu items, categories, sort entries) as the library
    holds them now, the user's own names and menu order included. Each table is filled only
    while it is empty. The copies read the library and write the device in one context, so the
    library and the device store must both be open.  */
#include <vector>

#include "cellar/engine/edb_rtproc.h"
#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDeviceMaintenance.h"
#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/procedures/library/ListUpdates.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace
{
/** Inserts a copy of the row into `table` (same columns, values unchanged, nulls kept). */
bool insertCopy (edb_ProcFrame* frame, const char* table, const Row& row, int32_t columns)
{
    std::vector<const void*> values (size_t (columns), nullptr);
    const auto* runtimeRow = static_cast<const edb_RowRef*> (row.runtimeRow());
    for (int32_t c = 0; c < columns; ++c)
        values[size_t (c)] = edb_rt_ColumnValue (runtimeRow, c);
    return insertColumnValues (frame, table, values.data(), columns);
}

/** Copies every row of the library table into the empty device table, as one body. */
int16_t copyIntoEmptyTable (edb_ProcFrame* frame, const char* procedure, const char* from, const char* to, int32_t columns)
{
    return fillEmptyTable (frame, procedure, to, [&] {
        // A failure while reading or copying stays pending and fails the body.
        Cursor source = Cursor::scan (frame, from);
        Row row;
        while (source.next (row))
            if (! insertCopy (frame, to, row, columns))
                break;
        return true;
    });
}

int16_t devInitPropertyTable (edb_ProcFrame* frame, const uint8_t* devName, const uint8_t* version,
                              const uint8_t* dateCreated, int8_t colorId, int8_t protectedFlag)
{
    return fillEmptyTable (frame, "DevInitPropertyTable", "DJDBPROPERTY", [&] {
        return insertRow (frame, "DJDBPROPERTY", { Value::text (devName), Value::text (version), 0, Value::text (dateCreated),
                                                   Value::i8 (colorId), Value::i8 (protectedFlag) });
    });
}

int16_t copyTable (const char* procedure, const char* from, const char* to, int32_t columns) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) { return copyIntoEmptyTable (f, procedure, from, to, columns); });
}
}
}

using namespace cellar::proc;
namespace col = cellar::col;

CELLAR_API int16_t DevInitPropertyTable_ (const char16_t* devName, const char16_t* dbVersion, const char16_t* dateCreated,
                                          int8_t colorId, int8_t protectedFlag) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return devInitPropertyTable (f, textArg (f, devName), textArg (f, dbVersion), textArg (f, dateCreated), colorId,
                                     protectedFlag); });
}

CELLAR_API int16_t DevInitColorTable_() noexcept
{
    return copyTable ("DevInitColorTable", "DJMDCOLOR", "DJDBCOLOR", col::color::COUNT);
}

CELLAR_API int16_t DevInitMenuItemsTable_() noexcept
{
    return copyTable ("DevInitMenuItemsTable", "DJMDMENUITEMS", "DJDBMENUITEMS", col::menuitem::COUNT);
}

CELLAR_API int16_t DevInitCategoryTable_() noexcept
{
    return copyTable ("DevInitCategoryTable", "DJMDCATEGORY", "DJDBCATEGORY", col::category::COUNT);
}

CELLAR_API int16_t DevInitSortTable_() noexcept
{
    return copyTable ("DevInitSortTable", "DJMDSORT", "DJDBSORT", col::sort::COUNT);
}
