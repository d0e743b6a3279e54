#include "cellar/procedures/library/LibraryModules.h"

#include "cellar/engine/edb_proc.h"
#include "cellar/procedures/library/MstOpen.h"

namespace cellar::proc
{
namespace
{
// Libraries linked whole into Cellar register at load; tests call registerLibraryModules().
[[maybe_unused]] const bool registeredAtLoad = (registerLibraryModules(), true);
}

void registerLibraryModules() noexcept
{
    edb_ProcModule streams;
    streams.name = "MstOpen";
    streams.reinit = mstOpenModuleReinit;
    streams.close = mstOpenModuleClose;
    edb_proc_RegisterModule (EDB_MODULE_MST_OPEN, &streams);
}
}
