/*  The library database controller on real library files in a temporary folder: a new library,
    the repair of a damaged one from its automatic backups, the rotation of the backups, the
    caches and the track, cue and My Tag operations, and a device controller.  */
#include <gtest/gtest.h>

#include "app/core/Logging.h"
#include "cellar/include/cellar/Cellar.h"
#include "library/client/CellarAccess.h"
#include "library/client/DBController.h"
#include "library/client/DeviceDatabase.h"
#include "library/client/ExtOptions.h"
#include "library/client/Histories.h"
#include "library/client/MyTags.h"
#include "platform/testing/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <mutex>

using db::RowDataTrack;
using db::tunevaultDBController;

namespace
{
// Fixture shared by every test: a fresh temporary folder in dir, a ControllerServices whose
// message and free-space hooks feed fields the tests read and set, and a capture of debug output.
// A controller opens its files in its constructor and writes, rotates or repairs them as it opens
// and closes, so most tests end a scope to close one and then open another to see what reached the
// disk.
class ControllerTest : public ::testing::Test
{
protected:
    // The hooks are installed before any controller exists, because the constructor already
    // reports repairs and asks for free space while it opens the files.
    void SetUp() override
    {
        // The sink can be called from the loader thread that LoadOnItsOwnThreadReportsProgress
        // starts, so each append takes linesLock; sawLine takes the same lock before it reads.
        setDebugOutputSink ([this] (const char* text) {
            const std::lock_guard<std::mutex> lock (linesLock);
            lines.emplace_back (text);
        });
        // Every user-facing message lands in messages, so a test can count them: zero after a
        // clean open, one after a repair or a refusal.
        services.showMessage = [this] (const juce::String& text) { messages.add (text); };
        // The answer is read from freeSpace at each call, so a test can lower it after SetUp (to 0
        // or 1000 below) and make the controller refuse to copy files during a repair; the path
        // argument is ignored.
        services.freeSpace = [this] (const juce::File&) { return freeSpace; };
    }

    void TearDown() override
    {
        // Every controller of the test is gone by now, so the files are closed as a user leaves
        // them: keep the library and any export database for outside readers.
        for (auto name : { "datafile.edb", "ExtData.edb" })
            if (file (name).existsAsFile())
                tvtest::saveArtifact (file (name).getFullPathName().toStdString());
        // Device export databases sit a few folders down (drive/VANTORM/tunevault), so the search
        // for export.tdb is recursive.
        for (const auto& device : juce::File (folder()).findChildFiles (juce::File::findFiles, true, "export.tdb"))
            tvtest::saveArtifact (device.getFullPathName().toStdString());
        // The empty sink detaches the lambda that captures this, so debug output written after the
        // fixture is gone goes nowhere.
        setDebugOutputSink ({});
    }

    juce::String folder() const { return dir.path(); }
    juce::File file (const juce::String& name) const { return juce::File (folder()).getChildFile (name); }

    // The library form of the controller: first argument 0 and last-but-one 0, where the device
    // tests pass 1 and a drive handle. The database files go straight into the temporary folder
    // and VANTORM below it. Opening happens in the constructor, so callers check isOpenFailed
    // instead of a return value.
    std::unique_ptr<tunevaultDBController> openLibrary()
    {
        return std::make_unique<tunevaultDBController> (0, folder(), folder() + "/VANTORM", false, 0, services);
    }

    /** A library controller with its caches loaded. */
    std::unique_ptr<tunevaultDBController> openLoaded()
    {
        auto c = openLibrary();
        // loadDatabaseLibrary writes analysed as an out value; openLoaded drops it.
        bool analysed = false;
        EXPECT_FALSE (c->isOpenFailed());
        // EXPECT rather than ASSERT, so the helper still returns the controller after a failed
        // load and the calling test fails on its own later checks. Passing true here loads on the
        // calling thread; the progress test passes false with a sink instead.
        EXPECT_EQ (c->loadDatabaseLibrary (analysed, true), 0);
        return c;
    }

    // Builds one track row from n alone: path, file name and title all carry n, so rows for
    // different n never share a path. bpm is in hundredths: 12800 is the 128.00 that the tempo
    // test measures its range around. An empty artist gives an artist id of 0 once added.
    static RowDataTrack makeTrack (int n, const juce::String& artist = "Artist")
    {
        RowDataTrack t;
        t.filePath = "/music/dj/track" + juce::String (n) + ".mp3";
        t.fileName = "track" + juce::String (n) + ".mp3";
        t.setName ("Title " + juce::String (n));
        t.artist.setName (artist);
        t.genre.setName ("House");
        t.bpm = 12800;
        t.duration = 300;
        t.fileType = db::FILE_TYPE_MP3;
        return t;
    }

    /** Makes the file unreadable to the engine: its head overwritten with noise. */
    static void damage (const juce::File& f)
    {
        // A fixed seed of 42 gives the same 4096 noise bytes on every run, so a failure can be
        // reproduced.
        juce::MemoryBlock noise (4096);
        juce::Random r (42);
        r.fillBitsRandomly (noise.getData(), noise.getSize());
        // A JUCE FileOutputStream on an existing file starts at its end. Without the setPosition
        // below, the noise would go after the intact data and the head would stay readable. The
        // file is not truncated, so its size stays the same unless it was shorter than 4096 bytes.
        juce::FileOutputStream out (f);
        ASSERT_TRUE (out.openedOk());
        out.setPosition (0);
        out.write (noise.getData(), noise.getSize());
    }

    /** Reads a UTF-16 little-endian file without byte-order mark. */
    static juce::String readUtf16 (const juce::File& f)
    {
        juce::MemoryBlock data;
        f.loadFileAsData (data);
        std::u16string units;
        const auto* b = static_cast<const uint8_t*> (data.getData());
        // Each pair of bytes is one unit, low byte first: bytes 0x41 0x00 give 'A'. An odd final
        // byte is dropped by the i + 1 bound.
        for (size_t i = 0; i + 1 < data.getSize(); i += 2)
            units.push_back (char16_t (b[i] | (b[i + 1] << 8)));
        return db::toJuceString (units.c_str());
    }

    // Substring match against every captured line, so a test can look for part of a message
    // without its prefix.
    bool sawLine (const std::string& text)
    {
        const std::lock_guard<std::mutex> lock (linesLock);
        for (const auto& l : lines)
            if (l.find (text) != std::string::npos)
                return true;
        return false;
    }

    /** Titles of the library's tracks after a fresh open. */
    std::vector<juce::String> titlesOnDisk()
    {
        // Each call opens and closes its own controller, so it can only be used while no other
        // controller of the test holds the library.
        auto c = openLoaded();
        std::vector<juce::String> out;
        for (auto* t : *c->getAllTracks())
            out.push_back (t->getName());
        return out;
    }

    int myTagItemCount()
    {
        db::TagRowArray items;
        // Goes through a db:: function, not a controller, so it reads whatever extension database
        // the most recent open tied in. -1 marks a failed query, which keeps it apart from an
        // empty result.
        return db::extGetAllMyTagItem (items, true) == 0 ? items.size() : -1;
    }

    // The temporary folder lives as long as the fixture, so TearDown can still reach the files
    // after the test body.
    tvtest::TempFolder dir;
    db::ControllerServices services;
    // 1 << 40 bytes (1 TiB) is far more than any test file, so copies are never refused unless a
    // test lowers it.
    int64_t freeSpace = int64_t (1) << 40;
    juce::StringArray messages;

private:
    // Guards lines against the loader thread; kept private so every access goes through sawLine or
    // the sink.
    std::mutex linesLock;
    std::vector<std::string> lines;
};

// ---- a new library --------------------------------------------------------------------------

TEST_F (ControllerTest, NewLibraryGetsItsTablesAndDefaultMyTagsOnce)
{
    {
        // The first open creates a library: open result 0 and a non-zero database id.
        auto c = openLibrary();
        ASSERT_FALSE (c->isOpenFailed());
        EXPECT_EQ (c->getOpenResult(), 0);
        EXPECT_NE (c->getDatabaseId(), 0);
        int32_t id = 0, highest = 0;
        juce::String version;
        // The property row reports the same id as the controller and version "1000" for a newly
        // created library; highest is filled but not checked.
        ASSERT_TRUE (c->getPropertyInfo (id, highest, version));
        EXPECT_EQ (id, c->getDatabaseId());
        EXPECT_EQ (version, "1000");

        db::TagRowArray columns;
        // Parent id 0 lists the columns; each column's own id lists its tags.
        ASSERT_EQ (db::extGetMyTagItem (0, columns), 0);
        ASSERT_EQ (columns.size(), 4);
        const char* names[] = { "Genre", "Components", "Situation", "Untitled Column" };
        const int counts[] = { 7, 8, 8, 1 };
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (columns[i]->getName(), names[i]);
            db::TagRowArray tags;
            ASSERT_EQ (db::extGetMyTagItem (columns[i]->id, tags), 0);
            EXPECT_EQ (tags.size(), counts[i]) << names[i];
        }
        // 28 = 4 columns + 7 + 8 + 8 + 1 tags, so the total counts columns and tags together.
        EXPECT_EQ (myTagItemCount(), 28);
        // Opened already: tying the extension database again adds nothing.
        EXPECT_EQ (c->initDefaultMyTagsAndProperties(), 1);
    }
    // A library created from nothing shows the user no message.
    EXPECT_TRUE (messages.isEmpty());
    {
        // A second open of the same files must not add the default My Tags again, so the total
        // stays 28.
        auto c = openLibrary();
        ASSERT_FALSE (c->isOpenFailed());
        EXPECT_EQ (myTagItemCount(), 28);
    }
    // Saved explicitly as well as in TearDown, after both controllers are closed.
    tvtest::saveArtifact (file ("datafile.edb").getFullPathName().toStdString());
    tvtest::saveArtifact (file ("ExtData.edb").getFullPathName().toStdString());
}

// An extension file with no master beside it does not block the open: the library comes up with
// the 28 defaults, shows no message, and the old file is moved whole into Crashes/Kept.
TEST_F (ControllerTest, ExtensionFileWithoutMasterIsKeptAsideNotDeleted)
{
    // The content is plain text, so it cannot open as a database; the test only compares the bytes
    // that come back.
    ASSERT_TRUE (file ("ExtData.edb").replaceWithText ("the user's old extension data"));
    {
        auto c = openLibrary();
        ASSERT_FALSE (c->isOpenFailed());
        EXPECT_EQ (myTagItemCount(), 28);
    }
    EXPECT_TRUE (messages.isEmpty());
    // The kept copy gets a name matching ExtData_*.edb, not the original name, so a later run
    // cannot mistake it for live data.
    const auto kept = file ("Crashes/Kept").findChildFiles (juce::File::findFiles, false, "ExtData_*.edb");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].loadFileAsString(), "the user's old extension data");

    // A later repair clears the crash folder's own copies, not the kept file.
    damage (file ("datafile.edb"));
    {
        auto c = openLibrary();
        ASSERT_FALSE (c->isOpenFailed());
    }
    // One message for the repair, and the kept file from before is still there afterwards.
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (kept[0].existsAsFile());
}

