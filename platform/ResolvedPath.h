#pragma once
#include <string>

namespace platform
{
/** The absolute path with every symbolic link of its existing leading part resolved; the
    components that do not exist yet are appended unchanged. Empty when path is not absolute or
    an existing component does not resolve (a dangling or looping link). */
std::string resolveExistingPath (const std::string& path);
}
