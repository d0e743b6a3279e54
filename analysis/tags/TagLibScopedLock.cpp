#include "analysis/tags/TagLibScopedLock.h"

#include <mutex>

namespace TagLib
{
namespace
{
std::recursive_mutex& tagLibraryLock()
{
    static std::recursive_mutex lock;
    return lock;
}
// Made during static initialisation, before any thread can ask for it.
const bool lockMade = (tagLibraryLock(), true);
}

TagLibScopedLock::TagLibScopedLock() { tagLibraryLock().lock(); }
TagLibScopedLock::~TagLibScopedLock() { tagLibraryLock().unlock(); }
}
