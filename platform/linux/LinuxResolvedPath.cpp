#include "platform/ResolvedPath.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace platform
{
std::string resolveExistingPath (const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return {};
    // Walk back to the longest existing prefix, resolve it, and append the rest.
    std::string head = path, tail;
    for (;;)
    {
        char resolved[PATH_MAX];
        if (::realpath (head.c_str(), resolved) != nullptr)
        {
            std::string out (resolved);
            if (! tail.empty())
                out += (out == "/" ? "" : "/") + tail;
            return out;
        }
        // Something is there but does not resolve (a dangling or looping link): refuse it
        // rather than let a later open follow it somewhere else.
        struct stat st {};
        if (::lstat (head.c_str(), &st) == 0)
            return {};
        const auto slash = head.find_last_of ('/');
        if (slash == std::string::npos)
            return {};
        const auto component = head.substr (slash + 1);
        tail = tail.empty() ? component : component + "/" + tail;
        head = slash == 0 ? "/" : head.substr (0, slash);
    }
}
}
