/*  Crash safety of both kinds of store. After any crash, reopening gives exactly the state of
    the last commit that finished:
    - replay: every change to the files is recorded; the files are rebuilt as they were after
      each prefix of the changes (and with the last write torn at each sector boundary, where
      the format allows it), then reopened;
    - kill: a forked child commits in a loop on real files and is killed with SIGKILL while a
      commit is running.  */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <thread>
#include <type_traits>

#include "cellar/engine/edb_storage_errors.h"
#include "cellar/engine/tests/StoreFixtures.h"
#include "platform/testing/KilledChild.h"
#include "platform/testing/TestSupport.h"

using namespace storagetest;
using platform::testing::Bytes;
using platform::testing::RecordingFileSystem;
using platform::testing::Snapshot;

namespace
{
/** A deterministic sequence of transactions, with the rows each commit leaves. */
template <typename Store>
struct Workload
{
    explicit Workload (size_t longName) : longNameSize (longName) {}

    /** Transaction t: five inserts (one with a long name every third time), two deletions;
        committed, or rolled back when rollBack is set. */
    bool run (Store& store, int t, bool rollBack = false)
    {
        const auto liveBefore = live;
        const auto rowsBefore = rows;
        for (int k = 0; k < 5; ++k)
        {
            const int32_t id = t * 10 + k;
            const std::string name = (k == 2 && t % 3 == 0) ? std::string (longNameSize, char ('a' + t % 26)) : "n" + std::to_string (id);
            live.push_back ({ id, store.insert (id, name) });
            rows[id] = name;
        }
        for (int k = 0; k < 2 && ! live.empty(); ++k)
        {
            if (! store.remove (live.front().second)) return false;
            rows.erase (live.front().first);
            live.pop_front();
        }
        if (! rollBack) return store.commit();
        live = liveBefore;
        rows = rowsBefore;
        if constexpr (std::is_same_v<Store, PageStore>)
            return store.rollback() && store.rows() == rows;
        else
            return false;      // a memory store's changes reach it only when they commit
    }

    size_t longNameSize;
    std::deque<std::pair<int32_t, std::pair<uint32_t, uint32_t>>> live;
    Rows rows;
};

struct Checkpoint
{
    size_t operations;   // the commit shows once this many file operations reached the disk in order
    Rows rows;
    size_t synced = 0;   // and is durable, whatever the disk kept of unsynced writes, from here on
};

/** The operations up to the last write: a commit's closing sync changes no bytes. */
size_t throughLastWrite (const RecordingFileSystem& fs)
{
    const auto& ops = fs.operations();
    size_t n = ops.size();
    while (n > 0 && ops[n - 1].kind == RecordingFileSystem::OpKind::sync) --n;
    return n;
}

const Rows& expectedAfter (const std::vector<Checkpoint>& cps, size_t n)
{
    const Rows* last = &cps.front().rows;
    for (const auto& cp : cps)
        if (cp.operations <= n) last = &cp.rows;
    return *last;
}

/** Cut points inside a write that fall on 512-byte sectors of the file: at most eight of them. */
std::vector<int64_t> sectorCuts (const RecordingFileSystem::Op& op)
{
    std::vector<int64_t> all;
    if (op.kind != RecordingFileSystem::OpKind::write) return all;
    for (int64_t cut = 1; cut < int64_t (op.bytes.size()); ++cut)
        if ((op.offset + cut) % 512 == 0) all.push_back (cut);
    if (all.size() <= 8) return all;
    std::vector<int64_t> some;
    for (size_t i = 0; i < 8; ++i) some.push_back (all[i * (all.size() - 1) / 7]);
    return some;
}
}

