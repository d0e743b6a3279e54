/*  edb_startup.cpp: StartupDB, CloseDB and the start-up procedure.

    The component table below is part of the stored format: the order of the stores decides
    the order in which their files are opened, and the schema modules create tables in a
    fixed order on top of it (device tables first, then the library tables), which numbers
    the bound tables whose numbers every stored record carries.

    The start leaves the context with the procedure error callback installed and no current
    error frame, so an error reported outside any call only lands in the registry's last
    error.  */
#include "cellar/engine/edb_startup.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "cellar/engine/edb_cs.h"
#include "cellar/engine/edb_dyn.h"
#include "cellar/engine/edb_errors.h"
#include "cellar/engine/edb_index.h"
#include "cellar/engine/edb_table.h"
#include "cellar/engine/edb_mx.h"
#include "cellar/engine/edb_op.h"
#include "cellar/engine/edb_proc.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_rtproc.h"
#include "cellar/engine/edb_type.h"
#include "cellar/engine/mmap.h"
#include "cellar/engine/pers.h"
#include "cellar/engine/pga.h"
#include "cellar/engine/pgm.h"
#include "cellar/include/cellar/Cellar.h"

namespace
{
// ---- init callbacks of the component kinds ------------------------------------------------

int32_t failed (edb_Context* context, int32_t index) noexcept
{
    // Shared failure path of the store, allocator and manager callbacks: the context records which
    // component index failed, and -1 is returned.
    edb_rt_NoteFailedComponent (context, index);
    return -1;
}

int32_t memoryStoreInit (edb_Context* c, const char* name, const char* path, const char* second,
                         const char* temporary, const char* options, int32_t index) noexcept
{
    // Registers a store with the "SM_DATA_MMAP" kind and the mmap method table; the result is 0 on
    // success.
    return edb_rt_RegisterStore (c, name, options, path, second, temporary, "SM_DATA_MMAP", &mmap_methods(), index)
               ? 0 : failed (c, index);
}

int32_t persistentStoreInit (edb_Context* c, const char* name, const char* path, const char* second,
                             const char* temporary, const char* options, int32_t index) noexcept
{
    // Same as the memory store but with the "SM_DATA_PERS" kind and the pers methods; initFor
    // gives this callback only to "SM:External".
    return edb_rt_RegisterStore (c, name, options, path, second, temporary, "SM_DATA_PERS", &pers_methods(), index)
               ? 0 : failed (c, index);
}

int32_t pageAllocatorInit (edb_Context* c, const char* name, const char* options, int32_t index) noexcept
{
    return edb_rt_RegisterPageAllocator (c, name, options, &pga_methods(), index) ? 0 : failed (c, index);
}

int32_t pageManagerInit (edb_Context* c, const char* name, const char* options, int32_t index) noexcept
{
    return edb_rt_RegisterPageManager (c, name, options, &pgm_methods(), 0, index) ? 0 : failed (c, index);
}

int32_t dapiInit (edb_Context* c, const char* name, const char* options, int32_t index) noexcept
{
    // Returns the registration result unchanged, without going through failed().
    return edb_dyn_Register_ (c, name, options, index);
}

// ---- the start-up table -------------------------------------------------------------------

constexpr const char* SM_OPTIONS = "VALIDATE=T,COMMITCLOSE=T";
constexpr const char* UNIQUE_HASH_5987 = "MAJ=5987,UNIQUE=T";

// Each entry's argCount matches its initializers: 4 for stores, 2 for indexes and 1 for the rest;
// unused argument slots are null. "SM:External" names PGMGR=PGM1, registered just before it along
// with "PGA:SINGLE", and each "CS:" entry names the "MX:" entry just before it.
const edb_StartupComponent components[] = {
    { "DAPI", 1, { "" } },
    { "SM:MASTER", 4, { "%L", "", "MasterData.tmp", SM_OPTIONS } },
    { "INDEX:HashMasContent", 2, { UNIQUE_HASH_5987, "" } },
    { "INDEX:HashMasGenre", 2, { "MAJ=23,UNIQUE=T", "" } },
    { "INDEX:HashMasArtist", 2, { "MAJ=107,UNIQUE=T", "" } },
    { "INDEX:HashMasAlbum", 2, { "MAJ=11,UNIQUE=T", "" } },
    { "INDEX:AVLTreeMasContentTitle", 2, { "", "" } },
    { "INDEX:AVLTreeMasGenreName", 2, { "", "" } },
    { "INDEX:AVLTreeMasArtistName", 2, { "", "" } },
    { "INDEX:AVLTreeMasAlbumName", 2, { "", "" } },
    { "INDEX:AVLTreeMasLabelName", 2, { "", "" } },
    { "INDEX:AVLTreeMasImagePath", 2, { "", "" } },
    { "INDEX:AVLTreeMasTrackNo", 2, { "", "" } },
    { "INDEX:HashMasMenuItem", 2, { "MAJ=11,UNIQUE=T", "" } },
    { "INDEX:HashMasKey", 2, { "MAJ=7,UNIQUE=T", "" } },
    { "INDEX:HashMasColor", 2, { "MAJ=7,UNIQUE=T", "" } },
    { "INDEX:HashMasPlaylist", 2, { "MAJ=31,UNIQUE=T", "" } },
    { "INDEX:HashMasSongPlaylist", 2, { "MAJ=31,UNIQUE=F", "" } },
    { "INDEX:HashMasLabel", 2, { "MAJ=11,UNIQUE=T", "" } },
    { "INDEX:HashMasImage", 2, { UNIQUE_HASH_5987, "" } },
    { "INDEX:HashMasHotCueBankList", 2, { "MAJ=23,UNIQUE=F", "" } },
    { "INDEX:HashMasSongHotCueBankList", 2, { "MAJ=97,UNIQUE=F", "" } },
    { "INDEX:HashMasCue", 2, { UNIQUE_HASH_5987, "" } },
    { "INDEX:SHashMasLeftBufCond", 2, { "MAJ=307,MIN=127,UNIQUE=F", "" } },
    { "PGA:SINGLE", 1, { "ONEFD=T" } },
    { "PGM:PGM1", 1, { "PGA=SINGLE,PAGESZ=4096,NBUFS=6144,FILE='dummy.edb',INIT_CLOSED=T" } },
    { "SM:External", 4, { "", "", "", "PGMGR=PGM1" } },
    { "INDEX:MPHashContent", 2, { UNIQUE_HASH_5987, "" } },
    { "INDEX:MPHashGenre", 2, { "MAJ=23,UNIQUE=T", "" } },
    { "INDEX:MPHashArtist", 2, { "MAJ=107,UNIQUE=T", "" } },
    { "INDEX:MPHashAlbum", 2, { "MAJ=11,UNIQUE=T", "" } },
    { "INDEX:MPAVLTreeContentTitle", 2, { "", "" } },
    { "INDEX:MPAVLTreeGenreName", 2, { "", "" } },
    { "INDEX:MPAVLTreeArtistName", 2, { "", "" } },
    { "INDEX:MPAVLTreeAlbumName", 2, { "", "" } },
    { "INDEX:MPAVLTreeLabelName", 2, { "", "" } },
    { "INDEX:MPAVLTreeImagePath", 2, { "", "" } },
    { "INDEX:MPAVLTreeTrackNo", 2, { "", "" } },
    { "INDEX:MPHashMenuItem", 2, { "MAJ=11,UNIQUE=T", "" } },
    { "INDEX:MPHashKey", 2, { "MAJ=7,UNIQUE=T", "" } },
    { "INDEX:MPHashColor", 2, { "MAJ=7,UNIQUE=T", "" } },
    { "INDEX:MPHashPlaylist", 2, { "MAJ=31,UNIQUE=T", "" } },
    { "INDEX:MPHashLabel", 2, { "MAJ=11,UNIQUE=T", "" } },
    { "INDEX:MPHashImage", 2, { UNIQUE_HASH_5987, "" } },
    { "INDEX:MPHashHotCueBankPoint", 2, { "MAJ=97,UNIQUE=T", "" } },
    { "SM:EXTENDED", 4, { "%E", "", "ExtData.tmp", SM_OPTIONS } },
    { "INDEX:HashExtRecLikeContentID1", 2, { "MAJ=5987,UNIQUE=F", "" } },
    { "INDEX:HashExtRecLikeContentID2", 2, { "MAJ=5987,UNIQUE=F", "" } },
    { "INDEX:HashExtSongMyTagMyTagID", 2, { "MAJ=5987,UNIQUE=F", "" } },
    { "INDEX:HashExtSongMyTagContentID", 2, { "MAJ=5987,UNIQUE=F", "" } },
    { "INDEX:HashExtCueOption", 2, { "MAJ=5987,UNIQUE=F", "" } },
    { "MX:Mutex1", 1, { "MXTYPE=REC" } },
    { "CS:CS1", 1, { "MX=Mutex1, CSTYPE=DATASTORE" } },
    { "MX:Mutex2", 1, { "MXTYPE=REC" } },
    { "CS:CS2", 1, { "MX=Mutex2, CSTYPE=GLOBAL" } },
};

bool startsWith (const char* s, const char* prefix) noexcept
{
    // Compares only the prefix's length of s.
    return std::strncmp (s, prefix, std::strlen (prefix)) == 0;
}

/** The init callback of a component of the table, chosen by its kind (and, for index
    kinds, by the implementation its instance name begins with). */
edb_OpFn initFor (const char* name) noexcept
{
    // Order matters: the exact "SM:External" test must come before the general "SM:" prefix, or
    // the persistent store would get the memory-store callback. Every callback is cast to edb_OpFn
    // because their parameter lists differ. Names matching no test get null.
    if (std::strcmp (name, "DAPI") == 0)
        return reinterpret_cast<edb_OpFn> (dapiInit);
    if (std::strcmp (name, "SM:External") == 0)
        return reinterpret_cast<edb_OpFn> (persistentStoreInit);
    if (startsWith (name, "SM:"))
        return reinterpret_cast<edb_OpFn> (memoryStoreInit);
    if (startsWith (name, "INDEX:MPHash"))
        return reinterpret_cast<edb_OpFn> (edb_index_init_mphash);
    if (startsWith (name, "INDEX:MPAVLTree"))
        return reinterpret_cast<edb_OpFn> (edb_index_init_mpavl);
    if (startsWith (name, "INDEX:AVLTree"))
        return reinterpret_cast<edb_OpFn> (edb_index_init_avl);
    if (startsWith (name, "INDEX:Hash") || startsWith (name, "INDEX:SHash"))
        return reinterpret_cast<edb_OpFn> (edb_index_init_hash);
    if (startsWith (name, "PGA:"))
        return reinterpret_cast<edb_OpFn> (pageAllocatorInit);
    if (startsWith (name, "PGM:"))
        return reinterpret_cast<edb_OpFn> (pageManagerInit);
    if (startsWith (name, "MX:"))
        return reinterpret_cast<edb_OpFn> (mx_register);
    if (startsWith (name, "CS:"))
        return reinterpret_cast<edb_OpFn> (cs_register);
    return nullptr;
}

// ---- the first operator table ----------------------------------------------------------------

/** Before the dynamic row interface installs the full table, the start works with "=" and
    the comparator of each basic type. */
const std::vector<edb_Operator>& firstOperatorTable()
{
    // Built once on the first call. The "=" rows of all basic types come first, then their
    // comparators. A type whose lookup finds nothing adds no row. A failing allocation throws out
    // of this function, and startupProcedure catches it.
    static const std::vector<edb_Operator> table = [] {
        static const int32_t basic[] = { EDB_TYPE_INT32, EDB_TYPE_FLOAT64, EDB_TYPE_VARCHAR, EDB_TYPE_INT16,
                                         EDB_TYPE_DATE, EDB_TYPE_INT8, EDB_TYPE_BIT8, EDB_TYPE_BIT16,
                                         EDB_TYPE_BIT32, EDB_TYPE_NVARCHAR, EDB_TYPE_BINARY, EDB_TYPE_PHONECHAR };
        std::vector<edb_Operator> rows;
        for (const int32_t type : basic)
        {
            const uint8_t types[2] = { uint8_t (type), uint8_t (type) };
            if (const edb_Operator* eq = edb_op_Lookup (nullptr, "=", 2, types))
                rows.push_back (*eq);
        }
        for (const int32_t type : basic)
            if (const edb_Operator* cmp = edb_op_LookupComparator (nullptr, type))
                rows.push_back (*cmp);
        return rows;
    }();
    return table;
}

// Set at load and by CloseDB: the next start re-initialises the procedure modules.
bool reinitPending = true;

/** Ends a failed start: the database is closed and the code handed back. */
int32_t abandonStart (edb_Context* c, edb_ProcFrame* frame, int32_t code) noexcept
{
    // A condition raised through the frame takes precedence over the code. Condition 0 with code 0
    // gives -1, so a failed start never returns 0.
    const int32_t result = frame->condition != 0 ? frame->condition : (code != 0 ? code : -1);
    edb_rt_DatabaseClose (c);
    // Reinstalls the callback without a frame, because the frame is a local of the caller that is
    // about to return.
    edb_rt_SetErrorCallback (c, edb_rt_ProcErrorCallback, nullptr);
    return result;
}

// Row id pairs a slow and a fast factor that widen around 1.0 by 0.01 a step: row 0 is {1.0, 1.0}
// and row 6 is {0.94, 1.06}.
const double bpmRanges[7][2] = { { 1.0, 1.0 }, { 0.99, 1.01 }, { 0.98, 1.02 }, { 0.97, 1.03 },
                                 { 0.96, 1.04 }, { 0.95, 1.05 }, { 0.94, 1.06 } };
}

