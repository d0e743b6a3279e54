/*  The per-track export to a device: a whole export (audio copy, device row, artwork, analysis
    files), the refreshes of a track the device holds, the tracks that do not go, room on the
    device, an interrupted copy, a file that lies on the device already, and the mobile device.  */
#include "library/mediator/tests/MediatorTrackExportTestSupport.h"

#include "analysis/files/AnlzFolderPath.h"
#include "analysis/files/Utf16Text.h"
#include "platform/File.h"

#include <map>

using namespace trackexporttest;
using db::MediatorTrackExport;

namespace
{
juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}

/** What the store reads back from a device .DAT. */
struct DatContents
{
    juce::String audioPath;
    std::vector<analyzer::BeatEntry> beats;
    std::vector<analyzer::CueValue> hotCues, memoryCues;
};

DatContents readDat (const juce::String& path)
{
    DatContents c;
    auto* store = analyzer::CMusicAnalyzeFile::getInstance();
    int32_t h = 0;
    EXPECT_EQ (store->open (path, h, false), 0) << path;
    if (h == 0)
        return c;
    store->getAudioPath (h, c.audioPath);
    int32_t n = 0;
    store->getBeatCount (h, n);
    for (int32_t i = 0; i < n; ++i)
    {
        analyzer::BeatEntry b;
        store->getBeat (h, i, b);
        c.beats.push_back (b);
    }
    analyzer::CueValue cues[14];
    uint16_t count = 0;
    store->getHotCues (h, count, cues);
    c.hotCues.assign (cues, cues + count);
    store->getMemoryCues (h, count, cues);
    c.memoryCues.assign (cues, cues + count);
    store->close (h);
    return c;
}

juce::Image loadJpeg (const juce::String& path)
{
    juce::FileInputStream in ((juce::File (path)));
    juce::JPEGImageFormat jpeg;
    return in.openedOk() ? jpeg.decodeImage (in) : juce::Image();
}
}

TEST_F (TrackExportFixture, ExportsTheAudioCopyRowArtworkAndAnalysisFiles)
{
    ApplicationSettings::getInstance()->setIntValue ("dbConversionDevice", 2);
    ApplicationSettings::getInstance()->setBoolValue ("create320x320Artwork", true);
    const auto audio = writeAudio (musicFile ("Night Drive.mp3"), 300000);
    const int32_t id = addTrack (audio, "Night Drive", "AC/DC", "Mr.");
    addCue (id, 1, 1000);                 // hot cue A
    addCue (id, 0, 2000);                 // memory cue
    addCue (id, -1, 3000, 4000);          // memory loop
    addArtwork (id);
    RowDataTrack libraryRow;
    ASSERT_TRUE (library().getTrackCopy (id, libraryRow));

    const auto result = exportTrack (id, 0);
    EXPECT_EQ (result.contentId, id);
    ASSERT_GT (result.deviceContentId, 0);
    EXPECT_EQ (result.filePath, audio.getFullPathName());

    // The audio copy, byte for byte, in the cleaned folders; no temporary file beside it.
    const juce::String relative = "/Contents/AC_DC/Mr_/Night Drive.mp3";
    const juce::File copy (root + relative);
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_EQ (bytesOf (copy), bytesOf (audio));
    EXPECT_TRUE (juce::File (root + "/Contents/AC_DC/Mr_").findChildFiles (juce::File::findFiles, false, "*.tvpart").isEmpty());

    // The device row names the library track and carries its texts.
    const auto row = deviceRow (result.deviceContentId);
    EXPECT_EQ (row.filePath, root + relative);
    EXPECT_EQ (row.fileName, "Night Drive.mp3");
    EXPECT_EQ (row.getName(), "Night Drive");
    EXPECT_EQ (row.artist.getName(), "AC/DC");
    EXPECT_EQ (row.album.getName(), "Mr.");
    EXPECT_EQ (row.masterDatabaseId, mediator->getLibraryDatabaseId());
    EXPECT_NE (row.masterDatabaseId, 0);
    EXPECT_EQ (row.masterContentId, id);
    EXPECT_EQ (row.status, 194u | 1u);

    // Analysis files below the device's analysis folder, named for the device path.
    ASSERT_TRUE (row.analysisFilePath.startsWith (root + "/VANTORM/USBANLZ/T"));
    EXPECT_TRUE (row.analysisFilePath.endsWith ("/ANLZ0000.DAT"));
    const auto dat = readDat (row.analysisFilePath);
    EXPECT_EQ (dat.audioPath, relative);
    const auto beats = libraryBeats();
    EXPECT_TRUE (db::equalBeatGrids (dat.beats.data(), (int) dat.beats.size(), beats.data(), (int) beats.size()));
    ASSERT_EQ (dat.hotCues.size(), 1u);
    EXPECT_EQ (dat.hotCues[0].hotCueNumber, 1);
    EXPECT_EQ (dat.hotCues[0].inTime, 1000u);
    ASSERT_EQ (dat.memoryCues.size(), 2u);
    EXPECT_EQ (dat.memoryCues[0].inTime + dat.memoryCues[1].inTime, 5000u);
    const juce::File ext (row.analysisFilePath.dropLastCharacters (4) + ".EXT");
    EXPECT_TRUE (ext.existsAsFile());

    // The device's cue cache holds the three cues under new ids of the first range.
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        juce::Array<analyzer::CueRecord> cached;
        ASSERT_TRUE (device().getCachedCues (result.deviceContentId, cached));
        ASSERT_EQ (cached.size(), 3);
        for (const auto& c : cached)
        {
            EXPECT_GT (c.id, 0u);
            EXPECT_LE (c.id, tunevaultDBController::LAST_LOW_CUE_ID);
            EXPECT_EQ (c.colour, analyzer::CueRecord::NO_COLOUR);
        }
    }

    // Artwork: the 80-pixel file at the device path, the 320-pixel "_l" file beside it.
    ASSERT_GT (row.imageId, 0);
    ASSERT_TRUE (row.artworkPath.startsWith (root + "/VANTORM/Artwork/"));
    const auto small = loadJpeg (row.artworkPath);
    ASSERT_TRUE (small.isValid());
    EXPECT_EQ (small.getWidth(), 80);
    EXPECT_EQ (small.getHeight(), 80);
    const auto large = loadJpeg (row.artworkPath.upToLastOccurrenceOf (".", false, false) + "_l.jpg");
    ASSERT_TRUE (large.isValid());
    EXPECT_EQ (large.getWidth(), 320);
    // The library got its missing small file made on the way.
    EXPECT_TRUE (juce::File (libraryRow.artworkPath.upToLastOccurrenceOf (".", false, false) + "_s.jpg").existsAsFile());
}

