/*  Undoing an update on the device page file, through the engine as the device procedures use
    it: rows of about 1 KB, four to a page, in a table of the page store. After a rollback or a
    kill, a data page's registered bit must agree with the root's free-space directory: a page
    marked registered without an entry is never reused (the file grows), and an entry kept for a
    page marked unregistered lets the page reach a free-page list while the directory still hands
    it out (a committed row is zeroed).  */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "cellar/engine/tests/StoreFixtures.h"
#include "cellar/engine/tests/TableTestSupport.h"
#include "platform/testing/KilledChild.h"
#include "platform/testing/TestSupport.h"

using namespace tabletest;
using storagetest::Bytes;

namespace
{
/** About 1 KB: four such rows fill a page, a fifth does not fit. */
std::string nameOf (int32_t id, size_t length = 990)
{
    std::string s = "row " + std::to_string (id) + " ";
    s.resize (length, char ('a' + id % 26));
    return s;
}

Bytes fileBytes (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return Bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

/** The engine with the table T (ID, NAME) in the device page file: on the engine's fake file
    system, or on real files (which a forked child can change). */
struct Device
{
    Device (std::string file, bool onRealFiles) : path (std::move (file))
    {
        if (onRealFiles) realFiles.emplace (platform::FileSystem::system());
    }

    /** Declares the store and the table and opens the page file, as at a start. */
    edb_Table* start()
    {
        e.pageFile (path);
        auto* t = e.table ("T", "External");
        EXPECT_NE (t, nullptr);
        EXPECT_TRUE (edb_pager_open_named (e.ctx, "PGM1", nullptr)) << e.takeError();
        return t;
    }
    /** Closes the database and starts it again on the same file. */
    edb_Table* restart()
    {
        e.restart();
        return start();
    }

    /** Page of every row, id -> page. */
    std::map<int32_t, uint32_t> pages()
    {
        std::map<int32_t, uint32_t> out;
        auto* c = edb_rs_Open (e.ctx, "T", nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, false);
        while (const edb_Row* r = edb_rs_Next (c)) out[idOf (r->table, r->record)] = r->block;
        edb_rs_Close (c);
        return out;
    }

    Bytes bytes() { return realFiles ? fileBytes (path) : e.fs.files()[path]; }
    size_t fileSize() { return realFiles ? size_t (std::filesystem::file_size (path)) : bytes().size(); }

    Engine e;
    std::optional<storagetest::UseFileSystem> realFiles;
    std::string path;
};

/** The ids whose rows differ between got and want (missing, extra or changed), or "". */
std::string differences (const Rows& got, const Rows& want)
{
    std::string out;
    for (const auto& [id, name] : want)
    {
        const auto it = got.find (id);
        if (it == got.end()) out += " missing " + std::to_string (id);
        else if (it->second != name) out += " changed " + std::to_string (id);
    }
    for (const auto& [id, name] : got)
        if (want.count (id) == 0) out += " extra " + std::to_string (id);
    return out;
}

bool idIs (void* id, const edb_Row* r) { return idOf (r->table, r->record) == *static_cast<int32_t*> (id); }

/** UPDATE T SET NAME = name WHERE ID = id: a new record, then the old one deleted. */
bool updateName (edb_Table* t, int32_t id, const std::string& name)
{
    const storagetest::EngineText text (name);
    const int32_t column = 1;
    const void* value = text.p;
    return edb_dml_UpdateWhere (t, &idIs, &id, nullptr, setOneColumn (&column, &value));
}

bool deleteRow (edb_Table* t, int32_t id) { return edb_dml_DeleteWhere (t, &idIs, &id, nullptr); }

/** Inserts rows first .. first + count - 1 and commits. */
void insertRows (Device& d, edb_Table* t, int32_t first, int32_t count, Rows& rows)
{
    for (int32_t id = first; id < first + count; ++id)
    {
        ASSERT_TRUE (d.e.insert (t, id, nameOf (id))) << d.e.takeError();
        rows[id] = nameOf (id);
    }
    ASSERT_TRUE (edb_tx_Commit (d.e.ctx)) << d.e.takeError();
}
}

TEST (PageStoreUndo, RowsAreAboutAKilobyteFourToAPage)
{
    Device d ("/export.tdb", false);
    auto* t = d.start();
    Rows rows;
    insertRows (d, t, 0, 12, rows);
    std::map<uint32_t, int> perPage;
    for (const auto& [id, page] : d.pages()) ++perPage[page];
    EXPECT_EQ (perPage.size(), 3u);
    for (const auto& [page, n] : perPage) EXPECT_EQ (n, 4) << "page " << page;
}

TEST (PageStoreUndo, UpdatesRolledBackOrKilledBetweenCommitsLeaveNoPageBehind)
{
    // Each cycle: a committed insert, an update of that row that ends in a rollback or a kill,
    // and the row's committed delete. The update's new record goes to the page the insert filled
    // and its delete registers that page; undoing both must leave the page unregistered, so
    // that the delete registers it again and the next cycle finds it. Otherwise each cycle
    // leaves one page nobody uses and the file grows by a page per cycle.
    for (const bool kill : { false, true })
    {
        SCOPED_TRACE (kill ? "killed" : "rolled back");
        const tvtest::TempFolder dir;
        Device d (dir.file (kill ? "export-killed.tdb" : "export.tdb"), true);
        auto* t = d.start();
        Rows rows;
        insertRows (d, t, 0, 400, rows);   // 100 full pages, more than the page cache holds
        size_t sizeAfterFirstCycle = 0;
        for (int32_t cycle = 0; cycle < 8; ++cycle)
        {
            SCOPED_TRACE (cycle);
            const int32_t id = 1000 + cycle;
            if (! kill)
            {
                ASSERT_TRUE (d.e.insert (t, id, nameOf (id)));
                ASSERT_TRUE (edb_tx_Commit (d.e.ctx)) << d.e.takeError();
                ASSERT_TRUE (updateName (t, id, nameOf (id, 980))) << d.e.takeError();
                ASSERT_TRUE (edb_tx_Rollback (d.e.ctx)) << d.e.takeError();
            }
            else
            {
                d.e.restart();                       // the file is closed cleanly; the child opens it
                const auto result = platform::testing::runAndKill (
                    [&] (const std::function<void (uint32_t)>& report) {
                        auto* ct = d.start();
                        if (ct == nullptr || ! d.e.insert (ct, id, nameOf (id)) || ! edb_tx_Commit (d.e.ctx)) ::_exit (4);
                        report (1);
                        if (! updateName (ct, id, nameOf (id, 980))) ::_exit (5);
                        // Reading every row in the same transaction pushes the update's pages
                        // out of the page cache into the file.
                        if (d.e.rows ("T").size() != rows.size() + 1) ::_exit (6);
                        report (2);
                        for (;;) std::this_thread::sleep_for (std::chrono::seconds (1));
                    },
                    [] (uint32_t v) { return v == 2; });
                ASSERT_TRUE (result.killed);
                ASSERT_EQ (result.last, 2u);
                t = d.restart();                     // recovery undoes what reached the file
                ASSERT_NE (t, nullptr);
            }
            Rows withRow = rows;
            withRow[id] = nameOf (id);
            ASSERT_EQ (differences (d.e.rows ("T"), withRow), "");
            ASSERT_TRUE (deleteRow (t, id)) << d.e.takeError();
            ASSERT_TRUE (edb_tx_Commit (d.e.ctx)) << d.e.takeError();
            ASSERT_EQ (differences (d.e.rows ("T"), rows), "");
            ASSERT_EQ (storagetest::freeSpaceProblemsOfFile (d.bytes()), "");
            if (cycle == 0) sizeAfterFirstCycle = d.fileSize();
            else ASSERT_EQ (d.fileSize(), sizeAfterFirstCycle) << "the file grew";
        }
        t = d.restart();
        EXPECT_EQ (differences (d.e.rows ("T"), rows), "");
        d.e.restart();
        tvtest::saveArtifact (d.path);
    }
}

TEST (PageStoreUndo, AnInsertIntoALastHoleRolledBackKeepsCommittedRowsWithAFullDirectory)
{
    // 1010 full pages, then one row deleted from each: the directory lists the first 1004
    // (it is full), so a page emptied while unregistered goes to a free-page list.
    constexpr int32_t pages = 1010;
    Device d ("/export.tdb", false);
    auto* t = d.start();
    Rows rows;
    insertRows (d, t, 0, 4 * pages, rows);
    const auto where = d.pages();
    ASSERT_EQ (std::set<uint32_t> ({ where.at (0), where.at (1), where.at (2), where.at (3) }).size(), 1u);
    const uint32_t first = where.at (0);                 // listed first: the next insert goes there
    for (int32_t k = 0; k < pages; ++k)
    {
        ASSERT_TRUE (deleteRow (t, 4 * k)) << d.e.takeError();
        rows.erase (4 * k);
    }
    ASSERT_TRUE (edb_tx_Commit (d.e.ctx)) << d.e.takeError();
    ASSERT_EQ (storagetest::freeSpaceProblemsOfFile (d.bytes()), "");

    // An insert takes the first page's only hole and is rolled back: the page keeps its entry.
    ASSERT_TRUE (d.e.insert (t, 100000, nameOf (100000)));
    ASSERT_EQ (d.pages().at (100000), first);
    ASSERT_TRUE (edb_tx_Rollback (d.e.ctx)) << d.e.takeError();
    ASSERT_EQ (differences (d.e.rows ("T"), rows), "");

    // The page is emptied: it stays in the directory and must not go to a free-page list too.
    for (int32_t id : { 1, 2, 3 })
    {
        ASSERT_TRUE (deleteRow (t, id)) << d.e.takeError();
        rows.erase (id);
    }
    ASSERT_TRUE (edb_tx_Commit (d.e.ctx)) << d.e.takeError();
    ASSERT_EQ (storagetest::freeSpaceProblemsOfFile (d.bytes()), "");

    // A committed row lands there through the directory; a row too large for any hole takes a
    // fresh page, which must not be that page again.
    ASSERT_TRUE (d.e.insert (t, 200000, nameOf (200000)));
    rows[200000] = nameOf (200000);
    ASSERT_TRUE (edb_tx_Commit (d.e.ctx)) << d.e.takeError();
    EXPECT_EQ (d.pages().at (200000), first);
    ASSERT_TRUE (d.e.insert (t, 300000, nameOf (300000, 2500)));
    rows[300000] = nameOf (300000, 2500);
    ASSERT_TRUE (edb_tx_Commit (d.e.ctx)) << d.e.takeError();
    EXPECT_NE (d.pages().at (300000), first);
    EXPECT_EQ (differences (d.e.rows ("T"), rows), "");
    EXPECT_EQ (storagetest::freeSpaceProblemsOfFile (d.bytes()), "");

    t = d.restart();
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (differences (d.e.rows ("T"), rows), "");   // no committed row lost
    d.e.restart();
    storagetest::saveBytesArtifact ("export.tdb", d.bytes());
}
