// The binding loads the real libPulsekit.so from the test program's folder, as the main program
// loads it from its own.
#include "analysis/binding/CBeatAnalyzeLib.h"
#include "platform/SharedLibrary.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

namespace
{
using analyzer::CBeatAnalyzeLib;

/** Stereo kick drum at 120 BPM: a decaying 60 Hz burst on every beat. */
void makeKicks (int rate, int seconds, std::vector<float>& left, std::vector<float>& right)
{
    // At 44100 Hz for 20 s this is 882000 frames; a beat of rate/2 starts a kick every half
    // second, which is 120 per minute and 40 kicks in all.
    const int frames = rate * seconds;
    left.assign ((size_t) frames, 0.0f);
    const int beat = rate / 2;
    for (int start = 0; start < frames; start += beat)
        for (int i = 0; i < rate / 8 && start + i < frames; ++i)
        {
            const double t = (double) i / rate;
            // t is seconds since the burst began; the peak of 20000 falls by e^(-30t), to about
            // 470 by the burst's end at 0.125 s.
            left[(size_t) (start + i)] = (float) (20000.0 * std::exp (-t * 30.0) * std::sin (2.0 * M_PI * 60.0 * t));
        }
    // Both channels carry the same signal.
    right = left;
}

TEST (CBeatAnalyzeLib, LoudLevelsBecomeHeightsAtTheThresholds)
{
    // A fresh instance rather than the singleton, since loudLevelToHeight is an instance method
    // here.
    CBeatAnalyzeLib lib (platform::executableFolder() + "/" + CBeatAnalyzeLib::libraryFileName);
    const struct
    {
        float level;
        int height;
    } cases[] = {
        { 4096.0f, 5 },
        { 4095.99f, 4 },
        { 50790.4f, 25 },
        { 60000.0f, 25 },
        { 50790.0f, 24 },
        { 0.0f, 2 },
        { -100.0f, 2 },
        { 2195.4f, 2 },
        { 2195.456f, 3 },
        { 15892.48f, 17 },
        { 15892.0f, 16 },
        { 9011.2f, 10 },
        { 1507.328f, 2 },
        { 917.504f, 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lib.loudLevelToHeight (c.level), c.height) << c.level;
}

TEST (CBeatAnalyzeLib, DotsLevelsBecomeHeightsAtTheBounds)
{
    // dotsLevelToHeight is static, so no library is needed. keepZero only matters at level 0,
    // where it turns 1 into 2; heights stop at 15 from 20675 up.
    const struct
    {
        int level, keepZero, height;
    } cases[] = {
        { 0, 0, 1 },
        { 0, 1, 2 },
        { -5, 0, 2 },
        { 1, 0, 2 },
        { 1303, 0, 2 },
        { 1304, 0, 3 },
        { 5193, 0, 9 },
        { 5192, 0, 8 },
        { 20674, 0, 14 },
        { 20675, 0, 15 },
        { 40000, 0, 15 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (CBeatAnalyzeLib::dotsLevelToHeight (c.level, c.keepZero), c.height) << c.level;
}

TEST (CBeatAnalyzeLib, MissingLibraryLeavesEveryEntryNull)
{
    tvtest::TempFolder dir;
    // The name points into an empty temporary folder, so there is no file to load.
    CBeatAnalyzeLib lib (dir.file (CBeatAnalyzeLib::libraryFileName));
    EXPECT_FALSE (lib.isLoaded());
    // All fourteen entry points are cast to void* so that one loop can check each is null.
    const void* entries[] = { (void*) lib.BA_CreateVaried44k, (void*) lib.BA_CreateConst44k, (void*) lib.BA_CreateVaried48k,
                              (void*) lib.BA_CreateConst48k, (void*) lib.BA_Release, (void*) lib.BA_SetSamplePre,
                              (void*) lib.BA_SetSample, (void*) lib.BA_GetBpm, (void*) lib.BA_GetBeatNum,
                              (void*) lib.BA_GetBeatList, (void*) lib.BA_GetLoudWave, (void*) lib.BA_GetDotsWave,
                              (void*) lib.BA_GetZoomWave, (void*) lib.BA_GetMainKey };
    for (const void* e : entries)
        EXPECT_EQ (e, nullptr);
    // The conversions need no library.
    EXPECT_EQ (lib.loudLevelToHeight (4096.0f), 5);
}

TEST (CBeatAnalyzeLib, SomethingThatIsNotALibraryIsNotLoaded)
{
    tvtest::TempFolder dir;
    // Text under the library's file name makes the load fail on the file's contents rather than
    // its absence.
    std::ofstream (dir.file ("libPulsekit.so")) << "not an ELF file";
    CBeatAnalyzeLib lib (dir.file ("libPulsekit.so"));
    EXPECT_FALSE (lib.isLoaded());
    EXPECT_EQ (lib.BA_GetBpm, nullptr);
}

TEST (CBeatAnalyzeLib, SingletonBindsEveryEntryAndAnalysesAGeneratedTrack)
{
    auto* lib = CBeatAnalyzeLib::getInstance();
    ASSERT_NE (lib, nullptr);
    EXPECT_EQ (CBeatAnalyzeLib::getInstance(), lib);
    ASSERT_TRUE (lib->isLoaded());
    ASSERT_NE (lib->BA_CreateConst44k, nullptr);
    ASSERT_NE (lib->BA_CreateVaried44k, nullptr);
    ASSERT_NE (lib->BA_CreateConst48k, nullptr);
    ASSERT_NE (lib->BA_CreateVaried48k, nullptr);
    ASSERT_NE (lib->BA_GetMainKey, nullptr);

    constexpr int rate = 44100;
    std::vector<float> l, r;
    makeKicks (rate, 20, l, r);
    const int frames = (int) l.size();
    // The constant 44.1 kHz variant is given the whole frame count before any samples are fed.
    BA_Handle h = lib->BA_CreateConst44k (frames, 32, 1, 1, 1);
    ASSERT_NE (h, nullptr);
    // The whole track is fed twice in 4096-frame blocks, first to BA_SetSamplePre and then to
    // BA_SetSample; the last block is 882000 - 215 × 4096 = 1360 frames.
    for (int pass = 0; pass < 2; ++pass)
        for (int at = 0; at < frames; at += 4096)
        {
            const int n = std::min (4096, frames - at);
            (pass == 0 ? lib->BA_SetSamplePre : lib->BA_SetSample) (h, l.data() + at, r.data() + at, n);
        }

    // The 120 BPM track is expected to read as 12000 with a tolerance of 50.
    EXPECT_NEAR (lib->BA_GetBpm (h), 12000, 50);
    const int beats = lib->BA_GetBeatNum (h);
    EXPECT_NEAR (beats, 40, 3);
    // Clamping at zero keeps a negative count from turning into a huge size_t.
    std::vector<BA_BeatEntry> list ((size_t) std::max (beats, 0));
    lib->BA_GetBeatList (h, list.data());
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_GT (list[i].position, list[i - 1].position);

    BA_LoudEntry loud[400];
    EXPECT_EQ (lib->BA_GetLoudWave (h, loud, 0), 400);
    int tallest = 0;
    for (const auto& e : loud)
        tallest = std::max (tallest, lib->loudLevelToHeight (e.level));
    // A height above 2 shows that some loud entry rose above the floor height seen for small
    // levels.
    EXPECT_GT (tallest, 2);
    BA_DotsEntry dots[100];
    EXPECT_EQ (lib->BA_GetDotsWave (h, dots, 0), 100);
    const int zoom = lib->BA_GetZoomWave (h, nullptr);
    // With a null buffer the call is expected to give about 150 entries per second of audio: 3000
    // for 20 s, within 150.
    EXPECT_NEAR (zoom, 20 * 150, 150);
    const int key = lib->BA_GetMainKey (h);
    EXPECT_GE (key, 0);
    EXPECT_LT (key, 24);
    // Each handle from a create call is given back through BA_Release.
    lib->BA_Release (h);
}

TEST (CBeatAnalyzeLib, DeletedSingletonIsMadeAgainOnTheNextCall)
{
    auto* first = CBeatAnalyzeLib::getInstance();
    ASSERT_NE (first, nullptr);
    CBeatAnalyzeLib::deleteInstance();
    // After deleteInstance, the next getInstance builds and loads a new instance; first may no
    // longer be used.
    auto* again = CBeatAnalyzeLib::getInstance();
    ASSERT_NE (again, nullptr);
    EXPECT_TRUE (again->isLoaded());
    EXPECT_NE (again->BA_GetBpm, nullptr);
}
}