TEST_F (TrackExportFixture, WithoutTheLargeSettingOnlyTheSmallArtworkGoes)
{
    ApplicationSettings::getInstance()->setIntValue ("dbConversionDevice", 2);
    ApplicationSettings::getInstance()->setBoolValue ("create320x320Artwork", false);
    const auto audio = writeAudio (musicFile ("a.mp3"), 5000);
    const int32_t id = addTrack (audio, "A", "Artist", "Album");
    addArtwork (id);
    const auto result = exportTrack (id, 0);
    const auto row = deviceRow (result.deviceContentId);
    EXPECT_TRUE (juce::File (row.artworkPath).existsAsFile());
    EXPECT_FALSE (juce::File (row.artworkPath.upToLastOccurrenceOf (".", false, false) + "_l.jpg").exists());
}

TEST_F (TrackExportFixture, AHeldTrackIsRefreshedByItsStamps)
{
    const auto audio = writeAudio (musicFile ("Held.mp3"), 40000);
    const int32_t id = addTrack (audio, "Held", "Artist", "Album");
    addCue (id, 1, 1500);
    const auto first = exportTrack (id, 0);
    const auto row = deviceRow (first.deviceContentId);
    const juce::File dat (row.analysisFilePath);
    const auto before = deviceFiles();
    const auto datBytes = bytesOf (dat);
    const auto datTime = dat.getLastModificationTime();

    // Equal stamps: code 1, the same device track, nothing written.
    const auto same = exportTrack (id, 1);
    EXPECT_EQ (same.deviceContentId, first.deviceContentId);
    EXPECT_EQ (deviceFiles(), before);
    EXPECT_EQ (dat.getLastModificationTime(), datTime);
    EXPECT_EQ (deviceTrackCount(), 1);

    // A changed title reaches the device row; the analysis files stay as they were.
    RowDataTrack edited;
    ASSERT_TRUE (library().getTrackCopy (id, edited));
    edited.setName ("Held (Edit)");
    tunevaultDBController::EditFlags title;
    title.bytes[0] = 0x01;
    ASSERT_EQ (library().modifyTrackInfo (title, edited), 0);
    const auto retitled = exportTrack (id, 0);
    EXPECT_EQ (retitled.deviceContentId, first.deviceContentId);
    EXPECT_EQ (deviceRow (first.deviceContentId).getName(), "Held (Edit)");
    EXPECT_EQ (dat.getLastModificationTime(), datTime);
    exportTrack (id, 1);

    // A new cue changes the cue stamp: the analysis files are written again with it.
    addCue (id, 2, 7000);
    exportTrack (id, 0);
    const auto contents = readDat (row.analysisFilePath);
    ASSERT_EQ (contents.hotCues.size(), 2u);
    EXPECT_NE (bytesOf (dat), datBytes);
    EXPECT_EQ (deviceTrackCount(), 1);
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        juce::Array<analyzer::CueRecord> cached;
        device().getCachedCues (first.deviceContentId, cached);
        EXPECT_EQ (cached.size(), 2);    // the old cache entries went with the old files
    }
}

