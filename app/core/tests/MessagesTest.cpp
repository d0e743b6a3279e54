// Messages to the message thread (receivers) and to worker threads (queues).
#include "app/core/CommonMessage.h"
#include "app/core/CommonMessageQueue.h"
#include "app/core/CommonMessageReceiver.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace
{
// This counter is atomic because messages are created on poster threads and deleted on the message
// thread. Each test expects it to return to 0.
std::atomic<int> liveMessages { 0 };

// A message that counts its instances, so tests see who deleted what.
class CountedMessage : public common::CommonMessage
{
public:
    CountedMessage (int32_t kind, int32_t id, int32_t action, int32_t value)
        : common::CommonMessage (kind, id, action, value) { ++liveMessages; }
    ~CountedMessage() override { --liveMessages; }
};

// A payload subclass with its own command code, as worker queues use them.
class CommandMessage : public CountedMessage
{
public:
    // All four words stay zero; only the command code is set.
    explicit CommandMessage (int32_t command) : CountedMessage (0, 0, 0, 0) { setCommand (command); }
};

// onMessageThread records where the handler ran, which is how the tests check delivery on the
// message thread.
struct Received { int32_t kind, id, action, value; bool onMessageThread; };

class RecordingReceiver : public common::CommonMessageReceiver
{
public:
    void handleCommonMessage (const common::CommonMessage& m) override
    {
        received.push_back ({ m.getKind(), m.getId(), m.getAction(), m.getValue(),
                              juce::MessageManager::getInstance()->isThisTheMessageThread() });
    }
    std::vector<Received> received;
};

using tvtest::pumpUntil;

/** Starts threads that each post perThread messages of kind through post: poster t's messages
    carry id t and the values 0 .. perThread - 1 in order. The caller joins the threads. */
template <typename Post>
std::vector<std::thread> startPosters (int threads, int perThread, int32_t kind, Post post)
{
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back ([=]
        {
            for (int i = 0; i < perThread; ++i)
                post (new CountedMessage (kind, t, 0, i));
        });
    return posters;
}
}

// Both constructors set type to the same fixed value and leave the base Message parameters empty.
// The four words are kept apart from those parameters and read back through the getters.
TEST (CommonMessage, ConstructorsSetTypeAndWords)
{
    const common::CommonMessage m (3, 246, 61, -7);
    EXPECT_EQ (m.type, 4660);
    EXPECT_EQ (m.intParameter1, 0);
    EXPECT_EQ (m.intParameter2, 0);
    EXPECT_EQ (m.pointerParameter, nullptr);
    EXPECT_EQ (m.getKind(), 3);
    EXPECT_EQ (m.getId(), 246);
    EXPECT_EQ (m.getAction(), 61);
    EXPECT_EQ (m.getValue(), -7);

    const CommandMessage command (0x2A);
    EXPECT_EQ (command.type, 4660);
    EXPECT_EQ (command.getCommand(), 0x2A);
    EXPECT_EQ (command.getKind() | command.getId() | command.getAction() | command.getValue(), 0);
}

// Posting only queues: no handler runs until the message loop is pumped, even after every poster
// has finished. Delivery may interleave posters, but each poster's values 0 to 199 must arrive in
// order. Every delivered message is deleted afterwards.
TEST (CommonMessageReceiver, DeliversOnMessageThreadInPostingOrderFromManyThreads)
{
    RecordingReceiver receiver;
    constexpr int threads = 3, perThread = 200;
    for (auto& p : startPosters (threads, perThread, 5, [&receiver] (auto* m) { receiver.postCommonMessage (m); }))
        p.join();
    EXPECT_TRUE (receiver.received.empty()) << "handled during the post";

    ASSERT_TRUE (pumpUntil ([&] { return receiver.received.size() == (size_t) threads * perThread; }));
    std::map<int32_t, int32_t> next;
    for (const auto& r : receiver.received)
    {
        EXPECT_TRUE (r.onMessageThread);
        EXPECT_EQ (r.value, next[r.id]++) << "poster " << r.id;   // each poster's order kept
    }
    EXPECT_TRUE (pumpUntil ([] { return liveMessages == 0; })) << "delivered messages are released";
}

// A receiver deleted with messages still queued never sees them, yet they are still deleted, and
// another receiver's message is still delivered. The count of 6 is five doomed messages plus one
// for the survivor.
TEST (CommonMessageReceiver, MessageToDeletedReceiverIsDroppedAndDeleted)
{
    static std::atomic<int> doomedCalls { 0 };
    struct Doomed : public common::CommonMessageReceiver
    {
        void handleCommonMessage (const common::CommonMessage&) override { ++doomedCalls; }
    };

    RecordingReceiver survivor;
    {
        auto doomed = std::make_unique<Doomed>();
        for (int i = 0; i < 5; ++i)
            doomed->postCommonMessage (new CountedMessage (5, 1, 0, i));
        survivor.postCommonMessage (new CountedMessage (5, 2, 0, 0));
        EXPECT_EQ (liveMessages, 6);
    }   // deleted with its five messages still queued

    ASSERT_TRUE (pumpUntil ([&] { return survivor.received.size() == 1; }));
    EXPECT_TRUE (pumpUntil ([] { return liveMessages == 0; }));
    EXPECT_EQ (doomedCalls, 0);
}

