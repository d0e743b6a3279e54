#include "engine/reader/DynamicLibraryHandle.h"
#include "engine/reader/FileReadAac.h"
#include "engine/reader/FileReadMp4.h"
#include "engine/reader/FileReadMp3.h"
#include "engine/reader/FileReadAiff.h"
#include "engine/reader/FileReadWav.h"
#include "engine/reader/ReaderOwner.h"
#include "engine/reader/SampleRateConverter.h"
#include "engine/reader/SharedFileReader.h"
#include "engine/tests/FixtureTools.h"
#include "platform/SharedLibrary.h"

using namespace enginetest;

namespace
{
/** One short fixture of every supported type, made once per test. */
struct FormatFixtures
{
    tvtest::TempFolder dir;
    std::string wav, mp3, aac, m4a;

    FormatFixtures()
    {
        wav = makeToneWav (dir, "tone.wav", 44100, 2, 1.0);
        mp3 = dir.file ("tone.mp3");
        aac = dir.file ("tone.aac");
        m4a = dir.file ("tone.m4a");
        runTool ({ "lame", "--quiet", "-b", "128", wav.c_str(), mp3.c_str() });
        runTool ({ "ffmpeg", "-v", "error", "-y", "-i", wav.c_str(), "-c:a", "aac", "-f", "adts", aac.c_str() });
        runTool ({ "ffmpeg", "-v", "error", "-y", "-i", wav.c_str(), "-c:a", "aac", m4a.c_str() });
    }

    /** A copy of a fixture under another name. */
    std::string copyAs (const std::string& from, const std::string& name) const
    {
        const auto to = dir.file (name);
        juce::File (from).copyFileTo (juce::File (to));
        return to;
    }
};
}

TEST (ReaderFactory, ChoosesTheReaderByTheEndingOfTheName)
{
    REQUIRE_TOOL ("lame");
    REQUIRE_TOOL ("ffmpeg");
    ensureDecoders();
    FormatFixtures fx;
    struct Case
    {
        std::string name;
        const std::string* source;
        bool opens;
        int kind; // 0 WAV, 1 AIFF, 2 MP3, 3 AAC, 4 MP4
    };
    const Case cases[] = {
        { "a.WAV", &fx.wav, true, 0 },      { "a.Mp3", &fx.mp3, true, 2 },    { "a.mp3.bak", &fx.mp3, false, 0 },
        { "a.aac", &fx.aac, true, 3 },      { "a.M4A", &fx.m4a, true, 4 },    { "a.mp4", &fx.m4a, true, 4 },
        { "a.flac", &fx.wav, false, 0 },    { "a", &fx.wav, false, 0 },
        { "wav_named.mp3", &fx.wav, false, 0 }, // the content must fit the reader the name chose
    };
    for (const auto& c : cases)
    {
        const auto path = fx.copyAs (*c.source, c.name);
        common::SharedFileReader f;
        ASSERT_EQ (c.opens, f.open (path, 0, nullptr, 0)) << c.name;
        if (! c.opens)
        {
            EXPECT_EQ (nullptr, f.getReader()) << c.name;
            continue;
        }
        auto* r = f.getReader();
        const bool kindMatches = (c.kind == 0 && dynamic_cast<common::FileReadWav*> (r) != nullptr)
                              || (c.kind == 2 && dynamic_cast<common::FileReadMp3*> (r) != nullptr)
                              || (c.kind == 3 && dynamic_cast<common::FileReadAac*> (r) != nullptr)
                              || (c.kind == 4 && dynamic_cast<common::FileReadMp4*> (r) != nullptr);
        EXPECT_TRUE (kindMatches) << c.name;
        EXPECT_GT (r->getTotalFrames(), 40000u) << c.name;
    }
    // ".AIF" and ".AIFF" both choose the AIFF reader.
    for (const char* name : { "b.aif", "b.AIFF" })
    {
        const auto path = fx.dir.file (name);
        ASSERT_TRUE (runTool ({ "sox", fx.wav.c_str(), path.c_str() }));
        common::SharedFileReader f;
        ASSERT_TRUE (f.open (path, 0, nullptr, 0)) << name;
        EXPECT_NE (nullptr, dynamic_cast<common::FileReadAiff*> (f.getReader())) << name;
    }
}

TEST (ReaderFactory, AddsAConverterOnlyForAnotherRate)
{
    REQUIRE_TOOL ("sox");
    tvtest::TempFolder dir;
    const auto wav = makeToneWav (dir, "t.wav", 44100, 2, 0.5);
    for (int target : { 0, 44100, 48000 })
    {
        common::ReaderOwner owner (target);
        ASSERT_TRUE (owner.openFile (wav));
        const bool converted = owner.getSharedFile()->getConverter() != nullptr;
        EXPECT_EQ (target == 48000, converted) << target;
        EXPECT_EQ (44100, owner.getSampleRate());
        EXPECT_EQ (target == 0 ? 44100 : target, owner.getTargetSampleRate());
        EXPECT_EQ (target == 48000 ? 24000u : 22050u, owner.getTotalFrames()) << target;
        EXPECT_EQ (16, owner.getBitsPerSample());
        EXPECT_EQ (44100 * 16 * 2, owner.getBitRate());
    }
    common::ReaderOwner missing;
    EXPECT_FALSE (missing.openFile (dir.file ("none.wav")));
    EXPECT_FALSE (missing.isOpen());
    EXPECT_EQ (0u, missing.getTotalFrames());
    EXPECT_EQ (0, missing.getBitRate());
}

