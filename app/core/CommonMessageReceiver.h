#pragma once
#include "app/core/MessageListener.h"

namespace common
{
class CommonMessage;

/*  Base of every message-thread receiver of common::CommonMessage (UI controllers, the
    browse message handler, the playlist synchronisation manager, ...).
    Delivery is asynchronous, in posting order, on the message thread, never during the
    post; a message whose receiver was destroyed meanwhile is released unhandled.  */
class CommonMessageReceiver : public MessageListener
{
public:
    CommonMessageReceiver();
    ~CommonMessageReceiver() override;

    /** Posts the message to this receiver. Any thread. Ownership passes to the toolkit,
        which deletes the message after delivery. @returns true when the message was queued. */
    bool postCommonMessage (CommonMessage* message) const;

    using MessageListener::handleMessage;

    /** Passes messages of type 4660 to handleCommonMessage; ignores every other type. */
    void handleMessage (const Message& message) override;

    /** Message thread: the subclass's handler. The message must not be kept. The base does nothing. */
    virtual void handleCommonMessage (const CommonMessage& message);

private:
    JUCE_DECLARE_NON_COPYABLE (CommonMessageReceiver)
};
}
