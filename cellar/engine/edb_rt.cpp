/*  edb_rt.cpp: the database context, the component registry and its registrars, and error
    reporting. The context is created by the first registration; registration and the start
    of the database run on one thread before any other thread uses the engine, afterwards
    the registry is only read and the context is touched under the data-store section.  */
#include "cellar/engine/edb_rt.h"

#include <cstring>
#include <new>
#include "cellar/engine/edb_cs.h"
#include "cellar/engine/edb_fmt.h"
#include "cellar/engine/edb_opt.h"
#include "cellar/engine/edb_txt.h"

namespace
{
// The one context of the process. edb_rt_GetOrCreateContext fills it on the first registration and
// edb_rt_DestroyContext empties it, so every other function reaches the same object through
// edb_rt_CurrentContext.
std::unique_ptr<edb_Context> processContext;

// Stands in whenever no error callback is set, so edb_rt_Error can always call through without
// checking for null at each report.
void noopCallback (int32_t, const char*, void*) noexcept {}

/** Engine name equality on C strings: the part before the first '(' counts, letters
    compared without ASCII case. */
bool engineNameEqual (const std::string& a, const std::string& b) noexcept
{
    // With no '(' find gives npos and substr keeps the whole string. So "Main(4k)" and "MAIN"
    // compare equal, while "Main" and "Mains" do not.
    const size_t na = a.find ('('), nb = b.find ('(');
    const std::string sa = a.substr (0, na), sb = b.substr (0, nb);
    return edb_txt_CompareNoCase (sa.c_str(), sb.c_str()) == 0;
}

// Whole-string comparison without case, used for names that carry no parenthesised part:
// session-access services, mutexes, critical sections and CSTYPE values.
bool sameNoCase (const std::string& a, const std::string& b) noexcept
{
    return edb_txt_CompareNoCase (a.c_str(), b.c_str()) == 0;
}

/** Reports a configuration error of a component, records it as failed, gives false. */
bool componentFailure (edb_Context* context, int32_t code, const char* name, const char* reason, int32_t index) noexcept
{
    // Only the first failed index is kept (see edb_rt_NoteFailedComponent), so a later failure
    // never hides the one that stopped start-up.
    edb_rt_ComponentError (context, code, name, reason);
    edb_rt_NoteFailedComponent (context, index);
    return false;
}

// Copies min(N, count) operations into the fixed slot array; slots past count keep their earlier
// values. A negative count, or a positive count with no array, is rejected before anything is
// written. E.g. N = 8 and count = 3 copies slots 0 to 2 only.
template <size_t N>
bool copySlots (std::array<edb_OpFn, N>& slots, int32_t count, const edb_OpFn* operations) noexcept
{
    if (count < 0 || (count > 0 && operations == nullptr))
        return false;
    for (size_t i = 0; i < N && i < size_t (count); ++i)
        slots[i] = operations[i];
    return true;
}

// Null option and path strings become empty strings, so no component field is built from a null
// pointer.
std::string text (const char* s) { return s != nullptr ? std::string (s) : std::string(); }
}

// A new context starts with the no-op callback, so errors reported before edb_rt_SetErrorCallback
// are dropped.
edb_Context::edb_Context() : errorCallback (noopCallback) {}
edb_Context::~edb_Context() = default;

// ---- context ---------------------------------------------------------------------------

edb_Context* edb_rt_CurrentContext() noexcept
{
    return processContext.get();
}

edb_Context* edb_rt_GetOrCreateContext() noexcept
{
    // On allocation failure the pointer stays null and callers such as edb_register_component
    // return -1.
    if (processContext == nullptr)
        processContext.reset (new (std::nothrow) edb_Context());
    return processContext.get();
}

