/*  Both kinds of store against a plain model of their rows: a long, seeded sequence of inserts of
    every size, deletions, commits, rollbacks, reopenings and compactions, checked against a map
    after every step, and the page store's free-space bookkeeping (registered bits, directory,
    free-page lists) checked for agreement after every step too. Small page pools, a small free-space directory and a small size limit make
    the rare paths (evictions, full directories, free-page lists, reused slots and chunks) common.  */
#include <gtest/gtest.h>

#include <random>

#include "cellar/engine/edb_storage_errors.h"
#include "cellar/engine/tests/StoreFixtures.h"

using namespace storagetest;
using platform::testing::RecordingFileSystem;

namespace
{
using Positions = std::map<int32_t, std::pair<uint32_t, uint32_t>>;

std::string nameOf (std::mt19937& random, size_t maxLength)
{
    const size_t length = std::uniform_int_distribution<size_t> (0, maxLength) (random);
    return std::string (length, char ('a' + random() % 26));
}
}

TEST (StoreModel, PageStoreFollowsItsModel)
{
    for (const char* storeOptions : { "", "HDRSZ=64" })     // a 6-entry directory, 11-entry free lists
    {
        SCOPED_TRACE (storeOptions);
        EngineScope engine;
        RecordingFileSystem fs;
        const UseFileSystem use (fs);
        PageStore ps (engine.context, "/export.tdb", "PAGESZ=4096,NBUFS=5", storeOptions);
        ASSERT_TRUE (ps.open());
        std::mt19937 random (20240601);
        Rows rows, committedRows;
        Positions where, committedWhere;
        int32_t nextId = 1;
        for (int step = 0; step < 3000; ++step)
        {
            const auto dice = random() % 100;
            if (dice < 45 || rows.empty())
            {
                // Mostly small rows, now and then one that fills most of a page.
                const std::string name = nameOf (random, random() % 10 == 0 ? 4000 : 120);
                std::pair<uint32_t, uint32_t> at;
                ASSERT_TRUE (ps.tryInsert (nextId, name, &at)) << engine.takeError();
                rows[nextId] = name;
                where[nextId++] = at;
            }
            else if (dice < 80)
            {
                auto it = std::next (rows.begin(), std::ptrdiff_t (random() % rows.size()));
                ASSERT_TRUE (ps.remove (where.at (it->first))) << engine.takeError();
                where.erase (it->first);
                rows.erase (it);
            }
            else if (dice < 92)
            {
                ASSERT_TRUE (ps.commit()) << engine.takeError();
                committedRows = rows;
                committedWhere = where;
            }
            else if (dice < 97)
            {
                ASSERT_TRUE (ps.rollback()) << engine.takeError();
                rows = committedRows;
                where = committedWhere;
            }
            else
            {
                ps.close();                                   // uncommitted changes are lost ...
                ASSERT_TRUE (ps.open()) << engine.takeError();   // ... and undone at the open
                rows = committedRows;
                where = committedWhere;
            }
            ASSERT_EQ (ps.rows(), rows) << "step " << step;
            ASSERT_EQ (ps.positions(), where) << "step " << step;
            ASSERT_EQ (ps.freeSpaceProblems(), "") << "step " << step;
        }
        EXPECT_TRUE (engine.codes.empty());
        ps.close();
        saveBytesArtifact (*storeOptions == 0 ? "export.tdb" : "export-small-root.tdb", fs.files()["/export.tdb"]);
    }
}

TEST (StoreModel, MemoryStoreFollowsItsModel)
{
    EngineScope engine;
    RecordingFileSystem fs;
    const UseFileSystem use (fs);
    MemStore m (engine.context, "/lib/datafile.edb", "VALIDATE=T,COMMITCLOSE=T");
    ASSERT_TRUE (m.open());
    std::mt19937 random (20240602);
    Rows rows;
    Positions where;
    int32_t nextId = 1;
    for (int step = 0; step < 3000; ++step)
    {
        // The store sees changes only as the table layer hands them over at a commit: a batch
        // of inserts and deletions, then the commit.
        const auto dice = random() % 100;
        if (dice < 50 || rows.empty())
        {
            const std::string name = nameOf (random, random() % 25 == 0 ? 40000 : 200);
            std::pair<uint32_t, uint32_t> at;
            ASSERT_TRUE (m.tryInsert (nextId, name, &at)) << engine.takeError();
            rows[nextId] = name;
            where[nextId++] = at;
        }
        else if (dice < 85)
        {
            auto it = std::next (rows.begin(), std::ptrdiff_t (random() % rows.size()));
            ASSERT_TRUE (m.remove (where.at (it->first))) << engine.takeError();
            where.erase (it->first);
            rows.erase (it);
        }
        else if (dice < 97)
        {
            ASSERT_TRUE (m.commit()) << engine.takeError();
        }
        else
        {
            ASSERT_TRUE (m.commit()) << engine.takeError();
            m.close();
            if (random() % 2 == 0)
            {
                ASSERT_TRUE (mmap_defrag_replace (engine.context, "/lib/datafile.edb", "MasterData.tmp")) << engine.takeError();
            }
            ASSERT_TRUE (m.open()) << engine.takeError();
            where = m.positions();                            // a compaction moves rows
        }
        ASSERT_EQ (m.rows(), rows) << "step " << step;
    }
    EXPECT_TRUE (engine.codes.empty());
    ASSERT_TRUE (m.commit());
    saveBytesArtifact ("datafile.edb", fs.files()["/lib/datafile.edb"]);
}
