// The tests load libPulsekit.so the way the main program does: by file name from the program's
// folder, resolving every BA_* entry by name.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

#include "platform/SharedLibrary.h"
#include "pulsekit/Pulsekit.h"
#include "pulsekit/testing/Synth.h"

namespace
{
const char* const ENTRY_POINTS[] = { "BA_Create48k",     "BA_Create44k",    "BA_CreateVaried48k", "BA_CreateVaried44k",
                                     "BA_CreateConst48k", "BA_CreateConst44k", "BA_Release",       "BA_Analyzed",
                                     "BA_SetSamplePre",  "BA_SetSample",    "BA_GetBpm",          "BA_GetBeatNum",
                                     "BA_GetBeatList",   "BA_GetLoudWave",  "BA_GetDotsWave",     "BA_GetZoomWave",
                                     "BA_GetMainKey" };

std::string libraryPath() { return platform::executableFolder() + "/libPulsekit.so"; }

/** The defined global and weak symbols of an ELF64 little-endian file's dynamic symbol table,
    with their addresses: what `nm -D --defined-only` lists. Empty when the file is not one. */
std::map<std::string, uint64_t> exportTable (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    const std::vector<unsigned char> f ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    auto u = [&f] (uint64_t at, int bytes) {
        uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | (at + static_cast<uint64_t> (i) < f.size() ? f[at + static_cast<uint64_t> (i)] : 0);
        return v;
    };
    std::map<std::string, uint64_t> out;
    if (f.size() < 64 || std::memcmp (f.data(), "\x7f" "ELF", 4) != 0 || f[4] != 2 || f[5] != 1)
        return out;
    const uint64_t shoff = u (0x28, 8), shentsize = u (0x3A, 2), shnum = u (0x3C, 2);
    for (uint64_t s = 0; s < shnum; ++s)
    {
        const uint64_t sh = shoff + s * shentsize;
        if (u (sh + 4, 4) != 11)   // SHT_DYNSYM
            continue;
        const uint64_t symOff = u (sh + 24, 8), symSize = u (sh + 32, 8), entSize = u (sh + 56, 8);
        const uint64_t strOff = u (shoff + u (sh + 40, 4) * shentsize + 24, 8);
        for (uint64_t e = symOff; entSize >= 24 && e + 24 <= symOff + symSize; e += entSize)
        {
            const uint64_t bind = u (e + 4, 1) >> 4, shndx = u (e + 6, 2);
            if (shndx == 0 || (bind != 1 && bind != 2))
                continue;
            std::string name;
            for (uint64_t c = strOff + u (e, 4); c < f.size() && f[c] != 0; ++c)
                name += static_cast<char> (f[c]);
            out[name] = u (e + 8, 8);
        }
    }
    return out;
}

using CreateFn = BA_Handle (*) (int, int, int, int, int);

struct Library
{
    void* module = nullptr;
    CreateFn createVaried44k = nullptr, createVaried48k = nullptr, create44k = nullptr, create48k = nullptr,
             createConst44k = nullptr, createConst48k = nullptr;
    void (*release) (BA_Handle) = nullptr;
    unsigned char (*analyzed) (BA_Handle) = nullptr;
    void (*setSamplePre) (BA_Handle, const float*, const float*, int) = nullptr;
    void (*setSample) (BA_Handle, const float*, const float*, int) = nullptr;
    int (*getBpm) (BA_Handle) = nullptr;
    int (*getBeatNum) (BA_Handle) = nullptr;
    void (*getBeatList) (BA_Handle, BA_BeatEntry*) = nullptr;
    int (*getLoudWave) (BA_Handle, BA_LoudEntry*, int) = nullptr;
    int (*getDotsWave) (BA_Handle, BA_DotsEntry*, int) = nullptr;
    int (*getZoomWave) (BA_Handle, BA_ZoomEntry*) = nullptr;
    int (*getMainKey) (BA_Handle) = nullptr;
    int missing = 0;

