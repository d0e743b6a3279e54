#pragma once
#include "engine/dsp/EngineFrame.h"
#include <cstdint>

namespace mixerengine
{
/*  The recursive filters every filtering effect is made of. A filter of order N (1 or 2) holds
    its coefficients twice: as doubles for processDouble and, rounded to float, as four-lane
    vectors for process. The coefficient order is b0, b1, a1 (first order) or b0, b1, b2, a1, a2
    (second order); the a-coefficients are those of the denominator 1 + a1 z^-1 + a2 z^-2.
    A filter is created with all coefficients and histories zero, so it outputs silence until
    coefficients are loaded. The histories carry the last N inputs and outputs across calls.
    Coefficients and histories are plain fields: the control side writes them (whole vectors at
    a time), the audio thread reads them in process.  */
class AbstractIIRFilter
{
public:
    static constexpr int MAX_COEFFICIENTS = 5;
    static constexpr int MAX_ORDER = 2;

    explicit AbstractIIRFilter (int order) noexcept;
    virtual ~AbstractIIRFilter() = default;

    /** Copies 3 or 5 vectors into the vector coefficients; the double coefficients stay. */
    virtual void setCoefficientVectors (const EngineFrame* vectors) noexcept = 0;
    /** Copies 3 or 5 doubles into the double coefficients and, rounded to float, into every lane
        of the vector coefficients. Returns the bytes consumed (24 or 40). */
    virtual int setCoefficients (const double* coefficients) noexcept = 0;
    /** Designs the filter of the given type at frequency (Hz) for rate; set-up only. */
    virtual void design (int rate, int type, double frequency, double value, double q, int keep) noexcept = 0;
    /** Designs a peaking or shelving filter (gain in dB, bandwidth in octaves); set-up only. */
    virtual void designWithGain (int rate, int type, double frequency, double gainDb, double bandwidth, double q) noexcept = 0;
    /** As process, with the second vector coefficient set and its own histories. */
    virtual void processSecondSet (const EngineFrame* input, EngineFrame* output, int n) noexcept = 0;
    /** Filters n frames, lane by lane. */
    virtual void process (const EngineFrame* input, EngineFrame* output, int n) noexcept = 0;
    /** Filters n mono doubles with the double coefficients and histories. */
    virtual void processDouble (const double* input, double* output, int n) noexcept = 0;
    /** Zeroes every history; the coefficients stay. */
    virtual void reset() noexcept = 0;

    int getOrder() const noexcept { return order; }
    int getCoefficientCount() const noexcept { return order == 1 ? 3 : 5; }
    const double* getCoefficients() const noexcept { return coefficients; }
    const EngineFrame* getCoefficientVectors() const noexcept { return vectorCoefficients; }
    /** Loads the second vector set used by processSecondSet (3 or 5 vectors). */
    void setSecondCoefficientVectors (const EngineFrame* vectors) noexcept;

protected:
    const int order;
    int sampleRate = 44100;
    double frequency = 0.0;
    double designValue = 0.0;
    double gain = 0.0;
    double bandwidth = 0.0;
    double q = 0.0;
    double coefficients[MAX_COEFFICIENTS] {};
    EngineFrame vectorCoefficients[MAX_COEFFICIENTS] {};
    double inputHistory[MAX_ORDER] {};
    double outputHistory[MAX_ORDER] {};
    EngineFrame vectorInputHistory[MAX_ORDER] {};
    EngineFrame vectorOutputHistory[MAX_ORDER] {};
    int keep = 0;
    int filterType = 0;
    EngineFrame secondCoefficients[MAX_COEFFICIENTS] {};
    EngineFrame secondInputHistory[MAX_ORDER] {};
    EngineFrame secondOutputHistory[MAX_ORDER] {};

    void storeDoubles (const double* source) noexcept;
    void clearHistories() noexcept;
};
} // namespace mixerengine
