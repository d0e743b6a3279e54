#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>
#include <list>
#include <memory>

namespace common
{
class CommonMessage;

/*  The inbox of a worker thread (mixed in beside juce::Thread): a list of owned messages,
    oldest at the head, an auto-reset event signalled on every post and a lock.
    Any number of threads post; one worker takes. The list is touched only inside the lock;
    the event is signalled inside the lock and waited on outside it. One signal may stand for
    several messages, so the taker always re-checks the list: no message is lost and a
    signal with an empty list is harmless.
    Ownership: a posted message belongs to the queue; a taken message belongs to the taker.  */
class CommonMessageQueue
{
public:
    CommonMessageQueue();
    /** Deletes every message still queued. */
    virtual ~CommonMessageQueue();

    /** Appends the message at the tail and signals the event. Any thread; the queue owns the
        message from then on (a null pointer is ignored). @returns 0. */
    int postMessage (CommonMessage* message);

    /** Inserts the message at the head (it overtakes queued work) and signals. @returns 0. */
    int postMessageFirst (CommonMessage* message);

    /** Takes the oldest message. When the queue is empty, waits for a post: a negative time-out
        waits without limit and returns only with a message; otherwise returns null once
        timeoutMs have passed with the queue still empty. Worker thread. */
    std::unique_ptr<CommonMessage> waitForMessage (int32_t timeoutMs);

    /** While more than maxCount messages are queued, deletes the newest. @returns 0. */
    int trimTo (uint32_t maxCount);

    /** Deletes every queued message, oldest first. @returns 0. */
    int clearMessages();

    /** The number of queued messages (a snapshot). Any thread. */
    size_t getNumMessages() const;

private:
    int enqueue (CommonMessage* message, bool atHead);

    std::list<CommonMessage*> messages;   // guarded by lock; owned
    juce::WaitableEvent event;             // auto-reset
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (CommonMessageQueue)
};
}