const edb_StartupComponent* edb_startup_Components (int32_t* count) noexcept
{
    if (count != nullptr)
        *count = int32_t (sizeof (components) / sizeof (components[0]));
    return components;
}

int32_t edb_startup_RegisterComponents (const char* libraryFile, const char* extensionFile) noexcept
{
    for (const auto& component : components)
    {
        const char* args[4] = {};
        for (int32_t i = 0; i < component.argCount; ++i)
        {
            const char* a = component.args[i];
            // Only an argument that is exactly "%L" or "%E" is replaced. A null file name becomes
            // the empty string.
            if (std::strcmp (a, "%L") == 0)
                a = libraryFile != nullptr ? libraryFile : "";
            else if (std::strcmp (a, "%E") == 0)
                a = extensionFile != nullptr ? extensionFile : "";
            args[i] = a;
        }
        // Registration stops at the first failure; the later components are never registered.
        if (edb_register_component (component.name, initFor (component.name), component.argCount, args) != 0)
            return -1;
    }
    return 0;
}

namespace
{
// Declared here so dbStartupProcedure can call it before its definition below.
int32_t startupProcedure();
}

int32_t dbStartupProcedure() noexcept
{
    // Any exception escaping the start is reported as out of memory. When a context exists, the
    // database is closed and the callback is reset without a frame, as in abandonStart.
    try
    {
        return startupProcedure();
    }
    catch (...)
    {
        edb_Context* c = edb_rt_CurrentContext();
        edb_rt_OutOfMemory (c);
        if (c != nullptr)
        {
            edb_rt_DatabaseClose (c);
            edb_rt_SetErrorCallback (c, edb_rt_ProcErrorCallback, nullptr);
        }
        return EDB_ERR_OUT_OF_MEMORY;
    }
}

