/*
 * Checks when the older-player group decides a device needs its library rebuilt, and what it shows
 * or asks along the way. The device record, converter, call counters and captured messages,
 * questions and window titles all come from OlderPlayersFixture. The first tests drive
 * checkOlderPlayerLibrary, checkDeviceLibraryUpdate and confirmLibraryCreationOnQuit from table
 * rows or step by step. A fixture-free test checks isSupportedTrack against a table of paths, bit
 * rates, sample rates and bit depths for models 0 and 1. The last fixture removes the converter
 * and captures debug output to check how each entry point fails.
 */
#include "library/mediator/tests/MediatorOlderPlayersTestSupport.h"

#include "app/core/LogManager.h"
#include "app/core/LocalLogger.h"
#include "app/core/Logging.h"

using namespace olderplayerstest;

namespace
{
// The texts the group shows; the update message and the quit question are compared against them.
const juce::String UPDATE_TITLE = "Content(s) in USB device was updated";
const juce::String UPDATE_TEXT = "To create a library,\nclick on the icon for \"Remove USB device\"\nshown on \"Devices\" pane of browser panel";
const juce::String QUIT_TEXT = "tunevault will be closed before creating a library.\nAre you sure to close tunevault?";

juce::String analysisLog()
{
    // Flushed before reading so lines written just before are in the file.
    auto& channel = LogManager::getInstance()->findLogger ("analysis");
    channel.flush();
    return channel.getLogFile().loadFileAsString();
}
}

using MediatorOlderPlayersCheck = OlderPlayersFixture;

TEST_F (MediatorOlderPlayersCheck, WhenALibraryIsNeeded)
{
    struct Case
    {
        const char* name;
        int setting;
        const char* fileSystem;
        bool exportDbPresent, changed, dbhOutdated;
        int32_t lastConverted;
        bool needed;
        int32_t lastConvertedAfter;
        bool asksLibrary;
    };
    // Setting 1 means model 0 and 2 means model 1 (see the check of lastModel). "converted
    // already" is not needed because lastConverted 0 matches model 0; "converted for the other
    // model" with setting 2 is. A changed device is needed and resets lastConverted to -1 without
    // asking the converter.
    const Case cases[] = {
        { "no conversion set", 0, "FAT32", true, true, true, -1, false, -1, false },
        { "unknown setting", 3, "FAT32", true, true, true, -1, false, -1, false },
        { "HFS volume", 1, "HFS+", true, true, true, -1, false, -1, false },
        { "FAT12 volume", 1, "FAT12", true, true, true, -1, false, -1, false },
        { "no export database", 1, "FAT32", false, true, true, -1, false, -1, false },
        { "changed device", 1, "FAT32", true, true, false, 0, true, -1, false },
        { "FAT, changed, model 1", 2, "FAT", true, true, false, 1, true, -1, false },
        { "outdated files", 1, "FAT32", true, false, true, -1, true, -1, true },
        { "converted already", 1, "FAT32", true, false, true, 0, false, 0, true },
        { "converted for the other model", 2, "FAT32", true, false, true, 0, true, 0, true },
        { "files up to date", 1, "FAT32", true, false, false, -1, false, -1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setSetting ("dbConversionDevice", c.setting);
        // Kept so the missing-database row can be undone at the end of each pass.
        const auto exportDb = record->exportDatabasePath;
        record->fileSystem = c.fileSystem;
        if (! c.exportDbPresent)
            record->exportDatabasePath = root + "/VANTORM/tunevault/missing.tdb";
        // Adding a track marks the device changed; markUnchanged clears that.
        if (c.changed)
            addDeviceTrack ("a.mp3", 320, 44100, 16);
        else
            markUnchanged();
        record->lastConvertedModel = c.lastConverted;
        converter->dbhOutdated = c.dbhOutdated;
        // Compared afterwards to tell whether checkDbh was called in this pass.
        const int checksBefore = calls.checkDbh;

        EXPECT_EQ (group().checkOlderPlayerLibrary (*record, false), c.needed);
        EXPECT_EQ (record->lastConvertedModel, c.lastConvertedAfter);
        EXPECT_EQ (calls.checkDbh > checksBefore, c.asksLibrary);
        if (c.asksLibrary)
        {
            EXPECT_EQ (calls.lastModel.load(), c.setting - 1);
            EXPECT_EQ (calls.lastPath, exportDb);
        }
        // The by-handle check must agree with the direct one for every row.
        EXPECT_EQ (group().checkDeviceLibraryUpdate (record->handle, false), c.needed);
        record->exportDatabasePath = exportDb;
    }
    // An unknown handle gives false.
    EXPECT_FALSE (group().checkDeviceLibraryUpdate (record->handle + 7, false));
    EXPECT_TRUE (messages.empty());
}

TEST_F (MediatorOlderPlayersCheck, UpdateMessageOnceButTreeMarkedEveryTime)
{
    addDeviceTrack ("a.mp3", 320, 44100, 16);
    // With false the check answers but shows no message and marks no tree.
    EXPECT_TRUE (group().checkOlderPlayerLibrary (*record, false));
    pump();
    EXPECT_TRUE (messages.empty());
    EXPECT_EQ (treeNotes(), 0);

    EXPECT_TRUE (group().checkOlderPlayerLibrary (*record, true));
    EXPECT_TRUE (group().checkDeviceLibraryUpdate (record->handle, true));
    pump();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].first, UPDATE_TITLE);
    EXPECT_EQ (messages[0].second, UPDATE_TEXT);
    EXPECT_TRUE (record->promptShown);
    // With true twice, the message appears once and promptShown is set, while each call marks the
    // tree.
    EXPECT_EQ (treeNotes(), 2);

    // Nothing to build: neither the message nor the mark.
    markUnchanged();
    converter->dbhOutdated = false;
    // promptShown is reset so a suppressed message could not explain its absence; none comes
    // because nothing needs building.
    record->promptShown = false;
    EXPECT_FALSE (group().checkOlderPlayerLibrary (*record, true));
    pump();
    EXPECT_EQ (messages.size(), 1u);
    EXPECT_EQ (treeNotes(), 2);
}

