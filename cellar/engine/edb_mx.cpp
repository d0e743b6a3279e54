/*  edb_mx.cpp: the REC mutex: recursive for its owning thread, free once the owner has
    unlocked it as often as it locked it. Unlike std::recursive_mutex, an unlock by a thread
    that does not hold it is detected and fails (the context then becomes fatal, -602)
    instead of being undefined behaviour.  */
#include "cellar/engine/edb_mx.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include "cellar/engine/edb_opt.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_txt.h"

// Per-handle state. The REC lock is the pair owner/depth and is held while depth is above zero.
// The std::mutex only guards reads and writes of that pair. Waiters block on the condition
// variable until depth is back to zero.
struct edb_MutexHandle
{
    // Kept only so Unlock can report its error against the context that opened the handle.
    edb_Context* context = nullptr;
    std::mutex lock;                    // guards owner and depth
    std::condition_variable released;
    std::thread::id owner;              // default id: nobody
    // Outstanding locks taken by owner and not yet released; 0 means free, whatever owner holds.
    uint32_t depth = 0;
};

edb_MutexHandle* edb_mx_Open (edb_Context* context, const char* options) noexcept
{
    // Null or empty options skip the check, and so does an option string with no MXTYPE in it. The
    // match ignores case, so "rec" is accepted.
    if (options != nullptr && options[0] != 0)
    {
        bool malformed = false;
        std::string type;
        // The try covers the std::string allocation and parsing, since the function is noexcept
        // and must return null instead of throwing.
        try
        {
            const bool found = edb_opt_GetString (options, "MXTYPE", &type, &malformed);
            if (malformed || (found && edb_txt_CompareNoCase (type.c_str(), "REC") != 0))
            {
                edb_rt_ComponentError (context, EDB_ERR_COMPONENT, "MXTYPE", malformed ? "malformed option" : type.c_str());
                return nullptr;
            }
        }
        catch (...)
        {
            return nullptr;
        }
    }
    auto* handle = new (std::nothrow) edb_MutexHandle();
    if (handle != nullptr)
        handle->context = context;
    return handle;
}

bool edb_mx_Lock (edb_MutexHandle* h) noexcept
{
    if (h == nullptr)
        return false;
    try
    {
        const auto me = std::this_thread::get_id();
        std::unique_lock<std::mutex> guard (h->lock);
        // Re-entry by the owner only bumps the count. At UINT32_MAX it fails instead of wrapping
        // to 0, which would free a mutex that is still held.
        if (h->depth > 0 && h->owner == me)
        {
            if (h->depth == UINT32_MAX)
                return false;
            ++h->depth;
            return true;
        }
        // The predicate is re-checked after every wakeup, so a spurious wakeup, or losing the race
        // to another waiter, just waits again.
        h->released.wait (guard, [h] { return h->depth == 0; });
        h->owner = me;
        h->depth = 1;
        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool edb_mx_Unlock (edb_MutexHandle* h) noexcept
{
    if (h == nullptr)
        return false;
    bool released = false;
    bool owned = false;
    {
        std::lock_guard<std::mutex> guard (h->lock);
        if (h->depth > 0 && h->owner == std::this_thread::get_id())
        {
            owned = true;
            if (--h->depth == 0)
            {
                h->owner = std::thread::id();
                released = true;
            }
        }
    }
    // The error is reported after the guard is dropped, so edb_rt_Error never runs while h->lock
    // is held.
    if (! owned)
    {
        edb_rt_Error (h->context, EDB_ERR_UNLOCK_FAILED, "mutex not held by this thread");
        return false;
    }
    // Notified outside the lock; one waiter is enough, since only one thread can take the freed
    // mutex.
    if (released)
        h->released.notify_one();
    return true;
}

bool edb_mx_Close (edb_MutexHandle* h) noexcept
{
    if (h == nullptr)
        return false;
    delete h;
    return true;
}

int32_t mx_register (edb_Context* context, const char* name, const char* options, int32_t index) noexcept
{
    // Listed as open, lock, unlock, close. Each is cast first to its slot signature, so a function
    // with the wrong signature fails to compile before being erased to edb_OpFn.
    const edb_OpFn operations[EDB_MX_SLOTS] = {
        reinterpret_cast<edb_OpFn> (static_cast<edb_MxOpenFn> (edb_mx_Open)),
        reinterpret_cast<edb_OpFn> (static_cast<edb_MxLockFn> (edb_mx_Lock)),
        reinterpret_cast<edb_OpFn> (static_cast<edb_MxUnlockFn> (edb_mx_Unlock)),
        reinterpret_cast<edb_OpFn> (static_cast<edb_MxCloseFn> (edb_mx_Close)),
    };
    return edb_rt_RegisterMutex (context, name, options, EDB_MX_SLOTS, operations, index) ? 0 : -1;
}
