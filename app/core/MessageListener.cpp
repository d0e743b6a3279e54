#include "app/core/MessageListener.h"

#include "app/core/Message.h"

namespace common
{
MessageListener::MessageListener()
{
    // Make the shared weak-reference block now: it is created lazily otherwise, and two
    // threads posting the first messages at once would both create it.
    masterReference.getSharedPointer (this);
}

MessageListener::~MessageListener()
{
    masterReference.clear();
}

bool MessageListener::postMessage (Message* message) const
{
    if (message == nullptr)
        return false;
    message->target = const_cast<MessageListener*> (this);
    return message->post();   // deletes the message itself when it cannot be queued
}
}
