/*
 * Builds messages of type 4660 that carry four words; the default constructor delegates with all
 * four set to 0.
 */
#include "app/core/CommonMessage.h"

namespace common
{
CommonMessage::CommonMessage() noexcept
    : CommonMessage (0, 0, 0, 0)
{
}

CommonMessage::CommonMessage (int32_t k, int32_t i, int32_t a, int32_t v) noexcept
    : Message (COMMON_MESSAGE_TYPE, 0, 0, nullptr), kind (k), id (i), action (a), value (v)
{
}

CommonMessage::~CommonMessage() = default;
}
