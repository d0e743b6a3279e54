/*
 * Drives the page manager through its C calls and checks the bytes it leaves in the file. PageFile
 * holds one page manager component and its allocator, opened on a path with a given option string.
 * Client opens a chain on that component; its undo callback logs each page handed back and clears
 * the payload byte that change writes. The tests read the header's page size at offset 4, page
 * count at 12, state word at 16, stamp at 20 and 16-byte chain entries from 28. Crashes are
 * simulated by copying a recording file system's files while uncommitted pages are on disk, then
 * opening that copy.
 */
#include "cellar/engine/pgm.h"

#include <gtest/gtest.h>

#include <fstream>

#include "cellar/engine/edb_storage_errors.h"
#include "cellar/engine/tests/StorageTestSupport.h"
#include "platform/testing/TestSupport.h"

using namespace storagetest;
using platform::testing::RecordingFileSystem;

namespace
{
// Reads a whole file from the real disk, so only TempFolder tests use it; tests on a
// RecordingFileSystem look at fs.files() instead.
Bytes readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return Bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

void writeFile (const std::string& path, const Bytes& b)
{
    // Truncates and rewrites the file, which lets a test plant a file of a chosen length before
    // the page manager opens it.
    std::ofstream (path, std::ios::binary).write (reinterpret_cast<const char*> (b.data()), std::streamsize (b.size()));
}

/** A page manager component and its allocator, as the registrars would keep them. */
struct PageFile
{
    // Only the page manager's options vary between tests; the allocator is always the same, so
    // each test exercises one file handle.
    explicit PageFile (const std::string& options)
    {
        component.name = "PGM1";
        component.options = options;
        allocator.name = "SINGLE";
        allocator.options = "ONEFD=T";
    }
    // Runs at scope end even when a test has already called pgm_close, and after the destructor of
    // any Client declared later in the same scope.
    ~PageFile() { pgm_close (&component); }
    bool open (const std::string& path) { return pgm_open (&component, &allocator, path.c_str()); }
    edb_PgmState* state() { return pgm_state (&component); }
    /** What pgm_needs_recovery says now: 1 when a start must recover (0xEE when it says nothing). */
    uint8_t recovery()
    {
        // The sentinel shows up in a failed expectation when the call succeeds without writing its
        // result.
        uint8_t needed = 0xEE;
        EXPECT_TRUE (pgm_needs_recovery (&component, &needed));
        return needed;
    }

    edb_PageManager component;
    edb_PageAllocator allocator;
};

/** A chain client that writes one byte of payload and remembers what it was asked to undo. */
struct Client
{
    Client() = default;
    // Declared after its PageFile, a Client is destroyed first, so its chain closes before the
    // page manager does.
    ~Client() { pgm_close_chain (handle); }
    Client (const Client&) = delete;
    Client& operator= (const Client&) = delete;

    // Serves as both undoPage (rollback) and undoPageOnLoad (recovery at start), so undone lists
    // pages in the order the page manager hands them back from either path.
    static bool undo (void* self, edb_PgmFrame* f)
    {
        auto* c = static_cast<Client*> (self);
        c->undone.push_back (f->page);
        f->buffer[PGM_PAGE_HEADER] = 0;     // the byte this client changes
        return true;
    }
    // Counts commit notices, so a test can see that a commit reached the chain's client.
    static void committed (void* self) { ++static_cast<Client*> (self)->commits; }

    edb_ChainHandle* open (PageFile& pf)
    {
        edb_PgmCallbacks cb;
        cb.undoPage = &Client::undo;
        cb.undoPageOnLoad = &Client::undo;
        cb.commitNotice = &Client::committed;
        // The client passes itself as self, which the static callbacks cast back to reach undone
        // and commits.
        handle = pgm_open_chain (&pf.component, cb, this);
        return handle;
    }

    /** Opens the chain on pf and starts the page manager. */
    bool start (PageFile& pf) { return open (pf) != nullptr && pgm_start (&pf.component); }

    /** Sets the payload byte of page and marks it changed. */
    void change (uint32_t page, uint8_t value)
    {
        edb_PgmFrame* f = nullptr;
        // The frame is marked dirty before its byte changes, so the page joins the current update
        // and can later be undone.
        ASSERT_TRUE (pgm_fetch_page (handle, page, &f));
        ASSERT_TRUE (pgm_mark_dirty (handle, f));
        pgm_page_data (handle, f)[0] = value;
    }

