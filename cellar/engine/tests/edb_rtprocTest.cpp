/*
 * Drives edb_rtproc functions the way procedure bodies call them. Each body runs in a frame from
 * inFrame, so refusals and the end of the rows show up as that frame's condition and code.
 * Database and insertTest supply a djmdTest table whose column 2 holds the third value inserted,
 * and the tests read, update, filter and delete its rows. Filter blocks and row-callback blocks
 * are also run directly. These show the frame handed to the body's variables, when the predicate
 * is asked and when a continuation runs.
 */
#include "cellar/engine/edb_rtproc.h"

#include <gtest/gtest.h>

#include <cstring>

#include "cellar/engine/edb_errors.h"
#include "cellar/engine/tests/InterfaceTestSupport.h"

using namespace ifacetest;

/*  The runtime as procedure bodies use it: cursors that outlive a commit, no-data at the end
    of the rows, the statement checks and the store and transaction refusals.  */

namespace
{
/** Runs a body in a procedure frame of its own and hands the frame back for inspection. */
template <typename Body>
edb_ProcFrame inFrame (Body&& body)
{
    edb_ProcFrame frame;
    frame.context = edb_rt_CurrentContext();
    edb_rt_EnterProc (&frame);
    // The previous user data is kept so it can be put back, and the frame is installed in its
    // place while the body runs.
    edb_ProcFrame* previous = edb_rt_GetUserData (frame.context);
    edb_rt_SetUserData (frame.context, &frame);
    body (&frame);
    // Temporary strings are released before the frame is uninstalled and left. The returned copy
    // keeps the condition and code for the caller to check.
    edb_rt_ReleaseTempStrings (nullptr, &frame.temps);
    edb_rt_SetUserData (frame.context, previous);
    edb_rt_LeaveProc (&frame);
    return frame;
}

// Row filter that keeps rows whose column 0 is even.
bool evenId (void*, const edb_Row* row) { return edb_rt_ColumnInt32 (row, 0) % 2 == 0; }

const void* doubled (void*, const edb_Row* row)
{
    // Static, so the returned pointer still points at the value after return; each call overwrites
    // it.
    static int32_t value;
    // A row holding 40 in column 2 yields 80.
    value = edb_rt_ColumnInt32 (row, 2) * 2;
    return &value;
}

/** The variables a body's nested predicate works on; it finds its frame through frameSlot. */
struct PredicateVariables
{
    // Written by runFilterCallback from the block's frameSlot before the predicate runs.
    edb_ProcFrame* frameSlot = nullptr;
    const edb_FilterBlock* block = nullptr;   // for the row under test
    bool answer = false;                      // with block null: the fixed answer
    // A row passes when its column 2 is at least this value.
    int32_t bpmAtLeast = 0;
    int32_t calls = 0;
    // Stays true only if frameSlot was already set on every predicate call.
    bool frameKnownAtEveryCall = true;
};

bool predicate (void* value)
{
    auto* v = static_cast<PredicateVariables*> (value);
    ++v->calls;
    v->frameKnownAtEveryCall = v->frameKnownAtEveryCall && v->frameSlot != nullptr;
    if (v->block == nullptr)
        return v->answer;
    return edb_rt_ColumnInt32 (v->block->row, 2) >= v->bpmAtLeast;
}

/** A row callback's variables and what its continuation saw. */
struct RowStepVariables
{
    edb_ProcFrame* frameSlot = nullptr;
    bool raise = false;
    bool frameKnownAtCall = false;
    int32_t continuationCalls = 0;
    edb_ProcFrame* continuationFrame = nullptr;
    int32_t continuationGot = 0;
};

int32_t readRow (void* value)
{
    auto* v = static_cast<RowStepVariables*> (value);
    v->frameKnownAtCall = v->frameSlot != nullptr;
    // The raise sets the frame's condition. 7 is still returned, so the test sees what
    // runRowCallback gives back without the continuation.
    if (v->raise)
        edb_proc_Raise (v->frameSlot, EDB_COND_NO_DATA, EDB_CODE_NO_DATA);
    return 7;
}

int32_t useRow (edb_RowContinuationBlock* block, int32_t callbackResult, void* out)
{
    auto* v = static_cast<RowStepVariables*> (block->value);
    ++v->continuationCalls;
    v->continuationFrame = block->frame;
    v->continuationGot = callbackResult;
    *static_cast<int32_t*> (out) = callbackResult * 10;
    return callbackResult + 100;
}
}

