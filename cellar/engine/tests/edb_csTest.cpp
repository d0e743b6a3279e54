/*
 * Tests the critical-section layer, in which MX components (mutexes) and CS components (sections)
 * are registered with option strings, started through the registry, opened by edb_cs_OpenAll and
 * then locked or unlocked by slot number. Slot 0 is the data-store section and slot 1 the global
 * one. SectionSetup is a ContextScope, so every code reported through the error callback is
 * collected in s.codes. Each test follows the same order: register, start, open, then lock. A
 * configuration error makes the start return -1 and sets failedComponent to the one-based position
 * of the component that failed, while a bad mutex type is caught only when the sections are
 * opened.
 */
#include "cellar/engine/edb_cs.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cellar/engine/edb_mx.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/tests/ValueTestSupport.h"
#include "cellar/include/cellar/Cellar.h"

using namespace valuetest;

namespace
{
/** Registers MX and CS components in order and starts them. */
struct SectionSetup : ContextScope
{
    // Registers an MX component with one option string; the default MXTYPE=REC is the type the
    // recursion test below relies on.
    void mutex (const char* name, const char* options = "MXTYPE=REC")
    {
        // The single option goes in as a one-element argument array; a failing ASSERT here returns
        // only from this helper, not from the calling test.
        const char* const args[] = { options };
        ASSERT_EQ (edb_register_component (name, mx_register, 1, args), 0);
    }
    // The options name their mutex without the "MX:" prefix, as in "MX=Mutex1" for the component
    // "MX:Mutex1".
    void section (const char* name, const char* options)
    {
        const char* const args[] = { options };
        ASSERT_EQ (edb_register_component (name, cs_register, 1, args), 0);
    }
    // Starts the components in registration order and returns 0 on success or -1 at the first
    // component that fails.
    int32_t start() { return edb_registry_init_all (context); }
};
}

// A DATASTORE section fills slot 0 and a GLOBAL section fills slot 1; no other slot number exists.
TEST (EngineSections, SystemConfigurationFillsBothSlots)
{
    SectionSetup s;
    s.mutex ("MX:Mutex1");
    s.section ("CS:CS1", "MX=Mutex1, CSTYPE=DATASTORE");
    s.mutex ("MX:Mutex2");
    s.section ("CS:CS2", "MX=Mutex2, CSTYPE=GLOBAL");
    ASSERT_EQ (s.start(), 0);
    ASSERT_TRUE (edb_cs_OpenAll (s.context));
    EXPECT_TRUE (edb_cs_Exists (s.context, 0));
    EXPECT_TRUE (edb_cs_Exists (s.context, 1));
    EXPECT_FALSE (edb_cs_Exists (s.context, 2));
    // The section's mutex keeps the component name without its "MX:" prefix.
    EXPECT_EQ (s.context->dataStoreSection->mutex->name, "Mutex1");
    EXPECT_EQ (s.context->globalSection->mutex->name, "Mutex2");

    // The slots are locked in the order 0, 1 and released in reverse, and no code is reported.
    EXPECT_TRUE (edb_cs_Lock (s.context, 0));
    EXPECT_TRUE (edb_cs_Lock (s.context, 1));
    EXPECT_TRUE (edb_cs_Unlock (s.context, 1));
    EXPECT_TRUE (edb_cs_Unlock (s.context, 0));
    EXPECT_TRUE (edb_cs_Lock (s.context, 7));       // no such kind: nothing to do
    EXPECT_TRUE (s.codes.empty());
    // Freeing the sections empties both slots and also the context's mutex list.
    EXPECT_TRUE (edb_cs_FreeAll (s.context));
    EXPECT_FALSE (edb_cs_Exists (s.context, 0));
    EXPECT_TRUE (s.context->mutexes.empty());
}

