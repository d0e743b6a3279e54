/*
 * Tests the engine's start and close sequence through the Database fixture and the hook log from
 * the interface test support. Each test starts a database, then checks which module hooks ran and
 * in what order, what the error text holds, and which rows the start seeded. hookLog() keeps calls
 * from one start to the next, so tests that count calls clear it before the start they measure.
 * Rows are read back through the dynamic row-set calls, and the caller frees any value handed back
 * as a copy. The last test calls StartupDB and CloseDB directly to check that a failed start
 * leaves the database closed.
 */
#include "cellar/engine/edb_startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "cellar/engine/edb_proc.h"
#include "cellar/engine/edb_rtproc.h"
#include "cellar/engine/tests/InterfaceTestSupport.h"

using namespace ifacetest;

namespace
{
// Keeps the logged calls whose text begins with prefix, in log order. rfind with start position 0
// can only match at the front, so "init:" does not match "reinit:DevGet".
std::vector<std::string> callsStartingWith (const std::string& prefix)
{
    std::vector<std::string> out;
    for (const auto& c : hookLog().calls)
        if (c.rfind (prefix, 0) == 0)
            out.push_back (c);
    return out;
}

/** A writing procedure that always fails with the duplicate key of IDXMASTEST. */
int32_t failingInsert (int32_t id)
{
    // The same three values go in twice. The second insert repeats the first row's ID, so the &&
    // yields false and procWriteEnd gets ok == false under the name TestInsert, whose error text
    // the third test reads back.
    return edb_proc_Call<int32_t> (-1, [id] (edb_ProcFrame* f) -> int32_t {
        edb_ProcWrite w = procWriteBegin (f);
        const int32_t bpm = 0;
        const void* values[3] = { &id, nullptr, &bpm };
        const bool ok = edb_rt_Insert (f->context, "DJMDTEST", 3, values)
                        && edb_rt_Insert (f->context, "DJMDTEST", 3, values);
        return procWriteEnd (w, "TestInsert", ok);
    });
}
}

TEST (StartupDB, NewFilesGetTheSchemaTheBpmRangesAndAnEmptyErrorText)
{
    // Cleared before the Database is built, so the start below is the only one in the log.
    hookLog().calls.clear();
    Database db;
    ASSERT_EQ (db.startResult, 0);

    // Each module's own start work runs once, after the modules it depends on; the device
    // schema's tables come before the library's, which fixes the table numbers.
    const std::vector<std::string> expected = {
        "init:MstGet", "init:MstDelete", "init:MstModify", "init:MstAdd", "init:MstOpen", "init:Device",
        "init:DevInit", "init:DevGet", "init:DevDelete", "init:DevAdd", "init:DevModify", "init:DevOpen",
        "init:DevStore", "init:DevTransfer" };
    EXPECT_EQ (callsStartingWith ("init:"), expected);
    const auto& calls = hookLog().calls;
    // "library" must be logged after the last module hook. The iterator difference is positive
    // only if it sits later in the log.
    const auto library = std::find (calls.begin(), calls.end(), "library");
    ASSERT_NE (library, calls.end());
    EXPECT_GT (library - std::find (calls.begin(), calls.end(), "init:DevTransfer"), 0);
    // reinit: runs once per module slot, as close: does below.
    EXPECT_EQ (callsStartingWith ("reinit:").size(), size_t (EDB_MODULE_COUNT));

    EXPECT_EQ (lastError(), "");

    int32_t error = 0;
    // The whole BPM range table is materialized with no index or condition, then sorted on column
    // 0 ascending, so rows arrive in ID order whatever order the start stored them in.
    edb_dyn_RowSet rs = edb_dyn_SelectMaterialized_ (&error, "djmdBPMRange", nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE (rs, nullptr);
    const int32_t id[] = { 0 };
    const uint8_t ascending[] = { 1 };
    ASSERT_EQ (edb_dyn_SortRowSet_ (rs, 1, id, ascending), 0);
    int32_t n = 0;
    while (edb_dyn_Row row = edb_dyn_GetNextRow_ (rs, &error))
    {
        // GetColumnValue sets copied when it hands back a heap copy; only then must the caller
        // free it with DeleteDllHeap.
        uint8_t copied = 0;
        const auto* rowId = static_cast<const int8_t*> (edb_dyn_GetColumnValue_ (row, 0, &copied));
        ASSERT_NE (rowId, nullptr);
        EXPECT_EQ (*rowId, n);
        const void* name = edb_dyn_GetColumnValue_ (row, 1, &copied);
        // Row n holds the name "+-n", a slow factor of 1 - n/100 and a fast factor of 1 + n/100.
        // For n = 3 that is "+-3", 0.97 and 1.03.
        EXPECT_EQ (text16 (name), std::u16string (u"+-") + char16_t (u'0' + n));
        if (copied != 0)
            DeleteDllHeap (const_cast<void*> (name));
        double slow = 0, fast = 0;
        // Columns 2 and 3 are 8-byte doubles, copied out with memcpy rather than read through a
        // cast pointer.
        std::memcpy (&slow, edb_dyn_GetColumnValue_ (row, 2, &copied), 8);
        std::memcpy (&fast, edb_dyn_GetColumnValue_ (row, 3, &copied), 8);
        EXPECT_DOUBLE_EQ (slow, 1.0 - n / 100.0);
        EXPECT_DOUBLE_EQ (fast, 1.0 + n / 100.0);
        ++n;
    }
    // Seven rows: IDs 0 to 6.
    EXPECT_EQ (n, 7);
    edb_dyn_CloseRowSet_ (rs);

    EXPECT_EQ (db.close(), 0);
    EXPECT_EQ (callsStartingWith ("close:").size(), size_t (EDB_MODULE_COUNT));
    // Both files stay on disk after close and are kept as artifacts.
    EXPECT_TRUE (std::filesystem::exists (db.library()));
    EXPECT_TRUE (std::filesystem::exists (db.extension()));
    tvtest::saveArtifact (db.library());
    tvtest::saveArtifact (db.extension());
}

TEST (StartupDB, CommitsSurviveACloseAndRollbacksDoNot)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    // Autocommit is on after a start, so this row is committed at once.
    ASSERT_EQ (insertTest (1, u"kept by autocommit", 120), 0);

    // With autocommit off, row 2 stays pending until the rollback discards it. Row 3 and the
    // djedTest row then commit together, one in each file.
    ASSERT_EQ (edb_dyn_SetAutoCommitState_ (0), 0);
    ASSERT_EQ (insertTest (2, u"rolled back", 121), 0);
    ASSERT_EQ (edb_dyn_RollbackTransaction_(), 0);
    ASSERT_EQ (insertTest (3, u"kept by commit", 122), 0);
    const int32_t content = 3;
    const char* note = "a note";
    const void* ext[2] = { &content, note };
    ASSERT_EQ (edb_dyn_Insert_ ("djedTest", 2, ext), 0);
    ASSERT_EQ (edb_dyn_CommitTransaction_(), 0);
    ASSERT_EQ (edb_dyn_SetAutoCommitState_ (1), 0);
    // List 5 lives in memory only. The count of 1 shows the item went in before the restart.
    djeplAddItem_String_ (5, u"memory only", 1);
    ASSERT_EQ (djeplCountLeftBuf_ (5), 1);

    ASSERT_EQ (db.close(), 0);
    // Closes, then starts again on the same files through the fixture.
    ASSERT_EQ (db.start(), 0);

    EXPECT_EQ (titles ("idxMasTestTitle", "ALL"), (std::vector<std::u16string> { u"kept by autocommit", u"kept by commit" }));
    EXPECT_EQ (countRows ("djedTest"), 1);        // the rows found their own tables again
    EXPECT_EQ (countRows ("djmdTest"), 2);
    EXPECT_EQ (countRows ("djmdBPMRange"), 7);    // refilled, not added to
    EXPECT_EQ (djeplCountLeftBuf_ (5), 0);        // memory-only tables start empty
    const int32_t two = 2;
    // Looking up ID 2 directly through idxMasTest confirms the rolled-back row is absent from the
    // table itself.
    EXPECT_EQ (countRows ("djmdTest", "idxMasTest", "=", &two), 0);
}