void edb_rt_ResetContext (edb_Context* c) noexcept
{
    if (c == nullptr)
        return;
    // The storage-close hook runs first, while stores and tables are still listed. Only after it
    // has run are the lists emptied and the flags put back. The registry's entries are kept and
    // only its database state returns to 0, so edb_registry_init_all can start the same components
    // again.
    if (c->storageClose != nullptr)
        c->storageClose (c);
    edb_cs_FreeAll (c);
    c->stores.clear();
    c->unboundTables.clear();
    c->boundTables.clear();
    for (auto& chain : c->tableNameChains)
        chain.clear();
    // Table numbers restart at 1 because slot 0 of both table lists stays unused.
    c->nextBoundTableNumber = 1;
    c->nextUnboundTableNumber = 1;
    c->storesNotYetOpened = true;
    c->pageManagers.clear();
    c->pageAllocators.clear();
    c->indexKinds.clear();
    c->sessionAccess.clear();
    c->cursors.clear();
    c->errorCallback = noopCallback;
    c->callbackValue = nullptr;
    c->fatal = false;
    c->fatalCode = 0;
    c->outOfMemory = false;
    c->active = false;
    // Autocommit is the mode a reset context starts in; no explicit transaction and no affected
    // rows remain.
    c->autocommit = true;
    c->explicitTransaction = false;
    c->transactionState = 0;
    c->rowsAffected = 0;
    c->operators = nullptr;
    c->operatorCount = 0;
    if (c->registry != nullptr)
        c->registry->databaseState = 0;
}

void edb_rt_DestroyContext() noexcept
{
    if (processContext == nullptr)
        return;
    // The reset runs before the release, so the storage-close hook still sees a valid context.
    edb_rt_ResetContext (processContext.get());
    processContext.reset();
}

int32_t edb_rt_RuntimeVersion() noexcept { return 8; }

edb_Table* edb_rt_BoundTable (const edb_Context* c, uint32_t number) noexcept
{
    // Number 0 is never a table, since slot 0 stays unused. Numbers at or past the list's size
    // give null instead of reading past the end.
    if (c == nullptr || number == 0 || number >= c->boundTables.size())
        return nullptr;
    return c->boundTables[number];
}

edb_Table* edb_rt_UnboundTable (const edb_Context* c, uint32_t number) noexcept
{
    // Same bounds rule as for bound tables, over the separately numbered unbound list.
    if (c == nullptr || number == 0 || number >= c->unboundTables.size())
        return nullptr;
    return c->unboundTables[number];
}

// ---- registry --------------------------------------------------------------------------

int32_t edb_component_kind_lookup (const char* name) noexcept
{
    if (name == nullptr)
        return -1;
    // Only the part before the first ':' names the kind, compared without case. "pga:main" gives
    // kind "pga", which matches "PGA" and yields 1. The result is the number of strings that
    // kind's init function takes, or -1 for an unknown kind.
    const char* colon = std::strchr (name, ':');
    const std::string kind = colon != nullptr ? std::string (name, size_t (colon - name)) : std::string (name);
    struct Kind { const char* name; int32_t strings; };
    static const Kind kinds[] = { { "SM", 4 }, { "INDEX", 2 }, { "PGM", 1 }, { "PM", 1 }, { "PGA", 1 },
                                  { "DAPI", 1 }, { "SAS", 1 }, { "MX", 1 }, { "CS", 1 }, { "PXS", 2 } };
    for (const auto& k : kinds)
        if (edb_txt_CompareNoCase (kind.c_str(), k.name) == 0)
            return k.strings;
    return -1;
}

int32_t edb_register_component (const char* name, edb_OpFn init, int32_t argCount, const char* const* args) noexcept
{
    // The first registration is what creates the process context.
    edb_Context* context = edb_rt_GetOrCreateContext();
    if (context == nullptr)
        return -1;
    try
    {
        // The registry is created before the arguments are checked, so it exists even after a
        // rejected call.
        if (context->registry == nullptr)
            context->registry = std::make_unique<edb_ComponentRegistry>();
        // argCount must equal the string count of the kind named by the prefix, e.g. "SM:..."
        // needs exactly 4 strings, and each string must be non-null. A rejected call stores
        // nothing.
        if (name == nullptr || argCount == 0 || argCount != edb_component_kind_lookup (name) || args == nullptr)
            return -1;
        for (int32_t i = 0; i < argCount; ++i)
            if (args[i] == nullptr)
                return -1;

        // The name and strings are copied into the entry, so the caller's arrays need not outlive
        // the call.
        auto entry = std::make_unique<edb_ComponentEntry>();
        entry->name = name;
        entry->init = init;
        entry->argCount = argCount;
        for (int32_t i = 0; i < argCount; ++i)
            entry->args.emplace_back (args[i]);

        auto& entries = context->registry->entries;
        // Names compare exactly, with case. A re-registration under the same name replaces the
        // whole entry, init function included.
        for (auto& existing : entries)
            if (existing->name == entry->name)
            {
                existing = std::move (entry);       // keeps its place in the start order
                return 0;
            }
        entries.push_back (std::move (entry));
        return 0;
    }
    catch (const std::bad_alloc&)
    {
        // Allocation or string copies threw. The context's out-of-memory flag is set and -1
        // returned, and entries registered earlier stay as they were.
        edb_rt_OutOfMemory (context);
        return -1;
    }
}