    // Loads the library by path and binds each entry point. If the load fails, the constructor
    // returns at once with `module` and every function pointer left null.
    Library()
    {
        module = platform::loadLibraryByPath (libraryPath());
        if (module == nullptr)
            return;
        bind (createVaried44k, "BA_CreateVaried44k");
        bind (createVaried48k, "BA_CreateVaried48k");
        bind (create44k, "BA_Create44k");
        bind (create48k, "BA_Create48k");
        bind (createConst44k, "BA_CreateConst44k");
        bind (createConst48k, "BA_CreateConst48k");
        bind (release, "BA_Release");
        bind (analyzed, "BA_Analyzed");
        bind (setSamplePre, "BA_SetSamplePre");
        bind (setSample, "BA_SetSample");
        bind (getBpm, "BA_GetBpm");
        bind (getBeatNum, "BA_GetBeatNum");
        bind (getBeatList, "BA_GetBeatList");
        bind (getLoudWave, "BA_GetLoudWave");
        bind (getDotsWave, "BA_GetDotsWave");
        bind (getZoomWave, "BA_GetZoomWave");
        bind (getMainKey, "BA_GetMainKey");
    }
    // The single instance is a function-local static, so the library is freed only when the test
    // program exits, after every test has finished.
    ~Library()
    {
        platform::freeLibraryHandle (module);
    }

    // Casts the untyped address to the pointer's type without any signature check, so each pointer
    // type above must match the library's declaration exactly.
    template <typename F>
    void bind (F& f, const char* name)
    {
        f = reinterpret_cast<F> (platform::getLibraryEntry (module, name));
        // A null result adds one, so `missing` ends up as the number of names that did not
        // resolve.
        missing += f == nullptr;
    }