TEST_F (TrackExportFixture, TracksInOneAnalysisFolderGetNumberedFiles)
{
    // Two file names whose device paths hash to the same analysis folder.
    std::map<uint32_t, int> seen;
    int a = -1, b = -1;
    for (int n = 0; n < 400000 && a < 0; ++n)
    {
        const juce::String path = "/Contents/Artist/Album/Track " + juce::String (n) + ".mp3";
        const auto hash = anlzFolderHash (analyzer::Utf16Text::fromString (path).c_str());
        const auto it = seen.find (hash);
        if (it != seen.end())
        {
            a = it->second;
            b = n;
        }
        else
            seen[hash] = n;
    }
    ASSERT_GE (a, 0);
    const int32_t first = addTrack (writeAudio (musicFile ("Track " + juce::String (a) + ".mp3"), 2000, 1), "A", "Artist", "Album");
    const int32_t second = addTrack (writeAudio (musicFile ("Track " + juce::String (b) + ".mp3"), 2000, 2), "B", "Artist", "Album");
    const auto rowA = deviceRow (exportTrack (first, 0).deviceContentId);
    const auto rowB = deviceRow (exportTrack (second, 0).deviceContentId);
    const juce::File datA (rowA.analysisFilePath), datB (rowB.analysisFilePath);
    EXPECT_EQ (datA.getParentDirectory(), datB.getParentDirectory());
    EXPECT_EQ (datA.getFileName(), "ANLZ0000.DAT");
    EXPECT_EQ (datB.getFileName(), "ANLZ0001.DAT");
    EXPECT_TRUE (datB.getSiblingFile ("ANLZ0001.EXT").existsAsFile());
    EXPECT_EQ (readDat (datA.getFullPathName()).audioPath, "/Contents/Artist/Album/Track " + juce::String (a) + ".mp3");
    EXPECT_EQ (readDat (datB.getFullPathName()).audioPath, "/Contents/Artist/Album/Track " + juce::String (b) + ".mp3");
}

TEST_F (TrackExportFixture, TracksThatDoNotGo)
{
    // Moved away after it was added: code 4 and the file-missing bit in the collection.
    const auto movedAudio = writeAudio (musicFile ("moved.mp3"), 1000);
    const int32_t moved = addTrack (movedAudio, "Moved", "Artist", "Album");
    ASSERT_TRUE (movedAudio.moveFileTo (musicFile ("elsewhere.mp3")));
    EXPECT_EQ (exportTrack (moved, 4).filePath, movedAudio.getFullPathName());
    RowDataTrack row;
    ASSERT_TRUE (library().getTrackCopy (moved, row));
    EXPECT_TRUE (row.getStatusBit5());

    // Not analysed: code 8, put at the front of the queue with the start-up form of the log.
    const int32_t fresh = addTrack (writeAudio (musicFile ("fresh.mp3"), 1000), "Fresh", "Artist", "Album", false);
    exportTrack (fresh, 8);
    ASSERT_EQ (queued.size(), 1u);
    EXPECT_EQ (queued[0], std::make_pair (fresh, 3));

    // Analysed without the extended analysis: code 8 and the other log form.
    const int32_t plain = addTrack (writeAudio (musicFile ("plain.mp3"), 1000), "Plain", "Artist", "Album", false);
    makeAnalysis (plain, musicFile ("plain.mp3").getFullPathName(), false);
    exportTrack (plain, 8);
    ASSERT_EQ (queued.size(), 2u);
    EXPECT_EQ (queued[1], std::make_pair (plain, 4));

    // Analysed, but its analysis file is gone: code 8 and a new analysis asked for.
    const int32_t lost = addTrack (writeAudio (musicFile ("lost.mp3"), 1000), "Lost", "Artist", "Album");
    ASSERT_TRUE (library().getTrackCopy (lost, row));
    ASSERT_TRUE (juce::File (row.analysisFilePath).deleteFile());
    exportTrack (lost, 8);
    EXPECT_EQ (reanalysed, juce::Array<int32_t> { lost });

    // A file type that is not exported.
    RowDataTrack unknown;
    const auto other = writeAudio (musicFile ("notes.txt"), 100);
    unknown.filePath = other.getFullPathName();
    unknown.fileName = other.getFileName();
    unknown.fileType = db::FILE_TYPE_NONE;
    const int32_t text = library().addTracksToDatabase (unknown);
    ASSERT_GT (text, 0);
    exportTrack (text, 5);

    // No such track.
    exportTrack (987654, 4);

    EXPECT_EQ (deviceTrackCount(), 0);
    EXPECT_TRUE (deviceFiles().isEmpty());
}

