/*
 * Holds the out-of-line parts of the body templates: last-error text and WriteBody's begin and end
 * around procWriteBegin and procWriteEnd.
 */
#include "cellar/procedures/ProcBody.h"

namespace cellar::proc
{
void setLastErrorText (const std::string& text) { procSetLastErrorText (text.c_str()); }

void storeFailureText (edb_ProcFrame* frame, const char* name)
{
    // -600 stands in when the frame holds no code.
    procSetLastError (name, frame->code != 0 ? frame->code : -600);
}

WriteBody::WriteBody (edb_ProcFrame* frame, const char* procedureName) noexcept
    : procFrame (frame), name (procedureName), write (procWriteBegin (frame))
{
}

bool WriteBody::end (bool ok) noexcept
{
    return procWriteEnd (write, name, ok) == EDB_PROC_SUCCESS;
}
}
