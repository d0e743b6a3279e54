/*  edb_proc.cpp: procedure frames, interface-call frames, the last-error text and the
    procedure modules.

    What must stay true:
    (1) The context's current error frame is the frame of the innermost exported call in
        progress on the thread that holds section 0, or null; a wrapper puts the previous
        one back before it leaves, so no failure is ever recorded into a dead frame.
    (2) A frame locks section 0 only at nesting 0 and unlocks it only when nesting drops
        back to 0, and only when it did lock it (a frame entered before activation, when
        the section's mutex is not open yet, holds nothing).
    (3) A module's init runs at most once per generation: it marks itself current before it
        calls anything, so a dependency cycle does not run it twice.
    (4) The last-error text is only read and written under section 0 (or by the start-up and
        close, which run alone).  */
#include "cellar/engine/edb_proc.h"

#include <array>
#include <cstring>
#include <string>

#include "cellar/engine/edb_cs.h"
#include "cellar/engine/edb_errors.h"
#include "cellar/engine/edb_heap.h"
#include "cellar/engine/edb_rtproc.h"

namespace
{
// True only once the data-store section has a mutex with an open handle; until then
// edb_rt_EnterProc takes no lock.
bool sectionReady (const edb_Context* c) noexcept
{
    const edb_CriticalSection* s = c->dataStoreSection;
    return s != nullptr && s->mutex != nullptr && s->mutex->handle != nullptr;
}

// ---- last-error text -------------------------------------------------------------------

uint8_t* lastErrorText = nullptr;      // engine string, null until the modules first start

// Takes ownership of text and frees the previous text. A null text is what the string builders
// give when memory is short.
void replaceLastError (uint8_t* text) noexcept
{
    if (text == nullptr)
        return;                        // out of memory: keep the previous text
    edb_heap_Free (lastErrorText);
    lastErrorText = text;
}

// ---- modules ---------------------------------------------------------------------------

struct ModuleState
{
    // Hooks copied in by edb_proc_RegisterModule; missing hooks are null and are skipped.
    edb_ProcModule hooks;
    // The generation in which this module's init was last started. It is compared against
    // generationCounter to decide whether init must run again.
    uint32_t generation = 0;
    bool closed = true;               // at load every module is closed
};

// Indexed by slot; each entry is also a dependency target named in the dependencies table.
std::array<ModuleState, EDB_MODULE_COUNT> modules;
// Run once at the end of dbModulesInit, after every stale module has been initialised.
int32_t (*librarySchema) (edb_ProcFrame*) = nullptr;

// Raised by edb_proc_NextGeneration. Any module, control or transaction generation below it is
// stale and is initialised on its next init call.
uint32_t generationCounter = 0;
uint32_t controlGeneration = 0;
uint32_t transactionGeneration = 0;
// Two closed flags that edb_proc_ModuleReinit, edb_proc_ModuleClose and the db-level routines test
// and set to decide whether to reopen or close the control and transaction levels.
bool controlClosed = true;
bool transactionClosed = true;      // the restart flag: the DB_* module is closed

// The modules each module depends on, in the order their routines are run.
constexpr int8_t NONE = -1;
// Up to six dependencies per slot, padded with NONE. Init, reinit and close recurse into them in
// row order; DevModify, for example, reaches six other modules.
constexpr int8_t dependencies[EDB_MODULE_COUNT][6] = {
    /* MstDelete   */ { EDB_MODULE_MST_GET, NONE, NONE, NONE, NONE, NONE },
    /* MstGet      */ { NONE, NONE, NONE, NONE, NONE, NONE },
    /* MstAdd      */ { EDB_MODULE_MST_MODIFY, NONE, NONE, NONE, NONE, NONE },
    /* MstModify   */ { EDB_MODULE_MST_DELETE, EDB_MODULE_MST_GET, EDB_MODULE_MST_ADD, NONE, NONE, NONE },
    /* MstOpen     */ { NONE, NONE, NONE, NONE, NONE, NONE },
    /* Device      */ { NONE, NONE, NONE, NONE, NONE, NONE },
    /* DevInit     */ { EDB_MODULE_DEVICE_SCHEMA, NONE, NONE, NONE, NONE, NONE },
    /* DevDelete   */ { EDB_MODULE_DEVICE_SCHEMA, EDB_MODULE_DEV_GET, NONE, NONE, NONE, NONE },
    /* DevGet      */ { EDB_MODULE_DEVICE_SCHEMA, NONE, NONE, NONE, NONE, NONE },
    /* DevAdd      */ { EDB_MODULE_DEVICE_SCHEMA, NONE, NONE, NONE, NONE, NONE },
    /* DevModify   */ { EDB_MODULE_DEVICE_SCHEMA, EDB_MODULE_MST_ADD, EDB_MODULE_MST_GET, EDB_MODULE_DEV_DELETE,
                        EDB_MODULE_DEV_GET, EDB_MODULE_DEV_ADD },
    /* DevOpen     */ { EDB_MODULE_DEVICE_SCHEMA, NONE, NONE, NONE, NONE, NONE },
    /* DevStore    */ { NONE, NONE, NONE, NONE, NONE, NONE },
    /* DevTransfer */ { EDB_MODULE_DEVICE_SCHEMA, EDB_MODULE_MST_ADD, EDB_MODULE_MST_GET, EDB_MODULE_DEV_DELETE,
                        NONE, NONE },
};

bool validSlot (int32_t slot) noexcept { return slot >= 0 && slot < EDB_MODULE_COUNT; }

/** 0 when nothing failed, else the code to hand on: r itself, or the frame's condition. */
int32_t failureOf (int32_t r, const edb_ProcFrame* frame) noexcept
{
    if (r != 0)
        return r;
    return frame != nullptr ? frame->condition : 0;
}

void autocommitOn (edb_ProcFrame* frame) noexcept
{
    if (frame != nullptr && frame->context != nullptr)
        edb_rt_AutoCommitOn (frame->context);
}
}

