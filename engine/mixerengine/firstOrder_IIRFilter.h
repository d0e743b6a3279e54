#pragma once
#include "engine/mixerengine/AbstractIIRFilter.h"

namespace mixerengine
{
/** The one-pole, one-zero filter: y[n] = b0 x[n] + b1 x[n-1] - a1 y[n-1], per lane.
    design types: 0 low-pass, 1 high-pass, both bilinear at the given frequency; designWithGain
    has no first-order form and only records its arguments. */
class firstOrder_IIRFilter : public AbstractIIRFilter
{
public:
    firstOrder_IIRFilter() noexcept : AbstractIIRFilter (1) {}

    void setCoefficientVectors (const EngineFrame* vectors) noexcept override;
    int setCoefficients (const double* coefficients) noexcept override;
    void design (int rate, int type, double frequency, double value, double q, int keep) noexcept override;
    void designWithGain (int rate, int type, double frequency, double gainDb, double bandwidth, double q) noexcept override;
    void processSecondSet (const EngineFrame* input, EngineFrame* output, int n) noexcept override;
    void process (const EngineFrame* input, EngineFrame* output, int n) noexcept override;
    void processDouble (const double* input, double* output, int n) noexcept override;
    void reset() noexcept override;

    /** Bilinear designs as (b0, b1, a1), for building tables. */
    static void lowPass (double rate, double frequency, double* out) noexcept;
    static void highPass (double rate, double frequency, double* out) noexcept;
};
} // namespace mixerengine
