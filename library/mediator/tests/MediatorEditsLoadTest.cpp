/*  Loading a track for a deck: a library track's preview, beat grid, seek index and cues; a
    device track's cues taken from its analysis file into the controller's cue cache once. */
#include "MediatorEditsTestSupport.h"

#include "analysis/files/DeviceAnalysisFiles.h"
#include "library/mediator/MediatorTrackExport.h"

namespace editstest
{
class MediatorEdits_Load : public EditsFixture
{
protected:
    // Fills each time and its 150-based position from the same value through toPosition150. The
    // out time defaults to 0 for cues that have no end.
    analyzer::CueRecord cue (int32_t kind, uint32_t in, uint32_t out = 0)
    {
        analyzer::CueRecord c;
        c.kind = kind;
        c.inTime = in;
        c.inPosition150 = analyzer::CueRecord::toPosition150 (in);
        c.outTime = out;
        c.outPosition150 = analyzer::CueRecord::toPosition150 (out);
        return c;
    }
};

TEST_F (MediatorEdits_Load, LibraryTrackGetsPreviewGridSeekIndexAndCues)
{
    const auto mp3 = writeMp3 ("deck.mp3", "Deck", "");
    const int32_t id = addLibraryTrack (mp3, "Deck");
    const auto beats = someBeats();
    // The file gets grid shift -12 and a seek total of 88200, so both can be checked on the
    // record.
    const auto dat = makeAnalysisFile (mp3, beats, -12, 88200);
    ASSERT_EQ (library().updateAnalysisOfTrack (id, dat), 0);

    // Without cues (status bit 0 clear) the list stays empty, the analysis data comes anyway.
    auto record = edits().loadTrackForDeck (id, db::SOURCE_LIBRARY, 0);
    ASSERT_NE (record, nullptr);
    EXPECT_EQ (record->id, id);
    EXPECT_EQ (record->title, "Deck");
    EXPECT_EQ (record->cues.size(), 0);
    ASSERT_EQ (record->getBeatCount(), (int) beats.size());
    for (size_t i = 0; i < beats.size(); ++i)
    {
        EXPECT_EQ (record->beatGrid[i].time, beats[i].time) << i;
        EXPECT_EQ (record->beatGrid[i].beatNumber, beats[i].beatNumber) << i;
        EXPECT_EQ (record->beatGrid[i].tempo, beats[i].tempo) << i;
    }
    EXPECT_EQ (record->gridShift, -12);
    // The preview has 400 points, each packed into one byte as second*32 + first. Point 37 is {5,
    // 5}, so its byte is 5*32 + 5 = 165.
    ASSERT_EQ (record->waveDataSize, 400u);
    EXPECT_EQ (record->waveData[37], uint8_t ((37 % 8) * 32 + 37 % 32));
    // extraData holds the 400-entry seek index as uint32 values, 4 bytes each; entry 10 was
    // written as 10 * 1000 = 10000.
    ASSERT_EQ (record->extraDataSize, 400u * 4u);
    EXPECT_EQ (reinterpret_cast<const uint32_t*> (record->extraData.get())[10], 10000u);
    EXPECT_EQ (record->seekTotal, 88200u);

    bool bitChanged = false;
    uint32_t status = 0;
    auto hot = cue (1, 2000);
    auto memory = cue (0, 4000);
    // Adding a hot cue (kind 1) and a memory cue (kind 0) sets status bit 0 on the row, which the
    // next load needs before it returns any cues.
    library().setCue (id, hot, bitChanged, status);
    library().setCue (id, memory, bitChanged, status);
    ASSERT_TRUE (libraryRow (id).getStatusBit0());
    record = edits().loadTrackForDeck (id, db::SOURCE_LIBRARY, 0);
    ASSERT_NE (record, nullptr);
    ASSERT_EQ (record->cues.size(), 2);
    // The test does not fix the order of the two cues, so it only checks that both times are
    // present.
    juce::Array<uint32_t> times { record->cues[0]->inTime, record->cues[1]->inTime };
    EXPECT_TRUE (times.contains (2000u) && times.contains (4000u));

    // The same through the file path.
    auto byPath = edits().loadTrackRecord (mp3);
    ASSERT_NE (byPath, nullptr);
    EXPECT_EQ (byPath->id, id);
    EXPECT_EQ (byPath->getBeatCount(), (int) beats.size());
}

TEST_F (MediatorEdits_Load, SeekIndexWithoutTotalIsDroppedAndUnknownTracksGiveNone)
{
    const auto mp3 = writeMp3 ("nototal.mp3", "N", "");
    const int32_t id = addLibraryTrack (mp3, "N");
    ASSERT_EQ (library().updateAnalysisOfTrack (id, makeAnalysisFile (mp3, someBeats(), 0, 0)), 0);
    auto record = edits().loadTrackForDeck (id, db::SOURCE_LIBRARY, 0);
    ASSERT_NE (record, nullptr);
    // With a seek total of 0 the index is dropped: there is no extra data and the total stays 0,
    // while the grid and preview still load.
    EXPECT_EQ (record->extraDataSize, 0u);
    EXPECT_EQ (record->seekTotal, 0u);
    EXPECT_EQ (record->getBeatCount(), 8);
    EXPECT_EQ (record->waveDataSize, 400u);

    // A track without an analysis file gets a record without analysis data.
    const int32_t bare = addLibraryTrack (juce::String (audio.path()) + "/bare.mp3", "Bare");
    record = edits().loadTrackForDeck (bare, db::SOURCE_LIBRARY, 0);
    ASSERT_NE (record, nullptr);
    EXPECT_EQ (record->getBeatCount(), 0);
    EXPECT_EQ (record->waveDataSize, 0u);

    // An unknown id, a row asked for under the iTunes or imported-XML source, device handle 77 (no
    // device has it), an unknown path and an empty path each give nullptr.
    EXPECT_EQ (edits().loadTrackForDeck (987654, db::SOURCE_LIBRARY, 0), nullptr);
    EXPECT_EQ (edits().loadTrackForDeck (id, db::SOURCE_ITUNES, 0), nullptr);
    EXPECT_EQ (edits().loadTrackForDeck (id, db::SOURCE_IMPORTED_XML, 0), nullptr);
    EXPECT_EQ (edits().loadTrackForDeck (id, db::SOURCE_DEVICE, 77), nullptr) << "no such device";
    EXPECT_EQ (edits().loadTrackRecord (juce::String (audio.path()) + "/nobody.mp3"), nullptr);
    EXPECT_EQ (edits().loadTrackRecord ({}), nullptr);
}

TEST_F (MediatorEdits_Load, DeviceTrackTakesItsCuesFromTheFileOnce)
{
    const int32_t handle = addDevice();
    ASSERT_GT (handle, 0);
    const juce::String root (deviceDir.path());

    // A library analysis file, copied to the device as the export does, with two cues.
    const auto mp3 = writeMp3 ("dev.mp3", "Dev", "");
    // The library .DAT is made first because writeDeviceDatFile builds the device file from it,
    // adding the relative audio path, the cue entries and the grid.
    const auto libraryDat = makeAnalysisFile (mp3, someBeats(), 0, 88200);
    const juce::String relativeAudio = "/Contents/Artist/dev.mp3";
    const juce::String relativeDat = "/VANTORM/USBANLZ/P000/00000001/ANLZ0000.DAT";
    // One hot cue (kind 1) at 1500 and one kind -1 cue running from 3000 to 5000.
    // splitCuesForExport divides them between the two entry lists that the writer takes.
    juce::Array<analyzer::CueRecord> cues { cue (1, 1500), cue (-1, 3000, 5000) };
    std::vector<analyzer::CueEntry> hotEntries, memoryEntries;
    db::MediatorTrackExport::splitCuesForExport (cues, hotEntries, memoryEntries);
    analyzer::BeatGridData grid;
    grid.beats = someBeats();
    juce::File (root + relativeDat).getParentDirectory().createDirectory();
    ASSERT_EQ (analyzer::writeDeviceDatFile (libraryDat, juce::File (root + relativeDat), relativeAudio, hotEntries,
                                             memoryEntries, grid), 0);

    int32_t deviceId = 0;
    uint32_t keptCueId = 0;
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        auto* device = mediator->getDeviceController (handle);
        ASSERT_NE (device, nullptr);
        RowDataTrack row;
        row.filePath = relativeAudio;
        row.setName ("Dev");
        row.fileType = db::FILE_TYPE_MP3;
        row.analysisFilePath = relativeDat;
        deviceId = device->addTracksToDatabase (row);
        ASSERT_GT (deviceId, 0);
        // A cue kept apart (kind 101) and a stale cue in the cache.
        auto kept = cue (101, 9000);
        // allocateCueId gives the kept cue a cache id, which is remembered so the test can check
        // that the id survives the load.
        kept.id = keptCueId = device->allocateCueId (false);
        device->addCachedCue (deviceId, kept);
        auto stale = cue (2, 100);
        stale.id = device->allocateCueId (false);
        device->addCachedCue (deviceId, stale);
    }
    // Drops the notices from setup, so only those caused by the load are checked.
    clearReceivers();

