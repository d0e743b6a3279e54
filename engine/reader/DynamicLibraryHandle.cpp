#include "engine/reader/DynamicLibraryHandle.h"
#include "platform/SharedLibrary.h"

namespace common
{
DynamicLibraryHandle::~DynamicLibraryHandle()
{
    // Process-wide instances live to exit; the system frees the modules then.
}

void DynamicLibraryHandle::load (const std::string& fileName)
{
    const juce::ScopedLock sl (lock);
    if (loadCount > 0)
    {
        ++loadCount;
        return;
    }
    void* m = nullptr;
    const auto folder = platform::executableFolder();
    if (! folder.empty() && fileName.find ('/') == std::string::npos)
        m = platform::loadLibraryByPath (folder + "/" + fileName);
    if (m == nullptr)
        m = platform::loadLibraryByPath (fileName);
    if (m != nullptr)
    {
        module = m;
        loadCount = 1;
    }
}

void DynamicLibraryHandle::release()
{
    const juce::ScopedLock sl (lock);
    if (loadCount > 0)
        --loadCount;
    if (loadCount == 0 && module != nullptr)
    {
        platform::freeLibraryHandle (module);
        module = nullptr;
    }
}

void* DynamicLibraryHandle::entry (const char* name) const
{
    const juce::ScopedLock sl (lock);
    return platform::getLibraryEntry (module, name);
}

bool DynamicLibraryHandle::isLoaded() const
{
    const juce::ScopedLock sl (lock);
    return module != nullptr;
}

int DynamicLibraryHandle::getLoadCount() const
{
    const juce::ScopedLock sl (lock);
    return loadCount;
}

void Mpg123DynamicLibraryHandle::acquire()
{
    load (platform::decoderLibraryFileName (platform::DecoderLibrary::mpg123));
    using InitFn = int (*)();
    if (auto* init = reinterpret_cast<InitFn> (entry ("mpg123_init")))
        if (init() != 0)
            release();
}

Mpg123DynamicLibraryHandle& Mpg123DynamicLibraryHandle::instance()
{
    static Mpg123DynamicLibraryHandle h;
    return h;
}

void FaadDynamicLibraryHandle::acquire()
{
    load (platform::decoderLibraryFileName (platform::DecoderLibrary::faad));
}

FaadDynamicLibraryHandle& FaadDynamicLibraryHandle::instance()
{
    static FaadDynamicLibraryHandle h;
    return h;
}

void acquireDecoderLibraries()
{
    Mpg123DynamicLibraryHandle::instance().acquire();
    FaadDynamicLibraryHandle::instance().acquire();
    FaadDynamicLibraryHandle::instance().acquire();
}

void releaseDecoderLibraries()
{
    Mpg123DynamicLibraryHandle::instance().release();
    FaadDynamicLibraryHandle::instance().release();
    FaadDynamicLibraryHandle::instance().release();
}
}
