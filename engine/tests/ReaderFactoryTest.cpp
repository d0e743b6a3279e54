/*
 * Checks how SharedFileReader and ReaderOwner pick and set up a reader for a file. The final
 * extension of the name chooses the reader class, the content must then open with that reader, and
 * a converter is put in front only when the target rate differs from the file's. Other tests cover
 * beat grids, which are copied on open and swapped in from a pending slot at commit, files whose
 * decoder library failed to load, and compressed-audio readers that must give the same frames
 * however the reads jump about.
 */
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

TEST (ReaderFactory, ChoosesTheReaderByTheEndingOfTheName)
{
    // Loads the decoder libraries so the MP3 and AAC cases can open.
    ensureDecoders();
    tvtest::TempFolder dir;
    struct Case
    {
        std::string name;
        const char* source;
        bool opens;
        int kind; // 0 WAV, 1 AIFF, 2 MP3, 3 AAC, 4 MP4
    };
    // Matching ignores case and uses only the last extension. A missing or unknown extension, or
    // content that does not fit the chosen reader, leaves the file closed. Both .mp4 and .m4a
    // choose the MP4 reader.
    const Case cases[] = {
        { "a.WAV", "tone44.wav", true, 0 },         { "a.Mp3", "cbr_info.mp3", true, 2 },
        { "a.mp3.bak", "cbr_info.mp3", false, 0 },  { "a.aac", "stereo.aac", true, 3 },
        { "a.M4A", "stereo.m4a", true, 4 },         { "a.mp4", "stereo.m4a", true, 4 },
        { "a.aif", "s16.aiff", true, 1 },           { "a.AIFF", "s16.aiff", true, 1 },
        { "a.flac", "tone44.wav", false, 0 },       { "a", "tone44.wav", false, 0 },
        { "wav_named.mp3", "tone44.wav", false, 0 }, // the content must fit the reader the name chose
        { "aac_named.m4a", "stereo.aac", false, 0 },
    };
    for (const auto& c : cases)
    {
        const auto path = copyFixture (dir, c.source, c.name);
        ASSERT_FALSE (path.empty());
        common::SharedFileReader f;
        ASSERT_EQ (c.opens, f.open (path, 0, nullptr, 0)) << c.name;
        if (! c.opens)
        {
            // A failed open leaves no reader behind.
            EXPECT_EQ (nullptr, f.getReader()) << c.name;
            continue;
        }
        auto* r = f.getReader();
        const bool kindMatches = (c.kind == 0 && dynamic_cast<common::FileReadWav*> (r) != nullptr)
                              || (c.kind == 1 && dynamic_cast<common::FileReadAiff*> (r) != nullptr)
                              || (c.kind == 2 && dynamic_cast<common::FileReadMp3*> (r) != nullptr)
                              || (c.kind == 3 && dynamic_cast<common::FileReadAac*> (r) != nullptr)
                              || (c.kind == 4 && dynamic_cast<common::FileReadMp4*> (r) != nullptr);
        EXPECT_TRUE (kindMatches) << c.name;
        EXPECT_GT (r->getTotalFrames(), 80000u) << c.name;
        EXPECT_EQ (path, f.getPath().toStdString());
    }
}

TEST (ReaderFactory, AddsAConverterOnlyForAnotherRate)
{
    tvtest::TempFolder dir;
    const auto wav = fixture ("tone44.wav");
    ASSERT_FALSE (wav.empty());
    for (int target : { 0, 44100, 48000 })
    {
        // A target of 0 keeps the file's rate and 44100 equals it, so neither gets a converter;
        // only 48000 does.
        common::ReaderOwner owner (target);
        ASSERT_TRUE (owner.openFile (wav));
        const bool converted = owner.getSharedFile()->getConverter() != nullptr;
        EXPECT_EQ (target == 48000, converted) << target;
        EXPECT_EQ (44100, owner.getSampleRate());
        EXPECT_EQ (target == 0 ? 44100 : target, owner.getTargetSampleRate());
        // With conversion the length scales by the rate ratio: 88200 x 48000 / 44100 = 96000
        // frames; otherwise it stays at the file's 88200.
        EXPECT_EQ (target == 48000 ? 96000u : 88200u, owner.getTotalFrames()) << target;
        EXPECT_EQ (16, owner.getBitsPerSample());
        // Bit rate comes from the source, not the target: 44100 x 16 bits x 2 channels = 1411200.
        EXPECT_EQ (44100 * 16 * 2, owner.getBitRate());
    }
    // A file that does not exist: openFile fails and every size reads as zero.
    common::ReaderOwner missing;
    EXPECT_FALSE (missing.openFile (dir.file ("none.wav")));
    EXPECT_FALSE (missing.isOpen());
    EXPECT_EQ (0u, missing.getTotalFrames());
    EXPECT_EQ (0, missing.getBitRate());
}

