#pragma once
/*  MediatorAnalysisTestSupport.h: a mediator on a fresh library in the test's private home, with
    its analysis root in a temporary folder, generated audio files, receivers that record what the
    mediator posts, and the "analysis" log channel read back.  */
#include "app/core/ApplicationSettings.h"
#include "app/core/CommonMessageReceiver.h"
#include "app/core/LocalLogger.h"
#include "app/core/LogManager.h"
#include "analysis/engine/CAnalyzerIF.h"
#include "library/mediator/DatabaseMediator.h"
#include "library/mediator/MediatorAnalysis.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

namespace juce
{
inline void PrintTo (const Array<int>& a, std::ostream* os)
{
    *os << "{";
    for (int i = 0; i < a.size(); ++i)
        *os << (i > 0 ? ", " : "") << a[i];
    *os << "}";
}
}

namespace analysistest
{
// The bits of a track's analysis state.
constexpr uint16_t ANALYSED = 1u << 0;
constexpr uint16_t STARTED = 1u << 1;
constexpr uint16_t GRID_IMPORTED = 1u << 4;
constexpr uint16_t EXTENDED_PRESENT = 1u << 5;
constexpr uint16_t FULL_REQUESTED = 1u << 6;
constexpr uint16_t EXTENDED_REQUESTED = 1u << 7;
constexpr uint16_t KEY_REQUESTED = 1u << 8;
/** Status word bit 1: the track is analysed. */
constexpr uint32_t STATUS_ANALYSED = 0x02;
constexpr uint32_t STATUS_FILE_MISSING = 0x20;

/** A 16-bit stereo WAV of a kick on every beat and a short hat between, written to path. */
inline void writeKickWav (const juce::File& file, double seconds, double bpm = 120.0, int rate = 44100)
{
    const int frames = (int) (rate * seconds);
    juce::AudioBuffer<float> buffer (2, frames);
    buffer.clear();
    const double beat = rate * 60.0 / bpm;
    for (int n = 0;; ++n)
    {
        const int start = (int) std::lround (n * beat);
        if (start >= frames)
            break;
        for (int i = 0; i < rate / 8 && start + i < frames; ++i)
        {
            const double t = (double) i / rate;
            const float v = (float) (0.6 * std::exp (-t * 30.0) * std::sin (2.0 * M_PI * 60.0 * t));
            buffer.addSample (0, start + i, v);
            buffer.addSample (1, start + i, v);
        }
        const int off = (int) std::lround ((n + 0.5) * beat);
        for (int i = 0; i < rate / 50 && off + i < frames; ++i)
        {
            const double t = (double) i / rate;
            const float v = (float) (0.1 * std::exp (-t * 200.0) * std::sin (2.0 * M_PI * 6000.0 * t));
            buffer.addSample (0, off + i, v);
            buffer.addSample (1, off + i, v);
        }
    }
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), (double) rate, 2, 16, {}, 0));
    ASSERT_NE (writer, nullptr) << file.getFullPathName();
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

/** Every notification a receiver was given, in delivery order (message thread). */
class RecordingReceiver : public common::CommonMessageReceiver
{
public:
    struct Seen
    {
        int32_t command = 0, param1 = 0, param2 = 0;
        int64_t data = 0;
        int32_t value = 0;
        std::shared_ptr<void> payload;
    };

    void handleCommonMessage (const common::CommonMessage& message) override
    {
        if (auto* m = dynamic_cast<const db::DBCommonMessage*> (&message))
        {
            const auto& n = m->getNotification();
            seen.push_back ({ n.command, n.param1, n.param2, n.data, n.value, n.payload });
        }
    }

    std::vector<Seen> of (int32_t command, int32_t param1) const
    {
        std::vector<Seen> out;
        for (const auto& s : seen)
            if (s.command == command && s.param1 == param1)
                out.push_back (s);
        return out;
    }

    std::vector<Seen> seen;
};

