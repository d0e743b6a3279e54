#pragma once
/*  ListLookups.h: reading bodies over list tables that the library and the device database
    share: a list's parent, the largest SEQ under a folder, the number of rows with a key. All
    of them answer "nothing there" with a value (never a failure); an engine failure answers -1
    with the last-error text of the named procedure.  */
#include <cstdint>

#include "cellar/engine/edb_proc.h"
#include "cellar/procedures/ProcCursor.h"

namespace cellar::proc
{
/** PARENTID of the list row with that id; -1 (no text) when there is none. With an index the
    row is found through it, otherwise by a scan. */
int32_t listParent (edb_ProcFrame* frame, const char* procedure, const char* table, const char* index, int32_t id);

/** The largest SEQ of the list rows under the folder (every row when parentId is null); 0
    when there is none. */
int32_t listSeqMax (edb_ProcFrame* frame, const char* procedure, const char* table, const int32_t* parentId);

/** Rows whose 32-bit column equals the value. */
int32_t rowsWith (edb_ProcFrame* frame, const char* procedure, const char* table, int32_t column, int32_t value);

/** The 32-bit column `answer` of the first row the test keeps; `none` when there is none. */
int32_t firstValueWhere (edb_ProcFrame* frame, const char* procedure, const char* table, RowTest test,
                         int32_t answer, int32_t none);
}