    // Every test shares one loaded instance. Its initialisation is thread-safe under C++11, which
    // the threaded test relies on when all its threads call get() at the same time.
    static Library& get()
    {
        static Library lib;
        return lib;
    }
};

// Holds everything one analysis returns, so tests can compare two runs field by field or check
// ranges on each field.
struct Output
{
    unsigned char analyzed = 0;
    // `bpm` and each beat's tempo are in hundredths of a BPM: the tests compare them with `bpm *
    // 100.0`, so 98.5 BPM reads as 9850.
    int bpm = 0, key = 0, loudCount = 0, dotsCount = 0, zoomCount = 0;
    std::vector<BA_BeatEntry> beats;
    std::vector<BA_LoudEntry> loud;
    std::vector<BA_DotsEntry> dots;
    std::vector<BA_ZoomEntry> zoom;
};

// Feeds a track as the main program does (pre-pass when the key flag is on, then the main pass,
// polling the previews between blocks) and reads every result.
Output analyse (CreateFn create, const synth::Track& t, int block, int beat = 32, int key = 1)
{
    auto& lib = Library::get();
    Output o;
    // The first argument is the track's frame count, then the beat parameter, and the last is the
    // key flag.
    BA_Handle h = create (t.frames(), beat, 1, 1, key);
    EXPECT_NE (h, nullptr);
    // The pre-pass is fed only when the key flag is set. PollingAndStates shows that a handle
    // created with the flag on but fed only the main pass never reports itself analysed.
    if (key != 0)
        for (int at = 0; at < t.frames(); at += block)
            lib.setSamplePre (h, t.left.data() + at, t.right.data() + at, std::min (block, t.frames() - at));
    // Prefilled with {-1, -1} so that any entry the library never writes stays recognisable. The
    // sizes are the 400 loud and 100 dots entries that a finished analysis reports.
    o.loud.assign (400, { -1.0f, -1 });
    o.dots.assign (100, { -1.0f, -1 });
    // Each poll passes the count returned by the previous one as its first index, so a call copies
    // only the entries added since then.
    int loudSeen = 0, dotsSeen = 0;
    for (int at = 0; at < t.frames(); at += block)
    {
        lib.setSample (h, t.left.data() + at, t.right.data() + at, std::min (block, t.frames() - at));
        const int l = lib.getLoudWave (h, o.loud.data(), loudSeen);
        // The loud count must never go backwards from one poll to the next.
        EXPECT_GE (l, loudSeen);
        loudSeen = l;
        dotsSeen = lib.getDotsWave (h, o.dots.data(), dotsSeen);
    }
    o.analyzed = lib.analyzed (h);
    o.bpm = lib.getBpm (h);
    // getBeatList takes no length, so the vector is sized from getBeatNum before the list is
    // written into it.
    o.beats.resize (static_cast<size_t> (lib.getBeatNum (h)));
    lib.getBeatList (h, o.beats.data());
    o.loudCount = lib.getLoudWave (h, o.loud.data(), loudSeen);
    o.dotsCount = lib.getDotsWave (h, o.dots.data(), dotsSeen);
    // Called with a null array, getZoomWave returns only the count. The second call fills the
    // array, and its count must equal the first.
    o.zoomCount = lib.getZoomWave (h, nullptr);
    o.zoom.resize (static_cast<size_t> (o.zoomCount));
    EXPECT_EQ (lib.getZoomWave (h, o.zoom.data()), o.zoomCount);
    o.key = lib.getMainKey (h);
    // The handle is released only after every result has been read from it.
    lib.release (h);
    return o;
}

// Every click has a grid beat within the tolerance, numbered 1 exactly on the downbeats; grid
// beats away from the clicks only extend the grid before the first or after the last click.
void expectOnBeats (const Output& o, const synth::Pattern& p, int rate, double toleranceMs, const std::string& what)
{
    // `expected` holds the click times in seconds. `period` is seconds per beat, for example 60 /
    // 120 = 0.5 s at 120 BPM.
    const auto expected = synth::beatTimes (p);
    const double period = 60.0 / p.bpm;
    ASSERT_FALSE (o.beats.empty()) << what;
    for (size_t k = 0; k < expected.size(); ++k)
    {
        // Finds the grid beat closest to each expected click by a linear search over the whole
        // list.
        size_t best = 0;
        for (size_t i = 1; i < o.beats.size(); ++i)
            if (std::fabs (o.beats[i].position / double (rate) - expected[k])
                < std::fabs (o.beats[best].position / double (rate) - expected[k]))
                best = i;
        // The error is in milliseconds. For example, position 22071 at 44100 Hz is 0.50048 s;
        // against a click at 0.5 s that gives an error of about 0.48 ms.
        const double err = (o.beats[best].position / double (rate) - expected[k]) * 1000.0;
        EXPECT_LE (std::fabs (err), toleranceMs) << what << " click " << k;
        // Beat number 1 must land on clicks 0, 4, 8 and so on, and only on those.
        EXPECT_EQ (o.beats[best].beatNumber == 1, k % 4 == 0) << what << " click " << k << " number "
                                                              << o.beats[best].beatNumber;
    }
    // The second pass checks the grid itself: every position lies within the track, numbering and
    // spacing are consistent, and there are no stray beats between clicks.
    for (size_t i = 0; i < o.beats.size(); ++i)
    {
        const auto& b = o.beats[i];
        const double t = b.position / double (rate);
        EXPECT_GE (b.position, 0) << what;
        EXPECT_LT (b.position, static_cast<int> (p.seconds * rate)) << what;
        if (i > 0)
        {
            // Numbers cycle 1 to 4. After a 4, 4 % 4 + 1 gives 1; after a 2, it gives 3.
            EXPECT_EQ (b.beatNumber, o.beats[i - 1].beatNumber % 4 + 1) << what << " beat " << i;
            // Neighbouring beats must be one period apart, give or take 20 ms.
            EXPECT_NEAR ((b.position - o.beats[i - 1].position) / double (rate), period, 0.02) << what << " beat " << i;
        }
        // Only beats lying more than half a period inside the first and last clicks must fall on a
        // click. Beats outside that span may extend the grid.
        const bool inside = t > expected.front() + period / 2 && t < expected.back() - period / 2;
        bool onClick = false;
        for (double e : expected)
            onClick = onClick || std::fabs (e - t) * 1000.0 <= toleranceMs;
        EXPECT_TRUE (onClick || ! inside) << what << " beat " << i << " at " << t;
    }
}
} // namespace

