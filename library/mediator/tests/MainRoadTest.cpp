/*  The library's main road through the facade, with no user interface: audio files imported,
    analysed on the Database thread, put in a playlist inside a folder, the folder exported to a
    drive, and the drive read back through its own controller.  */
#include "library/mediator/tests/MediatorAnalysisTestSupport.h"
#include "library/mediator/tests/MediatorDevicesTestSupport.h"

#include "analysis/engine/CAnalyzerIF.h"
#include "analysis/files/CMusicAnalyzeFile.h"
#include "app/core/ApplicationSettings.h"
#include "library/mediator/DatabaseMediatorIF.h"
#include "library/mediator/MediatorAnalysis.h"
#include "library/mediator/MediatorExport.h"
#include "library/mediator/MediatorImport.h"
#include "library/mediator/MediatorQueries.h"
#include "platform/testing/TestSupport.h"

#include <map>

namespace
{
using db::DatabaseMediatorIF;

// Reads the whole file into one memory block, so the exported audio copy can be compared byte for
// byte with the library file it came from.
juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}

// Opens an analysis file through the shared analysis-file store and returns its beat count. It
// returns -1 when the open call reports an error or leaves the handle at 0, so a check such as
// "more than 20 beats" fails on a file that cannot be read.
int beatCountOf (const juce::String& datPath)
{
    auto* store = analyzer::CMusicAnalyzeFile::getInstance();
    int32_t handle = 0;
    if (store->open (datPath, handle, false) != 0 || handle == 0)
        return -1;
    int32_t count = 0;
    // The result of getBeatCount is not checked, so a failed read returns the count's starting
    // value of 0. The handle is closed either way.
    store->getBeatCount (handle, count);
    store->close (handle);
    return count;
}

/** Counts the notifications by command (their payloads are of several types; none is read). */
class CommandCounter : public common::CommonMessageReceiver
{
public:
    // Only DBCommonMessage notifications are counted, keyed by their command code. Messages of any
    // other type are ignored.
    void handleCommonMessage (const common::CommonMessage& message) override
    {
        if (auto* n = dynamic_cast<const db::DBCommonMessage*> (&message))
            ++counts[n->getCommandCode()];
    }
    // Uses find rather than operator[], so asking about a command that never arrived returns 0 and
    // does not add an entry to the map.
    int count (int32_t command) const
    {
        const auto it = counts.find (command);
        return it == counts.end() ? 0 : it->second;
    }

private:
    std::map<int32_t, int> counts;
};

