#include "app/core/CommonMessageReceiver.h"

#include "app/core/CommonMessage.h"

namespace common
{
CommonMessageReceiver::CommonMessageReceiver() = default;
CommonMessageReceiver::~CommonMessageReceiver() = default;

bool CommonMessageReceiver::postCommonMessage (CommonMessage* message) const
{
    return postMessage (message);
}

void CommonMessageReceiver::handleMessage (const Message& message)
{
    if (message.type != Message::COMMON_MESSAGE_TYPE)
        return;
    // Only CommonMessage sets type 4660 on construction; a foreign message that claims it is
    // not passed on as one.
    if (auto* common = dynamic_cast<const CommonMessage*> (&message))
        handleCommonMessage (*common);
}

void CommonMessageReceiver::handleCommonMessage (const CommonMessage&) {}
}
