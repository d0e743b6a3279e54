/*
 * Tests the chunked store file behind MemStore. It has a 20-byte file header: chunk count at 0,
 * committed generation at 4, end offset at 12 and size limit at 16. Chunks follow, each starting
 * with its length, generation, slot counts, data end, allocated and changed slot bits, and 16-bit
 * slot offsets from 36, with records from offset 164. A commit writes changed chunks and syncs,
 * then writes the header and syncs; opening undoes any chunk whose generation is above the
 * committed one. The tests also cover large records, slot reuse across generations, refused
 * headers, checksums, defragmentation, failed writes and the size limit.
 */
#include "cellar/engine/mmap.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "cellar/engine/edb_storage_errors.h"
#include "cellar/engine/tests/StoreFixtures.h"

using namespace storagetest;
using platform::testing::RecordingFileSystem;

TEST (MemoryStore, NewFileFirstChunkAndReopen)
{
    EngineScope engine;
    RecordingFileSystem fs;
    const UseFileSystem use (fs);
    MemStore m (engine.context, "/datafile.edb", "VALIDATE=T,FILESZ=1000000");
    ASSERT_TRUE (m.open());
    // A new file gets only the 20-byte header at open, with no chunks, and the FILESZ limit is
    // stored in it.
    EXPECT_EQ (fs.files()["/datafile.edb"], (Bytes { 0, 0, 0, 0,  0, 0, 0, 0,  8, 0,  0, 0,  20, 0, 0, 0,  0x40, 0x42, 0x0F, 0 }));

    const auto where = m.insert (1, "abc");                 // a 12-byte record
    EXPECT_EQ (where, std::make_pair (0u, 0u));
    ASSERT_TRUE (mmap_commit (m.s));
    const auto file = fs.files()["/datafile.edb"];
    // 164 bytes of chunk header and slot table plus 64 twelve-byte records make 932 bytes, so the
    // file is 20 + 932 = 952 bytes after the first commit.
    const uint32_t chunkLength = 64 * 12 + 164;
    ASSERT_EQ (file.size(), 20u + chunkLength);
    EXPECT_EQ (getU32 (file, 0), 1u);                       // chunks
    EXPECT_EQ (getU32 (file, 4), 1u);                       // committed generation
    EXPECT_EQ (getU32 (file, 12), 20u + chunkLength);       // end offset
    EXPECT_EQ (getU32 (file, 16), 1000000u);
    EXPECT_EQ (getU32 (file, 20), chunkLength);
    EXPECT_EQ (getU32 (file, 20 + 4), 1u);                  // chunk generation
    EXPECT_EQ (getU32 (file, 20 + 12), 1u << 16);           // one slot used, none free
    EXPECT_EQ (getU16 (file, 20 + 16), 164u + 12);          // data end
    EXPECT_EQ (getU32 (file, 20 + 20), 1u);                 // allocated bit of slot 0
    EXPECT_EQ (getU16 (file, 20 + 36), 164u);               // slot 0's offset
    // Record bytes start at chunk offset 164, and the id sits 4 bytes into the record.
    EXPECT_EQ (file[20 + 164 + 4], 1);                      // the record's id
    saveBytesArtifact ("datafile.edb", file);

    m.insert (2, "second");
    ASSERT_TRUE (mmap_commit (m.s));
    m.close();
    ASSERT_TRUE (m.open());
    EXPECT_EQ (m.rows(), (std::map<int32_t, std::string> { { 1, "abc" }, { 2, "second" } }));
    int64_t info = 0;
    ASSERT_TRUE (mmap_info (m.s, 8, &info));
    // After reopening, the last chunk still reports its full length, so record 3 goes into it
    // rather than into a new chunk.
    EXPECT_EQ (info, chunkLength);                          // the chunk is still open to appends
    m.insert (3, "third");                                   // appends behind the reopened chunk
    ASSERT_TRUE (mmap_commit (m.s));
    m.close();
    ASSERT_TRUE (m.open());
    EXPECT_EQ (m.rows().size(), 3u);
}

