#include "cellar/engine/pers.h"

#include <gtest/gtest.h>

#include "cellar/engine/edb_storage_errors.h"
#include "cellar/engine/tests/StoreFixtures.h"
#include "platform/testing/TestSupport.h"

using namespace storagetest;
using platform::testing::RecordingFileSystem;

namespace
{
uint32_t word0 (const uint8_t* p) { return edb_le_U32 (p); }
uint32_t slotsUsed (const uint8_t* p) { return word0 (p) & 0x1FFF; }
uint32_t live (const uint8_t* p) { return (word0 (p) >> 13) & 0x1FFF; }
uint32_t freeBytes (const uint8_t* p) { return edb_le_U16 (p + 4); }
constexpr uint32_t PAYLOAD = 4096 - 24;
}

TEST (PersistentStore, RootThenFirstDataPageOnANewFile)
{
    EngineScope engine;
    RecordingFileSystem fs;
    const UseFileSystem use (fs);
    PageStore ps (engine.context, "/export.tdb");
    ASSERT_TRUE (ps.open());
    EXPECT_EQ (ps.s->rootPage, 1u);
    const auto where = ps.insert (1, "abc");
    EXPECT_EQ (where, std::make_pair (2u, 0u));          // the root's reserved successor
    ASSERT_TRUE (ps.commit());
    ASSERT_TRUE (ps.s->fillPage == where.first);
    const auto file = fs.files()["/export.tdb"];
    const size_t root = 4096 * 1 + 24, data = 4096 * size_t (where.first) + 24;
    EXPECT_EQ (getU32 (file, root) >> 29, 3u);            // root kind
    EXPECT_EQ (getU32 (file, root + 16), 1u);             // its own page number
    EXPECT_EQ (getU32 (file, root + 20), where.first);    // the first data page
    EXPECT_EQ (getU16 (file, root + 12), (4056u - 40) / 4);
    EXPECT_EQ (getU32 (file, data) >> 29, 1u);
    EXPECT_EQ (file[data + 16 + 4], 1);                   // the record at payload + 16: its id
    EXPECT_EQ (getU16 (file, data + PAYLOAD - 6), 0u);    // slot 0's offset entry
    EXPECT_EQ (getU16 (file, data + PAYLOAD - 4), 1u);    // present bit of slot 0
    EXPECT_EQ (getU16 (file, data + 4), 4056u - 12 - 6);  // free bytes: one 12-byte record and a slot group
    saveBytesArtifact ("export.tdb", file);
}

TEST (PersistentStore, SlotDirectoryCostsAndTooLargeRecords)
{
    EngineScope engine;
    RecordingFileSystem fs;
    const UseFileSystem use (fs);
    PageStore ps (engine.context, "/export.tdb");
    ASSERT_TRUE (ps.open());
    uint32_t page = 0;
    std::vector<uint32_t> freeAfter;
    for (int i = 0; i < 17; ++i)
    {
        page = ps.insert (i, "abc").first;                // 12 bytes each, one page
        freeAfter.push_back (freeBytes (ps.payload (page)));
    }
    EXPECT_EQ (freeAfter[0], 4056u - 18);
    for (size_t i = 1; i < 16; ++i) EXPECT_EQ (freeAfter[i - 1] - freeAfter[i], 14u) << i;   // 2 + 12
    EXPECT_EQ (freeAfter[15] - freeAfter[16], 18u);       // the 17th opens a new group: 6 + 12
    EXPECT_EQ (edb_le_U16 (ps.payload (page) + PAYLOAD - 36 - 6), 16u * 12);   // slot 16's offset in group 1

    uint32_t p = 0, s = 0;
    engine.takeError();
    EXPECT_EQ (pers_alloc (ps.s, 4052, &p, &s), nullptr);
    EXPECT_EQ (engine.takeError(), EDB_ERR_RECORD_TOO_LARGE);
    EXPECT_NE (pers_alloc (ps.s, 4048, &p, &s), nullptr);
    EXPECT_NE (p, page);
}

TEST (PersistentStore, DeletedRoomIsReusedOnlyInALaterUpdate)
{
    EngineScope engine;
    RecordingFileSystem fs;
    const UseFileSystem use (fs);
    PageStore ps (engine.context, "/export.tdb");
    ASSERT_TRUE (ps.open());
    std::vector<std::pair<uint32_t, uint32_t>> where;
    for (int i = 0; i < 300; ++i) where.push_back (ps.insert (i, "a name of some length"));   // over several pages
    ASSERT_TRUE (engine.codes.empty()) << engine.codes[0];
    ASSERT_TRUE (ps.commit());
    const auto hole = where[3];
    ASSERT_TRUE (pers_free (ps.s, hole.first, hole.second));
    EXPECT_EQ (edb_le_U16 (ps.s->root.data() + 32), 1u);     // the page is registered in the directory
    EXPECT_NE ((word0 (ps.payload (hole.first)) >> 28) & 1, 0u);
    const auto sameUpdate = ps.insert (1000, "a name of some length");
    EXPECT_NE (sameUpdate.first, hole.first);               // its entry is changed in this update
    ASSERT_TRUE (ps.commit());
    const auto later = ps.insert (1001, "a name of some length");
    EXPECT_EQ (later, hole);                                 // the hole's slot number comes back
    EXPECT_EQ (edb_le_U16 (ps.s->root.data() + 32), 1u);     // removal stays until settled
    ASSERT_TRUE (ps.commit());
    ps.close();
    ASSERT_TRUE (ps.open());
    const auto rows = ps.rows();
    EXPECT_EQ (rows.size(), 301u);
    EXPECT_EQ (rows.count (3), 0u);
    EXPECT_EQ (rows.at (1001), "a name of some length");
}

