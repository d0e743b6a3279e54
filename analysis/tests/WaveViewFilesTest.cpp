/*
 * Exercises the wave view file layer by writing analysis files through AnalyzeFileCodec from a
 * known MusicAnalyzeData and reading them back with readWavePreviewFromAnlz and
 * readBeatInfoFromAnlz. Copies of those files are cut short or patched byte by byte to show how
 * damaged input is refused. Song information files are round-tripped through writeSongInfoFile and
 * readSongInfoFile. The WaveData cases pin down how getValue maps index, type and which onto
 * stored arrays and zoom points, how WaveZoom::prepare refuses bad facts, and when
 * loadWaveDataZoom calls its lookup and builder.
 */
#include "analysis/files/AnalyzeFileCodec.h"
#include "analysis/files/MusicAnalyzeData.h"
#include "analysis/tests/AnlzTestBytes.h"
#include "analysis/waveviews/WaveData.h"
#include "analysis/waveviews/WaveViewFiles.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstring>

using namespace djplay;

namespace
{
// A .dat written by the analysis file layer, with a known preview and beat grid.
analyzer::MusicAnalyzeData makeDat (const std::string& path)
{
    auto d = analyzer::MusicAnalyzeData::makeNew (juce::String (path));
    d.wavePreview.points.resize (400);
    for (int i = 0; i < 400; ++i)
        d.wavePreview.points[(size_t) i] = uint8_t ((i % 8) * 32 + (i % 32));
    d.beatGrid.beats = { { 1, 12000, 0 }, { 2, 12000, 500 }, { 3, 12050, 1000 }, { 4, 12100, 1498 } };
    d.beatGrid.beatCount = 4;
    return d;
}

void writeDat (analyzer::MusicAnalyzeData& d)
{
    // The codec needs a caller-supplied scratch buffer of WORK_BUFFER_SIZE bytes; a result of 0 is
    // what the tests treat as a written file.
    uint8_t work[analyzer::AnalyzeFileCodec::WORK_BUFFER_SIZE];
    ASSERT_EQ (analyzer::AnalyzeFileCodec::write (d, false, work), 0);
}

std::vector<uint8_t> readBytes (const std::string& path)
{
    juce::MemoryBlock block;
    juce::File (path).loadFileAsData (block);
    const auto* p = static_cast<const uint8_t*> (block.getData());
    return std::vector<uint8_t> (p, p + block.getSize());
}

// Returns the offset of the first four-byte match of tag, or bytes.size() when there is none, so
// callers compare the result with the size before using it.
size_t offsetOf (const std::vector<uint8_t>& bytes, const char* tag)
{
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp (bytes.data() + i, tag, 4) == 0)
            return i;
    return bytes.size();
}

std::string text (const std::unique_ptr<char[]>& t) { return t ? std::string (t.get()) : std::string ("<none>"); }
}

