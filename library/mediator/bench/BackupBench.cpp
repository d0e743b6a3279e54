// library_backup_bench: the collection backup of a generated library (analysis-file pairs and
// music files) against "zip -0 -r" of the same files, measured in the same run. Run by hand:
//   cmake --build <build> --target library_backup_bench && <build>/bin/library_backup_bench [pairs] [music MB]
// Everything lives in a private temporary folder that is removed at the end; HOME points there
// too, so no settings of the user are read or written.
#include "app/core/ApplicationSettings.h"
#include "library/mediator/CollectionBackup.h"
#include "library/mediator/LibraryFiles.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Times one call of f on the steady clock and returns the elapsed seconds; the clock is monotonic,
// so a change of the system time during a run cannot make a measurement negative.
double seconds (const std::function<void()>& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

void writeBytes (const juce::String& path, size_t size, uint32_t seed)
{
    juce::File (path).getParentDirectory().createDirectory();
    // Rounds the byte count up to whole 32-bit words so the buffer covers size bytes; for size
    // 3001 that is 751 words (3004 bytes), of which only the first 3001 are written.
    std::vector<uint32_t> words ((size + 3) / 4);
    // Fills the words from a linear congruential generator seeded per file, so files differ from
    // one another and the same arguments give the same bytes in every run.
    for (auto& w : words)
        w = seed = seed * 1664525u + 1013904223u;
    juce::File (path).replaceWithData (words.data(), size);
}
}