TEST (PersistentStore, EmptyPageGoesToAFreeListWhenTheDirectoryIsFull)
{
    EngineScope engine;
    RecordingFileSystem fs;
    const UseFileSystem use (fs);
    PageStore ps (engine.context, "/export.tdb", "PAGESZ=4096,NBUFS=64", "HDRSZ=64");   // a directory of 6 entries
    ASSERT_TRUE (ps.open());
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> pages;
    const std::string big (990, 'x');                        // four records a page
    std::vector<std::pair<uint32_t, uint32_t>> where;
    for (int i = 0; i < 32; ++i) where.push_back (ps.insert (i, big));
    ASSERT_TRUE (ps.commit());
    std::vector<uint32_t> dataPages;
    for (const auto& w : where) if (dataPages.empty() || dataPages.back() != w.first) dataPages.push_back (w.first);
    ASSERT_GE (dataPages.size(), 7u);
    for (size_t i = 0; i < 6; ++i)                            // one deletion in each of six pages fills the directory
        ASSERT_TRUE (pers_free (ps.s, dataPages[i], 0));
    ASSERT_TRUE (ps.commit());
    EXPECT_EQ (edb_le_U16 (ps.s->root.data() + 32), 6u);
    uint32_t emptied = dataPages[6];
    for (const auto& w : where)
        if (w.first == emptied)
        {
            ASSERT_TRUE (pers_free (ps.s, w.first, w.second));
        }
    ASSERT_TRUE (ps.commit());
    EXPECT_EQ (live (ps.payload (emptied)), 0u);
    EXPECT_NE (edb_le_U32 (ps.s->root.data() + 24), EDB_NO_PAGE);   // a free-page list exists
    const auto fresh = ps.insert (99, std::string (2000, 'y'));   // fits no hole and no page: a fresh page
    EXPECT_EQ (fresh.first, emptied);
    EXPECT_EQ (fresh.second, 0u);
    EXPECT_EQ (slotsUsed (ps.payload (emptied)), 1u);          // zeroed and started again
    ASSERT_TRUE (ps.commit());
    ps.close();
    ASSERT_TRUE (ps.open());
    EXPECT_EQ (ps.rows().size(), 32u - 6 - 4 + 1);
}

TEST (PersistentStore, RollbackRestoresSlotsAndKeepsTheDataEnd)
{
    EngineScope engine;
    RecordingFileSystem fs;
    const UseFileSystem use (fs);
    PageStore ps (engine.context, "/export.tdb");
    ASSERT_TRUE (ps.open());
    std::vector<std::pair<uint32_t, uint32_t>> where;
    for (int i = 0; i < 5; ++i) where.push_back (ps.insert (i, "row"));
    ASSERT_TRUE (ps.commit());
    const uint32_t page = where[0].first;
    ASSERT_TRUE (pers_free (ps.s, page, 1));
    ps.insert (10, "new");
    ps.insert (11, "new");
    ASSERT_TRUE (pers_free (ps.s, page, 5));                    // inserted and deleted in the update
    const uint32_t endBefore = edb_le_U16 (ps.payload (page) + 6);
    ASSERT_TRUE (ps.rollback());
    EXPECT_EQ (ps.rows(), (Rows { { 0, "row" }, { 1, "row" }, { 2, "row" }, { 3, "row" }, { 4, "row" } }));
    EXPECT_EQ (edb_le_U16 (ps.payload (page) + 6), endBefore);
    EXPECT_EQ (live (ps.payload (page)), 5u);
    ps.close();
    ASSERT_TRUE (ps.open());
    EXPECT_EQ (ps.rows().size(), 5u);
    ps.insert (20, "after");
    ASSERT_TRUE (ps.commit());
    EXPECT_EQ (ps.rows().size(), 6u);
}

TEST (PersistentStore, SeveralChainsKeepTheirRowsApart)
{
    EngineScope engine;
    const tvtest::TempFolder dir;
    const auto path = dir.file ("export.tdb");
    PageStore first (engine.context, path);
    ASSERT_TRUE (first.open());
    // A second store on the same page manager takes the next chain.
    auto* second = pers_open (engine.context, nullptr, nullptr, "", 8, nullptr, &first.component);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->chain->chain, 1u);
    first.insert (1, "one");
    uint32_t p = 0, s = 0;
    ASSERT_NE (pers_alloc (second, 12, &p, &s), nullptr);
    EXPECT_NE (p, first.s->fillPage);
    ASSERT_TRUE (first.commit());
    pers_close (second);
    EXPECT_EQ (first.rows(), (Rows { { 1, "one" } }));
}

TEST (PersistentStore, TwoScansOfOneStoreMayInterleave)
{
    // An outer scan that starts an inner one on the same store must still see every row once:
    // the guard against looping chains may not count the two walks as one.
    EngineScope engine;
    RecordingFileSystem fs;
    const UseFileSystem use (fs);
    PageStore ps (engine.context, "/export.tdb");
    ASSERT_TRUE (ps.open());
    for (int i = 0; i < 12; ++i) ps.insert (i, std::string (1900, char ('a' + i)));   // two rows a page
    ASSERT_TRUE (ps.commit());
    std::vector<int32_t> outer;
    uint32_t page = PERS_START, slot = 0;
    while (const uint8_t* r = pers_next (ps.s, &page, &slot))
    {
        outer.push_back (edb_le_I32 (edb_column_address (ps.table, r, 0)));
        if (outer.size() == 1)
        {
            EXPECT_EQ (ps.rows().size(), 12u);            // a whole inner scan at the first row
        }
    }
    EXPECT_EQ (outer, (std::vector<int32_t> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));
    EXPECT_TRUE (engine.codes.empty());
}
