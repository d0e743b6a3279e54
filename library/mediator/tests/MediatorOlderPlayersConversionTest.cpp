/*
 * Exercises the older-player library path of the mediator through the fixture from the support
 * header. The tests cover building a device library while the device is being ejected, the
 * questions and messages shown along the way, the optional 320 x 320 artwork step, the two worker
 * threads and the read-back of an edited library. Each test drives group() directly or through
 * eject preparation. It then checks the fake converter's counters, the recorded prompts and window
 * titles, the device's changed flag and record->lastConvertedModel. Expected texts are compared
 * exactly, so any change to the mediator's wording has to be mirrored here.
 */
#include "library/mediator/tests/MediatorOlderPlayersTestSupport.h"

#include "library/mediator/MediatorDevices.h"

#include <juce_graphics/juce_graphics.h>

using namespace olderplayerstest;

namespace
{
// Expected both as the worker window's title and as the title of every message and question that
// the creation path shows.
const juce::String TITLE = "Create library";
// Expected last after every failed build, with or without a kind-specific text before it.
const juce::String GENERAL_FAILURE = "Failed to create the library\nPlease disconnect the USB device";
// Expected as the single OK/Cancel question when the chosen model cannot play some device track;
// the answer decides whether conversion starts.
const juce::String UNSUPPORTED_QUESTION = "Unsupported track(s) were found in the USB device.\n"
                                          "tunevault will create library that excludes them.\n"
                                          "Are you sure you want to continue?";
// Expected as a plain message when large artwork is enabled and some device track matches no
// collection track; conversion still goes ahead.
const juce::String MISSING_IMAGES = "There are tracks which are not included in Collection Pane.\n"
                                    "tunevault can not create an image in 320x320 pixels size for such tracks.";
}

using MediatorOlderPlayersCreate = OlderPlayersFixture;

// LOADED is not EJECTING, so createDeviceLibrary must do nothing here: no converter start and no
// worker window.
TEST_F (MediatorOlderPlayersCreate, BuildsOnlyForADeviceBeingRemoved)
{
    addDeviceTrack ("a.mp3", 320, 44100, 16);
    record->state = DeviceRecord::LOADED;
    group().createDeviceLibrary (*record);
    EXPECT_EQ (calls.convStarted, 0);
    EXPECT_TRUE (windowTitles.isEmpty());
}

// A successful build clears the changed flag and records the model in lastConvertedModel. A second
// call without a write is then skipped, even though the fake keeps answering dbhOutdated = true.
TEST_F (MediatorOlderPlayersCreate, SuccessMarksTheDeviceBuiltUntilItsNextWrite)
{
    addDeviceTrack ("a.mp3", 320, 44100, 16);
    record->state = DeviceRecord::EJECTING;
    group().createDeviceLibrary (*record);
    // pump() lets queued message-thread work run, so the tree notification can be counted below.
    pump();

    EXPECT_EQ (calls.convStarted, 1);
    // Setting 1, chosen in SetUp, reaches the converter as model 0; setting 2 shows up later as
    // model 1.
    EXPECT_EQ (calls.lastModel.load(), 0);
    EXPECT_EQ (calls.convStopped, 1);
    EXPECT_EQ (calls.convDeleted, 1);
    EXPECT_EQ (windowTitles, juce::StringArray (TITLE));
    EXPECT_TRUE (messages.empty());
    EXPECT_TRUE (questions.empty());
    EXPECT_FALSE (device().isChanged());
    EXPECT_EQ (record->lastConvertedModel, 0);
    // Exactly one DATA_CHANGED / LIST_TREE notification for this record's handle is expected per
    // build.
    EXPECT_EQ (treeNotes(), 1);

    // Removed again without changes: the files still report outdated, but this attachment
    // converted them already.
    group().createDeviceLibrary (*record);
    EXPECT_EQ (calls.convStarted, 1);

    // One more export is a database write: built again.
    addDeviceTrack ("b.mp3", 256, 48000, 16);
    group().createDeviceLibrary (*record);
    // The new track sets the changed flag again, so a second conversion runs and clears it.
    EXPECT_EQ (calls.convStarted, 2);
    EXPECT_FALSE (device().isChanged());
}

