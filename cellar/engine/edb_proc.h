#pragma once
/*  edb_proc.h: the procedure call frame and the runtime operations that procedure wrappers
    and bodies use around it.

    One edb_ProcFrame lives on the stack of every exported procedure call. The context's
    current error frame (its error-callback value) points at the frame of the innermost call
    in progress; the procedure error callback raises every engine error reported during the
    call as a condition in that frame, and always keeps the code as the registry's last error.

    A wrapper runs: zero a frame with the current context, enter (locks section 0 at nesting
    0), install the frame as the current error frame, convert string arguments onto the
    frame's temporary list, run the body, release the list, put the previous frame back,
    leave. A call whose frame still holds a condition at the end returns the procedure's
    failure value, never its success value (edb_proc_Call).

    Everything here runs under section 0, which edb_rt_EnterProc takes.  */
#include <cstdint>
#include <utility>

#include "cellar/engine/edb_Context.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_str.h"

// Conditions of a frame besides the engine codes themselves (negative).
constexpr int32_t EDB_COND_NO_DATA       = 3331212;   // code 100: a fetch found no further row
constexpr int32_t EDB_CODE_NO_DATA       = 100;
constexpr int32_t EDB_COND_CURSOR_GONE   = 333;       // code -7015: cursor no longer known
constexpr int32_t EDB_CODE_CURSOR_GONE   = -7015;
constexpr int32_t EDB_COND_AUTOCOMMIT_ON = 11991176;  // code -7020: restore with autocommit in effect
constexpr int32_t EDB_CODE_AUTOCOMMIT_ON = -7020;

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
/** A new 8-bit C string on the engine heap, null for null (and for 16-bit text that does
    not fit 8 bits). */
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
    False when the commit or that rollback failed (the transaction is ended all the same). */
bool procCommitIfAutoCommit (edb_ProcFrame* frame) noexcept;
/** Rollback-and-restore: the same with a rollback. */
bool procRollbackIfAutoCommit (edb_ProcFrame* frame) noexcept;

// ---- wrappers and writing bodies ------------------------------------------------------

/** Runs body(frame) as one exported procedure call (see the file comment) and returns its
    result, or `failure` when there is no context, section 0 cannot be taken, or the frame
    holds a condition at the end. */
template <typename R, typename Body>
R edb_proc_Call (R failure, Body&& body) noexcept
{
    edb_ProcFrame frame;
    frame.context = edb_rt_CurrentContext();
    if (frame.context == nullptr || ! edb_rt_EnterProc (&frame))
        return failure;
    edb_ProcFrame* const previous = edb_rt_GetUserData (frame.context);
    edb_rt_SetUserData (frame.context, &frame);
    R result = std::forward<Body> (body) (&frame);
    edb_rt_ReleaseTempStrings (nullptr, &frame.temps);
    edb_rt_SetUserData (frame.context, previous);
    const bool left = edb_rt_LeaveProc (&frame);
    return (frame.condition != 0 || ! left) ? failure : result;
}

/** What a writing body remembers between its start and its end. */
struct edb_ProcWrite
{
    edb_ProcFrame* frame = nullptr;
    bool autocommitWasOn = false;
};

/** Start of a writing body: switches autocommit off for the call when it was in effect. */
edb_ProcWrite procWriteBegin (edb_ProcFrame* frame) noexcept;

/** End of a writing body. ok false, or a condition in the frame, is a failure (a body that
    expects no-data clears it before). On success with autocommit on at entry the call is
    committed (a failing commit is a failure). On failure the last-error text becomes
    "<name> failed - SQL Error Code <minus the code>"; with autocommit on at entry the call is
    rolled back, otherwise the caller's transaction is left as it is. A failure leaves a
    condition raised in the frame, so the wrapper returns the failure value; the result is 0
    on success, else the module failure value. */
int32_t procWriteEnd (edb_ProcWrite& write, const char* procedureName, bool ok) noexcept;
