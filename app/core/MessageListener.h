#pragma once
#include <juce_events/juce_events.h>

namespace common
{
class Message;

/*  A receiver of common::Message objects on the message thread. Messages refer to their
    listener through a weak reference, so a listener may be destroyed while messages to it
    are still queued: they are then released at delivery without any call.
    Destroy a listener on the message thread (where delivery happens).  */
class MessageListener : public juce::MessageListener
{
public:
    MessageListener();
    ~MessageListener() override;

    /** Posts the message to the toolkit's message queue for this listener. Any thread.
        Ownership of the message passes to the toolkit in every case (a message that cannot
        be posted, e.g. after the message loop has quit, is deleted at once).
        @returns true when the message was queued. */
    bool postMessage (Message* message) const;

    /** Toolkit messages that are not common messages are ignored. */
    void handleMessage (const juce::Message&) override {}

    /** Message thread: called once per delivered message, in posting order. */
    virtual void handleMessage (const Message& message) = 0;

private:
    friend class juce::WeakReference<MessageListener>;
    juce::WeakReference<MessageListener>::Master masterReference;

    JUCE_DECLARE_NON_COPYABLE (MessageListener)
};
}
