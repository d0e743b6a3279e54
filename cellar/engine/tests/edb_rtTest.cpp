/*
 * Exercises the engine runtime's component registry and its error reporting. Components are
 * registered under a "KIND:instance" name with an init callback and a number of strings that
 * depends on the kind. edb_registry_init_all then starts them in registration order and stops at
 * the first failing init. Further tests register index kinds, page managers, session access and
 * stores directly on a context and look them up by instance name. The rest check how errors are
 * mapped, shortened, flagged fatal, reported once when memory runs out and kept as the last error,
 * and what a context reset keeps.
 */
#include "cellar/engine/edb_rt.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "cellar/engine/edb_heap.h"
#include "cellar/engine/tests/ValueTestSupport.h"

using namespace valuetest;

namespace
{
/** What the init callbacks saw, in call order. */
struct Call
{
    std::string name;
    std::vector<std::string> strings;
    // The index the registry passed, numbered from 1 in registration order.
    int32_t index;
};
// Kept globally because the init callbacks have no argument of their own to carry it;
// RegistryScope empties it.
std::vector<Call> calls;
// 0 makes no init fail, since indexes start at 1.
int32_t failAtIndex = 0;

int32_t init1 (edb_Context* c, const char* name, const char* s1, int32_t index)
{
    calls.push_back ({ name, { s1 }, index });
    // The failure is reported the way a component reports one: an error carrying its name, then
    // the index noted on the context, then -1.
    if (index == failAtIndex)
    {
        edb_rt_ComponentError (c, EDB_ERR_COMPONENT, name, "refused");
        edb_rt_NoteFailedComponent (c, index);
        return -1;
    }
    return 0;
}

int32_t init2 (edb_Context*, const char* name, const char* s1, const char* s2, int32_t index)
{
    calls.push_back ({ name, { s1, s2 }, index });
    return 0;
}

int32_t init4 (edb_Context*, const char* name, const char* s1, const char* s2, const char* s3, const char* s4, int32_t index)
{
    calls.push_back ({ name, { s1, s2, s3, s4 }, index });
    return 0;
}

struct RegistryScope : ContextScope
{
    // Clears the recorded calls and the failing index before each registry test.
    RegistryScope()
    {
        calls.clear();
        failAtIndex = 0;
    }
};

// Four strings for SM entries, two for INDEX and PXS, one for the single-string kinds.
const char* const four[] = { "datafile.edb", "", "MasterData.tmp", "INIT_CLOSED=F" };
const char* const two[] = { "a", "b" };
const char* const one[] = { "MXTYPE=REC" };
}