TEST (MemoryStore, LargeRecordGetsItsOwnChunk)
{
    EngineScope engine;
    RecordingFileSystem fs;
    const UseFileSystem use (fs);
    MemStore m (engine.context, "/x.edb");
    ASSERT_TRUE (m.open());
    uint32_t chunk = 9, slot = 9;
    // Both outputs start at 9 so the test sees them overwritten; a 40000-byte record takes a chunk
    // of its own, with the record in slot 0.
    uint8_t* r = mmap_alloc (m.s, 40000, &chunk, &slot);
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (slot, 0u);
    EXPECT_EQ (mmap_record (m.s, chunk, 0), r);
    // The record sits 12 bytes into the chunk's bytes, which is why the chunk length read back
    // below is 40012.
    EXPECT_EQ (r, m.s->chunks[chunk]->bytes.data() + 12);
    ASSERT_TRUE (mmap_commit (m.s));
    const auto file = fs.files()["/x.edb"];
    EXPECT_EQ (getU32 (file, 20), 40012u);
    EXPECT_EQ (getU32 (file, 28) & 0x3F, 0x20u);            // large, not deleted
    ASSERT_TRUE (mmap_free (m.s, chunk, 0));
    ASSERT_TRUE (mmap_commit (m.s));
    m.close();
    ASSERT_TRUE (m.open());
    uint32_t c2 = 0, s2 = 0;
    EXPECT_EQ (mmap_next (m.s, &c2, &s2), nullptr);          // deleted large chunk: no record
    // 39000 bytes fit in the 40000-byte room the deleted large chunk left, so the same chunk
    // number comes back.
    EXPECT_NE (mmap_alloc (m.s, 39000, &c2, &s2), nullptr);  // and its room is reused
    EXPECT_EQ (c2, chunk);
}

TEST (MemoryStore, FreedSlotIsReusedOnlyInALaterGeneration)
{
    EngineScope engine;
    RecordingFileSystem fs;
    const UseFileSystem use (fs);
    MemStore m (engine.context, "/x.edb");
    ASSERT_TRUE (m.open());
    for (int i = 0; i < 64; ++i) m.insert (i, "row");        // fills chunk 0
    ASSERT_TRUE (mmap_commit (m.s));
    ASSERT_TRUE (mmap_free (m.s, 0, 5));
    for (int i = 100; i < 164; ++i)                           // fills chunk 1; slot 5 is changed in this generation
        EXPECT_NE (m.insert (i, "new"), std::make_pair (0u, 5u));
    ASSERT_TRUE (mmap_commit (m.s));
    EXPECT_EQ (m.insert (200, "new"), std::make_pair (0u, 5u));   // next generation: the hole is reused
    ASSERT_TRUE (mmap_commit (m.s));
    m.close();
    ASSERT_TRUE (m.open());
    const auto rows = m.rows();
    // 63 rows left in chunk 0, 64 in chunk 1, and row 200 in the reused slot make 128.
    EXPECT_EQ (rows.size(), 128u);
    EXPECT_EQ (rows.count (5), 0u);
    EXPECT_EQ (rows.at (200), "new");
}

