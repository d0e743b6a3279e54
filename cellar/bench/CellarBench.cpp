/*  CellarBench.cpp: the same work on Cellar (through its exported interface) and on SQLite,
    in one run, printing each figure and the ratio Cellar / SQLite (below 1: Cellar is faster).

    Both sides keep their files in one folder (argument 1, else a private folder under the
    system's temporary folder), so they share a file system. SQLite runs with page size 4096,
    synchronous=FULL and prepared statements; Cellar's commits are durable by design.

    The table: 100 000 rows of (id INT32, path text), a unique hash index on id and an ordered
    index on path; on Cellar the library's djmdImage with idxMasImage and idxMasImagePath.

    Run by hand (not by the tests):  cellar_bench [folder]  */
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

#include "cellar/include/cellar/Cellar.h"

namespace
{
constexpr int32_t ROWS = 100000;
constexpr int32_t LOOKUPS = 100000;
constexpr int32_t CHANGES = 10000;
constexpr int32_t RANGE_LO = 10000, RANGE_HI = 19999;   // 10 000 paths in the range
constexpr int32_t RANGE_REPEATS = 20;
constexpr int32_t SCAN_REPEATS = 20;

using Clock = std::chrono::steady_clock;

double secondsOf (const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** Bytes of heap in use (both engines allocate through malloc). */
size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

/** The peak of heapInUse() seen at the sample points of one side. */
struct PeakMemory
{
    size_t base = heapInUse();
    size_t peak = 0;
    void sample() { peak = std::max (peak, heapInUse() > base ? heapInUse() - base : 0); }
};

std::string pathOf (int32_t id)
{
    char buffer[64];
    std::snprintf (buffer, sizeof buffer, "/music/library/track_%06d.mp3", id);
    return buffer;
}

std::u16string wide (const std::string& s) { return std::u16string (s.begin(), s.end()); }

struct Figures
{
    double bulkInsert = 0, lookup = 0, range = 0, scan = 0, update = 0, remove = 0, rollback = 0, reopen = 0;
    size_t peak = 0;
    int64_t checksum = 0;          // the two sides must agree on what they read
};

[[noreturn]] void fail (const char* what, long code)
{
    std::fprintf (stderr, "cellar_bench: %s failed (%ld)\n", what, code);
    std::exit (1);
}

void check (int32_t code, const char* what)
{
    if (code != 0)
        fail (what, code);
}

// ---- Cellar ----------------------------------------------------------------------------------

class CellarSide
{
public:
    explicit CellarSide (const std::string& folder)
        : library (folder + "/datafile.edb"), extension (folder + "/ExtData.edb") {}

    void open() { check (StartupDB (library.c_str(), extension.c_str()), "StartupDB"); }
    void close() { check (CloseDB(), "CloseDB"); }

    /** Runs work as one unit: section 0, autocommit off, commit (or rollback). */
    void unit (const std::function<void()>& work, bool commit = true)
    {
        check (edb_dyn_CriticalSectionOn_ (0), "section on");
        check (edb_dyn_SetAutoCommitState_ (0), "autocommit off");
        work();
        check (commit ? edb_dyn_CommitTransaction_() : edb_dyn_RollbackTransaction_(), "end of transaction");
        check (edb_dyn_SetAutoCommitState_ (1), "autocommit on");
        check (edb_dyn_CriticalSectionOff_ (0), "section off");
    }

    void insert (int32_t id, const std::u16string& path)
    {
        const void* values[2] = { &id, path.c_str() };
        check (edb_dyn_Insert_ ("djmdImage", 2, values), "insert");
    }

    /** The length of the path of an id (0 when there is none). */
    int64_t lookup (int32_t id)
    {
        int32_t error = 0;
        const void* keys[1] = { &id };
        edb_dyn_RowSet rs = edb_dyn_Select_ (&error, "djmdImage", "idxMasImage", nullptr, nullptr, nullptr, "=", 1, keys);
        if (rs == nullptr)
            fail ("select by id", error);
        int64_t length = 0;
        if (edb_dyn_Row row = edb_dyn_GetNextRow_ (rs, &error))
        {
            uint8_t copied = 0;
            const auto* path = static_cast<const char16_t*> (edb_dyn_GetColumnValue_ (row, 1, &copied));
            length = path != nullptr ? int64_t (std::char_traits<char16_t>::length (path)) : 0;
            if (copied != 0)
                DeleteDllHeap (const_cast<char16_t*> (path));
        }
        edb_dyn_CloseRowSet_ (rs);
        return length;
    }

    int64_t range (const std::u16string& lo, const std::u16string& hi)
    {
        int32_t error = 0;
        const void* keys[2] = { lo.c_str(), hi.c_str() };
        edb_dyn_RowSet rs = edb_dyn_Select_ (&error, "djmdImage", "idxMasImagePath", nullptr, nullptr, nullptr, "B", 2, keys);
        if (rs == nullptr)
            fail ("range select", error);
        int64_t sum = 0;
        while (edb_dyn_Row row = edb_dyn_GetNextRow_ (rs, &error))
        {
            uint8_t copied = 0;
            const auto* path = static_cast<const char16_t*> (edb_dyn_GetColumnValue_ (row, 1, &copied));
            sum += path != nullptr ? path[27] : 0;     // a digit of the number: the order is checked by the sum
            if (copied != 0)
                DeleteDllHeap (const_cast<char16_t*> (path));
        }
        edb_dyn_CloseRowSet_ (rs);
        return sum;
    }

    static uint8_t tenthFilter (void*, edb_dyn_Row row)
    {
        const void* value = edb_dyn_GetColumnValueInternal_ (row, 0);
        int32_t id = 0;
        if (value != nullptr)
            std::memcpy (&id, value, sizeof id);   // values in a row are packed
        return value != nullptr && id % 10 == 3 ? 1 : 0;
    }

    int64_t scan()
    {
        int32_t error = 0;
        edb_dyn_RowSet rs = edb_dyn_Select_ (&error, "djmdImage", nullptr, tenthFilter, nullptr, nullptr, nullptr, 0, nullptr);
        if (rs == nullptr)
            fail ("scan", error);
        int64_t n = 0;
        while (edb_dyn_GetNextRow_ (rs, &error) != nullptr)
            ++n;
        edb_dyn_CloseRowSet_ (rs);
        return n;
    }

    void update (int32_t id, const std::u16string& path)
    {
        const void* keys[1] = { &id };
        const int32_t column[1] = { 1 };
        const void* values[1] = { path.c_str() };
        check (edb_dyn_Update_ ("djmdImage", "idxMasImage", nullptr, nullptr, "=", 1, keys, 1, column, values), "update");
    }

    void remove (int32_t id)
    {
        const void* keys[1] = { &id };
        check (edb_dyn_Delete_ ("djmdImage", "idxMasImage", nullptr, nullptr, "=", 1, keys), "delete");
    }

private:
    std::string library, extension;
};

// ---- SQLite ----------------------------------------------------------------------------------

class SqliteSide
{
public:
    explicit SqliteSide (const std::string& folder) : file (folder + "/bench.sqlite") {}
    ~SqliteSide() { close(); }

    void open()
    {
        if (sqlite3_open (file.c_str(), &db) != SQLITE_OK)
            fail ("sqlite3_open", 0);
        exec ("PRAGMA page_size=4096");
        exec ("PRAGMA synchronous=FULL");
        exec ("CREATE TABLE IF NOT EXISTS image (id INTEGER PRIMARY KEY, path TEXT)");
        exec ("CREATE INDEX IF NOT EXISTS image_path ON image (path)");
        insertStmt = prepare ("INSERT INTO image (id, path) VALUES (?, ?)");
        lookupStmt = prepare ("SELECT path FROM image WHERE id = ?");
        rangeStmt = prepare ("SELECT path FROM image WHERE path BETWEEN ? AND ? ORDER BY path");
        scanStmt = prepare ("SELECT id FROM image WHERE id % 10 = 3");
        updateStmt = prepare ("UPDATE image SET path = ? WHERE id = ?");
        deleteStmt = prepare ("DELETE FROM image WHERE id = ?");
    }

    void close()
    {
        for (sqlite3_stmt** s : { &insertStmt, &lookupStmt, &rangeStmt, &scanStmt, &updateStmt, &deleteStmt })
        {
            sqlite3_finalize (*s);
            *s = nullptr;
        }
        if (db != nullptr)
            sqlite3_close (db);
        db = nullptr;
    }

    void unit (const std::function<void()>& work, bool commit = true)
    {
        exec ("BEGIN");
        work();
        exec (commit ? "COMMIT" : "ROLLBACK");
    }

    void insert (int32_t id, const std::u16string& path)
    {
        sqlite3_bind_int (insertStmt, 1, id);
        sqlite3_bind_text16 (insertStmt, 2, path.c_str(), int (path.size() * 2), SQLITE_STATIC);
        stepDone (insertStmt, "insert");
    }

    int64_t lookup (int32_t id)
    {
        sqlite3_bind_int (lookupStmt, 1, id);
        int64_t length = 0;
        if (sqlite3_step (lookupStmt) == SQLITE_ROW)
        {
            const auto* path = static_cast<const char16_t*> (sqlite3_column_text16 (lookupStmt, 0));
            length = path != nullptr ? int64_t (std::char_traits<char16_t>::length (path)) : 0;
        }
        sqlite3_reset (lookupStmt);
        return length;
    }

    int64_t range (const std::u16string& lo, const std::u16string& hi)
    {
        sqlite3_bind_text16 (rangeStmt, 1, lo.c_str(), int (lo.size() * 2), SQLITE_STATIC);
        sqlite3_bind_text16 (rangeStmt, 2, hi.c_str(), int (hi.size() * 2), SQLITE_STATIC);
        int64_t sum = 0;
        while (sqlite3_step (rangeStmt) == SQLITE_ROW)
        {
            const auto* path = static_cast<const char16_t*> (sqlite3_column_text16 (rangeStmt, 0));
            sum += path != nullptr ? path[27] : 0;
        }
        sqlite3_reset (rangeStmt);
        return sum;
    }

    int64_t scan()
    {
        int64_t n = 0;
        while (sqlite3_step (scanStmt) == SQLITE_ROW)
            ++n;
        sqlite3_reset (scanStmt);
        return n;
    }

    void update (int32_t id, const std::u16string& path)
    {
        sqlite3_bind_text16 (updateStmt, 1, path.c_str(), int (path.size() * 2), SQLITE_STATIC);
        sqlite3_bind_int (updateStmt, 2, id);
        stepDone (updateStmt, "update");
    }

    void remove (int32_t id)
    {
        sqlite3_bind_int (deleteStmt, 1, id);
        stepDone (deleteStmt, "delete");
    }

private:
    void exec (const char* sql)
    {
        char* message = nullptr;
        if (sqlite3_exec (db, sql, nullptr, nullptr, &message) != SQLITE_OK)
        {
            std::fprintf (stderr, "cellar_bench: %s: %s\n", sql, message != nullptr ? message : "");
            std::exit (1);
        }
    }

    sqlite3_stmt* prepare (const char* sql)
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2 (db, sql, -1, &s, nullptr) != SQLITE_OK)
            fail (sql, 0);
        return s;
    }