TEST (ReaderFactory, BeatGridsAreCopiedAndPendingGridsSwapInAtCommit)
{
    REQUIRE_TOOL ("sox");
    tvtest::TempFolder dir;
    const auto wav = makeToneWav (dir, "t.wav", 44100, 2, 0.2);
    db::BeatGridEntry beats[3] = { { 1, 12800, 0 }, { 2, 12800, 468 }, { 3, 12800, 937 } };
    common::SharedFileReader f;
    ASSERT_TRUE (f.open (wav, 3, beats, 0));
    beats[1].time = 9999; // the grid holds its own copy
    auto grid = f.getBeatGrid();
    ASSERT_TRUE (grid != nullptr);
    ASSERT_EQ (3, grid->getCount());
    EXPECT_EQ (468u, grid->getEntries()[1].time);

    const db::BeatGridEntry first[1] = { { 1, 12000, 10 } };
    const db::BeatGridEntry second[2] = { { 1, 13000, 20 }, { 2, 13000, 480 } };
    f.setPendingBeatGrid (first, 1);
    f.setPendingBeatGrid (second, 2);
    f.setPendingBeatGrid (nullptr, 5); // ignored
    EXPECT_EQ (3, f.getBeatGrid()->getCount()) << "nothing changes before the commit";
    f.commitPendingBeatGrid();
    ASSERT_EQ (2, f.getBeatGrid()->getCount());
    EXPECT_EQ (13000, f.getBeatGrid()->getEntries()[0].tempo);
    EXPECT_TRUE (f.getPendingBeatGrid() == nullptr);
    EXPECT_EQ (3, grid->getCount()) << "a reference taken before stays valid";
}

TEST (ReaderFactory, AMissingDecoderFailsOnlyItsFileTypes)
{
    REQUIRE_TOOL ("lame");
    REQUIRE_TOOL ("ffmpeg");
    ensureDecoders();
    FormatFixtures fx;
    auto& mp3Lib = common::Mpg123DynamicLibraryHandle::instance();
    auto& aacLib = common::FaadDynamicLibraryHandle::instance();
    const int mp3Count = mp3Lib.getLoadCount(), aacCount = aacLib.getLoadCount();
    // Unload both, then load under names that do not exist.
    for (int i = 0; i < mp3Count; ++i)
        mp3Lib.release();
    for (int i = 0; i < aacCount; ++i)
        aacLib.release();
    platform::overrideDecoderLibraryFileName (platform::DecoderLibrary::mpg123, "libmpg123-missing.so.0");
    platform::overrideDecoderLibraryFileName (platform::DecoderLibrary::faad, "libfaad-missing.so.2");
    common::acquireDecoderLibraries();
    EXPECT_FALSE (mp3Lib.isLoaded());
    EXPECT_FALSE (aacLib.isLoaded());
    {
        common::SharedFileReader wav, mp3, aac, m4a;
        EXPECT_TRUE (wav.open (fx.wav, 0, nullptr, 0));
        EXPECT_FALSE (mp3.open (fx.mp3, 0, nullptr, 0));
        EXPECT_FALSE (aac.open (fx.aac, 0, nullptr, 0));
        EXPECT_FALSE (m4a.open (fx.m4a, 0, nullptr, 0));
    }
    // Only the MP3 decoder missing: AAC files open again.
    common::releaseDecoderLibraries();
    platform::overrideDecoderLibraryFileName (platform::DecoderLibrary::faad, "");
    common::acquireDecoderLibraries();
    {
        common::SharedFileReader mp3, aac;
        EXPECT_FALSE (mp3.open (fx.mp3, 0, nullptr, 0));
        EXPECT_TRUE (aac.open (fx.aac, 0, nullptr, 0));
    }
    common::releaseDecoderLibraries();
    platform::overrideDecoderLibraryFileName (platform::DecoderLibrary::mpg123, "");
    for (int i = 0; i < mp3Count; ++i)
        mp3Lib.acquire();
    for (int i = 0; i < aacCount; ++i)
        aacLib.acquire();
    common::SharedFileReader mp3;
    EXPECT_TRUE (mp3.open (fx.mp3, 0, nullptr, 0));
}

TEST (DecodedReaders, ReadingFromZeroTwiceAndBeyondTheEnd)
{
    REQUIRE_TOOL ("lame");
    ensureDecoders();
    FormatFixtures fx;
    common::SharedFileReader f;
    ASSERT_TRUE (f.open (fx.mp3, 0, nullptr, 0));
    auto* r = f.getReader();
    std::vector<EngineFrame> a (5000), b (5000);
    r->read (0, a.data(), 5000);
    r->read (0, b.data(), 5000); // a seek back to the start decodes the first blocks again
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (a[i].v[0], b[i].v[0]) << i;
    std::vector<EngineFrame> tail (100, EngineFrame { { 1, 1, 1, 1 } });
    r->read (r->getTotalFrames() + 10, tail.data(), 100);
    for (const auto& fr : tail)
        ASSERT_EQ (0.0f, fr.v[0]);
}