// An extension database whose master is another library is not accepted. With no backup to fall
// back on, the controller starts a fresh library, tells the user so, and keeps the master in
// Crashes with the code -99999 in its name.
TEST_F (ControllerTest, ExtensionDatabaseOfAnotherMasterCountsAsFailure)
{
    {
        auto c = openLibrary();
        ASSERT_FALSE (c->isOpenFailed());
    }
    // The same master with the extension file of another library.
    const juce::File other (folder() + "/other");
    ASSERT_TRUE (other.createDirectory());
    {
        // A full second library in its own folder, used only to produce an extension file of
        // another master.
        tunevaultDBController c (0, other.getFullPathName(), other.getFullPathName() + "/VANTORM", false, 0, services);
        ASSERT_FALSE (c.isOpenFailed());
    }
    ASSERT_TRUE (other.getChildFile ("ExtData.edb").copyFileTo (file ("ExtData.edb")));
    // Only one close has happened, so only the first backups exist; deleting them leaves the
    // repair nothing to try.
    file ("datafile.backup.edb").deleteFile();
    file ("ExtData.backup.edb").deleteFile();
    auto c = openLibrary();
    ASSERT_FALSE (c->isOpenFailed());
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].contains ("The database is initialized."));
    // One copy whose name ends in -99999_1, the code the test expects for this case.
    EXPECT_EQ (file ("Crashes").findChildFiles (juce::File::findFiles, false, "datafile_*_-99999_1.edb").size(), 1);
}

// ---- rotation -------------------------------------------------------------------------------

TEST_F (ControllerTest, BackupsRotateOnlyAfterTheFilesChanged)
{
    // backupName leaves the number out for n = 1 (datafile.backup.edb) and appends it from 2 on
    // (datafile.backup3.edb).
    auto backup = [this] (int n) { return juce::File (tunevaultDBController::backupName (folder() + "/datafile.edb", n)); };
    auto extBackup = [this] (int n) { return juce::File (tunevaultDBController::backupName (folder() + "/ExtData.edb", n)); };
    EXPECT_EQ (backup (1).getFileName(), "datafile.backup.edb");
    EXPECT_EQ (backup (3).getFileName(), "datafile.backup3.edb");

    {
        auto c = openLoaded();
        auto t = makeTrack (1);
        // addTracksToDatabase returns the new track id, which is greater than 0 on success.
        ASSERT_GT (c->addTracksToDatabase (t), 0);
    }
    // After the first close with a change, both files have a first backup and no second one yet.
    ASSERT_TRUE (backup (1).existsAsFile());
    ASSERT_TRUE (extBackup (1).existsAsFile());
    EXPECT_FALSE (backup (2).existsAsFile());
    // The backup has the master's modification time, so it is a copy taken of the master as it was
    // at close.
    EXPECT_EQ (backup (1).getLastModificationTime(), file ("datafile.edb").getLastModificationTime());

    // Three more closes, each with a new track, make four in all; only backups 1 to 3 are kept, so
    // a fourth never appears for either file.
    for (int round = 2; round <= 4; ++round)
    {
        {
            auto c = openLoaded();
            auto t = makeTrack (round);
            ASSERT_GT (c->addTracksToDatabase (t), 0);
        }
        // The 20 ms pause gives each close a later modification time than the one before, which
        // the comparisons below need.
        juce::Thread::sleep (20);
    }
    for (int n = 1; n <= 3; ++n)
    {
        EXPECT_TRUE (backup (n).existsAsFile()) << n;
        EXPECT_TRUE (extBackup (n).existsAsFile()) << n;
    }
    EXPECT_FALSE (backup (4).existsAsFile());
    EXPECT_FALSE (extBackup (4).existsAsFile());

    // A close without changes leaves the backups where they are.
    const auto before = backup (2).getLastModificationTime();
    const auto size3 = backup (3).getSize();
    {
        auto c = openLoaded();
    }
    EXPECT_EQ (backup (2).getLastModificationTime(), before);
    EXPECT_EQ (backup (3).getSize(), size3);
    tvtest::saveArtifact (backup (1).getFullPathName().toStdString());
}

// A rotation that would push a damaged master into the backup chain is taken back, so no good
// backup is lost.
TEST_F (ControllerTest, RotationWhoseNewBackupDoesNotOpenIsUndone)
{
    // Two closes with changes make backups 1 and 2, whose bytes are recorded as the reference.
    for (int n = 1; n <= 2; ++n)
    {
        auto c = openLoaded();
        auto t = makeTrack (n);
        ASSERT_GT (c->addTracksToDatabase (t), 0);
        juce::Thread::sleep (20);
    }
    const auto b1 = file ("datafile.backup.edb"), b2 = file ("datafile.backup2.edb");
    ASSERT_TRUE (b2.existsAsFile());
    juce::MemoryBlock first, second;
    b1.loadFileAsData (first);
    b2.loadFileAsData (second);

    // A library that never opened rotates at its end too: here the damaged master becomes the
    // new first backup, does not open, and the rotation is taken back.
    damage (file ("datafile.edb"));
    // With no free space the repair cannot copy the damaged master aside, so the open fails (as in
    // WithoutRoomForTheCopyNothingIsReplaced) and the controller closes a library that never
    // opened.
    freeSpace = 0;
    {
        auto c = openLibrary();
        ASSERT_TRUE (c->isOpenFailed());
        // -2 is the result the test expects when the rotated-in first backup does not open and the
        // rotation is undone.
        EXPECT_EQ (c->rotateBackups(), -2);
    }
    juce::MemoryBlock afterFirst, afterSecond;
    b1.loadFileAsData (afterFirst);
    b2.loadFileAsData (afterSecond);
    // Byte-for-byte equality shows both backups are back in their places, not just present.
    EXPECT_TRUE (afterFirst == first);
    EXPECT_TRUE (afterSecond == second);
    EXPECT_FALSE (file ("datafile.backup3.edb").existsAsFile());
    EXPECT_FALSE (file ("datafile.backup4.edb").existsAsFile());
    // The extension backups are rolled back too: the second stays and no third is created.
    EXPECT_TRUE (file ("ExtData.backup2.edb").existsAsFile());
    EXPECT_FALSE (file ("ExtData.backup3.edb").existsAsFile());
}

// ---- repair ---------------------------------------------------------------------------------

class RepairTest : public ControllerTest
{
protected:
    /** A library closed three times, each time with one more track: backup 3 holds track 1,
        backup 2 tracks 1 and 2, backup 1 (the copy made at the last close) tracks 1 to 3. */
    void makeHistory()
    {
        // An ASSERT inside this helper ends only the helper, so a test that calls it goes on with
        // a shorter history.
        for (int n = 1; n <= 3; ++n)
        {
            auto c = openLoaded();
            auto t = makeTrack (n);
            ASSERT_GT (c->addTracksToDatabase (t), 0);
            juce::Thread::sleep (20);
        }
    }
};

// With only the master damaged, the first backup (tracks 1 to 3) is the newest one that opens, so
// no track is lost.
TEST_F (RepairTest, DamagedMasterIsPreservedAndTheNewestGoodBackupOpens)
{
    makeHistory();
    const juce::File master = file ("datafile.edb");
    damage (master);
    const int64_t damagedSize = master.getSize();

    auto c = openLoaded();
    ASSERT_FALSE (c->isOpenFailed());
    std::vector<juce::String> titles;
    for (auto* t : *c->getAllTracks())
        titles.push_back (t->getName());
    EXPECT_EQ (titles, (std::vector<juce::String> { "Title 1", "Title 2", "Title 3" }));

    ASSERT_EQ (messages.size(), 1);
    // The message ends in the backup's date and time; the check after it only requires that
    // something follows the last colon.
    EXPECT_TRUE (messages[0].startsWith ("Unable to open the database file.\nTrying to use another database backed up "
                                         "automatically.\n\n  Date and time of the backed up database:"));
    EXPECT_TRUE (messages[0].fromLastOccurrenceOf (":", false, false).isNotEmpty());

    const juce::File crash = file ("Crashes");
    // Exactly one master copy is made. Its size matches the damaged file, so it is kept as it was
    // and not rewritten.
    const auto copies = crash.findChildFiles (juce::File::findFiles, false, "datafile_*.edb");
    ASSERT_EQ (copies.size(), 1);
    const auto name = copies[0].getFileName();
    // datafile_yyyymmdd_hhmmss_<code>_1.edb
    juce::StringArray parts;
    // Splitting "datafile_20250309_142501_-3_1" on "_" gives five tokens: name, 8-digit date,
    // 6-digit time, a negative code and the suffix 1.
    parts.addTokens (name.upToLastOccurrenceOf (".edb", false, false), "_", "");
    ASSERT_EQ (parts.size(), 5) << name;
    EXPECT_EQ (parts[1].length(), 8);
    EXPECT_EQ (parts[2].length(), 6);
    EXPECT_LT (parts[3].getIntValue(), 0);
    EXPECT_EQ (parts[4], "1");
    EXPECT_EQ (copies[0].getSize(), damagedSize);
    // The extension file is kept under the same suffix _1 as the master it goes with.
    EXPECT_EQ (crash.findChildFiles (juce::File::findFiles, false, "ExtData_*_1.edb").size(), 1);

    // The open log is UTF-16 little-endian without a mark. It starts with a blank line pair and
    // gives each kept file as its full path, a space and its size.
    const auto log = readUtf16 (crash.getChildFile ("dbOpenLog.txt"));
    EXPECT_TRUE (log.startsWith ("\n\n"));
    EXPECT_TRUE (log.contains (copies[0].getFullPathName() + " " + juce::String (damagedSize) + "\n"));
    EXPECT_TRUE (log.contains ("ExtData_"));
    // The backup was copied, not moved, since the disk has room.
    EXPECT_TRUE (file ("datafile.backup.edb").existsAsFile());
}

// A master cut to its first 300 bytes is handled like a noisy one: kept as-is and replaced from
// the first backup.
TEST_F (RepairTest, TruncatedMasterIsRepairedAsWell)
{
    makeHistory();
    const juce::File master = file ("datafile.edb");
    {
        juce::MemoryBlock head;
        master.loadFileAsData (head);
        // The data must be longer than 300 bytes, or setSize would grow the block instead of
        // cutting it.
        ASSERT_GT (head.getSize(), 300u);
        head.setSize (300);
        ASSERT_TRUE (master.replaceWithData (head.getData(), head.getSize()));
    }
    auto c = openLoaded();
    ASSERT_FALSE (c->isOpenFailed());
    EXPECT_EQ (c->getAllTracks()->size(), 3);
    const auto copies = file ("Crashes").findChildFiles (juce::File::findFiles, false, "datafile_*_1.edb");
    ASSERT_EQ (copies.size(), 1);
    EXPECT_EQ (copies[0].getSize(), 300);
}

