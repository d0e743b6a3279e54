// Cue, loop and beat-grid edits of the mediator's lists group: the grid shift and extension,
// cue edits reaching the library database and the track's analysis file, the rewrite of
// edited grids and the one-time MP3 correction, on real files in the test's home.
#include "engine/reader/DynamicLibraryHandle.h"
#include "library/mediator/tests/MediatorListsTestSupport.h"

#include <cstdlib>
#include <map>

namespace
{
using liststest::ListsFixture;
using db::MediatorLists;
using analyzer::BeatEntry;
using analyzer::CueRecord;

// Builds one grid entry; times are in milliseconds, and the default tempo value 12000 is the one
// most cases share, so only the number and time usually vary.
BeatEntry beat (uint16_t number, uint32_t time, uint16_t tempo = 12000)
{
    BeatEntry b;
    b.beatNumber = number;
    b.tempo = tempo;
    b.time = time;
    return b;
}

// Reduces a grid to (beat number, time) pairs so a whole expected grid compares in one EXPECT_EQ;
// tempo is left out on purpose and checked separately where it matters.
std::vector<std::pair<int, uint32_t>> numbersAndTimes (const juce::Array<BeatEntry>& beats)
{
    std::vector<std::pair<int, uint32_t>> out;
    for (const auto& b : beats)
        out.emplace_back (b.beatNumber, b.time);
    return out;
}

// ---- shiftBeatGrid -----------------------------------------------------------------------------

struct ShiftCase
{
    // Label printed with any failure of the case. length is the track length handed to
    // shiftBeatGrid, shift is added to every time, extend asks for beats to be filled in at both
    // ends, result is the expected return and out the grid left in place afterwards.
    const char* what;
    uint32_t length;
    std::vector<BeatEntry> in;
    int16_t shift;
    bool extend;
    int result;
    std::vector<std::pair<int, uint32_t>> out;
};

// Worked case "extended at front and back": beats 2@500 and 3@1000 are 500 apart, so one beat fits
// before (1@0) and the grid runs on 4@1500, 1@2000, 2@2500. 3000 would not be below the length
// 2600, so it stops there, with numbers wrapping 4 to 1.
TEST (MediatorLists_ShiftBeatGrid, TableOfCases)
{
    // The cases expect -1 when nothing is left (empty grid, or every beat shifted out) and for
    // zero length, which leaves the beats untouched. With -1600, 1000 and 1500 fall below zero and
    // 2000 becomes 400. A lone survivor gives no spacing, so nothing is extended. A shift of 1000
    // puts 2000 exactly on the length 3000, and that beat is dropped.
    const std::vector<ShiftCase> cases = {
        { "empty grid", 10000, {}, 10, true, -1, {} },
        { "zero length leaves the grid", 0, { beat (1, 100), beat (2, 600) }, 0, true, -1, { { 1, 100 }, { 2, 600 } } },
        { "shift past the start keeps one beat, nothing extended", 10000,
          { beat (1, 1000), beat (2, 1500), beat (3, 2000) }, -1600, true, 0, { { 3, 400 } } },
        { "shift past the end drops every beat", 3000, { beat (1, 1000), beat (2, 2000) }, 2000, false, -1, {} },
        { "a beat landing on the length is outside", 3000, { beat (1, 1000), beat (2, 2000) }, 1000, false, 0, { { 1, 2000 } } },
        { "extended at front and back", 2600, { beat (2, 500), beat (3, 1000) }, 0, true, 0,
          { { 1, 0 }, { 2, 500 }, { 3, 1000 }, { 4, 1500 }, { 1, 2000 }, { 2, 2500 } } },
        { "no extension without extend", 2600, { beat (2, 500), beat (3, 1000) }, 0, false, 0, { { 2, 500 }, { 3, 1000 } } },
        { "positive shift then extension", 2000, { beat (4, 300), beat (1, 800) }, 100, true, 0,
          { { 4, 400 }, { 1, 900 }, { 2, 1400 }, { 3, 1900 } } },
        { "times that do not rise are not extended", 5000, { beat (1, 1000), beat (2, 1000) }, 0, true, 0,
          { { 1, 1000 }, { 2, 1000 } } },
        { "falling times are not extended", 5000, { beat (1, 2000), beat (2, 1000) }, 0, true, 0, { { 1, 2000 }, { 2, 1000 } } },
    };
    // shiftBeatGrid edits the array in place, so each case gets a fresh juce::Array copied from
    // its vector.
    for (const auto& c : cases)
    {
        juce::Array<BeatEntry> beats (c.in.data(), (int) c.in.size());
        EXPECT_EQ (MediatorLists::shiftBeatGrid (c.length, beats, c.shift, c.extend), c.result) << c.what;
        EXPECT_EQ (numbersAndTimes (beats), c.out) << c.what;
    }
}

// Beats only 10 ms apart would let the extension run far in both directions; the expectations show
// it is capped at 64 new beats on each side.
TEST (MediatorLists_ShiftBeatGrid, AtMostSixtyFourBeatsAreAddedAtEachEnd)
{
    // Beats at 10000 and 10010: 1000 beats would fit before and far more after.
    juce::Array<BeatEntry> beats;
    // The two tempos differ so the test can tell which end each added beat copied its tempo from:
    // the front takes the first beat's, the back the last beat's.
    beats.add (beat (1, 10000, 13000), beat (2, 10010, 12900));
    ASSERT_EQ (MediatorLists::shiftBeatGrid (100000, beats, 0, true), 0);
    ASSERT_EQ (beats.size(), 2 + 64 + 64);
    // 64 steps of the 10 ms spacing back from 10000 gives 9360; the end likewise lands at 10010 +
    // 640 = 10650, still under the length 100000.
    EXPECT_EQ (beats[0].time, 10000u - 64u * 10u);
    EXPECT_EQ (beats[0].tempo, 13000);
    // 64 is a multiple of 4, so counting back 64 beats through the 1 to 4 cycle returns to number
    // 1.
    EXPECT_EQ (beats[0].beatNumber, 1);   // 64 steps back from 1 is 1 again
    EXPECT_EQ (beats.getLast().time, 10010u + 64u * 10u);
    EXPECT_EQ (beats.getLast().tempo, 12900);
    // Checks that the 1, 2, 3, 4 cycle runs unbroken across all 130 beats, through both joins
    // between added and original beats.
    for (int i = 1; i < beats.size(); ++i)
        EXPECT_EQ (beats[i].beatNumber, beats[i - 1].beatNumber == 4 ? 1 : beats[i - 1].beatNumber + 1);
}

// ---- cues --------------------------------------------------------------------------------------

class MediatorLists_Cues : public ListsFixture
{
protected:
    // Each test here gets a ten second WAV, an analysis file holding beats at 500 and 1000 ms, and
    // a library row pointing at both; every ASSERT stops setup as soon as one of these is missing.
    void SetUp() override
    {
        ListsFixture::SetUp();
        audioPath = writeWav (juce::String (audio.file ("song.wav")), 10.0);
        ASSERT_TRUE (audioPath.isNotEmpty());
        datPath = makeAnalysisFile (audioPath, { beat (1, 500), beat (2, 1000) }, 0);
        ASSERT_TRUE (datPath.isNotEmpty());
        trackId = addLibraryTrack (audioPath, db::FILE_TYPE_WAV, 44100, datPath);
        ASSERT_GT (trackId, 0);
    }

