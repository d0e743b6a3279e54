// library_bench: export and import of a 20 000-track collection with 200 playlists as
// DJ_PLAYLISTS XML, against xmllint --stream (a lower bound for reading) and Python's
// xml.etree.ElementTree (what a script would use) on the same file in the same run.
// Built by name (cmake --build <dir> --target library_bench), run by hand.
#include "app/core/ApplicationSettings.h"
#include "library/interchange/DjPlaylistsAnalyzer.h"
#include "library/interchange/DjPlaylistsWriter.h"
#include "platform/ProcessLauncher.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace
{
// Twenty folders of ten playlists of 100 tracks give 200 playlists and 20 000 entries. List IDs
// run from 1 to 220, because folders and playlists share one counter.
constexpr int TRACKS = 20000;
constexpr int FOLDERS = 20;
constexpr int PLAYLISTS_PER_FOLDER = 10;
constexpr int TRACKS_PER_PLAYLIST = 100;

/** A generated library: varied names in several scripts, four cues per track, one tempo change
    in every tenth track. */
class BenchCollection : public db::CollectionSource
{
public:
    // The Random seeded with 42 drives both the titles and playlist membership, so every run
    // generates the same collection.
    BenchCollection()
    {
        // Words with accented, CJK and katakana characters put multi-byte UTF-8 into titles and
        // file paths.
        const char* const words[] = { "Night", "Drive", u8"Caf\u00E9", u8"\u591C", "Deep", "Sunrise", u8"Stra\u00DFe", "Loop",
                                      u8"\u30C9\u30E9\u30A4\u30D6", "Echo", "Groove", "Blue" };
        juce::Random random (42);
        for (int i = 1; i <= TRACKS; ++i)
        {
            auto* t = new db::RowDataTrack();
            t->id = i;
            const auto word = [&] { return juce::String::fromUTF8 (words[random.nextInt (12)]); };
            // The trailing index keeps every title, and so every file path, distinct even when two
            // tracks draw the same words.
            t->setName (word() + " " + word() + " " + juce::String (i));
            // Modulo counts make names repeat: 900 artists, 1 500 albums, 300 composers and 120
            // labels across 20 000 tracks; every fifth track has a remixer and every fourth a
            // colour.
            t->artist.setName ("Artist " + juce::String (i % 900));
            t->album.setName ("Album " + juce::String (i % 1500));
            t->genre.setName (i % 3 == 0 ? "House" : (i % 3 == 1 ? "Techno" : "Drum & Bass"));
            t->composer.setName ("Composer " + juce::String (i % 300));
            t->colour.setName (i % 4 == 0 ? "Red" : juce::String());
            t->remixer.setName (i % 5 == 0 ? "Remixer " + juce::String (i % 50) : juce::String());
            t->label.setName ("Label " + juce::String (i % 120));
            t->key.setName ("Am");
            t->mixName.setString ("Original Mix");
            t->comment.setString ("Comment for track " + juce::String (i));
            t->fileType = db::FILE_TYPE_MP3;
            t->fileSize = 6000000 + i;
            t->duration = (uint16_t) (180 + i % 240);
            t->trackNumber = i % 20;
            t->year = (int16_t) (1990 + i % 35);
            t->bpm = 9000 + (i % 8000);
            t->dateAdded = "2020-01-02";
            t->bitrate = 320;
            t->sampleRate = 44100;
            t->rating = (uint8_t) (i % 6);
            t->filePath = "/home/dj/Music/" + t->artist.getName() + "/" + t->getName() + ".mp3";
            tracks.add (t);
        }
        // Folder f gets ID 1 + 11f and its playlists the next ten, so folder 0 is 1 with playlists
        // 2 to 11, and folder 1 is 12.
        int id = 1;
        for (int f = 0; f < FOLDERS; ++f)
        {
            auto* folder = new db::ListDataPlaylist (id++, "Folder " + juce::String (f));
            folder->attribute = db::ATTRIBUTE_FOLDER;
            lists.add (folder);
            for (int p = 0; p < PLAYLISTS_PER_FOLDER; ++p)
            {
                auto* list = new db::ListDataPlaylist (id++, "Playlist " + juce::String (f) + "." + juce::String (p));
                list->parentId = folder->id;
                lists.add (list);
                auto& entries = members[list->id];
                // Track IDs are drawn from 1 to TRACKS with repetition, so a playlist may list the
                // same track twice.
                for (int k = 0; k < TRACKS_PER_PLAYLIST; ++k)
                    entries.push_back (1 + random.nextInt (TRACKS));
            }
        }
    }

    // Each row is copied, so the caller owns what it gets and can change it without touching the
    // collection.
    std::unique_ptr<juce::OwnedArray<db::RowDataTrack>> getAllTracksCopy() override
    {
        auto out = std::make_unique<juce::OwnedArray<db::RowDataTrack>>();
        for (auto* t : tracks)
            out->add (new db::RowDataTrack (*t));
        return out;
    }
    // Only parent is used: the result holds copies of the lists whose parentId equals it, in
    // creation order.
    std::unique_ptr<juce::OwnedArray<db::ListDataPlaylist>> getListItems (int32_t, int32_t, int32_t, int32_t parent) override
    {
        auto out = std::make_unique<juce::OwnedArray<db::ListDataPlaylist>>();
        for (auto* l : lists)
            if (l->parentId == parent)
                out->add (new db::ListDataPlaylist (*l));
        return out;
    }
    std::unique_ptr<juce::OwnedArray<db::RowDataTrack>> getTracksOfList (int32_t, int32_t, int32_t, int32_t listId, int32_t) override
    {
        auto out = std::make_unique<juce::OwnedArray<db::RowDataTrack>>();
        // IDs start at 1 and tracks were added in ID order, so ID n is tracks[n - 1]. std::map's
        // operator[] gives an unknown list an empty member list.
        for (auto id : members[listId])
            out->add (new db::RowDataTrack (*tracks[id - 1]));
        return out;
    }
    std::unique_ptr<db::TrackLoadRecord> loadTrackRecord (const juce::String& path) override
    {
        // The path is ignored; the call counter varies the grid length and tempo from one record
        // to the next.
        const int index = ++recordCount;
        auto record = std::make_unique<db::TrackLoadRecord>();
        // The grid ends between 180 000 and 419 000 in steps of 1 000; for example, the first call
        // gives 181 000.
        const uint32_t end = 180000 + (uint32_t) (index % 240) * 1000;
        const bool change = index % 10 == 0;
        int beat = 1;
        // Beats count 1 to 4 and repeat. The step is 60000 / (tempo / 100), so 12000 gives 500,
        // and the first record holds 363 beats from 0 to 181 000. Every tenth record switches to
        // 12100 (about 495.9) from half its length on.
        for (double t = 0; t <= end;)
        {
            const uint16_t tempo = change && t >= end / 2 ? 12100 : 12000;
            record->beatGrid.push_back ({ (uint16_t) beat, tempo, (uint32_t) t });
            beat = beat % 4 + 1;
            t += 60000.0 / (tempo / 100.0);
        }
        // The four cues start at 7 000, 14 000, 21 000 and 28 000. Only kind -1 gets an out time,
        // 4 000 after its start, and only the second cue gets a comment.
        const int kinds[] = { 0, 1, 2, -1 };
        for (int k = 0; k < 4; ++k)
        {
            auto* cue = new analyzer::CueRecord();
            cue->kind = kinds[k];
            cue->inTime = 1000u * (uint32_t) (k + 1) * 7;
            cue->outTime = kinds[k] == -1 ? cue->inTime + 4000 : 0;
            cue->comment = k == 1 ? "Drop" : juce::String();
            record->cues.add (cue);
        }
        (void) path;
        return record;
    }

    juce::OwnedArray<db::RowDataTrack> tracks;
    juce::OwnedArray<db::ListDataPlaylist> lists;
    std::map<int32_t, std::vector<int32_t>> members;
    int recordCount = 0;
};

/** Runs a command under a Python wrapper that records its output, wall seconds and peak RSS in
    a result file beside the collection. */
bool measure (const juce::File& resultFile, const juce::StringArray& command, double& seconds, double& peakMb,
              juce::String& output)
{
    // The wrapper takes the result file as its first argument and the command as the rest. It
    // merges stderr into stdout, then appends a MEASURED line with wall seconds, the children's
    // peak ru_maxrss and the command's exit code.
    const char* wrapper = "import resource, subprocess, sys, time\n"
                          "t = time.monotonic()\n"
                          "r = subprocess.run(sys.argv[2:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)\n"
                          "w = time.monotonic() - t\n"
                          "out = r.stdout.decode(errors='replace')\n"
                          "out += 'MEASURED %f %d %d\\n' % (w, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, r.returncode)\n"
                          "open(sys.argv[1], 'w').write(out)\n";
    std::vector<std::string> args { "-c", wrapper, resultFile.getFullPathName().toStdString() };
    for (const auto& c : command)
        args.push_back (c.toStdString());
    // A result file left by an earlier run is removed first, so a run that writes none leaves
    // nothing to parse and fails.
    resultFile.deleteFile();
    auto& launcher = platform::ProcessLauncher::system();
    const int32_t pid = launcher.launch ("/usr/bin/python3", args, false);
    if (pid < 0 || launcher.waitForExit (pid, -1) != 0)
        return false;
    output = resultFile.loadFileAsString();
    // Only the text after the last "MEASURED " is parsed, so an earlier occurrence of the word in
    // the command's own output does not matter.
    const juce::String line = output.fromLastOccurrenceOf ("MEASURED ", false, false);
    juce::StringArray parts;
    parts.addTokens (line, " \n", "");
    parts.removeEmptyStrings();
    if (parts.size() < 3)
        return false;
    seconds = parts[0].getDoubleValue();
    // On Linux, ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
    peakMb = parts[1].getDoubleValue() / 1024.0;
    // The run counts as good only when the measured command itself exited with 0.
    return parts[2].getIntValue() == 0;
}

}

