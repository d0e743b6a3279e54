#pragma once

namespace dsp
{
/*  The two 256-point transforms of the phase vocoder (radix 2, bit-reversed order, twiddles
    from a sine table). Together they are an identity:
    PairFft:    X[k] = (1/256) sum_n x[n] e^(+2 pi i k n / 256), for two real frames at once
                (z = left + i right, spectra separated; bins 0 and 128 have zero imaginary parts).
    ComplexFft: y[n] = sum_k Y[k] e^(-2 pi i k n / 256), unscaled.  */
class Radix2Fft256
{
public:
    static constexpr int N = 256;
    Radix2Fft256();
    /** In place; sign +1 or -1 is the sign of the exponent; no scaling. */
    void transform (double* re, double* im, int sign) const;

private:
    double sine[N];
    int reversed[N];
};

class PairFft
{
public:
    /** left and right (256 real samples each) become their spectra, bins 0..128. */
    void process (const double* left, const double* right, double* leftRe, double* leftIm,
                  double* rightRe, double* rightIm);

private:
    Radix2Fft256 fft;
    double re[Radix2Fft256::N], im[Radix2Fft256::N];
};

class ComplexFft
{
public:
    /** re and im (256 bins) are replaced by the transform; for a conjugate-symmetric spectrum
        the result is real (in re). */
    void process (double* re, double* im) const { fft.transform (re, im, -1); }

private:
    Radix2Fft256 fft;
};
}
