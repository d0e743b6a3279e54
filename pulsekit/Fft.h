#pragma once
#include <memory>
#include <vector>

/** In-place radix-2 complex transform with bit reversal; the library's only FFT.
    forward() computes X[k] = (1/N) sum x[n] e^(-2 pi i kn/N). */
class Fft
{
public:
    /** order: log2 of the size. Tables are built on first use. */
    explicit Fft (int order);

    int size() const noexcept { return n; }
    /** Builds the tables; false when they could not be allocated. */
    bool prepare() noexcept;
    /** Transforms re/im (size() entries each) in place; false when the tables are missing. */
    bool forward (double* re, double* im) noexcept;

private:
    int order, n;
    std::vector<int> reversal;      // empty until the tables are built
    std::vector<double> passCosines, passNegativeSines;   // per pass, len / 2 - 1 + j: cos, -sin (2 pi j / len)
};