namespace
{
/** Records seven memory-store transactions (every third holds a large chunk) with the start-up
    compaction after the fourth. */
void recordMemoryWorkload (edb_Context* ctx, RecordingFileSystem& fs, std::vector<Checkpoint>& cps, size_t& start)
{
    const UseFileSystem use (fs);
    MemStore m (ctx, "/lib/datafile.edb", "VALIDATE=T,COMMITCLOSE=T");
    ASSERT_TRUE (m.open());
    start = fs.operations().size();
    cps.push_back ({ start, {}, start });
    Workload<MemStore> w (40000);
    for (int t = 1; t <= 7; ++t)
    {
        ASSERT_TRUE (w.run (m, t));
        cps.push_back ({ throughLastWrite (fs), w.rows, fs.operations().size() });
        if (t == 4)
        {
            // The start-up compaction: a crash inside it leaves the old file or the new one.
            m.close();
            ASSERT_TRUE (mmap_defrag_replace (ctx, "/lib/datafile.edb", "MasterData.tmp"));
            ASSERT_TRUE (m.open());
            w.live.clear();
            for (const auto& [id, where] : m.positions()) w.live.push_back ({ id, where });
        }
    }
}
}

TEST (CrashReplay, MemoryStoreRecoversTheLastCommitAfterEveryPrefixAndTornWrite)
{
    EngineScope engine;
    RecordingFileSystem fs;
    std::vector<Checkpoint> cps;
    size_t start = 0;
    recordMemoryWorkload (engine.context, fs, cps, start);
    const size_t total = fs.operations().size();
    {
        // A commit is durable when it returns, so a power failure loses nothing committed.
        RecordingFileSystem lost (fs.powerLoss());
        const UseFileSystem use (lost);
        MemStore m (engine.context, "/lib/datafile.edb", "VALIDATE=T,COMMITCLOSE=T");
        ASSERT_TRUE (m.open());
        EXPECT_EQ (m.rows(), cps.back().rows);
    }
    int replays = 0;
    for (size_t n = start; n <= total; ++n)
    {
        std::vector<int64_t> cuts { -1 };
        if (n > 0) for (auto c : sectorCuts (fs.operations()[n - 1])) cuts.push_back (c);
        for (const auto cut : cuts)
        {
            SCOPED_TRACE (testing::Message() << "after " << n << " of " << total << " operations, cut " << cut);
            RecordingFileSystem crashed (fs.crashAfter (n, cut));
            const UseFileSystem use (crashed);
            MemStore m (engine.context, "/lib/datafile.edb", "VALIDATE=T,COMMITCLOSE=T");
            ASSERT_TRUE (m.open()) << engine.takeError();
            ASSERT_EQ (m.rows(), expectedAfter (cps, n));
            m.close();
            ASSERT_TRUE (m.open());                      // what recovery rewrote opens cleanly again
            ASSERT_EQ (m.rows(), expectedAfter (cps, n));
            ++replays;
        }
    }
    EXPECT_GT (replays, int (total - start));            // torn writes were replayed too
}

namespace
{
/** The files after the first n operations when the disk kept, of the writes not yet synced,
    only those `keep` picks (by their position among them, oldest first): a power failure
    may lose any of them, in any order. Creations, renames and removals are kept. */
template <typename Keep>
Snapshot afterPowerLoss (const RecordingFileSystem& fs, size_t n, Keep keep, size_t* pendingCount)
{
    using Kind = RecordingFileSystem::OpKind;
    const auto& ops = fs.operations();
    Snapshot durable;
    std::vector<const RecordingFileSystem::Op*> pending;
    auto applyAll = [&durable] (const std::vector<const RecordingFileSystem::Op*>& list) {
        RecordingFileSystem disk (durable);
        for (const auto* op : list)
        {
            auto file = disk.open (op->path, { true, true, false });
            if (op->kind == Kind::write) file->write (op->offset, op->bytes.data(), op->bytes.size());
            else file->truncate (op->offset);
        }
        durable = disk.files();
    };
    for (size_t i = 0; i < n && i < ops.size(); ++i)
    {
        const auto& op = ops[i];
        switch (op.kind)
        {
            case Kind::write:
            case Kind::truncate:
                if (op.writeThrough) applyAll ({ &op });
                else pending.push_back (&op);
                break;
            case Kind::sync:
            {
                std::vector<const RecordingFileSystem::Op*> synced, rest;
                for (const auto* p : pending) (p->path == op.path ? synced : rest).push_back (p);
                applyAll (synced);
                pending = rest;
                break;
            }
            case Kind::create: durable.emplace (op.path, Bytes {}); break;
            case Kind::rename:
            {
                auto node = durable.find (op.path);
                if (node == durable.end()) break;
                auto bytes = std::move (node->second);
                durable.erase (node);
                durable[op.path2] = std::move (bytes);
                break;
            }
            case Kind::remove: durable.erase (op.path); break;
        }
    }
    std::vector<const RecordingFileSystem::Op*> kept;
    for (size_t k = 0; k < pending.size(); ++k)
        if (keep (k)) kept.push_back (pending[k]);
    applyAll (kept);
    *pendingCount = pending.size();
    return durable;
}
}