namespace
{
int32_t startupProcedure()
{
    // The generation is raised before anything else, even when the start fails at the next step.
    edb_proc_NextGeneration();
    edb_Context* c = edb_rt_GetOrCreateContext();
    // This early failure returns -1 without closing anything.
    if (c == nullptr || c->registry == nullptr)
        return -1;
    edb_table_layer_attach (c);
    try
    {
        const auto& first = firstOperatorTable();
        edb_op_RegisterTable (c, first.data(), int32_t (first.size()));
    }
    catch (...)
    {
        return EDB_ERR_OUT_OF_MEMORY;
    }
    // The version check comes before the frame and callback are installed, so this failure also
    // leaves nothing to close.
    if (edb_rt_RuntimeVersion() != 8)
        return -10500;

    // The callback points at this local frame. Every failing path below goes through abandonStart,
    // which resets the callback before the frame goes out of scope.
    edb_ProcFrame frame;
    frame.context = c;
    edb_rt_SetErrorCallback (c, edb_rt_ProcErrorCallback, &frame);

    if (edb_registry_init_all (c) != 0)
        return abandonStart (c, &frame, -1);
    // A module init can fail by returning a code or by raising a condition on the frame while
    // still returning 0; both end the start.
    if (const int32_t r = dbModulesInit (&frame); r != 0 || frame.condition != 0)
        return abandonStart (c, &frame, r);
    if (! edb_rt_Activate (c) || frame.condition != 0)
        return abandonStart (c, &frame, EDB_ERR_INTERNAL);
    if (reinitPending)
    {
        // Cleared before the reinit runs, so a failed reinit is not repeated by the next start
        // unless CloseDB sets the flag again. A failed reinit returns its code without closing the
        // database.
        reinitPending = false;
        if (const int32_t r = dbModulesReinit (&frame); r != 0)
        {
            edb_rt_SetUserData (c, nullptr);
            return r;
        }
    }
    edb_rt_SetUserData (c, nullptr);
    return 0;
}
}

