/*  Files from drives and from damaged disks: every malformed file is refused with an engine
    error (at open, or when the damaged part is read), never followed into a crash, a hang or
    writes that make it worse. Each case starts from a sound file and breaks one field at its
    place in the format.  */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "cellar/engine/edb_storage_errors.h"
#include "cellar/engine/tests/StoreFixtures.h"
#include "platform/testing/TestSupport.h"

using namespace storagetest;
using platform::testing::RecordingFileSystem;

namespace
{
constexpr size_t P = 4096;
constexpr size_t PH = 24;          // page header
constexpr size_t PAYLOAD = P - PH;

/** A page file with one store: root on page 1, data pages 2 and 3 (12 rows of 1000-byte names). */
Bytes soundPageFile()
{
    EngineScope engine;
    RecordingFileSystem fs;
    const UseFileSystem use (fs);
    PageStore ps (engine.context, "/export.tdb");
    EXPECT_TRUE (ps.open());
    for (int i = 0; i < 6; ++i) ps.insert (i, std::string (1000, char ('a' + i)));
    EXPECT_TRUE (ps.commit());
    ps.close();
    return fs.files()["/export.tdb"];
}

/** A memory-store file: one small chunk of 3 rows, then a large chunk. */
Bytes soundMemoryFile()
{
    EngineScope engine;
    RecordingFileSystem fs;
    const UseFileSystem use (fs);
    MemStore m (engine.context, "/datafile.edb", "");
    EXPECT_TRUE (m.open());
    m.insert (1, "one");
    m.insert (2, "two");
    m.insert (3, "three");
    m.insert (4, std::string (40000, 'L'));
    EXPECT_TRUE (m.commit());
    return fs.files()["/datafile.edb"];
}

struct Case
{
    const char* what;
    std::function<void (Bytes&)> damage;
    int32_t error;
};

/** Opens, reads every row, inserts and commits; the error must be reported somewhere on the way
    and the file must not have grown worse than the damage itself (nothing is "repaired"). */
template <typename Store>
void expectRefused (const Case& c, const Bytes& sound, const std::string& path, const char* options, size_t mayChange)
{
    SCOPED_TRACE (c.what);
    Bytes file = sound;
    c.damage (file);
    EngineScope engine;
    RecordingFileSystem fs ({ { path, file } });
    const UseFileSystem use (fs);
    Store store (engine.context, path, options);
    bool refused = ! store.open();
    if (! refused)
    {
        const auto rows = store.rows();
        refused = ! engine.codes.empty();
        std::pair<uint32_t, uint32_t> where;
        if (! refused) refused = ! store.tryInsert (77, "x", &where);
        if (! refused) refused = ! store.commit();
    }
    store.close();
    EXPECT_TRUE (refused);
    EXPECT_TRUE (engine.reported (c.error)) << (engine.codes.empty() ? 0 : engine.codes.back());
    // Nothing is "repaired": past the first mayChange bytes (the page file's header, which a
    // successful open stamps) the file is exactly as damaged as it came, and no larger.
    auto after = fs.files()[path];
    EXPECT_EQ (after.size(), file.size());
    if (file.size() > mayChange && after.size() >= file.size())
        EXPECT_EQ (Bytes (after.begin() + std::ptrdiff_t (mayChange), after.begin() + std::ptrdiff_t (file.size())),
                   Bytes (file.begin() + std::ptrdiff_t (mayChange), file.end()));
    else
        EXPECT_EQ (after, file);
}
}