// Builds the facade singleton on temporary folders and swaps every window, prompt and message box
// for a hook. The mediator then runs end to end with no user interface, and any unexpected dialog
// fails the test.
class MainRoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings are written before the facade is created and started, so the analysis
        // folder and automatic analysis apply from start-up. The test relies on imported tracks
        // being analysed without any request.
        auto* settings = ApplicationSettings::getInstance();
        settings->setStringValue ("vantormDirectory", juce::String (analysisRoot.path()));
        settings->setIntValue ("trackAnalysisProcessMode", 1);
        settings->setIntValue ("enableKeyAnalysis", 1);
        settings->setBoolValue ("AutoAnalysis", true);

        db::MediatorServices services;
        services.databaseFolder = juce::String (home.path()) + "/library";
        services.makeDriveDetector = [this] {
            auto fake = std::make_unique<devicestest::FakeDriveDetector>();
            detector = fake.get();
            return fake;
        };
        DatabaseMediatorIF::setServices (services);
        facade = DatabaseMediatorIF::getInstance();
        ASSERT_NE (facade, nullptr);

        auto& m = facade->getMediator();
        // Runs the import work at once, on the calling thread, with a progress object that never
        // asks to stop. As a result importFile has finished before it returns, and the tracks can
        // be read straight afterwards.
        m.importGroup().runWithProgress = [] (const db::MediatorImportWindowSpec&,
                                              const std::function<void (db::MediatorImportProgress&)>& work) {
            NoWindow progress;
            work (progress);
            return true;
        };
        // Sends the import log to the temporary Documents folder and swallows its message boxes.
        m.importGroup().configureImportLog = [this] (db::ImportLog& log) {
            log.documentsFolder = documents();
            log.showBox = [] (const db::ImportLog::Box&) {};
        };
        m.analysisGroup().setProgressWindowsEnabled (false);
        // Any analysis message box becomes a test failure, because no message is expected on the
        // main road.
        m.analysisGroup().setMessageHandler ([] (const juce::String& title, const juce::String& text) {
            ADD_FAILURE() << "unexpected message: " << title << ": " << text;
        });
        auto& exportServices = m.exportGroup().getServices();
        exportServices.documentsFolder = documents();
        // Every export question is answered yes, and any export message is reported as a failure.
        exportServices.ask = [] (const db::ExportPrompt&) { return true; };
        exportServices.showMessage = [] (const db::ExportPrompt& p) { ADD_FAILURE() << "unexpected export message " << p.text; };

        // The listener records the notifications the test counts later, such as EXPORT_ENDED and
        // EXPORT_FAILED.
        facade->setBrowseListener (&ui);
        ASSERT_EQ (facade->startup (nullptr), 0);
        ASSERT_TRUE (facade->isStarted());
        // Start-up returns before the Database thread is ready. The message loop is pumped for up
        // to 5000 ms until the mediator reports that its thread is ready.
        ASSERT_TRUE (tvtest::pumpUntil ([&] { return m.isThreadReady(); }, 5000));
        ASSERT_NE (detector, nullptr);
    }

    void TearDown() override
    {
        // Stops any export still running before the singleton is deleted. The null check covers a
        // SetUp that failed before the facade was obtained.
        if (facade != nullptr)
            facade->getMediator().exportGroup().stopAllProcesses();
        DatabaseMediatorIF::deleteInstance();
        analyzer::CAnalyzerIF::deleteInstance();
        // The drive as a user would unplug it: the export database closed with the mediator.
        for (const auto& f : drive().findChildFiles (juce::File::findFiles, true, "*"))
            if (f.getFileName() == "export.tdb" || f.getFileExtension() == ".DAT" || f.getFileExtension() == ".EXT")
                tvtest::saveArtifact (f.getFullPathName().toStdString());
    }

    // A progress sink that never asks the import to stop and throws away all progress and status
    // text.
    struct NoWindow : db::MediatorImportProgress
    {
        bool shouldStop() override { return false; }
        void setProgress (double) override {}
        void setStatus (const juce::String&) override {}
    };

    juce::File documents() const { return juce::File (home.path()).getChildFile ("Documents"); }
    juce::File music() const { return juce::File (home.path()).getChildFile ("music"); }
    juce::File drive() const { return juce::File (home.path()).getChildFile ("drive"); }

    // True only when the library holds exactly the expected number of tracks and each one has the
    // 2u bit of its status set. A missing track list counts as not done.
    bool allAnalysed (int expected)
    {
        auto* tracks = facade->getAllTracks();
        if (tracks == nullptr || tracks->size() != expected)
            return false;
        for (auto* t : *tracks)
            if ((t->status & 2u) == 0)
                return false;
        return true;
    }

    // home holds the library, music, Documents and drive folders. The analysis folder lives in its
    // own temporary folder, set as vantormDirectory.
    tvtest::TempFolder home, analysisRoot;
    CommandCounter ui;
    // Not owned: the mediator owns the fake detector.
    devicestest::FakeDriveDetector* detector = nullptr;
    DatabaseMediatorIF* facade = nullptr;
};