// The typed overloads erase the init function's signature into edb_OpFn. edb_registry_init_all
// casts it back by argCount, so the overload used must match the kind's string count (1, 2 or 4).
int32_t edb_register_component (const char* name, edb_InitFn1 init, int32_t argCount, const char* const* args) noexcept
{ return edb_register_component (name, reinterpret_cast<edb_OpFn> (init), argCount, args); }
int32_t edb_register_component (const char* name, edb_InitFn2 init, int32_t argCount, const char* const* args) noexcept
{ return edb_register_component (name, reinterpret_cast<edb_OpFn> (init), argCount, args); }
int32_t edb_register_component (const char* name, edb_InitFn4 init, int32_t argCount, const char* const* args) noexcept
{ return edb_register_component (name, reinterpret_cast<edb_OpFn> (init), argCount, args); }

int32_t edb_registry_init_all (edb_Context* context) noexcept
{
    if (context == nullptr || context->registry == nullptr)
        return -1;
    auto& entries = context->registry->entries;
    // Entries start in registration order; a replaced entry starts at the place of the one it
    // replaced.
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const edb_ComponentEntry& e = *entries[i];
        // Indexes are 1-based because a failedComponent of 0 means that no component has failed.
        const int32_t index = int32_t (i + 1);
        const char* name = e.name.c_str();
        int32_t result = -1;
        // An entry without an init function stops the start at that point, before any later entry
        // runs.
        if (e.init == nullptr)
            return -1;
        // Only counts 1, 2 and 4 occur in the kind table; any other count stops the start.
        switch (e.argCount)
        {
            case 1:
                result = reinterpret_cast<edb_InitFn1> (e.init) (context, name, e.args[0].c_str(), index);
                break;
            case 2:
                result = reinterpret_cast<edb_InitFn2> (e.init) (context, name, e.args[0].c_str(), e.args[1].c_str(), index);
                break;
            case 4:
                result = reinterpret_cast<edb_InitFn4> (e.init) (context, name, e.args[0].c_str(), e.args[1].c_str(),
                                                                  e.args[2].c_str(), e.args[3].c_str(), index);
                break;
            default:
                return -1;
        }
        // The first failing init stops the loop. Components already started are left as they are,
        // and the database state stays unchanged.
        if (result != 0)
            return -1;
    }
    // Reached only when every entry started, so state 1 means a complete start.
    context->registry->databaseState = 1;
    return 0;
}

// ---- registrars ------------------------------------------------------------------------

