#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>

/*  DeviceDatabase.h: one device's export database at a time on the page manager "PGM1".

    The engine serves every device table from whatever file "PGM1" is open on, so a thread that
    works on a device holds section 1 (the global section) for its whole request, then makes
    "PGM1" serve that device's file (dsqlOpenDeviceDB), and only then calls the device
    functions. Section 1 is always taken before section 0, never while holding it.
    Invariant: deviceDatabaseOpenPath is the path "PGM1" was opened on by this program, or
    empty when this program closed it or the last open failed.  */
namespace db
{
/** Enters section 1; "Re-Entrant!" when the process-wide flag says it is held already. */
int32_t dsqlGlobalCriticalSctionOn();
/** Leaves section 1 and clears the flag. */
int32_t dsqlGlobalCriticalSctionOff();
/** Makes "PGM1" serve the file at path (kept open when it serves it already). */
int32_t dsqlOpenDeviceDB (const juce::String& path);
/** Closes "PGM1" when it serves path; another path is left alone (0). */
int32_t dsqlCloseDeviceDB (const juce::String& path);
/** Opens every device table once; the code of the first that cannot be read, or 0. */
int32_t devTableCheck();
/** The path "PGM1" serves for this program, empty when none. */
juce::String deviceDatabaseOpenPath();

/** The device-database scope of one request: in device mode (1) section 1 is held and "PGM1"
    serves the device's file for the object's lifetime; in library mode (0) nothing happens.
    The file stays open after the scope (closing is dsqlCloseDeviceDB's business). */
class ScopedDeviceDatabase
{
public:
    ScopedDeviceDatabase (int32_t mode, const juce::String& databasePath);
    ~ScopedDeviceDatabase();
    ScopedDeviceDatabase (const ScopedDeviceDatabase&) = delete;
    ScopedDeviceDatabase& operator= (const ScopedDeviceDatabase&) = delete;

private:
    bool active = false;
};
}
