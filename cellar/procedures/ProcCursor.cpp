/*
 * Wraps runtime cursors for procedure bodies. Every static opener goes through open(), which moves
 * the RowTest onto the heap and hands it to edb_rt_OpenCursorRef with runRowTest and
 * destroyRowTest, so the runtime can call it per row and free it with the cursor. A Cursor stores
 * the raw cursor pointer and its row-set handle and rebuilds an edb_CursorRef for each runtime
 * call. Moves null the source's pointer, so one object at a time closes a given cursor; failures
 * stay pending in the frame for the body to check.
 */
#include "cellar/procedures/ProcCursor.h"

#include <utility>
#include <vector>

#include "cellar/engine/edb_rtproc.h"
#include "cellar/procedures/ProcStatements.h"

namespace cellar::proc
{
RowTest columnIs (int32_t column, int32_t value)
{
    return [column, value] (const Row& r) { return r.i32 (column) == value; };
}

// The void* is the heap RowTest made by open(); the runtime's row is wrapped as a Row only for the
// duration of the call.
bool runRowTest (void* test, const edb_RowRef* row)
{
    return (*static_cast<RowTest*> (test)) (Row (row));
}

void destroyRowTest (void* test) { delete static_cast<RowTest*> (test); }

namespace
{
/** Opens with the test handed to the runtime, which destroys it with the cursor. */
edb_CursorRef open (edb_ProcFrame* frame, const char* table, const char* index, const char* op,
                    int32_t keyCount, const void* const* keys, RowTest test, bool incremental = false)
{
    edb_CursorRef ref;
    // With a failure already pending nothing is opened; the default ref yields a Cursor whose
    // isOpen() is false.
    if (failed (frame))
        return ref;
    // An empty std::function passes no filter at all, so the runtime keeps every row.
    RowTest* const owned = test ? new RowTest (std::move (test)) : nullptr;
    if (! edb_rt_OpenCursorRef (&ref, frame->context, table, index, owned != nullptr ? runRowTest : nullptr,
                                owned, owned != nullptr ? destroyRowTest : nullptr, op, keyCount, keys, incremental ? 1 : 0))
        ref = edb_CursorRef();
    return ref;
}
}

Cursor::Cursor (edb_ProcFrame* f, const edb_CursorRef& ref) noexcept : frame (f), cursor (ref.cursor), handle (ref.handle) {}

Cursor Cursor::scan (edb_ProcFrame* frame, const char* table, RowTest test)
{
    return Cursor (frame, open (frame, table, nullptr, nullptr, 0, nullptr, std::move (test)));
}

Cursor Cursor::stream (edb_ProcFrame* frame, const char* table, RowTest test)
{
    return Cursor (frame, open (frame, table, nullptr, nullptr, 0, nullptr, std::move (test), true));
}

Cursor Cursor::equal (edb_ProcFrame* frame, const char* table, const char* index, Value key, RowTest test)
{
    // The key points into this call's own Value, so it is valid only while open() runs.
    const void* const keys[1] = { key.pointer() };
    return Cursor (frame, open (frame, table, index, "=", 1, keys, std::move (test)));
}

Cursor Cursor::walk (edb_ProcFrame* frame, const char* table, const char* index, bool ascending, RowTest test)
{
    return Cursor (frame, open (frame, table, index, ascending ? "ALL" : "ALLR", 0, nullptr, std::move (test)));
}

Cursor Cursor::byId (edb_ProcFrame* frame, const char* table, const char* idIndex, int32_t id)
{
    // The int id converts to a Value through its int32_t constructor; without an index, column 0
    // is compared by a scan.
    return idIndex != nullptr ? equal (frame, table, idIndex, id) : scan (frame, table, columnIs (0, id));
}

// The handle is copied but the pointer nulled, so the moved-from destructor closes nothing.
Cursor::Cursor (Cursor&& other) noexcept
    : frame (other.frame), cursor (std::exchange (other.cursor, nullptr)), handle (other.handle)
{
}

Cursor& Cursor::operator= (Cursor&& other) noexcept
{
    // Closing first keeps the previously held cursor from being left open; the self-check keeps a
    // self-move from closing its own cursor.
    if (this != &other)
    {
        close();
        frame = other.frame;
        cursor = std::exchange (other.cursor, nullptr);
        handle = other.handle;
    }
    return *this;
}

Cursor::~Cursor() { close(); }

int32_t Cursor::count()
{
    if (cursor == nullptr)
        return 0;
    edb_CursorRef ref { cursor, handle };
    const int32_t rows = edb_rt_CursorRowCount (&ref);
    // A no-data status while counting is cleared and reported as 0 rows; any other failure stays
    // pending.
    if (takeNoData (frame))
        return 0;
    return rows;
}

void Cursor::sort (std::initializer_list<SortKey> keys)
{
    if (cursor == nullptr)
        return;
    std::vector<int32_t> columns;
    std::vector<uint8_t> directions;
    for (const SortKey& key : keys)
    {
        columns.push_back (key.column);
        // The two vectors run in parallel, one entry per key; 1 marks ascending.
        directions.push_back (key.ascending ? 1 : 0);
    }
    const int32_t n = int32_t (columns.size());
    edb_rt_SortCursor (cursor, n, columns.data(), directions.data());
}

bool Cursor::next (Row& row)
{
    if (cursor == nullptr)
        return false;
    edb_CursorRef ref { cursor, handle };
    const edb_RowRef* const current = edb_rt_FetchNext (frame, &ref);
    if (current != nullptr)
    {
        row = Row (current);
        return true;
    }
    // Only the no-data condition is cleared, so a real failure remains for the caller to see.
    takeNoData (frame);
    return false;
}

bool Cursor::requireFirst (Row& row)
{
    if (next (row))
        return true;
    // No-data is raised only when nothing is pending, so an earlier failure is not replaced.
    if (! failed (frame))
        raiseNoData (frame);
    return false;
}

void Cursor::close() noexcept
{
    if (cursor == nullptr)
        return;
    // The pointer is nulled before the runtime call, so a second close() or the destructor does
    // nothing.
    edb_CursorRef ref { std::exchange (cursor, nullptr), handle };
    edb_rt_CloseCursor (frame, &ref);
}

// After this the destructor no longer closes the cursor.
edb_CursorRef Cursor::detach() noexcept
{
    return edb_CursorRef { std::exchange (cursor, nullptr), handle };
}
}
