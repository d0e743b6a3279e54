/*
 * Forwards Row's column reads to the runtime accessors by casting the stored opaque pointer back
 * to edb_RowRef; the header's u32 and u8 reinterpret these results.
 */
#include "cellar/procedures/ProcRow.h"

#include "cellar/engine/edb_rtproc.h"

namespace cellar::proc
{
namespace
{
const edb_RowRef* ref (const void* row) noexcept { return static_cast<const edb_RowRef*> (row); }
}

int32_t Row::i32 (int32_t column) const noexcept { return edb_rt_ColumnInt32 (ref (row), column); }
int16_t Row::i16 (int32_t column) const noexcept { return edb_rt_ColumnInt16 (ref (row), column); }
int8_t Row::i8 (int32_t column) const noexcept { return edb_rt_ColumnInt8 (ref (row), column); }
const uint8_t* Row::text (int32_t column) const noexcept { return edb_rt_ColumnString (ref (row), column); }
}