// Every posted message reaches handleMessage, but the base class forwards only common messages to
// handleCommonMessage. Here that is two calls and one forward.
TEST (CommonMessageReceiver, OtherMessageTypesReachNoCommonHandler)
{
    struct Listener : public common::CommonMessageReceiver
    {
        void handleCommonMessage (const common::CommonMessage&) override { ++common; }
        void handleMessage (const common::Message& m) override
        {
            ++all;
            common::CommonMessageReceiver::handleMessage (m);
        }
        int all = 0, common = 0;
    } listener;

    listener.postMessage (new common::Message (17, 1, 2, nullptr));
    listener.postCommonMessage (new CountedMessage (1, 0, 0, 0));
    ASSERT_TRUE (pumpUntil ([&] { return listener.all == 2; }));
    EXPECT_EQ (listener.common, 1);
}

// postMessageFirst puts the message at the front and returns 0. waitForMessage(0) returns null at
// once on an empty queue, which ends the loop. Each taken message is freed when m goes out of
// scope, which the count of 0 proves.
TEST (CommonMessageQueue, PostFirstOvertakesQueuedMessages)
{
    common::CommonMessageQueue queue;
    queue.postMessage (new CountedMessage (0, 1, 0, 0));
    queue.postMessage (new CountedMessage (0, 2, 0, 0));
    EXPECT_EQ (queue.postMessageFirst (new CountedMessage (0, 3, 0, 0)), 0);

    std::vector<int32_t> order;
    while (auto m = queue.waitForMessage (0))
        order.push_back (m->getId());
    EXPECT_EQ (order, (std::vector<int32_t> { 3, 1, 2 }));
    EXPECT_EQ (liveMessages, 0) << "taken messages belong to (and are deleted by) the taker";
}

TEST (CommonMessageQueue, FiniteWaitOnEmptyQueueReturnsNullAfterTimeout)
{
    common::CommonMessageQueue queue;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (queue.waitForMessage (100), nullptr);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
    // 95 rather than 100 leaves room for timer granularity.
    EXPECT_GE (waited, 95);

    // A leftover signal (a message posted and taken without waiting) must not cut the wait short.
    queue.postMessage (new CountedMessage (0, 0, 0, 0));
    ASSERT_NE (queue.waitForMessage (0), nullptr);
    const auto start2 = std::chrono::steady_clock::now();
    EXPECT_EQ (queue.waitForMessage (100), nullptr);
    EXPECT_GE (std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start2).count(), 95);
}

// The unlimited wait has to ignore the leftover signal and block until the poster's message
// arrives, about 50 ms later.
TEST (CommonMessageQueue, UnlimitedWaitReturnsOnlyWithAMessage)
{
    common::CommonMessageQueue queue;
    // Leave the event signalled with an empty list: the unlimited wait must not come back empty.
    queue.postMessage (new CountedMessage (0, 0, 0, 0));
    ASSERT_NE (queue.waitForMessage (0), nullptr);

    std::thread poster ([&queue]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        queue.postMessage (new CountedMessage (0, 42, 0, 0));
    });
    const auto m = queue.waitForMessage (-1);
    poster.join();
    ASSERT_NE (m, nullptr);
    EXPECT_EQ (m->getId(), 42);
}

// One taker receives all 8000 messages with no loss. Each producer's values arrive in order, while
// producers interleave freely.
TEST (CommonMessageQueue, ManyProducersOneTakerLoseNothingAndKeepOrder)
{
    common::CommonMessageQueue queue;
    constexpr int producers = 4, perProducer = 2000;
    auto threads = startPosters (producers, perProducer, 0, [&queue] (auto* m) { queue.postMessage (m); });

    std::map<int32_t, int32_t> next;
    for (int n = 0; n < producers * perProducer; ++n)
    {
        const auto m = queue.waitForMessage (-1);
        ASSERT_NE (m, nullptr);
        EXPECT_EQ (m->getValue(), next[m->getId()]++);
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (queue.getNumMessages(), 0u);
    EXPECT_EQ (liveMessages, 0);
}

// trimTo(n) keeps the oldest n and deletes the newer ones; n at or above the size changes nothing,
// and 0 empties the queue. clearMessages returns 0 and deletes every message.
TEST (CommonMessageQueue, TrimToDeletesNewestAndClearDeletesAll)
{
    common::CommonMessageQueue queue;
    for (int i = 0; i < 4; ++i)
        queue.postMessage (new CountedMessage (0, i, 0, 0));

    queue.trimTo (10);
    EXPECT_EQ (queue.getNumMessages(), 4u);
    queue.trimTo (4);
    EXPECT_EQ (queue.getNumMessages(), 4u);
    queue.trimTo (2);
    EXPECT_EQ (liveMessages, 2);
    EXPECT_EQ (queue.waitForMessage (0)->getId(), 0);   // the oldest survive
    EXPECT_EQ (queue.waitForMessage (0)->getId(), 1);

    for (int i = 0; i < 3; ++i)
        queue.postMessage (new CountedMessage (0, i, 0, 0));
    queue.trimTo (0);
    EXPECT_EQ (queue.getNumMessages(), 0u);
    EXPECT_EQ (liveMessages, 0);

    for (int i = 0; i < 3; ++i)
        queue.postMessage (new CountedMessage (0, i, 0, 0));
    EXPECT_EQ (queue.clearMessages(), 0);
    EXPECT_EQ (liveMessages, 0);
    EXPECT_EQ (queue.waitForMessage (0), nullptr);
}

// Destroying the queue deletes whatever is still queued, including messages put at the front.
TEST (CommonMessageQueue, DestructorDeletesQueuedMessages)
{
    {
        common::CommonMessageQueue queue;
        queue.postMessage (new CountedMessage (0, 0, 0, 0));
        queue.postMessageFirst (new CommandMessage (7));
        EXPECT_EQ (liveMessages, 2);
    }
    EXPECT_EQ (liveMessages, 0);
}