TEST (CrashReplay, MemoryStoreSurvivesAPowerLossThatKeepsAnyOfItsUnsyncedWrites)
{
    // The disk may keep the writes since the last sync in any order, or only some of them. A
    // commit's header must not land without the chunks it counts, so after every prefix, with
    // any choice of the pending writes kept, the store opens on the last durable commit or on
    // the one that was running.
    EngineScope engine;
    RecordingFileSystem fs;
    std::vector<Checkpoint> cps;
    size_t start = 0;
    recordMemoryWorkload (engine.context, fs, cps, start);
    const size_t total = fs.operations().size();
    int withPending = 0;
    for (size_t n = start; n <= total; ++n)
    {
        size_t durable = 0;
        while (durable + 1 < cps.size() && cps[durable + 1].synced <= n) ++durable;
        const Rows& before = cps[durable].rows;
        const Rows& running = cps[std::min (durable + 1, cps.size() - 1)].rows;
        size_t pending = 0;
        afterPowerLoss (fs, n, [] (size_t) { return false; }, &pending);
        withPending += pending > 0 ? 1 : 0;
        // Every subset of up to six pending writes, else each one alone and each one missing.
        std::vector<std::function<bool (size_t)>> choices;
        if (pending <= 6)
            for (uint32_t mask = 0; mask < (1u << pending); ++mask) choices.push_back ([mask] (size_t k) { return ((mask >> k) & 1) != 0; });
        else
            for (size_t j = 0; j < pending; ++j)
            {
                choices.push_back ([j] (size_t k) { return k == j; });
                choices.push_back ([j] (size_t k) { return k != j; });
            }
        for (size_t c = 0; c < choices.size(); ++c)
        {
            SCOPED_TRACE (testing::Message() << "after " << n << " of " << total << " operations, choice " << c << " of "
                                             << pending << " pending writes");
            size_t ignored = 0;
            RecordingFileSystem crashed (afterPowerLoss (fs, n, choices[c], &ignored));
            const UseFileSystem use (crashed);
            MemStore m (engine.context, "/lib/datafile.edb", "VALIDATE=T,COMMITCLOSE=T");
            ASSERT_TRUE (m.open()) << engine.takeError();
            const Rows rows = m.rows();
            ASSERT_TRUE (rows == before || rows == running) << rows.size() << " rows";
        }
    }
    EXPECT_GT (withPending, 0);                          // crashes met unsynced writes
}

