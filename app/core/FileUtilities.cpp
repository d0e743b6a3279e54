/*
 * Opens C files in binary mode, retrying only while the open fails with EACCES, and reports the
 * working directory. The two-argument open hands the injectable one a std::fopen lambda.
 */
#include "app/core/FileUtilities.h"

#include <cerrno>

namespace
{
constexpr int OPEN_RETRIES = 1000;
}

std::FILE* openFileWithRetry (const juce::String& path, bool write,
                              const std::function<std::FILE* (const char*, const char*)>& opener)
{
    const char* mode = write ? "wb" : "rb";
    const auto utf8 = path.toStdString();
    // Attempts 0 to 1000 make 1001 tries in all, with no pause between them; any error other than
    // EACCES returns null at once.
    for (int attempt = 0; attempt <= OPEN_RETRIES; ++attempt)
    {
        // Cleared first so an EACCES left over from earlier code cannot trigger a retry.
        errno = 0;
        if (auto* f = opener (utf8.c_str(), mode))
            return f;
        if (errno != EACCES)
            return nullptr;
    }
    return nullptr;
}

std::FILE* openFileWithRetry (const juce::String& path, bool write)
{
    return openFileWithRetry (path, write, [] (const char* p, const char* m) { return std::fopen (p, m); });
}

juce::File currentWorkingDirectory()
{
    return juce::File::getCurrentWorkingDirectory();
}
