/*
 * Binds the run-time analysis library once per process. The constructor loads the module, looks up
 * each export by name into the public entry members, then copies the loud thresholds into the
 * instance. The two conversions turn preview levels into bar heights by scanning descending
 * tables, where the first bound a level reaches sets the height. The destructor frees the module,
 * nulls every entry and clears the singleton, so a later getInstance builds a new binding.
 */
#include "analysis/binding/CBeatAnalyzeLib.h"

#include "platform/SharedLibrary.h"

namespace analyzer
{
// getInstance creates the object on its first call; the declaration's false lets it be created
// again after deletion.
JUCE_IMPLEMENT_SINGLETON (CBeatAnalyzeLib)

namespace
{
// Multiples of 4096; the single-precision values nearest to these decimals.
constexpr float LOUD_THRESHOLDS[25] = { 50790.4f, 39321.6f, 30801.92f, 25886.72f, 23265.28f,
                                        21299.2f, 19333.12f, 17367.04f, 15892.48f, 14909.44f,
                                        13926.4f, 12943.36f, 11960.32f, 10977.28f, 9994.24f,
                                        9011.2f, 8028.16f, 7045.12f, 6062.08f, 5079.04f,
                                        4096.0f, 3112.96f, 2195.456f, 1507.328f, 917.504f };

// Descending: a level that reaches DOTS_BOUNDS[1] but not DOTS_BOUNDS[0] gives 15 - 1 = 14, and
// one below the last bound gives 2.
constexpr int DOTS_BOUNDS[13] = { 20675, 16422, 13045, 10362, 8230, 6538, 5193,
                                  4125, 3276, 2602, 2067, 1642, 1304 };

template <typename Fn>
void bindEntry (void* module, const char* name, Fn& out)
{
    out = module != nullptr ? reinterpret_cast<Fn> (platform::getLibraryEntry (module, name)) : nullptr;
}
}

CBeatAnalyzeLib::CBeatAnalyzeLib()
{
    bind (platform::executableFolder() + "/" + libraryFileName);
}

CBeatAnalyzeLib::CBeatAnalyzeLib (const std::string& libraryPath) { bind (libraryPath); }

void CBeatAnalyzeLib::bind (const std::string& libraryPath)
{
    // A failed load leaves module null, so every entry below is bound to null and isLoaded reports
    // false.
    module = platform::loadLibraryByPath (libraryPath);
    bindEntry (module, "BA_CreateVaried44k", BA_CreateVaried44k);
    bindEntry (module, "BA_CreateConst44k", BA_CreateConst44k);
    bindEntry (module, "BA_CreateVaried48k", BA_CreateVaried48k);
    bindEntry (module, "BA_CreateConst48k", BA_CreateConst48k);
    bindEntry (module, "BA_Release", BA_Release);
    bindEntry (module, "BA_SetSamplePre", BA_SetSamplePre);
    bindEntry (module, "BA_SetSample", BA_SetSample);
    bindEntry (module, "BA_GetBpm", BA_GetBpm);
    bindEntry (module, "BA_GetBeatNum", BA_GetBeatNum);
    bindEntry (module, "BA_GetBeatList", BA_GetBeatList);
    bindEntry (module, "BA_GetLoudWave", BA_GetLoudWave);
    bindEntry (module, "BA_GetDotsWave", BA_GetDotsWave);
    bindEntry (module, "BA_GetZoomWave", BA_GetZoomWave);
    bindEntry (module, "BA_GetMainKey", BA_GetMainKey);
    // Copied whether or not the library loaded, so loudLevelToHeight works without it.
    for (int i = 0; i < 25; ++i)
        loudThresholds[i] = LOUD_THRESHOLDS[i];
}

CBeatAnalyzeLib::~CBeatAnalyzeLib()
{
    platform::freeLibraryHandle (module);
    module = nullptr;
    BA_CreateVaried44k = BA_CreateConst44k = BA_CreateVaried48k = BA_CreateConst48k = nullptr;
    BA_Release = nullptr;
    BA_SetSamplePre = BA_SetSample = nullptr;
    BA_GetBpm = BA_GetBeatNum = BA_GetMainKey = nullptr;
    BA_GetBeatList = nullptr;
    BA_GetLoudWave = nullptr;
    BA_GetDotsWave = nullptr;
    BA_GetZoomWave = nullptr;
    clearSingletonInstance();
}

int CBeatAnalyzeLib::loudLevelToHeight (float level) const
{
    // Negative levels count as zero, which falls below every compared threshold and ends at height
    // 2.
    const double l = level > 0.0f ? static_cast<double> (level) : 0.0;
    // The first threshold reached sets the height: a level of 21299.2 first reaches index 5 and
    // gives 25 - 5 = 20.
    for (int i = 0; i < 23; ++i)
        if (l >= static_cast<double> (loudThresholds[i]))
            return 25 - i;
    return 2;
}

int CBeatAnalyzeLib::dotsLevelToHeight (int level, int keepZero)
{
    // With keepZero set, zero goes through the bounds like any other level and gives 2.
    if (level == 0 && keepZero == 0)
        return 1;
    for (int i = 0; i < 13; ++i)
        if (level >= DOTS_BOUNDS[i])
            return 15 - i;
    return 2;
}
}