    uint8_t valueOf (uint32_t page)
    {
        edb_PgmFrame* f = nullptr;
        EXPECT_TRUE (pgm_fetch_page (handle, page, &f));
        // A failed fetch yields 0xEE, a value no test writes, so it cannot pass for 0 (undone) or
        // a written value.
        return f != nullptr ? pgm_page_data (handle, f)[0] : 0xEE;
    }

    uint32_t allocate()
    {
        edb_PgmFrame* f = nullptr;
        EXPECT_TRUE (pgm_alloc_page (handle, &f));
        // Returns 0 on failure; page 0 holds the header and is never handed to a chain.
        return f != nullptr ? f->page : 0;
    }

    edb_ChainHandle* handle = nullptr;
    std::vector<uint32_t> undone;
    int commits = 0;
};

// Sixteen 4096-byte frames: enough that tests using these options never evict a page.
const char* const OPTIONS = "PAGESZ=4096,NBUFS=16";
}

TEST (PageManager, NewFileHeaderBeforeAndAfterStart)
{
    const EngineScope engine;
    const tvtest::TempFolder dir;
    const auto path = dir.file ("export.tdb");
    PageFile pf (OPTIONS);
    ASSERT_TRUE (pf.open (path));
    auto bytes = readFile (path);
    ASSERT_EQ (bytes.size(), 4096u);
    // The page size stays 0 until pgm_start, so a file that never started does not record one.
    EXPECT_EQ (getU32 (bytes, 4), 0u);       // page size still 0
    EXPECT_EQ (getU32 (bytes, 12), 1u);      // page count
    EXPECT_EQ (getU32 (bytes, 16), 0u);      // state: never started
    uint8_t recovery = 9;
    ASSERT_TRUE (pgm_needs_recovery (&pf.component, &recovery));
    EXPECT_EQ (recovery, 0);
    // Starting fills in the page size, sets state 4 and stamp 1, as the next reads check.
    ASSERT_TRUE (pgm_start (&pf.component));
    bytes = readFile (path);
    EXPECT_EQ (getU32 (bytes, 4), 4096u);
    EXPECT_EQ (getU32 (bytes, 16), 4u);
    EXPECT_EQ (getU64 (bytes, 20), 1u);
    // Keeps the started file as a test artifact.
    tvtest::saveArtifact (path);
}

TEST (PageManager, OpenOptionsAndShortFiles)
{
    struct Case { const char* options; int32_t error; uint32_t pageSize; };
    const Case cases[] = {
        { "PAGESZ=4100", 0, 4096 },                   // rounded down to a multiple of 8
        { "PAGESZ=65527", 0, 65520 },                 // largest size accepted
        { "PAGESZ=40", EDB_ERR_COMPONENT, 0 },        // below 44
        { "PAGESZ=0", EDB_ERR_COMPONENT, 0 },
        { "NBUFS=8", EDB_ERR_COMPONENT, 0 },          // no page size at all
        { "PAGESZ=4096,MAXPAGES=3", EDB_ERR_COMPONENT, 0 },
        { "PAGESZ=4096,NBUFS=2", EDB_ERR_COMPONENT, 0 },
        { "PAGESZ=4096,COMMITOPT=2", EDB_ERR_COMPONENT, 0 },
        { "PAGESZ=x", EDB_ERR_COMPONENT, 0 },
    };
    // Each case uses a fresh engine and folder, so takeError sees only that case's error.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options);
        EngineScope engine;
        const tvtest::TempFolder dir;
        PageFile pf (c.options);
        const bool ok = pf.open (dir.file ("t.tdb"));
        // A case with error 0 must open; any other must fail with exactly that error.
        EXPECT_EQ (ok, c.error == 0);
        EXPECT_EQ (engine.takeError(), c.error);
        if (ok)
        {
            EXPECT_EQ (pf.state()->pageSize, c.pageSize);
        }
    }

    EngineScope engine;
    const tvtest::TempFolder dir;
    const auto shortFile = dir.file ("short.tdb");
    // 100 bytes is shorter than one 4096-byte header page.
    writeFile (shortFile, Bytes (100, 0));
    PageFile pf (OPTIONS);
    EXPECT_FALSE (pf.open (shortFile));
    EXPECT_EQ (engine.takeError(), EDB_ERR_FILE_IO);
    // A refused open leaves the file untouched rather than extending it.
    EXPECT_EQ (readFile (shortFile).size(), 100u);     // left as it was

    // A file made with another page size is refused.
    const auto other = dir.file ("other.tdb");
    {
        PageFile small ("PAGESZ=1024");
        ASSERT_TRUE (small.open (other));
        ASSERT_TRUE (pgm_start (&small.component));
    }
    // The 1024-byte file is padded to 4096 so its length alone is no reason to refuse it; only the
    // recorded page size differs.
    Bytes grown = readFile (other);
    grown.resize (4096, 0);
    writeFile (other, grown);
    PageFile big (OPTIONS);
    EXPECT_FALSE (big.open (other));
    EXPECT_EQ (engine.takeError(), EDB_ERR_COMPONENT);
}

