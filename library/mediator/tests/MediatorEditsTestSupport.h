/*
 * Provides a shared fixture for the edits tests, whose SetUp must run in a set order. SetUp first
 * points the "vantormDirectory" setting at a temporary folder, then starts the mediator on a
 * temporary library folder and pumps the message loop until its thread is ready. It then connects
 * two Recorders and a job observer, which collect everything the tests later check. Helpers build
 * inputs on disk and in the databases: they shell out to lame and python3 and open the analyzer
 * singletons. TearDown destroys the mediator before deleting the analyzer instance and keeps the
 * databases and device files as artifacts.
 */
#pragma once
/*  MediatorEditsTestSupport.h: a mediator started on the real library in the test's private
    home, with receivers in the browse and deck places that record what reaches them, a device
    that is a private folder with a device-mode controller, and helpers that make MP3 files with
    lame (tags and an embedded picture), read tags back with an independent reader (mutagen) and
    make real analysis files through the analysis front end and the store. */
#include <gtest/gtest.h>

#include "analysis/engine/CAnalyzerIF.h"
#include "analysis/files/CMusicAnalyzeFile.h"
#include "analysis/tags/EditableMetadataManager.h"
#include "app/core/ApplicationSettings.h"
#include "app/core/CommonMessageReceiver.h"
#include "library/mediator/DatabaseMediator.h"
#include "library/mediator/MediatorEdits.h"
#include "platform/testing/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <mutex>
#include <vector>