TEST (WaveViewFiles, PreviewAndBeatsComeFromAnAnalysisFile)
{
    const tvtest::TempFolder dir;
    const auto path = dir.file ("track.dat");
    auto d = makeDat (path);
    writeDat (d);
    tvtest::saveArtifact (path);

    const auto points = readWavePreviewFromAnlz (juce::String (path));
    ASSERT_EQ (points.size(), 400u);
    for (int i = 0; i < 400; ++i)
    {
        EXPECT_EQ (points[(size_t) i].colour, i % 8) << i;
        EXPECT_EQ (points[(size_t) i].height, i % 32) << i;
    }

    const auto beats = readBeatInfoFromAnlz (juce::String (path));
    ASSERT_NE (beats, nullptr);
    ASSERT_EQ (beats->getNumBeats(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (beats->getBeats()[i].beatNumber, d.beatGrid.beats[(size_t) i].beatNumber);
        EXPECT_EQ (beats->getBeats()[i].tempo, d.beatGrid.beats[(size_t) i].tempo);
        EXPECT_EQ (beats->getBeats()[i].time, d.beatGrid.beats[(size_t) i].time);
    }
}

TEST (WaveViewFiles, FirstTwavBytesWinEvenInsideAnotherSection)
{
    // The seek index (before the real preview) carries "TWAV" and, 20 bytes on, 400 bytes of 0xE5.
    const tvtest::TempFolder dir;
    const auto path = dir.file ("decoy.dat");
    auto d = makeDat (path);
    d.seekIndex.index[0] = 0x54574156; // "TWAV"
    for (int i = 5; i < 105; ++i)
        d.seekIndex.index[(size_t) i] = 0xE5E5E5E5;
    writeDat (d);
    // The reader takes the first TWAV bytes in the file even though they sit inside the seek
    // index, so every point comes from the planted bytes: 0xE5 = 7 * 32 + 5 gives colour 7 and
    // height 5.
    const auto points = readWavePreviewFromAnlz (juce::String (path));
    for (const auto& p : points)
    {
        EXPECT_EQ (p.colour, 7);
        EXPECT_EQ (p.height, 5);
    }
}

TEST (WaveViewFiles, DamagedOrMissingFilesAreRefused)
{
    const tvtest::TempFolder dir;
    const auto good = dir.file ("good.dat");
    auto d = makeDat (good);
    writeDat (d);
    const auto bytes = readBytes (good);
    // The cases below are built relative to these offsets; the grid must come before the preview
    // for the cuts to mean what their names say.
    const auto twav = offsetOf (bytes, "TWAV");
    const auto tqtz = offsetOf (bytes, "TQTZ");
    ASSERT_LT (twav, bytes.size());
    ASSERT_LT (tqtz, twav);

    // previewZero expects all 400 preview points to be zero; beats is the expected beat count.
    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
        bool previewZero;
        int beats; // -1: none
    };
    // The preview starts 20 bytes after TWAV and needs 400 bytes, so twav + 20 + 399 is one byte
    // short; the count sits at tqtz + 20 to tqtz + 23 and 8-byte beats start at tqtz + 24, so tqtz
    // + 24 + 16 + 5 holds two whole beats and part of a third.
    std::vector<Case> cases = {
        { "empty", {}, true, -1 },
        { "no tags", std::vector<uint8_t> (3000, 0x41), true, -1 },
        { "cut inside the preview", std::vector<uint8_t> (bytes.begin(), bytes.begin() + long (twav + 20 + 399)), true, 4 },
        { "cut inside the grid header", std::vector<uint8_t> (bytes.begin(), bytes.begin() + long (tqtz + 23)), true, -1 },
        { "cut after two beats", std::vector<uint8_t> (bytes.begin(), bytes.begin() + long (tqtz + 24 + 16 + 5)), true, 2 },
        { "tag at the very end", anlztest::Bytes().zeros (10).tag ("TQTZ").data, true, -1 },
    };
    // A count that claims far more beats than the file holds, and one of 0.
    auto huge = bytes;
    // A count of 0xFFFFFFFF: only as many 8-byte beats as fit between tqtz + 24 and the end of the
    // file are kept, and the preview stays readable.
    huge[tqtz + 20] = 0xFF, huge[tqtz + 21] = 0xFF, huge[tqtz + 22] = 0xFF, huge[tqtz + 23] = 0xFF;
    cases.push_back ({ "count beyond the file", huge, false, int ((bytes.size() - tqtz - 24) / 8) });
    auto none = bytes;
    // A zero count still yields beat info, only with no beats.
    none[tqtz + 20] = none[tqtz + 21] = none[tqtz + 22] = none[tqtz + 23] = 0;
    cases.push_back ({ "count of zero", none, false, 0 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = dir.file ("case.dat");
        anlztest::writeFile (path, c.data);
        const auto points = readWavePreviewFromAnlz (juce::String (path));
        // Even an unreadable file gives 400 points, all zero, rather than an empty list.
        ASSERT_EQ (points.size(), 400u);
        bool allZero = true;
        for (const auto& p : points)
            allZero = allZero && p.colour == 0 && p.height == 0;
        EXPECT_EQ (allZero, c.previewZero);
        const auto beats = readBeatInfoFromAnlz (juce::String (path));
        if (c.beats < 0)
            EXPECT_EQ (beats, nullptr);
        else
        {
            ASSERT_NE (beats, nullptr);
            EXPECT_EQ (beats->getNumBeats(), c.beats);
            if (c.beats >= 2)
                EXPECT_EQ (beats->getBeats()[1].time, 500u);
        }
    }

    // A missing file and a folder behave like damaged ones: zero preview, no beat info.
    const auto missing = juce::String (dir.file ("missing.dat"));
    const auto points = readWavePreviewFromAnlz (missing);
    ASSERT_EQ (points.size(), 400u);
    for (const auto& p : points)
        EXPECT_TRUE (p.colour == 0 && p.height == 0);
    EXPECT_EQ (readBeatInfoFromAnlz (missing), nullptr);
    EXPECT_EQ (readBeatInfoFromAnlz (juce::String (dir.path())), nullptr); // a folder
}

TEST (WaveViewFiles, SongInformationWrittenIsReadBack)
{
    const tvtest::TempFolder dir;
    const auto path = dir.file ("track.xml");
    // writeSongInfoFile writes fixed values of its own; the checks below are those values as read
    // back, with no artwork and an empty audio path.
    ASSERT_TRUE (writeSongInfoFile (juce::String (path)));
    tvtest::saveArtifact (path);
    const auto info = readSongInfoFile (juce::String (path));
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (text (info->songName), "Song Name");
    EXPECT_EQ (text (info->artistName), "Artist Name");
    EXPECT_EQ (text (info->albumName), "Album Name");
    EXPECT_EQ (text (info->artworkPath), "<none>");
    EXPECT_FLOAT_EQ (info->bpm, 100.0f);
    EXPECT_EQ (info->songTime, 12345);
    EXPECT_TRUE (info->audioPath.isEmpty());
}

TEST (WaveViewFiles, SongInformationTakesWhatTheFileHolds)
{
    const tvtest::TempFolder dir;
    const auto path = dir.file ("other.xml");
    {
        const juce::PropertiesFile::Options options;
        juce::PropertiesFile props (juce::File (path), options);
        // Artist and album are left out to show that absent keys read back as null.
        props.setValue ("SongName", juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 Nacht")));
        props.setValue ("SongBpm", 127.5);
        props.setValue ("SongTime", 301);
        props.setValue ("Artwork", "/art/cover.jpg");
        ASSERT_TRUE (props.saveIfNeeded());
    }
    const auto info = readSongInfoFile (juce::String (path));
    EXPECT_EQ (text (info->songName), "Caf\xc3\xa9 Nacht");
    EXPECT_EQ (info->artistName, nullptr);
    EXPECT_EQ (info->albumName, nullptr);
    EXPECT_EQ (text (info->artworkPath), "/art/cover.jpg");
    EXPECT_FLOAT_EQ (info->bpm, 127.5f);
    EXPECT_EQ (info->songTime, 301);

    // Not a properties file, or none at all: an empty record, and the file is left alone.
    const auto junk = dir.file ("junk.xml");
    // Four tag bytes plus 500 '<' bytes make the 504-byte file whose size is checked afterwards to
    // show reading did not rewrite it.
    anlztest::writeFile (junk, anlztest::Bytes().tag ("<?xm").fill (500, '<').data);
    for (const auto& p : { junk, dir.file ("missing.xml") })
    {
        const auto empty = readSongInfoFile (juce::String (p));
        ASSERT_NE (empty, nullptr);
        EXPECT_EQ (empty->songName, nullptr);
        EXPECT_EQ (empty->bpm, 0.0f);
        EXPECT_EQ (empty->songTime, 0);
    }
    EXPECT_EQ (juce::File (junk).getSize(), 504);
    EXPECT_FALSE (juce::File (dir.file ("missing.xml")).exists());
}

TEST (WaveData, BaseArraysAreChosenByTypeAndWhich)
{
    WaveData empty;
    EXPECT_EQ (empty.getNumPoints(), 0);
    EXPECT_EQ (empty.getSampleRate(), 0);
    EXPECT_EQ (empty.getTotalFrames(), 0);
    EXPECT_EQ (empty.getValue (0, 1, 0), 0.0f);
    EXPECT_EQ (empty.getMaxValue(), 32767.0f);

    WaveData d;
    // Values 1x live in the first array, 2x in the second and 3x in the third, so an expected
    // value's tens digit shows which array getValue chose.
    d.setPoints (2, { { 11, 12 }, { 13, 14 } }, { { 21, 22 }, { 23, 24 } }, { { 31, 32 }, { 33, 34 } }, 44100, 882);
    struct Case { int index, type, which; float value; };
    // Type 3 selects the first array, 2 the second, anything else (0, 7, -1) the third; which 0
    // gives the first value and any other which, such as 5, the second; indices 2 and -1 give 0.
    const Case cases[] = {
        { 0, 3, 0, 11 }, { 1, 3, 1, 14 }, { 0, 2, 0, 21 }, { 1, 2, 5, 24 },
        { 0, 0, 0, 31 }, { 0, 1, 1, 32 }, { 1, 7, 0, 33 }, { 1, -1, 1, 34 },
        { 2, 3, 0, 0 }, { -1, 2, 0, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (d.getValue (c.index, c.type, c.which), c.value) << c.index << " " << c.type << " " << c.which;
    EXPECT_EQ (d.getNumPoints(), 2);
    EXPECT_EQ (d.getSampleRate(), 44100);
    EXPECT_EQ (d.getTotalFrames(), 882);
}

TEST (WaveData, ZoomValuesAndBounds)
{
    auto zoom = std::make_unique<WaveZoom>();
    ASSERT_EQ (zoom->prepare (48000, 96000, 2, 150), 0);
    // Point 0 holds levels 1, 2, 3 and bands 4, 5, 6, point 1 their negatives, so each expected
    // value names the field read.
    zoom->setPoints ({ { 1, 2, 3, 4, 5, 6 }, { -1, -2, -3, -4, -5, -6 } });
    WaveDataZoom data (std::move (zoom));
    struct Case { int index, type, which; float value; };
    // Types 1 to 3 return a band whatever which is; otherwise which 1, 0 and 2 give levels 1, 2
    // and 3, and which 3 gives 0.
    const Case cases[] = {
        { 0, 1, 0, 4 }, { 0, 2, 9, 5 }, { 0, 3, 1, 6 },
        { 0, 0, 1, 1 }, { 0, 0, 0, 2 }, { 0, 4, 2, 3 }, { 0, 0, 3, 0 },
        { 1, 1, 0, -4 }, { 1, 0, 2, -3 },
        { 2, 1, 0, 0 }, { -1, 0, 0, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (data.getValue (c.index, c.type, c.which), c.value) << c.index << " " << c.type << " " << c.which;
    EXPECT_EQ (data.getNumPoints(), 2);
    EXPECT_EQ (data.getSampleRate(), 48000);
    EXPECT_EQ (data.getTotalFrames(), 96000);
    EXPECT_EQ (data.getMaxValue(), 32768.0f);

    // No zoom, or a zoom never given points, reads as empty.
    WaveDataZoom none (nullptr);
    EXPECT_EQ (none.getNumPoints(), 0);
    EXPECT_EQ (none.getValue (0, 1, 0), 0.0f);
    WaveDataZoom unfilled (std::make_unique<WaveZoom>());
    EXPECT_EQ (unfilled.getValue (0, 0, 0), 0.0f);
}

TEST (WaveData, ZoomPrepareRefusesWhatItCannotHold)
{
    WaveZoom zoom;
    // A known state of one channel and three points, which each refused call must leave untouched.
    ASSERT_EQ (zoom.prepare (44100, 441000, 1, 150), 0);
    zoom.setPoints (std::vector<ZoomPoint> (3));
    struct Case { int rate, frames, channels, pps; };
    const Case refused[] = { { 44100, 441000, 3, 150 }, { 44100, 441000, 0, 150 }, { 0, 441000, 2, 150 },
                             { 44100, 0, 2, 150 }, { 44100, 441000, 2, 0 } };
    for (const auto& c : refused)
    {
        EXPECT_EQ (zoom.prepare (c.rate, c.frames, c.channels, c.pps), -1);
        // Left as it was.
        EXPECT_EQ (zoom.getSampleRate(), 44100);
        EXPECT_EQ (zoom.getChannels(), 1);
        EXPECT_EQ (zoom.getNumPoints(), 3);
    }
    // An accepted prepare drops the old points and rewinds the write position.
    ASSERT_EQ (zoom.prepare (48000, 100, 2, 75), 0);
    EXPECT_EQ (zoom.getNumPoints(), 0);
    EXPECT_EQ (zoom.getWritePosition(), 0);
    EXPECT_EQ (zoom.getChannels(), 2);
    EXPECT_TRUE (zoom.isPrepared());
    EXPECT_EQ (zoom.save ("/tmp/x"), -1);
    EXPECT_EQ (zoom.load ("/tmp/x"), -1);
}

TEST (WaveData, ZoomDataForALibraryTrack)
{
    const tvtest::TempFolder dir;
    const auto audio = juce::String (dir.file ("song.wav"));
    const auto analysis = juce::String (dir.file ("ANLZ0000.DAT"));
    int builds = 0, lastArgument = 0;
    juce::String lookedUp;
    // The lookup records the audio path and maps it to the analysis file; the builder counts
    // calls, keeps its last argument and fills 150 points whose level 1 is 7.
    const AnalysisPathLookup lookup = [&] (const juce::String& p) { lookedUp = p; return analysis; };
    const ZoomImageBuilder build = [&] (const juce::String&, WaveZoom& zoom, int last) {
        ++builds;
        lastArgument = last;
        zoom.prepare (44100, 44100, 2, 150);
        zoom.setPoints (std::vector<ZoomPoint> (150, ZoomPoint { 7, 8, 9, 1, 2, 3 }));
    };

    EXPECT_EQ (loadWaveDataZoom ({}, lookup, build), nullptr);
    EXPECT_EQ (builds, 0);

    const auto data = loadWaveDataZoom (audio, lookup, build);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (lookedUp, audio);
    EXPECT_EQ (builds, 1);
    // getValue (149, 0, 1) reads level 1 of the last point, 7.
    EXPECT_EQ (lastArgument, 1000);
    EXPECT_EQ (data->getNumPoints(), 150);
    EXPECT_EQ (data->getValue (149, 0, 1), 7.0f);

    // With the track's extension file present, zoom data would be loaded from it, which cannot be.
    anlztest::writeFile (dir.file ("ANLZ0000.ext"), { 1, 2, 3 });
    EXPECT_EQ (loadWaveDataZoom (audio, lookup, build), nullptr);
    // The count staying at 1 shows the builder was not called.
    EXPECT_EQ (builds, 1);
}