    /** Hot cues and memory cues as the analysis file holds them. */
    std::pair<std::vector<CueRecord>, std::vector<CueRecord>> fileCues()
    {
        // Reads the cues back through the analyzer rather than the library database, so the tests
        // can confirm that both stores received the same edit.
        analyzer::AnalysisSummary summary;
        analyzer::CueRecordList hot, memory;
        EXPECT_EQ (analyzer::CAnalyzerIF::getInstance()->readAnalysisWithCues (audioPath, datPath, summary, hot, memory), 0);
        return { hot.records, memory.records };
    }

    juce::String audioPath, datPath;
    int32_t trackId = 0;
};

TEST_F (MediatorLists_Cues, SetAndDeleteReachTheDatabaseAndTheAnalysisFile)
{
    // A hot cue (kind 1) at 2000 ms; its position field is derived from the time with
    // toPosition150, and setCue fills in the id on success.
    CueRecord hot;
    hot.kind = 1;
    hot.inTime = 2000;
    hot.inPosition150 = CueRecord::toPosition150 (2000);
    ASSERT_EQ (lists().setCue (trackId, hot, 1, 0), 0);
    ASSERT_NE (hot.id, 0u);

    juce::Array<CueRecord> stored;
    ASSERT_EQ (library().getCues (trackId, stored), 0);
    ASSERT_EQ (stored.size(), 1);
    EXPECT_EQ (stored[0].inTime, 2000u);
    auto [hotInFile, memoryInFile] = fileCues();
    ASSERT_EQ (hotInFile.size(), 1u);
    EXPECT_EQ (hotInFile[0].kind, 1);
    EXPECT_EQ (hotInFile[0].inTime, 2000u);
    EXPECT_TRUE (memoryInFile.empty());
    tvtest::saveArtifact (datPath.toStdString());

    // The first cue turns the has-cues bit on; the decks' cue views refresh.
    ASSERT_TRUE (waitForUi (1, 12));
    EXPECT_EQ (ui.notes (1, 12).front().param2, trackId);
    EXPECT_EQ (ui.notes (1, 12).front().data & 1, 1);
    EXPECT_TRUE (waitForRefresh (27, trackId));

    // Kind 0 is a memory cue, so it should land in the second list that fileCues returns.
    CueRecord memory;
    memory.kind = 0;
    memory.inTime = 4000;
    memory.inPosition150 = CueRecord::toPosition150 (4000);
    ASSERT_EQ (lists().setCue (trackId, memory, 1, 0), 0);
    EXPECT_EQ (fileCues().second.size(), 1u);

    // Comment and colour are kept with the cue and the decks hear of it (data: content id).
    deck.clear();
    EXPECT_TRUE (lists().modifyCueComment (memory.id, "drop"));
    EXPECT_TRUE (lists().modifyCueColor (memory.id, 3));
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return deck.notes (1, 17).size() >= 2; }));
    EXPECT_EQ (deck.notes (1, 17).front().data, trackId);
    ASSERT_EQ (library().getCues (trackId, stored), 0);
    bool found = false;
    for (const auto& c : stored)
        if (c.id == memory.id)
        {
            found = true;
            EXPECT_EQ (c.comment, "drop");
            EXPECT_EQ (c.colour, 3);
        }
    EXPECT_TRUE (found);

    // Clears earlier notes so the UI note checked after the deletions, taking back() as the
    // latest, reflects the second delete.
    clearReceivers();
    lists().deleteCue (trackId, hot.id, 1, 0);
    lists().deleteCue (trackId, memory.id, 1, 0);
    ASSERT_EQ (library().getCues (trackId, stored), 0);
    EXPECT_TRUE (stored.isEmpty());
    auto [hotAfter, memoryAfter] = fileCues();
    EXPECT_TRUE (hotAfter.empty());
    EXPECT_TRUE (memoryAfter.empty());
    ASSERT_TRUE (waitForUi (1, 12));
    EXPECT_EQ (ui.notes (1, 12).back().data & 1, 0);
}

