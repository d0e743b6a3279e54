#include "cellar/procedures/ProcBody.h"

namespace cellar::proc
{
std::string failureText (const char* name, int32_t code)
{
    return std::string (name) + " failed - SQL Error Code " + std::to_string (-int64_t (code));
}

void setLastErrorText (const std::string& text) { procSetLastErrorText (text.c_str()); }

void storeFailureText (edb_ProcFrame* frame, const char* name)
{
    procSetLastError (name, frame->code != 0 ? frame->code : -600);
}

WriteBody::WriteBody (edb_ProcFrame* frame, const char* procedureName) noexcept
    : procFrame (frame), name (procedureName), write (procWriteBegin (frame))
{
}

bool WriteBody::end (bool ok) noexcept
{
    ended = true;
    return procWriteEnd (write, name, ok) == EDB_PROC_SUCCESS;
}
}