namespace
{
/** Records a page-file workload: 24 updates (every fifth rolled back) on a pool of four frames,
    so pages of unfinished updates are evicted to the file, then one update that never ends. */
void recordPageWorkload (edb_Context* ctx, RecordingFileSystem& fs, std::vector<Checkpoint>& cps, size_t& start,
                         const char* storeOptions = "")
{
    const UseFileSystem use (fs);
    PageStore ps (ctx, "/export.tdb", "PAGESZ=4096,NBUFS=4", storeOptions);
    ASSERT_TRUE (ps.open());
    start = fs.operations().size();
    cps.push_back ({ start, {} });
    Workload<PageStore> w (1500);
    for (int t = 1; t <= 24; ++t)
    {
        ASSERT_TRUE (w.run (ps, t, t % 5 == 0));
        ASSERT_EQ (ps.freeSpaceProblems(), "") << "transaction " << t;
        cps.push_back ({ fs.operations().size(), w.rows });
    }
    ps.insert (999, "never committed");
    ps.remove (w.live.front().second);
    ASSERT_TRUE (pgm_flush (&ps.component));
}
}

TEST (CrashReplay, PageFileRecoversTheLastCommitAfterEveryPrefix)
{
    // With the default root, and with a 6-entry free-space directory that overflows into
    // free-page lists.
    for (const char* storeOptions : { "", "HDRSZ=64" })
    {
        SCOPED_TRACE (storeOptions);
        EngineScope engine;
        RecordingFileSystem fs;
        std::vector<Checkpoint> cps;
        size_t start = 0;
        recordPageWorkload (engine.context, fs, cps, start, storeOptions);
        const size_t total = fs.operations().size();
        for (size_t n = start; n <= total; ++n)
        {
            SCOPED_TRACE (testing::Message() << "after " << n << " of " << total << " operations");
            // Page writes are replayed whole: the page file counts on a page (one file-system block)
            // reaching the file whole or not at all. Its undo marks sit both at the start of a page
            // (counts, change marks) and at its end (slot bits); the next test tears pages.
            RecordingFileSystem crashed (fs.crashAfter (n));
            const UseFileSystem use (crashed);
            PageStore ps (engine.context, "/export.tdb", "PAGESZ=4096,NBUFS=4", storeOptions);
            ASSERT_TRUE (ps.open()) << engine.takeError();
            ASSERT_EQ (ps.rows(), expectedAfter (cps, n));
            // The recovery leaves registered bits, directory and free-page lists in agreement.
            ASSERT_EQ (ps.freeSpaceProblems(), "");
            // Work goes on after the recovery and survives the next reopen.
            ps.insert (5000, "after the crash");
            ASSERT_TRUE (ps.commit());
            ASSERT_EQ (ps.freeSpaceProblems(), "");
            ps.close();
            ASSERT_TRUE (ps.open());
            auto expected = expectedAfter (cps, n);
            expected[5000] = "after the crash";
            ASSERT_EQ (ps.rows(), expected);
            ASSERT_EQ (ps.freeSpaceProblems(), "");
        }
    }
}

TEST (CrashReplay, PageTornInsideIsOpenedOrRefusedNeverFollowedIntoACrash)
{
    // A page torn between its first and last sectors may not be undoable from its own marks.
    // What must hold: the open either fails with an engine error, or the store opens and can be
    // read, changed, committed and reopened, without a crash or a hang.
    EngineScope engine;
    RecordingFileSystem fs;
    std::vector<Checkpoint> cps;
    size_t start = 0;
    recordPageWorkload (engine.context, fs, cps, start);
    const auto& ops = fs.operations();
    int replayed = 0;
    for (size_t n = start + 1; n <= ops.size(); ++n)
    {
        const auto& op = ops[n - 1];
        if (op.kind != RecordingFileSystem::OpKind::write || op.offset == 0) continue;   // header writes are one sector
        for (const int64_t cut : { 512, 2048, 3584 })
        {
            SCOPED_TRACE (testing::Message() << "page write " << n << " torn at " << cut);
            RecordingFileSystem crashed (fs.crashAfter (n, cut));
            const UseFileSystem use (crashed);
            engine.codes.clear();
            ++replayed;
            PageStore ps (engine.context, "/export.tdb", "PAGESZ=4096,NBUFS=4");
            if (! ps.open())
            {
                EXPECT_FALSE (engine.codes.empty());
                continue;
            }
            ps.rows();
            std::pair<uint32_t, uint32_t> where;
            if (ps.tryInsert (6000, "after a torn page", &where) && ps.commit())
            {
                ps.close();
                if (ps.open()) ps.rows();
            }
        }
    }
    EXPECT_GT (replayed, 0);                               // page writes were torn at all
}

