#pragma once
#include <memory>
#include "engine/dsp/EngineFrame.h"

namespace dsp
{
/*  JumpFader: a gain that fades a deck out over FADE_FRAMES frames, optionally holds silence,
    and fades back in, so that a jump of the play position is not heard as a click.
    Invariants: table[i] = i / FADE_FRAMES in every lane for i < FADE_FRAMES, table[FADE_FRAMES]
    = 1.0; 0 <= current <= FADE_FRAMES; a new fade starts only at full gain (current at the
    table end). Phases: FADING_OUT -> (kind 4 with a hold) HOLDING -> FADING_IN, which is also
    the steady state.  */
class JumpFader
{
public:
    static constexpr int FADE_FRAMES = 44100 / 1000;
    enum Phase
    {
        FADING_OUT = 0,
        HOLDING = 1,
        FADING_IN = 2
    };
    /** Kinds of fade: a loop wrap (no hold) and a jump of the play position (with a hold). */
    static constexpr int KIND_LOOP = 3;
    static constexpr int KIND_JUMP = 4;

    JumpFader();

    /** Starts a fade cycle; refused (false) unless the gain is full and steady. */
    bool startFade (int kind, int hold);
    /** Steps one frame and answers the gain entry to multiply that frame by. */
    const EngineFrame& advance();

    int getPhase() const noexcept { return phase; }
    bool isAtRest() const noexcept { return current == FADE_FRAMES && phase == FADING_IN; }
    float getGain() const noexcept { return table[current].v[0]; }

private:
    int phase = FADING_IN;
    int kind = KIND_LOOP;
    int holdLength = 0;
    int holdCounter = 0;
    std::unique_ptr<EngineFrame[]> table;
    int current = FADE_FRAMES;
};
}