// Reads the dynamic symbol table straight from the file on disk, without loading it, and compares
// it name by name against ENTRY_POINTS.
TEST (PulsekitLibrary, ExportTableHoldsExactlyTheEntryPoints)
{
    const auto table = exportTable (libraryPath());
    std::map<std::string, uint64_t> entries;
    for (const char* name : ENTRY_POINTS)
        if (table.count (name) != 0)
            entries[name] = table.at (name);
    // Every listed name is present.
    EXPECT_EQ (entries.size(), std::size (ENTRY_POINTS));
    // Nothing else leaks out: no analyser class, no library code linked in.
    for (const auto& [name, address] : table)
        EXPECT_EQ (entries.count (name), 1u) << name << " is exported";
    // The short create names are second names of the varied ones, not copies.
    EXPECT_EQ (entries["BA_Create44k"], entries["BA_CreateVaried44k"]);
    EXPECT_EQ (entries["BA_Create48k"], entries["BA_CreateVaried48k"]);
    // The constant and varied 44k creates are separate functions, at different addresses.
    EXPECT_NE (entries["BA_CreateVaried44k"], entries["BA_CreateConst44k"]);

    auto& lib = Library::get();
    // Checks that the library actually loaded. A failed load leaves `missing` at zero, so the
    // count alone cannot show it.
    ASSERT_NE (lib.module, nullptr) << libraryPath();
    EXPECT_EQ (lib.missing, 0);
}

// Every entry point takes a null handle: the void ones return without effect and the others return
// zero.
TEST (PulsekitLibrary, NullHandleIsAccepted)
{
    auto& lib = Library::get();
    ASSERT_EQ (lib.missing, 0);
    std::vector<float> s (100, 1000.0f);
    BA_LoudEntry loud[400];
    BA_DotsEntry dots[100];
    BA_BeatEntry beat[1];
    lib.release (nullptr);
    lib.setSamplePre (nullptr, s.data(), s.data(), 100);
    lib.setSample (nullptr, s.data(), s.data(), 100);
    lib.getBeatList (nullptr, beat);
    EXPECT_EQ (lib.analyzed (nullptr), 0);
    EXPECT_EQ (lib.getBpm (nullptr), 0);
    EXPECT_EQ (lib.getBeatNum (nullptr), 0);
    EXPECT_EQ (lib.getLoudWave (nullptr, loud, 0), 0);
    EXPECT_EQ (lib.getDotsWave (nullptr, dots, 0), 0);
    EXPECT_EQ (lib.getZoomWave (nullptr, nullptr), 0);
    EXPECT_EQ (lib.getMainKey (nullptr), 0);
}

// Sets an upward rounding mode before creating the handle, then checks after each group of calls
// that the library has left the caller's mode in place.
TEST (PulsekitLibrary, EveryEntryRestoresTheCallersRoundingMode)
{
    auto& lib = Library::get();
    ASSERT_EQ (lib.missing, 0);
    const auto t = synth::noise (44100, 44100, 5000.0);
    ASSERT_EQ (std::fesetround (FE_UPWARD), 0);
    BA_Handle h = lib.createConst44k (t.frames(), 32, 1, 1, 1);
    EXPECT_EQ (std::fegetround(), FE_UPWARD);
    lib.setSamplePre (h, t.left.data(), t.right.data(), t.frames());
    EXPECT_EQ (std::fegetround(), FE_UPWARD);
    lib.setSample (h, t.left.data(), t.right.data(), t.frames());
    EXPECT_EQ (std::fegetround(), FE_UPWARD);
    // One spare element keeps the vector non-empty, so data() is a valid pointer even when there
    // are no beats.
    std::vector<BA_BeatEntry> beats (static_cast<size_t> (lib.getBeatNum (h)) + 1);
    lib.getBeatList (h, beats.data());
    BA_LoudEntry loud[400];
    BA_DotsEntry dots[100];
    lib.getLoudWave (h, loud, 0);
    lib.getDotsWave (h, dots, 0);
    lib.getZoomWave (h, nullptr);
    lib.getBpm (h);
    lib.getMainKey (h);
    lib.analyzed (h);
    EXPECT_EQ (std::fegetround(), FE_UPWARD);
    lib.release (h);
    EXPECT_EQ (std::fegetround(), FE_UPWARD);
    // Puts the default rounding mode back so that later tests in the same process run under it.
    std::fesetround (FE_TONEAREST);
}