// ---- frame -----------------------------------------------------------------------------

void edb_proc_Raise (edb_ProcFrame* frame, int32_t condition, int32_t code) noexcept
{
    // Only one earlier condition and code are kept: a second raise overwrites the saved pair.
    if (frame == nullptr)
        return;
    frame->savedCondition = frame->condition;
    frame->savedCode = frame->code;
    frame->condition = condition;
    frame->code = code;
}

// The saved pair is left as it was.
void edb_proc_Clear (edb_ProcFrame* frame) noexcept
{
    if (frame == nullptr)
        return;
    frame->condition = 0;
    frame->code = 0;
}

bool edb_rt_EnterProc (edb_ProcFrame* frame) noexcept
{
    if (frame == nullptr)
        return false;
    // The lock is taken only by the outermost enter, so nested calls on the same frame do not lock
    // section 0 again.
    if (frame->nesting == 0 && frame->context != nullptr && sectionReady (frame->context))
    {
        if (! edb_cs_Lock (frame->context, EDB_SECTION_DATASTORE))
            return false;
        // Remembered so that edb_rt_LeaveProc unlocks only what this frame locked.
        frame->holdsSection = true;
    }
    // Nesting counts up even when no lock was taken, keeping enters and leaves balanced before
    // activation.
    frame->nesting += 1;
    return true;
}

bool edb_rt_LeaveProc (edb_ProcFrame* frame) noexcept
{
    // An unbalanced leave changes nothing and reports false.
    if (frame == nullptr || frame->nesting <= 0)
        return false;
    bool ok = true;
    if (frame->nesting == 1 && frame->holdsSection)
    {
        // holdsSection is cleared even when the unlock fails, so a later leave never tries to
        // unlock again.
        ok = frame->context != nullptr && edb_cs_Unlock (frame->context, EDB_SECTION_DATASTORE);
        frame->holdsSection = false;
    }
    frame->nesting -= 1;
    return ok;
}

void edb_rt_SetUserData (edb_Context* context, edb_ProcFrame* frame) noexcept
{
    // The frame sits in callbackValue; edb_InterfaceCall saves the old value and puts it back,
    // which stacks nested calls.
    if (context != nullptr)
        context->callbackValue = frame;
}

edb_ProcFrame* edb_rt_GetUserData (const edb_Context* context) noexcept
{
    return context != nullptr ? static_cast<edb_ProcFrame*> (context->callbackValue) : nullptr;
}

// The code goes to the registry's lastError and is raised as both condition and code on the frame
// passed as value. A null value updates only the registry.
void edb_rt_ProcErrorCallback (int32_t code, const char*, void* value) noexcept
{
    edb_Context* c = edb_rt_CurrentContext();
    if (c != nullptr && c->registry != nullptr)
        c->registry->lastError = code;
    edb_proc_Raise (static_cast<edb_ProcFrame*> (value), code, code);
}

// ---- temporary strings and conversions ---------------------------------------------------