TEST_F (MainRoadTest, ImportedTracksAreAnalysedAndExportedToADriveThatReadsBack)
{
    // Three tracks of different tempi, imported as a user would drop a folder's files.
    ASSERT_TRUE (music().createDirectory());
    const double tempi[] = { 120.0, 126.0, 132.0 };
    juce::StringArray paths;
    for (int i = 0; i < 3; ++i)
    {
        const auto f = music().getChildFile ("Track " + juce::String (i + 1) + ".wav");
        analysistest::writeKickWav (f, 24.0, tempi[i]);
        paths.add (f.getFullPathName());
    }
    // The imported paths are kept so each track's expected tempo can be found by its file path
    // later. The library order is not assumed to match the import order.
    ASSERT_EQ (facade->importFile (paths, 0), 0);
    ASSERT_NE (facade->getAllTracks(), nullptr);
    ASSERT_EQ (facade->getAllTracks()->size(), 3);

    // Analysed on the Database thread without being asked.
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return allAnalysed (3); }, 120000, 20));
    juce::Array<int32_t> ids;
    for (auto* t : *facade->getAllTracks())
    {
        ids.add (t->id);
        // The stored bpm is compared after dividing by 100, so a value of 12000 reads as 120.0 and
        // passes within 1.0 of the written tempo.
        EXPECT_NEAR (t->bpm / 100.0, tempi[paths.indexOf (t->filePath)], 1.0) << t->filePath;
        EXPECT_TRUE (juce::File (t->analysisFilePath).existsAsFile()) << t->analysisFilePath;
    }

    // A folder holding a playlist in a chosen order.
    const int32_t folder = facade->createList (2, 0, true, "Friday", 1, 0, -1);
    ASSERT_GT (folder, 0);
    const int32_t playlist = facade->createList (2, folder, false, "Warm up", 1, 0, -1);
    ASSERT_GT (playlist, 0);
    // The order is deliberately not ascending by id. The check at the end can then tell the
    // playlist's own order from id order.
    const juce::Array<int32_t> order { ids[2], ids[0], ids[1] };
    ASSERT_EQ (facade->addTracksToList (2, order, playlist, 1, 0), 0);

    // The drive appears; the scan registers it.
    ASSERT_TRUE (drive().createDirectory());
    // Attaches the folder as a volume and then sends the change message that starts the scan. The
    // handle list is polled because registration happens asynchronously.
    detector->attach (drive().getFullPathName(), "vol-1");
    detector->sendChangeMessage();
    juce::Array<int32_t> handles;
    ASSERT_TRUE (tvtest::pumpUntil ([&] { facade->getConnectedDeviceHandles (handles); return handles.size() == 1; }, 10000));
    const int32_t handle = handles[0];

    // Exports the folder, which contains the playlist. Once the background process ends, the
    // EXPORT_ENDED notification is waited for separately, since it may arrive after the process
    // has stopped.
    ASSERT_EQ (facade->exportListToDevice (1, folder, handle, 0, -1), 0);
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return ! facade->isBackgroundProcessRunning (handle); }, 60000, 20));
    EXPECT_TRUE (tvtest::pumpUntil ([&] { return ui.count (db::notify::EXPORT_ENDED) > 0; }, 5000));
    EXPECT_EQ (ui.count (db::notify::EXPORT_FAILED), 0) << "no failures";

    // Read the drive back through its own controller.
    std::unique_ptr<db::TrackRowArray> deviceTracks (facade->getAllTracksOfDevice (handle));
    ASSERT_NE (deviceTracks, nullptr);
    ASSERT_EQ (deviceTracks->size(), 3);
    for (auto* row : *deviceTracks)
    {
        db::RowDataTrack source;
        // masterContentId links each drive row back to its library track, whose name and file the
        // copy must match.
        ASSERT_TRUE (facade->getTrack (row->masterContentId, source, 1, 0)) << row->masterContentId;
        EXPECT_EQ (row->getName(), source.getName());
        // A path that starts with "/" but not with the drive's own path is taken as relative to
        // the drive. For example, "/x/Track 1.wav" becomes the drive path followed by "/x/Track
        // 1.wav". Any other path is used as it stands.
        const juce::File copy (row->filePath.startsWith ("/") && ! row->filePath.startsWith (drive().getFullPathName())
                                   ? drive().getFullPathName() + row->filePath
                                   : row->filePath);
        ASSERT_TRUE (copy.existsAsFile()) << copy.getFullPathName();
        EXPECT_TRUE (copy.isAChildOf (drive()));
        EXPECT_EQ (bytesOf (copy), bytesOf (juce::File (source.filePath))) << "the audio copy is byte-identical";

        // The analysis path gets the drive path added in front whenever it does not already start
        // with it, whether or not it begins with "/".
        const juce::String dat = row->analysisFilePath.startsWith (drive().getFullPathName()) ? row->analysisFilePath
                                                                                        : drive().getFullPathName() + row->analysisFilePath;
        EXPECT_TRUE (juce::File (dat).isAChildOf (drive().getChildFile ("VANTORM")));
        // The beat count is read from the exported analysis file, so this checks that the analysis
        // itself reached the drive and not just a file with the right name.
        EXPECT_GT (beatCountOf (dat), 20) << dat;
        EXPECT_TRUE (juce::File (dat).withFileExtension (".EXT").existsAsFile());
    }

    // The folder and its playlist, in the order given.
    db::ListRowArray top;
    // Parent id 0 asks for the top level, which must hold only the exported folder.
    ASSERT_EQ (facade->getListChildren (2, handle, 2, 0, top), 0);
    ASSERT_EQ (top.size(), 1);
    EXPECT_EQ (top[0]->getName(), "Friday");
    db::ListRowArray inside;
    ASSERT_EQ (facade->getListChildren (2, handle, 2, top[0]->id, inside), 0);
    ASSERT_EQ (inside.size(), 1);
    EXPECT_EQ (inside[0]->getName(), "Warm up");
    // The playlist is read by the id the drive gave it, which is not necessarily the id it has in
    // the library.
    std::unique_ptr<db::TrackRowArray> listed (facade->getTracksOfList (2, handle, 2, inside[0]->id, 0));
    ASSERT_NE (listed, nullptr);
    ASSERT_EQ (listed->size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ ((*listed)[i]->masterContentId, order[i]) << i;
}
}