TEST (MalformedFile, PageFilesAreRefused)
{
    const Bytes sound = soundPageFile();
    ASSERT_EQ (sound.size(), 4 * P);   // header, root, two data pages
    const size_t root = 1 * P + PH, data = 2 * P + PH;
    const Case cases[] = {
        { "shorter than its header", [] (Bytes& b) { b.resize (100); }, EDB_ERR_FILE_IO },
        // A file cut short holds fewer pages than its header counts: refused at the open.
        { "cut inside a data page", [] (Bytes& b) { b.resize (3 * P + 1000); }, EDB_ERR_FILE_DAMAGED },
        { "data page missing", [] (Bytes& b) { b.resize (3 * P); }, EDB_ERR_FILE_DAMAGED },
        { "page count 0", [] (Bytes& b) { putU32 (b, 12, 0); }, EDB_ERR_FILE_DAMAGED },
        { "page count beyond any file", [] (Bytes& b) { putU32 (b, 12, 0x3FFFFFF); }, EDB_ERR_FILE_DAMAGED },
        { "page count past the file's pages and its chain's reserved page", [] (Bytes& b) { putU32 (b, 12, 6); }, EDB_ERR_FILE_DAMAGED },
        { "more chains than the directory holds", [] (Bytes& b) { putU32 (b, 8, 1000); }, EDB_ERR_FILE_DAMAGED },
        { "first page past the end", [] (Bytes& b) { putU32 (b, 28 + 8, 4000); }, EDB_ERR_FILE_DAMAGED },
        { "chain entry numbered wrong", [] (Bytes& b) { putU32 (b, 28, 5); }, EDB_ERR_FILE_DAMAGED },
        { "unknown state", [] (Bytes& b) { putU32 (b, 16, 9); }, EDB_ERR_FILE_DAMAGED },
        { "page names another page", [] (Bytes& b) { putU32 (b, 2 * P + 4, 3); }, EDB_ERR_FILE_DAMAGED },
        { "page of an unknown chain", [] (Bytes& b) { putU32 (b, 2 * P + 8, 7); }, EDB_ERR_FILE_DAMAGED },
        { "link past the end", [] (Bytes& b) { putU32 (b, 2 * P + 12, 5000); }, EDB_ERR_FILE_DAMAGED },
        { "chain loops back", [] (Bytes& b) { putU32 (b, 3 * P + 12, 2); }, EDB_ERR_FILE_DAMAGED },
        { "chain loops onto itself", [] (Bytes& b) { putU32 (b, 2 * P + 12, 2); }, EDB_ERR_FILE_DAMAGED },
        { "needs recovery and its chain loops", [] (Bytes& b) { putU32 (b, 16, 4); putU32 (b, 3 * P + 12, 2); }, EDB_ERR_FILE_DAMAGED },
        { "root's first data page past the end", [root] (Bytes& b) { putU32 (b, root + 20, 900); }, EDB_ERR_FILE_DAMAGED },
        { "root of the wrong kind", [root] (Bytes& b) { putU32 (b, root, (1u << 29) | (1u << 26)); }, EDB_ERR_FILE_DAMAGED },
        { "directory larger than the root", [root] (Bytes& b) { putU16 (b, root + 14, 5000); }, EDB_ERR_FILE_DAMAGED },
        { "directory entry past the end",
          [root] (Bytes& b) { putU16 (b, root + 14, 1); putU16 (b, root + 32, 1); putU32 (b, root + 36, 999u << 3); },
          EDB_ERR_FILE_DAMAGED },
        { "more slots than a page holds", [data] (Bytes& b) { putU32 (b, data, (getU32 (b, data) & ~0x1FFFu) | 3000); }, EDB_ERR_FILE_DAMAGED },
        { "slot offset past the data end", [data] (Bytes& b) { putU16 (b, data + PAYLOAD - 6, 4000); }, EDB_ERR_FILE_DAMAGED },
        { "data end past the payload", [data] (Bytes& b) { putU16 (b, data + 6, 4080); }, EDB_ERR_FILE_DAMAGED },
        { "live count above the slots", [data] (Bytes& b) { putU32 (b, data, getU32 (b, data) | (0x1FFFu << 13)); }, EDB_ERR_FILE_DAMAGED },
        { "string longer than its record", [data] (Bytes& b) { b[data + 16 + 8] = 0; putU32 (b, data + 16 + 8, 60000u << 8); }, EDB_ERR_FILE_DAMAGED },
        { "short string past the record", [data] (Bytes& b) { b[data + 16 + 8] = 255; b[data + 16 + 9 + 1000] = 0; putU16 (b, data + PAYLOAD - 8, 4); }, EDB_ERR_FILE_DAMAGED },
    };
    for (const auto& c : cases) expectRefused<PageStore> (c, sound, "/export.tdb", "PAGESZ=4096,NBUFS=16", P);
}

TEST (MalformedFile, AHeaderCountingPagesTheFileHasNotGotIsRefusedAndTheFileLeftAsItWas)
{
    // One page (the header, page size 4096, no chains, closed cleanly) that claims 524 200
    // pages: opening it must not write the new chain's first page 2 GiB into the file. A real
    // file, where such a write would only make it sparse.
    const tvtest::TempFolder dir;
    const auto path = dir.file ("export.tdb");
    Bytes header (P, 0);
    putU32 (header, 4, uint32_t (P));
    putU32 (header, 12, 524200);
    putU32 (header, 16, 5);
    putU64 (header, 20, 7);
    std::ofstream (path, std::ios::binary).write (reinterpret_cast<const char*> (header.data()), std::streamsize (header.size()));
    {
        EngineScope engine;
        PageStore ps (engine.context, path);
        EXPECT_FALSE (ps.open());
        EXPECT_EQ (engine.takeError(), EDB_ERR_FILE_DAMAGED);
    }
    std::ifstream in (path, std::ios::binary);
    const Bytes after ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    EXPECT_EQ (after, header);
    tvtest::saveArtifact (path);

    // The same header counting its one page is a sound empty file.
    putU32 (header, 12, 1);
    std::ofstream (path, std::ios::binary).write (reinterpret_cast<const char*> (header.data()), std::streamsize (header.size()));
    EngineScope engine;
    PageStore ps (engine.context, path);
    EXPECT_TRUE (ps.open()) << engine.takeError();
}

