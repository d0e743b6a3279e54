/*
 * Builds the 256-point sine and bit-reversal tables once, runs an in-place radix-2 transform from
 * them, and lets PairFft transform two real frames in one pass and then split their spectra.
 */
#include "engine/dsp/VocoderFft.h"
#include <cmath>
#include <utility>

namespace dsp
{
Radix2Fft256::Radix2Fft256()
{
    // sin(2 pi k / N) by the angle-addition recurrence, exact at the quarter points.
    const double step = 2.0 * M_PI / N;
    const double cs = std::cos (step), sn = std::sin (step);
    double c = 1.0, s = 0.0;
    for (int k = 0; k < N; ++k)
    {
        // Quarter points are set exactly: k = 64 gives 1, k = 192 gives -1, and k = 0 and 128 give
        // 0, so recurrence drift cannot move them.
        sine[k] = (k % (N / 4) == 0) ? (double) ((k / (N / 4)) == 1 ? 1 : (k / (N / 4)) == 3 ? -1
                                                                                             : 0)
                                     : s;
        const double nc = c * cs - s * sn;
        s = s * cs + c * sn;
        c = nc;
    }
    for (int i = 0; i < N; ++i)
    {
        int r = 0;
        // Reverses the 8 index bits; for example, 1 becomes 128 and 3 becomes 192.
        for (int b = 0, v = i; b < 8; ++b, v >>= 1)
            r = (r << 1) | (v & 1);
        reversed[i] = r;
    }
}

void Radix2Fft256::transform (double* re, double* im, int sign) const
{
    for (int i = 0; i < N; ++i)
        if (i < reversed[i])
        {
            std::swap (re[i], re[reversed[i]]);
            std::swap (im[i], im[reversed[i]]);
        }
    for (int size = 2; size <= N; size <<= 1)
    {
        const int half = size / 2, stride = N / size;
        for (int start = 0; start < N; start += size)
            for (int j = 0; j < half; ++j)
            {
                const int t = j * stride;
                // A quarter-period shift of the sine table gives the cosine; sign flips the sine,
                // so the twiddle is e^(sign 2 pi i t / N).
                const double wr = sine[(t + N / 4) % N]; // cos
                const double wi = sign * sine[t];
                const int a = start + j, b = a + half;
                const double xr = re[b] * wr - im[b] * wi;
                const double xi = re[b] * wi + im[b] * wr;
                re[b] = re[a] - xr;
                im[b] = im[a] - xi;
                re[a] += xr;
                im[a] += xi;
            }
    }
}

void PairFft::process (const double* left, const double* right, double* leftRe, double* leftIm,
                       double* rightRe, double* rightIm)
{
    constexpr int N = Radix2Fft256::N;
    for (int n = 0; n < N; ++n)
    {
        re[n] = left[n];
        im[n] = right[n];
    }
    fft.transform (re, im, +1);
    const double scale = 1.0 / N;
    for (int k = 0; k <= N / 2; ++k)
    {
        // For k = 0 the index wraps back to 0, so bin 0 pairs with itself.
        const int m = (N - k) % N;
        // left = (Z[k] + conj Z[N-k]) / 2, right = (Z[k] - conj Z[N-k]) / (2i)
        leftRe[k] = 0.5 * (re[k] + re[m]) * scale;
        leftIm[k] = 0.5 * (im[k] - im[m]) * scale;
        rightRe[k] = 0.5 * (im[k] + im[m]) * scale;
        rightIm[k] = -0.5 * (re[k] - re[m]) * scale;
    }
    // For real input these bins are real, so their leftover rounding is cleared.
    leftIm[0] = rightIm[0] = leftIm[N / 2] = rightIm[N / 2] = 0.0;
}
}