void fillBpmRangeTable() noexcept
{
    for (int8_t id = 0; id < 7; ++id)
    {
        // For id 3, the name is "+-3" followed by a terminating zero.
        const char16_t name[4] = { u'+', u'-', char16_t (u'0' + id), 0 };
        const double slow = bpmRanges[id][0];
        const double fast = bpmRanges[id][1];
        // The values point at this iteration's locals; id is one byte wide. The insert result is
        // ignored, so a failing row does not stop the others.
        const void* values[4] = { &id, name, &slow, &fast };
        edb_dyn_Insert_ ("djmdBPMRange", 4, values);
    }
}

int32_t StartupDB (const char* libraryFile, const char* extensionFile) noexcept
{
    // When registration fails, the start never runs, and the components registered before the
    // failure stay registered.
    if (edb_startup_RegisterComponents (libraryFile, extensionFile) != 0)
        return -1;
    const int32_t result = dbStartupProcedure();
    // The BPM-range rows are inserted only after a successful start.
    if (result == 0)
        fillBpmRangeTable();
    return result;
}

int32_t CloseDB() noexcept
{
    edb_Context* c = edb_rt_CurrentContext();
    edb_ProcFrame frame;
    int32_t result = 0;
    // Without a current context, nothing is closed and the result stays 0. A failed close gives 1,
    // but the null sentinels and the context are still freed.
    if (c != nullptr)
    {
        result = edb_rt_DatabaseClose (c) ? 0 : 1;
        edb_dyn_FreeNullSentinels (c);
        edb_rt_DestroyContext();
    }
    // Set even when there was no context, so the next StartupDB re-initialises the procedure
    // modules. dbModulesClose gets a fresh frame in both cases.
    reinitPending = true;
    dbModulesClose (&frame);
    return result;
}