TEST (MemoryStore, CrashBeforeTheHeaderUndoesTheUnfinishedCommit)
{
    EngineScope engine;
    RecordingFileSystem fs;
    const UseFileSystem use (fs);
    MemStore m (engine.context, "/x.edb");
    ASSERT_TRUE (m.open());
    for (int i = 0; i < 3; ++i) m.insert (i, "kept");
    ASSERT_TRUE (mmap_commit (m.s));
    // Operations recorded so far, so the kinds checked below belong to the second commit only.
    const auto before = fs.operations().size();
    ASSERT_TRUE (mmap_free (m.s, 0, 1));                      // delete row 1
    m.insert (7, "lost");                                     // and insert row 7
    ASSERT_TRUE (mmap_commit (m.s));
    // The chunk, a sync, then the header and a sync: the header never reaches the disk first.
    using Op = RecordingFileSystem::OpKind;
    std::vector<Op> kinds;
    for (size_t i = before; i < fs.operations().size(); ++i) kinds.push_back (fs.operations()[i].kind);
    ASSERT_EQ (kinds, (std::vector<Op> { Op::write, Op::sync, Op::write, Op::sync }));
    // The second write lands at offset 0, the file header.
    EXPECT_EQ (fs.operations()[before + 2].offset, 0);
    m.close();

    RecordingFileSystem crashed (fs.crashAfter (before + 1));  // the chunk reached the disk, the header did not
    const UseFileSystem use2 (crashed);
    // On open, the chunk's generation is above the header's committed one, so the delete of row 1
    // and the insert of row 7 are both undone and the chunk is rewritten.
    ASSERT_TRUE (m.open());
    EXPECT_EQ (m.rows(), (std::map<int32_t, std::string> { { 0, "kept" }, { 1, "kept" }, { 2, "kept" } }));
    const auto file = crashed.files()["/x.edb"];
    EXPECT_EQ (getU32 (file, 20 + 4), 0u);                    // rewritten with generation 0
    EXPECT_EQ (getU32 (file, 20 + 28), 0u);                   // no changed bits left
    EXPECT_EQ (getU32 (file, 20 + 12), (4u << 16) | (1u << 23));   // slot 3 stays, free
    m.close();
    ASSERT_TRUE (m.open());                                   // the rewritten chunk passes its checksum
    EXPECT_EQ (m.rows().size(), 3u);
}

TEST (MemoryStore, UnfinishedCommitIsUndoneEvenWhenItsNewRecordNeverReachedTheDisk)
{
    EngineScope engine;
    RecordingFileSystem fs;
    const UseFileSystem use (fs);
    MemStore m (engine.context, "/x.edb");
    ASSERT_TRUE (m.open());
    m.insert (0, "aaaa");
    m.insert (1, "bbbb");
    m.insert (2, "cccc");
    ASSERT_TRUE (m.commit());
    ASSERT_TRUE (m.remove ({ 0, 1 }));
    ASSERT_TRUE (m.commit());
    const Bytes committed = fs.files()["/x.edb"];
    m.insert (8, std::string (40000, 'L'));                      // closes the first chunk to appends
    ASSERT_EQ (m.insert (9, "zzzz"), std::make_pair (0u, 1u));   // so the freed slot is reused
    ASSERT_TRUE (m.commit());
    m.close();

    // As a crash inside that last commit can leave it: the first chunk's first sector (its
    // header and slot bits) written, the file header not, and the reused slot still holding old
    // or random bytes; here a string header claiming far more than the slot's room.
    Bytes file = fs.files()["/x.edb"];
    // Restores the first 20 bytes, the file header, from the last committed file, as if the crash
    // came before the header write.
    std::copy (committed.begin(), committed.begin() + 20, file.begin());
    ASSERT_GT (getU32 (file, 20 + 4), getU32 (file, 4));    // it carries the unfinished generation
    // Slot offsets are 16-bit values from chunk offset 36, so slot 1's offset is read at 36 + 2;
    // adding 20 gives the record's file offset.
    const size_t record = 20 + getU16 (file, 20 + 36 + 2);
    putU32 (file, record + 8, (60000u << 8) | 0x40);
    RecordingFileSystem crashed ({ { "/x.edb", file } });
    const UseFileSystem use2 (crashed);
    // Opening must undo by generation without trusting the reused record's contents, so rows 0 and
    // 2 of the committed state come back.
    ASSERT_TRUE (m.open()) << engine.takeError();
    EXPECT_EQ (m.rows(), (Rows { { 0, "aaaa" }, { 2, "cccc" } }));
    m.close();
    ASSERT_TRUE (m.open());
    EXPECT_EQ (m.rows().size(), 2u);
}

