/*  leftbuf.cpp: the left-buffer procedures. Unlike the procedures of the two databases they
    store no last-error text; the two that write commit or roll back only when autocommit is
    in effect, as a statement of the dynamic row interface does.  */
#include "cellar/engine/leftbuf.h"

#include "cellar/include/cellar/Cellar.h"

namespace
{
constexpr const char* LEFTBUF = "djmdLeftBuf";
constexpr const char* LEFTBUF_CONDITION = "idxMasLeftBufCond";

const uint8_t EMPTY_TEXT[1] = { 3 };   // the empty engine string

/** Ends a writing left-buffer step: commit when nothing failed, else roll back, with the
    failure left raised (so the wrapper sees it). */
void settle (edb_ProcFrame* frame, bool ok) noexcept
{
    if (ok && frame->condition == 0)
    {
        edb_rt_CommitIfAutoCommit (frame->context);
        return;
    }
    const int32_t condition = frame->condition;
    const int32_t code = frame->code;
    edb_rt_RollbackIfAutoCommit (frame->context);
    if (frame->condition == 0 && condition != 0)
        edb_proc_Raise (frame, condition, code);
}
}

void openLeftBufCursor (edb_ProcFrame* frame, edb_CursorRef* ref, const int32_t* condition) noexcept
{
    const void* keys[1] = { condition };
    edb_Cursor* cursor = edb_rt_OpenCursor (frame->context, LEFTBUF, LEFTBUF_CONDITION, nullptr, nullptr, nullptr,
                                            "=", 1, keys, 1, 0);
    ref->cursor = cursor;
    ref->handle = 0;
    if (cursor != nullptr && frame->condition == 0)
        edb_rt_CursorHandle (cursor, &ref->handle);
}

void leftBufRowValues (const edb_LeftBufRow& row, const void* values[EDB_LEFTBUF_COLUMNS]) noexcept
{
    values[0] = &row.condition;
    values[1] = &row.c;
    values[2] = &row.k;
    values[3] = row.v;
    values[4] = &row.rc;
    values[5] = &row.rk;
    values[6] = row.rv;
    values[7] = &row.tr;
    values[8] = row.sortStr0;
    values[9] = &row.sortInt32;
    values[10] = row.sortStr1;
    values[11] = row.sortStr2;
    values[12] = &row.descend;
    values[13] = &row.imageId;
}

int32_t djeplCountLeftBuf_ (int32_t condition) noexcept
{
    return edb_proc_Call<int32_t> (0, [condition] (edb_ProcFrame* frame) -> int32_t {
        edb_CursorRef ref;
        openLeftBufCursor (frame, &ref, &condition);
        const int32_t count = ref.cursor != nullptr && frame->condition == 0 ? edb_rt_CursorRowCount (&ref) : 0;
        edb_rt_CloseCursor (frame, &ref);
        if (frame->condition == 0 || frame->condition == EDB_COND_NO_DATA)
        {
            edb_proc_Clear (frame);
            return count;
        }
        edb_proc_Clear (frame);   // nothing is rolled back and no text is kept
        return 0;
    });
}

void djeplCleanupLeftBuf_ (int32_t condition) noexcept
{
    edb_proc_Call<int32_t> (0, [condition] (edb_ProcFrame* frame) -> int32_t {
        const void* keys[1] = { &condition };
        const bool ok = edb_rt_DeleteByIndex (frame->context, LEFTBUF, LEFTBUF_CONDITION, nullptr, nullptr, nullptr,
                                              "=", 1, keys);
        settle (frame, ok);
        return 0;
    });
}

void djeplAddItem_String_ (int32_t condition, const char16_t* text, int32_t key) noexcept
{
    edb_proc_Call<int32_t> (0, [condition, text, key] (edb_ProcFrame* frame) -> int32_t {
        edb_StringHandle* v = edb_rt_MakeTempString (text, &frame->temps);
        if (v == nullptr)
            return 0;             // out of memory, raised in the frame
        edb_LeftBufRow row;
        row.condition = condition;
        row.v = v->string;
        row.rv = row.sortStr0 = row.sortStr1 = row.sortStr2 = EMPTY_TEXT;
        row.sortInt32 = key;
        const void* values[EDB_LEFTBUF_COLUMNS];
        leftBufRowValues (row, values);
        settle (frame, edb_rt_Insert (frame->context, LEFTBUF, EDB_LEFTBUF_COLUMNS, values));
        return 0;
    });
}
