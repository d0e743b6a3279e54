/*  The collection's extended analysis copied to a device copy, and paths from a device's
    database that lead off the device. */
#include "MediatorEditsTestSupport.h"

#include "analysis/files/DeviceAnalysisFiles.h"

namespace editstest
{
class MediatorEdits_Device : public EditsFixture
{
protected:
    // Order matters here: the base SetUp starts the mediator before addDevice can register a
    // record, and the library .DAT must exist before updateAnalysisOfTrack stores it on the row.
    // If any assertion fails, SetUp returns early and the rest is skipped.
    void SetUp() override
    {
        EditsFixture::SetUp();
        handle = addDevice();
        ASSERT_GT (handle, 0);
        root = juce::String (deviceDir.path());
        mp3 = writeMp3 ("ext.mp3", "Ext", "");
        libraryId = addLibraryTrack (mp3, "Ext");
        auto* front = analyzer::CAnalyzerIF::getInstance();
        // With false the call yields the .DAT path in libraryDat; with true it yields the extended
        // file's path in ext, which the section replacement below then writes into.
        ASSERT_TRUE (front->ensureAnalysisFiles (mp3, libraryDat, false));
        juce::String ext;
        ASSERT_TRUE (front->ensureAnalysisFiles (mp3, ext, true));
        // 1200 points whose two values cycle through 0..31 and 0..7 (point 37 is {5, 5}), so the
        // extended file carries a patterned, non-empty section for the copy to move.
        std::vector<analyzer::WavePoint> wave (1200);
        for (size_t i = 0; i < wave.size(); ++i)
            wave[i] = { uint8_t (i % 32), uint8_t (i % 8) };
        ASSERT_EQ (analyzer::replaceWv3Section (ext, wave.data(), (int32_t) wave.size()), 0);
        ASSERT_EQ (library().updateAnalysisOfTrack (libraryId, libraryDat), 0);
    }

    // Adds a device row whose analysis path is relativeDat, then returns the controller's copy of
    // that row rather than the local one. The copy is what the edits calls receive.
    RowDataTrack addDeviceRow (const juce::String& relativeDat)
    {
        // The controller pointer is fetched and used only while the device lock is held.
        const juce::ScopedLock sl (mediator->getDeviceLock());
        auto* device = mediator->getDeviceController (handle);
        RowDataTrack row;
        row.filePath = "/Contents/ext.mp3";
        row.setName ("Ext");
        row.fileType = db::FILE_TYPE_MP3;
        row.analysisFilePath = relativeDat;
        const int32_t id = device->addTracksToDatabase (row);
        EXPECT_GT (id, 0);
        RowDataTrack copy;
        EXPECT_TRUE (device->getTrackCopy (id, copy));
        return copy;
    }

    int32_t handle = 0, libraryId = 0;
    juce::String root, mp3, libraryDat;
};

TEST_F (MediatorEdits_Device, ExtendedAnalysisReachesTheDeviceCopy)
{
    // The .DAT path is relative to the device root; the test expects the extended file beside it
    // under the same name with the .EXT suffix.
    const auto deviceRow = addDeviceRow ("/VANTORM/USBANLZ/P000/00000001/ANLZ0000.DAT");
    ASSERT_EQ (edits().copyExtendedAnalysisToDevice (libraryRow (libraryId), deviceRow), 0);
    const juce::File deviceExt (root + "/VANTORM/USBANLZ/P000/00000001/ANLZ0000.EXT");
    ASSERT_TRUE (deviceExt.existsAsFile());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (deviceExt.loadFileAsData (bytes));
    ASSERT_GE (bytes.getSize(), 4u);
    EXPECT_EQ (juce::String (static_cast<const char*> (bytes.getData()), 4), "TMAI");
    // The file names the audio file by its path on the device (UTF-16, big-endian).
    juce::MemoryBlock path;
    // Each character is split into its high and low byte, so '/' (0x2F) becomes the pair 0x00,
    // 0x2F, matching the big-endian layout the file is expected to use.
    for (auto c : juce::String ("/Contents/ext.mp3"))
    {
        const uint8_t pair[2] = { uint8_t ((c >> 8) & 0xFF), uint8_t (c & 0xFF) };
        path.append (pair, 2);
    }
    // std::string holds embedded zero bytes, so find can search the raw file for the UTF-16
    // needle.
    const std::string haystack (static_cast<const char*> (bytes.getData()), bytes.getSize());
    const std::string needle (static_cast<const char*> (path.getData()), path.getSize());
    EXPECT_NE (haystack.find (needle), std::string::npos);
    tvtest::saveArtifact (deviceExt.getFullPathName().toStdString());
}

TEST_F (MediatorEdits_Device, PathsLeadingOffTheDeviceAreRefused)
{
    // A hostile database names an analysis file outside the drive.
    const auto outside = juce::File (root).getParentDirectory().getChildFile ("outside");
    // "/.." climbs from the device root into its parent, so a copy would land in the sibling
    // folder "outside". The -1 result and the absent file show the copy was refused before
    // anything was written.
    const auto deviceRow = addDeviceRow ("/../outside/ANLZ0000.DAT");
    EXPECT_EQ (edits().copyExtendedAnalysisToDevice (libraryRow (libraryId), deviceRow), -1);
    EXPECT_FALSE (outside.getChildFile ("ANLZ0000.EXT").exists());

    // Artwork files are neither written nor deleted off the device.
    auto row = deviceRow;
    // A non-zero imageId together with an artwork path that climbs out of the root must also give
    // -1 and leave no picture in "outside".
    row.imageId = 5;
    row.artworkPath = root + "/../outside/art.jpg";
    const auto image = writeJpeg ("art.jpg", juce::Colours::green);
    EXPECT_EQ (edits().changeTrackArtwork (row, image), -1);
    EXPECT_FALSE (outside.getChildFile ("art.jpg").exists());

    // A device row without a controller is skipped.
    auto stray = deviceRow;
    // Handle 42 names no registered device, so both calls find no controller and return -1.
    stray.deviceHandle = 42;
    EXPECT_EQ (edits().copyExtendedAnalysisToDevice (libraryRow (libraryId), stray), -1);
    EXPECT_EQ (edits().removeTrackArtwork (stray), -1);
}
}