TEST (EngineRegistry, ArgumentCountsByKind)
{
    RegistryScope scope;
    struct Case { const char* name; int32_t count; int32_t expected; };
    const Case cases[] = {
        { "SM:MASTER", 3, -1 }, { "SM:MASTER", 4, 0 }, { "sm:External", 4, 0 },     // kinds ignore case
        { "INDEX:HASH", 2, 0 }, { "INDEX:HASH", 1, -1 }, { "PXS:X", 2, 0 },
        { "PGM:PGM1", 1, 0 }, { "pga:SINGLE", 1, 0 }, { "DAPI", 1, 0 }, { "MX:Mutex1", 1, 0 },
        { "CS:CS1", 1, 0 }, { "PM:P", 1, 0 }, { "SAS:S", 1, 0 },
        { "FOO:BAR", 1, -1 }, { "SMX:A", 4, -1 }, { "SM:A", 0, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case passes init4 and the four strings, so only the kind and the count decide
        // whether it is accepted.
        EXPECT_EQ (edb_register_component (c.name, init4, c.count, four), c.expected);
    }
    // A null name, a null string array or a null string inside the array is refused.
    EXPECT_EQ (edb_register_component (nullptr, init1, 1, one), -1);
    EXPECT_EQ (edb_register_component ("MX:M", init1, 1, nullptr), -1);
    const char* const withNull[] = { "a", nullptr };
    EXPECT_EQ (edb_register_component ("INDEX:I", init2, 2, withNull), -1);
}

TEST (EngineRegistry, StartOrderReplacementAndCase)
{
    RegistryScope scope;
    const char* const first[] = { "v1" };
    const char* const second[] = { "v2" };
    ASSERT_EQ (edb_register_component ("MX:Mutex1", init1, 1, first), 0);
    ASSERT_EQ (edb_register_component ("INDEX:HASH", init2, 2, two), 0);
    ASSERT_EQ (edb_register_component ("MX:mutex1", init1, 1, first), 0);   // instance case differs: a new one
    ASSERT_EQ (edb_register_component ("MX:Mutex1", init1, 1, second), 0);  // same name: replaced in place
    ASSERT_EQ (edb_register_component ("SM:MASTER", init4, 4, four), 0);

    // Inits run in registration order; the replaced entry keeps its first place and index 1 but
    // now carries v2.
    ASSERT_EQ (edb_registry_init_all (scope.context), 0);
    ASSERT_EQ (calls.size(), 4u);
    EXPECT_EQ (calls[0].name, "MX:Mutex1");
    EXPECT_EQ (calls[0].strings, std::vector<std::string> { "v2" });
    EXPECT_EQ (calls[0].index, 1);
    EXPECT_EQ (calls[1].name, "INDEX:HASH");
    EXPECT_EQ (calls[1].strings, (std::vector<std::string> { "a", "b" }));
    // Differing only in case, this instance is an entry of its own and runs third.
    EXPECT_EQ (calls[2].name, "MX:mutex1");
    EXPECT_EQ (calls[3].strings, (std::vector<std::string> { "datafile.edb", "", "MasterData.tmp", "INIT_CLOSED=F" }));
    EXPECT_EQ (calls[3].index, 4);
    // Set to 1 once every init has succeeded.
    EXPECT_EQ (scope.context->registry->databaseState, 1);
}

TEST (EngineRegistry, FailingInitStopsTheStartAndIsRemembered)
{
    RegistryScope scope;
    for (const char* name : { "MX:A", "MX:B", "MX:C" })
        ASSERT_EQ (edb_register_component (name, init1, 1, one), 0);
    // B, registered second, is the one that fails.
    failAtIndex = 2;
    EXPECT_EQ (edb_registry_init_all (scope.context), -1);
    EXPECT_EQ (calls.size(), 2u);                     // C never ran
    // The index B's init noted.
    EXPECT_EQ (scope.context->failedComponent, 2);
    EXPECT_EQ (scope.codes, std::vector<int32_t> { EDB_ERR_COMPONENT });
    // A component error reads as "name: text".
    EXPECT_EQ (scope.texts.back(), "MX:B: refused");
    // Stays 0 when the start fails.
    EXPECT_EQ (scope.context->registry->databaseState, 0);

    edb_rt_NoteFailedComponent (scope.context, 3);    // a later failure keeps the first
    EXPECT_EQ (scope.context->failedComponent, 2);
}

TEST (EngineRegistry, InstanceNamesAndLookups)
{
    ContextScope scope;
    // An empty instance name after "INDEX:" registers as DEFAULT.
    EXPECT_TRUE (edb_rt_RegisterIndexKind (scope.context, "INDEX:", 0, 0, 0, nullptr, nullptr, 1));
    EXPECT_NE (edb_rt_FindIndexKind (scope.context, "DEFAULT"), nullptr);
    EXPECT_FALSE (edb_rt_RegisterIndexKind (scope.context, "INDEX", 0, 0, 0, nullptr, nullptr, 2));   // also DEFAULT
    EXPECT_EQ (scope.take(), std::vector<int32_t> { EDB_ERR_COMPONENT });
    // The index of the refused registration becomes the failed component, since none had been
    // noted before.
    EXPECT_EQ (scope.context->failedComponent, 2);

    EXPECT_TRUE (edb_rt_RegisterPageAllocator (scope.context, "PGA:SINGLE", "ONEFD=T", nullptr, 3));
    // The space after "PGM:" is not kept in the instance name, as the lookup by "PGM1" shows.
    EXPECT_TRUE (edb_rt_RegisterPageManager (scope.context, "PGM: PGM1", "INIT_CLOSED=T", nullptr, 3, 4));
    EXPECT_NE (edb_rt_FindPageManager (scope.context, "PGM1"), nullptr);
    EXPECT_EQ (edb_rt_FindPageManager (scope.context, "pgm1"), nullptr);        // page managers: exact names
    EXPECT_EQ (edb_rt_FindPageManager (scope.context, "PGM1")->flags, 1u);      // bit 0 only
    EXPECT_NE (edb_rt_FindPageAllocator (scope.context, "SINGLE"), nullptr);
}

TEST (EngineRegistry, StoreDeclarations)
{
    ContextScope scope;
    // PGM1 starts closed and OPEN does not; the stores below refer to them through PGMGR.
    ASSERT_TRUE (edb_rt_RegisterPageManager (scope.context, "PGM:PGM1", "INIT_CLOSED=T", nullptr, 0, 1));
    ASSERT_TRUE (edb_rt_RegisterPageManager (scope.context, "PGM:OPEN", "", nullptr, 0, 2));

    struct Case { const char* name; const char* options; const char* type; int32_t error; };
    const Case cases[] = {
        { "SM:MASTER", "", "SM_DATA_MMAP", 0 },
        { "SM:master", "", "SM_DATA_MMAP", EDB_ERR_STORE_EXISTS },       // store names ignore case
        { "SM:Other", "", "SM_DATA_FILE", EDB_ERR_STORE_EXISTS },        // unknown type
        { "SM:External", "PGMGR=PGM1", "SM_DATA_PERS", 0 },
        { "SM:Lost", "PGMGR=NOPE", "SM_DATA_PERS", EDB_ERR_COMPONENT },
        { "SM:Both", "PGMGR=OPEN,INIT_CLOSED=T", "SM_DATA_PERS", EDB_ERR_COMPONENT },
        { "SM:Bad", "INIT_CLOSED=maybe", "SM_DATA_MMAP", EDB_ERR_COMPONENT },
        { "SM:Shared", "PGMGR=OPEN,MULTITAB=T", "SM_DATA_PERS", 0 },
        { "SM:Later", "INIT_CLOSED=T", "sm_data_mmap", 0 },
    };
    // Each registration gets the next index starting at 3, whether or not it succeeds.
    int32_t index = 3;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool ok = edb_rt_RegisterStore (scope.context, c.name, c.options, "f.edb", "", "f.tmp", c.type,
                                              nullptr, index++);
        // Success goes with no reported code, and each refusal reports exactly one.
        EXPECT_EQ (ok, c.error == 0);
        EXPECT_EQ (scope.take(), c.error == 0 ? std::vector<int32_t>() : std::vector<int32_t> { c.error });
    }
    const edb_Store* master = edb_rt_FindStore (scope.context, "MASTER");
    ASSERT_NE (master, nullptr);
    // MASTER has neither INIT_CLOSED nor a page manager, so it opens at start.
    EXPECT_TRUE (master->openAtStart);
    EXPECT_EQ (master->temporaryPath, "f.tmp");
    const edb_Store* external = edb_rt_FindStore (scope.context, "external");
    ASSERT_NE (external, nullptr);
    EXPECT_EQ (external->kind, EDB_STORE_PERS);
    EXPECT_FALSE (external->openAtStart);            // its page manager starts closed
    EXPECT_TRUE (external->perTableCopies);          // no MULTITAB
    // MULTITAB=T turns per-table copies off, and Shared opens at start because OPEN is not
    // INIT_CLOSED.
    EXPECT_FALSE (edb_rt_FindStore (scope.context, "Shared")->perTableCopies);
    EXPECT_TRUE (edb_rt_FindStore (scope.context, "Shared")->openAtStart);
    // INIT_CLOSED=T on the store itself keeps Later closed, and its lower-case type was still
    // recognised.
    EXPECT_FALSE (edb_rt_FindStore (scope.context, "Later")->openAtStart);
}