TEST (PulsekitLibrary, PollingAndStates)
{
    auto& lib = Library::get();
    ASSERT_EQ (lib.missing, 0);
    synth::Pattern p;
    p.seconds = 6.0;
    const auto t = synth::drums (44100, p);

    // Key flag on but only the main pass fed: never finishes.
    BA_Handle h = lib.createVaried44k (t.frames(), 32, 1, 1, 1);
    lib.setSample (h, t.left.data(), t.right.data(), t.frames());
    EXPECT_EQ (lib.analyzed (h), 0);
    EXPECT_EQ (lib.getBpm (h), 0);
    EXPECT_EQ (lib.getBeatNum (h), 0);
    EXPECT_EQ (lib.getMainKey (h), 0);
    EXPECT_EQ (lib.getLoudWave (h, nullptr, 0), 0);
    lib.release (h);

    // Beat parameter 0: no tempo and no beats after the main pass, previews still made.
    const auto off = analyse (lib.createConst44k, t, 4096, 0, 0);
    EXPECT_EQ (off.analyzed, 1);
    EXPECT_EQ (off.bpm, 0);
    EXPECT_TRUE (off.beats.empty());
    EXPECT_EQ (off.loudCount, 400);
    EXPECT_EQ (off.dotsCount, 100);

    // A first index at the count copies nothing; the zoom count comes without an array.
    const auto o = analyse (lib.createConst44k, t, 4096);
    ASSERT_EQ (o.analyzed, 1);
    // One zoom entry per 294 frames, rounded up (294 is 44100 / 150). 6 s at 44100 Hz is 264600
    // frames, so (264600 + 293) / 294 gives 900 entries.
    EXPECT_EQ (o.zoomCount, (t.frames() + 293) / 294);
    // The key flag is off here, so the main pass alone is enough to finish.
    h = lib.createConst44k (t.frames(), 32, 1, 1, 0);
    lib.setSample (h, t.left.data(), t.right.data(), t.frames());
    std::vector<BA_LoudEntry> untouched (400, { -7.0f, -7 });
    // A first index equal to the count returns the count and writes nothing, so every sentinel
    // colour of -7 survives.
    EXPECT_EQ (lib.getLoudWave (h, untouched.data(), 400), 400);
    for (const auto& e : untouched)
        EXPECT_EQ (e.colour, -7);
    // A first index of 0 copies all 400 entries, each with a colour between 0 and 5.
    EXPECT_EQ (lib.getLoudWave (h, untouched.data(), 0), 400);
    for (const auto& e : untouched)
    {
        EXPECT_GE (e.colour, 0);
        EXPECT_LE (e.colour, 5);
    }
    lib.release (h);

    // Refused arguments leave an inert handle.
    for (auto args : { std::pair<int, int> { 0, 32 }, std::pair<int, int> { 1000, -1 } })
    {
        h = lib.createConst48k (args.first, args.second, 1, 1, 1);
        ASSERT_NE (h, nullptr);
        lib.setSamplePre (h, t.left.data(), t.right.data(), 1000);
        lib.setSample (h, t.left.data(), t.right.data(), 1000);
        EXPECT_EQ (lib.analyzed (h), 0);
        EXPECT_EQ (lib.getZoomWave (h, nullptr), 0);
        lib.release (h);
    }
}