// With setting 1 (model 0) the .m4a track is unsupported, so a question comes before conversion.
// Cancel starts nothing and leaves the device changed; OK converts.
TEST_F (MediatorOlderPlayersCreate, UnsupportedTracksAskFirst)
{
    addDeviceTrack ("ok.mp3", 320, 44100, 16);
    addDeviceTrack ("aac.m4a", 256, 44100, 16); // model 0 plays no MP4
    record->state = DeviceRecord::EJECTING;

    answerOk = false;
    group().createDeviceLibrary (*record);
    // ASSERT rather than EXPECT, so the indexing below never reads past the end.
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0].first, TITLE);
    EXPECT_EQ (questions[0].second, UNSUPPORTED_QUESTION);
    EXPECT_EQ (calls.convStarted, 0);
    EXPECT_TRUE (device().isChanged());

    answerOk = true;
    group().createDeviceLibrary (*record);
    // The question is asked again because the refused attempt built nothing.
    EXPECT_EQ (questions.size(), 2u);
    EXPECT_EQ (calls.convStarted, 1);
    EXPECT_FALSE (device().isChanged());

    // Model 1 plays the MP4: no question.
    setSetting ("dbConversionDevice", 2);
    addDeviceTrack ("aac2.m4a", 256, 44100, 16);
    group().createDeviceLibrary (*record);
    EXPECT_EQ (questions.size(), 2u);
    EXPECT_EQ (calls.convStarted, 2);
    EXPECT_EQ (record->lastConvertedModel, 1);
}

// Table-driven: each case sets the model setting and a converter script, writes a track, runs
// creation and compares the messages exactly. The limits differ by model, for example 16000 albums
// for setting 1 but 10000 for setting 2. When several kinds arrive in one run only one specific
// text is shown: kinds 2 then 1 show the tracks text, and kinds 4 then 5 show the write text.
TEST_F (MediatorOlderPlayersCreate, FailureTextsByKindAndModel)
{
    struct Case
    {
        const char* name;
        int setting;
        Script script;
        const char* specific; // nullptr: only the general text
    };
    // noStart makes Conv::start return false; none makes GetDbhConv return null, so nothing is
    // deleted afterwards.
    Script noStart;
    noStart.startSucceeds = false;
    Script none;
    none.created = false;
    // Script::fails reports 30 percent first, then one failure event per listed kind in order.
    const Case cases[] = {
        { "write", 1, Script::fails ({ 5 }), "Failed to write to USB device" },
        { "artists 0", 1, Script::fails ({ 4 }), "Artists are limited up to 16000" },
        { "artists 1", 2, Script::fails ({ 4 }), "Artists are limited up to 10000" },
        { "albums 0", 1, Script::fails ({ 3 }), "Albums are limited up to 16000" },
        { "albums 1", 2, Script::fails ({ 3 }), "Albums are limited up to 10000" },
        { "tracks 0", 1, Script::fails ({ 1 }), "Tracks are limited up to 20000" },
        { "tracks 1", 2, Script::fails ({ 1 }), "Tracks are limited up to 10000" },
        { "playlists", 2, Script::fails ({ 2 }), "Unsupported track(s) are found in playlist(s)" },
        { "tracks before playlists", 1, Script::fails ({ 2, 1 }), "Tracks are limited up to 20000" },
        { "write before artists", 2, Script::fails ({ 4, 5 }), "Failed to write to USB device" },
        { "undocumented kind", 1, Script::fails ({ 9 }), nullptr },
        { "does not start", 1, noStart, nullptr },
        { "not created", 1, none, nullptr },
    };
    record->state = DeviceRecord::EJECTING;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setSetting ("dbConversionDevice", c.setting);
        converter->convScript = c.script;
        messages.clear();
        // Each round writes a track so the device counts as changed, whatever the previous round
        // left behind.
        addDeviceTrack ("a.mp3", 320, 44100, 16);
        // calls accumulate across cases, so deletion is checked as a difference; only a created
        // converter is expected to be deleted.
        const int deletedBefore = calls.convDeleted;

        group().createDeviceLibrary (*record);

        juce::StringArray expected;
        if (c.specific != nullptr)
            expected.add (c.specific);
        expected.add (GENERAL_FAILURE);
        EXPECT_EQ (messageTexts(), expected);
        for (const auto& m : messages)
            EXPECT_EQ (m.first, TITLE);
        // Still marked changed, so the next removal tries again.
        EXPECT_TRUE (device().isChanged());
        // A failed build must not record a model, so lastConvertedModel stays at -1.
        EXPECT_EQ (record->lastConvertedModel, -1);
        EXPECT_EQ (calls.convDeleted - deletedBefore, c.script.created ? 1 : 0);
    }
}