TEST (ProcRuntime, FetchingRaisesNoDataOnceAtTheEndAndCursorGoneAfterACommit)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    ASSERT_EQ (insertTest (1, u"one", 100), 0);
    ASSERT_EQ (insertTest (2, u"two", 110), 0);

    inFrame ([] (edb_ProcFrame* f) {
        edb_CursorRef ref;
        ASSERT_TRUE (edb_rt_OpenCursorRef (&ref, f->context, "djmdTest", nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                           nullptr, 0));
        EXPECT_EQ (edb_rt_CursorRowCount (&ref), 2);
        int32_t sum = 0;
        // FetchNext returns null once the rows are used up and raises NO_DATA on the frame.
        while (const edb_RowRef* row = edb_rt_FetchNext (f, &ref))
            sum += edb_rt_ColumnInt32 (row, 2);
        // 100 + 110 from the two inserted rows.
        EXPECT_EQ (sum, 210);
        EXPECT_EQ (f->condition, EDB_COND_NO_DATA);
        EXPECT_EQ (f->code, 100);
        edb_proc_Clear (f);

        ASSERT_TRUE (edb_rt_Commit (f->context));        // closes every cursor of the context
        // After the commit, the ref refers to a closed cursor, and fetching reports CURSOR_GONE
        // with code -7015.
        EXPECT_EQ (edb_rt_FetchNext (f, &ref), nullptr);
        EXPECT_EQ (f->condition, EDB_COND_CURSOR_GONE);
        EXPECT_EQ (f->code, -7015);
        edb_proc_Clear (f);
        EXPECT_TRUE (edb_rt_CloseCursor (f, &ref));       // nothing to close, nothing reported
        EXPECT_EQ (f->condition, 0);
    });
}

TEST (ProcRuntime, StatementsThroughFiltersIndexesAndSetters)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    for (int32_t id = 1; id <= 6; ++id)
        ASSERT_EQ (insertTest (id, u"t", 10 * id), 0);

    const edb_ProcFrame f = inFrame ([] (edb_ProcFrame* f) {
        const int32_t bpm = 2;
        // bpm holds 2, the number of the one column set, and doubled supplies its new value.
        const edb_ValueFn setters[1] = { doubled };
        EXPECT_TRUE (edb_rt_UpdateWhere (f->context, "djmdTest", evenId, nullptr, nullptr, 1, &bpm, setters, nullptr,
                                         nullptr, nullptr));
        // ids 2, 4 and 6 are even.
        EXPECT_EQ (edb_rt_RowsAffected (f->context), 3);
        const int32_t three = 3;
        const void* key[1] = { &three };
        EXPECT_TRUE (edb_rt_DeleteByIndex (f->context, "djmdTest", "idxMasTest", nullptr, nullptr, nullptr, "=", 1, key));
        const int32_t none = 99;
        const void* missing[1] = { &none };
        // A delete that matches no row still succeeds.
        EXPECT_TRUE (edb_rt_DeleteByIndex (f->context, "djmdTest", "idxMasTest", nullptr, nullptr, nullptr, "=", 1, missing));
        EXPECT_TRUE (edb_rt_CommitIfAutoCommit (f->context));
        // Six rows minus id 3.
        EXPECT_EQ (edb_rt_TableRowCount (f, "djmdTest"), 5);
    });
    EXPECT_EQ (f.condition, 0);
    EXPECT_EQ (countRows ("djmdTest"), 5);
    int32_t error = 0;
    const int32_t four = 4;
    const void* key[1] = { &four };
    // Read back through the dynamic API outside the frame: id 4 had 40 and now has 80.
    edb_dyn_RowSet rs = edb_dyn_Select_ (&error, "djmdTest", "idxMasTest", nullptr, nullptr, nullptr, "=", 1, key);
    edb_dyn_Row row = edb_dyn_GetNextRow_ (rs, &error);
    ASSERT_NE (row, nullptr);
    int32_t bpm = 0;
    std::memcpy (&bpm, edb_dyn_GetColumnValueInternal_ (row, 2), sizeof bpm);   // values in a row are packed
    EXPECT_EQ (bpm, 80);
    edb_dyn_CloseRowSet_ (rs);
}

