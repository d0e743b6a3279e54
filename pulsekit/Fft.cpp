#include "pulsekit/Fft.h"

#include "pulsekit/DoublePair.h"
#include "pulsekit/Kernels.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

Fft::Fft (int o) : order (o), n (1 << o) {}

bool Fft::prepare() noexcept
{
    if (! reversal.empty())
        return true;
    try
    {
        std::vector<double> s (static_cast<size_t> (n));
        std::vector<int> r (static_cast<size_t> (n));
        for (int k = 0; k < n; ++k)
            s[static_cast<size_t> (k)] = std::sin (2.0 * M_PI * k / n);
        for (int k = 0; k < n; ++k)
        {
            int v = 0;
            for (int b = 0; b < order; ++b)
                if (k & (1 << b))
                    v |= 1 << (order - 1 - b);
            r[static_cast<size_t> (k)] = v;
        }
        // Each pass's twiddles in a run of their own: entry j of pass len is table entry
        // j x n / len, its cosine read from the sine table a quarter turn on.
        std::vector<double> pc (static_cast<size_t> (std::max (1, n - 1))), ps (pc.size());
        for (int len = 2; len <= n; len <<= 1)
            for (int j = 0; j < len / 2; ++j)
            {
                const size_t at = static_cast<size_t> (len / 2 - 1 + j), from = static_cast<size_t> (j * (n / len));
                pc[at] = s[(from + static_cast<size_t> (n / 4)) % static_cast<size_t> (n)];
                ps[at] = -s[from];
            }
        reversal.swap (r);
        passCosines.swap (pc);
        passNegativeSines.swap (ps);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

bool Fft::forward (double* re, double* im) noexcept
{
    if (! prepare())
        return false;
    for (int k = 0; k < n; ++k)
    {
        const int r = reversal[static_cast<size_t> (k)];
        if (r > k)
        {
            std::swap (re[k], re[r]);
            std::swap (im[k], im[r]);
        }
    }
    // w = e^(-2 pi i j / len) = cos - i sin, from the passes' own runs of the tables.
    if (n >= 2)
        kernels::fftPasses (re, im, n, passCosines.data(), passNegativeSines.data());
    const DoublePair scale = DoublePair::both (1.0 / n);
    int k = 0;
    for (; k + 2 <= n; k += 2)
    {
        (DoublePair::load (re + k) * scale).store (re + k);
        (DoublePair::load (im + k) * scale).store (im + k);
    }
    for (; k < n; ++k)
    {
        re[k] *= scale.lo();
        im[k] *= scale.lo();
    }
    return true;
}
