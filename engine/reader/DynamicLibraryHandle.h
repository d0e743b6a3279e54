#pragma once
#include <juce_core/juce_core.h>
#include <atomic>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace common
{
/** A decoder library loaded at run time with a load count. Readers resolve every entry point by
    name at the moment of the call (entry()), so an unloaded library makes each call fail.
    The decoding threads of every open track call entry() for each decoded frame, so it must not
    serialise them: the names already looked up in the current load are answered from a table
    under a shared (reader) lock, and only the first lookup of a name, load and release take the
    lock exclusively. Freeing the module empties the table. */
class DynamicLibraryHandle
{
public:
    virtual ~DynamicLibraryHandle();

    /** With a count above 0 only counts; otherwise loads fileName from the program's folder,
        then by bare name (the system's search order). */
    void load (const std::string& fileName);
    /** Counts down; frees the module when the count is (or becomes) 0. */
    void release();

    /** The address of the exported entry name, or null when nothing is loaded or the module
        does not export it. */
    void* entry (const char* name) const;
    bool isLoaded() const;
    int getLoadCount() const;

protected:
    /** Guards module, loadCount and entries; entry() reads under it shared. */
    mutable std::shared_mutex lock;
    std::atomic<void*> module { nullptr };
    int loadCount = 0;
    /** The names looked up in the current load with their addresses (null: not exported). */
    mutable std::vector<std::pair<std::string, void*>> entries;
};

class Mpg123DynamicLibraryHandle : public DynamicLibraryHandle
{
public:
    /** Loads the MP3 decoder and calls its init entry; a failing init undoes this acquisition. */
    void acquire();
    static Mpg123DynamicLibraryHandle& instance();
};

class FaadDynamicLibraryHandle : public DynamicLibraryHandle
{
public:
    void acquire();
    static FaadDynamicLibraryHandle& instance();
};

/** Acquires the MP3 library once and the AAC library twice; the play engine holds them. */
void acquireDecoderLibraries();
void releaseDecoderLibraries();
}