    // Status bit 6 is still clear, so this load reads the cues from the file. They replace the
    // stale cached cue, come first with fresh, distinct, non-zero ids, and the kind-101 cue is
    // kept after them.
    auto first = edits().loadTrackForDeck (deviceId, db::SOURCE_DEVICE, handle);
    ASSERT_NE (first, nullptr);
    ASSERT_EQ (first->cues.size(), 3) << "the file's two cues, then the kept one; the stale cue is gone";
    EXPECT_EQ (first->cues[0]->kind, 1);
    EXPECT_EQ (first->cues[0]->inTime, 1500u);
    EXPECT_EQ (first->cues[1]->kind, -1);
    EXPECT_EQ (first->cues[1]->outTime, 5000u);
    EXPECT_EQ (first->cues[2]->kind, 101);
    EXPECT_EQ (first->cues[2]->id, keptCueId);
    EXPECT_NE (first->cues[0]->id, 0u);
    EXPECT_NE (first->cues[0]->id, first->cues[1]->id);
    EXPECT_EQ (first->getBeatCount(), 8);
    EXPECT_EQ (first->waveDataSize, 400u);
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        RowDataTrack cached;
        ASSERT_TRUE (mediator->getDeviceController (handle)->getTrackCopy (deviceId, cached));
        // After the first load the cached row has bit 6 set (the file's cues were taken) and bit 0
        // set (the row has cues). A TRACK_STATUS notice naming the row follows.
        EXPECT_TRUE (cached.getStatusBit6());
        EXPECT_TRUE (cached.getStatusBit0());
    }
    ASSERT_TRUE (waitForUi (db::notify::DATA_CHANGED, db::notify::TRACK_STATUS));
    const auto changed = ui.notes (db::notify::DATA_CHANGED, db::notify::TRACK_STATUS).front();
    EXPECT_EQ (changed.param2, deviceId);

    clearReceivers();
    // Bit 6 is now set, so this load takes the cues from the cache. The ids match as a set, and
    // after 100 ms of pumping no new TRACK_STATUS notice has arrived.
    auto second = edits().loadTrackForDeck (deviceId, db::SOURCE_DEVICE, handle);
    ASSERT_NE (second, nullptr);
    ASSERT_EQ (second->cues.size(), 3);
    juce::Array<uint32_t> firstIds, secondIds;
    for (int i = 0; i < 3; ++i)
    {
        firstIds.add (first->cues[i]->id);
        secondIds.add (second->cues[i]->id);
    }
    // Sorted because only the set of ids is compared, not their order.
    firstIds.sort();
    secondIds.sort();
    EXPECT_EQ (firstIds, secondIds) << "the cached cues keep their ids";
    EXPECT_EQ (second->getBeatCount(), 8);
    pump (100);
    EXPECT_TRUE (ui.notes (db::notify::DATA_CHANGED, db::notify::TRACK_STATUS).empty()) << "nothing changed";
}

