#pragma once
/*  MainRoadKillTestSupport.h: the pieces of a device export that a forked child runs on its own
    (a started mediator on a library in a given folder, analysed tracks of audio files, a
    removable device over a folder with a device-mode controller) and what the parent needs to
    read the device afterwards. Everything here is made and used inside one process: a database
    context serves one process only.  */
#include <gtest/gtest.h>

#include "analysis/engine/CAnalyzerIF.h"
#include "analysis/files/CMusicAnalyzeFile.h"
#include "analysis/files/DeviceAnalysisFiles.h"
#include "app/core/CommonMessageReceiver.h"
#include "library/mediator/DatabaseMediator.h"
#include "library/mediator/MediatorExport.h"
#include "library/mediator/MediatorTrackExport.h"
#include "platform/testing/TestSupport.h"

#include <memory>
#include <vector>

namespace mainroadkilltest
{
using db::DatabaseMediator;
using db::RowDataTrack;
using db::tunevaultDBController;

/** Where the device's export database lies below a drive root. */
inline juce::String deviceFolderOf (const juce::String& root) { return root + "/VANTORM/tunevault"; }
inline juce::String vantormFolderOf (const juce::String& root) { return root + "/VANTORM"; }

/** The title, file name and size of test track n (1-based): sizes differ, so a copy that
    stopped short shows. */
inline juce::String titleOf (int n) { return "Kill Track " + juce::String (n); }
inline juce::String fileNameOf (int n) { return "kill" + juce::String (n) + ".mp3"; }
inline int64_t audioSizeOf (int n) { return 900000 + 4099 * n; }

/** An audio file whose bytes are a function of their offset and of n. */
inline juce::File writeAudio (const juce::File& file, int n)
{
    file.getParentDirectory().createDirectory();
    const int64_t size = audioSizeOf (n);
    juce::MemoryBlock data ((size_t) size);
    auto* b = static_cast<uint8_t*> (data.getData());
    for (int64_t i = 0; i < size; ++i)
        b[i] = uint8_t ((i * 31 + n * 7 + (i >> 8)) & 0xFF);
    file.replaceWithData (data.getData(), data.getSize());
    return file;
}

/** Takes the mediator's notifications and drops them: the Database thread starts serving only
    once a listener is set. */
struct NoListener : common::CommonMessageReceiver
{
};

/** A started mediator on a fresh library in libraryFolder, posting to listener (which must
    outlive it); nullptr when it did not start. */
inline std::unique_ptr<DatabaseMediator> startMediator (const juce::String& libraryFolder, common::CommonMessageReceiver& listener)
{
    db::MediatorServices s;
    s.databaseFolder = libraryFolder;
    auto mediator = std::make_unique<DatabaseMediator> (s);
    mediator->setBrowseListener (&listener);
    if (mediator->startup (false, nullptr) != 0)
        return nullptr;
    if (! tvtest::pumpUntil ([&] { return mediator->isThreadReady(); }, 5000))
        return nullptr;
    return mediator;
}

/** Registers a loaded removable device at root with a device-mode controller; its handle or -1. */
inline int32_t addDevice (DatabaseMediator& mediator, const juce::String& root)
{
    auto record = std::make_unique<DatabaseMediator::DeviceRecord>();
    record->rootPath = root;
    record->volumeName = "STICK";
    record->fileSystem = "FAT32";
    record->state = DatabaseMediator::DeviceRecord::LOADED;
    record->exportDatabasePath = deviceFolderOf (root) + "/export.tdb";
    record->controller = std::make_unique<tunevaultDBController> (tunevaultDBController::MODE_DEVICE, deviceFolderOf (root),
                                                                  vantormFolderOf (root), false,
                                                                  DatabaseMediator::FIRST_DEVICE_HANDLE);
    if (record->controller->isOpenFailed())
        return -1;
    bool analysed = false;
    if (record->controller->loadDatabaseLibrary (analysed, true) != 0)
        return -1;
    const juce::ScopedLock sl (mediator.getDeviceLock());
    auto* added = mediator.addDeviceRecord (std::move (record));
    return added != nullptr ? added->handle : -1;
}

/** A library track of the audio file, analysed: a .DAT and .EXT made by the analysis front end
    with an eight-beat grid, and the analysed state (extended analysis) in the library. 0 when
    a step failed. */
inline int32_t addAnalysedTrack (DatabaseMediator& mediator, const juce::File& audio, int n)
{
    auto& library = mediator.getLibraryController();
    RowDataTrack t;
    t.filePath = audio.getFullPathName();
    t.fileName = audio.getFileName();
    t.setName (titleOf (n));
    t.artist.setName ("Artist");
    t.album.setName ("Album");
    t.fileType = db::FILE_TYPE_MP3;
    t.fileSize = (int32_t) audio.getSize();
    t.bpm = 12000;
    t.duration = 240;
    const int32_t id = library.addTracksToDatabase (t);
    if (id <= 0)
        return 0;

    auto* analyzer = analyzer::CAnalyzerIF::getInstance();
    juce::String dat, ext;
    if (! analyzer->ensureAnalysisFiles (audio.getFullPathName(), dat, false)
        || ! analyzer->ensureAnalysisFiles (audio.getFullPathName(), ext, true))
        return 0;
    std::vector<analyzer::BeatEntry> beats;
    for (uint32_t i = 0; i < 8; ++i)
        beats.push_back ({ uint16_t (i % 4 + 1), 12000, 120 + 500 * i });
    if (analyzer->setBeatGridInFile (audio.getFullPathName(), dat, beats.data(), (int32_t) beats.size(), 0, true) != 0)
        return 0;
    auto* store = analyzer::CMusicAnalyzeFile::getInstance();
    int32_t h = 0;
    if (store->open (dat, h, false) != 0 || h == 0)
        return 0;
    std::vector<uint32_t> index (400);
    for (uint32_t i = 0; i < 400; ++i)
        index[i] = i * 1000;
    std::vector<analyzer::WavePoint> wave (400);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = { uint8_t (i % 32), uint8_t (i % 8) };
    std::vector<uint8_t> tiny (100, 7);
    const bool written = store->setVbrIndex (h, index.data()) == 0 && store->setVbrTotal (h, 10584000) == 0
                         && store->setWavePreview (h, wave.data(), 0, 400) == 0
                         && store->setTinyPreview (h, tiny.data(), 0, 100) == 0 && store->write (h, false) == 0;
    store->close (h);
    if (! written || analyzer::replaceWv3Section (ext, wave.data(), (int32_t) wave.size()) != 0)
        return 0;
    if (library.updateAnalysisOfTrack (id, dat) != 0 || library.setAnalysisState (id, uint16_t (0x21), nullptr, false) == nullptr)
        return 0;
    return id;
}

/** Export services that never wait for a user: every question answered with the first button,
    messages dropped, the log in documents, no pause between tracks. */
inline void setQuietExportServices (db::MediatorExport::Services& sv, const juce::File& documents)
{
    sv.documentsFolder = documents;
    sv.today = [] { return juce::String ("2026-12-17"); };
    sv.translate = [] (const juce::String& t) { return t; };
    sv.trackPauseMs = 0;
    sv.analysisRetryMs = 1;
    sv.maxAnalysisTries = 5;
    sv.ask = [] (const db::ExportPrompt&) { return true; };
    sv.showMessage = [] (const db::ExportPrompt&) {};
}

/** Track export services that keep the analysis group out of it: the tracks are analysed. */
inline db::MediatorTrackExport::Services trackServicesWithoutAnalysis()
{
    db::MediatorTrackExport::Services s;
    s.queueAtFront = [] (int32_t, int) { return true; };
    s.isQueued = [] (int32_t) { return false; };
    s.reanalyzeTracks = [] (const juce::Array<int32_t>&, bool) { return -1; };
    return s;
}
}