namespace
{
edb_StringHandle* pushTemp (uint8_t* string, edb_TempString** list) noexcept
{
    // The string builders return null after the heap has reported the failure, so nothing more is
    // reported here.
    if (string == nullptr)
        return nullptr;                 // the heap has reported -604
    auto* node = static_cast<edb_TempString*> (edb_heap_Alloc (sizeof (edb_TempString)));
    // A handle is made only when the node was allocated, so the one check below covers both
    // failures. On that path the node and the string are freed.
    edb_StringHandle* handle = node != nullptr ? edb_str_NewHandle (string, true) : nullptr;
    if (handle == nullptr)
    {
        edb_rt_OutOfMemory (edb_rt_CurrentContext());   // reported once per transaction
        edb_heap_Free (node);
        edb_heap_Free (string);
        return nullptr;
    }
    node->handle = handle;
    node->owns = 1;
    // New nodes go to the head, so the list runs newest first.
    if (list != nullptr)
    {
        node->next = *list;
        *list = node;
    }
    else
    {
        node->next = nullptr;           // nowhere to keep it: the caller owns the handle alone
        edb_heap_Free (node);
    }
    return handle;
}
}

edb_StringHandle* edb_rt_MakeTempString (const char16_t* text, edb_TempString** list) noexcept
{
    static const char16_t empty[1] = { 0 };
    // A null text becomes an empty string rather than a failure.
    return pushTemp (edb_str_FromWide (text != nullptr ? text : empty), list);
}

edb_StringHandle* edb_rt_MakeTempStringFromC (const char* text, edb_TempString** list) noexcept
{
    return pushTemp (edb_str_FromCString (text != nullptr ? text : ""), list);
}

void edb_rt_ReleaseTempStrings (edb_TempString* stop, edb_TempString** list) noexcept
{
    if (list == nullptr)
        return;
    // Frees from the head up to, but not including, stop. A caller that saved *list before making
    // temporaries therefore releases only the ones made since then.
    while (*list != nullptr && *list != stop)
    {
        edb_TempString* node = *list;
        *list = node->next;
        if (node->handle != nullptr)
        {
            // Nodes made by pushTemp always have owns 1 and go through edb_str_Release; a node
            // with owns 0 has only its handle block freed.
            if (node->owns != 0)
                edb_str_Release (node->handle);
            else
                edb_heap_Free (node->handle);
        }
        edb_heap_Free (node);
    }
}

char16_t* edb_rt_StringToWide (const uint8_t* string) noexcept
{
    return string != nullptr ? edb_str_ToWide (string, false) : nullptr;
}

char16_t* edb_rt_HandleToWide (const edb_StringHandle* handle) noexcept
{
    return handle != nullptr ? edb_rt_StringToWide (handle->string) : nullptr;
}

char* edb_rt_StringToC (const uint8_t* string) noexcept
{
    if (string == nullptr)
        return nullptr;
    // 8-bit strings are converted by edb_str_ToCString. 16-bit strings are narrowed unit by unit
    // below.
    if (edb_str_Kind (string) != EDB_STR_KIND_TEXT16)
        return edb_str_ToCString (string);
    const size_t n = edb_str_Length (string);
    auto* text = static_cast<char*> (edb_heap_Alloc (n + 1));
    if (text == nullptr)
        return nullptr;
    for (size_t i = 0; i < n; ++i)
    {
        const uint16_t u = edb_str_Unit (string, i);
        // Units up to 255 are kept as their low byte (U+00E9 gives 0xE9); any wider unit becomes
        // '?'.
        text[i] = u < 256 ? char (u) : '?';
    }
    return text;
}

// ---- autocommit ---------------------------------------------------------------------------

bool edb_rt_IsAutoCommit (const edb_Context* context) noexcept
{
    // An explicit transaction suspends autocommit even while the flag is set.
    return context != nullptr && context->autocommit && ! context->explicitTransaction;
}

void edb_rt_AutoCommitOn (edb_Context* context) noexcept
{
    if (context != nullptr)
        context->autocommit = true;
}

void edb_rt_AutoCommitOff (edb_Context* context) noexcept
{
    if (context != nullptr)
        context->autocommit = false;
}

// Returns true only when this call turned autocommit off, which tells the caller it must turn it
// back on.
bool procAutoCommitOff (edb_ProcFrame* frame) noexcept
{
    if (frame == nullptr || ! edb_rt_IsAutoCommit (frame->context))
        return false;
    edb_rt_AutoCommitOff (frame->context);
    return true;
}

