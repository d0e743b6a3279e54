/*
 * Drives the engine's dynamic row interface against a test database through its exported calls.
 * The covered ground includes transactions under critical sections, incremental and materialised
 * row sets, filter callbacks and the destructors of their values, and status codes for bad calls.
 * It also checks the table and index catalogue, value conversion and comparison lookup, null
 * sentinels, a page file attached at run time, thread exclusion on section 0, and the stepwise
 * start and close states. Each test opens a fresh Database fixture and expects a zero startResult.
 * Values the engine hands back as copies must be freed with DeleteDllHeap.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_startup.h"
#include "cellar/engine/edb_type.h"
#include "cellar/engine/tests/InterfaceTestSupport.h"

using namespace ifacetest;

namespace
{
// Reads a 4-byte integer column. The engine returns a pointer into the row and reports copied as
// 0, so the bytes are copied out before the row set moves on. The start value 9 shows that the
// call writes the flag.
int32_t intColumn (edb_dyn_Row row, int32_t column)
{
    uint8_t copied = 9;
    const void* v = edb_dyn_GetColumnValue_ (row, column, &copied);
    EXPECT_EQ (copied, 0);                        // fixed-size values point into the row
    int32_t out = 0;
    if (v != nullptr)
        std::memcpy (&out, v, 4);
    return out;
}

/** The BPM of the DJMDTEST row with an ID, through IDXMASTEST; -1 when there is none. */
int32_t bpmOf (int32_t id)
{
    int32_t error = 0;
    const void* keys[1] = { &id };
    // Selects through the unique IDXMASTEST index with one key and the "=" operator. A select that
    // cannot open gives -1, and an empty result reads as -1 through the null row.
    edb_dyn_RowSet rs = edb_dyn_Select_ (&error, "djmdTest", "idxMasTest", nullptr, nullptr, nullptr, "=", 1, keys);
    if (rs == nullptr)
        return -1;
    edb_dyn_Row row = edb_dyn_GetNextRow_ (rs, &error);
    const int32_t bpm = row != nullptr ? intColumn (row, 2) : -1;
    // The row pointer is only valid until the row set closes, so the BPM is read before closing.
    edb_dyn_CloseRowSet_ (rs);
    return bpm;
}

// Row filter for selects and deletes: the first argument is the caller's filter value and is
// ignored. Column 1 is the UTF-16 title. Returns 1 to keep or act on the row.
uint8_t titleStartsWithB (void*, edb_dyn_Row row)
{
    uint8_t copied = 0;
    const void* v = edb_dyn_GetColumnValue_ (row, 1, &copied);
    const bool b = v != nullptr && static_cast<const char16_t*> (v)[0] == u'B';
    // Text columns may come back as a heap copy, which the filter must free itself.
    if (copied != 0)
        DeleteDllHeap (const_cast<void*> (v));
    return b ? 1 : 0;
}

// Counts calls to the filter value's destructor, which the filter-destructor test resets before
// use.
int destroyed = 0;
void countDestroyed (void*) { ++destroyed; }
}

