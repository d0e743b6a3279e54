// The front end's whole operations on a track's analysis files, over real files in a private
// analysis root; results read back through the store.
#include "analysis/engine/CAnalyzerIF.h"
#include "analysis/files/CMusicAnalyzeFile.h"
#include "analysis/files/DeviceAnalysisFiles.h"
#include "analysis/tests/AnalysisTestTracks.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using analyzer::CAnalyzerIF;
using analyzer::CMusicAnalyzeFile;
using analyzer::CueRecord;
using analyzer::CueRecordList;

// SetUp points the analysis root at a private temporary folder, makes a three-byte track file,
// asks the store for that track's default .DAT path and keeps its parent folder, where each test's
// numbered files go. TearDown deletes the front-end singleton so every test gets a fresh instance.
class AnalyzerFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        analysistest::useAnalysisRoot (root.path());
        front = CAnalyzerIF::getInstance();
        track = audio.file ("song.wav");
        analysistest::writeBytes (track.toStdString(), { 1, 2, 3 });
        CMusicAnalyzeFile::getInstance()->getAnalysisPath (CAnalyzerIF::analysisRoot(), track, defaultDat, false, false, false);
        folder = juce::File (defaultDat).getParentDirectory();
    }
    void TearDown() override { CAnalyzerIF::deleteInstance(); }

    // A file at path that belongs to audioPath, made through the store.
    static void makeFile (const juce::String& path, const juce::String& audioPath, bool extension)
    {
        auto& store = *CMusicAnalyzeFile::getInstance();
        // The parent folder is made first so that the store can create the file inside it; a
        // failed ASSERT here only returns from this helper.
        ASSERT_TRUE (juce::File (path).getParentDirectory().createDirectory().wasOk());
        int32_t h = 0;
        ASSERT_EQ (store.create (path, h), 0);
        ASSERT_EQ (store.setAudioPath (h, audioPath), 0);
        // The extension flag selects the .EXT form of the file instead of the .DAT form.
        ASSERT_EQ (store.write (h, extension), 0);
        store.close (h);
    }

    static juce::String storedAudioPath (const juce::String& path, bool extension)
    {
        auto& store = *CMusicAnalyzeFile::getInstance();
        int32_t h = 0;
        if (store.open (path, h, extension) != 0)
            return "<unreadable>";
        juce::String p;
        store.getAudioPath (h, p);
        store.close (h);
        return p;
    }

    // Builds a list whose count is 1 and whose only record is r.
    static CueRecordList one (const CueRecord& r) { return { 1, { r } }; }

    tvtest::TempFolder root, audio;
    CAnalyzerIF* front = nullptr;
    juce::String track, defaultDat;
    juce::File folder;
};

TEST_F (AnalyzerFiles, NewFilesTakeTheNextFreeNumberOfTheFolder)
{
    juce::String path;
    // Before any file exists, the lookup fails and leaves the path empty.
    EXPECT_FALSE (front->findAnalysisPath (track, path, false));
    EXPECT_TRUE (path.isEmpty());

    // Files of two other tracks already use the folder.
    makeFile (folder.getChildFile ("ANLZ0000.DAT").getFullPathName(), "/music/other1.wav", false);
    makeFile (folder.getChildFile ("ANLZ0001.DAT").getFullPathName(), "/music/other2.wav", false);
    ASSERT_TRUE (front->ensureAnalysisFiles (track, path, false));
    // Numbers 0000 and 0001 belong to other tracks, so the new file takes 0002.
    EXPECT_EQ (path, folder.getChildFile ("ANLZ0002.DAT").getFullPathName());
    EXPECT_EQ (storedAudioPath (path, false), track);
    tvtest::saveArtifact (path.toStdString());

    // Asked again, the same file is found; nothing new is made.
    juce::String again;
    ASSERT_TRUE (front->ensureAnalysisFiles (track, again, false));
    EXPECT_EQ (again, path);
    // The folder still holds only the three files 0000, 0001 and 0002.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 3);
    ASSERT_TRUE (front->findAnalysisPath (track, again, false));
    EXPECT_EQ (again, path);
}

