#pragma once
#include "engine/dsp/EngineFrame.h"

#include <array>

/*  RouteTable: where players publish their block buffers and mixer channels pick them up. A
    route is a player number 0..9; a routing slot is a mixer input channel 0..8 holding a copy of
    the terminal of the player routed to it. Invariant: a slot's buffer is the buffer its player
    last registered, or a copy taken by applyRoute since. Written under the engine lock (the play
    engine's buffer changes and the channels' route switches); the audio thread reads it there. */
class RouteTable
{
public:
    static constexpr int NUM_PLAYERS = 10;
    static constexpr int NUM_SLOTS = 9;

    struct Entry
    {
        EngineFrame* buffer = nullptr;
        int player = 0;
    };

    /** The process-wide table. */
    static RouteTable& getInstance();

    /** Publishes (or, with null, withdraws) a player's block buffer; every slot routed to that
        player follows. Players outside 0..9 are ignored. */
    void registerPlayer (EngineFrame* buffer, int player) noexcept;
    /** Slot `channel` becomes a copy of player terminal `route`; out-of-range numbers are ignored. */
    void applyRoute (int route, int channel) noexcept;
    /** The slot of a channel; an empty entry for a channel outside 0..8. */
    Entry slot (int channel) const noexcept;
    Entry playerTerminal (int player) const noexcept;

private:
    std::array<Entry, NUM_PLAYERS> players {};
    std::array<Entry, NUM_SLOTS> slots {};
};
