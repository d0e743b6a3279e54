#pragma once
#include <juce_events/juce_events.h>

#include <string>

#include "pulsekit/Pulsekit.h"

namespace analyzer
{
/*  The process-wide binding of the analysis library. libPulsekit.so is loaded at run time from
    the folder of the running program (no other folder is searched) and its entry points are
    looked up by name; a missing library or export leaves the entry null, and the analysis thread
    treats any null entry it needs as a failed analysis. After construction the object is only
    read, so the conversions and calls through the entries take no lock.  */
class CBeatAnalyzeLib : public juce::DeletedAtShutdown
{
public:
    using CreateFn = BA_Handle (*) (int, int, int, int, int);
    using ReleaseFn = void (*) (BA_Handle);
    using FeedFn = void (*) (BA_Handle, const float*, const float*, int);
    using IntFn = int (*) (BA_Handle);
    using BeatListFn = void (*) (BA_Handle, BA_BeatEntry*);
    using LoudWaveFn = int (*) (BA_Handle, BA_LoudEntry*, int);
    using DotsWaveFn = int (*) (BA_Handle, BA_DotsEntry*, int);
    using ZoomWaveFn = int (*) (BA_Handle, BA_ZoomEntry*);

    /** The file name looked for beside the program. */
    static constexpr const char* libraryFileName = "libPulsekit.so";

    /** Loads libPulsekit.so from the program's folder. */
    CBeatAnalyzeLib();
    /** Loads the library at path (tests name a missing or other file here). */
    explicit CBeatAnalyzeLib (const std::string& libraryPath);
    ~CBeatAnalyzeLib() override;

    JUCE_DECLARE_SINGLETON (CBeatAnalyzeLib, false)

    /** Bar height 2..25 of a loud-preview level (16-bit sample scale). */
    int loudLevelToHeight (float level) const;
    /** Bar height 1..15 of a dots-preview level (already truncated to int). */
    static int dotsLevelToHeight (int level, int keepZero);

    bool isLoaded() const noexcept { return module != nullptr; }

    CreateFn BA_CreateVaried44k = nullptr;
    CreateFn BA_CreateConst44k = nullptr;
    CreateFn BA_CreateVaried48k = nullptr;
    CreateFn BA_CreateConst48k = nullptr;
    ReleaseFn BA_Release = nullptr;
    FeedFn BA_SetSamplePre = nullptr;
    FeedFn BA_SetSample = nullptr;
    IntFn BA_GetBpm = nullptr;
    IntFn BA_GetBeatNum = nullptr;
    BeatListFn BA_GetBeatList = nullptr;
    LoudWaveFn BA_GetLoudWave = nullptr;
    DotsWaveFn BA_GetDotsWave = nullptr;
    ZoomWaveFn BA_GetZoomWave = nullptr;
    IntFn BA_GetMainKey = nullptr;

private:
    void bind (const std::string& libraryPath);

    void* module = nullptr;
    /** Descending; the last two are kept for the table's sake and never compared. */
    float loudThresholds[25] {};

    JUCE_DECLARE_NON_COPYABLE (CBeatAnalyzeLib)
};
}
