#pragma once
/*  edb_startup.h: turning the empty engine into the running library database and back.

    StartupDB (Cellar.h) registers the components of this system in a fixed order, runs the
    start-up procedure and fills the BPM-range table; CloseDB closes the database, releases
    the procedure modules' texts and destroys the context. Both run while no other thread
    uses the engine; they take no critical section (the sections exist only after
    activation, and the close destroys them).  */
#include <cstdint>

/** One component of the start-up table: "KIND:NAME", its init callback and its option
    strings ("%L" stands for the library file, "%E" for the extension file). */
struct edb_StartupComponent
{
    const char* name;
    int32_t argCount;
    const char* args[4];
};

/** The components StartupDB registers, in registration (and init) order. */
const edb_StartupComponent* edb_startup_Components (int32_t* count) noexcept;

/** Registers the start-up table's components with their kinds' init callbacks: 0, or -1 at
    the first registration that fails (the earlier ones stay registered). */
int32_t edb_startup_RegisterComponents (const char* libraryFile, const char* extensionFile) noexcept;

/** The start-up procedure: raises the generation counter, installs the first operator
    table and the procedure error callback, runs every component's init, the module inits
    (which create the schemas), activates the database and re-initialises the modules when
    a re-initialisation is pending. 0, -10500, or the code of the first failure (the
    database is then closed). */
int32_t dbStartupProcedure() noexcept;

/** Inserts the seven BPM-range rows into djmdBPMRange (a failing insert is skipped). */
void fillBpmRangeTable() noexcept;