TEST (ProcRuntime, RefusalsReachTheFrameAsConditions)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    const char* const names[] = { "A" };
    const char* const types[] = { "INT32" };

    struct Case { const char* what; int32_t expected; bool (*run) (edb_Context*); };
    const Case cases[] = {
        { "a table that is not there", EDB_ERR_UNKNOWN_STORE,
          [] (edb_Context* c) { return edb_rt_Insert (c, "noSuchTable", 0, nullptr); } },
        { "a device table while its page file is closed", EDB_ERR_TABLE_STORE_CLOSED,
          [] (edb_Context* c) { const int32_t id = 1; const void* v[2] = { &id, nullptr };
                                return edb_rt_Insert (c, "DJDBTEST", 2, v); } },
        { "opening the store of a page manager by itself", EDB_ERR_STORE_BOUND,
          [] (edb_Context* c) { return edb_rt_StoreOpen (c, "External", "x.tdb"); } },
        { "opening an open store", EDB_ERR_STORE_OPEN,
          [] (edb_Context* c) { return edb_rt_StoreOpen (c, "MASTER", "x.edb"); } },
        { "a store that is not there", EDB_ERR_UNKNOWN_STORE,
          [] (edb_Context* c) { return edb_rt_StoreClose (c, "NOSUCH"); } },
        { "an index kind that is not there", EDB_ERR_UNKNOWN_INDEX_KIND,
          [] (edb_Context* c) { const char* const col[] = { "ID" };
                                return edb_rt_CreateIndex (c, "DJMDTEST", "IDXNEW", "NoSuchKind", 1, col); } },
        { "a second begin", EDB_ERR_TRANSACTION_OPEN,
          [] (edb_Context* c) { return edb_rt_BeginWrite (c) && edb_rt_BeginWrite (c); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case runs in its own frame, so its refusal becomes that frame's condition.
        const edb_ProcFrame f = inFrame ([&] (edb_ProcFrame* frame) { EXPECT_FALSE (c.run (frame->context)); });
        EXPECT_EQ (f.condition, c.expected);
        // A rollback in a fresh frame ends any transaction a case left open, such as the one the
        // second-begin case began.
        inFrame ([] (edb_ProcFrame* frame) { edb_rt_Rollback (frame->context); });
    }

    // A table whose changes are not logged can be emptied, but not changed row by row.
    inFrame ([&] (edb_ProcFrame* f) {
        ASSERT_TRUE (edb_rt_CreateTable (f->context, "scratch", nullptr, false, false, 1, names, types, nullptr));
        const int32_t v = 5;
        const void* values[1] = { &v };
        ASSERT_TRUE (edb_rt_Insert (f->context, "scratch", 1, values));
        ASSERT_TRUE (edb_rt_Insert (f->context, "scratch", 1, values));
        const int32_t column = 0;
        // Changing rows one by one is refused with EDB_ERR_STORE_EXISTS as the condition, both for
        // this update and for the filtered delete below.
        EXPECT_FALSE (edb_rt_UpdateWhere (f->context, "scratch", nullptr, nullptr, nullptr, 1, &column, nullptr, nullptr,
                                          values, nullptr));
        EXPECT_EQ (f->condition, EDB_ERR_STORE_EXISTS);
        edb_proc_Clear (f);
        EXPECT_FALSE (edb_rt_DeleteWhere (f->context, "scratch", evenId, nullptr, nullptr));
        EXPECT_EQ (f->condition, EDB_ERR_STORE_EXISTS);
        edb_proc_Clear (f);
        // Without a filter, the delete empties the table.
        EXPECT_TRUE (edb_rt_DeleteWhere (f->context, "scratch", nullptr, nullptr, nullptr));
        EXPECT_EQ (edb_rt_TableRowCount (f, "scratch"), 0);
    });
}

TEST (ProcRuntime, FilterBlockStoresItsFrameAndAsksThePredicateOnlyWhenEnabled)
{
    struct Case { uint8_t enabled; bool answer; uint8_t result; int32_t calls; };
    const Case cases[] = {
        { 0, false, 0, 0 }, { 0, true, 0, 0 }, { 1, false, 0, 1 }, { 1, true, 1, 1 }, { 0x80, true, 1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "enabled " << int (c.enabled) << ", predicate " << c.answer);
        edb_ProcFrame frame;
        PredicateVariables v;
        v.answer = c.answer;
        edb_FilterBlock block;
        block.frame = &frame;
        block.predicate = predicate;
        block.frameSlot = &v.frameSlot;
        block.value = &v;
        block.enabled = c.enabled;
        EXPECT_EQ (runFilterCallback (&block), c.result);
        EXPECT_EQ (v.frameSlot, &frame);             // stored whether or not the predicate runs
        EXPECT_EQ (v.calls, c.calls);                // and the predicate got the block's value
        EXPECT_TRUE (v.frameKnownAtEveryCall);
    }
    edb_FilterBlock bare;                            // enabled, but nothing to ask
    bare.enabled = 1;
    // A block with no predicate gives 0, and so does a null block.
    EXPECT_EQ (runFilterCallback (&bare), 0);
    EXPECT_EQ (runFilterCallback (nullptr), 0);
}

TEST (ProcRuntime, FilterBlocksServeAsRowFiltersOfCursorsAndStatements)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    for (int32_t id = 1; id <= 6; ++id)
        ASSERT_EQ (insertTest (id, u"t", 10 * id), 0);

    PredicateVariables v;
    const edb_ProcFrame f = inFrame ([&v] (edb_ProcFrame* f) {
        edb_FilterBlock block;
        block.frame = f;
        block.predicate = predicate;
        block.frameSlot = &v.frameSlot;
        block.value = &v;
        v.block = &block;

        block.enabled = 0;                           // a disabled test keeps no row
        // Nothing is kept, so nothing is deleted and the predicate is never called.
        EXPECT_TRUE (edb_rt_DeleteWhere (f->context, "djmdTest", edb_rt_FilterBlockRow, &block, nullptr));
        EXPECT_EQ (edb_rt_RowsAffected (f->context), 0);
        EXPECT_EQ (v.calls, 0);

        block.enabled = 1;
        v.bpmAtLeast = 30;
        edb_CursorRef ref;
        ASSERT_TRUE (edb_rt_OpenCursorRef (&ref, f->context, "djmdTest", nullptr, edb_rt_FilterBlockRow, &block, nullptr,
                                           nullptr, 0, nullptr, 0));
        // Values 30 to 60 keep ids 3 to 6, and the predicate is asked once for each of the six
        // rows.
        EXPECT_EQ (edb_rt_CursorRowCount (&ref), 4);
        EXPECT_EQ (v.calls, 6);
        EXPECT_EQ (v.frameSlot, f);
        EXPECT_TRUE (edb_rt_CloseCursor (f, &ref));

        v.bpmAtLeast = 40;
        // A threshold of 40 deletes ids 4, 5 and 6, which leaves three rows after the commit.
        EXPECT_TRUE (edb_rt_DeleteWhere (f->context, "djmdTest", edb_rt_FilterBlockRow, &block, nullptr));
        EXPECT_EQ (edb_rt_RowsAffected (f->context), 3);
        EXPECT_TRUE (edb_rt_CommitIfAutoCommit (f->context));
    });
    EXPECT_EQ (f.condition, 0);
    EXPECT_TRUE (v.frameKnownAtEveryCall);
    EXPECT_EQ (countRows ("djmdTest"), 3);
}