bool edb_rt_RegisterStore (edb_Context* c, const char* name, const char* options, const char* path,
                           const char* secondString, const char* temporaryPath, const char* typeName,
                           const edb_StoreMethods* methods, int32_t index) noexcept
{
    if (c == nullptr)
        return false;
    try
    {
        // Without a name, the kind label "SM" stands in the report's place for the component name.
        if (name == nullptr)
            return componentFailure (c, EDB_ERR_COMPONENT, "SM", "missing name", index);
        const std::string instance = edb_opt_ComponentName (name);
        int32_t kind;
        // The type string picks the store kind; any other string fails the registration before any
        // option is read.
        if (edb_txt_Equal (typeName, "SM_DATA_MMAP"))
            kind = EDB_STORE_MMAP;
        else if (edb_txt_Equal (typeName, "SM_DATA_PERS"))
            kind = EDB_STORE_PERS;
        else if (edb_txt_Equal (typeName, "SM_INDEX_PERS"))
            kind = EDB_STORE_INDEX_PERS;
        else
            return componentFailure (c, EDB_ERR_STORE_EXISTS, name, "unknown store type", index);
        // Copies are skipped and names compare up to any '(' without case, the same rule
        // edb_rt_FindStore uses.
        for (const auto& s : c->stores)
            if (! s->isCopy && engineNameEqual (s->name, instance))
                return componentFailure (c, EDB_ERR_STORE_EXISTS, name, "store already exists", index);

        // One malformed flag gathers the result of every option read and is checked once, after
        // all reads.
        bool malformed = false;
        const bool initClosed = edb_opt_GetInt (options, "INIT_CLOSED", &malformed) != 0;
        std::string pgmName;
        const bool hasPgm = edb_opt_GetString (options, "PGMGR", &pgmName, &malformed);
        bool multitab = false;
        // MULTITAB is read only for a store bound to a page manager; without PGMGR it is ignored.
        if (hasPgm)
            multitab = edb_opt_GetInt (options, "MULTITAB", &malformed) != 0;
        if (malformed)
            return componentFailure (c, EDB_ERR_COMPONENT, name, "malformed option", index);
        edb_PageManager* pgm = nullptr;
        if (hasPgm)
        {
            // The named page manager must already be registered, so page managers register before
            // the stores that name them.
            pgm = edb_rt_FindPageManager (c, pgmName.c_str());
            if (pgm == nullptr)
                return componentFailure (c, EDB_ERR_COMPONENT, name, "unknown page manager", index);
            // A bound store takes its open-at-start state from the page manager, so its own
            // INIT_CLOSED is refused.
            if (initClosed)
                return componentFailure (c, EDB_ERR_COMPONENT, name, "INIT_CLOSED with PGMGR", index);
        }

        auto store = std::make_unique<edb_Store>();
        store->name = instance;
        store->path = text (path);
        store->secondString = text (secondString);
        store->temporaryPath = text (temporaryPath);
        store->options = text (options);
        store->kind = kind;
        store->boundToPageManager = hasPgm;
        store->pageManager = pgm;
        // PGMGR set and MULTITAB 0 gives per-table copies; an unbound store, or one with MULTITAB
        // 1, gives none.
        store->perTableCopies = hasPgm && ! multitab;
        store->openAtStart = hasPgm ? ! pgm->initClosed : ! initClosed;
        store->componentIndex = index;
        // Without methods the store keeps its default method table.
        if (methods != nullptr)
            store->methods = *methods;
        c->stores.push_back (std::move (store));
        return true;
    }
    catch (const std::bad_alloc&)
    {
        // Out of memory is both reported on the context and noted as this component's failure.
        edb_rt_OutOfMemory (c);
        edb_rt_NoteFailedComponent (c, index);
        return false;
    }
}

bool edb_rt_RegisterPageManager (edb_Context* c, const char* name, const char* options,
                                 const edb_PageManagerMethods* methods, uint32_t flags, int32_t index) noexcept
{
    if (c == nullptr)
        return false;
    try
    {
        if (name == nullptr)
            return componentFailure (c, EDB_ERR_COMPONENT, "PGM", "missing name", index);
        const std::string instance = edb_opt_ComponentName (name);
        // Page manager names match exactly (edb_rt_FindPageManager compares with ==), unlike store
        // names.
        if (edb_rt_FindPageManager (c, instance.c_str()) != nullptr)
            return componentFailure (c, EDB_ERR_COMPONENT, name, "duplicate page manager", index);

        // A malformed INIT_CLOSED is taken as "closed": the page manager is then only ever
        // opened on request.
        bool initMalformed = false;
        const bool initClosed = edb_opt_GetInt (options, "INIT_CLOSED", &initMalformed) != 0 || initMalformed;
        bool malformed = false;
        std::string sasName;
        edb_SessionAccess* sas = nullptr;
        if (edb_opt_GetString (options, "SAS", &sasName, &malformed))
        {
            // edb_rt_RegisterSessionAccess refuses names equal without case, so at most one
            // service matches. That service must be registered before this page manager.
            for (const auto& s : c->sessionAccess)
                if (sameNoCase (s->name, sasName))
                    sas = s.get();
            if (sas == nullptr)
                return componentFailure (c, EDB_ERR_COMPONENT, name, "unknown session-access service", index);
        }
        if (malformed)
            return componentFailure (c, EDB_ERR_COMPONENT, name, "malformed option", index);

        auto pgm = std::make_unique<edb_PageManager>();
        pgm->name = instance;
        pgm->options = text (options);
        // Only bit 0 of the caller's flags is kept.
        pgm->flags = flags & 1u;
        pgm->sessionAccess = sas;
        pgm->initClosed = initClosed;
        pgm->componentIndex = index;
        if (methods != nullptr)
            pgm->methods = *methods;
        c->pageManagers.push_back (std::move (pgm));
        return true;
    }
    catch (const std::bad_alloc&)
    {
        edb_rt_OutOfMemory (c);
        edb_rt_NoteFailedComponent (c, index);
        return false;
    }
}