int main (int argc, char** argv)
{
    const juce::String mode = argc > 1 ? juce::String (argv[1]) : juce::String();
    // The three child modes below are what the measured runs start; any other argument list runs
    // the whole bench.
    if (argc == 3 && mode == "--export")
    {
        juce::ScopedJuceInitialiser_GUI juce;
        // The setting goes into this child's settings, which the parent has pointed at the work
        // folder through HOME.
        ApplicationSettings::getInstance()->setIntValue ("bridgeExportBeatGrid", 1);
        BenchCollection library;
        // The clock starts after the collection is built, so only the export itself is timed.
        const double start = juce::Time::getMillisecondCounterHiRes();
        juce::String error;
        db::DjPlaylistsExport exporter (library);
        if (exporter.run (juce::File (juce::String (argv[2])), error) != db::DjPlaylistsExport::EXPORTED)
        {
            std::printf ("export failed: %s\n", error.toRawUTF8());
            return 1;
        }
        std::printf ("export %.3f s\n", (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
        // Singletons such as the settings are deleted while the JUCE initialiser is still in
        // scope.
        juce::DeletedAtShutdown::deleteAll();
        return 0;
    }
    if (argc == 3 && mode == "--import-only")
    {
        db::PlayListFileParser parser;
        juce::String error;
        const double start = juce::Time::getMillisecondCounterHiRes();
        // The import mode needs no GUI initialisation; its printed time and counts become part of
        // runs[1]'s output.
        const bool ok = db::readDjPlaylistsFile (juce::File (juce::String (argv[2])), parser, error);
        std::printf ("import %.3f s, %d tracks, %d lists, %d entries\n", (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0,
                     parser.tracks.size(), parser.lists.size(), (int) parser.entries.size());
        return ok ? 0 : 1;
    }
    // The idle mode starts and exits at once, giving the time and memory of a process that does no
    // work.
    if (argc == 2 && mode == "--idle")
        return 0;

    // Every measured step runs in a process of its own, started from this one, which never
    // initialises the GUI side of the toolkit.
    const juce::File work = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("library_bench", "", false);
    work.createDirectory();
    // The settings the export writes go to a folder of the bench's own, never the user's.
    ::setenv ("HOME", work.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", work.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    // (JUCE names its own shared library as the "current executable".)
    const juce::String self (platform::currentExecutablePath());
    const juce::File file = work.getChildFile ("collection.xml");
    const juce::String path = file.getFullPathName();
    // The script loads the whole document, then collects the attributes of the COLLECTION's TRACK
    // children and of every NODE.
    const char* etree = "import sys, xml.etree.ElementTree as ET\n"
                        "root = ET.parse(sys.argv[1]).getroot()\n"
                        "tracks = [dict(t.attrib) for t in root.find('COLLECTION') if t.tag == 'TRACK']\n"
                        "lists = [dict(n.attrib) for n in root.iter('NODE')]\n"
                        "print('elementtree', len(tracks), 'tracks', len(lists), 'nodes')\n";
    struct Run
    {
        const char* what;
        juce::StringArray command;
        double seconds = 0, peak = 0;
        juce::String output;
    };
    const auto args = [] (std::initializer_list<juce::String> list)
    {
        juce::StringArray a;
        for (const auto& s : list)
            a.add (s);
        return a;
    };
    // Order matters: the export must run first to create the file, and the printout below reads
    // runs by index, with the idle run at index 2 as the memory baseline.
    Run runs[] = { { "tunevault export", args ({ self, "--export", path }) },
                   { "tunevault import", args ({ self, "--import-only", path }) },
                   { "tunevault process without work", args ({ self, "--idle" }) },
                   { "xmllint --stream --noout", args ({ "/usr/bin/xmllint", "--stream", "--noout", path }) },
                   { "python3 xml.etree.ElementTree", args ({ "/usr/bin/python3", "-c", etree, path }) } };
    int result = 0;
    // A failed run is reported and makes the exit status 1, but the remaining runs still go ahead.
    for (auto& r : runs)
        if (! measure (work.getChildFile ("result.txt"), r.command, r.seconds, r.peak, r.output))
        {
            std::fprintf (stderr, "%s failed: %s\n", r.what, r.output.toRawUTF8());
            result = 1;
        }
    const double fileMb = (double) file.getSize() / (1024.0 * 1024.0);
    // Reads the number after the word in a child's own line; for example, "import 1.234 s, ..."
    // gives 1.234, and output without the word gives 0.
    const auto inProcess = [] (const juce::String& output, const char* word)
    { return output.fromFirstOccurrenceOf (juce::String (word) + " ", false, false).getDoubleValue(); };

    std::printf ("library_bench: %d tracks, %d playlists in %d folders, %d playlist entries; file %.1f MB\n", TRACKS,
                 FOLDERS * PLAYLISTS_PER_FOLDER, FOLDERS, FOLDERS * PLAYLISTS_PER_FOLDER * TRACKS_PER_PLAYLIST, fileMb);
    std::printf ("  %s", runs[1].output.upToFirstOccurrenceOf ("MEASURED", false, false).toRawUTF8());
    std::printf ("  %-36s %10s %10s %12s\n", "", "in process", "process", "peak RSS");
    std::printf ("  %-36s %8.3f s %8.3f s %9.1f MB\n", runs[0].what, inProcess (runs[0].output, "export"), runs[0].seconds, runs[0].peak);
    std::printf ("  %-36s %8.3f s %8.3f s %9.1f MB\n", runs[1].what, inProcess (runs[1].output, "import"), runs[1].seconds, runs[1].peak);
    for (int i = 2; i < 5; ++i)
        std::printf ("  %-36s %10s %8.3f s %9.1f MB\n", runs[i].what, "", runs[i].seconds, runs[i].peak);
    // Subtracting the idle process's peak leaves the memory the import adds; for example, 90 MB
    // against 10 MB idle gives 80 MB.
    const double importDelta = runs[1].peak - runs[2].peak;
    // These ratios compare the wrapper's whole-process times, not the in-process figures.
    std::printf ("  import time / xmllint --stream time:      %.2f  (goal below 2)\n", runs[1].seconds / runs[3].seconds);
    std::printf ("  import time / ElementTree time:           %.2f\n", runs[1].seconds / runs[4].seconds);
    std::printf ("  import peak memory above an idle process: %.1f MB = %.2f x the file  (goal below 4)\n", importDelta,
                 importDelta / fileMb);
    std::printf ("  import peak memory, whole process:        %.2f x the file\n", runs[1].peak / fileMb);
    // Removing the work folder also removes the collection, the result file and the settings
    // written under the substitute HOME.
    work.deleteRecursively();
    return result;
}