namespace
{
/** The commit- and rollback-and-restore. A commit or rollback that does nothing because the
    context is fatal is a failure here: reporting success would tell the caller its changes
    were kept (or undone) when they were not. */
bool endAndRestore (edb_ProcFrame* frame, bool commit) noexcept
{
    if (frame == nullptr || frame->context == nullptr)
        return false;
    edb_Context* c = frame->context;
    // Section 0 is held across the commit or rollback and the restore that follows.
    if (! edb_rt_EnterProc (frame))
    {
        edb_proc_Raise (frame, EDB_ERR_INTERNAL, EDB_ERR_INTERNAL);   // section 0 could not be taken
        return false;
    }
    // With autocommit already on, there is no pending write transaction to end, so this is raised
    // as a condition instead.
    if (edb_rt_IsAutoCommit (c))
    {
        edb_proc_Raise (frame, EDB_COND_AUTOCOMMIT_ON, EDB_CODE_AUTOCOMMIT_ON);
        edb_rt_LeaveProc (frame);
        return false;
    }
    // Saved so the code can tell whether the commit or rollback raised its own condition; only
    // when it did not is one supplied below.
    const int32_t before = frame->condition;
    bool ok = commit ? edb_rt_Commit (c) : edb_rt_Rollback (c);
    if (! ok && frame->condition == before)
    {
        // The fatal code when there is one, else EDB_ERR_INTERNAL.
        const int32_t code = c->fatal && c->fatalCode != 0 ? c->fatalCode : EDB_ERR_INTERNAL;
        edb_proc_Raise (frame, code, code);
    }
    // Whatever the commit left open is rolled back, and autocommit is turned on again. A failed
    // rollback makes the whole call fail.
    if (! edb_rt_IsAutoCommit (c))
    {
        if (c->explicitTransaction || c->transactionState != 0)
            if (! edb_rt_Rollback (c))
                ok = false;
        edb_rt_AutoCommitOn (c);
    }
    edb_rt_LeaveProc (frame);
    return ok;
}
}

bool procCommitIfAutoCommit (edb_ProcFrame* frame) noexcept { return endAndRestore (frame, true); }
bool procRollbackIfAutoCommit (edb_ProcFrame* frame) noexcept { return endAndRestore (frame, false); }

// ---- last-error text -----------------------------------------------------------------------

void procSetLastError (const char* procName, int32_t sqlCode) noexcept
{
    // Example: name "P" with sqlCode -6498 gives "P failed - SQL Error Code 6498". The 64-bit
    // negation cannot overflow, even for INT32_MIN.
    std::string text = procName != nullptr ? procName : "";
    text += " failed - SQL Error Code ";
    text += std::to_string (-int64_t (sqlCode));
    replaceLastError (edb_str_FromCString (text.c_str()));
}

void procSetLastErrorText (const char* text) noexcept
{
    replaceLastError (edb_str_FromCString (text != nullptr ? text : ""));
}

char* procCopyLastErrorText() noexcept
{
    // With no text set, the caller still gets a heap block to free, the same as on the other path.
    if (lastErrorText == nullptr)
        return static_cast<char*> (edb_heap_Alloc (1));
    return edb_rt_StringToC (lastErrorText);
}

// ---- writing bodies ------------------------------------------------------------------------

edb_ProcWrite procWriteBegin (edb_ProcFrame* frame) noexcept
{
    edb_ProcWrite write;
    write.frame = frame;
    if (frame == nullptr)
        return write;
    if (! edb_rt_EnterProc (frame))
    {
        edb_proc_Raise (frame, EDB_ERR_INTERNAL, EDB_ERR_INTERNAL);   // the body then fails
        return write;
    }
    // Autocommit is turned off so the body's changes form one transaction, which procWriteEnd
    // commits or rolls back. The section is held only for this switch.
    write.autocommitWasOn = procAutoCommitOff (frame);
    edb_rt_LeaveProc (frame);
    return write;
}