TEST_F (TrackExportFixture, AudioGoesOnlyWithHalfAsMuchAgainFree)
{
    // A sparse 100 MB file with 140 MB free: 150 MB are needed.
    const auto big = musicFile ("big.mp3");
    {
        juce::FileOutputStream out (big);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (100 * 1000 * 1000 - 1));
        out.writeByte (1);
    }
    ASSERT_EQ (big.getSize(), 100 * 1000 * 1000);
    const int32_t bigId = addTrack (big, "Big", "Artist", "Album");
    int64_t free = 140 * 1000 * 1000;
    services.freeSpace = [&free] (const juce::File&) { return free; };
    applyServices();
    exportTrack (bigId, 9);
    EXPECT_EQ (deviceTrackCount(), 0);
    EXPECT_FALSE (juce::File (root + "/Contents/Artist/Album/big.mp3").exists());

    // The boundary: exactly 1.5 times the size is enough, a byte less is not.
    const int32_t small = addTrack (writeAudio (musicFile ("small.mp3"), 1000), "Small", "Artist", "Album");
    free = 1499;
    exportTrack (small, 9);
    free = 1500;
    exportTrack (small, 0);

    // A volume that reports no size at all is no device to write to.
    services.totalSpace = [] (const juce::File&) { return int64_t (0); };
    applyServices();
    const int32_t third = addTrack (writeAudio (musicFile ("third.mp3"), 10), "Third", "Artist", "Album");
    exportTrack (third, 7);
}

namespace
{
/** The real file system, whose writes fail once a given number of bytes went through. */
class FailingFileSystem final : public platform::FileSystem
{
public:
    explicit FailingFileSystem (int64_t limit) : budget (limit) {}

    std::unique_ptr<platform::File> open (const std::string& path, platform::OpenMode mode) override
    {
        auto real = platform::FileSystem::system().open (path, mode);
        return real != nullptr ? std::make_unique<LimitedFile> (std::move (real), budget) : nullptr;
    }
    bool exists (const std::string& path) override { return platform::FileSystem::system().exists (path); }
    bool remove (const std::string& path) override { return platform::FileSystem::system().remove (path); }
    bool renameReplacing (const std::string& from, const std::string& to) override
    {
        return platform::FileSystem::system().renameReplacing (from, to);
    }

private:
    class LimitedFile final : public platform::File
    {
    public:
        LimitedFile (std::unique_ptr<platform::File> f, int64_t& b) : file (std::move (f)), budget (b) {}
        int64_t read (int64_t o, void* d, std::size_t n) override { return file->read (o, d, n); }
        int64_t write (int64_t o, const void* d, std::size_t n) override
        {
            if ((int64_t) n > budget)
            {
                // A part of it gets there, as when the drive is pulled mid-write.
                const auto part = std::max<int64_t> (budget, 0);
                budget = 0;
                return part > 0 ? file->write (o, d, (std::size_t) part) : -1;
            }
            budget -= (int64_t) n;
            return file->write (o, d, n);
        }
        int64_t size() override { return file->size(); }
        bool truncate (int64_t l) override { return file->truncate (l); }
        bool sync() override { return file->sync(); }

    private:
        std::unique_ptr<platform::File> file;
        int64_t& budget;
    };

    int64_t budget;
};
}

TEST_F (TrackExportFixture, AnInterruptedCopyLeavesNoFileUnderItsName)
{
    const auto audio = writeAudio (musicFile ("Long Mix.mp3"), 3 * 1024 * 1024 + 17);
    const int32_t id = addTrack (audio, "Long Mix", "Artist", "Album");
    FailingFileSystem failing (1024 * 1024 + 5);
    services.fileSystem = &failing;
    applyServices();
    exportTrack (id, 3);
    EXPECT_EQ (deviceTrackCount(), 0);
    const juce::File folder (root + "/Contents/Artist/Album");
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, "*").isEmpty());

    services.fileSystem = nullptr;
    applyServices();
    const auto result = exportTrack (id, 0);
    EXPECT_EQ (deviceRow (result.deviceContentId).filePath, root + "/Contents/Artist/Album/Long Mix.mp3");
    EXPECT_EQ (bytesOf (folder.getChildFile ("Long Mix.mp3")), bytesOf (audio));
}

