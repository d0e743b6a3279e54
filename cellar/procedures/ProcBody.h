#pragma once
/*  ProcBody.h: the two body templates every procedure follows, and the last-error text.

    A writing body (add, delete, change, and the find-or-add lookups) runs as one transaction:
    when autocommit is in effect at its start it switches it off and owns the transaction,
    committing at a successful end and rolling back at a failing one. Run inside another body,
    or inside a caller's own transaction, it finds autocommit off, owns nothing, and leaves a
    failure pending for whoever does.

    Whatever the transaction state, a failing body always answers with its failure value and
    leaves its failure pending in the frame, so the exported entry never hands a failure back as
    0 (a success value for most procedures); the last-error text always names the failing body.

    A reading body never touches autocommit. On a failure it stores the last-error text and
    answers -1, the failure pending as above.  */
#include <cstdint>
#include <string>

#include "cellar/engine/edb_proc.h"

namespace cellar::proc
{
/** Replaces the process-wide last-error text. */
void setLastErrorText (const std::string& text);

/** Stores "<name> failed - SQL Error Code <minus the pending code>" as the last-error text. */
void storeFailureText (edb_ProcFrame* frame, const char* name);

/** A writing body in progress. */
class WriteBody
{
public:
    /** Switches autocommit off when it is in effect (this body then owns the transaction). */
    WriteBody (edb_ProcFrame* frame, const char* name) noexcept;

    edb_ProcFrame* frame() const noexcept { return procFrame; }
    /** A failure is pending (including one pending before this body began). */
    bool failed() const noexcept { return procFrame->condition != 0; }

    /** Ends the body: on success commits what it owns and answers `value`; when a failure is
        pending (or the commit fails) stores the text, rolls back what it owns and answers -1. */
    template <typename R>
    R finish (R value) noexcept { return end (! failed()) ? value : R (-1); }

    /** Ends the body on its failure path: answers -1. */
    template <typename R = int32_t>
    R fail() noexcept { end (false); return R (-1); }

    /** A body that declines with a text of its own: nothing written, the transaction ended as on
        success, `text` made the last-error text, -1 answered. */
    template <typename R = int32_t>
    R refuse (const char* text) noexcept
    {
        if (! end (true))
            return R (-1);
        setLastErrorText (text);
        return R (-1);
    }

private:
    bool end (bool ok) noexcept;

    edb_ProcFrame* procFrame;
    const char* name;
    edb_ProcWrite write;
};

/** A reading body's failure: stores the text for the pending failure and answers -1 (the
    failure stays pending). `name` is the procedure named in the text. */
template <typename R = int32_t>
R readFailure (edb_ProcFrame* frame, const char* name) noexcept
{
    storeFailureText (frame, name);
    return R (-1);
}
}
