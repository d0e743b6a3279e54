/*  CellarBench.cpp: the same work on Cellar (through its exported interface) and on SQLite,
    as Google Benchmark figures, one benchmark per figure and side (BM_BulkInsert/Cellar,
    BM_BulkInsert/SQLite, BM_BulkInsert/SQLiteTuned, ...), then one table with the ratios
    Cellar / SQLite of every figure (below 1: Cellar is faster).

    Every side keeps its files in one folder (argument 1, else a private folder under the
    system's temporary folder), so they share a file system. Cellar's commits are durable by
    design. SQLite runs twice, with prepared statements and page size 4096 both times:
      - "SQLite": its defaults otherwise (rollback journal, UTF-8 texts) and synchronous=FULL;
      - "SQLite tuned": as a careful user would set it up for this job: WAL journal,
        synchronous=FULL for the figures with a durable commit and NORMAL for the others, a
        page cache that holds the whole database, mmap_size set, texts stored in UTF-16 (the
        bench binds and reads UTF-16), and each run of lookups inside one read transaction.

    The table: 100 000 rows of (id INT32, path text), a unique hash index on id and an ordered
    index on path; on Cellar the library's djmdImage with idxMasImage and idxMasImagePath.

    The work is one sequence: bulk insert, lookups, ranges, scans, update, rollback, delete,
    reopen. A figure's benchmark brings its side to the state the sequence has before that step
    (on fresh files, by running the earlier steps that change data, untimed), then times the
    step alone. Steps that change data, and the reopen, make that state afresh for every
    iteration; the read-only steps repeat on one. Times are taken by hand around the step
    (manual time); the CPU column counts the step only as well.
    Iteration counts are fixed so that a whole run stays well under a minute.

    Peak heap is measured in a fresh child process per side, which runs the whole sequence once
    and samples the heap in use between steps (and before the rollback, when the pending changes
    are largest).

    Run by hand (not by the tests):  cellar_bench [--benchmark_filter=...] [folder]  */
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <malloc.h>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cellar/include/cellar/Cellar.h"

namespace
{
constexpr int32_t ROWS = 100000;
constexpr int32_t LOOKUPS = 100000;
constexpr int32_t CHANGES = 10000;
constexpr int32_t RANGE_LO = 10000, RANGE_HI = 19999;   // 10 000 paths in the range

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
    void sample()
    {
        const size_t now = heapInUse();
        peak = std::max (peak, now > base ? now - base : 0);
    }
};

std::string pathOf (int32_t id)
{
    char buffer[64];
    std::snprintf (buffer, sizeof buffer, "/music/library/track_%06d.mp3", id);
    return buffer;
}

std::u16string wide (const std::string& s) { return std::u16string (s.begin(), s.end()); }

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

    void reads (const std::function<void()>& work) { work(); }
    void setDurable (bool) {}   // every commit is durable

private:
    std::string library, extension;
};

// ---- SQLite ----------------------------------------------------------------------------------

class SqliteSide
{
public:
    explicit SqliteSide (const std::string& folder, bool tunedSetup = false)
        : file (folder + "/bench.sqlite"), tuned (tunedSetup) {}
    ~SqliteSide() { close(); }

    /** Whether the coming step's commits must be durable (the tuned setup relaxes the others). */
    void setDurable (bool d) { durable = d; }

