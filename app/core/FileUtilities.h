#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>
#include <functional>

/*  File helpers of the main program.  */

/** Opens the file in binary mode, for writing (replacing it) or for reading. While the open
    fails with "access denied" (EACCES) it is tried again at once, up to 1000 more times.
    @returns the open C file (the caller fcloses it) or null. Any thread. */
std::FILE* openFileWithRetry (const juce::String& path, bool write);

/** The same over an injectable open function (tests): opener (path, mode) returns the file or
    null with errno set. */
std::FILE* openFileWithRetry (const juce::String& path, bool write,
                              const std::function<std::FILE* (const char* path, const char* mode)>& opener);

/** The allocation unit (cluster) size of the file system that holds the path; 4096 when it
    cannot be had. Any thread; does I/O. */
uint64_t getDriveClusterSize (const juce::String& path);

/** The process's current working directory (skins, language files and MIDI mappings are
    resolved against it). */
juce::File currentWorkingDirectory();
