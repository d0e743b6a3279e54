#pragma once
/*  edb_rt.h: the runtime's context, component registry and error reporting.

    Components are registered as "KIND:NAME" with an init callback and a fixed number of
    option strings per kind (SM 4, INDEX 2, PXS 2, PGM, PM, PGA, DAPI, SAS, MX, CS 1 each;
    kinds compare without case). Starting the database runs the callbacks in registration
    order; each hands its operations table to its kind's registrar, which keeps an instance
    in the context. Every error the engine detects goes through edb_rt_Error to the
    context's error callback.

    Registration and start run on one thread before any other thread uses the engine;
    everything else runs under the data-store section.  */
#include <cstdint>
#include "cellar/engine/edb_Context.h"
#include "cellar/engine/edb_errors.h"

// ---- context -------------------------------------------------------------------------

/** The process's context, or null before the first registration or after destruction. */
edb_Context* edb_rt_CurrentContext() noexcept;
/** The context, created (zeroed, autocommit on, no-op callback) when missing; null only
    when out of memory. */
edb_Context* edb_rt_GetOrCreateContext() noexcept;
/** Resets the context to its state just after creation: calls storageClose, frees the
    sections and mutexes and every list, restores the no-op callback and autocommit. The
    registry and the failed-component index survive. */
void edb_rt_ResetContext (edb_Context* context) noexcept;
/** Frees the registry, resets and frees the context; afterwards edb_rt_CurrentContext()
    is null. */
void edb_rt_DestroyContext() noexcept;
/** 8: the version of the runtime interface that generated code expects. */
int32_t edb_rt_RuntimeVersion() noexcept;

/** The bound table of a number (context->boundTables[number]; slot 0 is never used), or
    null when the number is out of range or the slot is free. */
edb_Table* edb_rt_BoundTable (const edb_Context* context, uint32_t number) noexcept;
/** The same for tables bound to no store (context->unboundTables). */
edb_Table* edb_rt_UnboundTable (const edb_Context* context, uint32_t number) noexcept;

// ---- registry ------------------------------------------------------------------------

/** Option-string count of the kind of "KIND:NAME" (1, 2 or 4), or -1 for an unknown kind. */
int32_t edb_component_kind_lookup (const char* name) noexcept;

/** Registers a component; 0, or -1 when the name is null, argCount is 0 or not the kind's
    count (an unknown kind never matches), args or one of them is null, or out of memory.
    An exactly equal name replaces the earlier registration in its position. */
int32_t edb_register_component (const char* name, edb_OpFn init, int32_t argCount, const char* const* args) noexcept;
int32_t edb_register_component (const char* name, edb_InitFn1 init, int32_t argCount, const char* const* args) noexcept;
int32_t edb_register_component (const char* name, edb_InitFn2 init, int32_t argCount, const char* const* args) noexcept;
int32_t edb_register_component (const char* name, edb_InitFn4 init, int32_t argCount, const char* const* args) noexcept;

/** Runs every init callback in order with its 1-based index; 0 when all returned 0, else
    -1 at the first failure (also for an entry whose count is not 1, 2 or 4). Sets the
    registry's database state to 1 on success. */
int32_t edb_registry_init_all (edb_Context* context) noexcept;

// ---- registrars (called by init callbacks) --------------------------------------------

/** Declares a store. typeName must be "SM_DATA_MMAP", "SM_DATA_PERS" or "SM_INDEX_PERS"
    and the name new (else -6500). Options read here: INIT_CLOSED, PGMGR (a registered page
    manager), MULTITAB (only with PGMGR); a malformed option, an unknown page manager or
    INIT_CLOSED with PGMGR is -6506. The operations are copied (null: none). */
bool edb_rt_RegisterStore (edb_Context* context, const char* name, const char* options,
                           const char* path, const char* secondString, const char* temporaryPath,
                           const char* typeName, const edb_StoreMethods* methods,
                           int32_t index) noexcept;