TEST_F (TrackExportFixture, AFileOnTheDeviceIsLinkedInsteadOfCopied)
{
    // The device holds the file and a row for it, not yet tied to the collection.
    const auto onDevice = writeAudio (juce::File (root + "/Music/Linked.mp3"), 8000);
    const int32_t deviceId = addDeviceRow ("/Music/Linked.mp3", {});
    const int32_t id = addTrack (onDevice, "Linked", "Artist", "Album");
    library().touchTrackInfoUpdated (id);   // edited in the collection since it was added
    const auto result = exportTrack (id, 0);
    EXPECT_EQ (result.deviceContentId, deviceId);
    EXPECT_EQ (deviceTrackCount(), 1);
    EXPECT_FALSE (juce::File (root + "/Contents").exists());

    const auto row = deviceRow (deviceId);
    EXPECT_EQ (row.masterContentId, id);
    EXPECT_EQ (row.masterDatabaseId, mediator->getLibraryDatabaseId());
    EXPECT_EQ (row.getName(), "Linked");
    ASSERT_TRUE (row.analysisFilePath.startsWith (root + "/VANTORM/USBANLZ/"));
    EXPECT_EQ (readDat (row.analysisFilePath).audioPath, "/Music/Linked.mp3");
    exportTrack (id, 1);

    // A file below the root that no device row names gets a row where it lies, uncopied.
    const auto loose = writeAudio (juce::File (root + "/Music/Loose.mp3"), 3000);
    const int32_t looseId = addTrack (loose, "Loose", "Artist", "Album");
    const auto looseRow = deviceRow (exportTrack (looseId, 0).deviceContentId);
    EXPECT_EQ (looseRow.filePath, loose.getFullPathName());
    EXPECT_FALSE (juce::File (root + "/Contents").exists());
    EXPECT_EQ (bytesOf (loose).getSize(), 3000u);
}

TEST_F (TrackExportFixture, AStoredAnalysisPathThatLeadsOffTheDeviceIsNeverUsed)
{
    // A device row (as a broken or hostile database could hold it) whose analysis path climbs
    // out of the drive onto a file of ours.
    const juce::File outside (juce::String (deviceDir.path()) + "/outside/VANTORM/USBANLZ/T000/00000001/ANLZ0000.DAT");
    ASSERT_TRUE (outside.create());
    ASSERT_TRUE (outside.replaceWithText ("keep"));
    ASSERT_TRUE (outside.getSiblingFile ("ANLZ0000.EXT").replaceWithText ("keep"));
    const auto onDevice = writeAudio (juce::File (root + "/Music/Hostile.mp3"), 8000);
    const int32_t deviceId = addDeviceRow ("/Music/Hostile.mp3", "/../outside/VANTORM/USBANLZ/T000/00000001/ANLZ0000.DAT");
    const int32_t id = addTrack (onDevice, "Hostile", "Artist", "Album");
    const auto filesBefore = juce::File (deviceDir.path()).findChildFiles (juce::File::findFiles, true, "*").size();

    // The device's client refuses to read the row back: the export fails with code 7, and
    // nothing outside the drive is deleted or written.
    exportTrack (id, 7);
    EXPECT_EQ (outside.loadFileAsString(), "keep");
    EXPECT_EQ (outside.getSiblingFile ("ANLZ0000.EXT").loadFileAsString(), "keep");
    EXPECT_EQ (juce::File (juce::String (deviceDir.path()) + "/outside").findChildFiles (juce::File::findFiles, true, "*").size(), 2);
    EXPECT_EQ (juce::File (deviceDir.path()).findChildFiles (juce::File::findFiles, true, "*").size(), filesBefore);
}

