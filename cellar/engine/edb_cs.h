#pragma once
/*  edb_cs.h: the engine's two critical sections: the data-store section (kind 0), which every
    procedure call holds for its whole duration and which callers of the dynamic row
    interface take around their calls, and the global section (kind 1), which the engine
    itself never takes. Both are recursive for their owning thread: a thread must unlock as
    often as it locked.  */
#include <cstdint>
#include "cellar/engine/edb_Context.h"

/** CS init callback: 0, or -1 when edb_rt_RegisterCriticalSection fails. */
int32_t cs_register (edb_Context* context, const char* name, const char* options, int32_t index) noexcept;

/** Locks the section of kind 0 or 1. Another kind, or an empty slot, does nothing and
    succeeds. */
bool edb_cs_Lock (edb_Context* context, int32_t kind) noexcept;
/** Unlocks it (same rules); a failing unlock makes the context fatal (-602). */
bool edb_cs_Unlock (edb_Context* context, int32_t kind) noexcept;
/** Whether the slot of a kind holds a section (false for kinds other than 0 and 1). */
bool edb_cs_Exists (const edb_Context* context, int32_t kind) noexcept;
/** At activation: opens the mutex of every section in list order; the first failure
    (reported as -6506 with the mutex's component recorded as failed) stops with false. */
bool edb_cs_OpenAll (edb_Context* context) noexcept;
/** At database close: frees every section, closes and frees every mutex; false when any
    close failed. */
bool edb_cs_FreeAll (edb_Context* context) noexcept;
