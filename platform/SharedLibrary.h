#pragma once
#include <string>

/*  Run-time loading of shared libraries: load by path, look up an entry point by name, free.
    The decoder libraries are known by a logical name; the one table of their file names is in
    the implementation, and tests may override a name (for example to prove that a missing
    decoder makes its file type fail to open).  */
namespace platform
{
enum class DecoderLibrary
{
    mpg123,
    faad
};

/** The library file name of a decoder ("libmpg123.so.0", "libfaad.so.2"), or its override. */
std::string decoderLibraryFileName (DecoderLibrary which);
/** Replaces the file name used for a decoder; an empty name restores the default. Tests only;
    takes effect at the next load. */
void overrideDecoderLibraryFileName (DecoderLibrary which, const std::string& fileName);

/** Loads the library at path (a bare file name uses the system's search order); null on failure. */
void* loadLibraryByPath (const std::string& path);
/** The address of an exported entry, or null when the handle is null or the name is missing. */
void* getLibraryEntry (void* handle, const char* name);
/** Frees a handle from loadLibraryByPath; nothing for null. */
void freeLibraryHandle (void* handle);
/** The folder of the running program (empty when unknown). */
std::string executableFolder();
}