TEST (ProcRuntime, RowCallbackGoesOnToItsContinuationUnlessItRaisedACondition)
{
    struct Case { const char* label; bool raise; bool continuation; int32_t result; int32_t continuationCalls; int32_t out; };
    const Case cases[] = {
        { "row read", false, true, 107, 1, 70 },
        { "condition raised", true, true, 7, 0, -1 },
        { "no continuation", false, false, 7, 0, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        edb_ProcFrame frame;
        RowStepVariables v;
        v.raise = c.raise;
        edb_RowContinuationBlock next;
        next.value = &v;
        edb_RowCallbackBlock block;
        block.frame = &frame;
        block.continuation = c.continuation ? useRow : nullptr;
        block.continuationBlock = &next;
        block.callback = readRow;
        block.frameSlot = &v.frameSlot;
        block.value = &v;
        int32_t out = -1;
        // With a continuation and no condition, the result is the continuation's 107 and out holds
        // 70. Otherwise the result is readRow's 7 and out stays -1.
        EXPECT_EQ (runRowCallback (&block, &out), c.result);
        EXPECT_TRUE (v.frameKnownAtCall);
        EXPECT_EQ (v.frameSlot, &frame);
        EXPECT_EQ (v.continuationCalls, c.continuationCalls);
        EXPECT_EQ (out, c.out);
        // The continuation block receives the frame only when the continuation runs.
        EXPECT_EQ (next.frame, c.continuationCalls != 0 ? &frame : nullptr);
        if (c.continuationCalls != 0)
        {
            EXPECT_EQ (v.continuationFrame, &frame);
            EXPECT_EQ (v.continuationGot, 7);
        }
        EXPECT_EQ (frame.condition, c.raise ? EDB_COND_NO_DATA : 0);
    }
    // A null block returns 0.
    EXPECT_EQ (runRowCallback (nullptr, nullptr), 0);
}