bool edb_rt_RegisterPageAllocator (edb_Context* c, const char* name, const char* options,
                                   const edb_PageAllocatorMethods* methods, int32_t index) noexcept
{
    if (c == nullptr)
        return false;
    try
    {
        if (name == nullptr)
            return componentFailure (c, EDB_ERR_COMPONENT, "PGA", "missing name", index);
        const std::string instance = edb_opt_ComponentName (name);
        // Exact name match, as for page managers.
        if (edb_rt_FindPageAllocator (c, instance.c_str()) != nullptr)
            return componentFailure (c, EDB_ERR_COMPONENT, name, "duplicate page allocator", index);
        auto pga = std::make_unique<edb_PageAllocator>();
        pga->name = instance;
        pga->options = text (options);
        pga->componentIndex = index;
        if (methods != nullptr)
            pga->methods = *methods;
        c->pageAllocators.push_back (std::move (pga));
        return true;
    }
    catch (const std::bad_alloc&)
    {
        edb_rt_OutOfMemory (c);
        edb_rt_NoteFailedComponent (c, index);
        return false;
    }
}

bool edb_rt_RegisterIndexKind (edb_Context* c, const char* name, int32_t failureCode, uint32_t kindFlags,
                               int32_t slotCount, const edb_OpFn* operations, void* optionRecord, int32_t index) noexcept
{
    if (c == nullptr)
        return false;
    try
    {
        if (name == nullptr)
            return componentFailure (c, EDB_ERR_COMPONENT, "INDEX", "missing name", index);
        const std::string instance = edb_opt_ComponentName (name);
        // Index kinds follow the engine-name rule, so "btree(2)" counts as a duplicate of "BTREE".
        if (edb_rt_FindIndexKind (c, instance.c_str()) != nullptr)
            return componentFailure (c, EDB_ERR_COMPONENT, name, "duplicate index kind", index);
        auto kind = std::make_unique<edb_IndexKind>();
        kind->name = instance;
        kind->failureCode = failureCode;
        kind->kindFlags = kindFlags;
        kind->optionRecord = optionRecord;
        kind->componentIndex = index;
        // The kind is only built, not listed, until its operations copy. A bad count or a missing
        // array fails the registration, and the kind is dropped.
        if (! copySlots (kind->slots, slotCount, operations))
            return componentFailure (c, EDB_ERR_COMPONENT, name, "bad operations", index);
        c->indexKinds.push_back (std::move (kind));
        return true;
    }
    catch (const std::bad_alloc&)
    {
        edb_rt_OutOfMemory (c);
        edb_rt_NoteFailedComponent (c, index);
        return false;
    }
}

bool edb_rt_RegisterSessionAccess (edb_Context* c, const char* name, const char* options, int32_t index) noexcept
{
    if (c == nullptr)
        return false;
    try
    {
        if (name == nullptr)
            return componentFailure (c, EDB_ERR_COMPONENT, "SAS", "missing name", index);
        const std::string instance = edb_opt_ComponentName (name);
        // Names equal without case count as duplicates.
        for (const auto& s : c->sessionAccess)
            if (sameNoCase (s->name, instance))
                return componentFailure (c, EDB_ERR_COMPONENT, name, "duplicate session-access service", index);
        auto sas = std::make_unique<edb_SessionAccess>();
        sas->name = instance;
        sas->options = text (options);
        c->sessionAccess.push_back (std::move (sas));
        return true;
    }
    catch (const std::bad_alloc&)
    {
        edb_rt_OutOfMemory (c);
        edb_rt_NoteFailedComponent (c, index);
        return false;
    }
}

