#include "cellar/engine/edb_proc.h"

#include <gtest/gtest.h>

#include "cellar/engine/edb_heap.h"
#include "cellar/engine/edb_rtproc.h"
#include "cellar/engine/tests/InterfaceTestSupport.h"

using namespace ifacetest;

/*  Procedures as the schema modules write them, over the test schema: the frame, the
    writing-body template, the last-error text and the DB_* transaction functions.  */

namespace
{
/** Adds a DJMDTEST row; with `twice` it adds it a second time, which the unique index
    refuses (-6519) after the first insert went through. */
int32_t TestAdd (int32_t id, const char16_t* title, bool twice)
{
    return edb_proc_Call<int32_t> (-1, [=] (edb_ProcFrame* f) -> int32_t {
        edb_ProcWrite w = procWriteBegin (f);
        edb_StringHandle* t = edb_rt_MakeTempString (title, &f->temps);
        const int32_t bpm = 0;
        const void* values[3] = { &id, t != nullptr ? t->string : nullptr, &bpm };
        bool ok = t != nullptr && edb_rt_Insert (f->context, "DJMDTEST", 3, values);
        if (ok && twice)
            ok = edb_rt_Insert (f->context, "DJMDTEST", 3, values);
        const int32_t r = procWriteEnd (w, "TestAdd", ok);
        return r == EDB_PROC_SUCCESS ? id : r;
    });
}

/** Runs TestAdd's body twice inside its own transaction: the inner failure fails the whole. */
int32_t TestAddPair (int32_t first, int32_t second)
{
    return edb_proc_Call<int32_t> (-1, [=] (edb_ProcFrame* f) -> int32_t {
        edb_ProcWrite w = procWriteBegin (f);
        const int32_t bpm = 0;
        const void* a[3] = { &first, nullptr, &bpm };
        const void* b[3] = { &second, nullptr, &bpm };
        bool ok = edb_rt_Insert (f->context, "DJMDTEST", 3, a);
        if (ok)
        {
            // An inner body: autocommit is off already, so it never owns the transaction.
            edb_ProcWrite inner = procWriteBegin (f);
            const bool innerOk = edb_rt_Insert (f->context, "DJMDTEST", 3, b);
            procWriteEnd (inner, "TestAddInner", innerOk);
            ok = f->condition == 0;
        }
        return procWriteEnd (w, "TestAddPair", ok);
    });
}

/** A read-only lookup that treats no-data as "not found" (0). */
int32_t TestFind (int32_t id)
{
    return edb_proc_Call<int32_t> (-1, [id] (edb_ProcFrame* f) -> int32_t {
        edb_CursorRef ref;
        const void* keys[1] = { &id };
        if (! edb_rt_OpenCursorRef (&ref, f->context, "DJMDTEST", "IDXMASTEST", nullptr, nullptr, nullptr, "=", 1, keys, 0))
            return -1;
        const edb_RowRef* row = edb_rt_FetchNext (f, &ref);
        int32_t found = row != nullptr ? edb_rt_ColumnInt32 (row, 0) : 0;
        if (row == nullptr && f->condition == EDB_COND_NO_DATA)
            edb_proc_Clear (f);
        if (row != nullptr && edb_rt_FetchNext (f, &ref) == nullptr && f->condition == EDB_COND_NO_DATA)
            edb_proc_Clear (f);
        edb_rt_CloseCursor (f, &ref);
        return found;
    });
}

std::u16string titleOf (int32_t id)
{
    int32_t error = 0;
    const void* keys[1] = { &id };
    edb_dyn_RowSet rs = edb_dyn_Select_ (&error, "djmdTest", "idxMasTest", nullptr, nullptr, nullptr, "=", 1, keys);
    edb_dyn_Row row = rs != nullptr ? edb_dyn_GetNextRow_ (rs, &error) : nullptr;
    uint8_t copied = 0;
    const void* v = row != nullptr ? edb_dyn_GetColumnValue_ (row, 1, &copied) : nullptr;
    std::u16string out = text16 (v);
    if (copied != 0)
        DeleteDllHeap (const_cast<void*> (v));
    if (rs != nullptr)
        edb_dyn_CloseRowSet_ (rs);
    return out;
}
}

TEST (ProcFrame, RaisingKeepsThePreviousConditionAndClearingKeepsTheSaved)
{
    edb_ProcFrame f;
    edb_proc_Raise (&f, -6503, -6503);
    edb_proc_Raise (&f, EDB_COND_NO_DATA, EDB_CODE_NO_DATA);
    EXPECT_EQ (f.condition, EDB_COND_NO_DATA);
    EXPECT_EQ (f.code, 100);
    EXPECT_EQ (f.savedCondition, -6503);
    EXPECT_EQ (f.savedCode, -6503);
    edb_proc_Clear (&f);
    EXPECT_EQ (f.condition, 0);
    EXPECT_EQ (f.savedCondition, -6503);
}

