/*
 * Turns a SchemaDefinition into engine tables and indexes through the runtime calls. Every table
 * is created in order before any index, and the first failure is reported as the frame's
 * condition, or as -600 when none was set.
 */
#include "cellar/schema/SchemaCreator.h"

#include <vector>

#include "cellar/engine/edb_rtproc.h"

namespace cellar::schema
{
namespace
{
const void* defaultOf (ColumnDefault d) noexcept
{
    // Static, so the pointers handed to the engine stay valid after the call returns.
    static const int32_t zero = 0;
    static const uint8_t emptyText[1] = { 3 };   // the engine string of the empty text
    switch (d)
    {
        case ColumnDefault::zero:      return &zero;
        case ColumnDefault::emptyText: return emptyText;
        case ColumnDefault::none:      break;
    }
    return nullptr;
}

bool createTable (edb_Context* context, const TableDef& table)
{
    std::vector<const char*> names, types;
    std::vector<const void*> defaults;
    bool anyDefault = false;
    for (size_t i = 0; i < table.columnCount; ++i)
    {
        const ColumnDef& c = table.columns[i];
        names.push_back (c.name);
        types.push_back (c.type);
        defaults.push_back (defaultOf (c.defaultValue));
        anyDefault = anyDefault || c.defaultValue != ColumnDefault::none;
    }
    // The defaults array is passed only when some column has a default; otherwise null is passed.
    return edb_rt_CreateTable (context, table.name, table.store, table.bound, true, int32_t (table.columnCount),
                               names.data(), types.data(), anyDefault ? defaults.data() : nullptr);
}
}

int32_t createSchema (edb_ProcFrame* frame, const SchemaDefinition& schema) noexcept
{
    // A condition already set on the frame is returned unchanged, and nothing is created.
    if (frame->condition != 0)
        return frame->condition;
    // Tables are created first, in array order, because that order sets the bound-table numbers.
    for (size_t i = 0; i < schema.tableCount; ++i)
        if (! createTable (frame->context, schema.tables[i]) || frame->condition != 0)
            return frame->condition != 0 ? frame->condition : -600;
    for (size_t i = 0; i < schema.indexCount; ++i)
    {
        const IndexDef& index = schema.indexes[i];
        const char* const columns[1] = { index.column };
        if (! edb_rt_CreateIndex (frame->context, index.table, index.name, index.instance, 1, columns)
            || frame->condition != 0)
            return frame->condition != 0 ? frame->condition : -600;
    }
    return 0;
}
}