// The script reports 10 percent and then holds until stopped. The window callback presses cancel
// once convStarted is non-zero. The converter must then be stopped and deleted exactly once each,
// no message is shown and the device stays changed.
TEST_F (MediatorOlderPlayersCreate, CancelStopsTheConverterAndShowsNothing)
{
    converter->convScript.events = { { false, 10 } };
    converter->convScript.holdUntilStopped = true;
    cancelOnceStarted = true;
    addDeviceTrack ("a.mp3", 320, 44100, 16);
    record->state = DeviceRecord::EJECTING;

    group().createDeviceLibrary (*record);
    EXPECT_EQ (calls.convStarted, 1);
    EXPECT_EQ (calls.convStopped, 1);
    EXPECT_EQ (calls.convDeleted, 1);
    EXPECT_TRUE (messages.empty());
    EXPECT_TRUE (device().isChanged());
    EXPECT_EQ (record->lastConvertedModel, -1);
}

TEST_F (MediatorOlderPlayersCreate, ConverterThatEndsWithAFailureIsNotASuccess)
{
    // The failure arrives and the converter's thread ends before the worker looks again.
    converter->convScript.events = { { false, 100 }, { true, 3 } };
    addDeviceTrack ("a.mp3", 320, 44100, 16);
    record->state = DeviceRecord::EJECTING;
    group().createDeviceLibrary (*record);
    // Kind 3 arriving after 100 percent still counts: with setting 1 it gives the 16000 albums
    // text, followed by the general text.
    EXPECT_EQ (messageTexts(), juce::StringArray (juce::String ("Albums are limited up to 16000"), GENERAL_FAILURE));
    EXPECT_TRUE (device().isChanged());
}

// With zero quiet time and zero settle tries, prepareDeviceEject is expected to switch the record
// to EJECTING and convert at once, without a direct createDeviceLibrary call.
TEST_F (MediatorOlderPlayersCreate, RemovalOfTheDriveBuildsTheLibrary)
{
    addDeviceTrack ("a.mp3", 320, 44100, 16);
    db::MediatorDevices::EjectTimings quick;
    quick.quietMs = 0;
    quick.settleTries = 0;
    mediator->devicesGroup().setEjectTimings (quick);
    mediator->devicesGroup().prepareDeviceEject (record->handle);
    EXPECT_EQ (record->state, DeviceRecord::EJECTING);
    EXPECT_EQ (calls.convStarted, 1);
    EXPECT_EQ (record->lastConvertedModel, 0);
}

// ---- large artwork -----------------------------------------------------------------------------

class MediatorOlderPlayersArtwork : public OlderPlayersFixture
{
protected:
    // Setting 2 selects model 1, and create320x320Artwork turns on the large artwork step for
    // every test in this group.
    void SetUp() override
    {
        OlderPlayersFixture::SetUp();
        setSetting ("dbConversionDevice", 2);
        ApplicationSettings::getInstance()->setBoolValue ("create320x320Artwork", true);
    }

    // Writes a solid-colour JPEG, creating the parent folder and replacing any existing file. An
    // ASSERT failure here returns from this void helper and marks the test failed.
    static void writeJpeg (const juce::File& file, int w, int h, juce::Colour colour)
    {
        juce::Image picture (juce::Image::RGB, w, h, true);
        picture.clear (picture.getBounds(), colour);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::JPEGImageFormat jpeg;
        ASSERT_TRUE (jpeg.writeImageToStream (picture, out));
    }

    /** A collection track with a 200 x 100 orange picture. */
    int32_t addLibraryTrack (const juce::String& name)
    {
        // addImage must return 0 and hands back the path where the collection picture belongs; the
        // helper then writes a real 200 x 100 JPEG there.
        auto& library = mediator->getLibraryController();
        RowDataTrack t;
        t.filePath = juce::String (musicDir.path()) + "/" + name;
        t.fileName = name;
        t.setName (name);
        t.fileType = db::FILE_TYPE_MP3;
        const int32_t id = library.addTracksToDatabase (t);
        EXPECT_GT (id, 0);
        int32_t imageId = 0;
        juce::String path;
        EXPECT_EQ (library.addImage (1, id, imageId, path), 0);
        writeJpeg (juce::File (path), 200, 100, juce::Colours::orange);
        return id;
    }

