/*
 * Implements the flat C entries on top of an Analyzer object that the opaque handle points to.
 * create builds the analyser and runs its setup. Both feeding entries go through feed, which calls
 * one of the analyser's pass methods through a member-function pointer. The getters check the
 * handle and the analyser's state, then copy from the analyser or its preview makers. Every entry
 * that reaches the analyser holds a RoundTowardZero guard while it runs.
 */
#include "pulsekit/Pulsekit.h"

#include <algorithm>
#include <new>

#include "pulsekit/Analyzer.h"
#include "pulsekit/RoundTowardZero.h"

namespace
{
Analyzer* analyzerOf (BA_Handle h) { return static_cast<Analyzer*> (h); }

BA_Handle create (int rate, bool varied, int totalFrames, int beatParameter, int wave, int zoom, int key) noexcept
{
    // The guard is set before construction and setup, so their arithmetic runs in the library's
    // mode; it restores the caller's mode on every return, including the nullptr ones.
    RoundTowardZero mode;
    Analyzer* a = nullptr;
    try
    {
        a = new Analyzer();
    }
    catch (...)
    {
        return nullptr;
    }
    try
    {
        // Only the low 8 bits of each flag count: 0x100 is off, 0x101 is on.
        a->setup (rate, totalFrames, beatParameter, varied, (wave & 0xFF) != 0, (zoom & 0xFF) != 0, (key & 0xFF) != 0);
    }
    catch (...)
    {
        // A set-up that ran out of memory leaves a fresh, inert handle.
        try
        {
            // The partly set-up analyser is discarded and a default-constructed one is returned;
            // if even that allocation fails, the caller gets nullptr.
            delete a;
            a = new Analyzer();
        }
        catch (...)
        {
            return nullptr;
        }
    }
    return a;
}

/** One pass's frames into the handle's analyser. */
void feed (BA_Handle h, void (Analyzer::*pass) (const float*, const float*, int), const float* ch0, const float* ch1,
           int frames) noexcept
{
    // A null handle does nothing, and exceptions from a pass are swallowed, so the caller gets no
    // sign of a failed block.
    if (h == nullptr)
        return;
    RoundTowardZero mode;
    try
    {
        (analyzerOf (h)->*pass) (ch0, ch1, frames);
    }
    catch (...)
    {
    }
}
} // namespace

PULSEKIT_API BA_Handle BA_CreateVaried44k (int t, int b, int w, int z, int k) noexcept { return create (44100, true, t, b, w, z, k); }
PULSEKIT_API BA_Handle BA_CreateVaried48k (int t, int b, int w, int z, int k) noexcept { return create (48000, true, t, b, w, z, k); }
// The short names are second names of the varied-tempo entries: the same code.
PULSEKIT_API BA_Handle BA_Create44k (int, int, int, int, int) noexcept __attribute__ ((alias ("BA_CreateVaried44k")));
PULSEKIT_API BA_Handle BA_Create48k (int, int, int, int, int) noexcept __attribute__ ((alias ("BA_CreateVaried48k")));
PULSEKIT_API BA_Handle BA_CreateConst44k (int t, int b, int w, int z, int k) noexcept { return create (44100, false, t, b, w, z, k); }
PULSEKIT_API BA_Handle BA_CreateConst48k (int t, int b, int w, int z, int k) noexcept { return create (48000, false, t, b, w, z, k); }

PULSEKIT_API void BA_Release (BA_Handle h) noexcept
{
    RoundTowardZero mode;
    try
    {
        delete analyzerOf (h);
    }
    catch (...)
    {
    }
}

PULSEKIT_API unsigned char BA_Analyzed (BA_Handle h) noexcept
{
    RoundTowardZero mode;
    return h != nullptr && analyzerOf (h)->isAnalysed() ? 1 : 0;
}

PULSEKIT_API void BA_SetSamplePre (BA_Handle h, const float* ch0, const float* ch1, int frames) noexcept
{
    feed (h, &Analyzer::feedPrePass, ch0, ch1, frames);
}

