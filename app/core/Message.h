#pragma once
#include <juce_events/juce_events.h>

#include <cstdint>

namespace common
{
class MessageListener;

/*  The toolkit message every cross-thread notification of the main program is built on.
    A message posted through common::MessageListener::postMessage is owned by the toolkit's
    message queue from then on (reference counted) and deleted after delivery; the handler
    must not keep it. A message that never reaches the toolkit (put into a
    common::CommonMessageQueue instead) is owned by whoever holds it and deleted through
    the virtual destructor.  */
class Message : public juce::Message
{
public:
    /** Type value that marks a common::CommonMessage. */
    static constexpr int32_t COMMON_MESSAGE_TYPE = 4660;   // 0x1234

    /** Sets the four fields; the target stays empty until the message is posted. */
    Message (int32_t type, int32_t intParameter1, int32_t intParameter2, void* pointerParameter) noexcept;
    ~Message() override;

    int32_t type;             // COMMON_MESSAGE_TYPE for a common::CommonMessage
    int32_t intParameter1;    // free parameter
    int32_t intParameter2;    // free parameter
    void* pointerParameter;   // free parameter, not owned

    /** The listener this message goes to; empty until posted, and empty again once that
        listener is destroyed. Read on the message thread only. */
    juce::WeakReference<MessageListener> target;

private:
    /** Message thread, called by the toolkit: hands the message to the target when it still
        exists, otherwise does nothing (the message is then released unhandled). */
    void messageCallback() override;

    JUCE_DECLARE_NON_COPYABLE (Message)
};
}
