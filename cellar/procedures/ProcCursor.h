#pragma once
/*  ProcCursor.h: cursors for procedure bodies. A cursor is opened on a table by a full scan
    (stored order), through an index with "=" and one key, or as an ordered walk of an index
    ("ALL" ascending, "ALLR" descending), optionally with a row test. It is closed when the
    object goes away.

    Failure rule: every call records engine failures in the procedure frame; a body checks
    `failed (frame)` after each call. The end of the rows is not a failure: next() clears the
    no-data condition and returns false, so a false from next() with no condition pending
    means "no more rows".

    A commit or rollback of the context closes every cursor of the context; a cursor used after
    one fails with the cursor-gone condition. Bodies never commit while a cursor is open.  */
#include <functional>
#include <initializer_list>

#include "cellar/engine/edb_proc.h"
#include "cellar/engine/edb_rtproc.h"
#include "cellar/procedures/ProcRow.h"

namespace cellar::proc
{
/** Which rows a statement or cursor keeps. Empty: every row. */
using RowTest = std::function<bool (const Row&)>;

/** The rows whose 32-bit column equals value. */
RowTest columnIs (int32_t column, int32_t value);

/** How a RowTest is handed to the runtime, which owns it from then on (the filter data is a
    heap RowTest, destroyed by the runtime with the statement or cursor). */
bool runRowTest (void* test, const edb_RowRef* row);
void destroyRowTest (void* test);

/** One column of a sort and its direction. */
struct SortKey
{
    int32_t column;
    bool ascending;
};

class Cursor
{
public:
    /** Every row of the table (that the test keeps), collected at open, in stored order. */
    static Cursor scan (edb_ProcFrame* frame, const char* table, RowTest test = {});
    /** The same rows read one at a time as next() asks for them: a body that needs only the
        first match stops there instead of collecting (and copying) every row. */
    static Cursor stream (edb_ProcFrame* frame, const char* table, RowTest test = {});
    /** The rows whose key column equals key, through the index. */
    static Cursor equal (edb_ProcFrame* frame, const char* table, const char* index, Value key,
                         RowTest test = {});
    /** Every row through an ordered index, ascending or descending key order. */
    static Cursor walk (edb_ProcFrame* frame, const char* table, const char* index, bool ascending,
                        RowTest test = {});
    /** The rows whose ID (column 0) is id: through the id index when one is given, else by a
        scan (for tables whose id index is missing or not unique). */
    static Cursor byId (edb_ProcFrame* frame, const char* table, const char* idIndex, int32_t id);

    Cursor (Cursor&& other) noexcept;
    Cursor& operator= (Cursor&& other) noexcept;
    ~Cursor();

    /** Opened (false after a failed open; the failure is pending in the frame). */
    bool isOpen() const noexcept { return cursor != nullptr; }
    /** Rows selected; a no-data status while counting counts as 0. */
    int32_t count();
    /** Sorts the collected rows by the keys in turn (not stable). */
    void sort (std::initializer_list<SortKey> keys);
    /** Advances to the next row: true with `row` set, false at the end (condition cleared) or
        on failure (condition pending). */
    bool next (Row& row);
    /** The first row of the cursor; false as next(). */
    bool first (Row& row) { return next (row); }
    /** The first row of a cursor whose row the body needs: false when there is none, with the
        no-data failure raised unless another failure is pending already. */
    bool requireFirst (Row& row);
    void close() noexcept;
    /** Gives the open cursor up without closing it, for a data stream that lives across
        calls; the caller closes it with edb_rt_CloseCursor. */
    edb_CursorRef detach() noexcept;

    Cursor (const Cursor&) = delete;
    Cursor& operator= (const Cursor&) = delete;

private:
    Cursor (edb_ProcFrame* frame, const edb_CursorRef& ref) noexcept;

    edb_ProcFrame* frame = nullptr;
    edb_Cursor* cursor = nullptr;
    int32_t handle = 0;          // its row-set handle, checked against the context before use
};
}