bool edb_rt_RegisterMutex (edb_Context* c, const char* name, const char* options, int32_t slotCount,
                           const edb_OpFn* operations, int32_t index) noexcept
{
    if (c == nullptr)
        return false;
    try
    {
        if (name == nullptr)
            return componentFailure (c, EDB_ERR_COMPONENT, "MX", "missing name", index);
        const std::string instance = edb_opt_ComponentName (name);
        for (const auto& m : c->mutexes)
            if (sameNoCase (m->name, instance))
                return componentFailure (c, EDB_ERR_COMPONENT, name, "duplicate mutex", index);
        auto mutex = std::make_unique<edb_Mutex>();
        mutex->context = c;
        mutex->name = instance;
        mutex->options = text (options);
        mutex->componentIndex = index;
        // A mutex must supply exactly EDB_MX_SLOTS operations, and none may be null.
        if (slotCount != EDB_MX_SLOTS || ! copySlots (mutex->slots, slotCount, operations))
            return componentFailure (c, EDB_ERR_COMPONENT, name, "bad operations", index);
        for (const auto op : mutex->slots)
            if (op == nullptr)
                return componentFailure (c, EDB_ERR_COMPONENT, name, "bad operations", index);
        // Newer mutexes sit at the front of the list.
        c->mutexes.insert (c->mutexes.begin(), std::move (mutex));    // newest first
        return true;
    }
    catch (const std::bad_alloc&)
    {
        edb_rt_OutOfMemory (c);
        edb_rt_NoteFailedComponent (c, index);
        return false;
    }
}

bool edb_rt_RegisterCriticalSection (edb_Context* c, const char* name, const char* options, int32_t index) noexcept
{
    if (c == nullptr)
        return false;
    try
    {
        if (name == nullptr)
            return componentFailure (c, EDB_ERR_COMPONENT, "CS", "missing name", index);
        const std::string instance = edb_opt_ComponentName (name);
        for (const auto& s : c->sections)
            if (sameNoCase (s->name, instance))
                return componentFailure (c, EDB_ERR_COMPONENT, name, "duplicate critical section", index);

        bool malformed = false;
        std::string mutexName;
        // MX is required and must name a mutex registered earlier.
        if (! edb_opt_GetString (options, "MX", &mutexName, &malformed) || malformed)
            return componentFailure (c, EDB_ERR_COMPONENT, name, "missing or malformed MX", index);
        edb_Mutex* mutex = nullptr;
        // The loop keeps the last match. After a both-slot section has put its copy in front, that
        // last match is still the mutex registered under the name.
        for (const auto& m : c->mutexes)
            if (sameNoCase (m->name, mutexName))
                mutex = m.get();
        if (mutex == nullptr)
            return componentFailure (c, EDB_ERR_COMPONENT, name, "unknown mutex", index);

        std::string type;
        const bool hasType = edb_opt_GetString (options, "CSTYPE", &type, &malformed);
        if (malformed)
            return componentFailure (c, EDB_ERR_COMPONENT, name, "malformed CSTYPE", index);
        enum { DataStore, Global, Both } slot;
        // No CSTYPE, or "ALL", fills both slots; "DATASTORE" and "GLOBAL" fill one each, compared
        // without case.
        if (! hasType || sameNoCase (type, "ALL"))
            slot = Both;
        else if (sameNoCase (type, "DATASTORE"))
            slot = DataStore;
        else if (sameNoCase (type, "GLOBAL"))
            slot = Global;
        else
            return componentFailure (c, EDB_ERR_COMPONENT, name, "unknown CSTYPE", index);

        // Each section copies name, options and component index; the two sections of a both-slot
        // registration differ only in kind and mutex.
        auto makeSection = [&] (int32_t kind, edb_Mutex* m) {
            auto s = std::make_unique<edb_CriticalSection>();
            s->name = instance;
            s->options = text (options);
            s->kind = kind;
            s->componentIndex = index;
            s->mutex = m;
            return s;
        };

        if (slot != Both)
        {
            // A reference to the context's slot, so that the check and the assignment touch the
            // same pointer.
            edb_CriticalSection*& target = slot == DataStore ? c->dataStoreSection : c->globalSection;
            // Each slot takes one section; a second section for a slot already filled fails.
            if (target != nullptr)
                return componentFailure (c, EDB_ERR_COMPONENT, name, "section slot already taken", index);
            auto s = makeSection (slot == DataStore ? EDB_SECTION_DATASTORE : EDB_SECTION_GLOBAL, mutex);
            target = s.get();
            c->sections.insert (c->sections.begin(), std::move (s));
            return true;
        }

        // A both-slot section must be the first section. Once it is in, both slots are taken, so
        // any later section fails as well.
        if (! c->sections.empty())
            return componentFailure (c, EDB_ERR_COMPONENT, name, "a section for both slots must be the only one", index);
        // The global slot gets a mutex of its own: the same configuration, a separate handle.
        auto second = std::make_unique<edb_Mutex>();
        second->context = c;
        second->name = mutex->name;
        second->options = mutex->options;
        second->slots = mutex->slots;
        second->componentIndex = mutex->componentIndex;
        auto ds = makeSection (EDB_SECTION_DATASTORE, mutex);
        auto global = makeSection (EDB_SECTION_GLOBAL, second.get());
        c->dataStoreSection = ds.get();
        c->globalSection = global.get();
        // The copy goes to the front of the mutex list under the same name as the original.
        c->mutexes.insert (c->mutexes.begin(), std::move (second));
        c->sections.insert (c->sections.begin(), std::move (ds));
        // The global section ends up first in the list and the data-store section second.
        c->sections.insert (c->sections.begin(), std::move (global));
        return true;
    }
    catch (const std::bad_alloc&)
    {
        edb_rt_OutOfMemory (c);
        edb_rt_NoteFailedComponent (c, index);
        return false;
    }
}