// If the first backup is damaged too, it is kept and dropped, and the second backup (tracks 1 and
// 2) opens, so the last title is Title 2.
TEST_F (RepairTest, BrokenFirstBackupIsDroppedAndTheSecondTried)
{
    makeHistory();
    damage (file ("datafile.edb"));
    damage (file ("datafile.backup.edb"));
    {
        auto c = openLoaded();
        ASSERT_FALSE (c->isOpenFailed());
        ASSERT_EQ (c->getAllTracks()->size(), 2);
        EXPECT_EQ (c->getAllTracks()->getLast()->getName(), "Title 2");
    }
    const juce::File crash = file ("Crashes");
    // The suffix numbers the damaged files in the order they were tried: _1 for the master, _2 for
    // the first backup.
    EXPECT_EQ (crash.findChildFiles (juce::File::findFiles, false, "datafile_*_1.edb").size(), 1);
    EXPECT_EQ (crash.findChildFiles (juce::File::findFiles, false, "datafile_*_2.edb").size(), 1);
    // The second attempt adds no message of its own: one message covers the whole repair.
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].contains ("Trying to use another database"));
}

// When every candidate fails, the controller creates an empty library with its default My Tags and
// tells the user to restore a manual backup.
TEST_F (RepairTest, NoWorkingBackupGivesAFreshLibrary)
{
    makeHistory();
    // makeHistory leaves backups 1 to 3; the existence check keeps damage from creating a file
    // that is not there.
    for (auto name : { "datafile.edb", "datafile.backup.edb", "datafile.backup2.edb", "datafile.backup3.edb" })
        if (file (name).existsAsFile())
            damage (file (name));
    auto c = openLoaded();
    ASSERT_FALSE (c->isOpenFailed());
    EXPECT_EQ (c->getAllTracks()->size(), 0);
    EXPECT_EQ (myTagItemCount(), 28);
    ASSERT_EQ (messages.size(), 1);
    EXPECT_EQ (messages[0], "Unable to open the database file and any file(s) backed up automatically. \n"
                            "The database is initialized.\nYou alternatively may be able to restore the "
                            "database you manually backed up if any.");
    // Every broken file was kept before it was replaced.
    EXPECT_GE (file ("Crashes").findChildFiles (juce::File::findFiles, false, "datafile_*.edb").size(), 3);
}

// If the damaged master cannot be copied aside for lack of room, nothing is replaced and the open
// fails. The user's file stays exactly as it was, and the backups are not shifted.
TEST_F (RepairTest, WithoutRoomForTheCopyNothingIsReplaced)
{
    makeHistory();
    damage (file ("datafile.edb"));
    juce::MemoryBlock damaged;
    file ("datafile.edb").loadFileAsData (damaged);
    // 1000 bytes, less than the master needs to be copied.
    freeSpace = 1000;
    {
        auto c = openLibrary();
        EXPECT_TRUE (c->isOpenFailed());
        EXPECT_NE (c->getOpenResult(), 0);
    }
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].contains ("not enough free space"));
    juce::MemoryBlock after;
    file ("datafile.edb").loadFileAsData (after);
    EXPECT_TRUE (after == damaged);
    EXPECT_TRUE (file ("datafile.backup.edb").existsAsFile());
    EXPECT_FALSE (file ("datafile.backup4.edb").existsAsFile());
}

// ---- caches ---------------------------------------------------------------------------------

TEST_F (ControllerTest, FindTrackIndexUsesStrideAndReportsInsertPositions)
{
    // 1200 rows with ids 10, 12, …, 2408, sorted, so the search has a known layout.
    db::TrackRowArray rows;
    for (int i = 0; i < 1200; ++i)
        rows.add (new RowDataTrack())->id = 10 + 2 * i;   // 10, 12, ..., 2408

    // position is where the id sits when found, else where it would be inserted to keep the order.
    struct Case { int32_t id; bool found; int position; };
    // Examples: 11 falls between 10 and 12, so 1. 1410 = 10 + 2 × 700, so found at 700, and 1409
    // goes there too. 411 lies between index 200 (410) and 201 (412), so 201. 9 goes before all,
    // so 0; 2409 goes past the end, so 1200.
    const Case cases[] = {
        { 10, true, 0 }, { 12, true, 1 }, { 11, false, 1 }, { 2408, true, 1199 }, { 9, false, 0 },
        { 2409, false, 1200 }, { 1410, true, 700 }, { 1409, false, 700 }, { 411, false, 201 },
    };
    for (const auto& k : cases)
    {
        // -5 is never a valid answer, so a path that leaves position unwritten fails the
        // comparison.
        int position = -5;
        EXPECT_EQ (tunevaultDBController::findTrackIndex (&rows, k.id, position), k.found) << k.id;
        EXPECT_EQ (position, k.position) << k.id;
    }
    int position = -5;
    db::TrackRowArray empty;
    // An empty array is not found and gives position 0.
    EXPECT_FALSE (tunevaultDBController::findTrackIndex (&empty, 10, position));
    EXPECT_EQ (position, 0);
}

TEST_F (ControllerTest, CacheLoadSetsStatusAndIndexAndKeepsPathsExact)
{
    int32_t first = 0, second = 0;
    {
        auto c = openLoaded();
        auto a = makeTrack (1);
        auto b = makeTrack (2);
        // Backslash separators and a capital T, to test how paths are normalised and compared.
        b.filePath = "C:\\music\\dj\\Track2.mp3";
        first = c->addTracksToDatabase (a);
        second = c->addTracksToDatabase (b);
        ASSERT_GT (second, first);
        analyzer::CueRecord cue;
        cue.inTime = 1000;
        bool bitChanged = false;
        uint32_t status = 0;
        // The cue gives track 2 the status bit 0 checked after the reopen; the cue test shows
        // setCue reporting that bit.
        c->setCue (second, cue, bitChanged, status);
        ASSERT_NE (cue.id, 0u);
    }
    auto c = openLoaded();
    ASSERT_EQ (c->getTrackCount(), 2);
    RowDataTrack row;
    // The lookup is given the backslash form yet finds the row, whose stored path uses forward
    // slashes.
    ASSERT_TRUE (c->getTrackByFilePath ("C:\\music\\dj\\Track2.mp3", row));
    EXPECT_EQ (row.id, second);
    EXPECT_EQ (row.filePath, "C:/music/dj/Track2.mp3");
    EXPECT_TRUE (row.getStatusBit0());
    EXPECT_TRUE (row.isLibraryItem());
    // Letter case counts: another file.
    EXPECT_FALSE (c->getTrackByFilePath ("C:/music/dj/track2.mp3", row));

    // Neither track was analysed: both wait for analysis.
    EXPECT_EQ (c->getTracksToAnalyse(), (juce::Array<int32_t> { first, second }));
    int32_t id = 0;
    EXPECT_TRUE (c->getFilePathOfTrack ("/music/dj/track1.mp3", id));
    EXPECT_EQ (id, first);

    // Two paths under one hash: each is found by its own path.
    auto* tracks = c->getAllTracks();
    const uint32_t shared = 77;
    // Both rows are moved onto hash 77 by index, to force two paths under one hash.
    c->replaceHashIndex (tracks->getUnchecked (0)->filePathHash, shared, 0);
    c->replaceHashIndex (tracks->getUnchecked (1)->filePathHash, shared, 1);
    // Under a shared hash the path decides which row matches; a path not in the cache gives -1.
    EXPECT_EQ (c->findTrackByHash (shared, "/music/dj/track1.mp3"), 0);
    EXPECT_EQ (c->findTrackByHash (shared, "C:/music/dj/Track2.mp3"), 1);
    EXPECT_EQ (c->findTrackByHash (shared, "/elsewhere.mp3"), -1);
    // Rebuilding from each row's own filePathHash undoes the forced collision.
    c->rebuildHashIndex();
    EXPECT_EQ (c->findTrackByHash (tracks->getUnchecked (1)->filePathHash, "C:/music/dj/Track2.mp3"), 1);

    c->clearCaches();
    EXPECT_EQ (c->getAllTracks(), nullptr);
    EXPECT_EQ (c->getTrackCount(), 2);   // from the content table now
    // With the cache cleared no row can be copied, even for an id the database still holds.
    EXPECT_EQ (c->newTrackCopy (first), nullptr);
}

TEST_F (ControllerTest, AnalysisStateRoundTripsThroughTheDatabase)
{
    int32_t id = 0;
    {
        auto c = openLoaded();
        auto t = makeTrack (1);
        id = c->addTracksToDatabase (t);
        // Analysed (bit 0), beat grid edited (state bit 6).
        auto* row = c->setAnalysisState (id, 0x0041, nullptr, false);
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->analysisWord & 0x1001u, 0x1001u);
        EXPECT_FALSE (row->getStatusBit1());
        // Bit 0x80 of status is still clear in the cache here but set after the reopen below, so
        // it comes from the database load and not from this call.
        EXPECT_EQ (row->status & 0x80u, 0u);
        // The fourth argument true is what sets status bit 1 and bits 0x0E of contentLink; the
        // first call passed false and set neither.
        row = c->setAnalysisState (id, 0x0001, nullptr, true);
        EXPECT_TRUE (row->getStatusBit1());
        EXPECT_EQ (row->contentLink & 0x0E, 0x0E);
        uint16_t state = 0;
        ASSERT_TRUE (c->getAnalysisState (id, state));
        // The stored state is the last one written (0x0001), not a merge with the earlier 0x0041.
        EXPECT_EQ (state, 0x0001);
        EXPECT_EQ (c->setAnalysisState (id + 100, 1, nullptr, false), nullptr);
    }
    auto c = openLoaded();
    RowDataTrack row;
    ASSERT_TRUE (c->getTrackCopy (id, row));
    EXPECT_EQ (row.analysedByte & 0x01, 0x01);
    EXPECT_EQ (row.status & 0x80u, 0x80u);
    EXPECT_TRUE (c->getTracksToAnalyse().isEmpty());
}

TEST_F (ControllerTest, CueIdsComeFromTheirRanges)
{
    // Opened without a load: cue ids need no track cache.
    auto c = openLibrary();
    // Two separate ranges: true gives ids from 1 up, false from 65537 up.
    EXPECT_EQ (c->allocateCueId (true), 1u);
    EXPECT_EQ (c->allocateCueId (true), 2u);
    EXPECT_EQ (c->allocateCueId (false), 65537u);
    EXPECT_EQ (c->allocateCueId (false), 65538u);

    // After clearCaches the earlier allocations are forgotten: 65538, already handed out above, is
    // handed out again below once 65537 is marked used.
    c->clearCaches();
    juce::Array<int32_t> used;
    // Marks all of 1 to 65535 as used except 7, filling the low range but for one id.
    for (int32_t id = 1; id <= 65535; ++id)
        if (id != 7)
            used.add (id);
    // An id outside both ranges must be accepted without disturbing either.
    used.add (int32_t (0xFFFFFFFFu));
    used.add (65537);
    c->registerUsedCueIds (used);
    EXPECT_EQ (c->allocateCueId (true), 7u);
    EXPECT_EQ (c->allocateCueId (true), 0u);   // full: no ID rather than a duplicate
    EXPECT_EQ (c->allocateCueId (false), 65538u);
    // A released id goes back to the pool and is the next one handed out.
    c->releaseCueId (300);
    EXPECT_EQ (c->allocateCueId (true), 300u);
}

