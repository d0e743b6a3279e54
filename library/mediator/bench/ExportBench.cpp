// library_export_bench: the export of one playlist of generated tracks to a device folder, from
// the call until the background export process has ended, against "cp -r" of the same audio
// files to another folder of the same disk. The library is made through the mediator as a user
// makes it: WAV files imported, analysed on the Database thread, put in one playlist; the device
// is a folder handed in by a fake drive detector.
// Run by hand: cmake --build <build> --target library_export_bench && <build>/bin/library_export_bench [folder] [tracks]
// The files live in a new folder below folder (default: the temporary folder) and are deleted
// at the end.
#include "app/core/ApplicationSettings.h"
#include "app/core/CommonMessageReceiver.h"
#include "library/mediator/DatabaseMediator.h"
#include "library/mediator/DatabaseMediatorIF.h"
#include "library/mediator/DriveDetector.h"
#include "library/mediator/MediatorAnalysis.h"
#include "library/mediator/MediatorExport.h"
#include "library/mediator/MediatorImport.h"
#include "library/mediator/MediatorImportProgress.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start) { return std::chrono::duration<double> (Clock::now() - start).count(); }

constexpr int RATE = 44100;
constexpr int FRAMES = 1874250;   // 42.5 s: 7.5 MB of 16-bit stereo

/** One drive, the folder the bench hands in; the volume reports the disk's real space. */
class BenchDriveDetector : public db::DriveDetector
{
public:
    void attach (const juce::String& root)
    {
        {
            const std::lock_guard<std::mutex> g (lock);
            drives.push_back ({ root, "bench-volume", false });
        }
        sendChangeMessage();
    }
    std::vector<Drive> getDrives() override
    {
        const std::lock_guard<std::mutex> g (lock);
        return drives;
    }
    bool getVolumeSpace (const juce::String& root, juce::String& volumeName, juce::String& fileSystem, int64_t& totalBytes,
                         int64_t& freeBytes) override
    {
        const juce::File f (root);
        volumeName = "BENCH";
        fileSystem = "FAT32";
        totalBytes = f.getVolumeTotalSize();
        freeBytes = f.getBytesFreeOnVolume();
        return true;
    }
    bool eject (const juce::String&) override { return false; }

private:
    std::mutex lock;
    std::vector<Drive> drives;
};

struct Receiver : common::CommonMessageReceiver
{
};

void putU16 (std::vector<uint8_t>& b, uint32_t v) { b.push_back (uint8_t (v)); b.push_back (uint8_t (v >> 8)); }
void putU32 (std::vector<uint8_t>& b, uint32_t v) { putU16 (b, v & 0xFFFF); putU16 (b, v >> 16); }

/** A 16-bit stereo WAV file's bytes: a decaying 60 Hz kick on every beat and a short hat on
    every off-beat, so the analysis finds a grid at bpm. */
std::vector<uint8_t> kickWav (double bpm)
{
    std::vector<float> mono ((size_t) FRAMES, 0.0f);
    const double beat = RATE * 60.0 / bpm;
    for (int n = 0;; ++n)
    {
        const int start = (int) std::lround (n * beat);
        if (start >= FRAMES)
            break;
        for (int i = 0; i < RATE / 8 && start + i < FRAMES; ++i)
        {
            const double t = (double) i / RATE;
            mono[(size_t) (start + i)] += (float) (0.6 * std::exp (-t * 30.0) * std::sin (2.0 * M_PI * 60.0 * t));
        }
        const int off = (int) std::lround ((n + 0.5) * beat);
        for (int i = 0; i < RATE / 50 && off + i < FRAMES; ++i)
        {
            const double t = (double) i / RATE;
            mono[(size_t) (off + i)] += (float) (0.1 * std::exp (-t * 200.0) * std::sin (2.0 * M_PI * 6000.0 * t));
        }
    }
    const uint32_t dataBytes = uint32_t (FRAMES) * 4;
    std::vector<uint8_t> b;
    b.reserve (44 + dataBytes);
    b.insert (b.end(), { 'R', 'I', 'F', 'F' });
    putU32 (b, 36 + dataBytes);
    b.insert (b.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    putU32 (b, 16);
    putU16 (b, 1);                // PCM
    putU16 (b, 2);
    putU32 (b, RATE);
    putU32 (b, RATE * 4);
    putU16 (b, 4);
    putU16 (b, 16);
    b.insert (b.end(), { 'd', 'a', 't', 'a' });
    putU32 (b, dataBytes);
    for (float v : mono)
    {
        const auto s = (uint16_t) (int16_t) juce::jlimit (-32767, 32767, (int) std::lround (v * 32767.0f));
        putU16 (b, s);
        putU16 (b, s);
    }
    return b;
}

/** count tracks in music, five tempi from 120 to 128 BPM; each file differs from the others in
    its first frame. Their paths, or none when a write failed. */
juce::StringArray makeTracks (const juce::File& music, int count)
{
    juce::StringArray paths;
    if (! music.createDirectory())
        return {};
    std::map<int, std::vector<uint8_t>> byTempo;
    for (int i = 0; i < count; ++i)
    {
        const int bpm = 120 + 2 * (i % 5);
        auto& bytes = byTempo[bpm];
        if (bytes.empty())
            bytes = kickWav (bpm);
        bytes[44] = uint8_t (i);
        bytes[45] = uint8_t (i >> 8);
        const auto f = music.getChildFile ("Bench Track " + juce::String (i + 1).paddedLeft ('0', 3) + ".wav");
        if (! f.replaceWithData (bytes.data(), bytes.size()))
            return {};
        paths.add (f.getFullPathName());
    }
    return paths;
}

int64_t bytesBelow (const juce::File& folder, const juce::String& pattern)
{
    int64_t total = 0;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, pattern))
        total += f.getSize();
    return total;
}