    void stepDone (sqlite3_stmt* s, const char* what)
    {
        if (sqlite3_step (s) != SQLITE_DONE)
            fail (what, sqlite3_errcode (db));
        sqlite3_reset (s);
    }

    std::string file;
    sqlite3* db = nullptr;
    sqlite3_stmt* insertStmt = nullptr;
    sqlite3_stmt* lookupStmt = nullptr;
    sqlite3_stmt* rangeStmt = nullptr;
    sqlite3_stmt* scanStmt = nullptr;
    sqlite3_stmt* updateStmt = nullptr;
    sqlite3_stmt* deleteStmt = nullptr;
};

// ---- the work, the same for both ----------------------------------------------------------

template <typename Side>
Figures run (Side& side)
{
    Figures f;
    std::mt19937 random (20240611);
    std::vector<int32_t> ids (ROWS);
    for (int32_t i = 0; i < ROWS; ++i)
        ids[size_t (i)] = i + 1;
    std::shuffle (ids.begin(), ids.end(), random);
    std::vector<std::u16string> paths (ROWS + 1);
    for (int32_t i = 1; i <= ROWS; ++i)
        paths[size_t (i)] = wide (pathOf (i));
    std::vector<int32_t> probes (LOOKUPS);
    for (auto& p : probes)
        p = int32_t (random() % ROWS) + 1;
    // Renamed files: every row gets a path of its own, as a relocation does.
    std::vector<std::u16string> renamed (3 * CHANGES);
    for (int32_t i = 0; i < 3 * CHANGES; ++i)
        renamed[size_t (i)] = wide (pathOf (ROWS + 1 + i));
    const std::u16string lo = wide (pathOf (RANGE_LO)), hi = wide (pathOf (RANGE_HI));
    // The work's own data is made first: the peak counts only what the engine holds.
    PeakMemory memory;

    side.open();
    memory.sample();
    f.bulkInsert = secondsOf ([&] {
        side.unit ([&] {
            for (const int32_t id : ids)
                side.insert (id, paths[size_t (id)]);
        });
    });
    memory.sample();

    f.lookup = secondsOf ([&] {
        for (const int32_t id : probes)
            f.checksum += side.lookup (id);
    });
    memory.sample();

    f.range = secondsOf ([&] {
        for (int32_t r = 0; r < RANGE_REPEATS; ++r)
            f.checksum += side.range (lo, hi);
    });
    f.scan = secondsOf ([&] {
        for (int32_t r = 0; r < SCAN_REPEATS; ++r)
            f.checksum += side.scan();
    });
    memory.sample();

    f.update = secondsOf ([&] {
        side.unit ([&] {
            for (int32_t i = 0; i < CHANGES; ++i)
                side.update (ids[size_t (i)], renamed[size_t (i)]);
        });
    });
    memory.sample();
    f.rollback = secondsOf ([&] {
        side.unit ([&] {
            for (int32_t i = CHANGES; i < 2 * CHANGES; ++i)
                side.update (ids[size_t (i)], renamed[size_t (i)]);
            memory.sample();
        }, false);
    });
    f.remove = secondsOf ([&] {
        side.unit ([&] {
            for (int32_t i = 2 * CHANGES; i < 3 * CHANGES; ++i)
                side.remove (ids[size_t (i)]);
        });
    });
    memory.sample();
    f.checksum += side.lookup (ids[size_t (CHANGES)]);     // rolled back: the old path again

    side.close();
    f.reopen = secondsOf ([&] {
        side.open();
        f.checksum += side.lookup (ids[size_t (3 * CHANGES)]);
    });
    memory.sample();
    side.close();
    f.peak = memory.peak;
    return f;
}

