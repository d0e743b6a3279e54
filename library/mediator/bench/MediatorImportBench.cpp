// library_import_bench: the import of 2000 generated tracks (tags only, analysis off) through
// the mediator's import group, against the floor of the same work done plainly: reading the
// same tags with TagLib in a loop and inserting the same rows into SQLite in one transaction.
// Run by hand: cmake --build <build> --target library_import_bench && <build>/bin/library_import_bench [tracks]
#include "analysis/engine/CAnalyzerIF.h"
#include "app/core/ApplicationSettings.h"
#include "app/core/CommonMessageReceiver.h"
#include "library/mediator/DatabaseMediator.h"
#include "library/mediator/MediatorImport.h"

#include <juce_events/juce_events.h>

#include <sqlite3.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace
{
using Clock = std::chrono::steady_clock;

// Uses the monotonic steady clock, so a change to the system clock during a run cannot skew the
// printed rates.
double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// Adds nothing to CommonMessageReceiver. It only gives the mediator a browse listener to send its
// messages to during the import.
struct Receiver : common::CommonMessageReceiver
{
};

/** count MP3 files in folders of 100, each a copy of one tone with its own title and artist. */
juce::Array<juce::File> makeTracks (const juce::File& root, int count)
{
    juce::Array<juce::File> files;
    root.createDirectory();
    const auto tone = root.getChildFile ("tone.wav"), mp3 = root.getChildFile ("tone.mp3");
    const auto q = [] (const juce::File& f) { return "'" + f.getFullPathName() + "'"; };
    // Both tools must exit with 0, or an empty array comes back and main reports that sox or lame
    // is missing. The tone is five seconds of 440 Hz stereo, and lame writes the album, genre and
    // year tags once into the MP3 that every track copies.
    if (std::system (("sox -n -r 44100 -c 2 -b 16 " + q (tone) + " synth 5 sine 440 >/dev/null 2>&1").toRawUTF8()) != 0
        || std::system (("lame --quiet --tl Album --tg House --ty 2021 " + q (tone) + " " + q (mp3)).toRawUTF8()) != 0)
        return files;
    for (int i = 0; i < count; ++i)
    {
        // The folder number is i / 100, so no folder holds more than 100 files. For example, track
        // 250 goes to crate2/track250.mp3.
        const auto f = root.getChildFile ("crate" + juce::String (i / 100)).getChildFile ("track" + juce::String (i) + ".mp3");
        f.getParentDirectory().createDirectory();
        // A failed copy or an unreadable tag returns an empty array rather than a partial one, so
        // main's size check sees the failure.
        if (! mp3.copyFileTo (f))
            return {};
        TagLib::FileRef ref (f.getFullPathName().toRawUTF8());
        if (ref.isNull() || ref.tag() == nullptr)
            return {};
        ref.tag()->setTitle (TagLib::String (("Title " + juce::String (i)).toRawUTF8(), TagLib::String::UTF8));
        // Artists repeat every 37 tracks and track numbers cycle through 1 to 20. For example,
        // track 40 gets "Artist 3" and track number 1.
        ref.tag()->setArtist (TagLib::String (("Artist " + juce::String (i % 37)).toRawUTF8(), TagLib::String::UTF8));
        ref.tag()->setTrack ((unsigned) (i % 20 + 1));
        ref.save();
        files.add (f);
    }
    return files;
}

/** The floor: TagLib reads every file's tags and properties, SQLite takes the rows in one
    transaction. The number of rows inserted, or -1. */
int plainFloor (const juce::Array<juce::File>& files, const juce::File& database)
{
    sqlite3* db = nullptr;
    if (sqlite3_open (database.getFullPathName().toRawUTF8(), &db) != SQLITE_OK)
        return -1;
    // The columns mirror the fields the import fills, so both sides do comparable work per row.
    sqlite3_exec (db, "CREATE TABLE track (id INTEGER PRIMARY KEY, path TEXT UNIQUE, name TEXT, title TEXT, artist TEXT,"
                      " album TEXT, genre TEXT, comment TEXT, year INT, track_no INT, size INT, duration INT,"
                      " sample_rate INT, bit_rate INT, file_type INT, date_created TEXT, date_added TEXT)",
                  nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    // The statement is prepared once and reused for every file, so only binding and stepping
    // happen per row.
    sqlite3_prepare_v2 (db, "INSERT INTO track (path, name, title, artist, album, genre, comment, year, track_no, size,"
                            " duration, sample_rate, bit_rate, file_type, date_created, date_added)"
                            " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                        -1, &insert, nullptr);
    // One explicit transaction wraps every insert, so no single row commits on its own. Without
    // it, each step would be its own transaction.
    sqlite3_exec (db, "BEGIN", nullptr, nullptr, nullptr);
    int rows = 0;
    // Every row gets the same date_added, formatted once before the loop.
    const auto today = juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
    for (const auto& f : files)
    {
        const auto path = f.getFullPathName();
        TagLib::FileRef ref (path.toRawUTF8());
        // Files TagLib cannot open are skipped, so rows can come out fewer than files. main then
        // returns 1.
        if (ref.isNull() || ref.tag() == nullptr)
            continue;
        const auto* tag = ref.tag();
        const auto* props = ref.audioProperties();
        // i is SQLite's 1-based parameter index, and each bind advances it. The bind calls below
        // must therefore keep the column order of the INSERT.
        int i = 1;
        // SQLITE_TRANSIENT makes SQLite copy the text. This is needed because most arguments are
        // temporaries that die right after the call.
        auto text = [&] (const std::string& s) { sqlite3_bind_text (insert, i++, s.c_str(), -1, SQLITE_TRANSIENT); };
        text (path.toStdString());
        text (f.getFileName().toStdString());
        text (tag->title().to8Bit (true));
        text (tag->artist().to8Bit (true));
        text (tag->album().to8Bit (true));
        text (tag->genre().to8Bit (true));
        text (tag->comment().to8Bit (true));
        sqlite3_bind_int (insert, i++, (int) tag->year());
        sqlite3_bind_int (insert, i++, (int) tag->track());
        sqlite3_bind_int64 (insert, i++, f.getSize());
        // When TagLib gives no audio properties, duration, sample rate and bit rate are bound as
        // 0.
        sqlite3_bind_int (insert, i++, props != nullptr ? props->lengthInSeconds() : 0);
        sqlite3_bind_int (insert, i++, props != nullptr ? props->sampleRate() : 0);
        sqlite3_bind_int (insert, i++, props != nullptr ? props->bitrate() : 0);
        sqlite3_bind_int (insert, i++, 1);
        text (f.getCreationTime().formatted ("%Y-%m-%d").toStdString());
        text (today.toStdString());
        // Only a step that ends in SQLITE_DONE counts. A clash on the UNIQUE path or any other
        // error leaves the row count unchanged.
        if (sqlite3_step (insert) == SQLITE_DONE)
            ++rows;
        // Resetting lets the same statement run again with the next file's bindings.
        sqlite3_reset (insert);
    }
    sqlite3_exec (db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize (insert);
    sqlite3_close (db);
    return rows;
}
}

int main (int argc, char** argv)
{
    // The first argument gives the track count, clamped to 1 to 100000. Non-numeric text makes
    // atoi return 0, which clamps to 1.
    const int count = argc > 1 ? juce::jlimit (1, 100000, atoi (argv[1])) : 2000;
    // Keeps JUCE's message system up for the whole of main, which the mediator and its thread run
    // on.
    juce::ScopedJuceInitialiser_GUI juce;
    // The fresh temporary name becomes one folder that holds the music, the floor database and the
    // library, and it is deleted at the end.
    const auto root = juce::File::createTempFile ("import-bench");
    root.createDirectory();
    std::printf ("making %d tracks in %s ...\n", count, root.getFullPathName().toRawUTF8());
    const auto files = makeTracks (root.getChildFile ("music"), count);
    if (files.size() != count)
    {
        std::printf ("could not make the tracks (sox, lame)\n");
        root.deleteRecursively();
        return 1;
    }

    // The floor.
    auto start = Clock::now();
    // The timing covers opening the database, creating the table and the whole transaction.
    const int floorRows = plainFloor (files, root.getChildFile ("floor.sqlite"));
    const double floorSeconds = secondsSince (start);

    // Where the import's time goes: the tag reader it calls, alone.
    start = Clock::now();
    // Reads every file through the analyzer's tag reader alone, to show how much of the import's
    // time goes to reading tags.
    for (const auto& f : files)
    {
        analyzer::TrackTagInfo tags;
        analyzer::CAnalyzerIF::getInstance()->readTrackTags (f.getFullPathName(), &tags, true);
    }
    const double tagSeconds = secondsSince (start);

    // The import: a fresh library, no window, no log box, no analysis.
    ApplicationSettings::getInstance()->setBoolValue ("AutoAnalysis", false);
    int importedRows = 0;
    double importSeconds = 0;
    {
        db::MediatorServices services;
        services.databaseFolder = root.getChildFile ("library").getFullPathName();
        db::DatabaseMediator mediator (services);
        Receiver receiver;
        if (mediator.startup (false, nullptr) != 0)
        {
            std::printf ("the library did not start\n");
            return 1;
        }
        mediator.setBrowseListener (&receiver);
        // Waits at most 500 × 10 ms = 5 s for the mediator's thread. The import goes ahead even if
        // the thread is still not ready then.
        for (int i = 0; i < 500 && ! mediator.isThreadReady(); ++i)
            juce::Thread::sleep (10);
        auto& group = mediator.importGroup();
        // runWithoutWindow and a no-op showBox keep the import from opening any window or waiting
        // on a dialog.
        group.runWithProgress = db::runWithoutWindow;
        group.configureImportLog = [&root] (db::ImportLog& log)
        {
            log.documentsFolder = root.getChildFile ("documents");
            log.showBox = [] (const db::ImportLog::Box&) {};
        };
        // Only filePath is set, so the import must read every other field itself.
        juce::OwnedArray<db::RowDataTrack> rows;
        for (const auto& f : files)
            rows.add (new db::RowDataTrack())->filePath = f.getFullPathName();

        // The clock restarts after the rows are built, so only addFilesToCollection is timed.
        start = Clock::now();
        group.addFilesToCollection (rows, 0, nullptr, true);
        importSeconds = secondsSince (start);
        // Only results whose status is imported count toward the rows.
        for (const auto& r : group.getImportResults())
            importedRows += r.status == db::MediatorImport::imported ? 1 : 0;
        // The listener is cleared before receiver leaves scope, so the mediator keeps no pointer
        // to it.
        mediator.setBrowseListener (nullptr);
    }

    std::printf ("floor (TagLib + SQLite, one transaction): %d rows in %.3f s = %.0f tracks/s\n", floorRows, floorSeconds,
                 floorRows / floorSeconds);
    std::printf ("import (mediator import group):          %d rows in %.3f s = %.0f tracks/s\n", importedRows,
                 importSeconds, importedRows / importSeconds);
    std::printf ("  of which the tag reader alone:         %.3f s\n", tagSeconds);
    // A ratio above 1 means the import is slower than the floor. The goal is only printed, not
    // enforced.
    std::printf ("ratio import / floor: %.2fx (goal: within 1.5x)\n", importSeconds / floorSeconds);
    root.deleteRecursively();
    // Exits 0 only when both paths wrote every track. The speed ratio never changes the exit code.
    return floorRows == count && importedRows == count ? 0 : 1;
}
