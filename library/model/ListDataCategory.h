#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>

namespace db
{
/** One row of a settings list of the library or of a device (colour names, sort and category
    entries): its id, its display name and whether it is enabled. */
struct ListDataCategory
{
    int32_t id = 0;
    juce::String name;
    bool enabled = true;
};
}
