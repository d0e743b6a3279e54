#pragma once
#include <juce_core/juce_core.h>
#include <string>

namespace common
{
/** A decoder library loaded at run time with a load count. Readers resolve every entry point by
    name at the moment of the call (entry()), so an unloaded library makes each call fail. */
class DynamicLibraryHandle
{
public:
    virtual ~DynamicLibraryHandle();

    /** With a count above 0 only counts; otherwise loads fileName from the program's folder,
        then by bare name (the system's search order). */
    void load (const std::string& fileName);
    /** Counts down; frees the module when the count is (or becomes) 0. */
    void release();

    void* entry (const char* name) const;
    bool isLoaded() const;
    int getLoadCount() const;

protected:
    mutable juce::CriticalSection lock;
    void* module = nullptr;
    int loadCount = 0;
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
