/*
 * Keeps one device export database open on page manager PGM1 and records in openPath which file it
 * serves. Open and close run under section 0 through CellarSection, so reopening the recorded path
 * is a no-op and closing any other path leaves PGM1 alone. Section 1 is entered and left by the
 * global pair, with a process-wide flag that only logs re-entry. ScopedDeviceDatabase takes
 * section 1 before opening the file and releases only the section.
 */
#include "library/client/DeviceDatabase.h"

#include "library/client/CellarAccess.h"

#include <atomic>

namespace db
{
namespace
{
constexpr const char* PAGE_MANAGER = "PGM1";

// Written under section 0 (open and close), read under it.
juce::String& openPath()
{
    // A function-local static exists before its first use whatever the static initialisation
    // order; empty means this program serves no file on PGM1.
    static juce::String path;
    return path;
}

// Process-wide on purpose: it only reports re-entry, and any thread may clear it.
std::atomic<int32_t> globalSectionEntered { 0 };

// devTableCheck probes these in order and stops at the first error, so this order decides which
// code is reported.
const char* const deviceTables[] = { "djdbProperty", "djdbContent", "djdbGenre", "djdbArtist", "djdbAlbum",
                                     "djdbLabel", "djdbKey", "djdbColor", "djdbPlaylist", "djdbSongPlaylist",
                                     "djdbHotCueBanklist", "djdbSongHotCueBanklist", "djdbHistory",
                                     "djdbSongHistory", "djdbImage", "djdbMixerParam", "djdbHotCueBankPoint",
                                     "djdbMenuItems", "djdbCategory", "djdbSort" };
}

int32_t dsqlGlobalCriticalSctionOn()
{
    const int32_t r = edb_dyn_CriticalSectionOn_ (1);
    // exchange returns the previous value, so a second On without an Off in between sees 1 and
    // logs.
    if (globalSectionEntered.exchange (1) == 1)
        writeDebugLine ("Re-Entrant!");
    if (r != 0)
        writeFailureLine ("db::dsqlGlobalCriticalSctionOn", "edb_dyn_CriticalSectionOn ERROR");
    return r;
}

int32_t dsqlGlobalCriticalSctionOff()
{
    const int32_t r = edb_dyn_CriticalSectionOff_ (1);
    // Cleared even when leaving failed.
    globalSectionEntered = 0;
    if (r != 0)
        writeFailureLine ("db::dsqlGlobalCriticalSctionOff", "edb_dyn_CriticalSectionOff ERROR");
    return r;
}

int32_t dsqlOpenDeviceDB (const juce::String& path)
{
    static constexpr auto fn = "db::dsqlOpenDeviceDB";
    CellarSection section (fn);
    if (! section.entered())
        return 0;
    int32_t r = 0;
    bool kept = false;
    // When PGM1 already serves the recorded path it is kept; any other file is closed first so the
    // open below replaces it.
    if (edb_dyn_PageManagerIsOpen_ (PAGE_MANAGER, &r) != 0)
    {
        if (path == openPath())
            kept = true;
        else
            r = edb_dyn_PageManagerClose_ (PAGE_MANAGER);
    }
    // A failed close skips the open and leaves the previous path recorded.
    if (r == 0 && ! kept)
    {
        r = edb_dyn_PageManagerOpen_ (PAGE_MANAGER, path.toRawUTF8());
        // A failed open clears the record, keeping the rule that a non-empty path is the file PGM1
        // serves.
        openPath() = r == 0 ? path : juce::String();
    }
    section.leave();
    if (r != 0)
        writeDebugLine ("Page Manager (Close/)Open returns ERROR");
    return r;
}

int32_t dsqlCloseDeviceDB (const juce::String& path)
{
    static constexpr auto fn = "db::dsqlCloseDeviceDB";
    CellarSection section (fn);
    int32_t r = section.error();
    // Only the recorded path closes PGM1.
    if (edb_dyn_PageManagerIsOpen_ (PAGE_MANAGER, &r) != 0 && path == openPath())
    {
        r |= edb_dyn_PageManagerClose_ (PAGE_MANAGER);
        if (r == 0)
        {
            if (edb_dyn_PageManagerIsOpen_ (PAGE_MANAGER, &r) != 0)
                writeDebugLine ("Page Manager still Open!" + openPath());
            openPath() = {};
        }
    }
    section.leave();
    if (r != 0)
        writeDebugLine ("Page Manager Close returns ERROR");
    return r;
}

int32_t devTableCheck()
{
    CellarSection section ("db::devTableCheck");
    for (const char* table : deviceTables)
    {
        int32_t error = 0;
        // Materialising each whole table is the read test; only the error code is kept.
        edb_dyn_RowSet rs = edb_dyn_SelectMaterialized_ (&error, table, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        if (rs != nullptr)
            edb_dyn_CloseRowSet_ (rs);
        if (error != 0)
            return error;
    }
    return 0;
}

juce::String deviceDatabaseOpenPath()
{
    CellarSection section;
    return openPath();
}

ScopedDeviceDatabase::ScopedDeviceDatabase (int32_t mode, const juce::String& databasePath)
{
    // Any mode but 1 leaves active false, so the destructor does nothing.
    if (mode != 1)
        return;
    active = true;
    // Section 1 comes before the open, as the open takes section 0. Both results are ignored, so
    // active stays true even on failure.
    dsqlGlobalCriticalSctionOn();
    dsqlOpenDeviceDB (databasePath);
}

ScopedDeviceDatabase::~ScopedDeviceDatabase()
{
    if (active)
        dsqlGlobalCriticalSctionOff();
}
}
