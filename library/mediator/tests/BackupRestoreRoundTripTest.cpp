/*
 * Runs the real backup and restore against a small library built in a temporary folder. SetUp
 * creates empty databases, app-data, settings and analysis files and two music tracks, then
 * reopens the database. backUp runs PrepareBackupThread and then LibraryBackupThread on one
 * CollectionBackup, filling the BackupJobRecord whose file lists the tests later delete.
 * restoreCollection is driven through a RestoreRoadUi whose lambdas confirm, pick the archive and
 * collect messages. The tests compare track IDs and paths, file contents and settings before and
 * after. The last test checks that the restore worker passes Cancel through to its job.
 */
#include "app/core/ApplicationSettings.h"
#include "cellar/include/cellar/Cellar.h"
#include "library/client/CellarAccess.h"
#include "library/client/ContentQueries.h"
#include "library/mediator/CollectionBackup.h"
#include "library/mediator/LibraryFiles.h"
#include "library/mediator/RestoreEnvironment.h"
#include "library/mediator/RestoreRoad.h"
#include "library/mediator/RestoreThreads.h"
#include "library/mediator/TrackRelocation.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace db;

namespace
{
// A small library written by the real backup, wiped, and brought back by the real restore road
// with its worker threads.
class BackupRestoreRoundTrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Deletes every database file the library names, stopping at the first empty name, so each
        // test starts from an empty library.
        library = LibraryFiles::getLibraryFolderPath();
        for (int i = 0; LibraryFiles::getDatabaseFileName (i).isNotEmpty(); ++i)
            juce::File (library + "/" + LibraryFiles::getDatabaseFileName (i)).deleteFile();
        // Each setup call must return 0, or the test stops here.
        ASSERT_EQ (StartupDB ((library + "/datafile.edb").toRawUTF8(), (library + "/ExtData.edb").toRawUTF8()), 0);
        ASSERT_EQ (MstCreatePCDB_ (7, u"1000"), 0);
        ASSERT_EQ (MstInitColorTable_(), 0);

        // saveNow writes the analysis root setting out, so the backup finds it pointing into the
        // temporary folder.
        ApplicationSettings::getInstance()->setStringValue ("vantormDirectory", root());
        ApplicationSettings::getInstance()->saveNow();
        write (LibraryFiles::getAppDataFolderPath() + "/smartlist.xml", "<SMARTLISTS/>");
        // Writes 140 characters, long enough that the restore must bring back more than a short
        // text.
        write (LibraryFiles::getAppDataFolderPath() + "/MYSETTING.DAT", juce::String::repeatedString ("\x01\x02", 70));
        write (LibraryFiles::getSettingsFileFolder() + "/browseSetting.xml", "<BROWSE/>");
        write (root() + "/VANTORM/USBANLZ/P016/0001C2D4/ANLZ0000.DAT", "PMAI-dat-1");
        write (root() + "/VANTORM/USBANLZ/P016/0001C2D4/ANLZ0000.EXT", "PMAI-ext-1");
        write (root() + "/VANTORM/Artwork/00001/a1.jpg", "jpeg-1");
        write (music() + "/Song.mp3", juce::String::repeatedString ("m", 3000));
        write (music() + "/ACDC/Thunder.flac", juce::String::repeatedString ("f", 5000));

        addTrack (music() + "/Song.mp3");
        addTrack (music() + "/ACDC/Thunder.flac");
        // Closing and reopening puts the two added tracks into the database files before the
        // backup copies them.
        ASSERT_EQ (CloseDB(), 0);
        ASSERT_EQ (StartupDB ((library + "/datafile.edb").toRawUTF8(), (library + "/ExtData.edb").toRawUTF8()), 0);