TEST_F (ControllerTest, LoadOnItsOwnThreadReportsProgress)
{
    {
        auto c = openLoaded();
        for (int n = 1; n <= 5; ++n)
        {
            auto t = makeTrack (n);
            ASSERT_GT (c->addTracksToDatabase (t), 0);
        }
    }
    // Records every progress value and the name of the thread that gave it; the lock is needed
    // because the load runs on another thread.
    struct Sink : db::LoadProgressSink
    {
        void setProgress (double f) override
        {
            const std::lock_guard<std::mutex> lock (m);
            values.push_back (f);
            // juce::Thread::getCurrentThread returns null on a thread JUCE did not start, hence
            // the empty-name fallback.
            threadName = juce::Thread::getCurrentThread() != nullptr ? juce::Thread::getCurrentThread()->getThreadName() : "";
        }
        std::mutex m;
        std::vector<double> values;
        juce::String threadName;
    } sink;
    auto c = openLibrary();
    // Starts as true so the check below shows the load wrote false: none of the tracks was
    // analysed.
    bool analysed = true;
    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_EQ (c->loadDatabaseLibrary (analysed, false, &sink), 0);
    // The load takes at least about half a second for five tracks, so it does not return before
    // its thread finishes.
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 490u);
    EXPECT_FALSE (analysed);
    ASSERT_EQ (c->getAllTracks()->size(), 5);
    // Six values for five tracks, the first 0.2 and the last 1.0, so the load always ends by
    // reporting completion.
    ASSERT_EQ (sink.values.size(), 6u);
    EXPECT_DOUBLE_EQ (sink.values[0], 0.2);
    EXPECT_DOUBLE_EQ (sink.values.back(), 1.0);
    EXPECT_EQ (sink.threadName, "Reading Tracks...");
}

// ---- tracks ---------------------------------------------------------------------------------

TEST_F (ControllerTest, TrackAddEditRemoveKeepCacheAndDatabaseInStep)
{
    int32_t kept = 0, removed = 0;
    {
        auto c = openLoaded();
        // An empty artist name leaves the artist id at 0, while the genre name gets an id; the add
        // writes both ids back into a.
        auto a = makeTrack (1, "");
        kept = c->addTracksToDatabase (a);
        ASSERT_GT (kept, 0);
        EXPECT_EQ (a.artist.id, 0);
        EXPECT_NE (a.genre.id, 0);
        // The add marks the controller as changed.
        EXPECT_TRUE (c->isChanged());
        auto b = makeTrack (2);
        removed = c->addTracksToDatabase (b);

        RowDataTrack edit;
        ASSERT_TRUE (c->getTrackCopy (kept, edit));
        edit.publicFlag = true;
        edit.setName ("not written");
        tunevaultDBController::EditFlags flags;
        // With only this flag set, modifyTrackInfo writes the public flag and not the title, as
        // the read-back below shows.
        flags.bytes[0] = 0x80;
        juce::String infoBefore, analysis, cue, infoAfter;
        // The update info string holds a number that goes up by exactly 1 for each
        // modifyTrackInfo.
        ASSERT_EQ (c->getUpdatedInfo (kept, infoBefore, analysis, cue), 0);
        ASSERT_EQ (c->modifyTrackInfo (flags, edit), 0);
        ASSERT_EQ (c->getUpdatedInfo (kept, infoAfter, analysis, cue), 0);
        EXPECT_EQ (infoAfter.getLargeIntValue(), infoBefore.getLargeIntValue() + 1);
        EXPECT_TRUE (edit.publicFlag);
        // modifyTrackInfo reads the row back into edit, so unwritten fields return to their stored
        // values.
        EXPECT_EQ (edit.getName(), "Title 1");   // read back: the title was not written

        flags = {};
        // Together these two flags write the title and the genre; the new genre name is created on
        // the way, as the reopen shows.
        flags.bytes[0] = 0x01;
        flags.bytes[1] = 0x10;
        edit.setName ("New Title");
        edit.genre.setName ("Techno");
        ASSERT_EQ (c->modifyTrackInfo (flags, edit), 0);

        ASSERT_EQ (c->deleteTracks (b), 0);
        EXPECT_EQ (c->newTrackCopy (removed), nullptr);
        // Deleting an id that is already gone returns -1.
        EXPECT_EQ (c->deleteTracks (b), -1);

        // A relative path is refused with -1; an absolute one replaces the old path in both
        // lookups.
        EXPECT_EQ (c->modifyFolderPath (edit, "relative/path.mp3"), -1);
        EXPECT_EQ (c->modifyFolderPath (edit, "/moved/track1.mp3"), 0);
        RowDataTrack found;
        EXPECT_TRUE (c->getTrackByFilePath ("/moved/track1.mp3", found));
        EXPECT_FALSE (c->getTrackByFilePath ("/music/dj/track1.mp3", found));
        juce::String path;
        ASSERT_EQ (c->getFilePath (kept, path), 0);
        EXPECT_EQ (path, "/moved/track1.mp3");
    }
    {
        auto c = openLoaded();
        // Only the kept track is still stored, with every edit of this block.
        ASSERT_EQ (c->getAllTracks()->size(), 1);
        RowDataTrack row;
        ASSERT_TRUE (c->getTrackCopy (kept, row));
        EXPECT_EQ (row.getName(), "New Title");
        EXPECT_EQ (row.genre.getName(), "Techno");
        EXPECT_TRUE (row.publicFlag);
        EXPECT_EQ (row.filePath, "/moved/track1.mp3");
    }
    tvtest::saveArtifact (file ("datafile.edb").getFullPathName().toStdString());
}

TEST_F (ControllerTest, PlayCountsStopAtTheTopOfSixteenBits)
{
    auto c = openLoaded();
    auto a = makeTrack (1);
    auto b = makeTrack (2);
    const int32_t ida = c->addTracksToDatabase (a), idb = c->addTracksToDatabase (b);
    RowDataTrack row;
    ASSERT_TRUE (c->getTrackCopy (ida, row));
    // Stored as a signed 16-bit field, so 65530 goes in through its unsigned form.
    row.playCount = int16_t (uint16_t (65530));
    tunevaultDBController::EditFlags flags;
    // Only this flag is set, so only the play count is written.
    flags.bytes[2] = 0x08;
    ASSERT_EQ (c->modifyTrackInfo (flags, row), 0);
    EXPECT_EQ (uint16_t (row.playCount), 65530);

    // Ten plays of ida, two of idb and one of an unknown id. 65530 + 10 would be 65540, so ida
    // stops at 65535; idb goes from 0 to 2.
    juce::Array<int32_t> ids, changedIds;
    for (int i = 0; i < 10; ++i)
        ids.add (ida);
    ids.add (idb);
    ids.add (idb);
    ids.add (9999);
    ASSERT_EQ (c->addPlayCounts (ids, changedIds), 0);
    // Each changed id is reported once, in the order first seen; the unknown 9999 is left out.
    EXPECT_EQ (changedIds, (juce::Array<int32_t> { ida, idb }));
    ASSERT_TRUE (c->getTrackCopy (ida, row));
    EXPECT_EQ (uint16_t (row.playCount), 65535);
    ASSERT_TRUE (c->getTrackCopy (idb, row));
    EXPECT_EQ (row.playCount, 2);
    // The database holds what the cache says.
    RowDataTrack stored;
    ASSERT_EQ (db::dsqlGetContentData (0, ida, &stored), 0);
    EXPECT_EQ (uint16_t (stored.playCount), 65535);
}

TEST_F (ControllerTest, ColourRenameReachesEveryCachedTrackOfThatColour)
{
    auto c = openLoaded();
    auto a = makeTrack (1), b = makeTrack (2), d = makeTrack (3);
    for (auto* t : { &a, &b, &d })
        ASSERT_GT (c->addTracksToDatabase (*t), 0);
    tunevaultDBController::EditFlags flags;
    // With only this flag set, modifyTrackInfo writes each row's colour id.
    flags.bytes[2] = 0x40;
    a.colour.id = 2;
    b.colour.id = 2;
    d.colour.id = 3;
    for (auto* t : { &a, &b, &d })
        ASSERT_EQ (c->modifyTrackInfo (flags, *t), 0);
    // Renaming colour 2 changes the name shown on every cached track with that colour and leaves
    // colour 3 alone.
    ASSERT_EQ (c->modifyColorName (2, "Warm up"), 0);
    RowDataTrack row;
    ASSERT_TRUE (c->getTrackCopy (a.id, row));
    EXPECT_EQ (row.colour.getName(), "Warm up");
    ASSERT_TRUE (c->getTrackCopy (b.id, row));
    EXPECT_EQ (row.colour.getName(), "Warm up");
    ASSERT_TRUE (c->getTrackCopy (d.id, row));
    EXPECT_NE (row.colour.getName(), "Warm up");
}

TEST_F (ControllerTest, AudioKeyArtworkAndAnalysisFieldsReachCacheAndDatabase)
{
    int32_t id = 0;
    juce::String artwork;
    {
        auto c = openLoaded();
        auto t = makeTrack (1);
        id = c->addTracksToDatabase (t);
        // Sets tempo, sample rate and duration (the last argument, 321, read back below) and
        // returns the cached row, or nullptr for an unknown id.
        auto* row = c->modifyAudioProperties (id, 12450, 48000, 1411, 24, 321);
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->bpm, 12450);
        EXPECT_EQ (c->modifyAudioProperties (id + 50, 1, 1, 1, 1, 1), nullptr);
        ASSERT_NE (c->modifyKeyName (id, "11A"), nullptr);

        int32_t image = 0;
        // Adds artwork for the track: the new image id is greater than 0 and its file lies under
        // the library's VANTORM folder; both are copied into the cached row.
        ASSERT_EQ (c->addImage (1, id, image, artwork), 0);
        EXPECT_GT (image, 0);
        EXPECT_TRUE (artwork.startsWith (folder() + "/VANTORM"));
        RowDataTrack cached;
        ASSERT_TRUE (c->getTrackCopy (id, cached));
        EXPECT_EQ (cached.imageId, image);
        EXPECT_EQ (cached.artworkPath, artwork);

        // Sets bit 0x20 in contentLink and bit 0x2000 in analysisWord of the cached row;
        // getContentLink then answers true for this id and false for an unknown one.
        ASSERT_EQ (c->setContentLinkBits (id), 0);
        ASSERT_TRUE (c->getTrackCopy (id, cached));
        EXPECT_EQ (cached.contentLink & 0x20, 0x20);
        EXPECT_EQ (cached.analysisWord & 0x2000u, 0x2000u);
        EXPECT_TRUE (c->getContentLink (id));
        EXPECT_FALSE (c->getContentLink (id + 50));

        // The analysis file path is stored as given, and the reopen returns it unchanged.
        ASSERT_EQ (c->updateAnalysisOfTrack (id, "/lib/VANTORM/USBANLZ/P001/ANLZ0001.DAT"), 0);
        EXPECT_TRUE (c->setModifiedFlag (id));
    }
    {
        auto c = openLoaded();
        RowDataTrack row;
        ASSERT_TRUE (c->getTrackCopy (id, row));
        EXPECT_EQ (row.bpm, 12450);
        EXPECT_EQ (row.sampleRate, 48000);
        EXPECT_EQ (row.duration, 321);
        EXPECT_EQ (row.key.getName(), "11A");
        EXPECT_EQ (row.artworkPath, artwork);
        EXPECT_EQ (row.analysisFilePath, "/lib/VANTORM/USBANLZ/P001/ANLZ0001.DAT");
        EXPECT_EQ (row.contentLink & 0x20, 0x20);

        juce::String removedPath;
        // Deleting the image returns the path it had and clears both the image id and the artwork
        // path.
        ASSERT_EQ (c->deleteImage (1, id, removedPath), 0);
        EXPECT_EQ (removedPath, artwork);
        ASSERT_TRUE (c->getTrackCopy (id, row));
        EXPECT_EQ (row.imageId, 0);
        EXPECT_TRUE (row.artworkPath.isEmpty());
    }
}