TEST (ReaderFactory, BeatGridsAreCopiedAndPendingGridsSwapInAtCommit)
{
    const auto wav = fixture ("tone44.wav");
    ASSERT_FALSE (wav.empty());
    // Entries are brace-initialized in field order; the checks below read the second field as
    // tempo and the third as time.
    db::BeatGridEntry beats[3] = { { 1, 12800, 0 }, { 2, 12800, 468 }, { 3, 12800, 937 } };
    common::SharedFileReader f;
    // The count 3 tells open how many entries to take; the last argument 0 keeps the file's rate.
    ASSERT_TRUE (f.open (wav, 3, beats, 0));
    beats[1].time = 9999; // the grid holds its own copy
    auto grid = f.getBeatGrid();
    ASSERT_TRUE (grid != nullptr);
    ASSERT_EQ (3, grid->getCount());
    EXPECT_EQ (468u, grid->getEntries()[1].time);

    const db::BeatGridEntry first[1] = { { 1, 12000, 10 } };
    const db::BeatGridEntry second[2] = { { 1, 13000, 20 }, { 2, 13000, 480 } };
    // Each call replaces the pending grid, so only the second one remains; a null list is dropped
    // whatever count comes with it.
    f.setPendingBeatGrid (first, 1);
    f.setPendingBeatGrid (second, 2);
    f.setPendingBeatGrid (nullptr, 5); // ignored
    EXPECT_EQ (3, f.getBeatGrid()->getCount()) << "nothing changes before the commit";
    // Commit moves the pending grid into place and clears the pending slot.
    f.commitPendingBeatGrid();
    ASSERT_EQ (2, f.getBeatGrid()->getCount());
    EXPECT_EQ (13000, f.getBeatGrid()->getEntries()[0].tempo);
    EXPECT_TRUE (f.getPendingBeatGrid() == nullptr);
    EXPECT_EQ (3, grid->getCount()) << "a reference taken before stays valid";
}

TEST (ReaderFactory, AMissingDecoderFailsOnlyItsFileTypes)
{
    ensureDecoders();
    struct
    {
        std::string wav = fixture ("tone44.wav"), aiff = fixture ("s16.aiff"), mp3 = fixture ("cbr_info.mp3"),
                    aac = fixture ("stereo.aac"), m4a = fixture ("stereo.m4a");
    } fx;
    ASSERT_FALSE (fx.wav.empty() || fx.aiff.empty() || fx.mp3.empty() || fx.aac.empty() || fx.m4a.empty());
    auto& mp3Lib = common::Mpg123DynamicLibraryHandle::instance();
    auto& aacLib = common::FaadDynamicLibraryHandle::instance();
    // Load counts are saved before anything is released, so each library can be released to zero
    // now and acquired back to the same count at the end, leaving later tests as they found it.
    const int mp3Count = mp3Lib.getLoadCount(), aacCount = aacLib.getLoadCount();
    // Unload both, then load under names that do not exist.
    for (int i = 0; i < mp3Count; ++i)
        mp3Lib.release();
    for (int i = 0; i < aacCount; ++i)
        aacLib.release();
    // With both file names overridden to names that do not exist, acquireDecoderLibraries runs but
    // neither library loads.
    platform::overrideDecoderLibraryFileName (platform::DecoderLibrary::mpg123, "libmpg123-missing.so.0");
    platform::overrideDecoderLibraryFileName (platform::DecoderLibrary::faad, "libfaad-missing.so.2");
    common::acquireDecoderLibraries();
    EXPECT_FALSE (mp3Lib.isLoaded());
    EXPECT_FALSE (aacLib.isLoaded());
    {
        common::SharedFileReader wav, aiff, mp3, aac, m4a;
        // WAV and AIFF need no decoder library, so they still open; MP3, AAC and MP4 do not.
        EXPECT_TRUE (wav.open (fx.wav, 0, nullptr, 0));
        EXPECT_TRUE (aiff.open (fx.aiff, 0, nullptr, 48000)) << "converted PCM needs no decoder";
        EXPECT_FALSE (mp3.open (fx.mp3, 0, nullptr, 0));
        EXPECT_FALSE (aac.open (fx.aac, 0, nullptr, 0));
        EXPECT_FALSE (m4a.open (fx.m4a, 0, nullptr, 0));
    }
    // Only the MP3 decoder missing: AAC files open again.
    common::releaseDecoderLibraries();
    // An empty name clears the faad override, so the next acquire can load the AAC library again
    // while the mpg123 name still points at a missing file.
    platform::overrideDecoderLibraryFileName (platform::DecoderLibrary::faad, "");
    common::acquireDecoderLibraries();
    {
        common::SharedFileReader mp3, aac, m4a;
        EXPECT_FALSE (mp3.open (fx.mp3, 0, nullptr, 0));
        EXPECT_TRUE (aac.open (fx.aac, 0, nullptr, 0));
        EXPECT_TRUE (m4a.open (fx.m4a, 0, nullptr, 0));
    }
    // Releases both again before clearing the mpg123 override, then restores each saved load count
    // one acquire at a time.
    common::releaseDecoderLibraries();
    platform::overrideDecoderLibraryFileName (platform::DecoderLibrary::mpg123, "");
    for (int i = 0; i < mp3Count; ++i)
        mp3Lib.acquire();
    for (int i = 0; i < aacCount; ++i)
        aacLib.acquire();
    common::SharedFileReader mp3;
    // With the real names back, an MP3 file opens again.
    EXPECT_TRUE (mp3.open (fx.mp3, 0, nullptr, 0));
}

