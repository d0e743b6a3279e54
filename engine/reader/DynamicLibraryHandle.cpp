/*
 * Loads decoder libraries at run time under a load count and resolves their exports by name,
 * caching each answer for the current load. load and release take the lock exclusively. entry
 * first searches the cache under a shared lock, then searches again and resolves under the
 * exclusive lock. acquireDecoderLibraries and releaseDecoderLibraries pair up on the two
 * process-wide instances; the AAC library is counted twice, so its module is freed only after both
 * releases.
 */
#include "engine/reader/DynamicLibraryHandle.h"
#include "platform/SharedLibrary.h"
#include <cstring>
#include <mutex>

namespace common
{
DynamicLibraryHandle::~DynamicLibraryHandle()
{
    // Process-wide instances live to exit; the system frees the modules then.
}

void DynamicLibraryHandle::load (const std::string& fileName)
{
    const std::unique_lock<std::shared_mutex> sl (lock);
    // A failed load leaves the count at 0, so the next load tries again and release has nothing to
    // free.
    if (loadCount > 0)
    {
        ++loadCount;
        return;
    }
    void* m = nullptr;
    const auto folder = platform::executableFolder();
    // A name containing a slash is already a path and is not prefixed with the program's folder.
    if (! folder.empty() && fileName.find ('/') == std::string::npos)
        m = platform::loadLibraryByPath (folder + "/" + fileName);
    if (m == nullptr)
        m = platform::loadLibraryByPath (fileName);
    if (m != nullptr)
    {
        entries.clear();
        module = m;
        loadCount = 1;
    }
}

void DynamicLibraryHandle::release()
{
    const std::unique_lock<std::shared_mutex> sl (lock);
    // A release without a load keeps the count at 0 instead of going negative.
    if (loadCount > 0)
        --loadCount;
    if (loadCount == 0 && module.load() != nullptr)
    {
        entries.clear();
        platform::freeLibraryHandle (module.load());
        module = nullptr;
    }
}

namespace
{
void* findEntry (const std::vector<std::pair<std::string, void*>>& entries, const char* name, bool& found)
{
    for (const auto& e : entries)
        if (std::strcmp (e.first.c_str(), name) == 0)
        {
            found = true;
            return e.second;
        }
    found = false;
    return nullptr;
}
}

void* DynamicLibraryHandle::entry (const char* name) const
{
    if (name == nullptr)
        return nullptr;
    bool found = false;
    {
        const std::shared_lock<std::shared_mutex> sl (lock);
        if (module.load() == nullptr)
            return nullptr;
        // A cached null, meaning the name is not exported, counts as found, so it is answered
        // without the module.
        if (auto* address = findEntry (entries, name, found); found)
            return address;
    }
    // First lookup of this name in this load: resolve it and remember the answer.
    const std::unique_lock<std::shared_mutex> sl (lock);
    void* const m = module.load();
    if (m == nullptr)
        return nullptr;
    // Between the two locks another thread may have resolved the name or freed the module, so both
    // are checked again.
    if (auto* address = findEntry (entries, name, found); found)
        return address;
    void* const address = platform::getLibraryEntry (m, name);
    // Null results are stored too, so a missing export is searched in the module only once per
    // load.
    entries.emplace_back (name, address);
    return address;
}

bool DynamicLibraryHandle::isLoaded() const
{
    return module.load() != nullptr;
}

int DynamicLibraryHandle::getLoadCount() const
{
    const std::shared_lock<std::shared_mutex> sl (lock);
    return loadCount;
}

void Mpg123DynamicLibraryHandle::acquire()
{
    load (platform::decoderLibraryFileName (platform::DecoderLibrary::mpg123));
    using InitFn = int (*)();
    // When the load failed, entry gives null and init is skipped; a failing init returns the count
    // this call took.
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