        env = CollectionBackup::libraryEnvironment();
        // Every special folder but index 2 points nowhere, so the backup finds the music only
        // through index 2. volumeRootOf puts every path on one volume.
        for (auto& f : env.specialFolders.folders)
            f = "/nowhere-special";
        env.specialFolders.folders[2] = music();
        env.volumeRootOf = [] (const juce::String&) { return juce::String ("/testvolume"); };
    }

    void TearDown() override
    {
        // Closing the database and dropping the settings singleton lets the next test open both
        // afresh.
        CloseDB();
        ApplicationSettings::deleteInstance();
    }

    juce::String temp() const { return juce::String (dir.path()); }
    juce::String root() const { return temp() + "/analysis"; }
    juce::String music() const { return temp() + "/Music"; }
    juce::String archive() const { return temp() + "/out/tunevault_bak_20261214.zip"; }

    static void write (const juce::String& path, const juce::String& text)
    {
        juce::File (path).getParentDirectory().createDirectory();
        // A failed ASSERT in this static helper returns only from the helper, not from the test.
        ASSERT_TRUE (juce::File (path).replaceWithText (text));
    }

    void addTrack (const juce::String& path)
    {
        RowDataTrack t;
        t.filePath = path;
        t.fileName = path.fromLastOccurrenceOf ("/", false, false);
        t.setName (t.fileName);
        // dsql_add_content must return a value above zero for the track to count as added.
        ASSERT_GT (dsql_add_content (0, t), 0);
    }

    // Returns ID and path pairs in the order dsqlGetAllContent gives them. A failed call gives an
    // empty list, the same as an empty library.
    static std::vector<std::pair<int32_t, juce::String>> trackPaths()
    {
        TrackRowArray rows;
        std::vector<std::pair<int32_t, juce::String>> out;
        if (dsqlGetAllContent (0, &rows) == 0)
            for (auto* r : rows)
                out.emplace_back (r->id, r->filePath);
        return out;
    }

    bool backUp()
    {
        CollectionBackup backup (env);
        juce::File (temp() + "/out").createDirectory();
        job.archivePath = archive();
        job.withMusic = true;
        // Preparation and writing share job, and both succeeded() results are read right after
        // runThread, so the return value covers both steps.
        PrepareBackupThread prepare (backup, job);
        prepare.runThread();
        LibraryBackupThread writing (backup, job);
        writing.runThread();
        return prepare.succeeded() && writing.succeeded();
    }

    // The running program's services; only this user's special folders are the test's.
    RestoreRoadServices roadServices() const
    {
        auto s = libraryRestoreServices();
        // Copies the seven special folders from env into the worker, so the restore maps music
        // folders as the backup did.
        for (int i = 0; i < 7; ++i)
            s.worker.localFolders[(size_t) i] = env.specialFolders.folders[i];
        // A no-op quit keeps the restore from ending the test process.
        s.quitApplication = [] {};
        return s;
    }

    // Backs up, wipes the library and one music file, restores, and compares.
    void expectWipedLibraryComesBackWhole()
    {
        ASSERT_TRUE (backUp());
        tvtest::saveArtifact (archive().toStdString());
        const auto tracksBefore = trackPaths();
        ASSERT_EQ (tracksBefore.size(), 2u);
        std::map<juce::String, juce::String> filesBefore;
        // Records the contents of the app-data and analysis files the job listed. SetUp wrote five
        // of them, and the count below must match.
        for (const auto* list : { &job.appDataFiles, &job.analysisFiles })
            for (const auto& f : *list)
                filesBefore[f] = juce::File (f).loadFileAsString();
        ASSERT_EQ (filesBefore.size(), 5u);
        const auto browse = LibraryFiles::getSettingsFileFolder() + "/browseSetting.xml";

        // Wipe the library and one music file, as on a fresh computer whose analysis root is set.
        ASSERT_EQ (CloseDB(), 0);
        ApplicationSettings::deleteInstance();
        for (const auto* list : { &job.databaseFiles, &job.appDataFiles, &job.settingsFiles, &job.analysisFiles })
            for (const auto& f : *list)
                ASSERT_TRUE (juce::File (f).deleteFile()) << f;
        juce::File (root() + "/VANTORM").deleteRecursively();
        // One music file is deleted too; with withMusic set, the restore must bring it back from
        // the backup.
        ASSERT_TRUE (juce::File (music() + "/Song.mp3").deleteFile());
        // Sets the analysis root again on the new settings instance, as a fresh computer would
        // have it.
        ApplicationSettings::getInstance()->setStringValue ("vantormDirectory", root());
        ASSERT_TRUE (StartupDB ((library + "/datafile.edb").toRawUTF8(), (library + "/ExtData.edb").toRawUTF8()) == 0);
        EXPECT_TRUE (trackPaths().empty());

        RestoreRoadUi ui;
        ui.confirm = [] (const juce::String&, const juce::String&) { return true; };
        ui.chooseBackupFile = [this] (const juce::String&) { return archive(); };
        juce::StringArray shown;
        ui.inform = [&shown] (const juce::String&, const juce::String& m) { shown.add (m); };
        // The collected messages go into the failure text, to explain any outcome other than
        // finished.
        ASSERT_EQ (restoreCollection (ui, roadServices()), RestoreOutcome::finished) << shown.joinIntoString ("|");

        // IDs and paths must match exactly and in the same order.
        EXPECT_EQ (trackPaths(), tracksBefore);
        for (const auto& [path, text] : filesBefore)
            EXPECT_EQ (juce::File (path).loadFileAsString(), text) << path;
        // The browse setting comes back beside its old name with a ".restore" suffix, not in
        // place.
        EXPECT_EQ (juce::File (browse + ".restore").loadFileAsString(), "<BROWSE/>");
        EXPECT_EQ (juce::File (music() + "/Song.mp3").loadFileAsString(), juce::String::repeatedString ("m", 3000));
        EXPECT_EQ (ApplicationSettings::getInstance()->getStringValue ("vantormDirectory", {}), root());
        // No staging copy is left anywhere in the library's folders.
        for (const auto& folder : { library, LibraryFiles::getAppDataFolderPath(), LibraryFiles::getSettingsFileFolder(), root() })
            EXPECT_TRUE (juce::File (folder).findChildFiles (juce::File::findFiles, true, "*.bak").isEmpty()) << folder;
    }

    tvtest::TempFolder dir;
    juce::String library;
    CollectionBackup::Environment env;
    BackupJobRecord job;
};