    /** A device track exported from the library track, with its small picture on the device;
        the absolute path of that picture. */
    juce::String addExportedTrack (const juce::String& name, int32_t libraryId)
    {
        const int32_t id = addDeviceTrack (name, 320, 44100, 16);
        const juce::ScopedLock sl (mediator->getDeviceLock());
        // With libraryId 0 no stamps are written, so the device track refers to no collection
        // track.
        if (libraryId != 0)
        {
            // Stamping with this mediator's library database id and the collection track id is
            // what lets the artwork step find the 200 x 100 picture.
            EXPECT_EQ (device().updateDeviceTrackStamps (id, mediator->getLibraryDatabaseId(), libraryId), 0);
        }
        int32_t imageId = 0;
        juce::String devicePath;
        EXPECT_EQ (device().addImage (1, id, imageId, devicePath), 0);
        // devicePath may come back relative to the device root or absolute; only a relative path
        // is prefixed with root.
        const auto file = devicePath.startsWith (root) ? devicePath : root + devicePath;
        writeJpeg (juce::File (file), 80, 80, juce::Colours::orange);
        return file;
    }

    // Holds the collection track paths for the lifetime of each test.
    tvtest::TempFolder musicDir;
};

// largeArtworkPath derives the large file name from the small one, ending in _l.jpg. After
// creation that file must exist at 320 x 320 with the picture letterboxed.
TEST_F (MediatorOlderPlayersArtwork, LargeImagesAreMadeBeforeTheConversion)
{
    const int32_t libraryId = addLibraryTrack ("a.mp3");
    const auto small = addExportedTrack ("a.mp3", libraryId);
    const auto large = db::MediatorOlderPlayers::largeArtworkPath (small);
    ASSERT_TRUE (large.endsWith ("_l.jpg"));
    record->state = DeviceRecord::EJECTING;

    group().createDeviceLibrary (*record);
    EXPECT_TRUE (messages.empty());
    EXPECT_EQ (calls.convStarted, 1);
    EXPECT_EQ (record->lastConvertedModel, 1);

    const auto image = juce::ImageFileFormat::loadFrom (juce::File (large));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 320);
    EXPECT_EQ (image.getHeight(), 320);
    // 200 x 100 centred in a black square: bars above and below, the picture in the middle.
    const auto top = image.getPixelAt (160, 20), middle = image.getPixelAt (160, 160);
    EXPECT_LT (top.getBrightness(), 0.1f);
    EXPECT_GT (middle.getRed(), 200);
    EXPECT_LT (middle.getBlue(), 60);
    tvtest::saveArtifact (large.toStdString());
    // Only the small and the large picture may be in that folder, so no temporary files are left
    // behind.
    EXPECT_EQ (juce::File (large).getParentDirectory().findChildFiles (juce::File::findFiles, false, "*").size(), 2);
}

// An exported track without stamps has no collection picture, so MISSING_IMAGES is shown once and
// conversion still starts.
TEST_F (MediatorOlderPlayersArtwork, TracksOutsideTheCollectionAreReported)
{
    addExportedTrack ("foreign.mp3", 0);
    record->state = DeviceRecord::EJECTING;
    group().createDeviceLibrary (*record);
    EXPECT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].first, TITLE);
    EXPECT_EQ (messages[0].second, MISSING_IMAGES);
    EXPECT_EQ (calls.convStarted, 1);
}

// The stamps name a database id one above this mediator's library. A matching track id must
// therefore not be used: no large file is made, and the missing-images text appears.
TEST_F (MediatorOlderPlayersArtwork, AnotherCollectionsIdsDoNotPickAPicture)
{
    const int32_t libraryId = addLibraryTrack ("a.mp3");
    const auto small = addExportedTrack ("a.mp3", 0);
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        auto* row = device().getAllTracks()->getLast();
        ASSERT_EQ (device().updateDeviceTrackStamps (row->id, mediator->getLibraryDatabaseId() + 1, libraryId), 0);
    }
    record->state = DeviceRecord::EJECTING;
    group().createDeviceLibrary (*record);
    EXPECT_FALSE (juce::File (db::MediatorOlderPlayers::largeArtworkPath (small)).exists());
    EXPECT_EQ (messageTexts(), juce::StringArray (MISSING_IMAGES));
}