/** Runs a shell command and times it; a negative time when it failed. */
double timeCommand (const juce::String& command)
{
    const auto start = Clock::now();
    const int rc = std::system (command.toRawUTF8());
    const double s = secondsSince (start);
    return rc == 0 ? s : -1.0;
}

juce::String quoted (const juce::File& f) { return "'" + f.getFullPathName() + "'"; }

bool pumpUntil (const std::function<bool()>& condition, double timeoutSeconds, int sliceMs = 5)
{
    const auto start = Clock::now();
    while (! condition())
    {
        if (secondsSince (start) > timeoutSeconds)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (sliceMs);
    }
    return true;
}

int run (const juce::File& root, int count)
{
    const auto music = root.getChildFile ("music"), drive = root.getChildFile ("drive");
    std::printf ("making %d tracks in %s ...\n", count, music.getFullPathName().toRawUTF8());
    auto start = Clock::now();
    const auto paths = makeTracks (music, count);
    if (paths.size() != count)
    {
        std::printf ("could not write the tracks\n");
        return 1;
    }
    const int64_t audioBytes = bytesBelow (music, "*.wav");
    std::printf ("  %.1f MB in %.1f s\n", audioBytes / 1e6, secondsSince (start));

    auto* settings = ApplicationSettings::getInstance();
    settings->setStringValue ("vantormDirectory", root.getChildFile ("analysis").getFullPathName());
    settings->setIntValue ("trackAnalysisProcessMode", 1);
    settings->setIntValue ("enableKeyAnalysis", 1);
    settings->setBoolValue ("AutoAnalysis", true);

    BenchDriveDetector* detector = nullptr;
    db::MediatorServices services;
    services.databaseFolder = root.getChildFile ("library").getFullPathName();
    services.makeDriveDetector = [&detector] {
        auto made = std::make_unique<BenchDriveDetector>();
        detector = made.get();
        return made;
    };
    db::DatabaseMediatorIF::setServices (services);
    auto* facade = db::DatabaseMediatorIF::getInstance();
    auto& m = facade->getMediator();
    m.importGroup().runWithProgress = db::runWithoutWindow;
    m.importGroup().configureImportLog = [&root] (db::ImportLog& log) {
        log.documentsFolder = root.getChildFile ("documents");
        log.showBox = [] (const db::ImportLog::Box&) {};
    };
    m.analysisGroup().setProgressWindowsEnabled (false);
    m.analysisGroup().setMessageHandler ([] (const juce::String& title, const juce::String& text) {
        std::printf ("analysis message: %s: %s\n", title.toRawUTF8(), text.toRawUTF8());
    });
    auto& sv = m.exportGroup().getServices();
    sv.documentsFolder = root.getChildFile ("documents");
    sv.ask = [] (const db::ExportPrompt&) { return true; };
    sv.showMessage = [] (const db::ExportPrompt& p) { std::printf ("export message: %s\n", p.text.toRawUTF8()); };
    Receiver receiver;
    facade->setBrowseListener (&receiver);
    if (facade->startup (nullptr) != 0 || ! pumpUntil ([&] { return m.isThreadReady(); }, 10) || detector == nullptr)
    {
        std::printf ("the library did not start\n");
        return 1;
    }

    start = Clock::now();
    if (facade->importFile (paths, 0) != 0 || facade->getAllTracks() == nullptr || facade->getAllTracks()->size() != count)
    {
        std::printf ("the import failed\n");
        return 1;
    }
    std::printf ("imported in %.1f s; analysing ...\n", secondsSince (start));
    start = Clock::now();
    int analysed = 0, shown = -1;
    const bool allAnalysed = pumpUntil ([&] {
        analysed = 0;
        if (auto* tracks = facade->getAllTracks())
            for (auto* t : *tracks)
                analysed += (t->status & 2u) != 0 ? 1 : 0;
        if (analysed / 20 != shown)
        {
            shown = analysed / 20;
            std::printf ("  %d of %d analysed after %.0f s\n", analysed, count, secondsSince (start));
            std::fflush (stdout);
        }
        return analysed == count;
    }, 7200.0, 50);
    if (! allAnalysed)
    {
        std::printf ("only %d of %d tracks were analysed\n", analysed, count);
        return 1;
    }
    std::printf ("analysed in %.1f s\n", secondsSince (start));

    juce::Array<int32_t> ids;
    for (auto* t : *facade->getAllTracks())
        ids.add (t->id);
    const int32_t playlist = facade->createList (2, 0, false, "Bench", 1, 0, -1);
    if (playlist <= 0 || facade->addTracksToList (2, ids, playlist, 1, 0) != 0)
    {
        std::printf ("the playlist could not be made\n");
        return 1;
    }

    drive.createDirectory();
    detector->attach (drive.getFullPathName());
    juce::Array<int32_t> handles;
    if (! pumpUntil ([&] { facade->getConnectedDeviceHandles (handles); return handles.size() == 1; }, 30))
    {
        std::printf ("the drive was not registered\n");
        return 1;
    }
    const int32_t handle = handles[0];

    // Page cache: the sources were just written and read by the analysis, so they are cached for
    // both runs; one untimed copy first makes sure of it, and takes the first-write cost of the
    // file system's metadata out of the comparison. Both timed runs write to fresh folders.
    const auto warm = root.getChildFile ("warmup"), copy = root.getChildFile ("copy");
    if (timeCommand ("cp -r " + quoted (music) + " " + quoted (warm)) < 0)
    {
        std::printf ("cp failed\n");
        return 1;
    }
    warm.deleteRecursively();
    timeCommand ("sync");

    start = Clock::now();
    if (facade->exportListToDevice (1, playlist, handle, 0, -1) != 0)
    {
        std::printf ("the export did not start\n");
        return 1;
    }
    pumpUntil ([&] { return ! facade->isBackgroundProcessRunning (handle); }, 7200.0, 1);
    const double exportSeconds = secondsSince (start);
    std::unique_ptr<db::TrackRowArray> deviceTracks (facade->getAllTracksOfDevice (handle));
    const int exported = deviceTracks != nullptr ? deviceTracks->size() : 0;
    const int64_t exportedBytes = bytesBelow (drive.getChildFile ("Contents"), "*.wav");
    timeCommand ("sync");

    const double cpSeconds = timeCommand ("cp -r " + quoted (music) + " " + quoted (copy));
    // The export syncs each audio copy before it renames it into place; cp leaves its writes to
    // the kernel. The same copy with its files synced shows how much of the gap that is.
    const auto copySynced = root.getChildFile ("copy-synced");
    const double cpSyncSeconds = timeCommand ("cp -r " + quoted (music) + " " + quoted (copySynced) + " && sync "
                                              + quoted (copySynced) + "/*.wav");

    std::printf ("\nexport of one playlist to a device folder: %d of %d tracks, %.1f MB in %.2f s = %.0f MB/s\n", exported,
                 count, exportedBytes / 1e6, exportSeconds, exportedBytes / 1e6 / exportSeconds);
    std::printf ("cp -r of the same files:                  %.1f MB in %.2f s = %.0f MB/s\n", audioBytes / 1e6, cpSeconds,
                 audioBytes / 1e6 / cpSeconds);
    std::printf ("cp -r, then sync of the copies:           %.2f s\n", cpSyncSeconds);
    std::printf ("ratio export / cp: %.2fx (goal: within 1.3x); export / (cp + sync): %.2fx\n", exportSeconds / cpSeconds,
                 exportSeconds / cpSyncSeconds);

    facade->getMediator().exportGroup().stopAllProcesses();
    facade->setBrowseListener (nullptr);
    db::DatabaseMediatorIF::deleteInstance();
    return exported == count && exportedBytes == audioBytes && cpSeconds > 0 ? 0 : 1;
}
}

int main (int argc, char** argv)
{
    const juce::File parent (argc > 1 ? juce::File (juce::String (argv[1])) : juce::File::getSpecialLocation (juce::File::tempDirectory));
    const int count = argc > 2 ? juce::jlimit (1, 10000, atoi (argv[2])) : 200;
    const auto root = parent.getNonexistentChildFile ("export-bench", "", false);
    if (! root.createDirectory())
    {
        std::printf ("cannot make %s\n", root.getFullPathName().toRawUTF8());
        return 1;
    }
    int rc = 1;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        rc = run (root, count);
    }
    // After the shutdown: the analysis store still writes below root while it closes.
    root.deleteRecursively();
    return rc;
}
