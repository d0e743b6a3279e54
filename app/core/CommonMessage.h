#pragma once
#include "app/core/Message.h"

#include <cstdint>

namespace common
{
/*  The message of every command and notification between threads: four 32-bit words
    (kind, id, action, value) on a common::Message of type 4660.
    kind   the group chosen by the poster (3 switch operations, 5 library notifications, ...)
    id     the item within the group (switch id, command code, deck number)
    action 0 a value carried in `value`, 1 On, 2 Off, 61 a preference changed, others per group
    value  the argument of the action
    Subclasses append their own fields; those used as worker-queue payloads set their command
    code with setCommand() in their constructor, and every consumer reads it with getCommand().
    A message goes either to a receiver (toolkit-owned after the post) or into a
    common::CommonMessageQueue (queue-owned, then owned by the taker) - never both.  */
class CommonMessage : public Message
{
public:
    /** All four words 0: for subclasses that fill their own fields. */
    CommonMessage() noexcept;
    CommonMessage (int32_t kind, int32_t id, int32_t action, int32_t value) noexcept;
    ~CommonMessage() override;

    int32_t getKind() const noexcept   { return kind; }
    int32_t getId() const noexcept     { return id; }
    int32_t getAction() const noexcept { return action; }
    int32_t getValue() const noexcept  { return value; }

    /** The command code of a worker-queue payload subclass; 0 when none was set. */
    int32_t getCommand() const noexcept { return command; }

    int32_t kind;
    int32_t id;
    int32_t action;
    int32_t value;

protected:
    /** Subclasses that carry a command code set it here (normally in their constructor). */
    void setCommand (int32_t newCommand) noexcept { command = newCommand; }

private:
    int32_t command = 0;

    JUCE_DECLARE_NON_COPYABLE (CommonMessage)
};
}