// Reporting one byte below MIN_FREE_BYTES_FOR_ARTWORK through the freeSpace hook makes the artwork
// step skip without a message, while conversion still runs with model 1.
TEST_F (MediatorOlderPlayersArtwork, AFullVolumeGetsNoLargeImages)
{
    const int32_t libraryId = addLibraryTrack ("a.mp3");
    const auto small = addExportedTrack ("a.mp3", libraryId);
    freeBytes = db::MediatorOlderPlayers::MIN_FREE_BYTES_FOR_ARTWORK - 1;
    record->state = DeviceRecord::EJECTING;
    group().createDeviceLibrary (*record);
    EXPECT_FALSE (juce::File (db::MediatorOlderPlayers::largeArtworkPath (small)).exists());
    EXPECT_EQ (calls.convStarted, 1);
    EXPECT_EQ (record->lastConvertedModel, 1);
}

// An artwork path that climbs out of the device with .. must not produce a large file beside its
// target, and conversion still starts.
TEST_F (MediatorOlderPlayersArtwork, AnArtworkPathLeavingTheDeviceIsIgnored)
{
    const int32_t libraryId = addLibraryTrack ("a.mp3");
    addExportedTrack ("a.mp3", libraryId);
    const juce::String outside = juce::String (deviceDir.path()) + "/outside/x.jpg";
    writeJpeg (juce::File (outside), 10, 10, juce::Colours::red);
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        device().getAllTracks()->getLast()->artworkPath = "/../outside/x.jpg";
    }
    record->state = DeviceRecord::EJECTING;
    group().createDeviceLibrary (*record);
    EXPECT_FALSE (juce::File (juce::String (deviceDir.path()) + "/outside/x_l.jpg").exists());
    EXPECT_EQ (calls.convStarted, 1);
}

// ---- the workers -------------------------------------------------------------------------------

using MediatorOlderPlayersWorkers = OlderPlayersFixture;

// Builds the conversion worker directly and calls its callbacks from the test thread. Progress 40
// shows as 0.4. With own work at 2 of 4, the window shows the mean of both halves, (0.5 + 0.4) / 2
// = 0.45. Progress 100 marks the converter done.
TEST_F (MediatorOlderPlayersWorkers, ConversionProgressAndFailureCode)
{
    db::MediatorOlderPlayers::DbConvWorkerThread worker (group(), *record, 0, false);
    EXPECT_EQ (worker.getThreadName(), "DbConvWorkerThread");
    EXPECT_EQ (worker.getWindow().getTitle(), "Create library");
    EXPECT_EQ (worker.getWindow().getMessage(), "Please wait for a while");

    worker.onProgress (40);
    worker.onProgress (40);
    EXPECT_DOUBLE_EQ (worker.getWindow().getProgress(), 0.4);
    EXPECT_FALSE (worker.isConverterDone());
    worker.setOwnTotal (4);
    worker.setOwnDone (2);
    EXPECT_DOUBLE_EQ (worker.getWindow().getProgress(), (0.5 + 0.4) / 2.0);
    worker.onProgress (100);
    EXPECT_TRUE (worker.isConverterDone());

    // The first failure closes the window with RESULT_CLOSED. After that, failureCode keeps one
    // kind: 1 replaces 2, the code is 4 after 3 and 4, and 5 replaces 4.
    EXPECT_EQ (worker.failureCode(), 0);
    EXPECT_FALSE (worker.getWindow().isClosed());
    worker.onFailed (2);
    EXPECT_TRUE (worker.getWindow().isClosed());
    EXPECT_EQ (worker.getWindow().getResult(), db::OlderPlayersWorkerWindow::RESULT_CLOSED);
    EXPECT_EQ (worker.failureCode(), 2);
    worker.onFailed (1);
    EXPECT_EQ (worker.failureCode(), 1);
    worker.onFailed (3);
    worker.onFailed (4);
    EXPECT_EQ (worker.failureCode(), 4);
    worker.onFailed (5);
    EXPECT_EQ (worker.failureCode(), 5);
    // A later close does not change how the window was closed.
    worker.getWindow().close (db::OlderPlayersWorkerWindow::RESULT_COMPLETED);
    EXPECT_EQ (worker.getWindow().getResult(), db::OlderPlayersWorkerWindow::RESULT_CLOSED);
}