// CSTYPE is compared without regard to case, so "datastore" still counts as a second data-store
// section. A section without CSTYPE counts as ALL, which conflicts with any other section before
// or after it.
TEST (EngineSections, ConfigurationErrors)
{
    struct Case { const char* label; const char* first; const char* second; int32_t failed; };
    const Case cases[] = {
        // components: 1 MX:Mutex1, 2 first section, 3 second section
        { "MX names no registered mutex", "MX=Nobody, CSTYPE=DATASTORE", nullptr, 2 },
        { "missing MX", "CSTYPE=DATASTORE", nullptr, 2 },
        { "unknown CSTYPE", "MX=Mutex1, CSTYPE=SOMETIMES", nullptr, 2 },
        { "two data-store sections", "MX=Mutex1, CSTYPE=DATASTORE", "MX=Mutex1, CSTYPE=datastore", 3 },
        { "ALL after a section", "MX=Mutex1, CSTYPE=GLOBAL", "MX=Mutex1, CSTYPE=ALL", 3 },
        { "a section after ALL", "MX=Mutex1", "MX=Mutex1, CSTYPE=GLOBAL", 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        SectionSetup s;
        s.mutex ("MX:Mutex1");
        s.section ("CS:A", c.first);
        if (c.second != nullptr)
            s.section ("CS:B", c.second);
        const char* const args[] = { "MXTYPE=REC" };
        // This mutex is registered last, so the loop below can show that the start never reaches
        // components after the failing one.
        ASSERT_EQ (edb_register_component ("MX:After", mx_register, 1, args), 0);
        EXPECT_EQ (s.start(), -1);
        EXPECT_EQ (s.context->failedComponent, c.failed);
        // Other codes may come before it, so only the last reported code is checked.
        EXPECT_EQ (s.codes.back(), EDB_ERR_COMPONENT);
        for (const auto& m : s.context->mutexes)    // the start stopped before MX:After
            EXPECT_NE (m->name, "After");
    }
}

// Without CSTYPE, one section fills both slots, yet each slot gets its own mutex object and
// handle; the global slot keeps the configured name.
TEST (EngineSections, SectionWithoutTypeTakesBothSlotsWithSeparateMutexes)
{
    SectionSetup s;
    s.mutex ("MX:Mutex1");
    s.section ("CS:CS1", "MX=Mutex1");
    ASSERT_EQ (s.start(), 0);
    ASSERT_TRUE (edb_cs_OpenAll (s.context));
    ASSERT_NE (s.context->dataStoreSection, nullptr);
    ASSERT_NE (s.context->globalSection, nullptr);
    EXPECT_NE (s.context->dataStoreSection->mutex, s.context->globalSection->mutex);
    EXPECT_NE (s.context->dataStoreSection->mutex->handle, s.context->globalSection->mutex->handle);
    EXPECT_EQ (s.context->globalSection->mutex->name, "Mutex1");

    // Holding the data-store section does not hold the global one.
    ASSERT_TRUE (edb_cs_Lock (s.context, 0));
    // The other thread takes and releases slot 1 while this thread holds slot 0. If both slots
    // shared one mutex, that thread would block and the join would never return.
    std::atomic<bool> gotGlobal { false };
    std::thread other ([&] {
        gotGlobal = edb_cs_Lock (s.context, 1) && edb_cs_Unlock (s.context, 1);
    });
    other.join();
    EXPECT_TRUE (gotGlobal);
    EXPECT_TRUE (edb_cs_Unlock (s.context, 0));
}

TEST (EngineSections, InterfaceRefusesASectionTheConfigurationLacks)
{
    // Only one of the two slots is configured: the interface answers -10021 for the other,
    // and the configured one still locks and unlocks.
    struct Case { const char* type; int32_t present; int32_t missing; };
    const Case cases[] = {
        { "DATASTORE", 0, 1 },
        { "GLOBAL", 1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        SectionSetup s;
        s.mutex ("MX:Mutex1");
        s.section ("CS:CS1", (std::string ("MX=Mutex1, CSTYPE=") + c.type).c_str());
        ASSERT_EQ (s.start(), 0);
        ASSERT_TRUE (edb_cs_OpenAll (s.context));
        ASSERT_FALSE (edb_cs_Exists (s.context, c.missing));

        // These entry points take only the slot number and return integer codes: 0 on success and
        // -10021 for the unconfigured slot. The -10021 answers are not reported, because the only
        // collected code is the unlock failure.
        EXPECT_EQ (edb_dyn_CriticalSectionOn_ (c.missing), -10021);
        EXPECT_EQ (edb_dyn_CriticalSectionOff_ (c.missing), -10021);
        EXPECT_EQ (edb_dyn_CriticalSectionOn_ (c.present), 0);
        EXPECT_EQ (edb_dyn_CriticalSectionOff_ (c.present), 0);
        // With its single lock already released, a second Off both returns and reports
        // EDB_ERR_UNLOCK_FAILED.
        EXPECT_EQ (edb_dyn_CriticalSectionOff_ (c.present), EDB_ERR_UNLOCK_FAILED);   // no longer held
        EXPECT_EQ (s.take(), std::vector<int32_t> { EDB_ERR_UNLOCK_FAILED });
    }
}

// The owning thread may lock slot 0 again while holding it, and it keeps the section until its
// unlocks match its locks.
TEST (EngineSections, RecursiveForTheOwnerAndFreeAfterTheLastUnlock)
{
    SectionSetup s;
    s.mutex ("MX:Mutex1");
    s.section ("CS:CS1", "MX=Mutex1, CSTYPE=DATASTORE");
    ASSERT_EQ (s.start(), 0);
    ASSERT_TRUE (edb_cs_OpenAll (s.context));

    ASSERT_TRUE (edb_cs_Lock (s.context, 0));
    ASSERT_TRUE (edb_cs_Lock (s.context, 0));       // a procedure called while holding it
    ASSERT_TRUE (edb_cs_Unlock (s.context, 0));

    std::atomic<bool> acquired { false };
    std::thread other ([&] {
        if (edb_cs_Lock (s.context, 0))
        {
            acquired = true;
            edb_cs_Unlock (s.context, 0);
        }
    });
    // This timing check shows only that the other thread has not acquired the section within 50
    // ms; it is blocked in its Lock call.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_FALSE (acquired);                        // still held once by this thread
    // The last unlock releases the section, so the waiting thread can lock and unlock it before
    // the join returns.
    ASSERT_TRUE (edb_cs_Unlock (s.context, 0));
    other.join();
    EXPECT_TRUE (acquired);
    EXPECT_TRUE (s.codes.empty());
}

TEST (EngineSections, UnlockWithoutOwningIsFatal)
{
    SectionSetup s;
    s.mutex ("MX:Mutex1");
    s.section ("CS:CS1", "MX=Mutex1, CSTYPE=DATASTORE");
    ASSERT_EQ (s.start(), 0);
    ASSERT_TRUE (edb_cs_OpenAll (s.context));

    // Unlocking a section that was never locked reports an error and also sets the context's fatal
    // flag.
    EXPECT_FALSE (edb_cs_Unlock (s.context, 0));    // never locked
    EXPECT_EQ (s.take(), std::vector<int32_t> { EDB_ERR_UNLOCK_FAILED });
    EXPECT_TRUE (s.context->fatal);

    // The flag is cleared so that the second half can see it being set again.
    s.context->fatal = false;
    ASSERT_TRUE (edb_cs_Lock (s.context, 0));
    bool unlockedByOther = true;
    // An unlock from a thread that does not own the section fails and sets the fatal flag again.
    // The owner's unlock afterwards still succeeds, so the section stayed held.
    std::thread other ([&] { unlockedByOther = edb_cs_Unlock (s.context, 0); });
    other.join();
    EXPECT_FALSE (unlockedByOther);                 // another thread cannot release it
    EXPECT_TRUE (s.context->fatal);
    EXPECT_TRUE (edb_cs_Unlock (s.context, 0));
}

TEST (EngineSections, MutexTypeIsCheckedWhenOpened)
{
    SectionSetup s;
    // MXTYPE=SPIN passes the start, but opening the sections fails with failedComponent 1, the MX
    // component.
    s.mutex ("MX:Mutex1", "MXTYPE=SPIN");
    s.section ("CS:CS1", "MX=Mutex1, CSTYPE=DATASTORE");
    ASSERT_EQ (s.start(), 0);                        // the options are not read at registration
    EXPECT_FALSE (edb_cs_OpenAll (s.context));
    EXPECT_EQ (s.context->failedComponent, 1);
    EXPECT_EQ (s.codes.back(), EDB_ERR_COMPONENT);
    // Once the open has failed, slot 0 cannot be locked.
    EXPECT_FALSE (edb_cs_Lock (s.context, 0));      // a section whose mutex never opened

    // edb_mx_Open takes an option string directly: empty and lower-case options are accepted, and
    // an unterminated quote gives null.
    edb_MutexHandle* plain = edb_mx_Open (s.context, "");          // no options: REC
    ASSERT_NE (plain, nullptr);
    EXPECT_TRUE (edb_mx_Close (plain));
    edb_MutexHandle* rec = edb_mx_Open (s.context, "mxtype=rec");
    ASSERT_NE (rec, nullptr);
    EXPECT_TRUE (edb_mx_Close (rec));
    EXPECT_EQ (edb_mx_Open (s.context, "MXTYPE='REC"), nullptr);     // malformed
}

// Mutex names are compared without regard to case, so the second registration makes the start fail
// at component 2.
TEST (EngineSections, DuplicateMutexNamesIgnoreCase)
{
    SectionSetup s;
    s.mutex ("MX:Mutex1");
    s.mutex ("MX:MUTEX1");
    EXPECT_EQ (s.start(), -1);
    EXPECT_EQ (s.context->failedComponent, 2);
    EXPECT_EQ (s.codes.back(), EDB_ERR_COMPONENT);
}
