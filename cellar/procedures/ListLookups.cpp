/*
 * Reading helpers over list tables, each of which first returns readFailure for the named
 * procedure when a failure is already pending. Each then reads through a cursor or a statement
 * helper and turns any new engine failure into readFailure under the same name. A lookup that
 * finds nothing answers a fixed value: -1, 0 or the caller's none.
 */
#include "cellar/procedures/ListLookups.h"

#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace list = col::list;

int32_t listParent (edb_ProcFrame* frame, const char* procedure, const char* table, const char* index, int32_t id)
{
    if (failed (frame))
        return readFailure (frame, procedure);
    Cursor rows = Cursor::byId (frame, table, index, id);
    Row row;
    if (rows.first (row))
        return row.i32 (list::PARENTID);
    // -1 is answered only for a true miss; a failed read goes to readFailure.
    return failed (frame) ? readFailure (frame, procedure) : -1;
}

int32_t listSeqMax (edb_ProcFrame* frame, const char* procedure, const char* table, const int32_t* parentId)
{
    if (failed (frame))
        return readFailure (frame, procedure);
    RowTest underFolder;
    if (parentId != nullptr)
        underFolder = columnIs (list::PARENTID, *parentId);
    int32_t seq = 0;
    bool found = false;
    // largestValue returning false with no pending failure means no row matched, and found then
    // stays false.
    if (! largestValue (frame, table, list::SEQ, std::move (underFolder), seq, found) && failed (frame))
        return readFailure (frame, procedure);
    // Example: SEQ values 1, 2 and 5 under the folder give 5, and a folder with no rows gives 0.
    return found ? seq : 0;
}

int32_t rowsWith (edb_ProcFrame* frame, const char* procedure, const char* table, int32_t column, int32_t value)
{
    if (failed (frame))
        return readFailure (frame, procedure);
    const int32_t count = countWhere (frame, table, columnIs (column, value));
    return failed (frame) ? readFailure (frame, procedure) : count;
}

int32_t firstValueWhere (edb_ProcFrame* frame, const char* procedure, const char* table, RowTest test,
                         int32_t answer, int32_t none)
{
    if (failed (frame))
        return readFailure (frame, procedure);
    Cursor rows = Cursor::scan (frame, table, std::move (test));
    Row row;
    if (rows.first (row))
        return row.i32 (answer);
    // A miss answers the caller's `none` value; a failed scan goes to readFailure instead.
    return failed (frame) ? readFailure (frame, procedure) : none;
}
}