TEST (PageManager, ChainsReserveTheirSuccessor)
{
    const EngineScope engine;
    const tvtest::TempFolder dir;
    const auto path = dir.file ("export.tdb");
    PageFile pf (OPTIONS);
    ASSERT_TRUE (pf.open (path));
    Client a, b;
    ASSERT_NE (a.open (pf), nullptr);
    ASSERT_NE (b.open (pf), nullptr);
    EXPECT_EQ (a.handle->chain, 0u);
    EXPECT_EQ (b.handle->chain, 1u);
    ASSERT_TRUE (pgm_start (&pf.component));

    // Trace: page count 1 gives page 1, and page 2 is reserved as a's successor, so the count
    // reaches 3. b then takes 3 and reserves 4; a takes its reserved 2 and reserves the count, 5,
    // leaving 6.
    EXPECT_EQ (a.allocate(), 1u);            // first page: the page count; 2 is reserved
    EXPECT_EQ (pgm_page_count (pf.state()), 3u);
    EXPECT_EQ (b.allocate(), 3u);            // chain b: 3, reserving 4
    EXPECT_EQ (a.allocate(), 2u);            // the reserved number; reserves the page count (5)
    EXPECT_EQ (pgm_page_count (pf.state()), 6u);

    edb_PgmFrame* f = nullptr;
    ASSERT_TRUE (pgm_first_page (a.handle, &f, true));
    ASSERT_NE (f, nullptr);
    uint32_t next = 0;
    // Page 1 links to 2, its reserved successor at allocation time.
    ASSERT_TRUE (pgm_next_page (a.handle, f, &next));
    EXPECT_EQ (next, 2u);
    ASSERT_TRUE (pgm_fetch_page (a.handle, 2, &f));
    ASSERT_TRUE (pgm_next_page (a.handle, f, &next));
    EXPECT_EQ (next, EDB_NO_PAGE);           // the reserved successor ends the chain
    EXPECT_FALSE (pgm_fetch_page (b.handle, 2, &f));   // a client reads only its own chain
    EXPECT_TRUE (pgm_commit (&pf.component));

    // Chain entry fields follow from 28: +4 reserved successor, +8 first page, +12 last page; +0
    // holds the chain number.
    const auto bytes = readFile (path);
    EXPECT_EQ (getU32 (bytes, 8), 2u);                    // chains in use
    EXPECT_EQ (getU32 (bytes, 28 + 4), 5u);               // chain 0: reserved successor
    EXPECT_EQ (getU32 (bytes, 28 + 8), 1u);               // first
    EXPECT_EQ (getU32 (bytes, 28 + 12), 2u);              // last
    EXPECT_EQ (getU32 (bytes, 28 + 16 + 8), 3u);          // chain 1 first
    // A page's own number sits at +4 and its link at +12 of that page.
    EXPECT_EQ (getU32 (bytes, 4096 * 2 + 4), 2u);         // page 2 names itself
    EXPECT_EQ (getU32 (bytes, 4096 * 2 + 12), 5u);        // and links to the reserved page
}