TEST (MemoryStore, RefusedHeaders)
{
    struct Case { const char* what; Bytes file; int32_t error; };
    // A 20-byte header whose end offset matches its length but whose field at offset 8 holds 7;
    // the second case, a 10-byte file, is shorter than any header.
    Bytes v7 (20, 0);
    putU16 (v7, 8, 7);
    putU32 (v7, 12, 20);
    const Case cases[] = { { "version 7", v7, EDB_ERR_FILE_VERSION },
                           { "10 bytes", Bytes (10, 0), EDB_ERR_FILE_DAMAGED } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineScope engine;
        RecordingFileSystem fs ({ { "/x.edb", c.file } });
        const UseFileSystem use (fs);
        MemStore m (engine.context, "/x.edb");
        EXPECT_FALSE (m.open());
        EXPECT_EQ (engine.takeError(), c.error);
        EXPECT_EQ (fs.files()["/x.edb"], c.file);             // nothing written
    }
}

TEST (MemoryStore, ChecksumCatchesAChangedRecordByte)
{
    EngineScope engine;
    RecordingFileSystem fs;
    const UseFileSystem use (fs);
    {
        MemStore m (engine.context, "/x.edb");
        ASSERT_TRUE (m.open());
        m.insert (1, "abc");
        ASSERT_TRUE (mmap_commit (m.s));
    }
    auto file = fs.files()["/x.edb"];
    file[20 + 164 + 9] ^= 0x01;                              // one byte of the name
    RecordingFileSystem changed ({ { "/x.edb", file } });
    const UseFileSystem use2 (changed);
    MemStore m (engine.context, "/x.edb");
    EXPECT_FALSE (m.open());
    EXPECT_EQ (engine.takeError(), EDB_ERR_CHECKSUM);
    MemStore unchecked (engine.context, "/x.edb", "");       // without VALIDATE it loads
    EXPECT_TRUE (unchecked.open());
}

TEST (MemoryStore, DefragmentationPacksRowsIntoFullChunks)
{
    EngineScope engine;
    RecordingFileSystem fs;
    const UseFileSystem use (fs);
    MemStore m (engine.context, "/lib/datafile.edb", "VALIDATE=T,COMMITCLOSE=T");
    ASSERT_TRUE (m.open());
    std::vector<std::pair<uint32_t, uint32_t>> where;
    for (int i = 0; i < 130; ++i) where.push_back (m.insert (i, "r" + std::to_string (i)));
    ASSERT_TRUE (mmap_commit (m.s));
    // Frees every fifth row, i = 0, 5, ..., 125: 26 rows, leaving 104.
    for (int i = 0; i < 130; i += 5) ASSERT_TRUE (mmap_free (m.s, where[size_t (i)].first, where[size_t (i)].second));
    ASSERT_TRUE (mmap_commit (m.s));
    m.close();

    bool needed = false;
    ASSERT_TRUE (mmap_defrag_needed (engine.context, "/lib/datafile.edb", 20, &needed));
    // The two calls pin the boundary: with 26 of 130 slots free (20 percent), threshold 20 reports
    // a defragmentation is needed and 21 does not.
    EXPECT_TRUE (needed);                                     // 26 free of 130 slots
    ASSERT_TRUE (mmap_defrag_needed (engine.context, "/lib/datafile.edb", 21, &needed));
    EXPECT_FALSE (needed);

    fs.files();
    // Copies the live rows into MasterData.tmp beside the store file and renames it over; the loop
    // checks the store file is never removed along the way.
    ASSERT_TRUE (mmap_defrag_replace (engine.context, "/lib/datafile.edb", "MasterData.tmp"));
    EXPECT_FALSE (fs.exists ("/lib/MasterData.tmp"));         // renamed over the store file, beside it
    bool sawRename = false;
    for (const auto& op : fs.operations())
    {
        EXPECT_FALSE (op.kind == RecordingFileSystem::OpKind::remove && op.path == "/lib/datafile.edb");
        if (op.kind == RecordingFileSystem::OpKind::rename && op.path2 == "/lib/datafile.edb") sawRename = true;
    }
    EXPECT_TRUE (sawRename);

    const auto file = fs.files()["/lib/datafile.edb"];
    EXPECT_EQ (getU32 (file, 0), 2u);                         // 104 rows: 64 + 40
    const uint32_t first = getU32 (file, 20);
    // The first chunk holds 64 used slots and none free; the second, found at 20 plus the first
    // chunk's length, holds the other 40.
    EXPECT_EQ (getU32 (file, 20 + 12), 64u << 16);
    EXPECT_EQ (getU16 (file, 20 + 16), 0u);                   // closed
    EXPECT_EQ (getU32 (file, 20 + first + 12), 40u << 16);
    EXPECT_NE (getU16 (file, 20 + first + 16), 0u);           // the last one stays open
    EXPECT_EQ (getU32 (file, 20 + first + 4), 0u);

    ASSERT_TRUE (m.open()) << engine.takeError();
    const auto rows = m.rows();
    EXPECT_EQ (rows.size(), 104u);
    EXPECT_EQ (rows.count (5), 0u);
    EXPECT_EQ (rows.at (129), "r129");
    // Chunk 1 is still open, so the new row lands there instead of in a third chunk.
    EXPECT_EQ (m.insert (500, "x").first, 1u);                 // appended to the open chunk
    ASSERT_TRUE (mmap_commit (m.s));
    m.close();
    // Copying the store onto its own path is refused.
    EXPECT_FALSE (mmap_defrag_copy (engine.context, "/lib/datafile.edb", "/lib/datafile.edb"));
}