// ---- cues -----------------------------------------------------------------------------------

TEST_F (ControllerTest, CuesReportTheirBitAndCarryOptionsAcrossAReplacement)
{
    auto c = openLoaded();
    auto t = makeTrack (1);
    const int32_t id = c->addTracksToDatabase (t);

    struct Step { int32_t kind; uint32_t in, out; bool reportsBit; };
    // The first cue of a track reports a bit change and later cues do not. The hot cue (kind 2)
    // carries a colour and a comment, and kind -1 has an out time.
    const Step steps[] = { { 0, 1000, 0, true }, { 2, 5000, 0, false }, { -1, 8000, 12000, false } };
    juce::Array<analyzer::CueRecord> written;
    for (const auto& s : steps)
    {
        analyzer::CueRecord cue;
        cue.kind = s.kind;
        cue.inTime = s.in;
        cue.outTime = s.out;
        if (s.kind == 2)
        {
            cue.colour = 4;
            cue.comment = "drop";
        }
        // Starts as the opposite of the expected answer, so a call that leaves bitChanged
        // unwritten fails.
        bool bitChanged = ! s.reportsBit;
        uint32_t status = 0;
        c->setCue (id, cue, bitChanged, status);
        ASSERT_NE (cue.id, 0u) << s.kind;
        EXPECT_EQ (bitChanged, s.reportsBit) << s.kind;
        written.add (cue);
    }
    juce::Array<analyzer::CueRecord> read;
    ASSERT_EQ (c->getCues (id, read), 0);
    ASSERT_EQ (read.size(), 3);
    // Points into read and is used only before read is filled again.
    const analyzer::CueRecord* hotB = nullptr;
    for (const auto& r : read)
        if (r.kind == 2)
            hotB = &r;
    ASSERT_NE (hotB, nullptr);
    EXPECT_EQ (hotB->colour, 4);
    EXPECT_EQ (hotB->comment, "drop");
    // A cue id maps back to the id of the track that holds it.
    EXPECT_EQ (c->getContentIdByCueId (hotB->id), id);

    // Only hot cue B moved: one removal and one write, its colour and comment carried over.
    juce::Array<analyzer::CueRecord> replacement = read;
    // The replacement clears the moved cue's id, colour and comment, so the values that come back
    // must be carried from the old entry and not from the new one.
    for (auto& r : replacement)
        if (r.kind == 2)
        {
            r.inTime = 6000;
            r.id = 0;
            r.colour = analyzer::CueRecord::NO_COLOUR;
            r.comment = {};
        }
    EXPECT_EQ (c->setCueList (id, read, replacement), 2);
    ASSERT_EQ (c->getCues (id, read), 0);
    ASSERT_EQ (read.size(), 3);
    bool sawMoved = false;
    for (const auto& r : read)
        if (r.kind == 2)
        {
            sawMoved = true;
            EXPECT_EQ (r.inTime, 6000u);
            EXPECT_EQ (r.colour, 4);
            EXPECT_EQ (r.comment, "drop");
        }
    EXPECT_TRUE (sawMoved);

    // A comment for a cue without options: a new option with no colour.
    uint32_t memoryId = 0;
    for (const auto& r : read)
        if (r.kind == 0)
            memoryId = r.id;
    // The memory cue had no options row; the comment creates one, and its colour reads back as
    // 255.
    ASSERT_TRUE (c->modifyCueComment (memoryId, "intro"));
    db::CueOption option;
    ASSERT_EQ (db::extGetCueOption ((int32_t) memoryId, &option), 0);
    EXPECT_EQ (option.comment, "intro");
    EXPECT_EQ (uint8_t (option.colour), 255);

    // Deleting every cue clears the bit once, on the last.
    bool bitChanged = false;
    uint32_t status = 0;
    for (int i = 0; i < read.size(); ++i)
    {
        // Only the last deletion clears the track's bit, so bitChanged is true just for the final
        // cue.
        c->deleteCue (id, read[i].id, bitChanged, status);
        EXPECT_EQ (bitChanged, i == read.size() - 1) << i;
    }
    EXPECT_EQ (status & 1u, 0u);
    ASSERT_EQ (c->getCues (id, read), 0);
    EXPECT_TRUE (read.isEmpty());
}

TEST_F (ControllerTest, ActiveLoopAndHotCueBankListCues)
{
    auto c = openLoaded();
    auto t = makeTrack (1);
    const int32_t id = c->addTracksToDatabase (t);
    analyzer::CueRecord loop;
    loop.kind = analyzer::CueRecord::KIND_MEMORY_LOOP;
    loop.inTime = 4000;
    loop.outTime = 8000;
    bool bitChanged = false;
    uint32_t status = 0;
    c->setCue (id, loop, bitChanged, status);
    ASSERT_NE (loop.id, 0u);
    // Marking the memory loop active changes the kind getCues reports; resetActiveLoop changes it
    // back.
    ASSERT_EQ (c->setActiveLoop (id, loop.id), 0);
    juce::Array<analyzer::CueRecord> cues;
    ASSERT_EQ (c->getCues (id, cues), 0);
    ASSERT_EQ (cues.size(), 1);
    EXPECT_EQ (cues[0].kind, analyzer::CueRecord::KIND_ACTIVE_LOOP);
    ASSERT_EQ (c->resetActiveLoop (id, loop.id), 0);
    ASSERT_EQ (c->getCues (id, cues), 0);
    EXPECT_EQ (cues[0].kind, analyzer::CueRecord::KIND_MEMORY_LOOP);
    analyzer::CueRecord notBank;
    // A cue outside a hot cue bank list is not found through getCueInfoFromDatabase and gives -1.
    EXPECT_EQ (c->getCueInfoFromDatabase (loop.id, notBank), -1);

    // List kind 4 with a playlist attribute makes a hot cue bank list at the root; -1 is the
    // position argument.
    const int32_t bank = c->addList (4, db::ATTRIBUTE_PLAYLIST, "Bank", 0, -1);
    ASSERT_GT (bank, 0);
    analyzer::CueRecord point;
    point.kind = analyzer::CueRecord::KIND_KEPT_APART;
    point.inTime = 2000;
    // inPosition150 is what the entry reports back as inFrame.
    point.inPosition150 = 300;
    EXPECT_EQ (c->setHotCueBankListCue (bank, id, 1, loop), 0);   // only bank cues are taken
    // Only the kept-apart point is stored, so the list holds one entry, with order 1, in time 2000
    // and no out time.
    ASSERT_EQ (c->addTrackToHotCueBankList (bank, id, 1, point), 0);
    std::unique_ptr<juce::OwnedArray<db::HotCueBankTrack>> entries (c->getHotCueBankListCues (bank));
    ASSERT_NE (entries, nullptr);
    ASSERT_EQ (entries->size(), 1);
    const auto& entry = *entries->getFirst();
    EXPECT_EQ (entry.id, id);
    EXPECT_EQ (entry.order, 1);
    EXPECT_EQ (entry.inMsec, 2000);
    EXPECT_EQ (entry.inFrame, 300);
    EXPECT_EQ (entry.outMsec, 0);
    analyzer::CueRecord read;
    ASSERT_EQ (c->getCueInfoFromDatabase ((uint32_t) entry.cueId, read), 0);
    // The stored cue reads back with kind 101, not the kind that was passed in, and with the same
    // times.
    EXPECT_EQ (read.kind, 101);
    EXPECT_EQ (read.inTime, 2000u);
    EXPECT_EQ (read.outTime, 0u);

    const auto cueId = (uint32_t) entry.cueId;   // entry goes with the array below
    ASSERT_EQ (c->deleteTrackFromHotCueBankList (bank, entry), 0);
    entries.reset (c->getHotCueBankListCues (bank));
    ASSERT_NE (entries, nullptr);
    EXPECT_TRUE (entries->isEmpty());
    // Removing the entry deletes its cue row too, so the saved id no longer reads back.
    EXPECT_NE (c->getCueInfoFromDatabase (cueId, read), 0);
}

// ---- My Tags --------------------------------------------------------------------------------

TEST_F (ControllerTest, MyTagsOfTracksFollowPutRenameAndDelete)
{
    auto c = openLoaded();
    auto a = makeTrack (1), b = makeTrack (2);
    ASSERT_GT (c->addTracksToDatabase (a), 0);
    ASSERT_GT (c->addTracksToDatabase (b), 0);
    db::TagRowArray columns, tags;
    ASSERT_EQ (db::extGetMyTagItem (0, columns), 0);
    ASSERT_EQ (db::extGetMyTagItem (columns[0]->id, tags), 0);
    // In the first column, index 2 is the tag named "Techno" and index 0 "Acid House", as the
    // joined text below shows.
    const int32_t techno = tags[2]->id, acid = tags[0]->id;

    ASSERT_TRUE (c->putMyTagOnTracks (techno, { a.id, b.id }));
    ASSERT_TRUE (c->putMyTagOnTracks (acid, { a.id }));
    RowDataTrack row;
    ASSERT_TRUE (c->getTrackCopy (a.id, row));
    // Ids and text follow the tags' own order, not the order they were put on: acid comes first
    // though it was added second.
    EXPECT_EQ (row.myTagIds, (juce::Array<int32_t> { acid, techno }));
    EXPECT_EQ (row.myTagText, "Acid House / Techno");

    db::TrackRowArray changedRows;
    // Renaming fills changedRows with every track carrying the tag. The rows are numbered from 1,
    // so the second has order 2.
    ASSERT_TRUE (c->renameMyTag (techno, "Hard Techno", changedRows));
    ASSERT_EQ (changedRows.size(), 2);
    EXPECT_EQ (changedRows[0]->myTagText, "Acid House / Hard Techno");
    EXPECT_EQ (changedRows[1]->myTagText, "Hard Techno");
    EXPECT_EQ (changedRows[1]->order, 2);

    changedRows.clear();
    // Deleting a tag reports only the tracks that had it: track a, now left with the renamed tag.
    ASSERT_TRUE (c->deleteMyTag (acid, changedRows));
    ASSERT_EQ (changedRows.size(), 1);
    EXPECT_EQ (changedRows[0]->id, a.id);
    EXPECT_EQ (changedRows[0]->myTagText, "Hard Techno");

    // Taking the last tag off a track empties both its ids and its text.
    ASSERT_TRUE (c->removeMyTagFromTracks (techno, { b.id }));
    ASSERT_TRUE (c->getTrackCopy (b.id, row));
    EXPECT_TRUE (row.myTagIds.isEmpty());
    EXPECT_TRUE (row.myTagText.isEmpty());

    // The text grows by whole names while it is at most 260 characters long.
    juce::StringArray names;
    for (int i = 0; i < 40; ++i)
        names.add ("Tag number " + juce::String (i).paddedLeft ('0', 3));
    // Each name has 14 characters and the joins add 3 each, so n names make 17n − 3: 15 give 252,
    // still at most 260, so a 16th is added to make 269, which stops the join.
    const auto text = tunevaultDBController::joinMyTagNames (names);
    // 15 names make 252 characters, so a 16th is appended, and no 17th.
    EXPECT_EQ (text.length(), 269);
    EXPECT_TRUE (text.endsWith (" / Tag number 015"));
}

