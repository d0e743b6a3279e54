/*
 * Builds the four-field message and, on delivery, forwards it to its listener only while the weak
 * reference still resolves.
 */
#include "app/core/Message.h"

#include "app/core/MessageListener.h"

namespace common
{
Message::Message (int32_t t, int32_t p1, int32_t p2, void* p) noexcept
    : type (t), intParameter1 (p1), intParameter2 (p2), pointerParameter (p)
{
}

Message::~Message() = default;

void Message::messageCallback()
{
    if (auto* listener = target.get())
        listener->handleMessage (*this);
}
}
