/*  edb_exports.cpp: DeleteDllHeap and the DB_* transaction and error functions.

    Each DB_* function runs in a frame of its own, as a procedure does, so it holds section 0
    for its whole call.  */
#include "cellar/include/cellar/Cellar.h"

#include "cellar/engine/edb_heap.h"
#include "cellar/engine/edb_proc.h"

void DeleteDllHeap (void* block) noexcept
{
    edb_heap_Free (block);
}

char* DB_GetLastSqlError_() noexcept
{
    edb_ProcFrame frame;
    frame.context = edb_rt_CurrentContext();
    if (frame.context == nullptr || ! edb_rt_EnterProc (&frame))
        return procCopyLastErrorText();
    edb_ProcFrame* const previous = edb_rt_GetUserData (frame.context);
    edb_rt_SetUserData (frame.context, &frame);
    char* copy = procCopyLastErrorText();
    edb_rt_SetUserData (frame.context, previous);
    edb_rt_LeaveProc (&frame);
    return copy;
}

int8_t DB_SetAutoCommitOff_IfOn_() noexcept
{
    return edb_proc_Call<int8_t> (0, [] (edb_ProcFrame* f) -> int8_t { return procAutoCommitOff (f) ? 1 : 0; });
}

int8_t DB_CommitAndSetAutoCommitOn_() noexcept
{
    return edb_proc_Call<int8_t> (0, [] (edb_ProcFrame* f) -> int8_t { return procCommitIfAutoCommit (f) ? 1 : 0; });
}

int8_t DB_RollbackAndSetAutoCommitOn_() noexcept
{
    return edb_proc_Call<int8_t> (0, [] (edb_ProcFrame* f) -> int8_t { return procRollbackIfAutoCommit (f) ? 1 : 0; });
}
