/*
 * Names, loads and resolves the decoder shared libraries through dlopen and dlsym, lets callers
 * replace each library's default file name, and finds the folder holding the running executable.
 */
#include "platform/SharedLibrary.h"
#include <dlfcn.h>
#include <unistd.h>
#include <mutex>

namespace platform
{
namespace
{
std::mutex nameLock;
// One slot per DecoderLibrary value, indexed by its integer value; an empty slot means the default
// name is used.
std::string overrides[2];

const char* defaultName (DecoderLibrary which)
{
    switch (which)
    {
        case DecoderLibrary::mpg123: return "libmpg123.so.0";
        case DecoderLibrary::faad:   return "libfaad.so.2";
    }
    return "";
}
}

std::string decoderLibraryFileName (DecoderLibrary which)
{
    std::lock_guard<std::mutex> g (nameLock);
    const auto& o = overrides[(int) which];
    return o.empty() ? std::string (defaultName (which)) : o;
}

void overrideDecoderLibraryFileName (DecoderLibrary which, const std::string& fileName)
{
    std::lock_guard<std::mutex> g (nameLock);
    overrides[(int) which] = fileName;
}

void* loadLibraryByPath (const std::string& path)
{
    if (path.empty())
        return nullptr;
    return dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* getLibraryEntry (void* handle, const char* name)
{
    if (handle == nullptr || name == nullptr)
        return nullptr;
    return dlsym (handle, name);
}

void freeLibraryHandle (void* handle)
{
    if (handle != nullptr)
        dlclose (handle);
}

std::string executableFolder()
{
    char buf[4096];
    // readlink writes no terminator, so the returned length builds the string below.
    const ssize_t n = readlink ("/proc/self/exe", buf, sizeof (buf) - 1);
    if (n <= 0)
        return {};
    std::string p (buf, (size_t) n);
    const auto slash = p.rfind ('/');
    // For /opt/app/bin/player this yields /opt/app/bin.
    return slash == std::string::npos ? std::string() : p.substr (0, slash);
}
}
