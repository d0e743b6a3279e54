/*  Edits made on a device taken back into the collection: a track exported by the real export,
    the device then edited by hand as a player leaves it (columns with the modified marker, cues
    and the beat grid in its analysis file) and plugged in again; the My Tag tail of merged
    comments; device rows whose files lie off the device.  */
#include "library/mediator/tests/MediatorRemovalTestSupport.h"

#include "library/mediator/MediatorTrackExport.h"

using namespace removaltest;

namespace
{
std::vector<analyzer::BeatEntry> beatsOf (const juce::String& dat)
{
    std::vector<analyzer::BeatEntry> beats;
    auto* store = analyzer::CMusicAnalyzeFile::getInstance();
    int32_t h = 0;
    if (store->open (dat, h, false) != 0 || h == 0)
        return beats;
    int32_t n = 0;
    store->getBeatCount (h, n);
    for (int32_t i = 0; i < n; ++i)
    {
        analyzer::BeatEntry b;
        store->getBeat (h, i, b);
        beats.push_back (b);
    }
    store->close (h);
    return beats;
}

bool sameBeats (const std::vector<analyzer::BeatEntry>& a, const std::vector<analyzer::BeatEntry>& b)
{
    return db::equalBeatGrids (a.data(), (int) a.size(), b.data(), (int) b.size());
}

analyzer::CueRecord cueOf (int32_t kind, uint32_t in, uint32_t out = 0)
{
    analyzer::CueRecord c;
    c.kind = kind;
    c.inTime = in;
    c.inPosition150 = analyzer::CueRecord::toPosition150 (in);
    c.outTime = out;
    c.outPosition150 = analyzer::CueRecord::toPosition150 (out);
    return c;
}

const analyzer::CueRecord* findCue (const juce::Array<analyzer::CueRecord>& cues, int32_t kind, uint32_t in)
{
    for (const auto& c : cues)
        if (c.kind == kind && c.inTime == in)
            return &c;
    return nullptr;
}
}

class MergeTest : public RemovalFixture
{
protected:
    /** A library track, analysed, with cues (two carrying a colour and a comment), exported to
        the device by the export group; the device row's content id. */
    int32_t exportTrack (const juce::String& name)
    {
        const auto audio = writeFile (musicFile (name + ".mp3"), 4000);
        libraryId = addTrack (audio, name);
        libraryDat = makeFullAnalysis (libraryId, audio.getFullPathName());
        addCue (libraryId, 1, 1000, 0, 5, "Intro");
        addCue (libraryId, 0, 2000, 0, analyzer::CueRecord::NO_COLOUR, "Drop");
        addCue (libraryId, 2, 3000);
        db::TrackExportResult result;
        EXPECT_EQ (mediator->trackExportGroup().exportTrack (libraryId, handle, result), 0);
        return result.deviceContentId;
    }

    /** What an analysis leaves besides the grid, so the export takes the track. */
    juce::String makeFullAnalysis (int32_t id, const juce::String& audioPath)
    {
        const auto dat = makeAnalysis (id, audioPath);
        auto* store = analyzer::CMusicAnalyzeFile::getInstance();
        int32_t h = 0;
        EXPECT_EQ (store->open (dat, h, false), 0);
        std::vector<uint32_t> index (400);
        for (uint32_t i = 0; i < 400; ++i)
            index[i] = i * 1000;
        std::vector<analyzer::WavePoint> wave (400);
        for (size_t i = 0; i < wave.size(); ++i)
            wave[i] = { uint8_t (i % 32), uint8_t (i % 8) };
        std::vector<uint8_t> tiny (100, 7);
        EXPECT_EQ (store->setVbrIndex (h, index.data()), 0);
        EXPECT_EQ (store->setVbrTotal (h, 10584000), 0);
        EXPECT_EQ (store->setWavePreview (h, wave.data(), 0, 400), 0);
        EXPECT_EQ (store->setTinyPreview (h, tiny.data(), 0, 100), 0);
        EXPECT_EQ (store->write (h, false), 0);
        store->close (h);
        juce::String ext = dat.upToLastOccurrenceOf (".", false, false) + ".EXT";
        EXPECT_EQ (analyzer::replaceWv3Section (ext, wave.data(), (int32_t) wave.size()), 0);
        return dat;
    }

    /** Closes the device and registers it again: a drive plugged in after a player used it. */
    void replugDevice()
    {
        {
            const juce::ScopedLock sl (mediator->getDeviceLock());
            int index = -1;
            ASSERT_NE (mediator->getDeviceController (handle, &index), nullptr);
            mediator->removeDeviceRecord (index);
        }
        handle = addDevice (root);
        ASSERT_GT (handle, 0);
    }