/** Runs the message loop for a while, so that posted notifications arrive. */
inline void pump (int ms = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** The text of the "analysis" log channel so far. */
inline juce::String analysisLogText()
{
    auto& channel = LogManager::getInstance()->findLogger ("analysis");
    channel.flush();
    return channel.getLogFile().loadFileAsString();
}

inline int countLinesContaining (const juce::StringArray& lines, const juce::String& text)
{
    int n = 0;
    for (const auto& l : lines)
        n += l.contains (text) ? 1 : 0;
    return n;
}

/** A mediator on a fresh library, its analysis root under a temporary folder and the
    "Track Analysis" messages recorded instead of shown. The "Database" thread serves commands
    only once withListeners() registered the browse listener. */
class MediatorAnalysisFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto* settings = ApplicationSettings::getInstance();
        settings->setStringValue ("vantormDirectory", juce::String (root.path()));
        settings->setIntValue ("trackAnalysisProcessMode", 0);
        settings->setIntValue ("enableKeyAnalysis", 1);
        settings->setBoolValue ("AutoAnalysis", true);
        settings->setIntValue ("allowAnalysis", 0);
        settings->setIntValue ("trackAnalysisMode", 0);
        makeMediator();
        logStart = analysisLogText().length();
    }

    void TearDown() override
    {
        mediator.reset();
        analyzer::CAnalyzerIF::deleteInstance();
    }

    /** A new mediator on the fixture's library folder (a test program run by hand shares one home
        between its tests). */
    void makeMediator (db::MediatorServices services = {})
    {
        services.databaseFolder = juce::String (database.path());
        mediator = std::make_unique<db::DatabaseMediator> (std::move (services));
        analysis().setMessageHandler ([this] (const juce::String& title, const juce::String& text) {
            messages.add (title + "|" + text);
        });
        analysis().setProgressWindowsEnabled (false);
    }

    db::MediatorAnalysis& analysis() { return mediator->analysisGroup(); }
    db::tunevaultDBController& library() { return mediator->getLibraryController(); }

    /** Registers the browse listener (the thread starts serving) and decks 0 to 2. */
    void withListeners()
    {
        mediator->setDeckListener (0, &decks[0]);
        mediator->setDeckListener (1, &decks[1]);
        mediator->setDeckListener (2, &decks[2]);
        mediator->setBrowseListener (&ui);
    }

    /** A library track for the file (which need not exist); its content id. */
    int32_t addTrack (const juce::File& file)
    {
        db::RowDataTrack row;
        row.filePath = file.getFullPathName();
        row.fileName = file.getFileName();
        row.setName (file.getFileNameWithoutExtension());
        row.artist.setName ("Artist");
        row.fileType = db::fileTypeFromExtension (file.getFileName());
        const int32_t id = library().addTracksToDatabase (row);
        EXPECT_GT (id, 0) << file.getFullPathName();
        return id;
    }

    juce::File audioFile (const juce::String& name) const { return juce::File (audio.path()).getChildFile (name); }

    uint16_t stateOf (int32_t id)
    {
        uint16_t state = 0;
        const juce::ScopedLock sl (mediator->getAnalysisLock());
        EXPECT_TRUE (library().getAnalysisState (id, state)) << id;
        return state;
    }

    void setState (int32_t id, uint16_t state)
    {
        const juce::ScopedLock sl (mediator->getAnalysisLock());
        library().setAnalysisState (id, state, nullptr, false);
    }

    db::RowDataTrack rowOf (int32_t id)
    {
        db::RowDataTrack row;
        const juce::ScopedLock sl (mediator->getAnalysisLock());
        EXPECT_TRUE (library().getTrackCopy (id, row)) << id;
        return row;
    }

    juce::Array<int32_t> queue()
    {
        juce::Array<int32_t> q;
        analysis().getAnalysisQueue (q);
        return q;
    }

    /** The lines this test wrote to the "analysis" channel. */
    juce::StringArray testLog()
    {
        juce::StringArray lines;
        lines.addLines (analysisLogText().substring (logStart));
        return lines;
    }

    uint32_t commandCounter() { return mediator->getCommandCounter().load(); }

    tvtest::TempFolder root, audio, database;
    int logStart = 0;
    std::unique_ptr<db::DatabaseMediator> mediator;
    RecordingReceiver ui, decks[3];
    juce::StringArray messages;
};
}
