#include "pulsekit/Kernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "pulsekit/DoublePair.h"
#include "pulsekit/Wide.h"

namespace
{
/** Four doubles as two SSE2 pairs. */
struct Four
{
    DoublePair lo, hi;

    static Four of (double l0, double l1, double l2, double l3) { return { DoublePair::of (l0, l1), DoublePair::of (l2, l3) }; }
    static Four both (double x) { return { DoublePair::both (x), DoublePair::both (x) }; }
    static Four load (const double* p) { return { DoublePair::load (p), DoublePair::load (p + 2) }; }
    void store (double* p) const
    {
        lo.store (p);
        hi.store (p + 2);
    }
    double lane (int i) const { return i == 0 ? lo.lo() : i == 1 ? lo.hi() : i == 2 ? hi.lo() : hi.hi(); }
    /** Lanes 2 and 3. */
    DoublePair upper() const { return hi; }
    /** (x, prev lanes 0 to 2). */
    static Four shiftIn (Four prev, double x) { return { DoublePair::lowOf (DoublePair::both (x), prev.lo), DoublePair::highLow (prev.lo, prev.hi) }; }
    /** (carry lane 3, prev lanes 0 to 2). */
    static Four shiftIn (Four prev, Four carry) { return { DoublePair::highLow (carry.hi, prev.lo), DoublePair::highLow (prev.lo, prev.hi) }; }
    /** |(float) lane| of lanes 0, 1 and 3. */
    void storeAbsFloats (float* l0, float* l1, float* l3) const
    {
        lo.storeAbsFloats (l0, l1);
        hi.storeAbsFloats (nullptr, l3);
    }
};

Four operator+ (Four a, Four b) { return { a.lo + b.lo, a.hi + b.hi }; }
Four operator- (Four a, Four b) { return { a.lo - b.lo, a.hi - b.hi }; }
Four operator* (Four a, Four b) { return { a.lo * b.lo, a.hi * b.hi }; }
} // namespace

#include "pulsekit/Kernels.inc"

void kernels::sensorBands (LocalSection* s, const float* in, int n, float* band0, float* band1, float* band2, float* band3,
                           float* low)
{
    if (wide::enabled())
        wide::sensorBands (s, in, n, band0, band1, band2, band3, low);
    else
        sensorBankKernel (s, in, n, band0, band1, band2, band3, low);
}

void kernels::keyCascade (const double* lowPass, const double* highPass, double* s1, double* s2, const double* in, int n,
                          int16_t* out)
{
    if (wide::enabled())
        wide::keyCascade (lowPass, highPass, s1, s2, in, n, out);
    else
        keyCascadeKernel (lowPass, highPass, s1, s2, in, n, out);
}

void kernels::fftPasses (double* re, double* im, int n, const double* cosines, const double* negativeSines)
{
    if (wide::enabled())
        wide::fftPasses (re, im, n, cosines, negativeSines);
    else
        fftPassesKernel (re, im, n, cosines, negativeSines);
}