PULSEKIT_API void BA_SetSample (BA_Handle h, const float* ch0, const float* ch1, int frames) noexcept
{
    feed (h, &Analyzer::feedMainPass, ch0, ch1, frames);
}

PULSEKIT_API int BA_GetBpm (BA_Handle h) noexcept
{
    if (h == nullptr)
        return 0;
    RoundTowardZero mode;
    const auto* a = analyzerOf (h);
    // Beats are reported only after the final analysis and only when beat analysis is on.
    if (! a->isAnalysed() || ! a->beatOn())
        return 0;
    return Analyzer::bpmTimes100 (a->tempo());
}

PULSEKIT_API int BA_GetBeatNum (BA_Handle h) noexcept
{
    RoundTowardZero mode;
    if (h == nullptr)
        return 0;
    const auto* a = analyzerOf (h);
    if (! a->isAnalysed() || ! a->beatOn())
        return 0;
    return static_cast<int> (a->beatList().size());
}

PULSEKIT_API void BA_GetBeatList (BA_Handle h, BA_BeatEntry* out) noexcept
{
    if (h == nullptr || out == nullptr)
        return;
    RoundTowardZero mode;
    const auto* a = analyzerOf (h);
    if (! a->isAnalysed() || ! a->beatOn())
        return;
    int i = 0;
    for (const auto& b : a->beatList())
    {
        out[i].position = b.position;
        out[i].beatNumber = b.tag;
        out[i].tempo = Analyzer::periodTempo (b.period);
        ++i;
    }
}

PULSEKIT_API int BA_GetLoudWave (BA_Handle h, BA_LoudEntry* out, int first) noexcept
{
    if (h == nullptr)
        return 0;
    RoundTowardZero mode;
    auto* a = analyzerOf (h);
    if (! a->isReady())
        return 0;
    auto& loud = a->loudMaker();
    const int count = loud.loudReady();
    // Colour classes are computed once per entry, when they are first asked for: loudDelivered
    // marks how far classification has gone. With 120 delivered and 150 ready, only entries
    // 120..149 are classified.
    if (count > a->loudDelivered)
    {
        loud.classifyPoints (a->loudDelivered, count);
        a->loudDelivered = count;
    }
    // out is indexed by entry number: with first = 150, only out[150..count-1] are written, so out
    // must reach count. A negative first counts as 0, and a first at or past count copies nothing
    // but still returns count.
    if (out != nullptr)
        for (int i = std::max (0, first); i < count; ++i)
        {
            out[i].level = loud.loud()[i].level;
            out[i].colour = loud.loud()[i].colour;
        }
    return count;
}

PULSEKIT_API int BA_GetDotsWave (BA_Handle h, BA_DotsEntry* out, int first) noexcept
{
    RoundTowardZero mode;
    if (h == nullptr)
        return 0;
    auto* a = analyzerOf (h);
    if (! a->isReady())
        return 0;
    auto& loud = a->loudMaker();
    const int count = loud.dotsReady();
    if (out != nullptr)
        for (int i = std::max (0, first); i < count; ++i)
        {
            out[i].level = loud.dots()[i].level;
            out[i].second = loud.dots()[i].second;
        }
    return count;
}

PULSEKIT_API int BA_GetZoomWave (BA_Handle h, BA_ZoomEntry* out) noexcept
{
    RoundTowardZero mode;
    if (h == nullptr)
        return 0;
    const auto* a = analyzerOf (h);
    if (! a->isReady())
        return 0;
    const auto& zoom = a->zoomMaker();
    // The zoom copy takes no start index and writes all count entries from out[0]; each entry's
    // cls goes to second.
    const int count = zoom.count();
    if (out != nullptr)
        for (int i = 0; i < count; ++i)
        {
            out[i].value = zoom.entries()[static_cast<size_t> (i)].value;
            out[i].second = zoom.entries()[static_cast<size_t> (i)].cls;
        }
    return count;
}

PULSEKIT_API int BA_GetMainKey (BA_Handle h) noexcept
{
    RoundTowardZero mode;
    if (h == nullptr)
        return 0;
    // Unlike the other getters, the key is returned without a readiness test.
    return analyzerOf (h)->mainKey();
}
