/*
 * Reads a local file through an unbuffered C FILE while keeping its own position. Seeking is lazy:
 * setPosition only records the target and flags a seek, and the next read performs that seek once
 * before reading.
 */
#include "engine/reader/LocalInputStream.h"
#include "app/core/FileUtilities.h"

namespace common
{
LocalInputStream::LocalInputStream (const juce::String& p) : path (p)
{
    const juce::File f (p);
    // The length is fixed here, and a missing file gives 0, so every later position clamps to 0.
    totalLength = f.existsAsFile() ? f.getSize() : 0;
}

LocalInputStream::~LocalInputStream()
{
    if (file != nullptr)
        std::fclose (file);
}

bool LocalInputStream::open()
{
    if (file != nullptr)
        return true;
    file = openFileWithRetry (path, false);
    if (file == nullptr)
        return false;
    // With stdio buffering off, any buffering is left to the wrapping stream that openFile
    // chooses.
    std::setvbuf (file, nullptr, _IONBF, 0);
    needsSeek = true;
    return true;
}

int LocalInputStream::read (void* destination, int n)
{
    if (file == nullptr || destination == nullptr || n <= 0)
        return 0;
    if (needsSeek)
    {
        ++seekCount;
        if (fseeko (file, (off_t) position, SEEK_SET) != 0)
            return 0;
        needsSeek = false;
    }
    const size_t got = std::fread (destination, 1, (size_t) n, file);
    position += (juce::int64) got;
    if (got < (size_t) n)
    {
        // Clearing the end-of-file and error flags lets a later read at another position go ahead.
        std::clearerr (file);
        needsSeek = true; // the file position is no longer known to match after a short read
    }
    return (int) got;
}

bool LocalInputStream::setPosition (juce::int64 p)
{
    // A position past the end, for example 5000 on a 4000-byte file, becomes 4000, and the next
    // read returns 0.
    p = juce::jlimit ((juce::int64) 0, totalLength, p);
    if (p == position)
        return true;
    position = p;
    needsSeek = true;
    return true;
}
}