edb_Store* edb_rt_FindStore (edb_Context* c, const char* name) noexcept
{
    if (c == nullptr || name == nullptr)
        return nullptr;
    // Store copies never match by name; only the registered original is found.
    for (const auto& s : c->stores)
        if (! s->isCopy && engineNameEqual (s->name, name))
            return s.get();
    return nullptr;
}

edb_PageManager* edb_rt_FindPageManager (edb_Context* c, const char* name) noexcept
{
    if (c == nullptr || name == nullptr)
        return nullptr;
    // Exact comparison of the stored name with the C string.
    for (const auto& p : c->pageManagers)
        if (p->name == name)
            return p.get();
    return nullptr;
}

edb_PageAllocator* edb_rt_FindPageAllocator (edb_Context* c, const char* name) noexcept
{
    if (c == nullptr || name == nullptr)
        return nullptr;
    for (const auto& p : c->pageAllocators)
        if (p->name == name)
            return p.get();
    return nullptr;
}

edb_IndexKind* edb_rt_FindIndexKind (edb_Context* c, const char* name) noexcept
{
    if (c == nullptr || name == nullptr)
        return nullptr;
    // Engine-name rule: looking up "Hash(x)" finds a kind registered as "HASH".
    for (const auto& k : c->indexKinds)
        if (engineNameEqual (k->name, name))
            return k.get();
    return nullptr;
}

// ---- error reporting -------------------------------------------------------------------

void edb_rt_Error (edb_Context* c, int32_t code, const char* message) noexcept
{
    if (c == nullptr)
        return;
    // An unlock failure marks the context fatal and keeps its code; other codes leave the fatal
    // state as it is.
    if (code == EDB_ERR_UNLOCK_FAILED)
    {
        c->fatal = true;
        c->fatalCode = code;
    }
    char buffer[256];
    if (message != nullptr)
    {
        // The copy into the 256-byte buffer keeps at most 255 characters, and the text is always
        // terminated.
        std::strncpy (buffer, message, sizeof (buffer) - 1);
        buffer[sizeof (buffer) - 1] = 0;
    }
    // Codes from -500004 to -500001 reach the callback as EDB_ERR_INTERNAL. The fatal code kept
    // above is not touched by this remapping.
    if (code >= -500004 && code <= -500001)
        code = EDB_ERR_INTERNAL;
    // A null callback stored by other code still ends in the no-op here.
    const edb_ErrorCallback callback = c->errorCallback != nullptr ? c->errorCallback : noopCallback;
    // A null message stays null; the unfilled buffer is never passed on.
    callback (code, message != nullptr ? buffer : nullptr, c->callbackValue);
}