TEST (PulsekitLibrary, SecondCreateNamesAreTheVariedOnes)
{
    auto& lib = Library::get();
    ASSERT_EQ (lib.missing, 0);
    synth::Pattern p;
    p.bpm = 104.0;
    p.seconds = 12.0;
    p.clicks = true;
    for (int rate : { 44100, 48000 })
    {
        const auto t = synth::drums (rate, p);
        // Uses the same track and block size for both names, so any difference in tempo or beats
        // would come from the entry point itself.
        const auto a = analyse (rate == 44100 ? lib.create44k : lib.create48k, t, 3000);
        const auto b = analyse (rate == 44100 ? lib.createVaried44k : lib.createVaried48k, t, 3000);
        EXPECT_EQ (a.bpm, b.bpm);
        ASSERT_EQ (a.beats.size(), b.beats.size());
        for (size_t i = 0; i < a.beats.size(); ++i)
        {
            EXPECT_EQ (a.beats[i].position, b.beats[i].position);
            EXPECT_EQ (a.beats[i].beatNumber, b.beats[i].beatNumber);
        }
    }
}

// Kick and click patterns in four-beat bars with accented downbeats: tempo within 0.05 BPM,
// every beat within 10 ms, beat 1 on the downbeats.
TEST (PulsekitLibrary, ConstantTempoDrumTracks)
{
    auto& lib = Library::get();
    ASSERT_EQ (lib.missing, 0);
    struct Case { double bpm; int rate; double firstBeat; bool clicks; };
    const Case cases[] = { { 70.0, 44100, 0.25, false },   { 98.5, 48000, 0.6, true },   { 120.0, 44100, 0.05, false },
                           { 128.0, 48000, 0.25, true },   { 140.25, 44100, 1.1, false }, { 155.55, 48000, 0.25, false },
                           { 174.3, 44100, 0.4, true },    { 180.0, 48000, 0.25, false } };
    for (const auto& c : cases)
    {
        synth::Pattern p;
        p.bpm = c.bpm;
        p.seconds = 24.0;
        p.firstBeat = c.firstBeat;
        p.beatGain = 0.8;   // downbeats accented over the other beats
        p.clicks = c.clicks;
        const auto t = synth::drums (c.rate, p);
        // Beat parameter 32 with the key flag off, so analyse skips the pre-pass.
        const auto o = analyse (c.rate == 44100 ? lib.createConst44k : lib.createConst48k, t, 4096, 32, 0);
        const std::string what = std::to_string (c.bpm) + " BPM at " + std::to_string (c.rate) + (c.clicks ? " clicks" : " kicks");
        ASSERT_EQ (o.analyzed, 1) << what;
        // The tempo is in hundredths of a BPM: 140.25 BPM must read between 14020 and 14030.
        EXPECT_NEAR (o.bpm, c.bpm * 100.0, 5.0) << what;
        expectOnBeats (o, p, c.rate, 10.0, what);
        for (const auto& b : o.beats)
            EXPECT_NEAR (b.tempo, c.bpm * 100.0, 5.0) << what;
        EXPECT_EQ (o.loudCount, 400);
        EXPECT_EQ (o.dotsCount, 100);
    }
}

// Tempos on a whole-BPM edge above 140 BPM, where the half tempo outnumbers either of the two
// whole-BPM bins the tempo's own records split between: read at full tempo, in both analyses.
TEST (PulsekitLibrary, HalfBpmTemposAbove140ReadAtFullTempo)
{
    auto& lib = Library::get();
    ASSERT_EQ (lib.missing, 0);
    for (double bpm : { 142.5, 150.5, 162.5, 172.5 })
        for (int rate : { 44100, 48000 })
            for (bool clicks : { false, true })
            {
                synth::Pattern p;
                p.bpm = bpm;
                p.seconds = 24.0;
                p.beatGain = 0.8;
                p.clicks = clicks;
                const auto t = synth::drums (rate, p);
                const std::string what = std::to_string (bpm) + " BPM at " + std::to_string (rate) + (clicks ? " clicks" : " kicks");
                const auto c = analyse (rate == 44100 ? lib.createConst44k : lib.createConst48k, t, 4096, 32, 0);
                EXPECT_NEAR (c.bpm, bpm * 100.0, 5.0) << what;
                expectOnBeats (c, p, rate, 10.0, what);
                // The varied-tempo analysis is checked only for its overall tempo, not for beat
                // positions.
                const auto v = analyse (rate == 44100 ? lib.createVaried44k : lib.createVaried48k, t, 4096, 32, 0);
                EXPECT_NEAR (v.bpm, bpm * 100.0, 5.0) << what << " varied";
            }
}