TEST_F (MediatorEdits_Load, DeviceStepRefusesRowsWithoutADevice)
{
    const int32_t handle = addDevice();
    ASSERT_GT (handle, 0);
    const juce::ScopedLock sl (mediator->getDeviceLock());
    auto* device = mediator->getDeviceController (handle);
    ASSERT_NE (device, nullptr);
    RowDataTrack row;
    row.filePath = juce::String (deviceDir.path()) + "/Contents/a.mp3";
    row.analysisFilePath = juce::String (deviceDir.path()) + "/VANTORM/USBANLZ/P000/00000001/ANLZ0000.DAT";
    // Handle 0 means the row belongs to no device. The call must return -1 without touching
    // cueStatus (left at the marker value 5) or the cue list.
    row.deviceHandle = 0;
    analyzer::AnalysisSummary summary;
    juce::OwnedArray<analyzer::CueRecord> cues;
    int32_t cueStatus = 5;
    EXPECT_EQ (edits().loadDeviceTrackAnalysis (*device, row, summary, cues, cueStatus), -1);
    EXPECT_EQ (cueStatus, 5) << "nothing is done";
    EXPECT_EQ (cues.size(), 0);

    // A row of the device whose analysis file is missing: no data, no cues, bit 6 stays clear.
    row.deviceHandle = handle;
    row.status = 0;
    // Now the handle matches, but no .DAT exists. The call returns non-zero, sets cueStatus to -1
    // and leaves bit 6 and the beat count at zero.
    EXPECT_NE (edits().loadDeviceTrackAnalysis (*device, row, summary, cues, cueStatus), 0);
    EXPECT_EQ (cueStatus, -1);
    EXPECT_FALSE (row.getStatusBit6());
    EXPECT_EQ (summary.beatCount, 0);
}
}
