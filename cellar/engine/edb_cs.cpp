/*  edb_cs.cpp: the two section slots of the context, each over a mutex component. The
    mutexes are opened at activation and closed at database close; in between both
    sections are usable from any thread.  */
#include "cellar/engine/edb_cs.h"

#include "cellar/engine/edb_mx.h"
#include "cellar/engine/edb_rt.h"

namespace
{
// Maps a kind to its slot in the context. A null context, a kind other than EDB_SECTION_DATASTORE
// or EDB_SECTION_GLOBAL, or an empty slot all give nullptr, which Lock and Unlock treat as nothing
// to do.
edb_CriticalSection* slotOf (const edb_Context* c, int32_t kind) noexcept
{
    if (c == nullptr)
        return nullptr;
    if (kind == EDB_SECTION_DATASTORE)
        return c->dataStoreSection;
    if (kind == EDB_SECTION_GLOBAL)
        return c->globalSection;
    return nullptr;
}
}

// Forwards to the runtime and turns its bool result into the callback's 0 or -1.
int32_t cs_register (edb_Context* context, const char* name, const char* options, int32_t index) noexcept
{
    return edb_rt_RegisterCriticalSection (context, name, options, index) ? 0 : -1;
}

bool edb_cs_Exists (const edb_Context* context, int32_t kind) noexcept
{
    return slotOf (context, kind) != nullptr;
}

bool edb_cs_Lock (edb_Context* context, int32_t kind) noexcept
{
    edb_CriticalSection* s = slotOf (context, kind);
    // No section for this kind: succeed without touching any mutex.
    if (s == nullptr)
        return true;
    edb_Mutex* m = s->mutex;
    if (m == nullptr || m->handle == nullptr || m->slots[1] == nullptr)
        return false;               // not opened yet: there is nothing to hold
    // slots[1] holds the lock function. In this file slots[0] opens, slots[2] unlocks and slots[3]
    // closes.
    return reinterpret_cast<edb_MxLockFn> (m->slots[1]) (m->handle);
}

bool edb_cs_Unlock (edb_Context* context, int32_t kind) noexcept
{
    edb_CriticalSection* s = slotOf (context, kind);
    if (s == nullptr)
        return true;
    edb_Mutex* m = s->mutex;
    // Same checks as Lock, for the unlock function in slots[2].
    if (m == nullptr || m->handle == nullptr || m->slots[2] == nullptr)
        return false;
    return reinterpret_cast<edb_MxUnlockFn> (m->slots[2]) (m->handle);
}

bool edb_cs_OpenAll (edb_Context* context) noexcept
{
    if (context == nullptr)
        return false;
    for (const auto& s : context->sections)
    {
        edb_Mutex* m = s->mutex;
        if (m == nullptr || m->handle != nullptr)
            continue;               // a mutex shared by two sections is opened once
        // A mutex with no open function in slots[0] fails just as an open that returns null does.
        edb_MutexHandle* h = m->slots[0] != nullptr
                                 ? reinterpret_cast<edb_MxOpenFn> (m->slots[0]) (context, m->options.c_str())
                                 : nullptr;
        if (h == nullptr)
        {
            edb_rt_ComponentError (context, EDB_ERR_COMPONENT, m->name.c_str(), "cannot open mutex");
            edb_rt_NoteFailedComponent (context, m->componentIndex);
            // Mutexes opened before the failing one keep their handles, so FreeAll still closes
            // them.
            return false;
        }
        m->handle = h;
    }
    return true;
}

bool edb_cs_FreeAll (edb_Context* context) noexcept
{
    if (context == nullptr)
        return false;
    // Slots and the section list are cleared before any mutex closes, so afterwards slotOf finds
    // nothing and Lock and Unlock succeed as no-ops.
    context->dataStoreSection = nullptr;
    context->globalSection = nullptr;
    context->sections.clear();
    bool ok = true;
    for (auto& m : context->mutexes)
        if (m->handle != nullptr)
        {
            // A missing close function counts as a failed close. The handle is dropped either way
            // and the loop goes on, so every mutex with a handle gets a close attempt.
            const bool closed = m->slots[3] != nullptr && reinterpret_cast<edb_MxCloseFn> (m->slots[3]) (m->handle);
            if (! closed)
                ok = false;
            m->handle = nullptr;
        }
    context->mutexes.clear();
    return ok;
}