TEST (DynamicRows, UnitOfWorkInsertsSelectsUpdatesAndDeletesUnderTheSection)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);

    // Section 0 plus autocommit off groups the following inserts, update and delete into one
    // transaction. The saved autocommit state is restored after the commit.
    ASSERT_EQ (edb_dyn_CriticalSectionOn_ (0), 0);
    uint8_t saved = 0;
    ASSERT_EQ (edb_dyn_GetAutoCommitState_ (&saved), 0);
    EXPECT_EQ (saved, 1);
    ASSERT_EQ (edb_dyn_SetAutoCommitState_ (0), 0);

    ASSERT_EQ (insertTest (1, u"Alpha", 120), 0);
    ASSERT_EQ (insertTest (2, u"Bravo", 128), 0);
    ASSERT_EQ (insertTest (3, u"Boogie", 90), 0);

    const int32_t two = 2;
    const void* key[1] = { &two };
    const int32_t bpmColumn[1] = { 2 };
    const int32_t newBpm = 130;
    const void* newValues[1] = { &newBpm };
    // Changes column 2 (BPM) of the row whose key is 2, found through the unique index, to 130.
    ASSERT_EQ (edb_dyn_Update_ ("djmdTest", "idxMasTest", nullptr, nullptr, "=", 1, key, 1, bpmColumn, newValues), 0);
    EXPECT_EQ (bpmOf (2), 130);

    // A filter sees the row through the same row reference the readers take.
    ASSERT_EQ (edb_dyn_Delete_ ("djmdTest", nullptr, titleStartsWithB, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ (countRows ("djmdTest"), 1);

    ASSERT_EQ (edb_dyn_CommitTransaction_(), 0);
    ASSERT_EQ (edb_dyn_SetAutoCommitState_ (saved), 0);
    ASSERT_EQ (edb_dyn_CriticalSectionOff_ (0), 0);
    EXPECT_EQ (titles(), (std::vector<std::u16string> { u"Alpha" }));

    // A unit that fails halfway is rolled back whole.
    ASSERT_EQ (edb_dyn_CriticalSectionOn_ (0), 0);
    ASSERT_EQ (edb_dyn_SetAutoCommitState_ (0), 0);
    ASSERT_EQ (insertTest (4, u"Charlie", 100), 0);
    // The duplicate key fails with -6519. The rollback that follows also removes Charlie, so only
    // Alpha remains.
    EXPECT_EQ (insertTest (1, u"Alpha again", 100), -6519);    // IDXMASTEST is unique
    ASSERT_EQ (edb_dyn_RollbackTransaction_(), 0);
    ASSERT_EQ (edb_dyn_SetAutoCommitState_ (1), 0);
    ASSERT_EQ (edb_dyn_CriticalSectionOff_ (0), 0);
    EXPECT_EQ (titles(), (std::vector<std::u16string> { u"Alpha" }));
}

TEST (DynamicRows, RowSetsOfBothKindsReadSortAndCount)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    int32_t error = 0;

    // An empty table: the first read ends at once without an error.
    edb_dyn_RowSet empty = edb_dyn_Select_ (&error, "djmdHistory", nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE (empty, nullptr);
    // Set to a nonzero value first to prove that the end of an empty row set clears the error to
    // 0.
    error = 7;
    EXPECT_EQ (edb_dyn_GetNextRow_ (empty, &error), nullptr);
    EXPECT_EQ (error, 0);
    edb_dyn_CloseRowSet_ (empty);

    for (const auto& [id, title] : { std::pair<int32_t, const char16_t*> { 1, u"delta" }, { 2, u"Alpha" },
                                     { 3, u"charlie" }, { 4, u"10 bravo" }, { 5, u"" } })
        ASSERT_EQ (insertTest (id, title, 100 + id), 0);

    // Text order: letters without case, then digits, empty texts last.
    const std::vector<std::u16string> ordered = { u"Alpha", u"charlie", u"delta", u"10 bravo", u"" };
    // The title index sorts letters without regard to case, then digits, and puts empty titles
    // last; ALLR gives the same order reversed.
    EXPECT_EQ (titles ("idxMasTestTitle", "ALL"), ordered);
    EXPECT_EQ (titles ("idxMasTestTitle", "ALLR"), std::vector<std::u16string> (ordered.rbegin(), ordered.rend()));

    edb_dyn_RowSet incremental = edb_dyn_Select_ (&error, "djmdTest", nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE (incremental, nullptr);
    const int32_t title[1] = { 1 };
    const uint8_t descending[1] = { 0 };
    int32_t count = 0;
    // A row set from edb_dyn_Select_ is read incrementally and refuses sorting and counting with
    // -10024. Only a materialised row set allows them.
    EXPECT_EQ (edb_dyn_SortRowSet_ (incremental, 1, title, descending), -10024);
    EXPECT_EQ (edb_dyn_CountRowSet_ (incremental, &count), -10024);
    EXPECT_EQ (edb_dyn_CloseRowSet_ (incremental), 0);

    edb_dyn_RowSet collected = edb_dyn_SelectMaterialized_ (&error, "djmdTest", nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE (collected, nullptr);
    ASSERT_EQ (edb_dyn_CountRowSet_ (collected, &count), 0);
    EXPECT_EQ (count, 5);
    // Sorts on column 1 with descending set to 0. The rows that follow are expected in the reverse
    // of the index order above.
    ASSERT_EQ (edb_dyn_SortRowSet_ (collected, 1, title, descending), 0);
    std::vector<std::u16string> sorted;
    while (edb_dyn_Row row = edb_dyn_GetNextRow_ (collected, &error))
    {
        // The current row is the same reference the last read returned.
        EXPECT_EQ (edb_dyn_GetCurrentRow_ (collected, &error), row);   // one reference for every row
        uint8_t copied = 0;
        const void* v = edb_dyn_GetColumnValue_ (row, 1, &copied);
        EXPECT_EQ (copied, 1);                       // texts come as copies
        sorted.push_back (text16 (v));
        DeleteDllHeap (const_cast<void*> (v));
    }
    EXPECT_EQ (sorted, std::vector<std::u16string> (ordered.rbegin(), ordered.rend()));
    // After the last row has been read, the current row is null. Rewinding makes the rows readable
    // again.
    EXPECT_EQ (edb_dyn_GetCurrentRow_ (collected, &error), nullptr);   // after the last
    ASSERT_EQ (edb_dyn_RewindRowSet_ (collected), 0);
    EXPECT_NE (edb_dyn_GetNextRow_ (collected, &error), nullptr);

    int32_t type = 0;
    EXPECT_EQ (edb_dyn_RowSetGetColumnTypeId_ (collected, 2, &type), 0);
    EXPECT_EQ (type, EDB_TYPE_INT32);
    // The table has three columns, so 3 is out of range and gives -10005.
    EXPECT_EQ (edb_dyn_RowSetGetColumnTypeId_ (collected, 3, &type), -10005);   // == column count
    CellarText name (edb_dyn_RowSetGetColumnName_ (collected, 1, &error));
    ASSERT_NE (name, nullptr);
    // Column names come back upper-cased.
    EXPECT_STREQ (name.get(), "TITLE");

    // Every commit closes every row set: the handle is gone afterwards.
    ASSERT_EQ (edb_dyn_CommitTransaction_(), 0);
    uint8_t valid = 1;
    EXPECT_EQ (edb_dyn_RowSetIsValid_ (collected, &valid), 0);
    EXPECT_EQ (valid, 0);
    EXPECT_EQ (edb_dyn_GetNextRow_ (collected, &error), nullptr);
    EXPECT_EQ (error, -10005);
    EXPECT_EQ (edb_dyn_CloseRowSet_ (collected), -10005);
}

TEST (DynamicRows, SelectFilterDestructorRunsOnceWhenTheRowSetCloses)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    ASSERT_EQ (insertTest (1, u"Bravo", 1), 0);
    destroyed = 0;
    int32_t error = 0;
    // The filter value is &error, passed only so its destructor can run; the destructor does not
    // run while the row set is being read.
    edb_dyn_RowSet rs = edb_dyn_Select_ (&error, "djmdTest", nullptr, titleStartsWithB, &error, countDestroyed, nullptr, 0, nullptr);
    ASSERT_NE (rs, nullptr);
    EXPECT_NE (edb_dyn_GetNextRow_ (rs, &error), nullptr);
    EXPECT_EQ (destroyed, 0);
    edb_dyn_CloseRowSet_ (rs);
    EXPECT_EQ (destroyed, 1);

    // A select that cannot open releases the filter value at once.
    EXPECT_EQ (edb_dyn_Select_ (&error, "djmdTest", "noSuchIndex", titleStartsWithB, &error, countDestroyed, "=", 0, nullptr),
               nullptr);
    EXPECT_EQ (error, -10004);
    EXPECT_EQ (destroyed, 2);
}

TEST (DynamicRows, InterfaceCodes)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    int32_t error = 0;
    const int32_t one = 1;
    const void* tooMany[4] = { &one, u"x", &one, &one };
    const char* const names[] = { "A" };
    const char* const types[] = { "INT32" };
    const char* const badTypes[] = { "NOTATYPE" };
    const char* const column[] = { "ID" };
    uint8_t state = 9;

    struct Case { const char* what; int32_t got; int32_t expected; };
    // The array elements are initialised in order, and the order matters for the last four cases.
    // The first StartTransaction_ opens a transaction and the second is refused with -10200.
    // Autocommit reads 0 while that transaction is open, and returns to 1 after the rollback.
    const Case cases[] = {
        { "insert into an unknown table", edb_dyn_Insert_ ("noSuchTable", 1, tooMany), -10000 },
        { "insert more values than columns", edb_dyn_Insert_ ("djmdTest", 4, tooMany), -10005 },
        { "delete through an unknown index", edb_dyn_Delete_ ("djmdTest", "noSuchIndex", nullptr, nullptr, "=", 0, nullptr), -10004 },
        { "section kind 2", edb_dyn_CriticalSectionOn_ (2), -10005 },
        { "section kind -1 off", edb_dyn_CriticalSectionOff_ (-1), -10005 },
        { "create an index with version 2", edb_dyn_CreateIndex_ ("IDXX", "djmdTest", 2, column, "HashMasContent"), -10006 },
        { "create an index of an unknown kind", edb_dyn_CreateIndex_ ("IDXX", "djmdTest", 1, column, "NoSuchKind"), -10019 },
        { "create a second index of a name", edb_dyn_CreateIndex_ ("idxMasTest", "djmdTest", 1, column, "AVLTreeMasTrackNo"), -10018 },
        { "create a table while active", edb_dyn_CreateTable_ ("T2", nullptr, 0, 1, 1, names, types, 0), -10025 },
        { "create a table that exists", edb_dyn_CreateTmpTable_ ("djmdTest", 1, 1, names, types, 0), -10007 },
        { "create a table of an unknown type", edb_dyn_CreateTmpTable_ ("T3", 1, 1, names, badTypes, 0), -10009 },
        { "create a table with flag 1", edb_dyn_CreateTmpTable_ ("T4", 1, 1, names, types, 1), -10006 },
        { "drop a store table as temporary", edb_dyn_DropTmpTable_ ("djmdTest"), -10017 },
        { "open an open index", edb_dyn_OpenIndex_ ("idxMasTestTitle", "djmdTest"), -10022 },
        { "unknown type name", edb_dyn_TypeNameGetTypeID_ ("NOTATYPE", &error), -10005 },
        { "second transaction", (edb_dyn_StartTransaction_ (1), edb_dyn_StartTransaction_ (1)), -10200 },
        { "autocommit while a transaction is open", (edb_dyn_GetAutoCommitState_ (&state), int32_t (state)), 0 },
        { "end it", edb_dyn_RollbackTransaction_(), 0 },
        { "autocommit again", (edb_dyn_GetAutoCommitState_ (&state), int32_t (state)), 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (c.got, c.expected);
    }
    // None of the failing calls above left a row behind.
    EXPECT_EQ (countRows ("djmdTest"), 0);
}

TEST (DynamicRows, CatalogueDescribesTablesAndIndexes)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    int32_t n = 0;
    ASSERT_EQ (edb_dyn_GetNTables_ (&n), 0);
    EXPECT_EQ (n, 6);
    char* first = nullptr;
    // Tables bound to no store come first, and names are upper-cased. The returned name is a heap
    // copy that the caller frees.
    ASSERT_EQ (edb_dyn_GetIthTableName_ (0, &first), 0);    // tables bound to no store come first
    EXPECT_STREQ (first, "DJMDBPMRANGE");
    DeleteDllHeap (first);
    EXPECT_EQ (edb_dyn_GetIthTableName_ (n, &first), -10005);

    int32_t columns = 0;
    uint8_t temporary = 9;
    char* store = nullptr;
    char** names = nullptr;
    char** types = nullptr;
    void** defaults = nullptr;
    int32_t* indexCounts = nullptr;
    // Every output array and each of its elements is a heap copy that the caller frees. A column
    // without a default gives a null entry, as for column 3. The store comes back null for a
    // temporary table.
    ASSERT_EQ (edb_dyn_TableDescribe_ ("djmdLeftBuf", &columns, &temporary, &store, &names, &types, &defaults, &indexCounts), 0);
    EXPECT_EQ (columns, 14);
    EXPECT_EQ (temporary, 1);
    EXPECT_EQ (store, nullptr);
    EXPECT_STREQ (names[6], "RV");
    EXPECT_STREQ (types[6], "NVARCHAR");
    ASSERT_NE (defaults, nullptr);
    EXPECT_EQ (text16 (defaults[6]), u"");
    EXPECT_EQ (defaults[3], nullptr);
    EXPECT_EQ (indexCounts[0], 1);
    EXPECT_EQ (indexCounts[1], 0);
    for (int32_t i = 0; i < columns; ++i)
    {
        DeleteDllHeap (names[i]);
        DeleteDllHeap (types[i]);
        DeleteDllHeap (defaults[i]);
    }
    DeleteDllHeap (names);
    DeleteDllHeap (types);
    DeleteDllHeap (defaults);
    DeleteDllHeap (indexCounts);

    // Output pointers may be null when the caller does not need those parts.
    ASSERT_EQ (edb_dyn_TableDescribe_ ("djmdTest", &columns, &temporary, &store, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ (temporary, 0);
    EXPECT_STREQ (store, "MASTER");
    DeleteDllHeap (store);

    int32_t count = 0;
    char** indexes = nullptr;
    // The column is matched without regard to case: "title" finds the title index, and index names
    // come back upper-cased.
    ASSERT_EQ (edb_dyn_IndexDescribe_ ("djmdTest", "title", &count, &indexes), 0);
    ASSERT_EQ (count, 1);
    EXPECT_STREQ (indexes[0], "IDXMASTESTTITLE");
    DeleteDllHeap (indexes[0]);
    DeleteDllHeap (indexes);
    EXPECT_EQ (edb_dyn_IndexDescribe_ ("djmdTest", "NOSUCH", &count, &indexes), -10002);
}

TEST (DynamicRows, ValuesConvertAndCompareBetweenTheirForms)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    int32_t error = 0;
    uint8_t copied = 0;
    // Text is converted into a heap copy (copied is 1) and converts back to the same characters.
    // An INT32 value is not copied: the same pointer is returned with copied set to 0.
    void* internal = edb_dyn_DFFIToInternalFormat_ (&error, u"Caf\u00e9", "NVARCHAR", &copied);
    ASSERT_NE (internal, nullptr);
    EXPECT_EQ (copied, 1);
    void* back = edb_dyn_InternalFormatToDFFI_ (&error, internal, "NVARCHAR", &copied);
    EXPECT_EQ (text16 (back), u"Caf\u00e9");
    DeleteDllHeap (back);
    DeleteDllHeap (internal);
    const int32_t seven = 7;
    EXPECT_EQ (edb_dyn_DFFIToInternalFormat_ (&error, &seven, "INT32", &copied), &seven);
    EXPECT_EQ (copied, 0);
    EXPECT_EQ (edb_dyn_DFFIToInternalFormat_ (&error, &seven, "NOTATYPE", &copied), nullptr);
    EXPECT_EQ (error, -10009);

    // The looked-up function compares two values of the given type ids. VARCHAR against INT32 has
    // no comparison (-10014), while the two text types can be compared.
    edb_dyn_Comparison equal = edb_dyn_CmpLookup_ ("=", EDB_TYPE_INT32, EDB_TYPE_INT32, &error);
    ASSERT_NE (equal, nullptr);
    const int32_t other = 8;
    EXPECT_TRUE (equal (&seven, &seven));
    EXPECT_FALSE (equal (&seven, &other));
    EXPECT_EQ (edb_dyn_CmpLookup_ ("=", EDB_TYPE_VARCHAR, EDB_TYPE_INT32, &error), nullptr);
    EXPECT_EQ (error, -10014);
    EXPECT_NE (edb_dyn_CmpLookup_ ("<", EDB_TYPE_NVARCHAR, EDB_TYPE_VARCHAR, &error), nullptr);

    // A registered sentinel stands for null at this interface.
    ASSERT_EQ (edb_dyn_RegisterNullSentinelValue_ ("- 1", EDB_TYPE_INT32), 0);
    ASSERT_EQ (insertTest (-1, u"no id", 5), 0);
    edb_dyn_RowSet rs = edb_dyn_Select_ (&error, "djmdTest", nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    edb_dyn_Row row = edb_dyn_GetNextRow_ (rs, &error);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (edb_dyn_ColumnIsNull_ (row, 0), 1);
    EXPECT_EQ (edb_dyn_ColumnIsNull_ (row, 2), 0);
    EXPECT_EQ (edb_dyn_GetColumnValue_ (row, 0, &copied), nullptr);
    edb_dyn_CloseRowSet_ (rs);
    // Text that is not a number fails with -6498. Empty text and a null pointer fail with -10005.
    EXPECT_EQ (edb_dyn_RegisterNullSentinelValue_ ("12x", EDB_TYPE_INT32), -6498);
    EXPECT_EQ (edb_dyn_RegisterNullSentinalValueUnicode_ (u"", EDB_TYPE_VARCHAR), -10005);
    EXPECT_EQ (edb_dyn_RegisterNullSentinelValue_ (nullptr, EDB_TYPE_INT32), -10005);
}

TEST (DynamicRows, PageFileAttachedAtRunTimeKeepsItsRowsWhenDetached)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    const std::string device = db.file ("export.tdb");
    int32_t error = 0;

    EXPECT_EQ (edb_dyn_PageManagerIsOpen_ ("PGM1", &error), 0);
    EXPECT_EQ (error, 0);
    const int32_t id = 42;
    const void* row[2] = { &id, u"on the drive" };
    // djdbTest lives in the page file, so an insert fails with -6503 until PGM1 is open. An
    // unknown page manager name fails with -6510.
    EXPECT_EQ (edb_dyn_Insert_ ("djdbTest", 2, row), -6503);      // no page file yet
    EXPECT_EQ (edb_dyn_PageManagerOpen_ ("PGM9", device.c_str()), -6510);

    ASSERT_EQ (edb_dyn_PageManagerOpen_ ("PGM1", device.c_str()), 0);
    EXPECT_EQ (edb_dyn_PageManagerIsOpen_ ("PGM1", &error), 1);
    // Opening PGM1 twice fails with -6501, and the External storage manager reports open once PGM1
    // is attached.
    EXPECT_EQ (edb_dyn_PageManagerOpen_ ("PGM1", device.c_str()), -6501);
    EXPECT_EQ (edb_dyn_StorageManagerIsOpen_ ("External", &error), 1);
    ASSERT_EQ (edb_dyn_Insert_ ("djdbTest", 2, row), 0);

    ASSERT_EQ (edb_dyn_SetAutoCommitState_ (0), 0);
    const int32_t other = 43;
    const void* pending[2] = { &other, u"uncommitted" };
    ASSERT_EQ (edb_dyn_Insert_ ("djdbTest", 2, pending), 0);
    // Closing the page file while the transaction holds uncommitted changes fails with -6504. The
    // rollback discards row 43.
    EXPECT_EQ (edb_dyn_PageManagerClose_ ("PGM1"), -6504);        // the transaction holds changes
    ASSERT_EQ (edb_dyn_RollbackTransaction_(), 0);
    ASSERT_EQ (edb_dyn_SetAutoCommitState_ (1), 0);

    ASSERT_EQ (edb_dyn_PageManagerClose_ ("PGM1"), 0);
    EXPECT_EQ (edb_dyn_PageManagerIsOpen_ ("PGM1", &error), 0);
    // Closing a page file that is already closed fails with -6502.
    EXPECT_EQ (edb_dyn_PageManagerClose_ ("PGM1"), -6502);
    tvtest::saveArtifact (device);

    // Reopening the same file shows that the committed row 42 persisted and that the rolled-back
    // row 43 is absent.
    ASSERT_EQ (edb_dyn_PageManagerOpen_ ("PGM1", device.c_str()), 0);
    EXPECT_EQ (countRows ("djdbTest"), 1);
    EXPECT_EQ (countRows ("djdbTest", "idxDbTest", "=", &id), 1);
    EXPECT_EQ (countRows ("djdbTest", "idxDbTest", "=", &other), 0);
    ASSERT_EQ (edb_dyn_PageManagerClose_ ("PGM1"), 0);
}

TEST (DynamicRows, SectionZeroSerialisesThreadsAndIsRecursiveForItsOwner)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    // Section 1 is the global section and can be taken and released here.
    EXPECT_EQ (edb_dyn_CriticalSectionOn_ (1), 0);       // the global section exists here
    EXPECT_EQ (edb_dyn_CriticalSectionOff_ (1), 0);

    ASSERT_EQ (edb_dyn_CriticalSectionOn_ (0), 0);
    // The holder of section 0 can call a procedure that takes the section again without blocking,
    // so the section is recursive for its owner.
    EXPECT_EQ (djeplCountLeftBuf_ (1), 0);               // a procedure of the holder does not block
    std::atomic<bool> done { false };
    std::thread other ([&] {
        djeplAddItem_String_ (1, u"from the other thread", 0);   // waits for section 0
        done = true;
    });
    // The 100 ms pause gives the other thread time to reach section 0. Its insert must not have
    // happened yet, so the count is still 0.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (done.load());
    EXPECT_EQ (djeplCountLeftBuf_ (1), 0);
    ASSERT_EQ (edb_dyn_CriticalSectionOff_ (0), 0);
    // Releasing section 0 lets the waiting thread finish its insert, which raises the count to 1.
    other.join();
    EXPECT_TRUE (done.load());
    EXPECT_EQ (djeplCountLeftBuf_ (1), 1);
}

TEST (DynamicRows, StepwiseStartRefusesWhatTheStateDoesNotAllow)
{
    tvtest::TempFolder folder;
    // Registers both data files without starting, so each state change can be driven by hand.
    ASSERT_EQ (edb_startup_RegisterComponents (folder.file ("datafile.edb").c_str(), folder.file ("ExtData.edb").c_str()), 0);
    ASSERT_EQ (edb_dyn_DatabaseStartup_(), 0);
    int32_t state = 0;
    edb_dyn_DatabaseState_ (&state);
    EXPECT_EQ (state, 1);
    // A second startup is refused with -10025. Tables can be created in the started state, but
    // inserts wait until activation.
    EXPECT_EQ (edb_dyn_DatabaseStartup_(), -10025);

    const char* const names[] = { "ID", "NAME" };
    const char* const types[] = { "INT32", "VARCHAR" };
    ASSERT_EQ (edb_dyn_CreateTable_ ("stepTable", "MASTER", 0, 1, 2, names, types, 0), 0);
    const int32_t id = 1;
    const void* values[2] = { &id, "one" };
    EXPECT_EQ (edb_dyn_Insert_ ("stepTable", 2, values), -10025);       // started, not active
    // The section's mutex opens at activation: taking it before must not pass for success.
    EXPECT_NE (edb_dyn_CriticalSectionOn_ (0), 0);

    // Activation moves the state from 1 to 2. After that, inserts succeed and section 0 can be
    // taken.
    ASSERT_EQ (edb_dyn_DatabaseActivate_(), 0);
    edb_dyn_DatabaseState_ (&state);
    EXPECT_EQ (state, 2);
    EXPECT_EQ (edb_dyn_DatabaseActivate_(), -10025);
    ASSERT_EQ (edb_dyn_Insert_ ("stepTable", 2, values), 0);
    EXPECT_EQ (countRows ("stepTable"), 1);
    EXPECT_EQ (edb_dyn_CriticalSectionOn_ (0), 0);
    EXPECT_EQ (edb_dyn_CriticalSectionOff_ (0), 0);

    // Closing sets the state to 0 and a second close still returns 0. Once the run-time context is
    // destroyed, close gives -1 and a transaction start gives -10001.
    EXPECT_EQ (edb_dyn_DatabaseClose_(), 0);
    edb_dyn_DatabaseState_ (&state);
    EXPECT_EQ (state, 0);
    EXPECT_EQ (edb_dyn_DatabaseClose_(), 0);
    edb_rt_DestroyContext();
    EXPECT_EQ (edb_dyn_DatabaseClose_(), -1);
    EXPECT_EQ (edb_dyn_StartTransaction_ (1), -10001);
}
