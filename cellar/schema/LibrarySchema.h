#pragma once
/*  LibrarySchema.h: the tables and indexes of the library database. Master tables live in the
    store "MASTER" (datafile.edb), extension tables in "EXTENDED" (ExtData.edb), work tables in
    memory only. Created after the device schema, so the master tables take the bound-table
    numbers 21 to 39 and the extension tables 40 to 48.  */
#include "cellar/schema/SchemaDefinition.h"

namespace cellar::schema
{
inline constexpr const char* MASTER_STORE = "MASTER";
inline constexpr const char* EXTENDED_STORE = "EXTENDED";

/** The 36 tables (19 master, 8 work, 9 extension) and 27 indexes, in creation order. */
const SchemaDefinition& librarySchema() noexcept;
}