void row (const char* name, double cellar, double sqlite, const char* unit, double scale)
{
    std::printf ("%-40s %12.3f %12.3f %s   ratio %6.2f\n", name, cellar * scale, sqlite * scale, unit,
                 sqlite > 0 ? cellar / sqlite : 0.0);
}
}

int main (int argc, char** argv)
{
    namespace fs = std::filesystem;
    fs::path folder;
    bool removeFolder = false;
    if (argc > 1)
        folder = argv[1];
    else
    {
        std::string pattern = (fs::temp_directory_path() / "cellar_bench_XXXXXX").string();
        std::vector<char> buffer (pattern.begin(), pattern.end());
        buffer.push_back (0);
        if (mkdtemp (buffer.data()) == nullptr)
            fail ("mkdtemp", 0);
        folder = buffer.data();
        removeFolder = true;
    }
    fs::create_directories (folder);
    for (const char* name : { "datafile.edb", "ExtData.edb", "bench.sqlite", "bench.sqlite-journal" })
        fs::remove (folder / name);

    CellarSide cellar (folder.string());
    const Figures c = run (cellar);
    SqliteSide sqlite (folder.string());
    const Figures s = run (sqlite);

    std::printf ("Cellar against SQLite %s, %d rows, files in %s\n", sqlite3_libversion(), ROWS, folder.c_str());
    std::printf ("%-40s %12s %12s\n", "", "Cellar", "SQLite");
    row ("bulk insert, one durable commit", c.bulkInsert, s.bulkInsert, "ms", 1e3);
    row ("lookup by id (per lookup)", c.lookup / LOOKUPS, s.lookup / LOOKUPS, "us", 1e6);
    row ("ordered text range, 10000 rows", c.range / RANGE_REPEATS, s.range / RANGE_REPEATS, "ms", 1e3);
    row ("filtered full scan", c.scan / SCAN_REPEATS, s.scan / SCAN_REPEATS, "ms", 1e3);
    row ("update 10000 by key, durable commit", c.update, s.update, "ms", 1e3);
    row ("delete 10000 by key, durable commit", c.remove, s.remove, "ms", 1e3);
    row ("rollback of 10000 changes", c.rollback, s.rollback, "ms", 1e3);
    row ("open to first lookup", c.reopen, s.reopen, "ms", 1e3);
    row ("peak heap", double (c.peak), double (s.peak), "MiB", 1.0 / (1024 * 1024));
    if (c.checksum != s.checksum)
        std::printf ("warning: the two sides read different data (%lld, %lld)\n", (long long) c.checksum,
                     (long long) s.checksum);
    if (removeFolder)
        fs::remove_all (folder);
    return 0;
}