TEST_F (BackupRestoreRoundTrip, WipedLibraryComesBackWhole)
{
    expectWipedLibraryComesBackWhole();
}

// On another computer the music folder is elsewhere: the restored library names the tracks
// there, and the music comes back into it from the copy beside the archive.
TEST_F (BackupRestoreRoundTrip, TracksMoveToThisComputersMusicFolder)
{
    // Unlike the first test, the whole music folder is deleted and the restore is pointed at a
    // different one.
    ASSERT_TRUE (backUp());
    const auto before = trackPaths();
    ASSERT_EQ (before.size(), 2u);
    ASSERT_EQ (CloseDB(), 0);
    ApplicationSettings::deleteInstance();
    for (const auto* list : { &job.databaseFiles, &job.appDataFiles, &job.settingsFiles, &job.analysisFiles })
        for (const auto& f : *list)
            ASSERT_TRUE (juce::File (f).deleteFile()) << f;
    ASSERT_TRUE (juce::File (music()).deleteRecursively());
    ApplicationSettings::getInstance()->setStringValue ("vantormDirectory", root());
    ASSERT_EQ (StartupDB ((library + "/datafile.edb").toRawUTF8(), (library + "/ExtData.edb").toRawUTF8()), 0);

    const juce::String here = temp() + "/Elsewhere/Music";
    ASSERT_TRUE (juce::File (here).createDirectory());
    auto services = roadServices();
    // Only index 2 changes, the special folder the backup took the music from.
    services.worker.localFolders[2] = here;
    RestoreRoadUi ui;
    ui.confirm = [] (const juce::String&, const juce::String&) { return true; };
    ui.chooseBackupFile = [this] (const juce::String&) { return archive(); };
    juce::StringArray shown;
    ui.inform = [&shown] (const juce::String&, const juce::String& m) { shown.add (m); };
    ASSERT_EQ (restoreCollection (ui, services), RestoreOutcome::finished) << shown.joinIntoString ("|");

    std::vector<std::pair<int32_t, juce::String>> expected;
    for (const auto& [id, path] : before)
        expected.emplace_back (id, here + path.substring (music().length()));
    EXPECT_EQ (trackPaths(), expected);
    EXPECT_EQ (juce::File (here + "/Song.mp3").loadFileAsString(), juce::String::repeatedString ("m", 3000));
    EXPECT_EQ (juce::File (here + "/ACDC/Thunder.flac").loadFileAsString(), juce::String::repeatedString ("f", 5000));
}