namespace db
{
TEST_F (MainRoadTest, FacadeSettersWriteOnlyTheColumnsTheyTake)
{
    ASSERT_TRUE (music().createDirectory());
    juce::StringArray paths;
    for (int i = 0; i < 2; ++i)
    {
        const auto f = music().getChildFile ("Edit " + juce::String (i + 1) + ".wav");
        analysistest::writeKickWav (f, 6.0, 124.0);
        paths.add (f.getFullPathName());
    }
    ASSERT_EQ (facade->importFile (paths, 0), 0);
    std::unique_ptr<TrackRowArray> rows (facade->getAllTracksCopy());
    ASSERT_NE (rows, nullptr);
    ASSERT_EQ (rows->size(), 2);

    // A failed lookup is recorded as a test failure, but a default-constructed row is still
    // returned so the checks that follow keep running.
    auto reread = [&] (int32_t id) {
        RowDataTrack out;
        EXPECT_TRUE (facade->getTrack (id, out, SOURCE_LIBRARY, 0));
        return out;
    };
    const juce::String before = (*rows)[0]->getName();

    // A numeric setter given a text column changes nothing.
    EXPECT_EQ (facade->setTracksShortValue (*rows, column::NAME, 7, false), 0);
    EXPECT_EQ (reread ((*rows)[0]->id).getName(), before);

    // Each setter reaches the database and the rows passed in, for every row.
    struct Case { const char* what; std::function<int()> set; std::function<bool (const RowDataTrack&)> holds; };
    // Every setter must return 1 for a list of two rows, so its result is not a row count. Each
    // check is made on the rows passed in, which are updated in place, and on the track read back
    // from storage.
    const Case cases[] = {
        { "title", [&] { return facade->setTracksStringValue (*rows, column::NAME, "Renamed", false); },
          [] (const RowDataTrack& r) { return r.getName() == "Renamed"; } },
        { "rating", [&] { return facade->setTracksShortValue (*rows, column::RATING, 4, false); },
          [] (const RowDataTrack& r) { return r.rating == 4; } },
        { "play count", [&] { return facade->setTracksShortValue (*rows, column::PLAY_COUNT, 9, false); },
          [] (const RowDataTrack& r) { return r.playCount == 9; } },
        { "hot cue auto load", [&] { return facade->setTracksIntValue (*rows, column::HOT_CUE, 1, false); },
          [] (const RowDataTrack& r) { return r.hotCueAutoLoad; } },
        { "comment", [&] { return facade->setTracksStringValue (*rows, column::COMMENT, "peak time", false); },
          [] (const RowDataTrack& r) { return r.comment.getText() == "peak time"; } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.set(), 1) << c.what;
        for (auto* row : *rows)
        {
            EXPECT_TRUE (c.holds (*row)) << c.what << ": the row passed in";
            EXPECT_TRUE (c.holds (reread (row->id))) << c.what << ": the stored track";
        }
    }
    // Earlier edits survive later ones on other columns.
    EXPECT_EQ (reread ((*rows)[1]->id).getName(), "Renamed");

    // The single-row form writes back into the row it was given.
    RowDataTrack one (*(*rows)[1]);
    one.copyOriginFrom (*(*rows)[1]);
    // setTrackShortValue updates the RowDataTrack it is given as well as the database, and it
    // leaves the other track untouched.
    EXPECT_EQ (facade->setTrackShortValue (one, column::YEAR, 1999, false), 1);
    EXPECT_EQ (one.year, 1999);
    EXPECT_EQ (reread (one.id).year, 1999);
    EXPECT_EQ (reread ((*rows)[0]->id).year, 0) << "only the one track";

    // Nothing to write: an empty list.
    TrackRowArray none;
    // An empty list writes nothing and returns 0.
    EXPECT_EQ (facade->setTracksStringValue (none, column::NAME, "x", false), 0);
}
}
