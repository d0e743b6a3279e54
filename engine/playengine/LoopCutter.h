#pragma once
#include <cstdint>

namespace playengine
{
class ILooper;

/*  LoopCutter: halves and doubles a deck's loop. Every change is applied to the loop's length
    as it was set, scaled by the accumulated ratio, so repeated changes never add up rounding.
    The ratio is kept reduced where one term divides the other (double after halve is 1/1).
    Guarded by the deck lock of the owning player.  */
class LoopCutter
{
public:
    explicit LoopCutter (ILooper& deck) noexcept : looper (deck) {}

    /** Takes the loop (in, out) of slot; resetRatio makes the ratio 1/1. */
    void setLoop (int in, int out, int slot, bool resetRatio) noexcept;
    /** Doubles the loop; false (with a debugger line) when refused or not applied. */
    bool doDouble();
    /** Halves the loop; false (with a debugger line) when refused or not applied. */
    bool doCutter();
    void reset() noexcept { setLoop (-1, -1, 0, true); }

    int getIn() const noexcept { return loopIn; }
    int getOut() const noexcept { return loopOut; }
    int getSlot() const noexcept { return slot; }
    uint16_t getNumerator() const noexcept { return numerator; }
    uint16_t getDenominator() const noexcept { return denominator; }

    /** a/b x c/d, each cross pair reduced first when one of its terms divides the other. */
    static void multiplyRatio (uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t& num, uint32_t& den) noexcept;

private:
    bool change (uint32_t factorNum, uint32_t factorDen, bool numeratorLimit, const char* name);
    bool setNewRatio (uint32_t num, uint32_t den);

    ILooper& looper;
    int loopIn = -1;
    int loopOut = -1;
    int slot = 0;
    uint16_t numerator = 1;
    uint16_t denominator = 1;
};
}