// Device 2 with the value 42 is the case these expectations cover. setCue still returns 0 but
// assigns no id, the loop calls return -1, and a relation with a zero id on either side is
// refused.
TEST_F (MediatorLists_Cues, DeviceWithoutControllerAndZeroIdsDoNothing)
{
    clearReceivers();
    CueRecord c;
    c.inTime = 100;
    EXPECT_EQ (lists().setCue (trackId, c, 2, 42), 0);
    EXPECT_EQ (c.id, 0u);
    EXPECT_EQ (lists().setActiveLoop (trackId, 1, 2, 42), -1);
    EXPECT_EQ (lists().resetActiveLoop (trackId, 1, 2, 42), -1);
    EXPECT_FALSE (lists().setTrackRelation (0, trackId, true));
    EXPECT_FALSE (lists().setTrackRelation (trackId, 0, true));
    EXPECT_FALSE (lists().getTrackRelation (trackId, 0));
    // Pumping for 50 ms gives any queued message time to arrive before the test asserts that none
    // did.
    pump (50);
    EXPECT_TRUE (ui.all().empty());
    EXPECT_TRUE (mesh.all().empty());
}

TEST_F (MediatorLists_Cues, RelationIsStoredAndAnnounced)
{
    // The related track only needs a library row; no file is written for it.
    const int32_t other = addLibraryTrack ("/music/other.wav");
    ASSERT_TRUE (lists().setTrackRelation (trackId, other, true));
    EXPECT_TRUE (lists().getTrackRelation (trackId, other));
    ASSERT_TRUE (waitForUi (1, 18));
    EXPECT_EQ (ui.notes (1, 18).front().param2, trackId);
    EXPECT_EQ (ui.notes (1, 18).front().data, other);
    EXPECT_TRUE (tvtest::pumpUntil ([&] { return ! deck.notes (1, 18).empty(); }));
}