TEST (ProcFrame, TemporaryStringsTurnNullIntoTheEmptyTextAndReleaseUpToAStop)
{
    edb_TempString* list = nullptr;
    edb_StringHandle* empty = edb_rt_MakeTempString (nullptr, &list);
    ASSERT_NE (empty, nullptr);
    EXPECT_EQ (edb_str_Length (empty->string), 0u);
    edb_TempString* stop = list;
    edb_StringHandle* wide = edb_rt_MakeTempString (u"\u00c9t\u00e9", &list);
    edb_StringHandle* narrow = edb_rt_MakeTempStringFromC ("plain", &list);
    ASSERT_NE (wide, nullptr);
    ASSERT_NE (narrow, nullptr);
    EXPECT_EQ (edb_str_Kind (wide->string), EDB_STR_KIND_TEXT16);

    char16_t* back = edb_rt_StringToWide (wide->string);
    EXPECT_EQ (std::u16string (back), u"\u00c9t\u00e9");
    edb_heap_Free (back);
    char* c = edb_rt_StringToC (narrow->string);
    EXPECT_STREQ (c, "plain");
    edb_heap_Free (c);
    EXPECT_EQ (edb_rt_StringToWide (nullptr), nullptr);

    edb_rt_ReleaseTempStrings (stop, &list);
    EXPECT_EQ (list, stop);                     // the two newer nodes are gone, the first stays
    edb_rt_ReleaseTempStrings (nullptr, &list);
    EXPECT_EQ (list, nullptr);
}

TEST (Procedures, AFailureWithAutocommitOnRollsBackAndReturnsTheFailureValue)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    EXPECT_EQ (TestAdd (1, u"one", true), -1);
    EXPECT_EQ (lastError(), "TestAdd failed - SQL Error Code 6519");
    EXPECT_EQ (countRows ("djmdTest"), 0);         // the first insert went with the rollback
    uint8_t autocommit = 0;
    edb_dyn_GetAutoCommitState_ (&autocommit);
    EXPECT_EQ (autocommit, 1);

    EXPECT_EQ (TestAdd (2, nullptr, false), 2);    // a null text arrives as the empty text
    EXPECT_EQ (titleOf (2), u"");
    EXPECT_EQ (lastError(), "TestAdd failed - SQL Error Code 6519");   // a success keeps the text
}

TEST (Procedures, AFailureInTheCallersTransactionStillReturnsTheFailureValue)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    ASSERT_EQ (DB_SetAutoCommitOff_IfOn_(), 1);
    EXPECT_EQ (DB_SetAutoCommitOff_IfOn_(), 0);

    EXPECT_EQ (TestAdd (1, u"one", true), -1);     // not 0: the caller must see the failure
    EXPECT_EQ (lastError(), "TestAdd failed - SQL Error Code 6519");
    uint8_t autocommit = 1;
    edb_dyn_GetAutoCommitState_ (&autocommit);
    EXPECT_EQ (autocommit, 0);                     // the caller's transaction is still open ...
    EXPECT_EQ (countRows ("djmdTest"), 1);         // ... with what the procedure wrote before

    EXPECT_EQ (DB_RollbackAndSetAutoCommitOn_(), 1);
    EXPECT_EQ (countRows ("djmdTest"), 0);
    edb_dyn_GetAutoCommitState_ (&autocommit);
    EXPECT_EQ (autocommit, 1);
}

TEST (Procedures, ANestedFailureFailsAndRollsBackTheOuterBody)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    ASSERT_EQ (TestAdd (5, u"five", false), 5);
    EXPECT_EQ (TestAddPair (6, 5), -1);
    EXPECT_EQ (lastError(), "TestAddPair failed - SQL Error Code 6519");   // the outer text wins
    EXPECT_EQ (countRows ("djmdTest"), 1);         // 6 went with the rollback
    EXPECT_EQ (TestAddPair (6, 7), 0);
    EXPECT_EQ (countRows ("djmdTest"), 3);
}

TEST (Procedures, NoDataIsNotAFailureForABodyThatLooksForARow)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    EXPECT_EQ (TestFind (3), 0);
    ASSERT_EQ (TestAdd (3, u"three", false), 3);
    EXPECT_EQ (TestFind (3), 3);
    EXPECT_EQ (lastError(), "");
}

TEST (Procedures, TransactionFunctionsAnswerWhatTheyDid)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    ASSERT_EQ (TestAdd (1, u"one", true), -1);
    const std::string text = lastError();

    // With autocommit in effect there is nothing to end; the error text is left alone.
    EXPECT_EQ (DB_CommitAndSetAutoCommitOn_(), 0);
    EXPECT_EQ (DB_RollbackAndSetAutoCommitOn_(), 0);
    EXPECT_EQ (lastError(), text);

    ASSERT_EQ (DB_SetAutoCommitOff_IfOn_(), 1);
    ASSERT_EQ (TestAdd (2, u"two", false), 2);
    EXPECT_EQ (DB_CommitAndSetAutoCommitOn_(), 1);
    ASSERT_EQ (db.close(), 0);
    ASSERT_EQ (db.start(), 0);
    EXPECT_EQ (titleOf (2), u"two");

    DeleteDllHeap (nullptr);
}

TEST (Procedures, ACommitThatCannotRunIsNotReportedAsDone)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    ASSERT_EQ (DB_SetAutoCommitOff_IfOn_(), 1);
    ASSERT_EQ (TestAdd (1, u"one", false), 1);
    edb_Context* c = edb_rt_CurrentContext();
    c->fatal = true;                               // as after a mutex that could not be unlocked
    c->fatalCode = -602;
    EXPECT_EQ (DB_CommitAndSetAutoCommitOn_(), 0);
    c->fatal = false;
    c->fatalCode = 0;
    uint8_t autocommit = 0;
    edb_dyn_GetAutoCommitState_ (&autocommit);
    EXPECT_EQ (autocommit, 1);
}