TEST (EngineRegistry, PageManagerOptions)
{
    ContextScope scope;
    ASSERT_TRUE (edb_rt_RegisterPageManager (scope.context, "PGM:A", "INIT_CLOSED=x", nullptr, 0, 1));
    EXPECT_TRUE (edb_rt_FindPageManager (scope.context, "A")->initClosed);      // malformed means closed
    EXPECT_TRUE (scope.take().empty());
    // An SAS option that names no registered session access is refused with a component error.
    EXPECT_FALSE (edb_rt_RegisterPageManager (scope.context, "PGM:B", "SAS=NOSUCH", nullptr, 0, 2));
    EXPECT_EQ (scope.take(), std::vector<int32_t> { EDB_ERR_COMPONENT });
    ASSERT_TRUE (edb_rt_RegisterSessionAccess (scope.context, "SAS:S1", "", 3));
    // Session access names are matched regardless of case, unlike page manager names.
    EXPECT_TRUE (edb_rt_RegisterPageManager (scope.context, "PGM:C", "SAS=s1", nullptr, 0, 4));
    EXPECT_NE (edb_rt_FindPageManager (scope.context, "C")->sessionAccess, nullptr);
    // A second page manager named A is refused.
    EXPECT_FALSE (edb_rt_RegisterPageManager (scope.context, "PGM:A", "", nullptr, 0, 5));
}