TEST (DecodedReaders, EveryReadStartsOnItsFrame)
{
    // Reads that jump about must give the frames of one sequential decode: again from 0 (a seek
    // with the pre-roll clamped at block 0), into the block after the one in hand (no seek is
    // needed, but the rest of the block in hand must be skipped), far ahead and back (a seek),
    // and past the end (zeros).
    ensureDecoders();
    for (const char* name : { "cbr_info.mp3", "cbr_bare.mp3", "vbr_xing.mp3", "mono_mpeg2.mp3", "stereo.aac", "stereo.m4a" })
    {
        SCOPED_TRACE (name);
        const auto path = fixture (name);
        ASSERT_FALSE (path.empty());
        common::SharedFileReader f;
        ASSERT_TRUE (f.open (path, 0, nullptr, 0));
        auto* r = dynamic_cast<common::AbstractFileReadDec*> (f.getReader());
        ASSERT_NE (nullptr, r);
        const uint32_t total = r->getTotalFrames(), block = r->getFramesPerBlock();
        // seq is the whole file decoded in order from frame 0; every read below is compared with
        // it frame by frame.
        const auto seq = decodeAll (*r);

        // Both kinds of decoder are met: the MP3 decoder hands out each block one block late,
        // the AAC decoder at once, so "the block the sequential decode reaches next" is one
        // block further on for MP3. Reads starting in the first 20 blocks restart the decoder
        // from block 0, as the sequential pass did, and give exactly its frames; later ones
        // restart with a pre-roll and agree within one 16-bit step.
        struct Read
        {
            uint32_t at, count;
        };
        // Order matters, since each read starts from where the previous one left the decoder. The
        // second read at 0 forces a restart, 3 x block + 7 enters the block after the one in hand,
        // 60 x block + 5 jumps far ahead, and total - 500 ends 100 frames before the end.
        const Read reads[] = {
            { 0, 1000 },                 { 0, 1000 },                 { 2 * block + 100, 500 },
            { 3 * block + 7, 300 },      { 5 * block + 50, 200 },     { 6 * block + 10, 2 * block },
            { 8 * block + 3, 100 },      { 12 * block + 1, 300 },     { 14 * block + 2, 100 },
            { 60 * block + 5, 800 },     { 61 * block + 900, 300 },   { 63 * block + 20, 300 },
            { total - 500, 400 },
        };
        for (const auto& rd : reads)
        {
            std::vector<EngineFrame> part (rd.count);
            r->read (rd.at, part.data(), rd.count);
            // Reads before block 20 must match exactly; later ones may differ by one 16-bit step
            // of 1/32768, with a little slack.
            const float tolerance = rd.at < 20 * block ? 0.0f : 1.01f / 32768;
            for (uint32_t i = 0; i < rd.count; ++i)
                for (int lane : { 0, 1 })
                    ASSERT_NEAR (seq[rd.at + i].v[lane], part[i].v[lane], tolerance)
                        << "read at " << rd.at << " frame " << i << " lane " << lane;
        }
        // Filled with ones, so a read past the end that wrote nothing would be caught.
        std::vector<EngineFrame> tail (100, EngineFrame { { 1, 1, 1, 1 } });
        r->read (total + 10, tail.data(), 100);
        for (const auto& fr : tail)
            ASSERT_EQ (0.0f, fr.v[0]);
    }
}