TEST_F (TrackExportFixture, TheMobileDeviceGetsFilesThroughTheSender)
{
    const juce::String mobileRoot = juce::String (deviceDir.path()) + "/Phone";
    ASSERT_TRUE (juce::File (mobileRoot).createDirectory());
    {
        auto controller = std::make_unique<tunevaultDBController> (tunevaultDBController::MODE_DEVICE,
                                                                   mobileRoot + "/VANTORM/tunevault", mobileRoot + "/VANTORM",
                                                                   false, DatabaseMediator::MOBILE_DEVICE_HANDLE);
        ASSERT_FALSE (controller->isOpenFailed());
        bool analysed = false;
        ASSERT_EQ (controller->loadDatabaseLibrary (analysed, true), 0);
        mediator->setMobileController (std::move (controller));
    }
    const auto audio = writeAudio (musicFile ("Phone.mp3"), 4000);
    const int32_t id = addTrack (audio, "Phone", "Artist", "Album");
    addArtwork (id);
    db::TrackExportResult result;

    // No link, no sender: the audio cannot go.
    EXPECT_EQ (group().exportTrack (id, DatabaseMediator::MOBILE_DEVICE_HANDLE, result), 3);

    // WAV and AIFF files are not for the mobile device.
    RowDataTrack wav;
    const auto wavFile = writeAudio (musicFile ("Phone.wav"), 100);
    wav.filePath = wavFile.getFullPathName();
    wav.fileName = wavFile.getFileName();
    wav.fileType = db::FILE_TYPE_WAV;
    const int32_t wavId = library().addTracksToDatabase (wav);
    EXPECT_EQ (group().exportTrack (wavId, DatabaseMediator::MOBILE_DEVICE_HANDLE, result), 6);

    juce::StringArray sent;
    services.sendToMobile = [&sent] (const juce::File& f, const juce::String& path) {
        sent.add (f.getFileName() + " -> " + path);
        return true;
    };
    applyServices();
    ASSERT_EQ (group().exportTrack (id, DatabaseMediator::MOBILE_DEVICE_HANDLE, result), 0);
    ASSERT_EQ (sent.size(), 4) << sent.joinIntoString ("\n");
    EXPECT_EQ (sent[0], "Phone.mp3 -> /Contents/Artist/Album/Phone.mp3");
    EXPECT_TRUE (sent[1].contains ("_s.jpg -> /VANTORM/Artwork/")) << sent[1];
    EXPECT_TRUE (sent[2].startsWith ("ANLZ0000.DAT -> /VANTORM/USBANLZ/"));
    EXPECT_TRUE (sent[3].startsWith ("ANLZ0000.EXT -> /VANTORM/USBANLZ/"));
    EXPECT_TRUE (juce::File (mobileRoot).findChildFiles (juce::File::findFiles, true, "*.mp3").isEmpty());   // nothing copied locally
}

// ---- the helpers of the export -----------------------------------------------------------------

