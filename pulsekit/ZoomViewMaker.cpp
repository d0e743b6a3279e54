#include "pulsekit/ZoomViewMaker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

bool ZoomViewMaker::setup (int rate, int total)
{
    sampleRate = rate;
    totalFrames = std::max (0, total);
    pointLength = std::max (1, rate / 150);
    pointBuffer.assign (static_cast<size_t> (pointLength) * 2, 0);
    monoHistory.assign (static_cast<size_t> (pointLength) + 2, 0);
    filteredHistory.assign (static_cast<size_t> (pointLength) + 2, 0.0);
    points.assign (static_cast<size_t> ((static_cast<int64_t> (totalFrames) + pointLength - 1) / pointLength), Entry());

    // Second-order Butterworth low-pass at 150 Hz by the bilinear transform.
    const double w = std::tan (471.23889803846896 / rate) / 6.283185307179586;
    const double b = w * 6.283185307179586 / (1.0 / std::sqrt (2.0));
    const double c = w * 39.47841760435743 * w;
    const double a = w * 78.95683520871486 * w;
    const double d = b + 1.0 + c;
    a1 = (a - 2.0) / d;
    a2 = (1.0 - b + c) / d;
    b0 = c / d;
    b1 = a / d;
    b2 = c / d;

    framesFed = buffered = entryCount = 0;
    trackMaximum = 0;
    normaliseAtEnd = true;
    return true;
}

void ZoomViewMaker::feed (const int16_t* pairs, int n)
{
    for (int i = 0; i < n && framesFed < totalFrames;)
    {
        const int piece = std::min ({ pointLength - buffered, n - i, totalFrames - framesFed });
        int top = trackMaximum;   // a local: the buffer is int16 too, so the member would stay in memory
        int16_t* to = pointBuffer.data() + 2 * static_cast<size_t> (buffered);
        for (int k = 0; k < piece; ++k, ++i)
        {
            const int l = pairs[2 * i], r = pairs[2 * i + 1];
            to[2 * k] = static_cast<int16_t> (l);
            to[2 * k + 1] = static_cast<int16_t> (r);
            const int m = std::min (32767, std::abs (static_cast<int> ((l + r) * 0.5)));
            top = std::max (top, m);
        }
        trackMaximum = static_cast<int16_t> (top);
        framesFed += piece;
        buffered += piece;
        if (buffered == pointLength || framesFed >= totalFrames)
        {
            computePoint();
            buffered = 0;
        }
        if (framesFed >= totalFrames)
        {
            if (normaliseAtEnd)
                normalize();
            return;
        }
    }
}

void ZoomViewMaker::computePoint()
{
    if (entryCount >= static_cast<int> (points.size()) || buffered <= 0)
        return;
    // The peak and the low-passed peak in one pass; the recursion runs in locals and the two
    // newest samples of both histories carry over to the next entry.
    int p = 0, q = 0;
    double x1 = monoHistory[1], x2 = monoHistory[0], y1 = filteredHistory[1], y2 = filteredHistory[0];
    const int16_t* frame = pointBuffer.data();
    for (int k = 0; k < buffered; ++k)
    {
        const int16_t mono = static_cast<int16_t> (static_cast<int> ((frame[2 * k] + frame[2 * k + 1]) * 0.5));
        p = std::max (p, std::min (32767, std::abs (static_cast<int> (mono))));
        const double x = mono;
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        // |trunc (y)|, at most 32767 (the integer conversion truncates toward zero).
        const double a = std::fabs (y);
        q = std::max (q, a < 32767.0 ? static_cast<int> (a) : 32767);
    }
    monoHistory[0] = static_cast<int16_t> (x2);
    monoHistory[1] = static_cast<int16_t> (x1);
    filteredHistory[0] = y2;
    filteredHistory[1] = y1;

    int cls = 7;
    if (p != 0)
    {
        const double ratio = static_cast<double> (q) / p;
        for (int i = 0; i < 8; ++i)
            if (ratio >= 1.0 - (i + 1) * 0.125)
            {
                cls = i;
                break;
            }
    }
    auto& e = points[static_cast<size_t> (entryCount)];
    e.value = static_cast<int16_t> (p);
    e.cls = static_cast<int16_t> (cls);
    ++entryCount;
}

int ZoomViewMaker::heightOf (int h)
{
    const double x = h / 256.0;
    return static_cast<int> (x * x * 0.001922003844007688);
}

void ZoomViewMaker::normalize()
{
    for (int i = 0; i < entryCount; ++i)
    {
        auto& e = points[static_cast<size_t> (i)];
        if (trackMaximum == 0)
            e.value = 0;
        else
            e.value = static_cast<int16_t> (heightOf (static_cast<int> (static_cast<double> (e.value) / trackMaximum * 32767.0)));
    }
}