TEST (MalformedFile, MemoryStoreFilesAreRefused)
{
    const Bytes sound = soundMemoryFile();
    const size_t chunk = 20;                         // the small chunk
    const uint32_t smallLength = getU32 (sound, chunk);
    const size_t large = chunk + smallLength;        // the large chunk
    ASSERT_EQ (getU32 (sound, 0), 2u);
    const Case cases[] = {
        { "10-byte header", [] (Bytes& b) { b.resize (10); }, EDB_ERR_FILE_DAMAGED },
        { "cut inside the large chunk", [large] (Bytes& b) { b.resize (large + 100); }, EDB_ERR_FILE_DAMAGED },
        { "end offset past the file", [] (Bytes& b) { putU32 (b, 12, getU32 (b, 12) + 4); }, EDB_ERR_FILE_DAMAGED },
        { "four billion chunks", [] (Bytes& b) { putU32 (b, 0, 0xFFFFFFFF); }, EDB_ERR_FILE_DAMAGED },
        { "one chunk more than written", [] (Bytes& b) { putU32 (b, 0, 3); }, EDB_ERR_FILE_DAMAGED },
        { "chunk length 0", [] (Bytes& b) { putU32 (b, 20, 0); }, EDB_ERR_FILE_DAMAGED },
        { "chunk length past the end", [] (Bytes& b) { putU32 (b, 20, 0x7FFFFFF0); }, EDB_ERR_FILE_DAMAGED },
        { "chunk length not a multiple of 4", [] (Bytes& b) { putU32 (b, 20, getU32 (b, 20) - 2); }, EDB_ERR_FILE_DAMAGED },
        { "chunk index past the count", [] (Bytes& b) { putU32 (b, 28, (9u << 6) | (getU32 (b, 28) & 0x3F)); }, EDB_ERR_FILE_DAMAGED },
        { "two chunks with one index", [large] (Bytes& b) { putU32 (b, large + 8, getU32 (b, large + 8) & 0x3F); }, EDB_ERR_FILE_DAMAGED },
        { "65 slots used", [] (Bytes& b) { putU32 (b, 32, 65u << 16); }, EDB_ERR_FILE_DAMAGED },
        { "free count that does not match", [] (Bytes& b) { putU32 (b, 32, (3u << 16) | (2u << 23)); }, EDB_ERR_FILE_DAMAGED },
        { "allocated bit beyond the used slots", [] (Bytes& b) { putU32 (b, 40, 0xF); }, EDB_ERR_FILE_DAMAGED },
        { "slot offset past the data end", [] (Bytes& b) { putU16 (b, 56 + 4, 9000); }, EDB_ERR_FILE_DAMAGED },
        { "slot offsets out of order", [] (Bytes& b) { putU16 (b, 56 + 2, 164); }, EDB_ERR_FILE_DAMAGED },
        { "slot offset inside the header", [] (Bytes& b) { putU16 (b, 56, 100); }, EDB_ERR_FILE_DAMAGED },
        { "data end past the chunk", [] (Bytes& b) { putU16 (b, 36, 0xFFFC); }, EDB_ERR_FILE_DAMAGED },
        { "string longer than its slot", [] (Bytes& b) { b[20 + 164 + 8] = 0xFF; }, EDB_ERR_FILE_DAMAGED },
        { "long string past the chunk", [] (Bytes& b) { putU32 (b, 20 + 164 + 8, 50000u << 8); }, EDB_ERR_FILE_DAMAGED },
        { "large record's string past its chunk", [large] (Bytes& b) { putU32 (b, large + 12 + 8, 0x00FFFF00u); }, EDB_ERR_FILE_DAMAGED },
        { "large chunk shorter than a record", [large] (Bytes& b) { putU32 (b, large, 12); }, EDB_ERR_FILE_DAMAGED },
        { "version 9", [] (Bytes& b) { putU16 (b, 8, 9); }, EDB_ERR_FILE_VERSION },
        { "generation at its limit", [] (Bytes& b) { putU32 (b, 4, 0xFFFFFFFE); }, EDB_ERR_FILE_DAMAGED },
    };
    for (const auto& c : cases) expectRefused<MemStore> (c, sound, "/datafile.edb", "", 0);

    // With checksums on, a damaged record is caught even where its structure still holds.
    Bytes changed = sound;
    changed[20 + 164 + 9] ^= 0x20;
    EngineScope engine;
    RecordingFileSystem fs ({ { "/datafile.edb", changed } });
    const UseFileSystem use (fs);
    MemStore m (engine.context, "/datafile.edb", "VALIDATE=T");
    EXPECT_FALSE (m.open());
    EXPECT_EQ (engine.takeError(), EDB_ERR_CHECKSUM);
}

