/*
 * Holds the helpers that the recursive filters share: the choice of order, the loading of
 * coefficient sets sized by that order (3 or 5), and the clearing of every history.
 */
#include "engine/mixerengine/AbstractIIRFilter.h"
#include "engine/mixerengine/EffectMath.h"

namespace mixerengine
{
// Any order other than 1 becomes 2, so 0 or 3 builds a second-order filter with five coefficients.
AbstractIIRFilter::AbstractIIRFilter (int filterOrder) noexcept
    : order (filterOrder == 1 ? 1 : 2)
{
}

void AbstractIIRFilter::setSecondCoefficientVectors (const EngineFrame* vectors) noexcept
{
    // Only 3 or 5 vectors are read, by order, so the caller must supply at least that many.
    for (int i = 0; i < getCoefficientCount(); ++i)
        secondCoefficients[i] = vectors[i];
}

void AbstractIIRFilter::storeDoubles (const double* source) noexcept
{
    for (int i = 0; i < getCoefficientCount(); ++i)
    {
        coefficients[i] = source[i];
        // The same value, rounded to float, goes into every lane of the vector coefficient.
        fillVector (vectorCoefficients[i], source[i]);
    }
}

void AbstractIIRFilter::clearHistories() noexcept
{
    const EngineFrame zero {};
    // Both slots are cleared whatever the order, so a first-order filter also leaves its unused
    // slot at zero.
    for (int i = 0; i < MAX_ORDER; ++i)
    {
        inputHistory[i] = outputHistory[i] = 0.0;
        vectorInputHistory[i] = vectorOutputHistory[i] = zero;
        secondInputHistory[i] = secondOutputHistory[i] = zero;
    }
}
} // namespace mixerengine
