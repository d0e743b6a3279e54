#pragma once
/*  edb_proc.h: the procedure call frame, the procedure modules and the last-error text;
    also the frame of one dynamic-row or SQL-text interface call.

    One edb_ProcFrame lives on the stack of every exported procedure call. The context's
    current error frame (its error-callback value) points at the frame of the innermost call
    in progress; the procedure error callback raises every engine error reported during the
    call as a condition in that frame, and always keeps the code as the registry's last error.

    A wrapper runs: zero a frame with the current context, enter (locks section 0 at nesting
    0), install the frame as the current error frame, convert string arguments onto the
    frame's temporary list, run the body, release the list, put the previous frame back,
    leave. A call whose frame still holds a condition at the end returns the procedure's
    failure value, never its success value (edb_proc_Call).

    Procedure modules. The procedures are grouped into 14 modules, visited by the start-up
    and close in a fixed order (edb_ProcModuleSlot). This file keeps each module's generation
    word and closed flag and runs the module template around the hooks a module registers
    (edb_proc_RegisterModule): a module's init runs once per database start, after the inits
    of the modules it depends on; its reinit and close likewise. The library schema creator
    (edb_proc_RegisterLibrarySchema) runs after all module inits, so the device tables are
    always numbered before the library tables.

    Everything here runs under section 0 (which edb_rt_EnterProc takes), or from StartupDB
    and CloseDB while no other thread uses the engine.  */
#include <cstdint>
#include <utility>

#include "cellar/engine/edb_Context.h"
#include "cellar/engine/edb_errors.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_str.h"

// Conditions of a frame besides the engine codes themselves (negative).
constexpr int32_t EDB_COND_NO_DATA       = 3331212;   // code 100: a fetch found no further row
constexpr int32_t EDB_CODE_NO_DATA       = 100;
constexpr int32_t EDB_COND_CURSOR_GONE   = 333;       // code -7015: cursor no longer known
constexpr int32_t EDB_CODE_CURSOR_GONE   = -7015;
constexpr int32_t EDB_COND_AUTOCOMMIT_ON = 11991176;  // code -7020: restore with autocommit in effect
constexpr int32_t EDB_CODE_AUTOCOMMIT_ON = -7020;

/** The failure and success values of procedures (sign-extended to the result type). */
constexpr int16_t EDB_PROC_FAILURE = -1;
constexpr int16_t EDB_PROC_SUCCESS = 0;

/** One node of a wrapper's temporary string list. */
struct edb_TempString
{
    edb_TempString* next = nullptr;
    edb_StringHandle* handle = nullptr;
    uint8_t owns = 1;              // 1: released by reference; 0: the string is freed
};

/** The frame of one exported procedure call. */
struct edb_ProcFrame
{
    int32_t condition = 0;         // 0, an engine code, or one of EDB_COND_*
    int32_t code = 0;              // the SQL code of the condition
    int32_t savedCondition = 0;    // what was current when the latest one was raised
    int32_t savedCode = 0;
    int32_t nesting = 0;           // edb_rt_EnterProc levels not yet left
    edb_Context* context = nullptr;
    edb_TempString* temps = nullptr;   // the wrapper's temporary strings
    bool holdsSection = false;     // this frame locked section 0 (and unlocks it at nesting 0)
};

// ---- frame ---------------------------------------------------------------------------

/** Raises a condition: the current one moves to the saved fields. */
void edb_proc_Raise (edb_ProcFrame* frame, int32_t condition, int32_t code) noexcept;
/** Clears the condition and code (the saved fields stay). */
void edb_proc_Clear (edb_ProcFrame* frame) noexcept;

/** At nesting 0 locks section 0 of the frame's context (true when none is configured or
    there is no context); then nesting + 1. False, with nesting unchanged, when the lock
    cannot be taken. */
bool edb_rt_EnterProc (edb_ProcFrame* frame) noexcept;
/** At nesting 1 unlocks section 0; then nesting - 1. False when the unlock fails (which
    makes the context fatal) or nesting was already 0. */
bool edb_rt_LeaveProc (edb_ProcFrame* frame) noexcept;

/** Install and read the context's current error frame (the error-callback value). */
void edb_rt_SetUserData (edb_Context* context, edb_ProcFrame* frame) noexcept;
edb_ProcFrame* edb_rt_GetUserData (const edb_Context* context) noexcept;

/** The procedure error callback: keeps the code as the registry's last error and, when
    value is a frame, raises the code as a condition in it. */
void edb_rt_ProcErrorCallback (int32_t code, const char* text, void* value) noexcept;

// ---- temporary strings and conversions -----------------------------------------------

/** A new engine string from a UTF-16 C string (null counts as empty), pushed on the list;
    its handle, or null on out of memory. */