// ---- browse settings ------------------------------------------------------------------------

TEST_F (ControllerTest, CategoryMovesAndSwitchesAreWrittenAndKeptInOrder)
{
    // Lists the ids of rows in use (number non-zero) in array order; number itself is the 1-based
    // place and 0 means off.
    auto inUseOf = [] (const db::tunevaultDBController::SettingRowArray& rows) {
        std::vector<int32_t> ids;
        for (const auto& r : rows)
            if (r.number != 0)
                ids.push_back (r.getId());
        return ids;
    };
    std::vector<int32_t> expected;
    {
        auto c = openLoaded();
        std::unique_ptr<tunevaultDBController::SettingRowArray> rows (c->initCategorySettings());
        ASSERT_NE (rows, nullptr);
        auto inUse = inUseOf (*rows);
        ASSERT_GE (inUse.size(), 3u);
        const int32_t first = inUse.front();

        // A move before the start leaves the order as it was; a move past the end puts the row
        // last and renumbers all rows 1 to n.
        rows.reset (c->moveCategory (first, -1));
        EXPECT_EQ (inUseOf (*rows), inUse);   // first stays first
        rows.reset (c->moveCategory (first, 100));
        auto moved = inUseOf (*rows);
        ASSERT_EQ (moved.size(), inUse.size());
        EXPECT_EQ (moved.back(), first);
        for (size_t i = 0; i < moved.size(); ++i)
            for (const auto& r : *rows)
                if (r.getId() == moved[i])
                    EXPECT_EQ (r.number, uint32_t (i + 1));

        // TRACK cannot be switched off.
        rows.reset (c->enableCategory (4));
        EXPECT_EQ (inUseOf (*rows), moved);

        // A row that can go off leaves the order and comes back at its end.
        int32_t removable = 0;
        // Takes the last row in use that is not fixed, so switching it off is allowed.
        for (const auto& r : *rows)
            if (r.number != 0 && ! r.isFixed())
                removable = r.getId();
        ASSERT_NE (removable, 0);
        // enableCategory switches a row's state: called once it takes the row out, called again it
        // puts it back at the end.
        rows.reset (c->enableCategory (removable));
        auto off = inUseOf (*rows);
        EXPECT_EQ (std::count (off.begin(), off.end(), removable), 0);
        EXPECT_EQ (off.size(), moved.size() - 1);
        rows.reset (c->enableCategory (removable));
        expected = inUseOf (*rows);
        EXPECT_EQ (expected.back(), removable);
    }
    auto c = openLoaded();
    std::unique_ptr<tunevaultDBController::SettingRowArray> rows (c->initCategorySettings());
    // After the reopen the array order may differ, so the stored order is rebuilt from each row's
    // number before it is compared.
    auto stored = inUseOf (*rows);
    std::vector<int32_t> storedByOrder (stored.size());
    for (const auto& r : *rows)
        if (r.number != 0 && r.number <= stored.size())
            storedByOrder[r.number - 1] = r.getId();
    EXPECT_EQ (storedByOrder, expected);
}

TEST_F (ControllerTest, RightColumnSelection)
{
    auto c = openLoaded();
    std::unique_ptr<tunevaultDBController::SettingRowArray> rows (c->getRightColumnRows());
    // Fifteen rows, the first with id 3 and the last with id 14 at number 15, and no
    // initialisation error logged.
    ASSERT_EQ (rows->size(), 15);
    EXPECT_EQ ((*rows)[0].getId(), 3);
    EXPECT_EQ ((*rows)[14].getId(), 14);
    EXPECT_EQ ((*rows)[14].number, 15u);
    EXPECT_FALSE (sawLine ("Error RightColumn List initialization"));

    // Selecting a second column replaces the first: only the last choice is enabled.
    ASSERT_EQ (c->selectRightColumn (5), 0);
    ASSERT_EQ (c->selectRightColumn (13), 0);
    EXPECT_EQ (c->getRightColumnId(), 13);
    rows.reset (c->getRightColumnRows());
    for (const auto& r : *rows)
        EXPECT_EQ (r.disabled, r.getId() == 13 ? 0 : 1) << r.getId();
    // An unknown id is refused with -1 and logged under the method's name.
    EXPECT_EQ (c->selectRightColumn (99), -1);
    EXPECT_TRUE (sawLine ("db::tunevaultDBController::selectRightColumn returns Error"));

    // The choice is stored: a fresh read finds it.
    c->clearCaches();
    rows.reset (c->getRightColumnRows());
    EXPECT_EQ (c->getRightColumnId(), 13);
    // Selecting 0 disables every row, so there is no right column.
    ASSERT_EQ (c->selectRightColumn (0), 0);
    rows.reset (c->getRightColumnRows());
    for (const auto& r : *rows)
        EXPECT_EQ (r.disabled, 1) << r.getId();
}

// ---- lists ----------------------------------------------------------------------------------

TEST_F (ControllerTest, ListsGetTheirPlaceAndTracksKeepTheCacheOrder)
{
    auto c = openLoaded();
    juce::Array<int32_t> ids;
    for (int n = 0; n < 4; ++n)
    {
        auto t = makeTrack (n);
        ids.add (c->addTracksToDatabase (t));
    }
    // addPlaylist appends to the parent, so "Warm up" and "Peak" get places 1 and 2 once "Opener"
    // has been put at place 0.
    const int32_t folderId = c->addPlaylist (0, db::ATTRIBUTE_FOLDER, "Sets");
    ASSERT_GT (folderId, 0);
    const int32_t first = c->addPlaylist (folderId, db::ATTRIBUTE_PLAYLIST, "Warm up");
    const int32_t second = c->addPlaylist (folderId, db::ATTRIBUTE_PLAYLIST, "Peak");
    // List kind 2 with position 0 puts the new playlist first and shifts the others down by one.
    const int32_t front = c->addList (2, db::ATTRIBUTE_PLAYLIST, "Opener", folderId, 0);
    ASSERT_GT (front, 0);
    std::unique_ptr<db::ListRowArray> items (c->getPlaylistItems (folderId));
    ASSERT_NE (items, nullptr);
    ASSERT_EQ (items->size(), 3);
    std::map<int32_t, int32_t> seq;
    for (auto* row : *items)
    {
        seq[row->id] = row->order;
        EXPECT_EQ (row->itemKind, db::ITEM_PLAYLIST);
    }
    EXPECT_EQ (seq[front], 0);
    EXPECT_EQ (seq[first], 1);
    EXPECT_EQ (seq[second], 2);

    // Into an empty folder with position -1: the first place.
    const int32_t other = c->addPlaylist (0, db::ATTRIBUTE_FOLDER, "Other");
    // Position -1 into an empty folder gives place 0.
    ASSERT_EQ (c->moveList (2, second, other, -1), 0);
    items.reset (c->getPlaylistItems (other));
    ASSERT_EQ (items->size(), 1);
    EXPECT_EQ (items->getFirst()->order, 0);

    bool truncated = true;
    // A playlist accepts the same track twice and numbers its entries from 1, so the third entry
    // has order 3.
    ASSERT_EQ (c->addTracksToList (2, { ids[2], ids[0], ids[2] }, first, truncated), 0);
    EXPECT_FALSE (truncated);
    std::unique_ptr<db::TrackRowArray> rows (c->getPlaylistTrackRows (first));
    ASSERT_NE (rows, nullptr);
    ASSERT_EQ (rows->size(), 3);
    EXPECT_EQ ((*rows)[0]->id, ids[2]);
    EXPECT_EQ ((*rows)[1]->id, ids[0]);
    EXPECT_EQ ((*rows)[2]->order, 3);
    EXPECT_EQ ((*rows)[2]->parentListId, first);

    juce::Array<int32_t> removed;
    // An empty selection is refused with -1.
    EXPECT_EQ (c->deleteTracksFromList (2, {}, removed, first), -1);
    // The 1 is an entry's order, not a track id: it removes the first ids[2] entry and keeps the
    // later one.
    ASSERT_EQ (c->deleteTracksFromList (2, { 1 }, removed, first), 0);
    EXPECT_EQ (removed, (juce::Array<int32_t> { ids[2] }));
    rows.reset (c->getPlaylistTrackRows (first));
    ASSERT_EQ (rows->size(), 2);
    EXPECT_EQ ((*rows)[0]->id, ids[0]);

    juce::OwnedArray<db::ListRowArray> paths;
    // Each path runs from the root down: the folder "Sets", then the playlist that holds the
    // track.
    ASSERT_EQ (c->getPlaylistsContainingTrack (ids[0], paths), 0);
    ASSERT_EQ (paths.size(), 1);
    ASSERT_EQ (paths[0]->size(), 2);
    EXPECT_EQ ((*paths[0])[0]->id, folderId);
    EXPECT_EQ ((*paths[0])[1]->id, first);
    uint8_t attribute = 9;
    int32_t seqOf = -1;
    // Returns the id of the matching list and fills its attribute and place; attribute starts at 9
    // so a call that leaves it unwritten fails.
    EXPECT_EQ (c->existsListName (2, folderId, "Warm up", attribute, seqOf), first);
    EXPECT_EQ (attribute, db::ATTRIBUTE_PLAYLIST);
    EXPECT_EQ (seqOf, 1);
    EXPECT_TRUE (c->existsInAnyOfLists (ids[0]));
    EXPECT_FALSE (c->existsInAnyOfLists (ids[3]));

    // The tag list takes each track once.
    ASSERT_EQ (c->addTracksToList (3, { ids[1], ids[3] }, 0, truncated), 0);
    EXPECT_EQ (c->addTracksToList (3, { ids[1] }, 0, truncated), -1);
    rows.reset (c->getTagListTracks());
    ASSERT_EQ (rows->size(), 2);
    EXPECT_TRUE ((*rows)[0]->getStatusBit2());
    EXPECT_FALSE (sawLine ("ERROR cache data is not up to date"));
    ASSERT_EQ (c->removeTracksFromTagList ({ ids[1] }), 0);
    rows.reset (c->getTagListTracks());
    ASSERT_EQ (rows->size(), 1);
    EXPECT_EQ ((*rows)[0]->id, ids[3]);
    RowDataTrack untagged;
    ASSERT_TRUE (c->getTrackCopy (ids[1], untagged));
    EXPECT_FALSE (untagged.getStatusBit2());

    // A folder yields the tracks of the playlists below it, each once; a playlist yields nothing.
    ASSERT_EQ (c->addTracksToList (2, { ids[3], ids[0] }, front, truncated), 0);
    db::ListDataPlaylist folderRow, playlistRow;
    ASSERT_EQ (c->getPlaylistData (folderId, folderRow), 0);
    ASSERT_EQ (c->getPlaylistData (first, playlistRow), 0);
    db::TrackRowArray below;
    // Tracks of "Opener" (ids[3], ids[0]) then of "Warm up" (ids[0], ids[2]), each once: ids[3],
    // ids[0], ids[2]. "Peak" was moved out and adds nothing.
    ASSERT_EQ (c->getTrackIdsOfList (folderRow, below), 0);
    juce::Array<int32_t> belowIds;
    for (auto* r : below)
        belowIds.add (r->id);
    EXPECT_EQ (belowIds, (juce::Array<int32_t> { ids[3], ids[0], ids[2] }));
    below.clear();
    ASSERT_EQ (c->getTrackIdsOfList (playlistRow, below), 0);
    EXPECT_TRUE (below.isEmpty());

    db::ListRowArray deleted;
    juce::Array<int32_t> contents;
    // Deleting the folder removes it and the two playlists still inside, three rows in all; the
    // root then holds only "Other".
    ASSERT_EQ (c->deleteList (2, folderId, &deleted, &contents), 0);
    EXPECT_EQ (deleted.size(), 3);
    items.reset (c->getPlaylistItems (0));
    ASSERT_EQ (items->size(), 1);
    EXPECT_EQ (items->getFirst()->id, other);
}

