#pragma once
/*  The per-track export on the real library of the test's home and a device that is a private
    folder with a device-mode controller (its export database at root + "/VANTORM/tunevault").
    Library tracks get real analysis files made by the analysis front end and the store, and
    cues and artwork through the library controller. The calls the export makes of the other
    groups are recorded here. At the end the device's export database and analysis files are
    kept, closed, as artifacts.  */
#include <gtest/gtest.h>

#include "analysis/engine/CAnalyzerIF.h"
#include "analysis/files/CMusicAnalyzeFile.h"
#include "analysis/files/DeviceAnalysisFiles.h"
#include "app/core/ApplicationSettings.h"
#include "library/mediator/DatabaseMediator.h"
#include "library/mediator/MediatorTrackExport.h"
#include "platform/testing/TestSupport.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <utility>
#include <vector>

namespace trackexporttest
{
using db::DatabaseMediator;
using db::RowDataTrack;
using db::tunevaultDBController;

/** Beats 1-4 every 500 ms from 120 ms: the library grid of every test track. */
inline std::vector<analyzer::BeatEntry> libraryBeats()
{
    std::vector<analyzer::BeatEntry> beats;
    for (uint32_t i = 0; i < 8; ++i)
        beats.push_back ({ uint16_t (i % 4 + 1), 12000, 120 + 500 * i });
    return beats;
}

class TrackExportFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mediator = std::make_unique<DatabaseMediator>();
        ASSERT_EQ (mediator->startup (false, nullptr), 0);
        // The drive is a folder inside the private one, so paths that lead out of it stay ours.
        root = juce::String (deviceDir.path()) + "/USB";
        ASSERT_TRUE (juce::File (root).createDirectory());
        handle = addDevice (root);
        ASSERT_GT (handle, 0);
        services.queueAtFront = [this] (int32_t id, int suffix) { queued.push_back ({ id, suffix }); return true; };
        services.isQueued = [this] (int32_t id) {
            for (const auto& q : queued)
                if (q.first == id)
                    return true;
            return false;
        };
        services.reanalyzeTracks = [this] (const juce::Array<int32_t>& ids, bool) { reanalysed.addArray (ids); return -1; };
        applyServices();
    }

    void TearDown() override
    {
        // Every controller closes with the mediator: the files are then as a user leaves them.
        mediator.reset();
        for (const auto& f : juce::File (deviceDir.path()).findChildFiles (juce::File::findFiles, true, "*"))
        {
            const auto name = f.getFileName();
            if (name == "export.tdb" || name.endsWith (".DAT") || name.endsWith (".EXT"))
                tvtest::saveArtifact (f.getFullPathName().toStdString());
        }
    }

    void applyServices() { mediator->trackExportGroup().setServices (services); }

    tunevaultDBController& library() { return mediator->getLibraryController(); }
    db::MediatorTrackExport& group() { return mediator->trackExportGroup(); }

    /** The device's controller; callers hold the device lock. */
    tunevaultDBController& device() { return *mediator->getDeviceController (handle); }

    int32_t addDevice (const juce::String& driveRoot)
    {
        auto record = std::make_unique<DatabaseMediator::DeviceRecord>();
        record->rootPath = driveRoot;
        record->fileSystem = "FAT32";
        record->state = DatabaseMediator::DeviceRecord::LOADED;
        record->exportDatabasePath = record->getDeviceFolder() + "/export.tdb";
        record->controller = std::make_unique<tunevaultDBController> (
            tunevaultDBController::MODE_DEVICE, record->getDeviceFolder(), record->getVantormFolder(), false,
            DatabaseMediator::FIRST_DEVICE_HANDLE);
        if (record->controller->isOpenFailed())
            return -1;
        bool analysed = false;
        if (record->controller->loadDatabaseLibrary (analysed, true) != 0)
            return -1;
        const juce::ScopedLock sl (mediator->getDeviceLock());
        auto* added = mediator->addDeviceRecord (std::move (record));
        return added != nullptr ? added->handle : -1;
    }

    /** An audio file of size bytes, each byte a function of its offset and seed. */
    static juce::File writeAudio (const juce::File& file, int64_t size, int seed = 1)
    {
        file.getParentDirectory().createDirectory();
        juce::MemoryBlock data ((size_t) size);
        auto* b = static_cast<uint8_t*> (data.getData());
        for (int64_t i = 0; i < size; ++i)
            b[i] = uint8_t ((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
        file.replaceWithData (data.getData(), data.getSize());
        return file;
    }

    juce::File musicFile (const juce::String& name) const { return juce::File (juce::String (musicDir.path()) + "/" + name); }

    /** A library track of an MP3 file (not decoded by the export); analysed with real analysis
        files and the extended analysis when analyse is set. */
    int32_t addTrack (const juce::File& audio, const juce::String& title, const juce::String& artist,
                      const juce::String& album, bool analyse = true)
    {
        RowDataTrack t;
        t.filePath = audio.getFullPathName();
        t.fileName = audio.getFileName();
        t.setName (title);
        t.artist.setName (artist);
        t.album.setName (album);
        t.genre.setName ("House");
        t.fileType = db::FILE_TYPE_MP3;
        t.fileSize = (int32_t) audio.getSize();
        t.bpm = 12000;
        t.duration = 240;
        const int32_t id = library().addTracksToDatabase (t);
        EXPECT_GT (id, 0);
        if (analyse && id > 0)
            makeAnalysis (id, audio.getFullPathName());
        return id;
    }

    /** The track's .DAT and .EXT, made by the analysis front end with the library grid, and the
        analysed state (with the extended analysis) in the library. */
    juce::String makeAnalysis (int32_t id, const juce::String& audioPath, bool extended = true)
    {
        auto* analyzer = analyzer::CAnalyzerIF::getInstance();
        juce::String dat, ext;
        EXPECT_TRUE (analyzer->ensureAnalysisFiles (audioPath, dat, false));
        EXPECT_TRUE (analyzer->ensureAnalysisFiles (audioPath, ext, true));
        const auto beats = libraryBeats();
        EXPECT_EQ (analyzer->setBeatGridInFile (audioPath, dat, beats.data(), (int32_t) beats.size(), 0, true), 0);

        // What an analysis leaves in the files besides the grid: the seek index with the sample
        // total, the two previews of the .DAT and the colour preview of the .EXT.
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
        EXPECT_EQ (analyzer::replaceWv3Section (ext, wave.data(), (int32_t) wave.size()), 0);
        EXPECT_EQ (library().updateAnalysisOfTrack (id, dat), 0);
        EXPECT_NE (library().setAnalysisState (id, uint16_t (extended ? 0x21 : 0x01), nullptr, false), nullptr);
        return dat;
    }

    void addCue (int32_t id, int32_t kind, uint32_t in, uint32_t out = 0)
    {
        analyzer::CueRecord cue;
        cue.kind = kind;
        cue.inTime = in;
        cue.inPosition150 = analyzer::CueRecord::toPosition150 (in);
        cue.outTime = out;
        cue.outPosition150 = analyzer::CueRecord::toPosition150 (out);
        bool bitChanged = false;
        uint32_t status = 0;
        library().setCue (id, cue, bitChanged, status);
        EXPECT_NE (cue.id, 0u);
    }

    /** Registers the track's artwork in the library and writes its 800-pixel file (a 200 x 100
        picture); the small sizes are left to the export to make. */
    juce::String addArtwork (int32_t id)
    {
        int32_t imageId = 0;
        juce::String path;
        EXPECT_EQ (library().addImage (1, id, imageId, path), 0);
        juce::Image picture (juce::Image::RGB, 200, 100, true);
        picture.clear (picture.getBounds(), juce::Colours::orange);
        juce::File file (path);
        file.getParentDirectory().createDirectory();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (out.openedOk());
        juce::JPEGImageFormat jpeg;
        EXPECT_TRUE (jpeg.writeImageToStream (picture, out));
        return path;
    }

    db::TrackExportResult exportTrack (int32_t id, int32_t code)
    {
        db::TrackExportResult result;
        EXPECT_EQ (group().exportTrack (id, handle, result), code);
        EXPECT_EQ (result.code, code);
        return result;
    }

    /** A device row of a file on the device (paths in the device's form), tied to no library. */
    int32_t addDeviceRow (const juce::String& filePath, const juce::String& analysisPath)
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        RowDataTrack existing;
        existing.filePath = filePath;
        existing.fileName = filePath.fromLastOccurrenceOf ("/", false, false);
        existing.setName ("Old title");
        existing.fileType = db::FILE_TYPE_MP3;
        existing.analysisFilePath = analysisPath;
        const int32_t id = device().addTracksToDatabase (existing);
        EXPECT_GT (id, 0);
        return id;
    }

    RowDataTrack deviceRow (int32_t deviceId)
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        RowDataTrack row;
        EXPECT_TRUE (device().getTrackCopy (deviceId, row));
        return row;
    }

    int deviceTrackCount()
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        return device().getTrackCount();
    }

    /** Every file below the device root, relative to it, without the export database's folder. */
    juce::StringArray deviceFiles() const
    {
        juce::StringArray names;
        for (const auto& f : juce::File (root).findChildFiles (juce::File::findFiles, true, "*"))
        {
            const auto rel = f.getFullPathName().substring (root.length());
            if (! rel.startsWith ("/VANTORM/tunevault/"))
                names.add (rel);
        }
        names.sort (false);
        return names;
    }

    tvtest::TempFolder deviceDir, musicDir;   // the drive and a phone's folder; the collection's files
    juce::String root;
    std::unique_ptr<DatabaseMediator> mediator;
    int32_t handle = 0;
    db::MediatorTrackExport::Services services;
    std::vector<std::pair<int32_t, int>> queued;
    juce::Array<int32_t> reanalysed;
};
}