TEST_F (AnalyzerFiles, DatIsMadeBesideTheTracksExtAndReplacesAReadOnlyFile)
{
    const auto ext = folder.getChildFile ("ANLZ0005.EXT").getFullPathName();
    // The track's .EXT file uses number 0005, so its .DAT must take the same number.
    makeFile (ext, track, true);
    // A stray read-only file stands where the .DAT goes.
    const auto stray = folder.getChildFile ("ANLZ0005.DAT");
    ASSERT_TRUE (stray.replaceWithText ("not an analysis file"));
    // Mode 0444 makes the stray file read-only; ensureAnalysisFiles must still replace it.
    ASSERT_EQ (::chmod (stray.getFullPathName().toRawUTF8(), 0444), 0);

    juce::String path;
    ASSERT_TRUE (front->ensureAnalysisFiles (track, path, false));
    EXPECT_EQ (path, stray.getFullPathName());
    EXPECT_EQ (storedAudioPath (path, false), track);
    analyzer::AnalysisSummary s;
    EXPECT_EQ (front->readAnalysisForExport (track, path, s), 0);
    // A freshly made .DAT holds no beats.
    EXPECT_EQ (s.beatCount, 0);
}

TEST_F (AnalyzerFiles, ExtIsMadeBesideTheDat)
{
    juce::String dat;
    ASSERT_TRUE (front->ensureAnalysisFiles (track, dat, false));
    // The call fails when no file exists at the given .DAT path.
    EXPECT_FALSE (front->createExtFile ("/music/someone-else.wav", dat + ".missing"));
    ASSERT_TRUE (front->createExtFile (track, dat));
    // The .EXT path is the .DAT path with its extension swapped.
    const auto ext = dat.upToLastOccurrenceOf (".", false, false) + ".EXT";
    EXPECT_EQ (storedAudioPath (ext, true), track);
    juce::String found;
    ASSERT_TRUE (front->findAnalysisPath (track, found, true));
    EXPECT_EQ (found, ext);
}

TEST_F (AnalyzerFiles, PathTestComparesSeparatorsAndRefusesOtherTracks)
{
    const auto dat = folder.getChildFile ("ANLZ0000.DAT").getFullPathName();
    // The stored audio path uses backslashes, yet the checked lookup below still matches the
    // track.
    makeFile (dat, track.replaceCharacter ('/', '\\'), false);
    auto h = front->findAnalysisFile (track, dat, false, true);
    // A nonzero handle means the file was opened and must be closed through the store.
    EXPECT_NE (h, 0);
    CMusicAnalyzeFile::getInstance()->close (h);

    const juce::String other = audio.file ("other.wav");
    // With the path check on, a file that names another track gives handle 0; with it off, the
    // same file opens.
    EXPECT_EQ (front->findAnalysisFile (other, dat, false, true), 0);
    h = front->findAnalysisFile (other, dat, false, false);
    EXPECT_NE (h, 0);
    CMusicAnalyzeFile::getInstance()->close (h);
    EXPECT_EQ (front->findAnalysisFile (track, "", false, true), 0);
    // An empty path or a missing file both give 0.
    EXPECT_EQ (front->findAnalysisFile (track, dat + ".none", false, true), 0);

    // The grid edit applies the text form: a foreign path is refused unless the check is off.
    const analyzer::BeatEntry beats[2] = { { 1, 12800, 10 }, { 2, 12800, 479 } };
    // The grid shift of -12 is stored with the two beats and read back below.
    EXPECT_EQ (front->setBeatGridInFile (track, dat, beats, 2, -12, true), 0);
    EXPECT_EQ (front->setBeatGridInFile (other, dat, beats, 2, 0, true), -1);
    // Even with the check off, an empty path for the other track fails.
    EXPECT_EQ (front->setBeatGridInFile (other, "", beats, 2, 0, false), -1);
    analyzer::AnalysisSummary s;
    juce::String path;
    ASSERT_EQ (front->readAnalysisSummary (track, path, s), 0);
    EXPECT_EQ (path, dat);  // an empty path became the track's default one
    ASSERT_EQ (s.beatCount, 2);
    EXPECT_EQ (s.beats[1].time, 479u);
    EXPECT_EQ (s.gridShift, -12);
    // The summary's preview count agrees with the length of its preview vector.
    EXPECT_EQ (s.previewCount, 400);
    EXPECT_EQ (s.preview.size(), 400u);
}

