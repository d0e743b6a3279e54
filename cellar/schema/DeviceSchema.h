#pragma once
/*  DeviceSchema.h: the tables and indexes of the device export database (export.tdb). Twenty
    tables live in the paged store "EXTERNAL" and take the bound-table numbers 1 to 20 because
    this schema is created first in every start; DJDBTRACKCUE is a memory table.  */
#include "cellar/schema/SchemaDefinition.h"

namespace cellar::schema
{
/** The paged store that holds the device tables. */
inline constexpr const char* DEVICE_STORE = "EXTERNAL";

/** The 21 tables and 18 indexes, in creation order. */
const SchemaDefinition& deviceSchema() noexcept;
}
