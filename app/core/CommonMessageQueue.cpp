/*
 * Implements the worker inbox. Posts push onto either end of a locked list and signal the event.
 * The single taker pops the head under the same lock and waits on the event only while the list is
 * empty. Trimming drops messages from the tail and clearing drops them from the head; each removed
 * message is deleted on the spot.
 */
#include "app/core/CommonMessageQueue.h"

#include "app/core/CommonMessage.h"

#include <cmath>

namespace common
{
CommonMessageQueue::CommonMessageQueue() = default;

CommonMessageQueue::~CommonMessageQueue()
{
    // Messages that were never taken still belong to the queue, so they are deleted here.
    clearMessages();
}

int CommonMessageQueue::enqueue (CommonMessage* message, bool atHead)
{
    if (message == nullptr)
        return 0;
    const juce::ScopedLock sl (lock);
    if (atHead)
        messages.push_front (message);
    else
        messages.push_back (message);
    // The event is signalled after the insert, so a taker woken by it finds the message in the
    // list.
    event.signal();
    return 0;
}

int CommonMessageQueue::postMessage (CommonMessage* message) { return enqueue (message, false); }

int CommonMessageQueue::postMessageFirst (CommonMessage* message) { return enqueue (message, true); }

std::unique_ptr<CommonMessage> CommonMessageQueue::waitForMessage (int32_t timeoutMs)
{
    const auto takeHead = [this]() -> CommonMessage*
    {
        const juce::ScopedLock sl (lock);
        if (messages.empty())
            return nullptr;
        auto* head = messages.front();
        messages.pop_front();
        return head;
    };

    // A queued message is returned without consuming the event, so a signal may stay set; a later
    // wait then wakes once and finds the list empty.
    if (auto* head = takeHead())
        return std::unique_ptr<CommonMessage> (head);

    if (timeoutMs < 0)
    {
        for (;;)
        {
            event.wait (-1);
            if (auto* head = takeHead())
                return std::unique_ptr<CommonMessage> (head);
        }
    }

    // A signal can be left over from a message someone else already took; keep waiting out
    // the rest of the time-out rather than giving up early.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        const auto remaining = deadline - juce::Time::getMillisecondCounterHiRes();
        if (remaining <= 0)
            return std::unique_ptr<CommonMessage> (takeHead());
        // The wait is rounded up so it never ends just short of the deadline; for example, 2.3 ms
        // left waits 3 ms.
        event.wait ((int) std::ceil (remaining));
        if (auto* head = takeHead())
            return std::unique_ptr<CommonMessage> (head);
    }
}

int CommonMessageQueue::trimTo (uint32_t maxCount)
{
    const juce::ScopedLock sl (lock);
    while (messages.size() > maxCount)
    {
        delete messages.back();
        messages.pop_back();
    }
    return 0;
}

int CommonMessageQueue::clearMessages()
{
    const juce::ScopedLock sl (lock);
    while (! messages.empty())
    {
        delete messages.front();
        messages.pop_front();
    }
    return 0;
}

size_t CommonMessageQueue::getNumMessages() const
{
    const juce::ScopedLock sl (lock);
    return messages.size();
}
}