namespace
{
/** Rows after k transactions of the kill test: row i for every i < k, without every third. */
Rows killRows (uint32_t k)
{
    Rows r;
    for (uint32_t i = 0; i < k; ++i)
        if (i % 3 != 2 || i + 1 == k) r[int32_t (i)] = "row " + std::to_string (i);
    return r;
}

/** Runs transactions k, k + 1, ... on the store until killed; reports 2k + 1 before and 2k + 2
    after commit k. Transaction i inserts row i and, when i % 3 == 2, deletes it again in the
    next transaction (so both inserts and deletions are in flight). */
template <typename Store>
void commitForever (Store& store, const std::function<void (uint32_t)>& report)
{
    auto where = store.positions();
    const uint32_t k0 = where.empty() ? 0 : uint32_t (where.rbegin()->first) + 1;
    uint32_t k = k0;
    for (;;)
    {
        if (k > 0 && (k - 1) % 3 == 2)
        {
            auto it = where.find (int32_t (k - 1));
            if (it == where.end() || ! store.remove (it->second)) ::_exit (5);
        }
        where[int32_t (k)] = store.insert (int32_t (k), "row " + std::to_string (k));
        report (2 * k + 1);
        if (! store.commit()) ::_exit (6);
        report (2 * k + 2);
        ++k;
    }
}

template <typename Store, typename MakeStore>
void killDuringCommits (MakeStore make)
{
    uint32_t committedAtLeast = 0;
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE (round);
        const uint32_t target = 2 * (committedAtLeast + 5 + uint32_t (round) * 3) + 1;   // a commit is running
        const auto result = platform::testing::runAndKill (
            [&] (const std::function<void (uint32_t)>& report) {
                EngineScope childEngine;
                auto store = make (childEngine.context);
                if (! store->open()) ::_exit (4);
                commitForever (*store, report);
            },
            [&] (uint32_t v) {
                if (v < target) return false;
                std::this_thread::sleep_for (std::chrono::microseconds (37 * round));
                return true;
            });
        ASSERT_TRUE (result.killed);
        ASSERT_TRUE (result.reported);
        const uint32_t reportedCommits = result.last % 2 == 0 ? result.last / 2 : (result.last - 1) / 2;
        EngineScope engine;
        auto store = make (engine.context);
        ASSERT_TRUE (store->open()) << engine.takeError();
        const auto rows = store->rows();
        // The commit that was running either finished or left no trace.
        const bool before = rows == killRows (reportedCommits);
        const bool after = result.last % 2 == 1 && rows == killRows (reportedCommits + 1);
        EXPECT_TRUE (before || after) << "reported " << result.last << ", rows " << rows.size();
        committedAtLeast = reportedCommits;
    }
}
}

TEST (CrashKill, MemoryStoreKilledInACommit)
{
    const tvtest::TempFolder dir;
    const auto path = dir.file ("datafile.edb");
    killDuringCommits<MemStore> ([&] (edb_Context* ctx) { return std::make_unique<MemStore> (ctx, path, "VALIDATE=T,COMMITCLOSE=T"); });
    tvtest::saveArtifact (path);
}

TEST (CrashKill, PageFileKilledInACommit)
{
    const tvtest::TempFolder dir;
    const auto path = dir.file ("export.tdb");
    killDuringCommits<PageStore> ([&] (edb_Context* ctx) { return std::make_unique<PageStore> (ctx, path, "PAGESZ=4096,NBUFS=8"); });
    tvtest::saveArtifact (path);
}