/** Keeps a page manager that starts closed. Options: INIT_CLOSED (T, or a malformed value:
    not opened at activation), SAS (a registered session-access service, else -6506). A
    duplicate name (exact) is -6506. */
bool edb_rt_RegisterPageManager (edb_Context* context, const char* name, const char* options,
                                 const edb_PageManagerMethods* methods, uint32_t flags,
                                 int32_t index) noexcept;

/** Keeps a page allocator; a duplicate name is -6506. */
bool edb_rt_RegisterPageAllocator (edb_Context* context, const char* name, const char* options,
                                   const edb_PageAllocatorMethods* methods, int32_t index) noexcept;

/** Keeps an index kind; a duplicate name (engine name equality) is -6506. */
bool edb_rt_RegisterIndexKind (edb_Context* context, const char* name, int32_t failureCode,
                               uint32_t kindFlags, int32_t slotCount, const edb_OpFn* operations,
                               void* optionRecord, int32_t index) noexcept;

/** Keeps a session-access service; a duplicate name is -6506. */
bool edb_rt_RegisterSessionAccess (edb_Context* context, const char* name, const char* options,
                                   int32_t index) noexcept;

/** Keeps a mutex (no handle yet); a name already listed (ASCII case-insensitive) is -6506
    with the component recorded as failed. The options are read when it is opened. */
bool edb_rt_RegisterMutex (edb_Context* context, const char* name, const char* options,
                           int32_t slotCount, const edb_OpFn* operations, int32_t index) noexcept;

/** Keeps a critical section bound to the mutex named by option MX in the slot given by
    CSTYPE (DATASTORE, GLOBAL, ALL or absent = both). Every failure is -6506 with the
    component recorded as failed. */
bool edb_rt_RegisterCriticalSection (edb_Context* context, const char* name, const char* options,
                                     int32_t index) noexcept;

/** Look-ups by instance name (stores and index kinds by engine name equality, page managers
    and allocators exactly, session-access services ASCII case-insensitively); null when
    none. */
edb_Store* edb_rt_FindStore (edb_Context* context, const char* name) noexcept;
edb_PageManager* edb_rt_FindPageManager (edb_Context* context, const char* name) noexcept;
edb_PageAllocator* edb_rt_FindPageAllocator (edb_Context* context, const char* name) noexcept;
edb_IndexKind* edb_rt_FindIndexKind (edb_Context* context, const char* name) noexcept;

// ---- error reporting -----------------------------------------------------------------

/** Reports one error: nothing without a context; -602 makes the context fatal; a code in
    -500004..-500001 reaches the callback as -600; the text (may be null) is cut to 255
    characters. */
void edb_rt_Error (edb_Context* context, int32_t code, const char* text) noexcept;
/** The same with text = format applied to one argument (edb_fmt.h directives). */
void edb_rt_ErrorF (edb_Context* context, int32_t code, const char* format, int64_t argument) noexcept;
void edb_rt_ErrorF (edb_Context* context, int32_t code, const char* format, const char* argument) noexcept;
/** Reports with "text1: text2", text1 alone when text2 is null, no text when both are. */
void edb_rt_ComponentError (edb_Context* context, int32_t code, const char* text1, const char* text2) noexcept;
/** Records index as the failed component unless one is recorded already. */
void edb_rt_NoteFailedComponent (edb_Context* context, int32_t index) noexcept;
/** Installs the error callback (null installs the no-op one) and its value. */
void edb_rt_SetErrorCallback (edb_Context* context, edb_ErrorCallback callback, void* value) noexcept;
/** An error callback that keeps every code as the registry's last error. */
void edb_rt_KeepLastErrorCallback (int32_t code, const char* text, void* value) noexcept;
/** The registry's last error, cleared; 0 when there is no context or registry. */
int32_t edb_rt_TakeLastError() noexcept;
/** Reports -604 once until the out-of-memory flag is cleared (by a rollback). */
void edb_rt_OutOfMemory (edb_Context* context) noexcept;