TEST (PulsekitLibrary, VariedTempoDrumTracks)
{
    auto& lib = Library::get();
    ASSERT_EQ (lib.missing, 0);
    // Varied-tempo analysis places each section's tempo to a tenth of a BPM.
    struct Case { double bpm; int rate; bool clicks; };
    const Case cases[] = { { 70.0, 48000, true },   { 81.1, 44100, true },  { 98.5, 44100, false }, { 122.0, 48000, true },
                           { 133.7, 44100, false }, { 150.0, 44100, true }, { 177.3, 48000, false } };
    for (const auto& c : cases)
    {
        synth::Pattern p;
        p.bpm = c.bpm;
        p.seconds = 30.0;
        p.beatGain = 0.8;
        p.clicks = c.clicks;
        const auto t = synth::drums (c.rate, p);
        // Uses a smaller block than the constant-tempo test, so more polls happen during feeding.
        const auto o = analyse (c.rate == 44100 ? lib.createVaried44k : lib.createVaried48k, t, 2048, 32, 0);
        const std::string what = std::to_string (c.bpm) + " BPM at " + std::to_string (c.rate) + (c.clicks ? " clicks" : " kicks");
        ASSERT_EQ (o.analyzed, 1) << what;
        EXPECT_NEAR (o.bpm, c.bpm * 100.0, 5.0) << what;
        expectOnBeats (o, p, c.rate, 10.0, what);
    }
}

TEST (PulsekitLibrary, HandlesOnSeveralThreadsAtOnce)
{
    // The library keeps nothing outside its handles: analyses running side by side give what
    // each gives alone.
    auto& lib = Library::get();
    ASSERT_EQ (lib.missing, 0);
    std::vector<synth::Track> tracks;
    for (double bpm : { 96.0, 131.5, 150.0 })
    {
        synth::Pattern p;
        p.bpm = bpm;
        p.seconds = 8.0;
        p.beatGain = 0.8;
        tracks.push_back (synth::drums (44100, p));
    }
    // The `alone` results are made one after another first. `together` is sized in advance so that
    // each thread writes only its own element and the vector never reallocates while the threads
    // run.
    std::vector<Output> alone, together (tracks.size());
    for (const auto& t : tracks)
        alone.push_back (analyse (lib.createConst44k, t, 4096));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < tracks.size(); ++i)
        threads.emplace_back ([&, i] { together[i] = analyse (lib.createConst44k, tracks[i], 1000 + 333 * static_cast<int> (i)); });
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        EXPECT_EQ (together[i].bpm, alone[i].bpm) << i;
        EXPECT_EQ (together[i].key, alone[i].key) << i;
        ASSERT_EQ (together[i].beats.size(), alone[i].beats.size()) << i;
        for (size_t k = 0; k < alone[i].beats.size(); ++k)
            EXPECT_EQ (together[i].beats[k].position, alone[i].beats[k].position) << i << " beat " << k;
        ASSERT_EQ (together[i].zoom.size(), alone[i].zoom.size()) << i;
        for (size_t k = 0; k < alone[i].zoom.size(); ++k)
            EXPECT_EQ (together[i].zoom[k].value, alone[i].zoom[k].value) << i;
        // Compares all 400 loud levels, including any left at the sentinel value.
        for (size_t k = 0; k < 400; ++k)
            EXPECT_EQ (together[i].loud[k].level, alone[i].loud[k].level) << i;
    }
}