TEST (MediatorTrackExportPaths, DeviceContentPathTable)
{
    tvtest::TempFolder dir;
    const juce::String root = dir.path();
    const juce::String sixty = juce::String::repeatedString ("x", 56) + ".mp3";
    struct Case { const char* artist; const char* album; const char* file; const char* expected; };
    const Case cases[] = {
        { "AC/DC", "Back: In Black?", "Hells Bells.mp3", "/Contents/AC_DC/Back_ In Black_/Hells Bells.mp3" },
        { "a\\b*c\"d<e>f|g~h", "Album", "t.mp3", "/Contents/a_b_c_d_e_f_g_h/Album/t.mp3" },
        { "Mr.", "Vol...", "t.mp3", "/Contents/Mr_/Vol.._/t.mp3" },
        { "", "", "t.mp3", "/Contents/UnknownArtist/UnknownAlbum/t.mp3" },
        { "   ", "Album", "t.mp3", "/Contents/UnknownArtist/Album/t.mp3" },
        { "  Padded  ", "Album", "q?.mp3", "/Contents/Padded/Album/q_.mp3" },
        { "Cafe\xcc\x81", "Album", "Cafe\xcc\x81.mp3", "/Contents/Caf\xc3\xa9/Album/Caf\xc3\xa9.mp3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        RowDataTrack row;
        row.artist.setName (juce::String::fromUTF8 (c.artist));
        row.album.setName (juce::String::fromUTF8 (c.album));
        row.filePath = "/music/" + juce::String::fromUTF8 (c.file);
        juce::String relative, name;
        ASSERT_TRUE (MediatorTrackExport::makeDeviceContentPath (row, root, relative, name));
        EXPECT_EQ (relative, juce::String::fromUTF8 (c.expected));
        EXPECT_EQ (name, relative.fromLastOccurrenceOf ("/", false, false));
        EXPECT_TRUE (juce::File (root + relative).getParentDirectory().isDirectory());
    }

    // Names are cut to 48 characters; a taken name gets "-1", "-2" before the extension.
    RowDataTrack row;
    row.artist.setName (juce::String::repeatedString ("A", 60));
    row.album.setName ("Album");
    row.filePath = "/music/" + sixty;
    const auto folder = "/Contents/" + juce::String::repeatedString ("A", 48) + "/Album/";
    juce::String relative, name;
    ASSERT_TRUE (MediatorTrackExport::makeDeviceContentPath (row, root, relative, name));
    EXPECT_EQ (relative, folder + juce::String::repeatedString ("x", 44) + ".mp3");
    ASSERT_TRUE (juce::File (root + relative).create());
    ASSERT_TRUE (MediatorTrackExport::makeDeviceContentPath (row, root, relative, name));
    EXPECT_EQ (relative, folder + juce::String::repeatedString ("x", 42) + "-1.mp3");
    ASSERT_TRUE (juce::File (root + relative).create());
    ASSERT_TRUE (MediatorTrackExport::makeDeviceContentPath (row, root, relative, name));
    EXPECT_EQ (relative, folder + juce::String::repeatedString ("x", 42) + "-2.mp3");

    // A file below the root keeps its place; a prefix that is not a whole component, or a
    // path that climbs out, is not below it.
    row.filePath = root + "/Music/own.mp3";
    ASSERT_TRUE (MediatorTrackExport::makeDeviceContentPath (row, root, relative, name));
    EXPECT_EQ (relative, "/Music/own.mp3");
    EXPECT_EQ (name, "own.mp3");
    row.filePath = root + "2/own.mp3";
    ASSERT_TRUE (MediatorTrackExport::makeDeviceContentPath (row, root, relative, name));
    EXPECT_TRUE (relative.startsWith ("/Contents/"));
    row.filePath = root + "/../own.mp3";
    ASSERT_TRUE (MediatorTrackExport::makeDeviceContentPath (row, root, relative, name));
    EXPECT_TRUE (relative.startsWith ("/Contents/"));
}

TEST (MediatorTrackExportPaths, BelowRootTable)
{
    struct Case { const char* path; bool below; };
    const Case cases[] = { { "/media/u/USB/a.mp3", true },     { "/media/u/USB2/a.mp3", false },
                           { "/media/u/USB", false },          { "/media/u/USB/../x/a.mp3", false },
                           { "/media/u/USB/./a.mp3", false },  { "media/u/USB/a.mp3", false },
                           { "\\media\\u\\USB\\a.mp3", true } };
    for (const auto& c : cases)
        EXPECT_EQ (MediatorTrackExport::isPathBelowRoot (c.path, "/media/u/USB"), c.below) << c.path;
}

TEST (MediatorTrackExportPaths, DeletingAnAnalysisPairTakesItsEmptyFoldersUpToTwoLevels)
{
    tvtest::TempFolder dir;
    const juce::String anlz = juce::String (dir.path()) + "/VANTORM/USBANLZ";
    const juce::File dat (anlz + "/T001/0000ABCD/ANLZ0000.DAT");
    ASSERT_TRUE (dat.create());
    ASSERT_TRUE (dat.getSiblingFile ("ANLZ0000.EXT").create());
    EXPECT_TRUE (MediatorTrackExport::deleteAnalysisFilePair (dat.getFullPathName()));
    EXPECT_FALSE (juce::File (anlz + "/T001").exists());
    EXPECT_TRUE (juce::File (anlz).isDirectory());          // the analysis folder stays

    // A folder that still holds something stays, and the climb stops there.
    const juce::File kept (anlz + "/T002/00000001/ANLZ0000.DAT");
    ASSERT_TRUE (kept.create());
    ASSERT_TRUE (kept.getSiblingFile ("ANLZ0001.DAT").create());
    EXPECT_TRUE (MediatorTrackExport::deleteAnalysisFilePair (kept.getFullPathName()));   // no .EXT: gone already
    EXPECT_TRUE (kept.getSiblingFile ("ANLZ0001.DAT").existsAsFile());

    // Outside an analysis folder, or climbing out of one: refused, nothing deleted.
    const juce::File stray (juce::String (dir.path()) + "/other/ANLZ0000.DAT");
    ASSERT_TRUE (stray.create());
    EXPECT_FALSE (MediatorTrackExport::deleteAnalysisFilePair (stray.getFullPathName()));
    EXPECT_FALSE (MediatorTrackExport::deleteAnalysisFilePair (anlz + "/T002/../../../other/ANLZ0000.DAT"));
    EXPECT_TRUE (stray.existsAsFile());
}

TEST (MediatorTrackExportCues, SplitKeepsOrderLinksMemoryCuesAndDropsOtherKinds)
{
    juce::Array<analyzer::CueRecord> cues;
    for (const auto& [kind, in, out] : { std::tuple<int32_t, uint32_t, uint32_t> { 0, 1000, 0 }, { 2, 1500, 0 },
                                         { 101, 1700, 0 }, { -1, 2000, 2600 }, { 1, 2500, 0 }, { 4, 3000, 3500 },
                                         { 7, 3100, 0 } })
    {
        analyzer::CueRecord c;
        c.kind = kind;
        c.inTime = in;
        c.outTime = out;
        cues.add (c);
    }
    std::vector<analyzer::CueEntry> hot, memory;
    MediatorTrackExport::splitCuesForExport (cues, hot, memory);
    ASSERT_EQ (cues.size(), 5);                              // kinds 101 and 7 removed
    for (const auto& c : cues)
        EXPECT_TRUE (c.kind != 101 && c.kind != 7);
    ASSERT_EQ (hot.size(), 2u);
    EXPECT_EQ (hot[0].hotCueNumber, 2);
    EXPECT_EQ (hot[1].hotCueNumber, 1);
    ASSERT_EQ (memory.size(), 3u);
    EXPECT_EQ (memory[0].inTime, 1000u);
    EXPECT_EQ (memory[1].type, 2);                           // the memory loop
    EXPECT_EQ (memory[2].status, 4u);                        // the active loop
    const uint16_t none = analyzer::CueEntry::NO_INDEX;
    EXPECT_EQ (std::make_pair (memory[0].previousIndex, memory[0].nextIndex), std::make_pair (none, uint16_t (1)));
    EXPECT_EQ (std::make_pair (memory[1].previousIndex, memory[1].nextIndex), std::make_pair (uint16_t (0), uint16_t (2)));
    EXPECT_EQ (std::make_pair (memory[2].previousIndex, memory[2].nextIndex), std::make_pair (uint16_t (1), none));
    for (const auto& e : memory)
        EXPECT_EQ (e.timeUnit, 1000);
}

TEST (MediatorTrackExportFields, OnlyDifferingFieldsAreCopiedAndMarked)
{
    RowDataTrack lib, dev;
    lib.setName ("Title");
    dev.setName ("Title");
    lib.artist.setName ("New Artist");
    dev.artist.setName ("Old Artist");
    lib.rating = 4;
    dev.rating = 2;
    lib.comment.setString ("same");
    dev.comment.setString ("same");

    // All fields: artist and rating differ, the title's bit is cleared though it was set.
    RowDataTrack copy (dev);
    MediatorTrackExport::ChangeMask mask = 0x01;
    EXPECT_TRUE (MediatorTrackExport::copyChangedTrackFields (true, mask, lib, dev, copy));
    EXPECT_EQ (mask, (1u << 1) | (1u << 20));
    EXPECT_EQ (copy.artist.getName(), "New Artist");
    EXPECT_EQ (copy.rating, 4);

    // Only the marked fields: the rating is looked at, the artist is not.
    RowDataTrack partial (dev);
    mask = (1u << 20) | (1u << 6);
    EXPECT_TRUE (MediatorTrackExport::copyChangedTrackFields (false, mask, lib, dev, partial));
    EXPECT_EQ (mask, 1u << 20);
    EXPECT_EQ (partial.artist.getName(), "Old Artist");
    EXPECT_EQ (partial.rating, 4);

    RowDataTrack none (dev);
    mask = 1u << 6;
    EXPECT_FALSE (MediatorTrackExport::copyChangedTrackFields (false, mask, lib, dev, none));
    EXPECT_EQ (mask, 0u);
}

namespace
{
/** A deck listener that keeps (command, argument, argument 2, data) of what it is sent. */
class DeckRecorder final : public common::CommonMessageReceiver
{
public:
    void handleCommonMessage (const common::CommonMessage& message) override
    {
        if (const auto* n = dynamic_cast<const db::DBCommonMessage*> (&message))
            seen.push_back ({ n->getNotification().command, n->getNotification().param1, n->getNotification().param2,
                              n->getNotification().data });
    }
    std::vector<std::tuple<int32_t, int32_t, int32_t, int64_t>> seen;
};
}

TEST_F (TrackExportFixture, AnMp3GetsItsOneTimeCorrectionAndTheDecksHearOfIt)
{
    const auto audio = writeAudio (musicFile ("Corrected.mp3"), 3000);
    const int32_t id = addTrack (audio, "Corrected", "Artist", "Album");
    ASSERT_NE (library().modifyAudioProperties (id, 12000, 44100, 320, 16, 240), nullptr);
    ASSERT_EQ (library().modifyContentLink (id, 0), 0);   // a track from before the corrections

    std::vector<int32_t> adjusted;
    services.adjustBeatGridAndCues = [&adjusted] (RowDataTrack& row) {
        adjusted.push_back (row.id);
        row.contentLink |= 0x0E;      // grid and cue corrections applied
        return 0;
    };
    applyServices();
    DeckRecorder deck;
    mediator->setDeckListener (0, &deck);
    const auto result = exportTrack (id, 0);
    EXPECT_EQ (adjusted, std::vector<int32_t> { id });
    ASSERT_TRUE (tvtest::pumpUntil ([&deck] { return deck.seen.size() >= 2; }));
    EXPECT_EQ (std::get<1> (deck.seen[0]), 12);
    EXPECT_EQ (std::get<2> (deck.seen[0]), id);
    EXPECT_EQ (std::get<1> (deck.seen[1]), 17);
    EXPECT_EQ (std::get<2> (deck.seen[1]), id);
    mediator->setDeckListener (0, nullptr);
    EXPECT_GT (result.deviceContentId, 0);
}
