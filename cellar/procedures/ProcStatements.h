#pragma once
/*  ProcStatements.h: the table statements that procedure bodies run, and the small queries
    built from them (counts, largest values). Each statement records its failure in the frame
    and returns false (or 0); bodies check the frame after every call. Each write is followed
    by the runtime's statement-level commit-if-autocommit, which does nothing inside a body
    that switched autocommit off, so the body's writes stay one transaction.  */
#include <functional>
#include <initializer_list>

#include "cellar/engine/edb_proc.h"
#include "cellar/procedures/ProcCursor.h"

namespace cellar::proc
{
/** The new value of one column, computed from the row being changed. */
struct ColumnUpdate
{
    int32_t column;
    std::function<Value (const Row&)> value;
};

/** Inserts one row; one value per column in column order. */
bool insertRow (edb_ProcFrame* frame, const char* table, std::initializer_list<Value> values);
bool insertRow (edb_ProcFrame* frame, const char* table, const Value* values, int32_t count);
/** Inserts one row from the runtime's own column values (as a row's columns hand them out). */
bool insertColumnValues (edb_ProcFrame* frame, const char* table, const void* const* values, int32_t count);

/** Sets columns of every row the test keeps (every row for an empty test). No row is no failure. */
bool updateWhere (edb_ProcFrame* frame, const char* table, RowTest test,
                  std::initializer_list<ColumnUpdate> updates);
/** The same for the rows whose key equals key through the index (and that the test keeps). */
bool updateByIndex (edb_ProcFrame* frame, const char* table, const char* index, Value key,
                    std::initializer_list<ColumnUpdate> updates, RowTest test = {});

/** The same for the rows whose ID (column 0) is id: through the id index when one is given,
    else by a scan. */
bool updateById (edb_ProcFrame* frame, const char* table, const char* idIndex, int32_t id,
                 std::initializer_list<ColumnUpdate> updates);
/** An update that stores the same value in every row it visits. */
ColumnUpdate setTo (int32_t column, Value value);

/** Deletes every row the test keeps. */
bool deleteWhere (edb_ProcFrame* frame, const char* table, RowTest test);
/** Deletes the rows whose key equals key through the index. None found is no failure. */
bool deleteByIndex (edb_ProcFrame* frame, const char* table, const char* index, Value key);

/** Deletes the rows whose ID (column 0) is id, through the id index when one is given, else
    by a scan. None found is no failure. */
bool deleteById (edb_ProcFrame* frame, const char* table, const char* idIndex, int32_t id);

/** Rows of the table (0 on failure, which is then pending). */
int32_t tableRowCount (edb_ProcFrame* frame, const char* table);
/** Rows the test keeps, by a scan (a no-data status counts as 0). The rows are counted as the
    scan passes them; none is collected. */
int32_t countWhere (edb_ProcFrame* frame, const char* table, RowTest test);
/** Some row is kept by the test: the scan stops at the first (false on failure, pending). */
bool anyWhere (edb_ProcFrame* frame, const char* table, RowTest test);

/** The largest 32-bit value of a column among the rows the test keeps: the first row of a
    descending sort. False when no row was found (`found` false, no failure) or on failure. */
bool largestValue (edb_ProcFrame* frame, const char* table, int32_t column, RowTest test,
                   int32_t& value, bool& found);

/** The new id of a "largest id plus one" table: 1 when the table is empty, else the largest
    ID + 1. At the top of the 32-bit range no id is left: the conversion failure (-6498) is
    recorded rather than wrapping to a negative id. A non-empty table whose sorted cursor yields no row fails with
    the no-data status. Returns 0 on failure (pending in the frame). */
int32_t nextLargestId (edb_ProcFrame* frame, const char* table, int32_t idColumn = 0);

/** Records the conversion failure (-6498) of an id that would leave the 32-bit range, with
    the runtime's message, rather than wrapping to a negative id. */
void raiseNoIdLeft (edb_ProcFrame* frame, const char* message) noexcept;
/** Raises the no-data failure (condition 3331212, code 100) for a row a body needed. */
void raiseNoData (edb_ProcFrame* frame) noexcept;
/** A failure is pending. */
inline bool failed (const edb_ProcFrame* frame) noexcept { return frame->condition != 0; }
/** True (and cleared) when the pending condition is no-data. */
bool takeNoData (edb_ProcFrame* frame) noexcept;
}
