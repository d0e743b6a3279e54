/*
 * Halves and doubles a loop by updating a reduced ratio and applying it to the loop length stored
 * by setLoop. The new ratio is kept only when the deck accepts the resulting loop.
 */
#include "engine/playengine/LoopCutter.h"
#include "app/core/Logging.h"
#include "engine/playengine/ILooper.h"
#include <cmath>

namespace playengine
{
namespace
{
void reducePair (uint32_t& x, uint32_t& y) noexcept
{
    // A pair is reduced only when both terms are at least 2 and one divides the other. For
    // example, (2, 4) becomes (1, 2), while (4, 6) stays unchanged.
    if (x < 2 || y < 2)
        return;
    if (x % y == 0)
    {
        x /= y;
        y = 1;
    }
    else if (y % x == 0)
    {
        y /= x;
        x = 1;
    }
}
}

void LoopCutter::setLoop (int in, int out, int s, bool resetRatio) noexcept
{
    loopIn = in;
    loopOut = out;
    slot = s;
    if (resetRatio)
        numerator = denominator = 1;
}

void LoopCutter::multiplyRatio (uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t& num, uint32_t& den) noexcept
{
    // The cross pairs are reduced, so halving after a double gives 2/1 x 1/2: the pair (2, 2)
    // becomes (1, 1), and the result is 1/1.
    reducePair (a, d);
    reducePair (c, b);
    num = a * c;
    den = b * d;
}

bool LoopCutter::doDouble() { return change (2, 1, true, "playengine::LoopCutter::doDouble"); }
bool LoopCutter::doCutter() { return change (1, 2, false, "playengine::LoopCutter::doCutter"); }

bool LoopCutter::change (uint32_t factorNum, uint32_t factorDen, bool numeratorLimit, const char* name)
{
    // A term above 32767 is refused, so the doubled term still fits the uint16 fields.
    const bool overLimit = numeratorLimit ? numerator > 32767 : denominator > 32767;
    if (numerator == 0 || denominator == 0 || overLimit || ! (0 <= loopIn && loopIn < loopOut))
    {
        debugPrintf ("%s - %d", name, 100);
        return false;
    }
    uint32_t num = 0, den = 0;
    multiplyRatio (numerator, denominator, factorNum, factorDen, num, den);
    return setNewRatio (num, den);
}

bool LoopCutter::setNewRatio (uint32_t num, uint32_t den)
{
    // Ties go to the even integer: the current rounding mode of the FPU.
    const float ratio = (float) num / (float) den;
    // For example, a 441-frame loop halved gives 220.5, which rounds to 220.
    const long length = std::lrint ((double) ratio * (double) (loopOut - loopIn));
    const int newOut = (int) ((long) loopIn + length);
    if (! looper.setCutAppliedLoop (loopIn, newOut, slot))
        return false;
    // The ratio is stored only after the deck has accepted the new loop, so a refused change
    // leaves it as it was.
    numerator = (uint16_t) num;
    denominator = (uint16_t) den;
    return true;
}
}