// The first argument of onLinkTrackPlayed picks the reaction. 22 yields UI notes 15 and 14, 27
// reloads the decks' cues, 23 announces the collection list, and 99 produces nothing.
TEST_F (MediatorLists_Cues, LinkedPlayerListChangeRefreshesTheTree)
{
    clearReceivers();
    lists().onLinkTrackPlayed (22, 5, 0);
    ASSERT_TRUE (waitForUi (1, 15));
    EXPECT_EQ (ui.notes (1, 15).front().param2, 1);
    EXPECT_EQ (ui.notes (1, 15).front().value, 2);
    ASSERT_TRUE (waitForUi (1, 14));
    EXPECT_EQ (ui.notes (1, 14).front().extra, 5);
    // A player changed the track's cues: the decks reload them (data: content id).
    clearReceivers();
    lists().onLinkTrackPlayed (27, trackId, 0);
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return ! deck.notes (1, 17).empty(); }));
    EXPECT_EQ (deck.notes (1, 17).front().data, trackId);
    // An unknown track's cue refresh fails and nothing follows.
    clearReceivers();
    // There is no call between this one and the 23 call, so the empty deck check after the
    // collection note shows that the unknown id produced no cue reload.
    lists().onLinkTrackPlayed (27, trackId + 1000, 0);
    // The tag list changed on a player: the collection is announced.
    lists().onLinkTrackPlayed (23, 0, 0);
    ASSERT_TRUE (waitForUi (1, 14));
    EXPECT_EQ (ui.notes (1, 14).front().value, db::LIST_COLLECTION);
    EXPECT_TRUE (deck.notes (1, 17).empty());

    clearReceivers();
    lists().onLinkTrackPlayed (99, 5, 0);
    pump (50);
    EXPECT_TRUE (ui.all().empty());
}

// ---- grids -------------------------------------------------------------------------------------

TEST_F (MediatorLists_Cues, EditedGridIsRewrittenWithItsShiftOnce)
{
    // A grid edited by +250 ms: the rewrite moves and extends it and clears the mark.
    ASSERT_EQ (analyzer::CAnalyzerIF::getInstance()->setBeatGridInFile (
                   audioPath, datPath, std::vector<BeatEntry> { beat (1, 1000), beat (2, 1500) }.data(), 2, 250, true), 0);
    // Sets bit 0x01 of contentLink, the edited-grid mark that updateModifiedBeatGrids looks for
    // and is expected to clear.
    ASSERT_EQ (library().modifyContentLink (trackId, 0x01), 0);

    // Another edited track whose header is 0 stays marked.
    const auto otherAudio = writeWav (juce::String (audio.file ("other.wav")), 4.0);
    // The second marked track shows the mark is only cleared on the track whose grid was actually
    // rewritten.
    const auto otherDat = makeAnalysisFile (otherAudio, { beat (1, 100), beat (2, 600) }, 0);
    const int32_t otherId = addLibraryTrack (otherAudio, db::FILE_TYPE_WAV, 44100, otherDat);
    ASSERT_EQ (library().modifyContentLink (otherId, 0x01), 0);

    // Traced: 1000 and 1500 move by 250 to 1250 and 1750 and are extended back to 750 and 250.
    // Forward they run to 9750, since 10250 is past the ten second length.
    ASSERT_EQ (lists().updateModifiedBeatGrids(), 0);

    analyzer::AnalysisSummary summary;
    juce::String dat = datPath;
    ASSERT_EQ (analyzer::CAnalyzerIF::getInstance()->readAnalysisSummary (audioPath, dat, summary), 0);
    EXPECT_EQ (summary.gridShift, 0);
    ASSERT_GE (summary.beats.size(), 4u);
    EXPECT_EQ (summary.beats[0].time, 250u);
    EXPECT_EQ (summary.beats[1].time, 750u);
    EXPECT_EQ (summary.beats.back().time, 9750u);   // 10 s track, 500 ms apart
    tvtest::saveArtifact (datPath.toStdString());

    db::RowDataTrack row;
    ASSERT_TRUE (library().getTrackCopy (trackId, row));
    EXPECT_EQ (row.contentLink & 1, 0);
    ASSERT_TRUE (library().getTrackCopy (otherId, row));
    EXPECT_EQ (row.contentLink & 1, 1);
    // Exactly one deck note (1, 12), naming only the rewritten track, is expected.
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return ! deck.notes (1, 12).empty(); }));
    EXPECT_EQ (deck.notes (1, 12).size(), 1u);
    EXPECT_EQ (deck.notes (1, 12).front().param2, trackId);
}

