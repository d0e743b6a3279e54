#pragma once
#include <array>
#include <memory>
#include "engine/reader/CueSlot.h"

namespace common { class PcmReader; }

namespace playengine
{
constexpr int CUE_SLOT_COUNT = 14;

/*  CueTable: a deck's 14 cue slots, slot i at index i, never null. Slots are replaced whole
    (their preload buffers belong to them); only the in and out points are changed in place.
    Guarded by the deck lock of the owning player.  */
class CueTable
{
public:
    using Slots = std::array<std::unique_ptr<CueSlot>, CUE_SLOT_COUNT>;

    CueTable();

    CueSlot& operator[] (int index) noexcept { return *slots[(size_t) index]; }
    const CueSlot& operator[] (int index) const noexcept { return *slots[(size_t) index]; }

    /** Puts slot at its own index. With a reader, the reader forgets the old slot and queues the
        new one for its preload when it has an in point. The old slot is deleted. */
    void set (std::unique_ptr<CueSlot> slot, common::PcmReader* reader);

    /** Exchanges every slot with those of fresh (under the deck lock); the old slots come back in
        fresh, to be freed outside the lock once no reader refers to them. */
    void swapAll (Slots& fresh) noexcept;

    /** An empty slot for index (no in or out point, no buffer). */
    static std::unique_ptr<CueSlot> makeEmpty (int index);
    /** A slot with an in point for path. Its preload buffer is allocated by the reader when it
        fills it (on the decode thread), so making a cue never allocates under the deck lock. */
    static std::unique_ptr<CueSlot> makeWithIn (int index, uint32_t in, const juce::String& path);
    /** Fourteen empty slots. */
    static Slots makeEmptySlots();

private:
    Slots slots;
};
}
