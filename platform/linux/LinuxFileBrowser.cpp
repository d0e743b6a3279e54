/*
 * Finds a program by searching PATH, then opens a folder with xdg-open through the
 * ProcessLauncher.
 */
#include "platform/FileBrowser.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
std::string findProgramOnPath (const std::string& name)
{
    const char* path = std::getenv ("PATH");
    // A name containing a slash is a path, not a program name, so it is refused here.
    if (path == nullptr || name.empty() || name.find ('/') != std::string::npos)
        return {};
    const std::string folders (path);
    std::size_t start = 0;
    // The test includes the end of the string so that a trailing empty entry is also seen.
    while (start <= folders.size())
    {
        const auto end = folders.find (':', start);
        const auto folder = folders.substr (start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry would mean the working directory: never look there.
        if (! folder.empty() && folder[0] == '/')
        {
            const auto candidate = folder + "/" + name;
            struct stat st {};
            if (::stat (candidate.c_str(), &st) == 0 && S_ISREG (st.st_mode) && ::access (candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

bool revealInFileBrowser (const std::string& folder, ProcessLauncher& launcher)
{
    const auto opener = findProgramOnPath ("xdg-open");
    if (opener.empty() || folder.empty())
        return false;
    // The child is reaped in the background; any positive process id counts as success.
    return launcher.launch (opener, { folder }, true) > 0;
}
}