    /** The columns a player changed, with the modified marker as the database then reads it. */
    void editColumnsOnDevice (int32_t deviceId, const juce::String& comment, int32_t colourId, uint8_t rating)
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        RowDataTrack row;
        ASSERT_TRUE (device().getTrackCopy (deviceId, row));
        row.comment.setString (comment);
        row.colour.id = colourId;
        row.rating = rating;
        row.editedOutside = 1;
        ASSERT_TRUE (device().updateCachedTrack (row));
    }

    /** Edits the device's analysis file as a player does: moves hot cue A, adds a memory cue,
        and writes another grid with a shift. */
    void editFileOnDevice (const RowDataTrack& row, int16_t shift, bool cues = true)
    {
        auto* store = analyzer::CMusicAnalyzeFile::getInstance();
        int32_t h = 0;
        ASSERT_EQ (store->open (row.analysisFilePath, h, false), 0);
        if (cues)
        {
            ASSERT_EQ (store->removeHotCue (h, cueOf (1, 1000).toCueValue()), 0);
            ASSERT_EQ (store->addHotCue (h, cueOf (1, 1500).toCueValue()), 0);
            ASSERT_EQ (store->setMemoryCue (h, cueOf (0, 5000).toCueValue()), 0);
        }
        ASSERT_EQ (store->write (h, false), 0);
        store->close (h);
        deviceGrid = grid (8, 300, 490);
        auto audio = row.filePath.substring (root.length());
        ASSERT_EQ (analyzer::CAnalyzerIF::getInstance()->setBeatGridInFile (audio, row.analysisFilePath, deviceGrid.data(),
                                                                             (int32_t) deviceGrid.size(), shift, false),
                   0);
    }

    juce::Array<analyzer::CueRecord> libraryCues()
    {
        juce::Array<analyzer::CueRecord> cues;
        EXPECT_EQ (library().getCues (libraryId, cues), 0);
        return cues;
    }

    int32_t libraryId = 0;
    juce::String libraryDat;
    std::vector<analyzer::BeatEntry> deviceGrid;
};

TEST_F (MergeTest, TakesColumnsCuesAndGridBackKeepingCueCommentsAndColours)
{
    const int32_t deviceId = exportTrack ("Edited");
    ASSERT_GT (deviceId, 0);
    replugDevice();
    editColumnsOnDevice (deviceId, "Great opener", 3, 4);
    editFileOnDevice (deviceRow (deviceId), 0);

    EXPECT_EQ (group().updateTracksInfo (handle, {}, true), 1);

    const auto row = libraryRow (libraryId);
    EXPECT_EQ (row.comment.getText(), "Great opener");
    EXPECT_EQ (row.colour.id, 3);
    EXPECT_EQ (row.rating, 4);
    EXPECT_EQ (deviceRow (deviceId).editedOutside, 0);

    const auto cues = libraryCues();
    EXPECT_EQ (cues.size(), 4);
    const auto* hotA = findCue (cues, 1, 1500);
    ASSERT_NE (hotA, nullptr);
    EXPECT_EQ (hotA->colour, 5);
    EXPECT_EQ (hotA->comment, "Intro");
    const auto* memory = findCue (cues, 0, 2000);
    ASSERT_NE (memory, nullptr);
    EXPECT_EQ (memory->comment, "Drop");
    EXPECT_NE (findCue (cues, 0, 5000), nullptr);
    EXPECT_NE (findCue (cues, 2, 3000), nullptr);
    EXPECT_EQ (findCue (cues, 1, 1000), nullptr);

    EXPECT_TRUE (sameBeats (beatsOf (libraryDat), deviceGrid));

    ASSERT_TRUE (tvtest::pumpUntil ([&] {
        return deck.count (1, 17) > 0 && deck.count (1, 12) > 0 && mesh.refreshCount (27, libraryId) > 0 && ui.count (1, 14) > 0;
    }));
    // More than one id (here all) with progress: the updater's window, up at least 500 ms.
    ASSERT_EQ (runs.size(), 1u);
    EXPECT_EQ (runs[0].spec.title, "Please wait");
    EXPECT_GE (runs[0].elapsedMs, 500.0);
    tvtest::saveArtifact (libraryDat.toStdString());

    // A second merge without new edits changes nothing more: the columns stay, the marker is clear.
    ui.clear();
    deck.clear();
    EXPECT_EQ (group().updateTracksInfo (handle, { deviceId }, true), 1);
    EXPECT_EQ (runs.size(), 1u);   // one id: no window
    EXPECT_EQ (libraryCues().size(), 4);
    EXPECT_EQ (libraryRow (libraryId).comment.getText(), "Great opener");
}