TEST (PulsekitLibrary, KeyThroughTheInterface)
{
    auto& lib = Library::get();
    ASSERT_EQ (lib.missing, 0);
    const auto t = synth::chords (44100, 16.0, { { 52, 64, 67, 71 }, { 45, 60, 64, 69 }, { 47, 59, 63, 66 }, { 52, 64, 67, 71 } }, 2.0);
    // 19 is E minor: minor keys are 12 plus the major index counted in semitones from A, and E is
    // seven semitones above A.
    EXPECT_EQ (analyse (lib.createConst44k, t, 4096).key, 19);   // E minor
}

TEST (PulsekitLibrary, AnyAcceptedInputGivesAResult)
{
    auto& lib = Library::get();
    ASSERT_EQ (lib.missing, 0);
    struct Case { const char* name; synth::Track track; int block; };
    std::vector<Case> cases;
    cases.push_back ({ "silence", synth::constant (44100, 44100 * 10, 0.0f), 588 });
    cases.push_back ({ "DC", synth::constant (48000, 48000 * 10, 12000.0f), 1000 });
    cases.push_back ({ "full-scale noise", synth::noise (44100, 44100 * 10, 32767.0), 4096 });
    cases.push_back ({ "one second", synth::noise (48000, 48000, 3000.0), 7 });
    cases.push_back ({ "one frame", synth::constant (44100, 1, 1000.0f), 1 });
    cases.push_back ({ "shorter than a block", synth::noise (44100, 500, 3000.0), 100 });
    auto wild = synth::noise (44100, 44100 * 3, 32767.0);
    // Adds samples that are not finite or lie far beyond 16-bit range: NaN, infinity, 1e30 and
    // -70000.
    wild.left[1000] = std::nanf ("");
    wild.right[2000] = INFINITY;
    wild.left[3000] = 1.0e30f;
    wild.right[4000] = -70000.0f;
    cases.push_back ({ "out-of-range samples", wild, 65536 });
    for (const auto& c : cases)
        for (CreateFn create : { lib.createConst44k, lib.createVaried44k })
        {
            const auto& t = c.track;
            // Picks the 48k counterpart of the chosen create function when the track is at 48000
            // Hz, by comparing the function pointers.
            const auto o = analyse (t.rate == 44100 ? create : (create == lib.createConst44k ? lib.createConst48k : lib.createVaried48k),
                                    t, c.block);
            EXPECT_EQ (o.analyzed, 1) << c.name;
            EXPECT_GE (o.bpm, 0) << c.name;
            EXPECT_EQ (o.loudCount, 400) << c.name;
            EXPECT_EQ (o.dotsCount, 100) << c.name;
            // One zoom entry per rate / 150 frames, rounded up. For example, 500 frames at 44100
            // Hz give (500 + 293) / 294 = 2 entries, and 1 frame gives 1.
            EXPECT_EQ (o.zoomCount, (t.frames() + t.rate / 150 - 1) / (t.rate / 150)) << c.name;
            // The key index always lies between 0 and 23, one value for each of the 24 keys.
            EXPECT_GE (o.key, 0);
            EXPECT_LE (o.key, 23);
            for (const auto& e : o.loud)
            {
                EXPECT_TRUE (std::isfinite (e.level)) << c.name;
                EXPECT_GE (e.level, 0.0f) << c.name;
            }
            for (const auto& z : o.zoom)
            {
                EXPECT_GE (z.value, 0.0f);
                EXPECT_LE (z.value, 31.0f);
                EXPECT_GE (z.second, 0);
                EXPECT_LE (z.second, 7);
            }
            // Beat positions must be strictly increasing, with no duplicates.
            for (size_t i = 1; i < o.beats.size(); ++i)
                EXPECT_LT (o.beats[i - 1].position, o.beats[i].position) << c.name;
        }
}