// An older backup of this same library: the restored library keeps the present highest content
// ID, so tracks added after the backup never see their IDs handed out again.
TEST_F (BackupRestoreRoundTrip, OlderBackupKeepsThePresentHighestContentId)
{
    // The backup holds two tracks; a third is added after it, raising the highest content ID.
    ASSERT_TRUE (backUp());
    write (music() + "/Later.mp3", "later");
    addTrack (music() + "/Later.mp3");
    int32_t dbId = 0, presentMax = 0, restoredMax = 0;
    juce::String version;
    ASSERT_EQ (mst_get_property_info (&dbId, &presentMax, version), 0);
    // Three tracks have been added, so the highest ID is at least 3.
    ASSERT_GE (presentMax, 3);

    RestoreRoadUi ui;
    ui.confirm = [] (const juce::String&, const juce::String&) { return true; };
    ui.chooseBackupFile = [this] (const juce::String&) { return archive(); };
    juce::StringArray shown;
    ui.inform = [&shown] (const juce::String&, const juce::String& m) { shown.add (m); };
    ASSERT_EQ (restoreCollection (ui, roadServices()), RestoreOutcome::finished) << shown.joinIntoString ("|");

    // The restored library holds only the backup's two tracks but keeps the highest ID from before
    // the restore.
    EXPECT_EQ (trackPaths().size(), 2u);   // the backup's tracks
    ASSERT_EQ (mst_get_property_info (&dbId, &restoredMax, version), 0);
    EXPECT_EQ (restoredMax, presentMax);
}

// Limits lowered so that sizes, offsets and the entry count all take their ZIP64 forms.
TEST_F (BackupRestoreRoundTrip, Zip64BackupComesBackWhole)
{
    // Sets maxField32 to 1000 and the entry limit to 4. The 3000- and 5000-byte music files then
    // pass the size limit, and the archive's many entries pass the count.
    env.limits = { 1000, 4 };
    expectWipedLibraryComesBackWhole();
    juce::MemoryBlock bytes;
    ASSERT_TRUE (juce::File (archive()).loadFileAsData (bytes));
    const std::string raw (static_cast<const char*> (bytes.getData()), bytes.getSize());
    // Searches the raw bytes for the ZIP64 end locator's signature.
    EXPECT_NE (raw.find ("PK\x06\x07"), std::string::npos) << "the archive carries the ZIP64 end locator";
}

// The road's jobs see the worker's cancel: Cancel, then "Yes" in the question, stops the job at
// its next check and the outcome is a cancel.
TEST (RestoreThreads, CancelReachesTheJob)
{
    // The job sets waiting once it runs, so the user thread presses Cancel only when the job is
    // already polling.
    std::atomic<bool> waiting { false };
    const auto outcome = runRestoreWorker (
        RestoreWorkerKind::restore, "/b.zip", "/r",
        [&] (const RestoreJobControl& control) {
            waiting = true;
            // The job polls for up to 500 × 10 ms = 5 s. It returns true when it sees the cancel
            // and false if none comes.
            for (int i = 0; i < 500; ++i)
                if (control.isCancelled())
                    return true;
                else
                    juce::Thread::sleep (10);
            return false;
        },
        [&] (LibraryWorkerThread& worker) {
            EXPECT_EQ (worker.getTitle(), "Restore Collection");
            EXPECT_TRUE (worker.hasProgressBar());
            // A second thread plays the user, pressing Cancel and then answering Yes, while
            // runThread blocks this thread.
            std::thread user ([&] {
                tvtest::waitUntil ([&] { return waiting.load(); });
                EXPECT_TRUE (worker.pressCancel());
                EXPECT_TRUE (worker.answerCancelQuestion (true));
            });
            worker.runThread();
            user.join();
        });
    // Even though the job returned true, a cancelled run reports cancelled and not succeeded.
    EXPECT_TRUE (outcome.cancelled);
    EXPECT_FALSE (outcome.succeeded);

    // "Please wait" has no Cancel button.
    const auto params = RestoreWorkerThread::paramsFor (RestoreWorkerKind::cancel, "/b.zip", "/r");
    EXPECT_EQ (params.title, "Please wait");
    EXPECT_FALSE (params.hasCancelButton);
}
}
