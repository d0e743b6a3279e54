#include "pulsekit/Fft.h"

#include "pulsekit/DoublePair.h"

#include <cmath>
#include <new>
#include <utility>

Fft::Fft (int o) : order (o), n (1 << o) {}

bool Fft::prepare() noexcept
{
    if (! sine.empty())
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
        // cos (2 pi k / n) read from the sine table a quarter turn on.
        std::vector<double> c (static_cast<size_t> (n));
        for (int k = 0; k < n; ++k)
            c[static_cast<size_t> (k)] = s[static_cast<size_t> ((k + n / 4) % n)];
        sine.swap (s);
        cosine.swap (c);
        reversal.swap (r);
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
    for (int len = 2; len <= n; len <<= 1)
    {
        const int half = len / 2, stride = n / len;
        for (int start = 0; start < n; start += len)
        {
            int j = 0;
            // Two neighbouring butterflies side by side (each lane computes exactly what the
            // single butterfly below does).
            for (; j + 1 < half; j += 2)
            {
                const DoublePair wr = DoublePair::of (cosine[static_cast<size_t> (j * stride)],
                                                      cosine[static_cast<size_t> ((j + 1) * stride)]);
                const DoublePair wi = DoublePair::of (-sine[static_cast<size_t> (j * stride)],
                                                      -sine[static_cast<size_t> ((j + 1) * stride)]);
                const int a = start + j, b = a + half;
                const DoublePair rb = DoublePair::load (re + b), ib = DoublePair::load (im + b);
                const DoublePair ra = DoublePair::load (re + a), ia = DoublePair::load (im + a);
                const DoublePair xr = rb * wr - ib * wi;
                const DoublePair xi = rb * wi + ib * wr;
                (ra - xr).store (re + b);
                (ia - xi).store (im + b);
                (ra + xr).store (re + a);
                (ia + xi).store (im + a);
            }
            for (; j < half; ++j)
            {
                // w = e^(-2 pi i j / len) = cos - i sin.
                const double wr = cosine[static_cast<size_t> (j * stride)];
                const double wi = -sine[static_cast<size_t> (j * stride)];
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
    const double scale = 1.0 / n;
    for (int k = 0; k < n; ++k)
    {
        re[k] *= scale;
        im[k] *= scale;
    }
    return true;
}
