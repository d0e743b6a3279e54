/*
 * Registers a small test schema through the engine's module hooks and provides helpers for
 * starting the engine and querying it. Each module slot gets its own init, reinit and close hooks,
 * and every hook appends its call to one process-wide HookLog. The device-schema slot's init also
 * creates a device table and index, and a separate library-schema creator builds the master,
 * extended and memory-only tables. Database registers these hooks before it starts the engine on
 * two files in a temporary folder. The remaining helpers wrap the dynamic select, count and insert
 * calls and free any blocks the engine returns.
 */
#include "cellar/engine/tests/InterfaceTestSupport.h"

#include "cellar/engine/edb_errors.h"
#include "cellar/engine/edb_proc.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_rtproc.h"

namespace ifacetest
{
namespace
{
// Indexed by module slot; it needs one name per slot below EDB_MODULE_COUNT, because registerOne
// walks every slot from 0.
const char* const moduleNames[EDB_MODULE_COUNT] = { "MstDelete", "MstGet", "MstAdd", "MstModify", "MstOpen",
                                                    "Device", "DevInit", "DevDelete", "DevGet", "DevAdd",
                                                    "DevModify", "DevOpen", "DevStore", "DevTransfer" };

// Gives the frame's pending error code, or 0 when there is no frame.
int32_t condition (edb_ProcFrame* frame) { return frame != nullptr ? frame->condition : 0; }

bool createDeviceTables (edb_Context* c)
{
    const char* const names[] = { "ID", "NAME" };
    const char* const types[] = { "INT32", "NVARCHAR" };
    const char* const key[] = { "ID" };
    return edb_rt_CreateTable (c, "DJDBTEST", "External", true, true, 2, names, types, nullptr)
           && edb_rt_CreateIndex (c, "DJDBTEST", "IDXDBTEST", "MPHashContent", 1, key);
}

int32_t createLibraryTables (edb_ProcFrame* frame)
{
    hookLog().calls.push_back ("library");
    edb_Context* c = frame->context;
    // Failure switch for start-up tests: it records an engine error and returns before any table
    // is created.
    if (hookLog().failLibrarySchema)
    {
        edb_rt_Error (c, EDB_ERR_UNKNOWN_STORE, "test schema refuses");
        return condition (frame);
    }
    const char* const testNames[] = { "ID", "TITLE", "BPM" };
    const char* const testTypes[] = { "INT32", "NVARCHAR", "INT32" };
    const char* const extNames[] = { "CONTENTID", "NOTE" };
    const char* const extTypes[] = { "INT32", "VARCHAR" };
    const char* const bpmNames[] = { "ID", "NAME", "SLOW", "FAST" };
    const char* const bpmTypes[] = { "INT8", "NVARCHAR", "FLOAT64", "FLOAT64" };
    const char* const leftNames[] = { "CONDITION", "C", "K", "V", "RC", "RK", "RV", "TR", "SORTSTR0",
                                      "SORTINT32", "SORTSTR1", "SORTSTR2", "DESCEND", "IMAGEID" };
    const char* const leftTypes[] = { "INT32", "INT8", "INT32", "NVARCHAR", "INT8", "INT32", "NVARCHAR", "INT32",
                                      "NVARCHAR", "INT32", "NVARCHAR", "NVARCHAR", "BIT8", "INT32" };
    // The defaults are static so their pointers stay valid after this function returns; only
    // columns 5 (RK) and 6 (RV) get defaults, and the other entries stay null.
    static const int32_t zero = 0;
    static const uint8_t emptyText[1] = { 3 };
    const void* leftDefaults[14] = {};
    leftDefaults[5] = &zero;
    leftDefaults[6] = emptyText;
    const char* const historyNames[] = { "ID", "NAME" };
    const char* const historyTypes[] = { "INT32", "NVARCHAR" };
    const char* const id[] = { "ID" };
    const char* const title[] = { "TITLE" };
    const char* const cond[] = { "CONDITION" };
    // The && chain stops at the first failing call, so no table or index after a failure is
    // created.
    const bool ok = edb_rt_CreateTable (c, "DJMDTEST", "MASTER", true, true, 3, testNames, testTypes, nullptr)
                    && edb_rt_CreateTable (c, "DJEDTEST", "EXTENDED", true, true, 2, extNames, extTypes, nullptr)
                    && edb_rt_CreateTable (c, "DJMDBPMRANGE", "DEFAULT", false, true, 4, bpmNames, bpmTypes, nullptr)
                    && edb_rt_CreateTable (c, "DJMDLEFTBUF", "DEFAULT", false, true, 14, leftNames, leftTypes, leftDefaults)
                    && edb_rt_CreateTable (c, "DJMDHISTORY", "DEFAULT", false, true, 2, historyNames, historyTypes, nullptr)
                    && edb_rt_CreateIndex (c, "DJMDTEST", "IDXMASTEST", "HashMasContent", 1, id)
                    && edb_rt_CreateIndex (c, "DJMDTEST", "IDXMASTESTTITLE", "AVLTreeMasContentTitle", 1, title)
                    && edb_rt_CreateIndex (c, "DJMDLEFTBUF", "IDXMASLEFTBUFCOND", "SHashMasLeftBufCond", 1, cond);
    // A failure with no condition set becomes -1, so a failed creation never returns 0.
    return ok ? condition (frame) : (condition (frame) != 0 ? condition (frame) : -1);
}

template <int Slot>
int32_t initHook (edb_ProcFrame* frame)
{
    hookLog().calls.push_back (std::string ("init:") + moduleNames[Slot]);
    // Only the device-schema slot creates tables; the other slots only log.
    if (Slot == EDB_MODULE_DEVICE_SCHEMA && ! createDeviceTables (frame->context))
        return condition (frame) != 0 ? condition (frame) : -1;
    return 0;
}

template <int Slot>
int32_t reinitHook (edb_ProcFrame*)
{
    hookLog().calls.push_back (std::string ("reinit:") + moduleNames[Slot]);
    return 0;
}

template <int Slot>
void closeHook (edb_ProcFrame*)
{
    hookLog().calls.push_back (std::string ("close:") + moduleNames[Slot]);
}

template <int Slot>
void registerOne()
{
    edb_ProcModule m;
    m.name = moduleNames[Slot];
    m.init = initHook<Slot>;
    m.reinit = reinitHook<Slot>;
    m.close = closeHook<Slot>;
    edb_proc_RegisterModule (Slot, &m);
    // The if constexpr ends the compile-time recursion: registerOne<0> registers slots 0 through
    // EDB_MODULE_COUNT-1, and each slot's hooks carry their own Slot for the log name.
    if constexpr (Slot + 1 < EDB_MODULE_COUNT)
        registerOne<Slot + 1>();
}
}

HookLog& hookLog()
{
    static HookLog log;
    return log;
}

void registerTestSchema()
{
    registerOne<0>();
    edb_proc_RegisterLibrarySchema (createLibraryTables);
}

void clearTestSchema()
{
    // A null module pointer for each slot empties the whole module set.
    for (int32_t slot = 0; slot < EDB_MODULE_COUNT; ++slot)
        edb_proc_RegisterModule (slot, nullptr);
    edb_proc_RegisterLibrarySchema (nullptr);
}

Database::Database()
{
    registerTestSchema();
    startResult = start();
}

Database::~Database()
{
    if (open)
        close();
    // The log is a process-wide static, so clearing the switch here keeps one test's failure from
    // reaching the next.
    hookLog().failLibrarySchema = false;
}

int32_t Database::start()
{
    const int32_t r = StartupDB (library().c_str(), extension().c_str());
    open = true;                            // even a failed start leaves registrations to close
    return r;
}

int32_t Database::close()
{
    open = false;
    return CloseDB();
}

std::string lastError()
{
    CellarText text (DB_GetLastSqlError_());
    // When the engine gives no error text, the result is "(null)".
    return text != nullptr ? std::string (text.get()) : std::string ("(null)");
}

int32_t countRows (const char* table, const char* index, const char* op, const void* key)
{
    int32_t error = 0;
    const void* keys[1] = { key };
    // A null key passes a key count of 0, so the select uses no key.
    edb_dyn_RowSet rs = edb_dyn_SelectMaterialized_ (&error, table, index, nullptr, nullptr, op,
                                                     key != nullptr ? 1 : 0, keys);
    // A failed select returns the engine's negative error, or -1 when none was set.
    if (rs == nullptr)
        return error < 0 ? error : -1;
    // If counting fails without setting n, the result stays -1.
    int32_t n = -1;
    edb_dyn_CountRowSet_ (rs, &n);
    edb_dyn_CloseRowSet_ (rs);
    return n;
}

int32_t insertTest (int32_t id, const char16_t* title, int32_t bpm)
{
    // The value order follows DJMDTEST's columns: ID, TITLE, BPM.
    const void* values[3] = { &id, title, &bpm };
    return edb_dyn_Insert_ ("djmdTest", 3, values);
}

std::u16string text16 (const void* value)
{
    return value != nullptr ? std::u16string (static_cast<const char16_t*> (value)) : std::u16string (u"(null)");
}

std::vector<std::u16string> titles (const char* index, const char* op)
{
    std::vector<std::u16string> out;
    int32_t error = 0;
    edb_dyn_RowSet rs = edb_dyn_Select_ (&error, "djmdTest", index, nullptr, nullptr, nullptr, op, 0, nullptr);
    if (rs == nullptr)
        return out;
    // The loop ends when no next row comes back; error is not checked here, so a read failure only
    // shortens the list.
    while (edb_dyn_Row row = edb_dyn_GetNextRow_ (rs, &error))
    {
        uint8_t copied = 0;
        // Column 1 is TITLE; a nonzero copied flag means the value is an engine block the caller
        // frees, and it is freed only after text16 has copied it.
        const void* v = edb_dyn_GetColumnValue_ (row, 1, &copied);
        out.push_back (text16 (v));
        if (copied != 0)
            DeleteDllHeap (const_cast<void*> (v));
    }
    edb_dyn_CloseRowSet_ (rs);
    return out;
}
}
