#pragma once
/*  SchemaCreator.h: creates a schema's tables and indexes in the current context, in the
    order of its definition. The first failure stops the creation: later tables and indexes of
    the list are not created, so the table numbers handed out so far stay those of the format.  */
#include <cstdint>

#include "cellar/engine/edb_proc.h"
#include "cellar/schema/SchemaDefinition.h"

namespace cellar::schema
{
/** 0, or the condition of the first failure (pending in the frame). */
int32_t createSchema (edb_ProcFrame* frame, const SchemaDefinition& schema) noexcept;
}
