#pragma once
#include "engine/mixerengine/AbstractIIRFilter.h"

namespace mixerengine
{
/** The biquad: y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2], per lane.
    design types: 0 low-pass, 1 high-pass, 2 band-pass with peak gain 1/2, 3 notch;
    designWithGain types: 5 and 6 peaking, 7 high shelf, 8 low shelf (the usual cookbook
    biquads). Unknown types write no coefficients. */
class secondOrder_IIRFilter : public AbstractIIRFilter
{
public:
    secondOrder_IIRFilter() noexcept : AbstractIIRFilter (2) {}

    void setCoefficientVectors (const EngineFrame* vectors) noexcept override;
    int setCoefficients (const double* coefficients) noexcept override;
    void design (int rate, int type, double frequency, double value, double q, int keep) noexcept override;
    void designWithGain (int rate, int type, double frequency, double gainDb, double bandwidth, double q) noexcept override;
    void processSecondSet (const EngineFrame* input, EngineFrame* output, int n) noexcept override;
    void process (const EngineFrame* input, EngineFrame* output, int n) noexcept override;
    void processDouble (const double* input, double* output, int n) noexcept override;
    void reset() noexcept override;

    /** The cookbook designs as plain coefficient sets (b0, b1, b2, a1, a2), for building tables. */
    static void lowPass (double rate, double frequency, double q, double* out) noexcept;
    static void highPass (double rate, double frequency, double q, double* out) noexcept;
};
} // namespace mixerengine