// The read-back worker's title follows the language setting: 0 and 16 give the English text, 17
// gives the japanese string, and the message is always empty.
TEST_F (MediatorOlderPlayersWorkers, ReadBackTitleFollowsTheLanguage)
{
    const juce::String japanese (juce::CharPointer_UTF8 ("\xe3\x83\xa9\xe3\x82\xa4\xe3\x83\x96\xe3\x83\xa9\xe3\x83\xaa"
                                                         "\xe3\x81\xae\xe8\xaa\xad\xe3\x81\xbf\xe8\xbe\xbc\xe3\x81\xbf"));
    for (const auto& [language, title] : std::vector<std::pair<int, juce::String>> {
             { 0, "Library is being read." }, { 17, japanese }, { 16, "Library is being read." } })
    {
        SCOPED_TRACE (language);
        setSetting ("language", language);
        db::MediatorOlderPlayers::DbSyncWorkerThread worker (group(), *record);
        EXPECT_EQ (worker.getThreadName(), "DbSyncWorkerThread");
        EXPECT_EQ (worker.getWindow().getTitle(), title);
        EXPECT_EQ (worker.getWindow().getMessage(), juce::String());
    }
}

// ---- read-back ---------------------------------------------------------------------------------

using MediatorOlderPlayersReadBack = OlderPlayersFixture;

// The first two calls see an unedited library and the third sees an HFS+ volume; none of them may
// start a read. With FAT32, an edited library and state FOUND, exactly one read runs and its sync
// object is deleted.
TEST_F (MediatorOlderPlayersReadBack, OnlyAnEditedLibraryIsRead)
{
    converter->edited = false;
    EXPECT_FALSE (group().syncDeviceLibrary (record->handle));
    EXPECT_FALSE (group().syncDeviceLibrary (record->handle + 5));
    record->fileSystem = "HFS+";
    converter->edited = true;
    EXPECT_FALSE (group().syncDeviceLibrary (record->handle));
    EXPECT_EQ (calls.syncStarted, 0);

    record->fileSystem = "FAT32";
    record->state = DeviceRecord::FOUND;
    EXPECT_TRUE (group().syncDeviceLibrary (record->handle));
    EXPECT_EQ (calls.syncStarted, 1);
    EXPECT_EQ (calls.syncDeleted, 1);
    EXPECT_EQ (windowTitles, juce::StringArray ("Library is being read."));
    EXPECT_TRUE (messages.empty());

    // A device being removed is not read.
    record->state = DeviceRecord::EJECTING;
    group().readOlderPlayerLibrary (*record);
    EXPECT_EQ (calls.syncStarted, 1);
}

// Every failing read shows one untitled message in the language's text, and syncDeviceLibrary
// still returns true. This holds for a reported failure, a start that fails and a null sync object
// alike.
TEST_F (MediatorOlderPlayersReadBack, FailureIsShownInTheUsersLanguage)
{
    converter->edited = true;
    struct Case
    {
        int language;
        Script script;
        juce::String text;
    };
    Script noStart;
    noStart.startSucceeds = false;
    Script none;
    none.created = false;
    const juce::String japanese (juce::CharPointer_UTF8 ("\xe3\x83\xa9\xe3\x82\xa4\xe3\x83\x96\xe3\x83\xa9\xe3\x83\xaa\xe3\x81\xae"
                                                         "\xe8\xaa\xad\xe3\x81\xbf\xe8\xbe\xbc\xe3\x81\xbf\xe3\x81\xab\xe5\xa4\xb1"
                                                         "\xe6\x95\x97\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x97\xe3\x81\x9f\xe3\x80\x82"));
    const Case cases[] = {
        { 0, Script::fails ({ 1 }), "Failed to read the library." },
        { 17, Script::fails ({ 1 }), japanese },
        { 0, noStart, "Failed to read the library." },
        { 0, none, "Failed to read the library." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        setSetting ("language", c.language);
        converter->syncScript = c.script;
        messages.clear();
        EXPECT_TRUE (group().syncDeviceLibrary (record->handle));
        ASSERT_EQ (messages.size(), 1u);
        EXPECT_EQ (messages[0].first, juce::String());
        EXPECT_EQ (messages[0].second, c.text);
    }
}

// The fake's DeleteDbhSync calls stop() itself, so syncStopped can exceed one after a cancel; only
// at least one stop is required.
TEST_F (MediatorOlderPlayersReadBack, CancelledReadBackShowsNothing)
{
    converter->edited = true;
    converter->syncScript.events = { { false, 20 } };
    converter->syncScript.holdUntilStopped = true;
    cancelOnceStarted = true;
    EXPECT_TRUE (group().syncDeviceLibrary (record->handle));
    EXPECT_EQ (calls.syncStarted, 1);
    EXPECT_GE (calls.syncStopped, 1);
    EXPECT_EQ (calls.syncDeleted, 1);
    EXPECT_TRUE (messages.empty());
}