TEST_F (MediatorLists_Cues, GridOfAFileIsFittedToItsLength)
{
    juce::Array<BeatEntry> beats;
    beats.add (beat (2, 500), beat (3, 1000));
    ASSERT_EQ (lists().shiftBeatGridOfFile (audioPath, beats, 0, true), 0);
    EXPECT_EQ (beats.getFirst().time, 0u);
    EXPECT_EQ (beats.getLast().time, 10000u - 10000u % 500u);
    EXPECT_EQ (MediatorLists::readTrackLengthMs (audioPath), 10000u);
    beats.clear();
    beats.add (beat (1, 0));
    // A path with no file on disk makes the call return -1.
    EXPECT_EQ (lists().shiftBeatGridOfFile (juce::String (audio.file ("missing.wav")), beats, 0, true), -1);
}

class MediatorLists_Mp3 : public ListsFixture
{
protected:
    // The play engine holds the decoder libraries in the program; here the test does.
    void SetUp() override
    {
        // The decoder libraries are taken before the fixture starts and given back only after it
        // is torn down, so they outlive the mediator.
        common::acquireDecoderLibraries();
        ListsFixture::SetUp();
    }
    void TearDown() override
    {
        ListsFixture::TearDown();
        common::releaseDecoderLibraries();
    }

    /** An MP3 of ten seconds at 44100 Hz with the encoder's Info frame; empty without lame. */
    juce::String makeMp3()
    {
        const auto wav = writeWav (juce::String (audio.file ("tone.wav")), 10.0);
        const auto mp3 = juce::String (audio.file ("tone.mp3"));
        const auto command = "lame --quiet -b 192 '" + wav + "' '" + mp3 + "'";
        if (std::system (command.toRawUTF8()) != 0 || ! juce::File (mp3).existsAsFile())
            return {};
        return mp3;
    }
};

TEST_F (MediatorLists_Mp3, CorrectionMovesGridAndCuesOnceAndOnlyOnce)
{
    const auto mp3 = makeMp3();
    if (mp3.isEmpty())
        GTEST_SKIP() << "lame is not installed";
    // The length is read from the encoded file and used to build beats and cues close to its end.
    const uint32_t length = MediatorLists::readTrackLengthMs (mp3);
    ASSERT_GT (length, 9000u);

    const auto dat = makeAnalysisFile (mp3, { beat (1, 1000), beat (2, 1500), beat (3, length - 10) }, 0);
    ASSERT_TRUE (dat.isNotEmpty());
    const int32_t id = addLibraryTrack (mp3, db::FILE_TYPE_MP3, 44100, dat);
    ASSERT_GT (id, 0);
    // A memory cue at 2000, a loop (kind -1) from 3000 to 5 ms before the end, and a hot cue 26 ms
    // before the end, so the correction's clipping at the end can be seen.
    CueRecord cue, loop, atEnd;
    cue.kind = 0;
    cue.inTime = 2000;
    loop.kind = -1;
    loop.inTime = 3000;
    loop.outTime = length - 5;
    atEnd.kind = 1;
    atEnd.inTime = length - 26;
    for (auto* c : { &cue, &loop, &atEnd })
    {
        c->inPosition150 = CueRecord::toPosition150 (c->inTime);
        c->outPosition150 = CueRecord::toPosition150 (c->outTime);
        ASSERT_EQ (lists().setCue (id, *c, 1, 0), 0);
    }

    auto* settings = ApplicationSettings::getInstance();
    settings->setBoolValue ("adjustBeatGrid", true);
    settings->setBoolValue ("adjustCuePoints", true);

    db::RowDataTrack row;
    ASSERT_TRUE (library().getTrackCopy (id, row));
    // The expectations amount to a 26 ms shift. Beats become 1026 and 1526, and the beat at length
    // - 10 moves to length + 16 and is dropped. The loop end length + 21 is clipped to the length,
    // and the hot cue lands exactly on it. Bits 0x0E of contentLink record the correction.
    ASSERT_EQ (lists().adjustBeatGridAndCues (row), 0);
    EXPECT_EQ (row.contentLink & 0x0E, 0x0E);

    auto readBeats = [&] {
        analyzer::AnalysisSummary summary;
        juce::String d = dat;
        EXPECT_EQ (analyzer::CAnalyzerIF::getInstance()->readAnalysisSummary (mp3, d, summary), 0);
        std::vector<uint32_t> times;
        for (const auto& b : summary.beats)
            times.push_back (b.time);
        return times;
    };
    // The beat 10 ms before the end moves past it and goes.
    EXPECT_EQ (readBeats(), (std::vector<uint32_t> { 1026, 1526 }));
    tvtest::saveArtifact (dat.toStdString());

    juce::Array<CueRecord> cues;
    ASSERT_EQ (library().getCues (id, cues), 0);
    ASSERT_EQ (cues.size(), 3);
    std::map<int, CueRecord> byKind;
    for (const auto& c : cues)
        byKind[c.kind] = c;
    EXPECT_EQ (byKind[0].inTime, 2026u);
    // The position field is recomputed from the new time: 2026 / 6.667 is about 303.9, truncated
    // to 303.
    EXPECT_EQ (byKind[0].inPosition150, (uint32_t) (2026 / 6.666666666666667));
    EXPECT_EQ (byKind[-1].inTime, 3026u);
    EXPECT_EQ (byKind[-1].outTime, length);   // clipped to the length
    EXPECT_EQ (byKind[1].inTime, length);     // in time + shift equal to the length stays

    ASSERT_TRUE (library().getTrackCopy (id, row));
    EXPECT_EQ (row.contentLink & 0x0E, 0x0E);

    // Once only: a second call changes nothing.
    ASSERT_EQ (lists().adjustBeatGridAndCues (row), 0);
    EXPECT_EQ (readBeats(), (std::vector<uint32_t> { 1026, 1526 }));
    ASSERT_EQ (library().getCues (id, cues), 0);
    for (const auto& c : cues)
        if (c.kind == 0)
            EXPECT_EQ (c.inTime, 2026u);
}