namespace editstest
{
using db::RowDataTrack;
using db::tunevaultDBController;

/* Every read and write of seen goes through the mutex, so notes and clear can run alongside
   handleCommonMessage. */
class Recorder : public common::CommonMessageReceiver
{
public:
    void handleCommonMessage (const common::CommonMessage& m) override
    {
        /* Only DBCommonMessage carries a Notification; any other message type is ignored. */
        if (const auto* d = dynamic_cast<const db::DBCommonMessage*> (&m))
        {
            const std::lock_guard<std::mutex> l (lock);
            seen.push_back (d->getNotification());
        }
    }
    /* Filters by command. A param1 of -1 (the default) matches any param1, so notes (DATA_CHANGED)
       returns every data-changed notice. The result is a copy, so callers can use it after the
       lock is released. */
    std::vector<db::Notification> notes (int32_t command, int32_t param1 = -1)
    {
        const std::lock_guard<std::mutex> l (lock);
        std::vector<db::Notification> out;
        for (const auto& n : seen)
            if (n.command == command && (param1 < 0 || n.param1 == param1))
                out.push_back (n);
        return out;
    }
    void clear()
    {
        const std::lock_guard<std::mutex> l (lock);
        seen.clear();
    }

private:
    std::mutex lock;
    std::vector<db::Notification> seen;
};

/** One job the edits group started for several rows. */
struct Job
{
    juce::String title;
    int32_t kind = 0;
    /* The row count the observer reported for the job. */
    int rows = 0;
};

class EditsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        /* Set before the mediator is built, so the setting is already in place when startup runs. */
        ApplicationSettings::getInstance()->setStringValue ("vantormDirectory", juce::String (analysisParent.path()));
        db::MediatorServices services;
        services.databaseFolder = juce::String (libraryFolder.path());
        mediator = std::make_unique<db::DatabaseMediator> (std::move (services));
        mediator->setBrowseListener (&ui);
        mediator->setDeckListener (0, &deck);
        /* startup must return 0. pumpUntil then runs the message loop for up to 5 s until the
           mediator's thread reports ready. */
        ASSERT_EQ (mediator->startup (false, nullptr), 0);
        ASSERT_TRUE (tvtest::pumpUntil ([this] { return mediator->isThreadReady(); }, 5000));
        /* Progress windows are turned off, and each job the edits group starts is appended to jobs
           for the tests to inspect. */
        edits().setProgressWindowsEnabled (false);
        edits().setJobObserver ([this] (const juce::String& title, int32_t kind, int rows) {
            jobs.push_back ({ title, kind, rows });
        });
    }

    void TearDown() override
    {
        /* Pumping first delivers queued messages while the Recorders and the mediator still exist.
           The mediator is then destroyed before the analyzer instance is deleted. */
        pump (20);
        mediator.reset();
        analyzer::CAnalyzerIF::deleteInstance();
        for (const auto& path : { libraryFolder.file ("datafile.edb"), libraryFolder.file ("ExtData.edb") })
            if (juce::File (juce::String (path)).existsAsFile())
                tvtest::saveArtifact (path);
        for (const auto& f : juce::File (deviceDir.path()).findChildFiles (juce::File::findFiles, true, "*"))
        {
            const auto name = f.getFileName();
            /* Keeps the device's export database and analysis files, the files the device tests
               write. */
            if (name == "export.tdb" || name.endsWith (".DAT") || name.endsWith (".EXT"))
                tvtest::saveArtifact (f.getFullPathName().toStdString());
        }
    }

    db::MediatorEdits& edits() { return mediator->editsGroup(); }
    tunevaultDBController& library() { return mediator->getLibraryController(); }
    /* Runs the JUCE message loop for ms milliseconds, which is how asynchronous notifications
       reach the Recorders. */
    static void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    bool waitForUi (int32_t command, int32_t param1, size_t count = 1)
    {
        /* Pumps for up to 2 s until at least count matching notices have arrived; returns false on
           timeout. */
        return tvtest::pumpUntil ([&] { return ui.notes (command, param1).size() >= count; }, 2000);
    }
    void clearReceivers()
    {
        /* Pumps before clearing, so notices still queued from earlier steps arrive and are
           discarded now, not counted later. */
        pump (20);
        ui.clear();
        deck.clear();
        jobs.clear();
    }

    /** A library track of the file; its content id. */
    int32_t addLibraryTrack (const juce::String& path, const juce::String& title, uint8_t fileType = db::FILE_TYPE_MP3)
    {
        RowDataTrack row;
        row.filePath = path;
        /* The file name is the text after the last slash, so "/x/deck.mp3" gives "deck.mp3". */
        row.fileName = path.fromLastOccurrenceOf ("/", false, false);
        row.setName (title);
        row.fileType = fileType;
        row.sampleRate = 44100;
        /* The id is returned even when it is not positive; the EXPECT only marks the test as
           failed. */
        const int32_t id = library().addTracksToDatabase (row);
        EXPECT_GT (id, 0);
        return id;
    }

    /** Copies of the cached library rows of the ids. */
    std::unique_ptr<db::TrackRowArray> libraryRows (const juce::Array<int32_t>& ids)
    {
        auto rows = std::make_unique<db::TrackRowArray>();
        for (int32_t id : ids)
        {
            auto* row = new RowDataTrack();
            /* A failed copy still adds a default row, so the array holds one entry per id, in the
               order of ids. */
            EXPECT_TRUE (library().getTrackCopy (id, *row));
            rows->add (row);
        }
        return rows;
    }
    RowDataTrack libraryRow (int32_t id)
    {
        RowDataTrack row;
        EXPECT_TRUE (library().getTrackCopy (id, row));
        return row;
    }

    /** A JPEG picture of the colour. */
    juce::String writeJpeg (const juce::String& name, juce::Colour colour, int w = 200, int h = 200)
    {
        juce::Image picture (juce::Image::RGB, w, h, true);
        picture.clear (picture.getBounds(), colour);
        juce::File file (juce::String (audio.path()) + "/" + name);
        /* The old file is deleted first because JUCE's FileOutputStream appends to an existing
           file. */
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::JPEGImageFormat jpeg;
        EXPECT_TRUE (jpeg.writeImageToStream (picture, out));
        return file.getFullPathName();
    }

    /** Two seconds of silence as an MP3 made by lame, with ID3v2 tags and optionally a picture. */
    juce::String writeMp3 (const juce::String& name, const juce::String& title, const juce::String& comment,
                           const juce::String& picture = {})
    {
        /* A stereo, 16-bit WAV of 88200 frames at 44100 Hz, which is two seconds of silence. The
           inner block destroys the writer, so the WAV is complete before lame reads it. */
        const juce::File wav (juce::String (audio.path()) + "/" + name + ".wav");
        {
            wav.deleteFile();
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (new juce::FileOutputStream (wav), 44100.0, 2, 16, {}, 0));
            EXPECT_NE (writer, nullptr);
            juce::AudioBuffer<float> buffer (2, 88200);
            buffer.clear();
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
        const juce::String mp3 = juce::String (audio.path()) + "/" + name;
        /* Deleted first, so the existsAsFile check afterwards shows that this run of lame wrote
           the file. */
        juce::File (mp3).deleteFile();
        juce::StringArray args { "lame", "--quiet", "--id3v2-only", "--tt", title, "--ta", "Lame Artist" };
        /* The comment (--tc) and picture (--ti) options are passed only when a value was given, so
           tests can leave either frame out. */
        if (comment.isNotEmpty())
            args.addArray ({ "--tc", comment });
        if (picture.isNotEmpty())
            args.addArray ({ "--ti", picture });
        args.addArray ({ wav.getFullPathName(), mp3 });
        juce::ChildProcess lame;
        EXPECT_TRUE (lame.start (args));
        /* Waits up to 30 s and requires exit code 0. The WAV is removed whether or not encoding
           succeeded. */
        lame.waitForProcessToFinish (30000);
        EXPECT_EQ (lame.getExitCode(), 0u);
        wav.deleteFile();
        EXPECT_TRUE (juce::File (mp3).existsAsFile());
        return mp3;
    }

    /** The tag frames of the file as the independent reader sees them: "FRAME=value" lines. */
    static juce::StringArray readTagsWithMutagen (const juce::String& path)
    {
        /* Prints one line per frame in sorted key order. APIC frames give the byte length of their
           picture data, COMM frames their first text, and other text frames their first value. */
        const juce::String script =
            "import sys\n"
            "from mutagen.id3 import ID3\n"
            "t = ID3(sys.argv[1])\n"
            "for k in sorted(t.keys()):\n"
            "    f = t[k]\n"
            "    if k.startswith('APIC'):\n"
            "        print('APIC=%d' % len(f.data))\n"
            "    elif k.startswith('COMM'):\n"
            "        print('COMM=' + str(f.text[0]))\n"
            "    elif hasattr(f, 'text'):\n"
            "        print(k + '=' + str(f.text[0]))\n";
        juce::ChildProcess reader;
        if (! reader.start (juce::StringArray { "/usr/bin/python3", "-c", script, path }))
            return {};
        const auto out = reader.readAllProcessOutput();
        juce::StringArray lines;
        lines.addLines (out);
        lines.removeEmptyStrings();
        return lines;
    }
    static juce::String frame (const juce::StringArray& lines, const juce::String& name)
    {
        for (const auto& l : lines)
            if (l.startsWith (name + "="))
                return l.fromFirstOccurrenceOf ("=", false, false);
        return "<none>";
    }

    /** The track's .DAT made by the front end and the store: beat grid, seek index with its
        total and the 400-point preview. */
    static juce::String makeAnalysisFile (const juce::String& audioPath, const std::vector<analyzer::BeatEntry>& beats,
                                          int16_t gridShift, uint32_t seekTotal)
    {
        /* ensureAnalysisFiles(false) gives the .DAT path and setBeatGridInFile writes the beats
           and shift into it. The store then opens the file by handle h and sets the seek index,
           total and preview. write must come before close, or the values are not saved. */
        auto* front = analyzer::CAnalyzerIF::getInstance();
        juce::String dat;
        EXPECT_TRUE (front->ensureAnalysisFiles (audioPath, dat, false));
        EXPECT_EQ (front->setBeatGridInFile (audioPath, dat, beats.data(), (int32_t) beats.size(), gridShift, true), 0);
        auto* store = analyzer::CMusicAnalyzeFile::getInstance();
        int32_t h = 0;
        EXPECT_EQ (store->open (dat, h, false), 0);
        std::vector<uint32_t> index (400);
        /* Entry i is i * 1000, so entry 10 is 10000, the value the load test reads back. */
        for (uint32_t i = 0; i < 400; ++i)
            index[i] = i * 1000;
        std::vector<analyzer::WavePoint> wave (400);
        for (size_t i = 0; i < wave.size(); ++i)
            wave[i] = { uint8_t (i % 32), uint8_t (i % 8) };
        EXPECT_EQ (store->setVbrIndex (h, index.data()), 0);
        EXPECT_EQ (store->setVbrTotal (h, seekTotal), 0);
        EXPECT_EQ (store->setWavePreview (h, wave.data(), 0, 400), 0);
        EXPECT_EQ (store->write (h, false), 0);
        store->close (h);
        return dat;
    }

    static std::vector<analyzer::BeatEntry> someBeats()
    {
        std::vector<analyzer::BeatEntry> beats;
        /* Eight entries whose first value runs 1, 2, 3, 4, 1, 2, 3, 4, with 12800 in every entry,
           and whose third value is 100 + 468 * i, from 100 up to 3376. */
        for (uint32_t i = 0; i < 8; ++i)
            beats.push_back ({ uint16_t (i % 4 + 1), 12800, 100 + 468 * i });
        return beats;
    }

    /** A device whose export database lives under a private folder; its handle. */
    int32_t addDevice()
    {
        /* The record is marked LOADED, with its export database at export.tdb in the device
           folder. It is registered and given a device-mode controller, all under the device lock,
           and that controller then loads its database. 0 is returned when the mediator refuses the
           record. */
        auto record = std::make_unique<db::DatabaseMediator::DeviceRecord>();
        record->rootPath = juce::String (deviceDir.path());
        record->fileSystem = "FAT32";
        record->volumeName = "USB";
        record->state = db::DatabaseMediator::DeviceRecord::LOADED;
        record->exportDatabasePath = record->getDeviceFolder() + "/export.tdb";
        const juce::ScopedLock sl (mediator->getDeviceLock());
        auto* added = mediator->addDeviceRecord (std::move (record));
        if (added == nullptr)
            return 0;
        added->controller = std::make_unique<tunevaultDBController> (
            tunevaultDBController::MODE_DEVICE, added->getDeviceFolder(), added->getVantormFolder(), false, added->handle);
        bool analysed = false;
        added->controller->loadDatabaseLibrary (analysed, true, nullptr);
        return added->handle;
    }

    /* Each test gets its own temporary folders for the library, the analysis parent, the device
       root and the audio files. */
    tvtest::TempFolder libraryFolder, analysisParent, deviceDir, audio;
    Recorder ui, deck;
    std::vector<Job> jobs;
    /* Declared after the folders and Recorders, so even without TearDown the mediator is destroyed
       before them. */
    std::unique_ptr<db::DatabaseMediator> mediator;
};
}