TEST (StartupDB, EveryStartAfterACloseBeginsWithFreshModuleState)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    // The failing write returns -1 and leaves its error text, which the restart must clear.
    EXPECT_EQ (failingInsert (9), -1);
    EXPECT_EQ (lastError(), "TestInsert failed - SQL Error Code 6519");
    // The generation before the restart; a fresh start must raise it by exactly one.
    const uint32_t generation = edb_proc_Generation();

    ASSERT_EQ (db.close(), 0);
    // Every module slot reports closed before any module starts again.
    for (int32_t slot = 0; slot < EDB_MODULE_COUNT; ++slot)
        EXPECT_TRUE (edb_proc_ModuleClosed (slot));
    hookLog().calls.clear();
    ASSERT_EQ (db.start(), 0);

    EXPECT_EQ (edb_proc_Generation(), generation + 1);
    EXPECT_EQ (callsStartingWith ("init:").size(), size_t (EDB_MODULE_COUNT));
    EXPECT_EQ (callsStartingWith ("reinit:").size(), size_t (EDB_MODULE_COUNT));
    EXPECT_EQ (lastError(), "");
    // The BPM ranges come back as 7 rows, neither empty nor doubled.
    EXPECT_EQ (countRows ("djmdBPMRange"), 7);
}

TEST (StartupDB, FailuresCloseTheDatabaseAndReturnTheEngineCode)
{
    // badPath puts the library file in a folder that does not exist, failSchema makes the library
    // schema hook fail, and expected is the code StartupDB must return.
    struct Case { const char* what; bool badPath; bool failSchema; int32_t expected; };
    const Case cases[] = {
        { "library file in a missing folder", true, false, -6505 },
        { "library schema reports an unknown store", false, true, EDB_ERR_UNKNOWN_STORE },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The test schema is registered again for each case, and the failure flag is set before
        // the start it should affect.
        registerTestSchema();
        hookLog().failLibrarySchema = c.failSchema;
        tvtest::TempFolder folder;
        const std::string library = c.badPath ? folder.file ("missing/datafile.edb") : folder.file ("datafile.edb");
        EXPECT_EQ (StartupDB (library.c_str(), folder.file ("ExtData.edb").c_str()), c.expected);
        int32_t state = -1;
        // Whatever failed, the database must read as not started (state 0), and the calls below
        // return 0 on it.
        edb_dyn_DatabaseState_ (&state);
        EXPECT_EQ (state, 0);
        EXPECT_EQ (DB_SetAutoCommitOff_IfOn_(), 0);     // nothing runs on a database that is not started
        EXPECT_EQ (djeplCountLeftBuf_ (1), 0);
        // The flag is cleared before CloseDB, so the close and the next case run without the
        // injected failure.
        hookLog().failLibrarySchema = false;
        EXPECT_EQ (CloseDB(), 0);
    }
    EXPECT_EQ (CloseDB(), 0);                            // closing what is not started is harmless
}