TEST (EngineErrors, ReportingRules)
{
    ContextScope scope;
    edb_rt_Error (scope.context, -500002, "inconsistent");
    edb_rt_Error (scope.context, -500005, nullptr);
    EXPECT_EQ (scope.take(), (std::vector<int32_t> { EDB_ERR_INTERNAL, -500005 }));
    EXPECT_EQ (scope.texts[1], "<none>");

    EXPECT_FALSE (scope.context->fatal);
    // EDB_ERR_UNLOCK_FAILED marks the context fatal and records the code.
    edb_rt_Error (scope.context, EDB_ERR_UNLOCK_FAILED, nullptr);
    EXPECT_TRUE (scope.context->fatal);
    EXPECT_EQ (scope.context->fatalCode, EDB_ERR_UNLOCK_FAILED);

    scope.texts.clear();
    const std::string longText (400, 'x');
    edb_rt_Error (scope.context, -1, longText.c_str());
    // Texts are cut to 255 characters.
    EXPECT_EQ (scope.texts.back().size(), 255u);
    // ErrorF takes an int64_t argument for %d.
    edb_rt_ErrorF (scope.context, -2, "table %d", int64_t (17));
    EXPECT_EQ (scope.texts.back(), "table 17");
    edb_rt_ComponentError (scope.context, -3, "CS:CS1", nullptr);
    EXPECT_EQ (scope.texts.back(), "CS:CS1");
    edb_rt_ComponentError (scope.context, -3, nullptr, nullptr);
    EXPECT_EQ (scope.texts.back(), "<none>");

    edb_rt_Error (nullptr, -1, "nowhere to go");        // without a context nothing happens
}

TEST (EngineErrors, OutOfMemoryIsReportedOncePerTransaction)
{
    ContextScope scope;
    // Two nulls before a success show two failed allocations, yet only one out-of-memory code is
    // reported while the flag stays set.
    edb_heap_FailAllocations (0, 2);
    EXPECT_EQ (edb_heap_Alloc (16), nullptr);
    EXPECT_EQ (edb_str_FromCString ("x"), nullptr);
    EXPECT_EQ (scope.take(), std::vector<int32_t> { EDB_ERR_OUT_OF_MEMORY });
    void* fine = edb_heap_Alloc (16);
    EXPECT_NE (fine, nullptr);
    edb_heap_Free (fine);

    scope.context->outOfMemory = false;                 // what a rollback does
    edb_heap_FailAllocations (0, 1);
    EXPECT_EQ (edb_heap_Alloc (16), nullptr);
    // With the flag cleared, the next failure is reported again.
    EXPECT_EQ (scope.take(), std::vector<int32_t> { EDB_ERR_OUT_OF_MEMORY });
}

TEST (EngineErrors, LastErrorIsTakenOnce)
{
    ContextScope scope;
    EXPECT_EQ (edb_register_component ("MX:M", init1, 1, one), 0);     // makes the registry
    // This callback keeps the latest reported code for edb_rt_TakeLastError.
    edb_rt_SetErrorCallback (scope.context, edb_rt_KeepLastErrorCallback, nullptr);
    edb_rt_Error (scope.context, EDB_ERR_CONVERSION, nullptr);
    EXPECT_EQ (edb_rt_TakeLastError(), EDB_ERR_CONVERSION);
    // Taking the code resets it to 0.
    EXPECT_EQ (edb_rt_TakeLastError(), 0);
    // Once the context is destroyed there is no current context and nothing left to take.
    edb_rt_DestroyContext();
    EXPECT_EQ (edb_rt_CurrentContext(), nullptr);
    EXPECT_EQ (edb_rt_TakeLastError(), 0);
}

namespace
{
int storageCloseCalls = 0;
void countStorageClose (edb_Context*) { ++storageCloseCalls; }
}

TEST (EngineContext, ResetKeepsTheRegistryAndEmptiesTheRest)
{
    ContextScope scope;
    ASSERT_EQ (edb_register_component ("MX:M", init1, 1, one), 0);
    ASSERT_TRUE (edb_rt_RegisterPageManager (scope.context, "PGM:P", "", nullptr, 0, 1));
    scope.context->autocommit = false;
    scope.context->failedComponent = 3;
    scope.context->storageClose = countStorageClose;
    storageCloseCalls = 0;

    // Reset calls storageClose once, empties the page managers and sets autocommit back to true.
    // failedComponent and the registry's entries stay.
    edb_rt_ResetContext (scope.context);
    EXPECT_EQ (storageCloseCalls, 1);
    EXPECT_TRUE (scope.context->pageManagers.empty());
    EXPECT_TRUE (scope.context->autocommit);
    EXPECT_EQ (scope.context->failedComponent, 3);
    ASSERT_NE (scope.context->registry, nullptr);
    EXPECT_EQ (scope.context->registry->entries.size(), 1u);
    scope.codes.clear();
    edb_rt_Error (scope.context, -1, nullptr);         // the no-op callback is back
    EXPECT_TRUE (scope.codes.empty());
    // The runtime version reported is 8.
    EXPECT_EQ (edb_rt_RuntimeVersion(), 8);
}