edb_StringHandle* edb_rt_MakeTempString (const char16_t* text, edb_TempString** list) noexcept;
/** The same from an 8-bit C string. */
edb_StringHandle* edb_rt_MakeTempStringFromC (const char* text, edb_TempString** list) noexcept;
/** Releases the nodes from the head up to (not including) stop; null stop: the whole list. */
void edb_rt_ReleaseTempStrings (edb_TempString* stop, edb_TempString** list) noexcept;

/** A new UTF-16 C string on the engine heap (freed with DeleteDllHeap), null for null. */
char16_t* edb_rt_StringToWide (const uint8_t* string) noexcept;
/** The same from a handle: null for a null handle or a handle without string. */
char16_t* edb_rt_HandleToWide (const edb_StringHandle* handle) noexcept;
/** A new 8-bit C string on the engine heap, null for null. 16-bit units above 255 become
    '?' (the texts this reads are 8-bit). */
char* edb_rt_StringToC (const uint8_t* string) noexcept;

// ---- autocommit ----------------------------------------------------------------------

/** Autocommit is in effect: the flag is set and no explicit transaction is open. */
bool edb_rt_IsAutoCommit (const edb_Context* context) noexcept;
void edb_rt_AutoCommitOn (edb_Context* context) noexcept;
void edb_rt_AutoCommitOff (edb_Context* context) noexcept;

/** True when autocommit was in effect and has been switched off. */
bool procAutoCommitOff (edb_ProcFrame* frame) noexcept;
/** Commit-and-restore: with autocommit in effect raises EDB_COND_AUTOCOMMIT_ON and fails;
    otherwise commits, rolls back whatever is still open, puts autocommit back in effect.
    False, with the engine's code raised in the frame, when the commit or that rollback
    failed (autocommit is back in effect all the same). */
bool procCommitIfAutoCommit (edb_ProcFrame* frame) noexcept;
/** Rollback-and-restore: the same with a rollback. */
bool procRollbackIfAutoCommit (edb_ProcFrame* frame) noexcept;

// ---- last-error text -----------------------------------------------------------------

/** Replaces the last-error text with "<procName> failed - SQL Error Code <-sqlCode>"
    (code -6503 reads 6503, no data 100 reads -100). */
void procSetLastError (const char* procName, int32_t sqlCode) noexcept;
/** Replaces the last-error text with an 8-bit text of the caller's own. */
void procSetLastErrorText (const char* text) noexcept;
/** A new 8-bit copy of the last-error text on the engine heap (empty when none). */
char* procCopyLastErrorText() noexcept;

// ---- wrappers and writing bodies ------------------------------------------------------

/** Runs body(frame) as one exported procedure call (see the file comment) and returns its
    result, or `failure` when no database is active, section 0 cannot be taken, or the frame
    holds a condition at the end. Convert string arguments inside the body with
    edb_rt_MakeTempString (frame->temps); the list is released here. */
template <typename R, typename Body>
R edb_proc_Call (R failure, Body&& body) noexcept
{
    edb_ProcFrame frame;
    frame.context = edb_rt_CurrentContext();
    if (frame.context == nullptr || ! frame.context->active || ! edb_rt_EnterProc (&frame))
        return failure;
    edb_ProcFrame* const previous = edb_rt_GetUserData (frame.context);
    edb_rt_SetUserData (frame.context, &frame);
    R result = failure;
    try
    {
        result = std::forward<Body> (body) (&frame);
    }
    catch (...)
    {
        edb_rt_OutOfMemory (frame.context);   // containers below throw only when memory runs out
        if (frame.condition == 0)
            edb_proc_Raise (&frame, EDB_ERR_OUT_OF_MEMORY, EDB_ERR_OUT_OF_MEMORY);
    }
    edb_rt_ReleaseTempStrings (nullptr, &frame.temps);
    edb_rt_SetUserData (frame.context, previous);
    const bool left = edb_rt_LeaveProc (&frame);
    return (frame.condition != 0 || ! left) ? failure : result;
}

// ---- interface calls ------------------------------------------------------------------

/** The frame of one call of the dynamic row or SQL text interface: a zeroed frame of its own,
    installed as the current error frame at construction (so an error reported meanwhile is
    never recorded into the frame of some procedure call that is not running) and the previous
    one put back at destruction. Takes no lock. */
class edb_InterfaceCall
{
public:
    edb_InterfaceCall();
    ~edb_InterfaceCall();
    edb_InterfaceCall (const edb_InterfaceCall&) = delete;
    edb_InterfaceCall& operator= (const edb_InterfaceCall&) = delete;

    /** 0 without a context, 1 started, 2 active. */
    int32_t state() const noexcept;
    /** The code the layers below just reported (taken), or -600 when they reported none. */
    int32_t failure() const noexcept;

    edb_Context* const context;
    edb_ProcFrame frame {};

private:
    edb_ProcFrame* previous = nullptr;
};

/** Runs work() for an exported function: an allocation failure inside the layers below
    (their containers throw) becomes the engine's out-of-memory report and the result
    `failure`, so nothing escapes the exported function. */