    void open()
    {
        if (sqlite3_open (file.c_str(), &db) != SQLITE_OK)
            fail ("sqlite3_open", 0);
        exec ("PRAGMA page_size=4096");
        if (tuned)
        {
            exec ("PRAGMA encoding='UTF-16'");           // takes effect on a new file only
            exec ("PRAGMA journal_mode=WAL");
            exec (durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
            exec ("PRAGMA cache_size=-131072");          // 128 MiB: the whole database
            exec ("PRAGMA mmap_size=1073741824");
        }
        else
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

    /** A run of reads: in one read transaction when tuned (each statement takes and drops
        the file lock otherwise). */
    void reads (const std::function<void()>& work)
    {
        if (tuned)
            exec ("BEGIN");
        work();
        if (tuned)
            exec ("COMMIT");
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
    bool tuned = false;
    bool durable = true;
    sqlite3* db = nullptr;
    sqlite3_stmt* insertStmt = nullptr;
    sqlite3_stmt* lookupStmt = nullptr;
    sqlite3_stmt* rangeStmt = nullptr;
    sqlite3_stmt* scanStmt = nullptr;
    sqlite3_stmt* updateStmt = nullptr;
    sqlite3_stmt* deleteStmt = nullptr;
};

/** SQLite as tuned for this job (see the top of the file). */
class SqliteTunedSide : public SqliteSide
{
public:
    explicit SqliteTunedSide (const std::string& folder) : SqliteSide (folder, true) {}
};

// ---- the work, the same for both ----------------------------------------------------------

/** The inputs of the sequence, made once per process and never changed. */
struct Work
{
    std::vector<int32_t> ids;               // 1..ROWS in a fixed random order
    std::vector<std::u16string> paths;      // by id
    std::vector<int32_t> probes;            // LOOKUPS random ids
    std::vector<std::u16string> renamed;    // every changed row gets a path of its own, as a relocation does
    std::u16string lo, hi;

    Work() : ids (ROWS), paths (ROWS + 1), probes (LOOKUPS), renamed (3 * CHANGES)
    {
        std::mt19937 random (20240611);
        for (int32_t i = 0; i < ROWS; ++i)
            ids[size_t (i)] = i + 1;
        std::shuffle (ids.begin(), ids.end(), random);
        for (int32_t i = 1; i <= ROWS; ++i)
            paths[size_t (i)] = wide (pathOf (i));
        for (auto& p : probes)
            p = int32_t (random() % ROWS) + 1;
        for (int32_t i = 0; i < 3 * CHANGES; ++i)
            renamed[size_t (i)] = wide (pathOf (ROWS + 1 + i));
        lo = wide (pathOf (RANGE_LO));
        hi = wide (pathOf (RANGE_HI));
    }
};

const Work& work()
{
    static const Work w;
    return w;
}

/** The steps of the sequence, in the order they run. */
enum class Step { bulkInsert, lookup, range, scan, update, rollback, remove, reopen };

constexpr Step SEQUENCE[] = { Step::bulkInsert, Step::lookup, Step::range, Step::scan,
                              Step::update,     Step::rollback, Step::remove, Step::reopen };

/** A step after which the files differ (a rollback may leave the files' layout changed). */
bool changesData (Step s)
{
    return s == Step::bulkInsert || s == Step::update || s == Step::rollback || s == Step::remove;
}

/** A step whose every iteration needs the state made afresh: one that changes data, and the
    reopen, since the first open after a session of work is slower than a second one (SQLite's
    open takes half the time when repeated). */
bool restoresEachIteration (Step s) { return changesData (s) || s == Step::reopen; }

/** A step whose figure includes a durable commit. */
bool durableStep (Step s) { return s == Step::bulkInsert || s == Step::update || s == Step::remove; }

/** Runs one step and returns what it read (the two sides must agree). The reopen step expects
    a closed side; every other step an open one. memory, when given, is sampled inside the
    rollback, before the changes are dropped. */
template <typename Side>
int64_t perform (Step step, Side& side, PeakMemory* memory = nullptr)
{
    const Work& w = work();
    int64_t checksum = 0;
    switch (step)
    {
        case Step::bulkInsert:
            side.unit ([&] {
                for (const int32_t id : w.ids)
                    side.insert (id, w.paths[size_t (id)]);
            });
            break;
        case Step::lookup:
            side.reads ([&] {
                for (const int32_t id : w.probes)
                    checksum += side.lookup (id);
            });
            break;
        case Step::range:  checksum = side.range (w.lo, w.hi); break;
        case Step::scan:   checksum = side.scan(); break;
        case Step::update:
            side.unit ([&] {
                for (int32_t i = 0; i < CHANGES; ++i)
                    side.update (w.ids[size_t (i)], w.renamed[size_t (i)]);
            });
            break;
        case Step::rollback:
            side.unit ([&] {
                for (int32_t i = CHANGES; i < 2 * CHANGES; ++i)
                    side.update (w.ids[size_t (i)], w.renamed[size_t (i)]);
                if (memory != nullptr)
                    memory->sample();
            }, false);
            break;
        case Step::remove:
            side.unit ([&] {
                for (int32_t i = 2 * CHANGES; i < 3 * CHANGES; ++i)
                    side.remove (w.ids[size_t (i)]);
            });
            break;
        case Step::reopen:
            side.open();
            checksum = side.lookup (w.ids[size_t (3 * CHANGES)]);
            break;
    }
    return checksum;
}

/** What a step left behind, read after its timing. */
template <typename Side>
int64_t verify (Step step, Side& side)
{
    const Work& w = work();
    if (step == Step::rollback)
        return side.lookup (w.ids[size_t (CHANGES)]);        // rolled back: the old path again
    if (step == Step::remove)
        return side.lookup (w.ids[size_t (2 * CHANGES)]);    // gone: 0
    return 0;
}

std::filesystem::path benchFolder;

void removeFiles()
{
    for (const char* name : { "datafile.edb", "ExtData.edb", "bench.sqlite", "bench.sqlite-journal", "bench.sqlite-wal",
                              "bench.sqlite-shm" })
        std::filesystem::remove (benchFolder / name);
}

/** Opens a side on fresh files and brings it to the state the sequence has before step. */
template <typename Side>
void prepare (Side& side, Step step)
{
    removeFiles();
    side.open();
    for (const Step s : SEQUENCE)
    {
        if (s == step)
            break;
        if (changesData (s))
            perform (s, side);
    }
    if (step == Step::reopen)
        side.close();
}

// ---- the figures ----------------------------------------------------------------------------

enum class Engine { cellar, sqlite, sqliteTuned };
constexpr Engine ENGINES[] = { Engine::cellar, Engine::sqlite, Engine::sqliteTuned };

struct Figure
{
    Step step;
    const char* benchmark;
    const char* label;        // in the table
    const char* unit;
    double scale;             // from seconds per iteration to unit
    int iterations;
};

/** In the order of the table. Iterations keep the run short while each figure averages over
    enough work to be steady. */
const Figure FIGURES[] = {
    { Step::bulkInsert, "BM_BulkInsert", "bulk insert, one durable commit", "ms", 1e3, 5 },
    { Step::lookup, "BM_Lookup", "lookup by id (per lookup)", "us", 1e6 / LOOKUPS, 5 },
    { Step::range, "BM_Range", "ordered text range, 10000 rows", "ms", 1e3, 100 },
    { Step::scan, "BM_Scan", "filtered full scan", "ms", 1e3, 100 },
    { Step::update, "BM_Update", "update 10000 by key, durable commit", "ms", 1e3, 5 },
    { Step::remove, "BM_Delete", "delete 10000 by key, durable commit", "ms", 1e3, 5 },
    { Step::rollback, "BM_Rollback", "rollback of 10000 changes", "ms", 1e3, 5 },
    { Step::reopen, "BM_Reopen", "open to first lookup", "ms", 1e3, 5 },
};

/** What the benchmarks measured, for the table after the run (over all repetitions). */
struct Measured
{
    double seconds = 0;
    int64_t iterations = 0;
    int64_t checksum = 0;
};

std::map<std::pair<Step, Engine>, Measured> measured;
std::map<Engine, size_t> peakHeap;

template <typename Side>
void measure (benchmark::State& state, Step step, Engine engine)
{
    Side side (benchFolder.string());
    side.setDurable (durableStep (step));
    const bool restore = restoresEachIteration (step);
    if (! restore)
        prepare (side, step);
    Measured& m = measured[{ step, engine }];
    double total = 0;
    for (auto _ : state)
    {
        if (restore)
        {
            state.PauseTiming();
            prepare (side, step);
            state.ResumeTiming();
        }
        int64_t checksum = 0;
        const double seconds = secondsOf ([&] { checksum = perform (step, side); });
        state.SetIterationTime (seconds);
        total += seconds;
        state.PauseTiming();
        checksum += verify (step, side);
        if (m.iterations == 0)
            m.checksum = checksum;
        m.seconds += seconds;
        ++m.iterations;
        if (restore)
            side.close();
        state.ResumeTiming();
    }
    if (! restore)
        side.close();
    if (step == Step::lookup)
        state.counters["us_per_lookup"] = total / double (state.iterations()) * 1e6 / LOOKUPS;
}

// ---- peak heap, one fresh process per side --------------------------------------------------

constexpr const char* PEAK_CHILD = "--peak-heap-child";

/** In the child: runs the whole sequence once on fresh files, sampling the heap in use. */
template <typename Side>
size_t peakOfSequence()
{
    work();                       // the work's own data is made first: the peak counts only what the engine holds
    PeakMemory memory;
    Side side (benchFolder.string());
    removeFiles();
    side.open();
    memory.sample();
    for (const Step s : SEQUENCE)
    {
        if (s == Step::reopen)
            side.close();
        perform (s, side, &memory);
        verify (s, side);
        memory.sample();
    }
    side.close();
    return memory.peak;
}

const char* engineName (Engine e)
{
    return e == Engine::cellar ? "Cellar" : e == Engine::sqlite ? "SQLite" : "SQLiteTuned";
}

int peakChild (const char* engine)
{
    const size_t peak = std::strcmp (engine, "Cellar") == 0   ? peakOfSequence<CellarSide>()
                      : std::strcmp (engine, "SQLite") == 0   ? peakOfSequence<SqliteSide>()
                                                              : peakOfSequence<SqliteTunedSide>();
    std::printf ("%zu\n", peak);
    return 0;
}

/** Runs the sequence of one side in a fresh copy of this program; its peak heap and its peak
    resident set in bytes. */
std::pair<size_t, size_t> peakInChild (Engine engine)
{
    int channel[2];
    if (pipe (channel) != 0)
        fail ("pipe", errno);
    const pid_t child = fork();
    if (child < 0)
        fail ("fork", errno);
    if (child == 0)
    {
        dup2 (channel[1], STDOUT_FILENO);
        close (channel[0]);
        close (channel[1]);
        const std::string folder = benchFolder.string();
        const char* args[] = { "cellar_bench", PEAK_CHILD, engineName (engine), folder.c_str(), nullptr };
        execv ("/proc/self/exe", const_cast<char* const*> (args));
        _exit (127);
    }
    close (channel[1]);
    std::string text;
    char buffer[64];
    for (ssize_t n; (n = read (channel[0], buffer, sizeof buffer)) > 0;)
        text.append (buffer, size_t (n));
    close (channel[0]);
    int status = 0;
    struct rusage usage {};
    if (wait4 (child, &status, 0, &usage) != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0 || text.empty())
        fail ("peak heap child", status);
    return { size_t (std::strtoull (text.c_str(), nullptr, 10)), size_t (usage.ru_maxrss) * 1024 };
}

void measurePeak (benchmark::State& state, Engine engine)
{
    for (auto _ : state)
    {
        std::pair<size_t, size_t> peak;
        state.SetIterationTime (secondsOf ([&] { peak = peakInChild (engine); }));
        peakHeap[engine] = peak.first;
        state.counters["peak_heap"] = benchmark::Counter (double (peak.first), benchmark::Counter::kDefaults,
                                                          benchmark::Counter::kIs1024);
        state.counters["max_rss"] = benchmark::Counter (double (peak.second), benchmark::Counter::kDefaults,
                                                        benchmark::Counter::kIs1024);
    }
}

void registerBenchmarks()
{
    for (const Figure& f : FIGURES)
        for (const Engine e : ENGINES)
        {
            const std::string name = std::string (f.benchmark) + "/" + engineName (e);
            const Step step = f.step;
            auto* b = e == Engine::cellar
                          ? benchmark::RegisterBenchmark (name.c_str(), [step] (benchmark::State& s) { measure<CellarSide> (s, step, Engine::cellar); })
                      : e == Engine::sqlite
                          ? benchmark::RegisterBenchmark (name.c_str(), [step] (benchmark::State& s) { measure<SqliteSide> (s, step, Engine::sqlite); })
                          : benchmark::RegisterBenchmark (name.c_str(), [step] (benchmark::State& s) { measure<SqliteTunedSide> (s, step, Engine::sqliteTuned); });
            b->UseManualTime()->Iterations (f.iterations)->Unit (benchmark::kMillisecond);
        }
    for (const Engine e : ENGINES)
        benchmark::RegisterBenchmark ((std::string ("BM_PeakHeap/") + engineName (e)).c_str(),
                                      [e] (benchmark::State& s) { measurePeak (s, e); })
            ->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);
}

// ---- the table --------------------------------------------------------------------------------

void printTable (FILE* out)
{
    std::fprintf (out, "\nCellar against SQLite %s, %d rows, files in %s\n", sqlite3_libversion(), ROWS, benchFolder.c_str());
    std::fprintf (out, "%-40s %12s %12s %12s\n", "", "Cellar", "SQLite", "SQLite tuned");
    auto cell = [] (bool known, double value) {
        char text[32];
        if (known)
            std::snprintf (text, sizeof text, "%12.3f", value);
        else
            std::snprintf (text, sizeof text, "%12s", "-");
        return std::string (text);
    };
    // values by engine, in ENGINES order; known[i] when measured
    auto row = [&] (const char* label, const bool* known, const double* v, const char* unit) {
        std::fprintf (out, "%-40s %s %s %s %-4s", label, cell (known[0], v[0]).c_str(), cell (known[1], v[1]).c_str(),
                      cell (known[2], v[2]).c_str(), unit);
        if (known[0] && known[1] && v[1] > 0)
            std::fprintf (out, "  ratio %6.2f", v[0] / v[1]);
        if (known[0] && known[2] && v[2] > 0)
            std::fprintf (out, "  ratio tuned %6.2f", v[0] / v[2]);
        std::fprintf (out, "\n");
    };
    std::vector<std::string> disagreements;
    for (const Figure& f : FIGURES)
    {
        bool known[3] {};
        double v[3] {};
        int64_t sums[3] {};
        for (size_t e = 0; e < 3; ++e)
        {
            const auto m = measured.find ({ f.step, ENGINES[e] });
            known[e] = m != measured.end() && m->second.iterations > 0;
            v[e] = known[e] ? m->second.seconds / double (m->second.iterations) * f.scale : 0;
            sums[e] = known[e] ? m->second.checksum : 0;
        }
        row (f.label, known, v, f.unit);
        for (size_t e = 1; e < 3; ++e)
            if (known[0] && known[e] && sums[0] != sums[e])
                disagreements.push_back (std::string (f.benchmark) + "/" + engineName (ENGINES[e]) + " ("
                                         + std::to_string (sums[0]) + ", " + std::to_string (sums[e]) + ")");
    }
    constexpr double MIB = 1024.0 * 1024.0;
    bool known[3] {};
    double v[3] {};
    for (size_t e = 0; e < 3; ++e)
    {
        const auto p = peakHeap.find (ENGINES[e]);
        known[e] = p != peakHeap.end();
        v[e] = known[e] ? double (p->second) / MIB : 0;
    }
    row ("peak heap", known, v, "MiB");
    for (const std::string& d : disagreements)
        std::fprintf (out, "warning: the two sides read different data in %s\n", d.c_str());
}
}

int main (int argc, char** argv)
{
    namespace fs = std::filesystem;
    if (argc == 4 && std::strcmp (argv[1], PEAK_CHILD) == 0)
    {
        benchFolder = argv[3];
        return peakChild (argv[2]);
    }

    // A machine-readable format on stdout gets the table on stderr, so the output stays parseable.
    bool consoleFormat = true;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp (argv[i], "--benchmark_format=", 19) == 0)
            consoleFormat = std::strcmp (argv[i] + 19, "console") == 0;

    benchmark::Initialize (&argc, argv);
    if (argc > 2 || (argc == 2 && std::strncmp (argv[1], "--", 2) == 0))
    {
        std::fprintf (stderr, "usage: cellar_bench [--benchmark_...] [folder]\n");
        return 1;
    }

    bool removeFolder = false;
    if (argc > 1)
        benchFolder = argv[1];
    else
    {
        std::string pattern = (fs::temp_directory_path() / "cellar_bench_XXXXXX").string();
        std::vector<char> buffer (pattern.begin(), pattern.end());
        buffer.push_back (0);
        if (mkdtemp (buffer.data()) == nullptr)
            fail ("mkdtemp", errno);
        benchFolder = buffer.data();
        removeFolder = true;
    }
    fs::create_directories (benchFolder);
    benchFolder = fs::absolute (benchFolder);

    registerBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    std::fflush (stdout);
    if (! measured.empty() || ! peakHeap.empty())     // nothing ran when only listing
        printTable (consoleFormat ? stdout : stderr);
    benchmark::Shutdown();

    removeFiles();
    if (removeFolder)
        fs::remove_all (benchFolder);
    return 0;
}