TEST_F (MediatorOlderPlayersCheck, QuitQuestionForADeviceThatNeedsItsLibrary)
{
    // A second device that needs nothing comes first in the list.
    converter->dbhOutdated = false;
    const juce::String otherRoot = juce::String (deviceDir.path()) + "/USB2";
    ASSERT_TRUE (juce::File (otherRoot).createDirectory());
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        auto& list = mediator->getDeviceRecordList();
        // Per the table an HFS+ volume never needs a library, so this device is skipped though it
        // is first.
        auto* other = addDevice (otherRoot, "HFS+");
        ASSERT_NE (other, nullptr);
        list.move (list.indexOf (other), 0);
    }

    EXPECT_FALSE (group().confirmLibraryCreationOnQuit());
    EXPECT_TRUE (questions.empty());

    addDeviceTrack ("a.mp3", 320, 44100, 16);
    answerOk = true;
    // The answer decides the return: OK gives false, refused gives true; both ask, hence two
    // questions, with an empty title.
    EXPECT_FALSE (group().confirmLibraryCreationOnQuit());
    answerOk = false;
    EXPECT_TRUE (group().confirmLibraryCreationOnQuit());
    ASSERT_EQ (questions.size(), 2u);
    EXPECT_EQ (questions[0].first, juce::String());
    EXPECT_EQ (questions[0].second, QUIT_TEXT);
}

TEST (MediatorOlderPlayersTracks, WhatOlderPlayersCanPlay)
{
    struct Case
    {
        const char* path;
        int32_t kbps, sampleRate;
        int16_t bitDepth;
        bool model0, model1;
    };
    // Only mp3 and wav pass for model 0. Model 1 also takes m4a, mp4, aiff, flac and a file with
    // no extension. Extensions match in any case and come from the file name, not the folder. A
    // 24-bit wav passes only for model 1, and bit depth 0 fails an m4a but not an mp3.
    const Case cases[] = {
        { "/d/a.mp3", 192, 22050, 16, false, false }, // low rates stop at 160 kbit/s
        { "/d/a.mp3", 192, 44100, 16, true, true },
        { "/d/a.mp3", 160, 22050, 0, true, true },
        { "/d/a.mp3", 32, 16000, 16, true, true },
        { "/d/a.mp3", 320, 48000, 16, true, true },
        { "/d/a.mp3", 330, 44100, 16, false, false },
        { "/d/a.mp3", 24, 32000, 16, false, false },
        { "/d/a.mp3", 0, 44100, 16, true, true },     // an unknown bit rate is not held against it
        { "/d/a.mp3", 0, 11025, 16, false, false },
        { "/d/a.mp3", 0, 96000, 16, false, false },
        { "/d/a.mp3", 128, 44100, 24, false, false },
        { "/d/A.MP3", 128, 44100, 16, true, true },
        { "/d/a.mp3.wav", 128, 44100, 16, true, true }, // the last extension counts
        { "/d/a.wav", 1411, 44100, 16, true, true },
        { "/d/a.WAV", 2116, 44100, 24, false, true },
        { "/d/a.m4a", 256, 44100, 16, false, true },
        { "/d/a.mp4", 320, 48000, 16, false, true },
        { "/d/a.m4a", 0, 32000, 16, false, true },
        { "/d/a.m4a", 256, 44100, 0, false, false },
        { "/d/a.m4a", 256, 22050, 16, false, false },
        { "/d/a.mp4", 330, 44100, 16, false, false },
        { "/d/a.M4A", 12, 44100, 16, false, false },
        { "/d/a.aiff", 1411, 44100, 16, false, true },
        { "/d/a.flac", 900, 44100, 16, false, true },
        { "/d.mp3/noext", 128, 44100, 16, false, true },
    };
    for (const auto& c : cases)
    {
        // The trace shows each row's inputs, since the path alone repeats.
        SCOPED_TRACE (juce::String (c.path) + " " + juce::String (c.kbps) + " kbit/s " + juce::String (c.sampleRate) + " Hz "
                      + juce::String (c.bitDepth) + " bit");
        db::RowDataTrack row;
        row.filePath = c.path;
        row.bitrate = c.kbps;
        row.sampleRate = c.sampleRate;
        row.bitDepth = c.bitDepth;
        EXPECT_EQ (db::MediatorOlderPlayers::isSupportedTrack (row, 0), c.model0);
        EXPECT_EQ (db::MediatorOlderPlayers::isSupportedTrack (row, 1), c.model1);
    }
}