TEST (PageManager, CommitCloseAndUncommittedClose)
{
    const EngineScope engine;
    platform::testing::RecordingFileSystem fs;
    const UseFileSystem use (fs);
    {
        PageFile pf (OPTIONS);
        ASSERT_TRUE (pf.open ("/p.tdb"));
        Client c;
        ASSERT_TRUE (c.start (pf));
        const uint32_t page = c.allocate();
        c.change (page, 7);
        ASSERT_TRUE (pgm_commit (&pf.component));
        EXPECT_EQ (c.commits, 1);
        // Writes and stamp are captured after the first commit, so the second commit must change
        // neither.
        const auto writes = fs.writeCount();
        const auto stamp = pf.state()->stamp;
        ASSERT_TRUE (pgm_commit (&pf.component));            // nothing changed: nothing written
        EXPECT_EQ (fs.writeCount(), writes);
        EXPECT_EQ (pf.state()->stamp, stamp);
        EXPECT_EQ (getU64 (fs.files()["/p.tdb"], 20), stamp);
        // A clean close sets state 5 and advances the stamp by one.
        ASSERT_TRUE (pgm_close (&pf.component));
        const auto bytes = fs.files()["/p.tdb"];
        EXPECT_EQ (getU32 (bytes, 16), 5u);
        EXPECT_EQ (getU64 (bytes, 20), stamp + 1);
    }
    {
        PageFile pf (OPTIONS);
        ASSERT_TRUE (pf.open ("/p.tdb"));
        EXPECT_EQ (pf.recovery(), 0);
        Client c;
        ASSERT_TRUE (c.start (pf));
        EXPECT_EQ (c.valueOf (1), 7);
        c.change (1, 9);
        // The page reaches the file through the flush, yet the close that follows still leaves
        // state 6, which the next open reads as needing recovery.
        ASSERT_TRUE (pgm_flush (&pf.component));             // the change reaches the file uncommitted
        ASSERT_TRUE (pgm_close (&pf.component));
        EXPECT_EQ (getU32 (fs.files()["/p.tdb"], 16), 6u);
    }
    {
        PageFile pf (OPTIONS);
        ASSERT_TRUE (pf.open ("/p.tdb"));
        EXPECT_EQ (pf.recovery(), 1);
        Client c;
        ASSERT_TRUE (c.start (pf));                         // full recovery before the flag clears
        // Recovery hands back only page 1, the page changed after the last commit, and the
        // client's undo restores its byte to 0.
        EXPECT_EQ (c.undone, std::vector<uint32_t> ({ 1u }));
        EXPECT_EQ (c.valueOf (1), 0);
        const auto bytes = fs.files()["/p.tdb"];
        // Offset 16 of a page holds its stamp; 0 after recovery marks the page as belonging to no
        // pending update.
        EXPECT_EQ (getU64 (bytes, 4096 + 16), 0u);             // the undone page is settled
        EXPECT_EQ (getU32 (bytes, 16), 4u);
        // Stamp greater than the header's stamp minus one, i.e. at least the stamp on disk.
        EXPECT_GT (pf.state()->stamp, getU64 (bytes, 20) - 1); // new updates carry a new stamp
    }
}

TEST (PageManager, EvictedUncommittedPageIsUndoneAfterACrash)
{
    const EngineScope engine;
    platform::testing::RecordingFileSystem fs;
    const UseFileSystem use (fs);
    std::vector<uint32_t> pages;
    platform::testing::Snapshot crashed;
    {
        // Four 512-byte frames for six pages force evictions while the second round of changes is
        // uncommitted.
        PageFile pf ("PAGESZ=512,NBUFS=4");
        ASSERT_TRUE (pf.open ("/p.tdb"));
        Client c;
        ASSERT_TRUE (c.start (pf));
        for (int i = 0; i < 6; ++i) pages.push_back (c.allocate());
        for (auto p : pages) c.change (p, 1);
        ASSERT_TRUE (pgm_commit (&pf.component));
        for (auto p : pages) c.change (p, 2);          // four frames: some of these are evicted
        // The snapshot is taken before the destructors close anything, so it holds only what
        // evictions wrote.
        crashed = fs.files();                          // the power fails here
    }
    platform::testing::RecordingFileSystem after (crashed);
    const UseFileSystem use2 (after);
    const auto header = crashed["/p.tdb"];
    // State 1 after a commit under COMMITOPT 0; the next open still has to recover.
    EXPECT_EQ (getU32 (header, 16), 1u);               // committed; with COMMITOPT 0 that still means recovery
    int uncommittedOnDisk = 0;
    for (auto p : pages)
        if (getU64 (header, p * 512 + 16) == getU64 (header, 20)) ++uncommittedOnDisk;
    EXPECT_GE (uncommittedOnDisk, 2);                  // evictions put pages of the update on disk

    PageFile pf ("PAGESZ=512,NBUFS=4");
    ASSERT_TRUE (pf.open ("/p.tdb"));
    Client c;
    ASSERT_TRUE (c.start (pf));
    // Exactly the pages evicted with update stamps are undone; pages still only in frames are not
    // on disk and keep their committed value 1.
    EXPECT_EQ (int (c.undone.size()), uncommittedOnDisk);
    for (auto p : pages)
    {
        const bool undone = std::count (c.undone.begin(), c.undone.end(), p) != 0;
        EXPECT_EQ (c.valueOf (p), undone ? 0 : 1) << p;   // the client's undo clears its byte
    }
}

