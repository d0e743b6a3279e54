/*
 * Owns a deck's cue slots and keeps the reader's preload list in step when a slot is replaced. It
 * can also exchange the whole set, so the old slots are freed elsewhere.
 */
#include "engine/playengine/CueTable.h"
#include "engine/reader/PcmReader.h"

namespace playengine
{
CueTable::CueTable() : slots (makeEmptySlots()) {}

std::unique_ptr<CueSlot> CueTable::makeEmpty (int index)
{
    auto slot = std::make_unique<CueSlot>();
    slot->index = index;
    return slot;
}

std::unique_ptr<CueSlot> CueTable::makeWithIn (int index, uint32_t in, const juce::String& path)
{
    auto slot = makeEmpty (index);
    slot->inPoint = in;
    slot->path = path;
    return slot;
}

CueTable::Slots CueTable::makeEmptySlots()
{
    Slots s;
    for (int i = 0; i < CUE_SLOT_COUNT; ++i)
        s[(size_t) i] = makeEmpty (i);
    return s;
}

void CueTable::set (std::unique_ptr<CueSlot> slot, common::PcmReader* reader)
{
    jassert (slot != nullptr && slot->index >= 0 && slot->index < CUE_SLOT_COUNT);
    auto& place = slots[(size_t) slot->index];
    if (reader != nullptr)
    {
        // The reader forgets the old slot before the assignment below deletes it, so the reader
        // never keeps a pointer to a freed slot.
        reader->removePreload (place.get());
        if (slot->hasInPoint())
            reader->addPreload (slot.get());
    }
    // Moving the new slot in destroys the previous one.
    place = std::move (slot);
}

void CueTable::swapAll (Slots& fresh) noexcept
{
    std::swap (slots, fresh);
}
}