TEST (MalformedFile, AFailedReadIsNeverTakenForAnEmptyFile)
{
    // Treating a read error as "nothing there" would start a new file over the old one.
    const Bytes memory = soundMemoryFile();
    const Bytes pages = soundPageFile();
    for (int64_t readsBefore : { 0, 1, 2 })
    {
        SCOPED_TRACE (readsBefore);
        {
            EngineScope engine;
            RecordingFileSystem fs ({ { "/datafile.edb", memory } });
            const UseFileSystem use (fs);
            MemStore m (engine.context, "/datafile.edb", "");
            fs.failReadsAfter (readsBefore);
            EXPECT_FALSE (m.open());
            EXPECT_EQ (engine.takeError(), EDB_ERR_FILE_IO);
            EXPECT_EQ (fs.files()["/datafile.edb"], memory);
        }
        {
            EngineScope engine;
            RecordingFileSystem fs ({ { "/export.tdb", pages } });
            const UseFileSystem use (fs);
            PageStore ps (engine.context, "/export.tdb");
            fs.failReadsAfter (readsBefore);
            if (ps.open())
            {
                EXPECT_LT (ps.rows().size(), 6u);             // a page that cannot be read ends the scan ...
            }
            EXPECT_TRUE (engine.reported (EDB_ERR_FILE_IO));  // ... with an error
            ps.close();
            const auto after = fs.files()["/export.tdb"];
            EXPECT_EQ (Bytes (after.begin() + std::ptrdiff_t (P), after.end()), Bytes (pages.begin() + std::ptrdiff_t (P), pages.end()));
            EXPECT_EQ (getU32 (after, 12), getU32 (pages, 12));   // the header still describes the old file
        }
    }
}

TEST (MalformedFile, CountsThatLieNeverLetAChangeWriteOutsideItsPage)
{
    // Rows 0-2 on page 2, 3-5 on page 3; row 0 deleted in a later update, so page 2 is
    // registered in the root's free-space directory and the next insert looks there first.
    Bytes sound;
    {
        EngineScope engine;
        RecordingFileSystem fs;
        const UseFileSystem use (fs);
        PageStore ps (engine.context, "/export.tdb");
        ASSERT_TRUE (ps.open());
        for (int i = 0; i < 6; ++i) ps.insert (i, std::string (1000, char ('a' + i)));
        ASSERT_TRUE (ps.commit());
        ASSERT_TRUE (ps.remove (ps.positions().at (0)));
        ASSERT_TRUE (ps.commit());
        ASSERT_EQ (ps.positions().at (3).first, 3u);
        ps.close();
        sound = fs.files()["/export.tdb"];
    }
    const size_t root = 1 * P + PH, data = 2 * P + PH;
    ASSERT_EQ (getU16 (sound, root + 14), 1u);           // one directory entry: page 2
    struct Change { const char* what; std::function<void (Bytes&)> damage; std::function<bool (PageStore&)> change; };
    const Change changes[] = {
        { "free bytes beyond the room of a registered page",
          [data] (Bytes& b) { putU16 (b, data + 4, 0xFFFF); },
          [] (PageStore& ps) { std::pair<uint32_t, uint32_t> w; return ps.tryInsert (50, std::string (3000, 'z'), &w); } },
        { "a root whose counts promise an entry it has not got",
          [root] (Bytes& b) { putU16 (b, root + 14, uint16_t ((4056 - 40) / 4)); putU16 (b, root + 34, 0x1FFF); },
          [] (PageStore& ps) { return ps.remove (ps.positions().at (3)); } },
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        Bytes file = sound;
        c.damage (file);
        EngineScope engine;
        RecordingFileSystem fs ({ { "/export.tdb", file } });
        const UseFileSystem use (fs);
        PageStore ps (engine.context, "/export.tdb");
        ASSERT_TRUE (ps.open());                          // the damage is met only by the change
        EXPECT_FALSE (c.change (ps));
        EXPECT_TRUE (engine.reported (EDB_ERR_FILE_DAMAGED));
        ps.commit();                                      // whatever it answers, nothing is rewritten:
        ps.close();
        const auto after = fs.files()["/export.tdb"];
        EXPECT_EQ (Bytes (after.begin() + std::ptrdiff_t (P), after.end()), Bytes (file.begin() + std::ptrdiff_t (P), file.end()));
    }
}