TEST_F (ControllerTest, DevicePlaylistStopsAtAThousandTracks)
{
    auto library = openLoaded();
    const juce::File drive (folder() + "/drive");
    ASSERT_TRUE (drive.createDirectory());
    // A device controller beside the library: first argument 1, drive handle 2 as the last-but-one
    // argument.
    tunevaultDBController device (1, drive.getFullPathName() + "/VANTORM/tunevault", drive.getFullPathName() + "/VANTORM",
                                  false, 2, services);
    ASSERT_FALSE (device.isOpenFailed());
    bool analysed = false;
    ASSERT_EQ (device.loadDatabaseLibrary (analysed, true), 0);
    auto t = makeTrack (1);
    const int32_t id = device.addTracksToDatabase (t);
    ASSERT_GT (id, 0);
    const int32_t list = device.addPlaylist (0, db::ATTRIBUTE_PLAYLIST, "Gig");
    ASSERT_GT (list, 0);
    juce::Array<int32_t> many;
    // One track 990 times: a device playlist counts entries, duplicates included.
    for (int i = 0; i < 990; ++i)
        many.add (id);
    bool truncated = true;
    ASSERT_EQ (device.addTracksToList (2, many, list, truncated), 0);
    EXPECT_FALSE (truncated);
    // 990 + 30 = 1020 passes the 1000-entry limit: the add succeeds with truncated set, and 1000
    // entries are stored.
    many.resize (30);
    ASSERT_EQ (device.addTracksToList (2, many, list, truncated), 0);
    EXPECT_TRUE (truncated);
    juce::Array<int32_t> stored;
    ASSERT_EQ (device.getPlaylistTracks (list, stored), 0);
    EXPECT_EQ (stored.size(), 1000);
    // With the playlist full, any further add is refused with -1.
    EXPECT_EQ (device.addTracksToList (2, many, list, truncated), -1);
}

// ---- histories ------------------------------------------------------------------------------

TEST_F (ControllerTest, LinkHistoryIsFiledUnderTheDayItNames)
{
    auto c = openLoaded();
    auto a = makeTrack (1), b = makeTrack (2);
    ASSERT_GT (c->addTracksToDatabase (a), 0);
    ASSERT_GT (c->addTracksToDatabase (b), 0);
    bool counted = true;
    // No list in the engine's memory: nothing to file.
    ASSERT_EQ (c->addLinkHistoryTrack (a.id, 1, counted), 0);
    EXPECT_EQ (c->getLinkHistoryId(), 0);
    EXPECT_FALSE (counted);

    const int32_t memoryId = 1;
    // Two column values for the raw insert, an id of 1 and a UTF-16 name whose date part decides
    // the folders used.
    const void* history[] = { &memoryId, u"LINK HISTORY 2025-03-09" };
    ASSERT_EQ (edb_dyn_Insert_ ("djmdHistory", 2, history), 0);
    ASSERT_EQ (c->addLinkHistoryTrack (a.id, 1, counted), 0);
    const int32_t link = c->getLinkHistoryId();
    ASSERT_GT (link, 0);
    EXPECT_TRUE (counted);
    // Further tracks go into the same link history rather than a new one.
    ASSERT_EQ (c->addLinkHistoryTrack (b.id, 1, counted), 0);
    EXPECT_EQ (c->getLinkHistoryId(), link);

    std::unique_ptr<db::TrackRowArray> rows (c->getHistoryTracks (link));
    ASSERT_NE (rows, nullptr);
    ASSERT_EQ (rows->size(), 2);
    EXPECT_EQ ((*rows)[0]->id, a.id);
    EXPECT_EQ ((*rows)[1]->order, 2);
    RowDataTrack row;
    ASSERT_TRUE (c->getTrackCopy (a.id, row));
    // A track filed in the link history gets status bit 3, and its play count goes up by one.
    EXPECT_TRUE (row.getStatusBit3());
    EXPECT_EQ (row.playCount, 1);

    // Filed in the folders of the named day, not of today.
    std::unique_ptr<db::ListRowArray> years (c->getHistoryItems (0));
    ASSERT_NE (years, nullptr);
    ASSERT_EQ (years->size(), 1);
    EXPECT_EQ (years->getFirst()->getName(), "2025");
    std::unique_ptr<db::ListRowArray> months (c->getHistoryItems (years->getFirst()->id));
    ASSERT_EQ (months->size(), 1);
    // The month folder is named without a leading zero.
    EXPECT_EQ (months->getFirst()->getName(), "3");
    int32_t year = 0, month = 0;
    // JUCE counts months from 0, so 2 is March and this lands in the same year and month folders
    // as the link history.
    ASSERT_EQ (c->addHistoryList (juce::Time (2025, 2, 28, 12, 0), year, month), 0);
    EXPECT_EQ (year, years->getFirst()->id);
    EXPECT_EQ (month, months->getFirst()->id);

    juce::OwnedArray<db::ListRowArray> paths;
    ASSERT_EQ (c->getHistoryItemInfo (b.id, paths), 0);
    ASSERT_EQ (paths.size(), 1);
    ASSERT_EQ (paths[0]->size(), 3);
    EXPECT_EQ ((*paths[0])[0]->getName(), "2025");
    EXPECT_EQ ((*paths[0])[1]->getName(), "3");
    EXPECT_EQ ((*paths[0])[2]->id, link);

    // Deleting the link history clears every track's mark.
    db::ListRowArray deleted;
    // Deleting with list kind 5 drops the link history id and clears bit 3 on the cached tracks.
    ASSERT_EQ (c->deleteList (5, link, &deleted, nullptr), 0);
    EXPECT_EQ (c->getLinkHistoryId(), 0);
    ASSERT_TRUE (c->getTrackCopy (a.id, row));
    EXPECT_FALSE (row.getStatusBit3());
}

// ---- related tracks and key names ----------------------------------------------------------

TEST_F (ControllerTest, KeyNamesAndTheirRelations)
{
    struct Find { const char* name; int key; };
    // findKey gives an index from 0 to 23. Sharp and flat spellings share one, a leading zero and
    // letter case do not matter, and "Am" is the same key as "8A"; an empty or unknown name gives
    // -1.
    for (const auto& k : std::initializer_list<Find> { { "F#", 3 }, { "Gb", 3 }, { "F#m", 20 }, { "Gbm", 20 }, { "8A", 14 },
                                                       { "08A", 14 }, { "am", 14 }, { "12B", 23 }, { "", -1 }, { "H", -1 } })
        EXPECT_EQ (db::KeyNameTable::findKey (k.name), k.key) << k.name;

    struct Relation { const char* a; const char* b; int relation; };
    // 0 for the same key, 1 for the other letter of the same number (8A and 8B, Am and C), 2 for a
    // neighbour number with the same letter, wrapping from 12 to 1, and 3 for an unrelated, empty
    // or unknown key.
    for (const auto& r : std::initializer_list<Relation> { { "Am", "C", 1 }, { "8A", "08A", 0 }, { "8A", "9A", 2 },
                                                           { "8A", "7A", 2 }, { "8A", "8B", 1 }, { "8A", "1B", 3 },
                                                           { "8A", "", 3 }, { "nonsense", "8A", 3 }, { "12A", "1A", 2 } })
        EXPECT_EQ (db::KeyNameTable::getKeyRelation (r.a, r.b), r.relation) << r.a << " " << r.b;

    juce::StringArray names;
    // Only 0 to 23 are valid; index 0 appends four spellings of that key.
    EXPECT_FALSE (db::KeyNameTable::appendNames (24, names));
    EXPECT_FALSE (db::KeyNameTable::appendNames (-1, names));
    ASSERT_TRUE (db::KeyNameTable::appendNames (0, names));
    EXPECT_EQ (names, juce::StringArray ({ "1A", "01A", "Abm", "G#m" }));
}

TEST_F (ControllerTest, NeighboursInHistoriesAndLikedTracksRankFromTheCache)
{
    auto c = openLoaded();
    juce::Array<int32_t> ids;
    for (int n = 0; n < 5; ++n)
    {
        auto t = makeTrack (n);
        ids.add (c->addTracksToDatabase (t));
    }
    // gone is added only to be deleted, to show that a deletion also takes the track out of the
    // histories.
    const int32_t subject = ids[0], a = ids[1], b = ids[2], d = ids[3], gone = ids[4];
    const int64_t day = 86400000;
    // The two histories are one day apart, with "newer" written first.
    const int32_t older = db::extAddNewHistory ("older", 0, 0, 1700000000000 - day);
    const int32_t newer = db::extAddNewHistory ("newer", 0, 0, 1700000000000);
    ASSERT_GT (older, 0);
    ASSERT_GT (newer, 0);
    // Newest first in the database: the ranking must not depend on that order.
    ASSERT_EQ (db::extAddTrackToHistory (newer, { a, subject, d }), 0);
    ASSERT_EQ (db::extAddTrackToHistory (older, { a, subject, b, gone, subject }), 0);

    // Removing a track takes it out of the histories as well: "older" is now a, subject, b, subject.
    ASSERT_EQ (c->deleteTracks (*std::unique_ptr<RowDataTrack> (c->newTrackCopy (gone))), 0);
    db::TrackRowArray rows;
    // The neighbours of subject across histories: a sits before it in both lists, b sits between
    // its two plays in "older", and d follows it in "newer". That gives a 2, b 2 and d 1, and rows
    // are numbered from 1.
    ASSERT_TRUE (c->getHistoryTracksAsRows (subject, rows));
    ASSERT_EQ (rows.size(), 3);
    EXPECT_EQ (rows[0]->id, a);   // twice, raised last
    EXPECT_EQ (rows[1]->id, b);   // twice
    EXPECT_EQ (rows[2]->id, d);   // once
    EXPECT_EQ (rows[2]->order, 3);

    // A relation is set both ways: asked from a's side, it is found too.
    ASSERT_TRUE (c->setTrackRelations (subject, { d, a }, true));
    EXPECT_TRUE (c->getTrackRelations (a, subject));
    rows.clear();
    // Liked tracks come in the order given to setTrackRelations, d first.
    ASSERT_TRUE (c->getLikeTracks (subject, rows));
    ASSERT_EQ (rows.size(), 2);
    EXPECT_EQ (rows[0]->id, d);
    EXPECT_EQ (rows[1]->order, 2);
    ASSERT_TRUE (c->setTrackRelations (subject, { d }, false));
    EXPECT_FALSE (c->getTrackRelations (subject, d));

    juce::StringArray genres;
    // Five tracks share one genre, so it is listed once.
    c->getAllGenreNames (genres);
    EXPECT_EQ (genres, juce::StringArray ({ "House" }));
}

