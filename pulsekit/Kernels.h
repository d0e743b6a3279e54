#pragma once
#include <cstdint>

#include "pulsekit/IirFilter.h"

/*  Kernels.h: the library's hottest loops (filter cascades, transform passes), each run by the
    four-lane (AVX2) code where the processor has it and by two-lane SSE2 code elsewhere (see
    Wide.h); both give, bit for bit, what the plain scalar code gives.  */
namespace kernels
{
/** The inputs and outputs of the beat sensor's bank (see sensorBands). */
struct BankIo
{
    const float* in = nullptr;                       // the mono samples (converted to double)
    float* band[4] = {};                             // bands 0 to 3, rectified
    float* low = nullptr;                            // the preview's low band, rectified; null: none
    const double* bassIn = nullptr;                  // the bass envelope's input; null: none
    double* bassOut = nullptr;                       // its second section's outputs
    const double* zoomIn = nullptr;                  // the zoom preview's input; null: none
    double* zoomOut = nullptr;                       // its section's outputs
};

/** The beat sensor's band cascades over n (>= 1) samples, with the cascades of other analysers
    of the same samples riding along in lanes that would otherwise idle. sections, in this
    order: the first sections of bands 0 to 3 (0-3), their second sections (4-7), the preview's
    low-band first section (8), band 2's third section (9), the low band's second section (10),
    band 2's fourth section (11), the bass envelope's first section (12), the zoom preview's
    section (13), the bass envelope's second section (14). Sections 8 and 10 are used only with
    io.low, 12 and 14 only with io.bassIn, 13 only with io.zoomIn. A band output is its band's
    last section's output converted to float and made absolute; bassOut and zoomOut receive the
    plain outputs. The sections' state is left as their block routines would leave it.  */
constexpr int BANK_SECTIONS = 15;
void sensorBands (LocalSection* sections, const BankIo& io, int n);
/** The key detector's cascade over n (>= 1) samples: eight sections with the coefficients
    lowPass, then two with highPass (each b0, b1, b2, a1, a2), in transposed direct form II over
    the states s1 and s2 (ten each, kept across calls). out receives the last section's outputs
    truncated toward zero to integers, their low 16 bits as signed values.  */
void keyCascade (const double* lowPass, const double* highPass, double* s1, double* s2, const double* in, int n,
                 int16_t* out);
/** The butterfly passes of the radix-2 transform of size n (a power of two, at least 2) over
    re/im, already in bit-reversed order. Pass len (2, 4, ... n) uses the twiddles
    cosines[len / 2 - 1 + j] and negativeSines[len / 2 - 1 + j] for j < len / 2; each butterfly is
    x = b w, b = a - x, a = a + x with x = (re b wr - im b wi, re b wi + im b wr).  */
void fftPasses (double* re, double* im, int n, const double* cosines, const double* negativeSines);
/** out[i] = (left + right) x 0.5 of the n (16-bit) pairs (the integer sum is exact in double). */
void pairMeans (const int16_t* pairs, int n, double* out);
}