TEST (PageManager, EveryFramePinnedFailsAFetch)
{
    EngineScope engine;
    const tvtest::TempFolder dir;
    PageFile pf ("PAGESZ=512,NBUFS=4");
    ASSERT_TRUE (pf.open (dir.file ("p.tdb")));
    Client c;
    ASSERT_TRUE (c.start (pf));
    std::vector<uint32_t> pages;
    for (int i = 0; i < 5; ++i) pages.push_back (c.allocate());
    ASSERT_TRUE (pgm_commit (&pf.component));
    for (int i = 0; i < 4; ++i)
    {
        edb_PgmFrame* f = nullptr;
        ASSERT_TRUE (pgm_fetch_page (c.handle, pages[size_t (i)], &f));
        // Pinning all four frames leaves none that the next fetch could evict.
        pgm_pin (c.handle, f);
    }
    uint32_t pinned = 0;
    pgm_count_pinned (c.handle, &pinned);
    EXPECT_EQ (pinned, 4u);
    engine.takeError();
    edb_PgmFrame* f = nullptr;
    EXPECT_FALSE (pgm_fetch_page (c.handle, pages[4], &f));
    EXPECT_EQ (engine.takeError(), EDB_ERR_ALL_PINNED);
}

TEST (PageManager, RollbackHandsChangedPagesBackAndAFailedWriteNeverCommits)
{
    EngineScope engine;
    platform::testing::RecordingFileSystem fs;
    const UseFileSystem use (fs);
    PageFile pf (OPTIONS);
    ASSERT_TRUE (pf.open ("/p.tdb"));
    Client c;
    ASSERT_TRUE (c.start (pf));
    const uint32_t p1 = c.allocate(), p2 = c.allocate();
    c.change (p1, 5);
    ASSERT_TRUE (pgm_commit (&pf.component));
    c.change (p1, 6);
    c.change (p2, 6);
    ASSERT_TRUE (pgm_rollback (&pf.component));
    // Rollback calls undo with the most recently dirtied page first.
    EXPECT_EQ (c.undone, std::vector<uint32_t> ({ p2, p1 }));   // newest first
    EXPECT_EQ (c.valueOf (p2), 0);

    // The first 28 bytes are the header fields the commit would rewrite.
    auto headerOf = [&fs] { const auto b = fs.files()["/p.tdb"]; return Bytes (b.begin(), b.begin() + 28); };
    const auto committedHeader = headerOf();
    c.change (p1, 8);
    // Every write fails from now on; -1 below switches failures off.
    fs.failWritesAfter (0);
    engine.takeError();
    EXPECT_FALSE (pgm_commit (&pf.component));
    EXPECT_EQ (engine.takeError(), EDB_ERR_FILE_IO);
    fs.failWritesAfter (-1);
    // The failed commit leaves the committed header on disk unchanged.
    EXPECT_EQ (headerOf(), committedHeader);
    // The update is not dropped by the failure, so a retry commits value 8.
    EXPECT_TRUE (pgm_commit (&pf.component));                    // the update is still pending
    EXPECT_EQ (c.valueOf (p1), 8);
}