TEST_F (MergeTest, ClearMarkerStillMergesCuesAndAShiftedGridCountsAsChanged)
{
    const int32_t deviceId = exportTrack ("Cues only");
    ASSERT_GT (deviceId, 0);
    replugDevice();
    // The same grid as the library's, but with a shift: it counts as changed and goes shifted.
    auto* front = analyzer::CAnalyzerIF::getInstance();
    const auto before = beatsOf (libraryDat);
    const auto row = deviceRow (deviceId);
    editFileOnDevice (row, 0);
    {
        const auto audio = row.filePath.substring (root.length());
        ASSERT_EQ (front->setBeatGridInFile (audio, row.analysisFilePath, before.data(), (int32_t) before.size(), 100, false), 0);
    }
    const auto comment = libraryRow (libraryId).comment.getText();

    EXPECT_EQ (group().updateTracksInfo (handle, { deviceId }, false), 1);
    EXPECT_EQ (libraryRow (libraryId).comment.getText(), comment);   // marker clear: no columns
    EXPECT_NE (findCue (libraryCues(), 0, 5000), nullptr);
    // The grid counts as changed; the test's audio file has no length the shift could be fitted
    // to, so the shift fails and the library grid stays as it was, still announced.
    EXPECT_TRUE (sameBeats (beatsOf (libraryDat), before));
    EXPECT_TRUE (tvtest::pumpUntil ([&] { return deck.count (1, 17) > 0 && deck.count (1, 12) > 0; }));
}

TEST_F (MergeTest, DeviceRowsWhoseFilesLieOffTheDeviceMergeNoFiles)
{
    const int32_t deviceId = exportTrack ("Off device");
    ASSERT_GT (deviceId, 0);
    // A second device row, tied to the same library track, naming a file beside the device
    // that holds another grid and other cues.
    const auto exported = deviceRow (deviceId);
    const juce::String beside = juce::String (dir.path()) + "/beside/ANLZ0000.DAT";
    ASSERT_TRUE (juce::File (beside).getParentDirectory().createDirectory());
    ASSERT_TRUE (juce::File (exported.analysisFilePath).copyFileTo (juce::File (beside)));
    auto besideRow = exported;
    besideRow.analysisFilePath = beside;
    editFileOnDevice (besideRow, 0);
    const auto cuesBefore = libraryCues();
    const auto gridBefore = beatsOf (libraryDat);

    for (const auto& path : { root + "/../beside/ANLZ0000.DAT", beside, root + "/VANTORM/USBANLZ/../../../beside/ANLZ0000.DAT" })
    {
        const int32_t rogue = addDeviceRow (exported.filePath, path, {}, libraryId);
        EXPECT_EQ (group().updateTracksInfo (handle, { rogue }, false), 1) << path;
        EXPECT_EQ (libraryCues().size(), cuesBefore.size()) << path;
        EXPECT_TRUE (sameBeats (beatsOf (libraryDat), gridBefore)) << path;
    }
}

TEST_F (MergeTest, MyTagTailFollowsTheSettingAndItsLimits)
{
    using R = db::MediatorRemoval;
    // The device's tail is cut off; a text that only ends like one stays.
    EXPECT_EQ (R::stripMyTagTail ("Nice /* Warmup / Vocal */"), "Nice");
    EXPECT_EQ (R::stripMyTagTail (" /* Warmup */"), "");
    EXPECT_EQ (R::stripMyTagTail ("Ends like a tail */"), "Ends like a tail */");
    EXPECT_EQ (R::stripMyTagTail ("a /* b"), "a /* b");

    const juce::StringArray names { "Peak", "Dark" };
    EXPECT_EQ (R::appendMyTagTail ("Nice", names), "Nice /* Peak / Dark */");
    EXPECT_EQ (R::appendMyTagTail ("Nice", {}), "Nice");
    const auto long248 = juce::String::repeatedString ("x", 248);
    EXPECT_EQ (R::appendMyTagTail (long248, names), long248);
    // 240 + " /* Peak" (8) = 248 fits; " / Dark" (7) would reach 255 > 253 and is left out.
    const auto long240 = juce::String::repeatedString ("y", 240);
    EXPECT_EQ (R::appendMyTagTail (long240, names), long240 + " /* Peak */");
    EXPECT_LE (R::appendMyTagTail (juce::String::repeatedString ("z", 247), { "AB" }).length(), 256);

    // Through a merge: with "writeMytag" off the device text comes back without its tail.
    const int32_t deviceId = exportTrack ("Tagged");
    ASSERT_GT (deviceId, 0);
    replugDevice();
    ApplicationSettings::getInstance()->setBoolValue ("writeMytag", false);
    editColumnsOnDevice (deviceId, "Crowd pleaser /* Warmup / Vocal */", 0, 0);
    EXPECT_EQ (group().updateTracksInfo (handle, { deviceId }, false), 1);
    EXPECT_EQ (libraryRow (libraryId).comment.getText(), "Crowd pleaser");
}

TEST_F (MergeTest, UnknownDeviceGivesMinusOne)
{
    EXPECT_EQ (group().updateTracksInfo (77, {}, true), -1);
    EXPECT_TRUE (runs.empty());
}