TEST_F (ControllerTest, RelatedTracksByTempoAndKeyRankClosestFirst)
{
    auto c = openLoaded();
    struct Track { int32_t bpm; const char* key; };
    // Subject 128.00 in 8A, with tempos around it: 127.49 and 128.50 are just outside a 0 % range,
    // 127.50 and 128.49 just inside. The keys cover every relation to 8A.
    const Track made[] = { { 12800, "8A" }, { 12749, "8A" }, { 12750, "Am" }, { 12849, "9B" }, { 12850, "8A" },
                           { 12810, "08B" }, { 12790, "C" }, { 12800, "9A" }, { 12800, "7A" }, { 12800, "3B" } };
    juce::Array<int32_t> ids;
    for (int i = 0; i < (int) std::size (made); ++i)
    {
        auto t = makeTrack (i);
        t.key.setName (made[i].key);
        const int32_t id = c->addTracksToDatabase (t);
        RowDataTrack row;
        ASSERT_TRUE (c->getTrackCopy (id, row));
        row.bpm = made[i].bpm;
        tunevaultDBController::EditFlags flags;
        // With only this flag set, modifyTrackInfo writes the changed bpm.
        flags.bytes[2] = 0x02;
        ASSERT_EQ (c->modifyTrackInfo (flags, row), 0);
        ids.add (id);
    }
    RowDataTrack subject;
    ASSERT_TRUE (c->getTrackCopy (ids[0], subject));
    auto idsOf = [] (const db::TrackRowArray& rows) {
        juce::Array<int32_t> out;
        for (auto* r : rows)
            out.add (r->id);
        return out;
    };

    db::TrackRowArray rows;
    db::RelatedTrackCriteria tempo;
    tempo.bpmPercent = 0;
    // Tempo difference 0 gives ids[7], ids[8] (relation 2) before ids[9] (relation 3). Difference
    // 10 gives ids[5] and ids[6]; 49 gives ids[3]; 50 gives ids[2]. ids[1] and ids[4] lie outside
    // the range.
    ASSERT_TRUE (c->selectTracksByFilter (subject, tempo, rows));
    // 127.50 to 128.49, the subject left out; by the tempo difference, then the key relation.
    EXPECT_EQ (idsOf (rows), (juce::Array<int32_t> { ids[7], ids[8], ids[9], ids[5], ids[6], ids[3], ids[2] }));
    EXPECT_EQ (rows.getLast()->order, 7);

    db::RelatedTrackCriteria key;
    // keyMode 1 keeps keys of relation 0 or 1 to 8A: 8A twice, Am, 08B and C, whatever the tempo.
    key.keyMode = 1;
    rows.clear();
    ASSERT_TRUE (c->selectTracksByFilter (subject, key, rows));
    auto found = idsOf (rows);
    found.sort();
    EXPECT_EQ (found, (juce::Array<int32_t> { ids[1], ids[2], ids[4], ids[5], ids[6] }));
    key.keyMode = 2;
    rows.clear();
    ASSERT_TRUE (c->selectTracksByFilter (subject, key, rows));
    // keyMode 2 adds relation 2, 9A and 7A, making 7; 9B and 3B stay out.
    EXPECT_EQ (rows.size(), 7);

    RowDataTrack keyless = subject;
    keyless.key.setName ({});
    // A key search for a subject without a key returns false.
    EXPECT_FALSE (c->selectTracksByFilter (keyless, key, rows));
    rows.clear();
    // Default criteria are accepted, but they select nothing.
    EXPECT_TRUE (c->selectTracksByFilter (subject, db::RelatedTrackCriteria(), rows));
    EXPECT_TRUE (rows.isEmpty());
}

// ---- a device -------------------------------------------------------------------------------

TEST_F (ControllerTest, DeviceControllerCreatesItsExportDatabaseAndAbsolutePaths)
{
    auto library = openLoaded();
    const juce::File drive (folder() + "/drive");
    ASSERT_TRUE (drive.createDirectory());
    const auto vantorm = drive.getFullPathName() + "/VANTORM";
    const auto deviceFolder = vantorm + "/tunevault";
    {
        // The constructor creates export.tdb in the device folder, and the drive root is two
        // folders above it.
        tunevaultDBController device (1, deviceFolder, vantorm, false, 2, services);
        ASSERT_FALSE (device.isOpenFailed());
        EXPECT_TRUE (juce::File (deviceFolder + "/export.tdb").existsAsFile());
        EXPECT_EQ (device.getDriveRoot(), drive.getFullPathName());
        EXPECT_FALSE (device.hasDeviceHistory());
        bool analysed = false;
        ASSERT_EQ (device.loadDatabaseLibrary (analysed, true), 0);

        RowDataTrack t = makeTrack (1);
        // Given relative to the drive, the path is cached as the drive path plus this path; the
        // artwork path given is dropped.
        t.filePath = "/Contents/Artist/track1.mp3";
        t.analysisFilePath = "/VANTORM/tunevault/USBANLZ/P001/0001/ANLZ0000.DAT";
        t.artworkPath = "/VANTORM/art.jpg";
        const int32_t id = device.addTracksToDatabase (t);
        ASSERT_GT (id, 0);
        RowDataTrack cached;
        ASSERT_TRUE (device.getTrackCopy (id, cached));
        EXPECT_EQ (cached.filePath, drive.getFullPathName() + "/Contents/Artist/track1.mp3");
        EXPECT_TRUE (cached.artworkPath.isEmpty());
        EXPECT_TRUE (cached.isDeviceItem());
        EXPECT_EQ (cached.deviceHandle, 2);
        int32_t found = 0;
        EXPECT_TRUE (device.getFilePathOfTrack (cached.filePath, found));
        EXPECT_EQ (found, id);

        // Stamps the device track with library 77 and master track 501, so later lookups map those
        // master ids to the device id; an unmapped master id maps to 0.
        ASSERT_EQ (device.updateDeviceTrackStamps (id, 77, 501), 0);
        int32_t fromMaster = 0;
        EXPECT_TRUE (device.getDeviceIdByMasterId (77, 501, fromMaster));
        EXPECT_EQ (fromMaster, id);
        juce::Array<int32_t> mapped;
        device.getDeviceIdsByMasterIds (77, { 501, 502 }, mapped);
        EXPECT_EQ (mapped, (juce::Array<int32_t> { id, 0 }));
        db::TrackRowArray fromLibrary;
        // An empty id list gives every device track stamped with library 77.
        device.getDeviceTracksFromLibrary (77, {}, fromLibrary);
        EXPECT_EQ (fromLibrary.size(), 1);
        ASSERT_EQ (device.modifyDeviceAnalysed (id, 0x41), 0);
        ASSERT_TRUE (device.getTrackCopy (id, cached));
        EXPECT_EQ (cached.status & 0x82u, 0x82u);

        ASSERT_EQ (device.setDeviceName ("STAGE STICK"), 0);
        juce::String deviceName;
        uint8_t background = 9;
        juce::OwnedArray<db::ListDataKeyColor> colours;
        ASSERT_EQ (device.getDevicePropertyAndColors (deviceName, background, colours), 0);
        EXPECT_EQ (deviceName, "STAGE STICK");
        EXPECT_EQ (background, 0);
        EXPECT_EQ (colours.size(), 8);
        int32_t publicTracks = -1, allTracks = -1;
        device.getDeviceCounts (publicTracks, allTracks);
        EXPECT_EQ (publicTracks, 0);
        EXPECT_EQ (allTracks, 1);
        // The library controller refuses a device name with -1.
        EXPECT_EQ (library->setDeviceName ("no"), -1);

        // The two conversions are inverse: to drive-relative and back gives the cached path.
        juce::String relative = cached.filePath;
        device.toDeviceRelativePath (relative);
        EXPECT_EQ (relative, "/Contents/Artist/track1.mp3");
        device.toAbsolutePath (relative);
        EXPECT_EQ (relative, cached.filePath);

        // Device cues go into analysis files, whose writer is not there yet: refused, visibly.
        analyzer::CueRecord cue;
        cue.inTime = 500;
        bool bitChanged = false;
        uint32_t status = 0;
        // A device refuses to store the cue: the id stays 0, no high id is used, and the reason is
        // logged.
        device.setCue (id, cue, bitChanged, status);
        EXPECT_EQ (cue.id, 0u);
        EXPECT_TRUE (device.getUsedHighCueIds().empty());
        EXPECT_TRUE (sawLine ("writing cues into a device analysis file is not available"));
        EXPECT_EQ (device.closeDeviceStore(), 0);
    }
    tvtest::saveArtifact (deviceFolder.toStdString() + "/export.tdb");
    {
        // Reopened from the same folders, the export database gives back the track with its
        // absolute path.
        tunevaultDBController device (1, deviceFolder, vantorm, false, 2, services);
        ASSERT_FALSE (device.isOpenFailed());
        bool analysed = false;
        ASSERT_EQ (device.loadDatabaseLibrary (analysed, true), 0);
        ASSERT_EQ (device.getAllTracks()->size(), 1);
        EXPECT_EQ (device.getAllTracks()->getFirst()->filePath, drive.getFullPathName() + "/Contents/Artist/track1.mp3");
    }

    // An export database that fails its check leaves the controller closed.
    const juce::File brokenFolder (folder() + "/broken/VANTORM/tunevault");
    ASSERT_TRUE (brokenFolder.createDirectory());
    // 9000 bytes of text fail the export database's check.
    ASSERT_TRUE (brokenFolder.getChildFile ("export.tdb").replaceWithText (juce::String::repeatedString ("x", 9000)));
    tunevaultDBController broken (1, brokenFolder.getFullPathName(), folder() + "/broken/VANTORM", false, 3, services);
    EXPECT_TRUE (broken.isOpenFailed());
}
}