template <typename R, typename Work>
R edb_proc_Guarded (R failure, Work&& work) noexcept
{
    try
    {
        return work();
    }
    catch (...)
    {
        edb_rt_OutOfMemory (edb_rt_CurrentContext());
        return failure;
    }
}

/** What a writing body remembers between its start and its end. */
struct edb_ProcWrite
{
    edb_ProcFrame* frame = nullptr;
    bool autocommitWasOn = false;  // this body owns the transaction
};

/** Start of a writing body: switches autocommit off for the call when it was in effect. */
edb_ProcWrite procWriteBegin (edb_ProcFrame* frame) noexcept;

/** End of a writing body. ok false, or a condition in the frame, is a failure (a body that
    expects no-data clears it first). On success with autocommit on at entry the call is
    committed (a failing commit is a failure). On failure the last-error text becomes
    "<name> failed - SQL Error Code <minus the code>" (a failure without a code reads -600);
    with autocommit on at entry the call is rolled back and the condition cleared, otherwise
    the caller's transaction is left as it is and the condition stays raised for the outer
    body or the wrapper. A rollback that fails also leaves its condition raised. Returns
    EDB_PROC_SUCCESS or EDB_PROC_FAILURE. */
int32_t procWriteEnd (edb_ProcWrite& write, const char* procedureName, bool ok) noexcept;

// ---- procedure modules ---------------------------------------------------------------

/** Positions of the modules in the fixed visiting order. */
enum edb_ProcModuleSlot : int32_t
{
    EDB_MODULE_MST_DELETE = 0, EDB_MODULE_MST_GET, EDB_MODULE_MST_ADD, EDB_MODULE_MST_MODIFY,
    EDB_MODULE_MST_OPEN, EDB_MODULE_DEVICE_SCHEMA, EDB_MODULE_DEV_INIT, EDB_MODULE_DEV_DELETE,
    EDB_MODULE_DEV_GET, EDB_MODULE_DEV_ADD, EDB_MODULE_DEV_MODIFY, EDB_MODULE_DEV_OPEN,
    EDB_MODULE_DEV_STORE, EDB_MODULE_DEV_TRANSFER,
    EDB_MODULE_COUNT
};

/** The hooks of one module; any may be null. init does the module's own start work (the
    device schema module creates its tables and indexes there) and reinit resets its
    variables and constants: both return 0 or an engine code (or the frame's condition).
    close releases what the module caches. */
struct edb_ProcModule
{
    const char* name = nullptr;
    int32_t (*init) (edb_ProcFrame*) = nullptr;
    int32_t (*reinit) (edb_ProcFrame*) = nullptr;
    void (*close) (edb_ProcFrame*) = nullptr;
};

/** Registers (copies) the hooks of the module at a slot; null clears the slot. An empty
    slot is visited like any other but does nothing of its own. Call before StartupDB. */
void edb_proc_RegisterModule (int32_t slot, const edb_ProcModule* module) noexcept;
/** Registers the creator of the library tables and indexes (null: none). */
void edb_proc_RegisterLibrarySchema (int32_t (*create) (edb_ProcFrame*)) noexcept;

/** The module template, for the named module routines (MstModifyModuleInit and the like):
    Init: marks the module current; runs dbModulesInit when the control module is behind,
    then the inits of the modules it depends on that are behind, then its own init hook;
    0 or the first code. Reinit: clears its closed flag; runs dbModulesReinit when the
    control module is closed, the reinits of closed modules it depends on, procModulesRestart
    when the transaction module is closed; zeroes nothing itself but runs its reinit hook and
    switches autocommit on; 0 or the first code. Close: sets its closed flag, runs
    dbModulesClose unless a close of all modules is running, closes the open modules it
    depends on, then runs its close hook. */
int32_t edb_proc_ModuleInit (int32_t slot, edb_ProcFrame* frame) noexcept;
int32_t edb_proc_ModuleReinit (int32_t slot, edb_ProcFrame* frame) noexcept;
int32_t edb_proc_ModuleClose (int32_t slot, edb_ProcFrame* frame) noexcept;

/** The global generation counter: raised by one at every database start. */
uint32_t edb_proc_Generation() noexcept;
/** Raises the generation counter (the start-up procedure, once per start). */
void edb_proc_NextGeneration() noexcept;
/** Whether a module is closed (true at load and after close). */
bool edb_proc_ModuleClosed (int32_t slot) noexcept;

/** The control module's routines, run by the start-up and close (see edb_startup.h). */
int32_t dbModulesInit (edb_ProcFrame* frame) noexcept;
int32_t dbModulesReinit (edb_ProcFrame* frame) noexcept;
void dbModulesClose (edb_ProcFrame* frame) noexcept;
int32_t procModulesRestart (edb_ProcFrame* frame) noexcept;
