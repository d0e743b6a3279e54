#pragma once

namespace TagLib
{
/** Holds the process-wide tag-library lock for its life. Every use of TagLib goes through one;
    the lock is recursive, so a holder may open a second reader or writer. */
class TagLibScopedLock
{
public:
    TagLibScopedLock();
    virtual ~TagLibScopedLock();
    TagLibScopedLock (const TagLibScopedLock&) = delete;
    TagLibScopedLock& operator= (const TagLibScopedLock&) = delete;
};
}
