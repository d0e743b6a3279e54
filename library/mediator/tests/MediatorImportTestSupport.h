#pragma once
/*  MediatorImportTestSupport.h: a started mediator on a fresh library (the real Cellar) in the
    test's temporary home, its import group driven without a window, audio files made by the
    command-line encoders, and the import log's boxes recorded instead of shown.  */
#include <gtest/gtest.h>

#include "app/core/ApplicationSettings.h"
#include "app/core/CommonMessageReceiver.h"
#include "library/mediator/DatabaseMediator.h"
#include "library/mediator/MediatorImport.h"
#include "platform/testing/TestSupport.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace importtest
{
/** A progress object that records what the step reported and stops after a number of
    questions when asked to. */
class RecordingProgress : public db::MediatorImportProgress
{
public:
    bool shouldStop() override { return stopAfter >= 0 && ++asked > stopAfter; }
    void setProgress (double f) override { fractions.push_back (f); }
    void setStatus (const juce::String& t) override { statuses.add (t); }

    int stopAfter = -1;
    int asked = 0;
    std::vector<double> fractions;
    juce::StringArray statuses;
};

class Receiver : public common::CommonMessageReceiver
{
public:
    void handleCommonMessage (const common::CommonMessage&) override { ++received; }
    int received = 0;
};

/** Runs a shell command; true when it exited with 0. */
inline bool shell (const juce::String& command)
{
    return std::system ((command + " >/dev/null 2>&1").toRawUTF8()) == 0;
}

/** One second of a 440 Hz tone in the format of the path's extension (mp3 by lame with tags,
    m4a by ffmpeg with tags, wav and aiff by sox). */
inline bool makeAudio (const juce::File& file, const juce::String& title = "Song", const juce::String& artist = "Artist")
{
    file.getParentDirectory().createDirectory();
    const auto q = [] (const juce::String& s) { return "'" + s.replace ("'", "'\\''") + "'"; };
    const auto ext = file.getFileExtension().toLowerCase();
    const auto out = q (file.getFullPathName());
    const juce::File wav (file.getParentDirectory().getChildFile (".tone-" + juce::String (juce::Random::getSystemRandom().nextInt64()) + ".wav"));
    if (! shell ("sox -n -r 44100 -c 2 -b 16 " + q (wav.getFullPathName()) + " synth 1 sine 440"))
        return false;
    bool ok = false;
    if (ext == ".wav")
        ok = wav.copyFileTo (file);
    else if (ext == ".aiff" || ext == ".aif")
        ok = shell ("sox " + q (wav.getFullPathName()) + " -t aiff " + out);
    else if (ext == ".mp3")
        ok = shell ("lame --quiet --tt " + q (title) + " --ta " + q (artist) + " --tl 'Album' --tg 'House' --ty 2021 --tn 3 "
                    + q (wav.getFullPathName()) + " " + out);
    else if (ext == ".m4a" || ext == ".mp4")
        ok = shell ("ffmpeg -loglevel error -y -i " + q (wav.getFullPathName()) + " -c:a aac -f mp4 -metadata title=" + q (title)
                    + " -metadata artist=" + q (artist) + " -metadata album='Album' " + out);
    wav.deleteFile();
    return ok && file.existsAsFile();
}

class MediatorImportFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ApplicationSettings::getInstance()->setBoolValue ("AutoAnalysis", false);
        db::MediatorServices services;
        services.databaseFolder = juce::File (dir.path()).getChildFile ("library").getFullPathName();
        mediator = std::make_unique<db::DatabaseMediator> (services);
        ASSERT_EQ (mediator->startup (false, nullptr), 0);
        mediator->setBrowseListener (&receiver);
        ASSERT_TRUE (tvtest::pumpUntil ([this] { return mediator->isThreadReady(); }, 5000));

        auto& group = import();
        group.runWithProgress = [this] (const db::MediatorImportWindowSpec& spec,
                                        const std::function<void (db::MediatorImportProgress&)>& work)
        {
            titles.add (spec.title);
            work (progress);
            return ! (progress.stopAfter >= 0 && progress.asked > progress.stopAfter);
        };
        group.askSkipDuplicates = []
        {
            ADD_FAILURE() << "the duplicates box was not expected";
            return false;
        };
        group.configureImportLog = [this] (db::ImportLog& log)
        {
            log.documentsFolder = documents();
            log.today = [] { return juce::String ("2026-12-17"); };
            log.showBox = [this] (const db::ImportLog::Box& box) { boxes.push_back (box); };
        };
    }

    void TearDown() override
    {
        mediator.reset();
        for (auto name : { "datafile.edb", "ExtData.edb" })
        {
            const auto f = juce::File (dir.path()).getChildFile ("library").getChildFile (name);
            if (f.existsAsFile())
                tvtest::saveArtifact (f.getFullPathName().toStdString());
        }
    }

    db::MediatorImport& import() { return mediator->importGroup(); }
    db::tunevaultDBController& library() { return mediator->getLibraryController(); }
    juce::File music() const { return juce::File (dir.path()).getChildFile ("music"); }
    juce::File documents() const { return juce::File (dir.path()).getChildFile ("documents"); }
    juce::File logFile() const { return documents().getChildFile ("Import Log - 2026-12-17.txt"); }

    /** The log's text (UTF-16 little-endian with byte-order marks). */
    juce::String logText() const
    {
        juce::MemoryBlock bytes;
        if (! logFile().loadFileAsData (bytes))
            return {};
        return juce::String (juce::CharPointer_UTF16 (static_cast<const juce::CharPointer_UTF16::CharType*> (bytes.getData())),
                             bytes.getSize() / 2)
            .removeCharacters (juce::String::charToString ((juce::juce_wchar) 0xFEFF));
    }

    /** The library track with that path, or a row with id 0. */
    db::RowDataTrack trackAt (const juce::File& file)
    {
        db::RowDataTrack row;
        if (! library().getTrackByFilePath (file.getFullPathName(), row))
            row.id = 0;
        return row;
    }

    /** The status of the import result of path, or -1 when none names it. */
    int statusOf (const juce::String& path) const
    {
        for (const auto& r : mediator->importGroup().getImportResults())
            if (r.path == path)
                return r.status;
        return -1;
    }

    tvtest::TempFolder dir;
    Receiver receiver;
    std::unique_ptr<db::DatabaseMediator> mediator;
    RecordingProgress progress;
    juce::StringArray titles;
    std::vector<db::ImportLog::Box> boxes;
};
}