int32_t procWriteEnd (edb_ProcWrite& write, const char* procedureName, bool ok) noexcept
{
    edb_ProcFrame* frame = write.frame;
    if (frame == nullptr)
        return EDB_PROC_FAILURE;
    if (ok && frame->condition == 0)
    {
        // Autocommit was already off before the body ran, so the transaction stays open for the
        // caller.
        if (! write.autocommitWasOn)
            return EDB_PROC_SUCCESS;
        if (procCommitIfAutoCommit (frame) && frame->condition == 0)
            return EDB_PROC_SUCCESS;
        // The commit failed: what it left is undone below like any failure.
    }
    // Read before the frame is cleared. EDB_ERR_INTERNAL covers a body that reported failure
    // without raising anything.
    const int32_t condition = frame->condition != 0 ? frame->condition : EDB_ERR_INTERNAL;
    const int32_t code = frame->condition != 0 ? frame->code : EDB_ERR_INTERNAL;
    // Cleared before the rollback, so that endAndRestore can see whether the rollback raises a
    // condition of its own.
    edb_proc_Clear (frame);
    procSetLastError (procedureName, code);
    // On this path the body's condition is not raised again; only a failed rollback leaves a
    // condition on the frame.
    if (write.autocommitWasOn)
    {
        // When autocommit is back in effect already (a failed commit restored it), there is
        // nothing left to roll back.
        if (! edb_rt_IsAutoCommit (frame->context) && ! procRollbackIfAutoCommit (frame))
            return EDB_PROC_FAILURE;   // its condition stays raised
        edb_rt_AutoCommitOn (frame->context);
        return EDB_PROC_FAILURE;
    }
    // Raised again so the caller, who owns the open transaction, sees the failure.
    edb_proc_Raise (frame, condition, code);
    return EDB_PROC_FAILURE;
}

// ---- modules -------------------------------------------------------------------------------

void edb_proc_RegisterModule (int32_t slot, const edb_ProcModule* module) noexcept
{
    if (! validSlot (slot))
        return;
    // A null module clears the slot's hooks.
    modules[size_t (slot)].hooks = module != nullptr ? *module : edb_ProcModule {};
}

void edb_proc_RegisterLibrarySchema (int32_t (*create) (edb_ProcFrame*)) noexcept
{
    librarySchema = create;
}

uint32_t edb_proc_Generation() noexcept { return generationCounter; }

bool edb_proc_ModuleClosed (int32_t slot) noexcept
{
    // A slot outside the table reads as closed.
    return validSlot (slot) ? modules[size_t (slot)].closed : true;
}

void edb_proc_NextGeneration() noexcept { ++generationCounter; }

int32_t edb_proc_ModuleInit (int32_t slot, edb_ProcFrame* frame) noexcept
{
    if (! validSlot (slot))
        return 0;
    const uint32_t g = generationCounter;
    ModuleState& m = modules[size_t (slot)];
    // Marked before any call so that dbModulesInit and the dependency recursion skip this slot.
    m.generation = g;
    // Example: after the counter moves to 5, the first init finds controlGeneration 4 and runs
    // dbModulesInit. That sets both level generations to 5 and initialises every stale slot, so
    // the dependency loop and transaction check below then find nothing to do.
    if (controlGeneration < g)
        if (const int32_t r = dbModulesInit (frame); r != 0)
            return r;
    for (const int8_t dep : dependencies[slot])
        if (dep != NONE && modules[size_t (dep)].generation < g)
            if (const int32_t r = edb_proc_ModuleInit (dep, frame); r != 0)
                return r;
    if (transactionGeneration < g)
    {
        transactionGeneration = g;
        if (controlGeneration < g)
            if (const int32_t r = dbModulesInit (frame); r != 0)
                return r;
    }
    // failureOf hands on the hook's code, or any condition the frame picked up during the chain.
    const int32_t own = m.hooks.init != nullptr ? m.hooks.init (frame) : 0;
    return failureOf (own, frame);
}

int32_t edb_proc_ModuleReinit (int32_t slot, edb_ProcFrame* frame) noexcept
{
    if (! validSlot (slot))
        return 0;
    ModuleState& m = modules[size_t (slot)];
    // Marked open before the recursion, for the same reason as the generation mark in init.
    m.closed = false;
    if (controlClosed)
        if (const int32_t r = dbModulesReinit (frame); r != 0)
            return r;
    for (const int8_t dep : dependencies[slot])
        if (dep != NONE && modules[size_t (dep)].closed)
            if (const int32_t r = edb_proc_ModuleReinit (dep, frame); r != 0)
                return r;
    if (transactionClosed)
        if (const int32_t r = procModulesRestart (frame); r != 0)
            return r;
    const int32_t own = m.hooks.reinit != nullptr ? m.hooks.reinit (frame) : 0;
    // Autocommit is turned on again after every reopen.
    autocommitOn (frame);
    return failureOf (own, frame);
}