void edb_rt_ErrorF (edb_Context* c, int32_t code, const char* format, int64_t argument) noexcept
{
    char buffer[256];
    const edb_FmtArg arg (argument);
    // The format takes exactly one argument, and its output is cut to the 256-byte buffer. A null
    // format sends a null message.
    edb_fmt_Format (buffer, sizeof (buffer), format, 1, &arg);
    edb_rt_Error (c, code, format != nullptr ? buffer : nullptr);
}

void edb_rt_ErrorF (edb_Context* c, int32_t code, const char* format, const char* argument) noexcept
{
    char buffer[256];
    const edb_FmtArg arg (argument);
    // Same as the integer form, with a string as the one argument.
    edb_fmt_Format (buffer, sizeof (buffer), format, 1, &arg);
    edb_rt_Error (c, code, format != nullptr ? buffer : nullptr);
}

void edb_rt_ComponentError (edb_Context* c, int32_t code, const char* text1, const char* text2) noexcept
{
    // Without text1 nothing is formatted, and without text2 text1 goes out alone.
    if (text1 == nullptr)
    {
        edb_rt_Error (c, code, nullptr);
        return;
    }
    if (text2 == nullptr)
    {
        edb_rt_Error (c, code, text1);
        return;
    }
    // With both texts the message is "text1: text2", e.g. "SM" and "missing name" give "SM:
    // missing name", cut to 255 characters.
    char buffer[256];
    const edb_FmtArg args[2] = { edb_FmtArg (text1), edb_FmtArg (text2) };
    edb_fmt_Format (buffer, sizeof (buffer), "%s: %s", 2, args);
    edb_rt_Error (c, code, buffer);
}

void edb_rt_NoteFailedComponent (edb_Context* c, int32_t index) noexcept
{
    // First failure wins: once failedComponent is nonzero, later indexes are ignored.
    if (c != nullptr && c->failedComponent == 0)
        c->failedComponent = index;
}

void edb_rt_SetErrorCallback (edb_Context* c, edb_ErrorCallback callback, void* value) noexcept
{
    if (c == nullptr)
        return;
    // Passing null restores the no-op callback instead of storing null.
    c->errorCallback = callback != nullptr ? callback : noopCallback;
    c->callbackValue = value;
}

void edb_rt_KeepLastErrorCallback (int32_t code, const char*, void*) noexcept
{
    // The value argument and the message are ignored. The code goes to the process context's
    // registry and is dropped when there is none. Set as the callback through
    // edb_rt_SetErrorCallback, it pairs with edb_rt_TakeLastError.
    edb_Context* c = edb_rt_CurrentContext();
    if (c != nullptr && c->registry != nullptr)
        c->registry->lastError = code;
}

int32_t edb_rt_TakeLastError() noexcept
{
    edb_Context* c = edb_rt_CurrentContext();
    if (c == nullptr || c->registry == nullptr)
        return 0;
    // Reading clears the code, so each error is taken once, and 0 means that nothing was recorded
    // since the last take.
    const int32_t code = c->registry->lastError;
    c->registry->lastError = 0;
    return code;
}

void edb_rt_OutOfMemory (edb_Context* c) noexcept
{
    // Out of memory is reported once. Later calls stay silent until the flag is cleared, as
    // edb_rt_ResetContext does.
    if (c == nullptr || c->outOfMemory)
        return;
    // The flag is set before the report, so a report that itself runs out of memory does not
    // report again.
    c->outOfMemory = true;
    edb_rt_Error (c, EDB_ERR_OUT_OF_MEMORY, "out of memory");
}
