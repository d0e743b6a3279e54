/*  DevStore.cpp: opening and closing the device store "EXTERNAL". Its pages belong to the page
    manager "PGM1", which the library client opens on a device's export.tdb; the store's own
    file name is only recorded. Opening the store while that page manager is closed would attach
    the device tables to no file at all, so it is refused as "not open".  */
#include "cellar/engine/edb_errors.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_rtproc.h"
#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDevice.h"
#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/schema/DeviceSchema.h"

namespace cellar::proc
{
namespace
{
/** False (with -6502 recorded) when the device store belongs to a page manager that is closed. */
bool pageManagerReady (edb_ProcFrame* frame)
{
    const char* const pageManager = edb_rt_StorePageManager (frame->context, schema::DEVICE_STORE);
    if (pageManager == nullptr)
        return true;   // an unknown store or one with its own file: the store open reports it
    bool open = false;
    if (! edb_rt_PageManagerIsOpen (frame->context, pageManager, &open))
        return false;
    if (! open)
        edb_rt_Error (frame->context, EDB_ERR_STORE_NOT_OPEN, "the device store's page manager is closed");
    return open;
}

int16_t devOpenSM (edb_ProcFrame* frame, const char* path)
{
    textArgC (frame, path);   // the path as the call's text (null is the empty text)
    const bool opened = ! failed (frame) && pageManagerReady (frame)
                     && edb_rt_StoreOpen (frame->context, schema::DEVICE_STORE, path != nullptr ? path : "");
    if (failed (frame))
        return readFailure<int16_t> (frame, "DevOpenSM");
    return opened ? 0 : -1;
}

int16_t devCloseSM (edb_ProcFrame* frame)
{
    const bool closed = edb_rt_StoreClose (frame->context, schema::DEVICE_STORE);
    if (failed (frame))
        return readFailure<int16_t> (frame, "DevCloseSM");
    return closed ? 0 : -1;
}
}
}

using namespace cellar::proc;

CELLAR_API int16_t DevOpenSM_ (const char* path) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) { return devOpenSM (f, path); });
}

CELLAR_API int16_t DevCloseSM_() noexcept
{
    return edb_proc_Call<int16_t> (-1, [] (edb_ProcFrame* f) { return devCloseSM (f); });
}