TEST_F (MediatorLists_Mp3, GridOnlyCorrectionLeavesCuesAndTheirBit)
{
    const auto mp3 = makeMp3();
    if (mp3.isEmpty())
        GTEST_SKIP() << "lame is not installed";
    const auto dat = makeAnalysisFile (mp3, { beat (1, 1000), beat (2, 1500) }, 0);
    const int32_t id = addLibraryTrack (mp3, db::FILE_TYPE_MP3, 44100, dat);
    CueRecord cue;
    cue.inTime = 2000;
    ASSERT_EQ (lists().setCue (id, cue, 1, 0), 0);
    ApplicationSettings::getInstance()->setBoolValue ("adjustBeatGrid", true);
    ApplicationSettings::getInstance()->setBoolValue ("adjustCuePoints", false);

    db::RowDataTrack row;
    ASSERT_TRUE (library().getTrackCopy (id, row));
    ASSERT_EQ (lists().adjustBeatGridAndCues (row), 0);
    // With only the grid correction on, the bits come out as 0x06, so bit 0x08 stays clear and the
    // cue keeps its 2000 ms.
    EXPECT_EQ (row.contentLink & 0x0E, 0x06);
    ASSERT_TRUE (library().getTrackCopy (id, row));
    EXPECT_EQ (row.contentLink & 0x0E, 0x06);

    // Turning the cue correction on later does not reach this track any more.
    ApplicationSettings::getInstance()->setBoolValue ("adjustCuePoints", true);
    ASSERT_EQ (lists().adjustBeatGridAndCues (row), 0);
    juce::Array<CueRecord> cues;
    ASSERT_EQ (library().getCues (id, cues), 0);
    ASSERT_EQ (cues.size(), 1);
    EXPECT_EQ (cues[0].inTime, 2000u);
    EXPECT_EQ (row.contentLink & 0x08, 0);
}

TEST_F (MediatorLists_Mp3, WavAndSettingOffAreLeftAlone)
{
    const auto wav = writeWav (juce::String (audio.file ("plain.wav")), 3.0);
    const auto dat = makeAnalysisFile (wav, { beat (1, 1000), beat (2, 1500) }, 0);
    const int32_t id = addLibraryTrack (wav, db::FILE_TYPE_MP3, 44100, dat);   // claims MP3, is WAV
    ApplicationSettings::getInstance()->setBoolValue ("adjustBeatGrid", true);
    db::RowDataTrack row;
    ASSERT_TRUE (library().getTrackCopy (id, row));
    ASSERT_EQ (lists().adjustBeatGridAndCues (row), 0);
    // The file is really a WAV despite the MP3 type, so no correction bit is set; with the setting
    // off as well, contentLink stays 0.
    EXPECT_EQ (row.contentLink, 0);
    ApplicationSettings::getInstance()->setBoolValue ("adjustBeatGrid", false);
    ASSERT_EQ (lists().adjustBeatGridAndCues (row), 0);
    EXPECT_EQ (row.contentLink, 0);
}
}