int32_t edb_proc_ModuleClose (int32_t slot, edb_ProcFrame* frame) noexcept
{
    if (! validSlot (slot))
        return 0;
    ModuleState& m = modules[size_t (slot)];
    // Marked closed first so the dependency loop and dbModulesClose do not close this slot again.
    m.closed = true;
    // dbModulesClose sets both flags and closes every open slot, so the loop below then finds the
    // dependencies closed already.
    if (! controlClosed)
        dbModulesClose (frame);
    for (const int8_t dep : dependencies[slot])
        if (dep != NONE && ! modules[size_t (dep)].closed)
            edb_proc_ModuleClose (dep, frame);
    if (! transactionClosed)
    {
        transactionClosed = true;
        if (! controlClosed)
            dbModulesClose (frame);
    }
    if (m.hooks.close != nullptr)
        m.hooks.close (frame);
    // Closing always reports success; the hooks' results are ignored.
    return 0;
}

int32_t dbModulesInit (edb_ProcFrame* frame) noexcept
{
    const uint32_t g = generationCounter;
    // Both levels are marked current first, so the edb_proc_ModuleInit calls below do not run this
    // routine again.
    controlGeneration = g;
    transactionGeneration = g;
    for (int32_t slot = 0; slot < EDB_MODULE_COUNT; ++slot)
        if (modules[size_t (slot)].generation < g)
            if (const int32_t r = failureOf (edb_proc_ModuleInit (slot, frame), frame); r != 0)
                return r;
    if (librarySchema != nullptr)
        return failureOf (librarySchema (frame), frame);
    return 0;
}

int32_t procModulesRestart (edb_ProcFrame* frame) noexcept
{
    // The restart flag is cleared first, so the dbModulesReinit it may start does not call back in
    // here.
    transactionClosed = false;
    if (controlClosed)
        if (const int32_t r = dbModulesReinit (frame); r != 0)
            return r;
    autocommitOn (frame);
    return failureOf (0, frame);
}

int32_t dbModulesReinit (edb_ProcFrame* frame) noexcept
{
    // Cleared first, so procModulesRestart and the module reinits see the control level open and
    // do not recurse back in here.
    controlClosed = false;
    if (transactionClosed)
        if (const int32_t r = procModulesRestart (frame); r != 0)
            return r;
    for (int32_t slot = 0; slot < EDB_MODULE_COUNT; ++slot)
        if (modules[size_t (slot)].closed)
            if (const int32_t r = edb_proc_ModuleReinit (slot, frame); r != 0)
                return r;
    // Reopening starts with an empty last-error text, replacing any text left from before.
    replaceLastError (edb_str_FromCString (""));
    autocommitOn (frame);
    return 0;
}

void dbModulesClose (edb_ProcFrame* frame) noexcept
{
    // Both flags are set before the modules close, so edb_proc_ModuleClose does not call back in
    // here.
    controlClosed = true;
    transactionClosed = true;
    for (int32_t slot = 0; slot < EDB_MODULE_COUNT; ++slot)
        if (! modules[size_t (slot)].closed)
            edb_proc_ModuleClose (slot, frame);
    edb_heap_Free (lastErrorText);
    lastErrorText = nullptr;
}

// ==== interface calls ==========================================================================

edb_InterfaceCall::edb_InterfaceCall() : context (edb_rt_CurrentContext())
{
    // The new frame replaces the context's current one for the length of the call; the old one is
    // kept in previous.
    frame.context = context;
    previous = edb_rt_GetUserData (context);
    edb_rt_SetUserData (context, &frame);
}

// Restoring the previous frame here keeps failures from being recorded into a frame that no longer
// exists.
edb_InterfaceCall::~edb_InterfaceCall() { edb_rt_SetUserData (context, previous); }

int32_t edb_InterfaceCall::state() const noexcept
{
    return context != nullptr && context->registry != nullptr ? context->registry->databaseState : 0;
}

int32_t edb_InterfaceCall::failure() const noexcept
{
    // Order of precedence: the runtime's last error, then the code raised on this call's frame,
    // then the context's fatal code, and only then EDB_ERR_INTERNAL.
    const int32_t code = edb_rt_TakeLastError();
    if (code != 0)
        return code;
    if (frame.condition != 0)
        return frame.code;
    return context != nullptr && context->fatal && context->fatalCode != 0 ? context->fatalCode : EDB_ERR_INTERNAL;
}
