/*
 * Keeps player terminals and routing slots. A registration writes a player's entry and every slot
 * naming that player. A route copies a player's entry into a slot. Routing and registration can
 * therefore come in either order.
 */
#include "engine/mixerengine/RouteTable.h"

RouteTable& RouteTable::getInstance()
{
    static RouteTable table;
    return table;
}

void RouteTable::registerPlayer (EngineFrame* buffer, int player) noexcept
{
    if (player < 0 || player >= NUM_PLAYERS)
        return;
    players[(size_t) player] = Entry { buffer, player };
    // Slots that were never routed still hold the default player 0, so a registration of player 0
    // reaches them too.
    for (auto& s : slots)
        if (s.player == player)
            s.buffer = buffer;
}

void RouteTable::applyRoute (int route, int channel) noexcept
{
    if (route < 0 || route >= NUM_PLAYERS || channel < 0 || channel >= NUM_SLOTS)
        return;
    slots[(size_t) channel] = players[(size_t) route];
    // A player that never registered still names itself, so a later registration reaches the slot.
    slots[(size_t) channel].player = route;
}

RouteTable::Entry RouteTable::slot (int channel) const noexcept
{
    if (channel < 0 || channel >= NUM_SLOTS)
        return {};
    return slots[(size_t) channel];
}

RouteTable::Entry RouteTable::playerTerminal (int player) const noexcept
{
    if (player < 0 || player >= NUM_PLAYERS)
        return {};
    return players[(size_t) player];
}
