/*
 * Wires both schemas into the engine's start. createDeviceSchema becomes the init routine of the
 * module registered under EDB_MODULE_DEVICE_SCHEMA, and createLibrarySchema goes to
 * edb_proc_RegisterLibrarySchema. Registration runs at load through a namespace-scope initializer,
 * and the three exported routines forward to the engine with that module id.
 */
#include "cellar/schema/SchemaModules.h"

#include "cellar/schema/DeviceSchema.h"
#include "cellar/schema/LibrarySchema.h"
#include "cellar/schema/SchemaCreator.h"

namespace cellar::schema
{
namespace
{
// Each returns createSchema's result unchanged, which is 0 or the failure condition.
int32_t createDeviceSchema (edb_ProcFrame* frame) { return createSchema (frame, deviceSchema()); }
int32_t createLibrarySchema (edb_ProcFrame* frame) { return createSchema (frame, librarySchema()); }

// Libraries linked whole into Cellar register at load; tests call registerSchemaModules().
[[maybe_unused]] const bool registeredAtLoad = (registerSchemaModules(), true);
}

void registerSchemaModules() noexcept
{
    edb_ProcModule device;
    device.name = "device schema";
    device.init = createDeviceSchema;
    edb_proc_RegisterModule (EDB_MODULE_DEVICE_SCHEMA, &device);
    edb_proc_RegisterLibrarySchema (createLibrarySchema);
}
}

int32_t deviceSchemaInit (edb_ProcFrame* frame) noexcept { return edb_proc_ModuleInit (EDB_MODULE_DEVICE_SCHEMA, frame); }
int32_t deviceSchemaModuleReinit (edb_ProcFrame* frame) noexcept { return edb_proc_ModuleReinit (EDB_MODULE_DEVICE_SCHEMA, frame); }
int32_t deviceSchemaModuleClose (edb_ProcFrame* frame) noexcept { return edb_proc_ModuleClose (EDB_MODULE_DEVICE_SCHEMA, frame); }