TEST (MemoryStore, FailedCommitWriteUndoesTheGenerationInMemoryAndOnDisk)
{
    EngineScope engine;
    RecordingFileSystem fs;
    const UseFileSystem use (fs);
    MemStore m (engine.context, "/x.edb");
    ASSERT_TRUE (m.open());
    for (int i = 0; i < 3; ++i) m.insert (i, "kept");
    ASSERT_TRUE (m.commit());
    ASSERT_TRUE (m.remove ({ 0, 1 }));
    m.insert (9, "lost");
    fs.failOneWrite (1);                                       // the chunk reaches the file, the header does not
    engine.takeError();
    EXPECT_FALSE (m.commit());
    EXPECT_EQ (engine.takeError(), EDB_ERR_FILE_IO);
    const Rows committed { { 0, "kept" }, { 1, "kept" }, { 2, "kept" } };
    // The failed commit restores memory to rows 0..2: both the delete of row 1 and the insert of
    // row 9 are undone.
    EXPECT_EQ (m.rows(), committed);
    const auto file = fs.files()["/x.edb"];
    EXPECT_EQ (getU32 (file, 20 + 4), 0u);                     // the undone chunk was written back
    // The store stays usable: the next commit writes and survives a reopen.
    m.insert (10, "next");
    ASSERT_TRUE (m.commit());
    m.close();
    ASSERT_TRUE (m.open());
    auto expected = committed;
    expected[10] = "next";
    EXPECT_EQ (m.rows(), expected);
}

TEST (MemoryStore, SizeLimitRefusesANewChunk)
{
    EngineScope engine;
    RecordingFileSystem fs;
    const UseFileSystem use (fs);
    // The first commit leaves 952 bytes, and each row then gets a commit of its own. Once chunk
    // 0's 64 slots are used, a second chunk of the first's length would bring the file to 1884
    // bytes, past 1200, so the insert fails with EDB_ERR_FULL.
    MemStore m (engine.context, "/x.edb", "VALIDATE=T,FILESZ=1200");
    ASSERT_TRUE (m.open());
    Rows committed;
    bool full = false;
    for (int i = 0; i < 200 && ! full; ++i)
    {
        std::pair<uint32_t, uint32_t> where;
        if (! m.tryInsert (i, "abc", &where)) { full = true; break; }
        ASSERT_TRUE (m.commit());
        committed[i] = "abc";
    }
    ASSERT_TRUE (full);
    EXPECT_EQ (engine.takeError(), EDB_ERR_FULL);
    EXPECT_LE (fs.files()["/x.edb"].size(), 1200u);
    m.close();
    ASSERT_TRUE (m.open());
    // The refused insert leaves every committed row intact across a reopen.
    EXPECT_EQ (m.rows(), committed);
}