TEST_F (AnalyzerFiles, MovedTrackGetsItsNewPathInBothFiles)
{
    juce::String dat;
    ASSERT_TRUE (front->ensureAnalysisFiles (track, dat, false));
    ASSERT_TRUE (front->createExtFile (track, dat));
    const auto ext = dat.upToLastOccurrenceOf (".", false, false) + ".EXT";
    analyzer::WavePoint zoom[300];
    for (int i = 0; i < 300; ++i)
        zoom[i] = { (uint8_t) (i % 32), (uint8_t) (i % 8) };
    // Puts 300 zoom points into the .EXT's WV3 section so that the move can be seen to keep them.
    ASSERT_EQ (analyzer::replaceWv3Section (ext, zoom, 300), 0);
    const auto busy = juce::File (ext + ".temp.0");
    // A leftover file under the first temp name; the rewrite must leave it alone and leave no
    // .temp.1 behind.
    ASSERT_TRUE (busy.replaceWithText ("left by someone"));

    const juce::String moved = audio.file ("moved/song.wav");
    ASSERT_TRUE (juce::File (moved).getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (juce::File (track).copyFileTo (juce::File (moved)));

    const auto lower = dat.upToLastOccurrenceOf (".", false, false) + ".dat";
    // A .DAT path spelled with a lower-case extension is refused.
    EXPECT_EQ (front->writeExtFile (moved, lower, true), -1);
    // A track path that does not exist is refused too.
    EXPECT_EQ (front->writeExtFile (audio.file ("nowhere.wav"), dat, true), -1);
    ASSERT_EQ (front->writeExtFile (moved, dat, true), 0);
    EXPECT_EQ (storedAudioPath (dat, false), moved);
    // Both the .DAT and the .EXT must name the moved track after the rewrite.
    EXPECT_EQ (storedAudioPath (ext, true), moved);
    uint32_t count = 0;
    // A null buffer of size 0 only reports the point count, which shows the 300 zoom points
    // survived.
    EXPECT_EQ (analyzer::readWv3Section (ext, nullptr, 0, count), 0);
    EXPECT_EQ (count, 300u);
    EXPECT_EQ (busy.loadFileAsString(), "left by someone");
    EXPECT_FALSE (juce::File (ext + ".temp.1").exists());
    tvtest::saveArtifact (dat.toStdString());
    tvtest::saveArtifact (ext.toStdString());
}

TEST_F (AnalyzerFiles, SingleCueEditsAndTheCueRead)
{
    juce::String dat;
    ASSERT_TRUE (front->ensureAnalysisFiles (track, dat, false));

    CueRecord hot;
    hot.kind = 1;
    hot.inTime = 1500;
    CueRecord loop;
    loop.kind = CueRecord::KIND_MEMORY_LOOP;
    loop.inTime = 3000;
    loop.outTime = 4000;
    CueRecord apart;
    // A kept-apart record is of a kind that addCueToFile refuses to write.
    apart.kind = CueRecord::KIND_KEPT_APART;

    // Only a list of exactly one record that may be written is taken.
    EXPECT_EQ (front->addCueToFile (track, dat, { 2, { hot, loop } }), -1);
    EXPECT_EQ (front->addCueToFile (track, dat, one (apart)), -1);
    EXPECT_EQ (front->removeCueFromFile (track, dat, { 0, {} }), -1);
    // A file that belongs to another track, or an empty path, is refused.
    EXPECT_EQ (front->addCueToFile (audio.file ("other.wav"), dat, one (hot)), -1);
    EXPECT_EQ (front->addCueToFile (track, "", one (hot)), -1);

    ASSERT_EQ (front->addCueToFile (track, dat, one (hot)), 0);
    ASSERT_EQ (front->addCueToFile (track, dat, one (loop)), 0);
    analyzer::AnalysisSummary s;
    CueRecordList hots, memories;
    // The read sorts records into the hot list and the memory list.
    ASSERT_EQ (front->readAnalysisWithCues (track, dat, s, hots, memories), 0);
    ASSERT_EQ (hots.count, 1);
    EXPECT_EQ (hots.records[0].kind, 1);
    // The stored hot cue gets id 1.
    EXPECT_EQ (hots.records[0].id, 1u);
    EXPECT_EQ (hots.records[0].inTime, 1500u);
    // 1500 ms at 150 positions per second is 1500 * 150 / 1000 = 225.
    EXPECT_EQ (hots.records[0].inPosition150, 225u);
    EXPECT_EQ (hots.records[0].outTime, 0u);
    ASSERT_EQ (memories.count, 1);
    EXPECT_EQ (memories.records[0].kind, CueRecord::KIND_MEMORY_LOOP);
    EXPECT_EQ (memories.records[0].inTime, 3000u);
    EXPECT_EQ (memories.records[0].outTime, 4000u);
    // 4000 ms becomes 4000 * 150 / 1000 = 600.
    EXPECT_EQ (memories.records[0].outPosition150, 600u);
    EXPECT_EQ (memories.records[0].colour, CueRecord::NO_COLOUR);
    tvtest::saveArtifact (dat.toStdString());

    // Removal is matched by the same single record that was added.
    ASSERT_EQ (front->removeCueFromFile (track, dat, one (hot)), 0);
    ASSERT_EQ (front->readAnalysisWithCues (track, dat, s, hots, memories), 0);
    EXPECT_EQ (hots.count, 0);
    EXPECT_EQ (memories.count, 1);

    // An empty path gives -2, while a file that names another track gives -1.
    EXPECT_EQ (front->readAnalysisWithCues (track, "", s, hots, memories), -2);
    EXPECT_EQ (front->readAnalysisWithCues (audio.file ("other.wav"), dat, s, hots, memories), -1);
    EXPECT_EQ (hots.count + memories.count, 0);
    // After the failed read, both cue lists and the preview are empty.
    EXPECT_TRUE (s.preview.empty());
    EXPECT_EQ (front->readAnalysisForExport (track, "", s), -2);
    // An upper-cased track path counts as a different track.
    EXPECT_EQ (front->readAnalysisForExport (track.toUpperCase(), dat, s), -1);
}

TEST_F (AnalyzerFiles, EmptyHotLoopIsRepairedIntoACue)
{
    juce::String dat;
    ASSERT_TRUE (front->ensureAnalysisFiles (track, dat, false));
    auto& store = *CMusicAnalyzeFile::getInstance();
    int32_t h = 0;
    ASSERT_EQ (store.open (dat, h, false), 0);
    analyzer::CueValue empty;
    empty.hotCueNumber = 2;
    empty.type = 2;
    // Equal in and out times make this loop empty; 375 frames at 75 per second equals the 5000 ms
    // in time.
    empty.inTime = empty.outTime = 5000;
    empty.inFrame75 = 375;
    ASSERT_EQ (store.addHotCue (h, empty), 0);
    ASSERT_EQ (store.write (h, false), 0);
    store.close (h);

    analyzer::AnalysisSummary s;
    CueRecordList hots, memories;
    // The read turns the empty loop into a single-point cue with out time 0 and keeps its frame
    // value.
    ASSERT_EQ (front->readAnalysisWithCues (track, dat, s, hots, memories), 0);
    ASSERT_EQ (hots.count, 1);
    EXPECT_EQ (hots.records[0].kind, 2);
    EXPECT_EQ (hots.records[0].inTime, 5000u);
    EXPECT_EQ (hots.records[0].outTime, 0u);
    EXPECT_EQ (hots.records[0].inFrame75, 375u);

    // The file itself now holds a single-point cue.
    ASSERT_EQ (store.open (dat, h, false), 0);
    analyzer::CueValue cues[3];
    uint16_t n = 0;
    ASSERT_EQ (store.getHotCues (h, n, cues), 0);
    store.close (h);
    ASSERT_EQ (n, 1);
    EXPECT_EQ (cues[0].type, 1);
    // The rewritten file stores the cue as type 1 with an out time of 0xFFFFFFFF.
    EXPECT_EQ (cues[0].outTime, 0xFFFFFFFFu);
    EXPECT_EQ (cues[0].inTime, 5000u);
}

TEST_F (AnalyzerFiles, EmptyMemoryLoopBesideACueAtItsTimeIsDropped)
{
    juce::String dat;
    ASSERT_TRUE (front->ensureAnalysisFiles (track, dat, false));
    auto& store = *CMusicAnalyzeFile::getInstance();
    int32_t h = 0;
    ASSERT_EQ (store.open (dat, h, false), 0);
    analyzer::CueValue cue;
    cue.inTime = 10000;
    analyzer::CueValue emptyLoop;
    emptyLoop.type = 2;
    // This empty loop shares time 10000 with the plain cue above, so the read drops it; the cue at
    // 20000 stays.
    emptyLoop.inTime = emptyLoop.outTime = 10000;
    analyzer::CueValue later;
    later.inTime = 20000;
    ASSERT_EQ (store.setMemoryCue (h, cue), 0);
    ASSERT_EQ (store.setMemoryCue (h, emptyLoop), 0);
    ASSERT_EQ (store.setMemoryCue (h, later), 0);
    ASSERT_EQ (store.write (h, false), 0);
    store.close (h);

    analyzer::AnalysisSummary s;
    CueRecordList hots, memories;
    ASSERT_EQ (front->readAnalysisWithCues (track, dat, s, hots, memories), 0);
    ASSERT_EQ (memories.count, 2);
    ASSERT_EQ (memories.records.size(), 2u);
    for (const auto& r : memories.records)
    {
        EXPECT_EQ (r.kind, CueRecord::KIND_MEMORY_CUE);
        EXPECT_EQ (r.outTime, 0u);
    }
    // The sum checks both in times, 10000 and 20000, without relying on their order.
    EXPECT_EQ (memories.records[0].inTime + memories.records[1].inTime, 30000u);

    // The file was written without the empty loop.
    ASSERT_EQ (store.open (dat, h, false), 0);
    analyzer::CueValue cues[14];
    uint16_t n = 0;
    ASSERT_EQ (store.getMemoryCues (h, n, cues), 0);
    store.close (h);
    // Only the two plain cues remain in the file.
    ASSERT_EQ (n, 2);
    EXPECT_EQ (cues[0].type, 1);
    EXPECT_EQ (cues[1].type, 1);
    tvtest::saveArtifact (dat.toStdString());
}

TEST (AnalyzerFileRules, TimeUnitsConvert)
{
    const struct
    {
        uint32_t value;
        uint16_t unit;
        uint32_t ms, p150;
    } cases[] = { { 1500, 1000, 1500, 225 }, { 300, 150, 2000, 300 }, { 441, 44100, 10, 1 }, { 7, 0, 0, 0 },
                  { 1, 1000, 1, 0 }, { 20, 1000, 20, 3 }, { 75, 75, 1000, 150 } };
    for (const auto& c : cases)
    {
        // The outputs start at 99 so that a call that leaves them unset fails the checks.
        uint32_t ms = 99, p = 99;
        CAnalyzerIF::convertTimeUnits (c.value, c.unit, ms, p);
        // On failure the message shows the case's value and unit.
        EXPECT_EQ (ms, c.ms) << c.value << "/" << c.unit;
        EXPECT_EQ (p, c.p150) << c.value << "/" << c.unit;
    }
}
}
