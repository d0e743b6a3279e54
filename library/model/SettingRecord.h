#pragma once
#include <cstdint>

namespace db
{
/** One row of the category or sort settings as the database client reads it; never leaves the
    client (the browser gets ListDataCategory rows). name points at a constant text. */
struct SettingRecord
{
    int16_t id = 0;
    uint16_t menuItem = 0;
    uint8_t order = 0;
    uint8_t disabled = 0;
    const char* name = "";
};
}