// ---- without the conversion library ------------------------------------------------------------

class MediatorOlderPlayersDefault : public OlderPlayersFixture
{
protected:
    void SetUp() override
    {
        OlderPlayersFixture::SetUp();
        // No converter, and debug output captured under debugLock for counting.
        group().setConverter (nullptr);
        setDebugOutputSink ([this] (const char* text) {
            const std::lock_guard<std::mutex> g (debugLock);
            debugLines.add (text);
        });
    }

    void TearDown() override
    {
        // The sink is cleared before the base teardown so no capture outlives this fixture.
        setDebugOutputSink ({});
        OlderPlayersFixture::TearDown();
    }

    int debugLinesWith (const juce::String& text)
    {
        const std::lock_guard<std::mutex> g (debugLock);
        int n = 0;
        for (const auto& l : debugLines)
            n += l.contains (text) ? 1 : 0;
        return n;
    }

    std::mutex debugLock;
    juce::StringArray debugLines;
};

TEST_F (MediatorOlderPlayersDefault, NoConversionSetNeedsNothingAndAsksNothing)
{
    setSetting ("dbConversionDevice", 0);
    addDeviceTrack ("a.m4a", 256, 44100, 16);
    // EJECTING before createDeviceLibrary; with setting 0 it shows, asks and logs nothing.
    record->state = DeviceRecord::EJECTING;
    EXPECT_FALSE (group().checkOlderPlayerLibrary (*record, true));
    EXPECT_FALSE (group().confirmLibraryCreationOnQuit());
    group().createDeviceLibrary (*record);
    EXPECT_TRUE (messages.empty());
    EXPECT_TRUE (questions.empty());
    EXPECT_TRUE (windowTitles.isEmpty());
    EXPECT_EQ (debugLinesWith ("not available"), 0);
    EXPECT_FALSE (analysisLog().contains ("not available"));
}

TEST_F (MediatorOlderPlayersDefault, ConversionFailsVisibly)
{
    setSetting ("dbConversionDevice", 2);
    addDeviceTrack ("a.mp3", 320, 44100, 16);
    record->state = DeviceRecord::EJECTING;
    // With setting 2 and no converter, one "Create library" window and message appear, the device
    // stays changed, lastConverted stays -1, and the failure is written once to debug output and
    // to the analysis log.
    group().createDeviceLibrary (*record);

    EXPECT_EQ (windowTitles, juce::StringArray ("Create library"));
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].first, "Create library");
    EXPECT_EQ (messages[0].second, "Failed to create the library\nPlease disconnect the USB device");
    EXPECT_TRUE (device().isChanged());
    EXPECT_EQ (record->lastConvertedModel, -1);
    EXPECT_EQ (debugLinesWith ("GetDbhConv: the older-player library is not available"), 1);
    EXPECT_TRUE (analysisLog().contains ("GetDbhConv: the older-player library is not available"));
}

TEST_F (MediatorOlderPlayersDefault, ChecksAnswerNoAndSaySo)
{
    markUnchanged();
    // All three calls answer false; together they give one CheckDbhFiles line and two
    // CheckEditedDbh lines, also written to the analysis log.
    EXPECT_FALSE (group().checkOlderPlayerLibrary (*record, true));
    EXPECT_FALSE (group().hasEditedOlderPlayerLibrary (*record));
    EXPECT_FALSE (group().syncDeviceLibrary (record->handle));
    EXPECT_TRUE (messages.empty());
    EXPECT_TRUE (windowTitles.isEmpty());
    EXPECT_EQ (debugLinesWith ("CheckDbhFiles: the older-player library is not available"), 1);
    EXPECT_EQ (debugLinesWith ("CheckEditedDbh: the older-player library is not available"), 2);
    const auto log = analysisLog();
    EXPECT_TRUE (log.contains ("CheckDbhFiles: the older-player library is not available"));
    EXPECT_TRUE (log.contains ("CheckEditedDbh: the older-player library is not available"));
}