TEST (PageManager, HeaderFirstCommitMode)
{
    const EngineScope engine;
    RecordingFileSystem fs;
    const UseFileSystem use (fs);
    platform::testing::Snapshot crashed;
    {
        PageFile pf ("PAGESZ=512,NBUFS=8,COMMITOPT=1");
        ASSERT_TRUE (pf.open ("/p.tdb"));
        Client c;
        ASSERT_TRUE (c.start (pf));
        const uint32_t page = c.allocate();
        ASSERT_TRUE (pgm_commit (&pf.component));
        c.change (page, 3);
        // Only operations after this point belong to the second commit.
        const size_t before = fs.operations().size();
        ASSERT_TRUE (pgm_commit (&pf.component));
        const auto& ops = fs.operations();
        ASSERT_GE (ops.size(), before + 3);
        EXPECT_EQ (ops[before].offset, 0);                          // the header first ...
        // Under COMMITOPT=1 the header is written first with state 7, then the changed page.
        EXPECT_EQ (getU32 (Bytes (ops[before].bytes.begin(), ops[before].bytes.end()), 16), 7u);   // ... saying "writing"
        EXPECT_EQ (ops[before + 1].offset, int64_t (page) * 512);   // then the page
        // After the commit the header ends at state 1.
        EXPECT_EQ (getU32 (fs.files()["/p.tdb"], 16), 1u);
        ASSERT_TRUE (pgm_close (&pf.component));
    }
    {
        PageFile pf ("PAGESZ=512,NBUFS=8,COMMITOPT=1");
        ASSERT_TRUE (pf.open ("/p.tdb"));
        EXPECT_EQ (pf.recovery(), 0);
        Client c;
        ASSERT_TRUE (c.start (pf));
        c.change (1, 4);
        ASSERT_TRUE (pgm_flush (&pf.component));
        crashed = fs.files();
    }
    RecordingFileSystem after (crashed);
    const UseFileSystem use2 (after);
    // A flush under COMMITOPT=1 also writes state 7 to the header first, so the crashed file is
    // marked as mid-update.
    EXPECT_EQ (getU32 (crashed["/p.tdb"], 16), 7u);
    PageFile pf ("PAGESZ=512,NBUFS=8,COMMITOPT=1");
    ASSERT_TRUE (pf.open ("/p.tdb"));
    // State 7 on open means recovery is needed.
    EXPECT_EQ (pf.recovery(), 1);
    Client c;
    ASSERT_TRUE (c.start (pf));
    EXPECT_EQ (c.undone, std::vector<uint32_t> ({ 1u }));
}

TEST (PageManager, LazyChainIsStillRecoveredInFullBeforeTheStart)
{
    const EngineScope engine;
    RecordingFileSystem fs;
    const UseFileSystem use (fs);
    platform::testing::Snapshot crashed;
    {
        PageFile pf (OPTIONS);
        ASSERT_TRUE (pf.open ("/p.tdb"));
        Client c;
        ASSERT_TRUE (c.start (pf));
        const uint32_t page = c.allocate();
        c.change (page, 1);
        ASSERT_TRUE (pgm_commit (&pf.component));
        c.change (page, 2);
        ASSERT_TRUE (pgm_flush (&pf.component));
        crashed = fs.files();
    }
    RecordingFileSystem after (crashed);
    const UseFileSystem use2 (after);
    PageFile pf (OPTIONS);
    ASSERT_TRUE (pf.open ("/p.tdb"));
    // Adds a recoverChain callback that only counts calls, so the chain can defer its recovery.
    struct Lazy : Client { static bool recover (void* self) { ++static_cast<Lazy*> (self)->lazyCalls; return true; } int lazyCalls = 0; } c;
    edb_PgmCallbacks cb;
    cb.undoPage = &Client::undo;
    cb.undoPageOnLoad = &Client::undo;
    cb.recoverChain = &Lazy::recover;
    c.handle = pgm_open_chain (&pf.component, cb, &c);
    // Marked lazy, the chain gets recoverChain from pgm_recover instead of a page walk.
    ASSERT_TRUE (pgm_mark_lazy_recovery (c.handle));
    ASSERT_TRUE (pgm_recover (&pf.component));
    // pgm_recover calls the lazy callback once and undoes no page, leaving recovery pending.
    EXPECT_EQ (c.lazyCalls, 1);
    EXPECT_EQ (pf.recovery(), 1);                    // a lazy chain keeps recovery pending
    EXPECT_TRUE (c.undone.empty());
    const uint64_t crashedStamp = getU64 (crashed["/p.tdb"], 20);
    // pgm_start still walks the lazy chain fully and calls undo for page 1 before clearing the
    // flag.
    ASSERT_TRUE (pgm_start (&pf.component));
    EXPECT_EQ (c.undone, std::vector<uint32_t> ({ 1u }));   // walked in full before the flag cleared
    EXPECT_EQ (pf.recovery(), 0);
    // The stamp moves past the crashed update's stamp, so pages left over from that update are not
    // read as new.
    EXPECT_EQ (pf.state()->stamp, crashedStamp + 1);        // new updates cannot be mistaken for the crashed one
    EXPECT_EQ (getU64 (after.files()["/p.tdb"], 20), crashedStamp + 1);
}

