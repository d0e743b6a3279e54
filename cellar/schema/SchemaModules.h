#pragma once
/*  SchemaModules.h: plugs the two schemas into the database start. The device schema module
    creates the device tables and indexes in its init; the library schema is created after every
    module's init. Both therefore run once per database start, device first, which fixes the
    table numbers of both stored formats.  */
#include <cstdint>

#include "cellar/engine/edb_proc.h"

namespace cellar::schema
{
/** Registers the device schema module and the library schema creator (idempotent). */
void registerSchemaModules() noexcept;
}

/** The device schema module's routines (the module template around the creation). */
int32_t deviceSchemaInit (edb_ProcFrame* frame) noexcept;
int32_t deviceSchemaModuleReinit (edb_ProcFrame* frame) noexcept;
int32_t deviceSchemaModuleClose (edb_ProcFrame* frame) noexcept;
