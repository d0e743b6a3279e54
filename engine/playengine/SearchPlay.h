#pragma once
#include <cstdint>

namespace playengine
{
/** Skip play: seconds of play length, forward step and backward step per speed row 0..6. Each
    cycle plays the length and then jumps by the step. */
constexpr float SEARCH_TABLE[7][3] = {
    { 0.0f, 0.0f, 0.0f },      { 0.133f, 0.533f, -0.8f }, { 0.133f, 1.2f, -1.467f }, { 0.133f, 2.533f, -2.8f },
    { 0.2f, 7.8f, -8.2f },     { 0.2f, 15.8f, -16.2f },   { 0.2f, 31.8f, -32.2f },
};

/** The skip-play state of a deck; the player drives it under its deck lock. */
struct SearchPlay
{
    bool on = false;
    bool backward = false;
    int row = 0;
    int step = 0;        ///< frames, negative backwards
    int playLength = 0;  ///< frames played between jumps
    int nextJump = -1;   ///< frame of the next jump, -1 for none
};
}