int main (int argc, char** argv)
{
    // Arguments are the number of analysis-file pairs (default 2000) and music megabytes (default
    // 1024); atoi gives 0 for text that is not a number.
    const int pairs = argc > 1 ? std::atoi (argv[1]) : 2000;
    const int musicMb = argc > 2 ? std::atoi (argv[2]) : 1024;
    // mkdtemp replaces the six X's in place, so base must be a writable buffer and afterwards
    // holds the created folder's path; exit status 2 when it cannot be made.
    std::string base = std::filesystem::temp_directory_path().string() + "/tvbench.XXXXXX";
    if (::mkdtemp (base.data()) == nullptr)
        return 2;
    ::setenv ("HOME", base.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    const juce::String root (base);
    int status = 0;
    {
        // Scoped so JUCE is shut down before the folder is removed at the end.
        juce::ScopedJuceInitialiser_GUI juce;
        ApplicationSettings::getInstance()->setStringValue ("vantormDirectory", root + "/analysis");
        ApplicationSettings::getInstance()->saveNow();

        std::printf ("generating %d analysis-file pairs and %d MB of music...\n", pairs, musicMb);
        for (int i = 0; i < pairs; ++i)
        {
            // Spreads pairs over 997 P-folders by i % 997, each pair in its own folder named by i
            // in hex; for i = 1000 that is P003/000003E8.
            const auto folder = root + juce::String::formatted ("/analysis/VANTORM/USBANLZ/P%03X/%08X/", i % 997, i);
            // Sizes vary with i: the DAT file is 3000 to 6000 bytes, the EXT file 30000 to 40000.
            writeBytes (folder + "ANLZ0000.DAT", 3000 + size_t (i % 7) * 500, uint32_t (i));
            writeBytes (folder + "ANLZ0000.EXT", 30000 + size_t (i % 11) * 1000, uint32_t (i) + 7);
        }
        std::vector<db::BackupTrack> tracks;
        // One music file per 8 MB, at least one; 1024 MB gives 128 files of 8 MB, and any
        // remainder of the division is dropped.
        const int musicFiles = std::max (1, musicMb / 8);
        for (int i = 0; i < musicFiles; ++i)
        {
            const auto path = root + juce::String::formatted ("/music/Artist %d/Track %d.mp3", i % 20, i);
            writeBytes (path, size_t (musicMb) * 1024 * 1024 / size_t (musicFiles), uint32_t (i) * 31);
            // Track ids start at 1 and artists repeat every 20 tracks, matching the folder names.
            tracks.push_back ({ i + 1, "Artist " + juce::String (i % 20), "Album", path });
        }

        auto env = db::CollectionBackup::libraryEnvironment();
        // Tracks come from the generated list rather than a database, and both readers report
        // success.
        env.readTracks = [&tracks] (std::vector<db::BackupTrack>& out) { out = tracks; return true; };
        env.readPropertyInfo = [] (int32_t& id, int32_t& max) { id = 1; max = 1; return true; };
        db::CollectionBackup backup (env);
        const auto archive = root + "/out/tunevault_bak_bench.zip";
        juce::File (root + "/out").createDirectory();

        bool ok = false;
        db::BackupJobRecord job;
        ::sync();
        const double ours = seconds ([&] {
            // runBackup takes the step count and file lists that prepareBackup fills in job, so
            // the two must run in this order.
            backup.prepareBackup (nullptr, archive, true, job.archiveSize, job.musicBytes, job.stepCount,
                                  job.databaseFiles, job.appDataFiles, job.settingsFiles, job.analysisFiles);
            ok = backup.runBackup (nullptr, archive, true, job.stepCount, job.databaseFiles, job.appDataFiles,
                                   job.settingsFiles, job.analysisFiles);
            ::sync();
        });
        if (! ok)
        {
            std::printf ("backup failed: %s\n", backup.getLastError().toRawUTF8());
            status = 1;
        }

        // Stores without compression (-0) the same two trees, so the ratio compares file handling
        // rather than compression.
        const auto command = "cd '" + root.toStdString() + "' && zip -0 -r -q out/anchor.zip analysis music";
        int zipStatus = 0;
        const double anchor = seconds ([&] {
            zipStatus = std::system (command.c_str());
            ::sync();
        });
        // A failing zip (including a missing zip command) still has its time printed, but the exit
        // status becomes 1.
        if (zipStatus != 0)
            status = 1;

        std::printf ("backup (archive %.1f MB + music copies %.1f MB): %.3f s\n",
                     double (juce::File (archive).getSize()) / 1048576.0, double (job.musicBytes) / 1048576.0, ours);
        std::printf ("zip -0 -r of the same files (%.1f MB):          %.3f s\n",
                     double (juce::File (root + "/out/anchor.zip").getSize()) / 1048576.0, anchor);
        std::printf ("ratio backup / zip -0: %.2f (goal: at most 1.30)\n", anchor > 0 ? ours / anchor : 0.0);

        // The archive writer alone: the backup without music against zip -0 -r of the analysis tree.
        db::BackupJobRecord small;
        // The second run passes false for the music flag and is compared with zip of the analysis
        // tree alone.
        const auto archiveOnly = root + "/out/archive_only.zip";
        ::sync();
        const double oursArchive = seconds ([&] {
            backup.prepareBackup (nullptr, archiveOnly, false, small.archiveSize, small.musicBytes, small.stepCount,
                                  small.databaseFiles, small.appDataFiles, small.settingsFiles, small.analysisFiles);
            ok = backup.runBackup (nullptr, archiveOnly, false, small.stepCount, small.databaseFiles,
                                   small.appDataFiles, small.settingsFiles, small.analysisFiles);
            ::sync();
        });
        const auto analysisCommand = "cd '" + root.toStdString() + "' && zip -0 -r -q out/anchor_analysis.zip analysis";
        const double anchorArchive = seconds ([&] {
            zipStatus = std::system (analysisCommand.c_str());
            ::sync();
        });
        // zipStatus is reused here; a failure of the first zip is already kept in status.
        if (! ok || zipStatus != 0)
            status = 1;
        std::printf ("archive only (%.1f MB): %.3f s; zip -0 -r of the analysis tree: %.3f s; ratio %.2f\n",
                     double (juce::File (archiveOnly).getSize()) / 1048576.0, oursArchive, anchorArchive,
                     anchorArchive > 0 ? oursArchive / anchorArchive : 0.0);
        ApplicationSettings::deleteInstance();
    }
    std::error_code ec;
    // The error_code overload keeps remove_all from throwing; a failed removal does not change the
    // exit status.
    std::filesystem::remove_all (base, ec);
    return status;
}