TEST (PageManager, APageFileIsOpenOnlyOnceAtATime)
{
    // Two page managers on one file would each hand out the other's pages.
    EngineScope engine;
    RecordingFileSystem fs;
    const UseFileSystem use (fs);
    PageFile first (OPTIONS), second (OPTIONS);
    ASSERT_TRUE (first.open ("/export.tdb"));
    // A second open of a path already open is refused with EDB_ERR_FILE_IN_USE.
    EXPECT_FALSE (second.open ("/export.tdb"));
    EXPECT_EQ (engine.takeError(), EDB_ERR_FILE_IN_USE);
    // The same PageFile can still open a different path.
    EXPECT_TRUE (second.open ("/other.tdb"));
    ASSERT_TRUE (pgm_close (&first.component));
    ASSERT_TRUE (pgm_close (&second.component));
    // After both close, the first path can be opened again.
    EXPECT_TRUE (second.open ("/export.tdb"));
}

TEST (PageManager, NewFileClosedBeforeItsStartOpensAfresh)
{
    // The pages of a file that never started are written, its header is not: closing it must
    // leave the header of an empty file, not one that names pages nobody filled in.
    const EngineScope engine;
    platform::testing::RecordingFileSystem fs;
    const UseFileSystem use (fs);
    {
        PageFile pf (OPTIONS);
        ASSERT_TRUE (pf.open ("/p.tdb"));
        Client c;
        // The chain opens and allocates, but pgm_start is never called.
        c.open (pf);
        c.allocate();
        ASSERT_TRUE (pgm_close (&pf.component));
    }
    const auto bytes = fs.files()["/p.tdb"];
    // Closing before the start writes back an empty file's header: no chains, page count 1, state
    // 0.
    EXPECT_EQ (getU32 (bytes, 8), 0u);       // no chains
    EXPECT_EQ (getU32 (bytes, 12), 1u);      // page count of an empty file
    EXPECT_EQ (getU32 (bytes, 16), 0u);      // never started
    PageFile pf (OPTIONS);
    ASSERT_TRUE (pf.open ("/p.tdb"));
    Client c;
    ASSERT_TRUE (c.start (pf));
    // Reopened and started, the chain allocates page 1 again as on a new file.
    EXPECT_EQ (c.allocate(), 1u);            // the chain starts over at page 1
}

TEST (PageManager, ChainOpenedAfterTheStartIsStillWrittenToTheHeader)
{
    // After the start only the used part of page 0 is rewritten; a later chain widens it.
    EngineScope engine;
    platform::testing::RecordingFileSystem fs;
    const UseFileSystem use (fs);
    uint32_t page = 0;
    {
        PageFile pf (OPTIONS);
        ASSERT_TRUE (pf.open ("/p.tdb"));
        Client early, late;
        // early is opened before the start and late only after it.
        early.open (pf);
        ASSERT_TRUE (pgm_start (&pf.component));
        late.open (pf);
        page = late.allocate();
        late.change (page, 5);
        ASSERT_TRUE (pgm_commit (&pf.component));
        ASSERT_TRUE (pgm_close (&pf.component));
    }
    const auto bytes = fs.files()["/p.tdb"];
    EXPECT_EQ (getU32 (bytes, 8), 2u);
    // The second chain entry at 28 + 16 holds chain number 1 and, at +8, late's first page.
    EXPECT_EQ (getU32 (bytes, 28 + 16), 1u);         // the second entry, numbered 1
    EXPECT_EQ (getU32 (bytes, 28 + 16 + 8), page);   // with its first page
    PageFile pf (OPTIONS);
    ASSERT_TRUE (pf.open ("/p.tdb")) << engine.takeError();
    Client early, late;
    // Chains are opened in the same order, so late gets chain 1 again and sees its committed page.
    early.open (pf);
    late.open (pf);
    ASSERT_TRUE (pgm_start (&pf.component));
    EXPECT_EQ (late.valueOf (page), 5);
}
