/*
 * Tests the collection backup, first through its pure helpers (copy paths for tracks, the
 * needed-space text, the FAT32 size limit, the root folder of a track) and then end to end on a
 * generated library. The fixture builds a real database with six tracks, settings and data files,
 * and analysis and artwork trees, all under a temporary folder. Each test steers
 * `CollectionBackup` through its `Environment` hooks: special folders, volume roots, free space,
 * FAT32 detection, ZIP64 limits and the analysis callbacks. The test then reads the archive back
 * with external tools. `PrepareBackupThread` must run before `LibraryBackupThread` on the same
 * `BackupJobRecord`, because preparation fills in the estimate and the music size that the writing
 * step uses.
 */
#include <gtest/gtest.h>

#include "app/core/ApplicationSettings.h"
#include "cellar/include/cellar/Cellar.h"
#include "library/client/CellarAccess.h"
#include "library/mediator/CollectionBackup.h"
#include "library/mediator/LibraryFiles.h"
#include "library/mediator/tests/ArchiveReaders.h"
#include "platform/testing/TestSupport.h"

#include <fcntl.h>
#include <map>
#include <sys/stat.h>

using db::BackupJobRecord;
using db::BackupTrack;
using db::CollectionBackup;
using db::LibraryFiles;

// ---- names, roots and texts ------------------------------------------------------------------

TEST (BackupNames, MusicCopyPathOfATrack)
{
    // The expected copy root lies next to the archive, named after the archive with everything
    // from its last underscore and the extension removed, as `base` below shows for this name.
    const juce::String archive = "/media/u/USB/tunevault_bak_20261214.zip";
    const juce::String base = "/media/u/USB/tunevault_bak/";
    const juce::String sixty = juce::String::repeatedString ("a", 60);
    const struct
    {
        BackupTrack track;
        juce::String expected;
    } cases[] = {
        { { 255, "", "", "D:/x/Song.mp3" }, "UnknownArtist/UnknownAlbum/000000FF_Song.mp3" },
        { { 1, "AC/DC?", "Back:In*Black", "/m/a.mp3" }, "AC_DC_/Back_In_Black/00000001_a.mp3" },
        { { 2, "Mr.", " Album. ", "/m/b.mp3" }, "Mr_/Album_/00000002_b.mp3" },
        { { 3, "a\\b\"c<d>e|f~g", "x", "/m/c.wav" }, "a_b_c_d_e_f_g/x/00000003_c.wav" },
        { { 4, sixty, "al", "/m/" + sixty + ".flac" },
          juce::String::repeatedString ("a", 48) + "/al/00000004_" + juce::String::repeatedString ("a", 43 - 9) + ".flac" },
        { { 5, "A", "B", "/m/My.Song.mp3" }, "A/B/00000005_My.Song.mp3" },
        { { 6, "A", "B", "/m/NoExtension" }, "A/B/00000006_NoExtension" },
        { { 7, "A", "B", "/m/in\\name.MP3" }, "A/B/00000007_name.MP3" },
        { { 8, "   ", "B", "/m/d.mp3" }, "UnknownArtist/B/00000008_d.mp3" },
        { { 0x7FFFFFFF, "A", "B", "/m/e.aiff" }, "A/B/7FFFFFFF_e.aiff" },
    };
    // The track's file path is streamed as the failure message, so a failing row can be told
    // apart.
    for (const auto& c : cases)
        EXPECT_EQ (CollectionBackup::getMusicBackupPath (c.track, archive), base + c.expected) << c.track.filePath;

    // A folder cut at 48 characters is trimmed again and loses a final full stop.
    const BackupTrack spaced { 9, juce::String::repeatedString ("b", 47) + " tail", "B", "/m/f.mp3" };
    EXPECT_EQ (CollectionBackup::getMusicBackupPath (spaced, archive),
               base + juce::String::repeatedString ("b", 47) + "/B/00000009_f.mp3");
    // The cut at 48 leaves 47 letters and a full stop. That full stop then becomes an underscore,
    // like any other final stop.
    const BackupTrack stop { 10, juce::String::repeatedString ("c", 47) + ".tail", "B", "/m/f.mp3" };
    EXPECT_EQ (CollectionBackup::getMusicBackupPath (stop, archive),
               base + juce::String::repeatedString ("c", 47) + "_/B/0000000A_f.mp3");
}

// Sizes step up a unit only above 1000 of the current one, dividing by 1024 each time. The two
// decimals are cut rather than rounded: 1001 / 1024 = 0.9775 shows as "0.97", and 1048576001 bytes
// is just over 1000 MB, so it shows as 1000 / 1024 = 0.97 GB. Whole bytes have no decimals, and
// only zero takes the singular "Byte".
TEST (BackupNames, NeededSpaceText)
{
    const struct
    {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        { 5640000000ull, ": 5.25 GB" },
        { 1048576001ull, ": 0.97 GB" },
        { 1048576000ull, ": 1000.00 MB" },
        { 1024001ull, ": 0.97 MB" },
        { 1024000ull, ": 1000.00 KB" },
        { 1001ull, ": 0.97 KB" },
        { 1000ull, ": 1000 Bytes" },
        { 1ull, ": 1 Bytes" },
        { 0ull, ": 0 Byte" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (CollectionBackup::neededSpaceText (c.bytes).trimEnd(), c.text) << c.bytes;
}

// 4284481536 is 4294967296 (4 GiB) minus 10485760 (10 MiB). The limit is inclusive, and one byte
// more fails.
TEST (BackupNames, Fat32TakesArchivesUpTo4GiBLess10MiB)
{
    EXPECT_TRUE (CollectionBackup::fitsOnFat32 (4284481536ull));
    EXPECT_FALSE (CollectionBackup::fitsOnFat32 (4284481537ull));
    EXPECT_FALSE (CollectionBackup::fitsOnFat32 (0x100000000ull));
    EXPECT_TRUE (CollectionBackup::fitsOnFat32 (0));
}

// Special folders are checked in index order, so the Music folder at index 2 wins over the home
// folder at index 6 for a file lying in both. A path under none of them falls back to
// `volumeRootOf`.
TEST (BackupNames, RootOfATrackIsTheFirstSpecialFolderItLiesIn)
{
    CollectionBackup::Environment env;
    env.specialFolders.folders[0] = "/common";
    env.specialFolders.folders[2] = "/home/u/Music";
    env.specialFolders.folders[4] = "/home/u/Documents";
    env.specialFolders.folders[6] = "/home/u";
    env.volumeRootOf = [] (const juce::String&) { return juce::String ("/media/u/USB"); };
    const CollectionBackup backup (env);
    const struct
    {
        const char* path;
        const char* root;
    } cases[] = {
        { "/home/u/Music/a/b.mp3", "/home/u/Music" },
        { "/home/u/Musical/b.mp3", "/home/u" }, // whole folder names only
        { "/home/u/x.mp3", "/home/u" },
        { "/home/U/x.mp3", "/media/u/USB" }, // case counts
        { "/media/u/USB/x.mp3", "/media/u/USB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (backup.rootFolderOf (c.path), c.root) << c.path;
}

// ---- a generated library ---------------------------------------------------------------------
namespace
{
// A scripted user: it accepts long operations, answers the music question with `music`, and
// records every message and worker title for the tests to compare.
struct FakePrompts : db::BackupPrompts
{
    int music = 1;
    juce::StringArray choices; // answers of the save dialog, in turn
    juce::StringArray messages;
    juce::StringArray workers; // titles of the progress windows shown

    bool confirmLongOperation() override { return true; }
    int askBackUpMusic() override { return music; }
    // Hands out the scripted choices one per call, then an empty string once they run out.
    juce::String chooseArchive (const juce::String&) override
    {
        if (choices.isEmpty())
            return {};
        const auto c = choices[0];
        choices.remove (0);
        return c;
    }
    void showMessage (const juce::String& text) override { messages.add (text); }
    // Runs the worker to completion on the calling thread, so the backup's result is final when
    // `backupCollection` returns.
    void runWorker (db::LibraryWorkerThread& worker) override
    {
        workers.add (worker.getTitle());
        worker.runThread();
    }
};

// The UTF-8 bytes without a terminator, for comparing with archive entries byte for byte.
juce::MemoryBlock bytesOf (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// The Python listing prints each entry's data as hex, which this turns back into bytes.
juce::MemoryBlock fromHex (const juce::String& hex)
{
    juce::MemoryBlock b;
    b.loadFromHexString (hex);
    return b;
}

class Backup : public ::testing::Test
{
protected:
    // Every database file named in the `LibraryFiles` table is deleted first, so each test starts
    // from a freshly created database. The table ends at the first empty name.
    void SetUp() override
    {
        library = LibraryFiles::getLibraryFolderPath();
        for (int i = 0; LibraryFiles::getDatabaseFileName (i).isNotEmpty(); ++i)
            juce::File (library + "/" + LibraryFiles::getDatabaseFileName (i)).deleteFile();
        // The 7 passed to `MstCreatePCDB_` reappears as `DB_ID` in contents.xml.
        ASSERT_EQ (StartupDB ((library + "/datafile.edb").toRawUTF8(), (library + "/ExtData.edb").toRawUTF8()), 0);
        ASSERT_EQ (MstCreatePCDB_ (7, u"1000"), 0);
        ASSERT_EQ (MstInitColorTable_(), 0);

        // Settings and the application data files.
        ApplicationSettings::getInstance()->setStringValue ("vantormDirectory", root());
        ApplicationSettings::getInstance()->saveNow();
        write (LibraryFiles::getAppDataFolderPath() + "/smartlist.xml", "<SMARTLISTS/>");
        // 140 bytes of 0x01 0x02 pairs, so the archive is checked against non-text data as well.
        write (LibraryFiles::getAppDataFolderPath() + "/MYSETTING.DAT", juce::String::repeatedString ("\x01\x02", 70));
        write (LibraryFiles::getSettingsFileFolder() + "/browseSetting.xml", "<BROWSE/>");

        // Analysis and artwork trees.
        write (root() + "/VANTORM/USBANLZ/P016/0001C2D4/ANLZ0000.DAT", "PMAI-dat-1");
        write (root() + "/VANTORM/USBANLZ/P016/0001C2D4/ANLZ0000.EXT", "PMAI-ext-1");
        write (root() + "/VANTORM/USBANLZ/P02A/00AB1234/ANLZ0000.DAT", "PMAI-dat-2");
        write (root() + "/VANTORM/Artwork/00001/a1.jpg", "jpeg-1");
        // This file lies outside the analysis and artwork trees. The four-entry count checked
        // later proves that it is left out.
        write (root() + "/VANTORM/Other/not-backed-up.dat", "x");

        // Audio files: two in the music folder, one on another volume, one that is missing.
        write (music() + "/Song.mp3", juce::String::repeatedString ("m", 3000));
        write (music() + "/ACDC/Thunder.flac", juce::String::repeatedString ("f", 5000));
        write (other() + "/My.Song.wav", juce::String::repeatedString ("w", 700));

        // Six tracks are added, and `ids[i]` is the id of the i-th one. Tracks 3 to 5 cover a
        // missing file, a relative path and a network path, which the contents count treats
        // differently.
        addTrack ("", "", music() + "/Song.mp3");
        addTrack ("AC/DC?", "Live", music() + "/ACDC/Thunder.flac");
        addTrack ("Mr.", "", other() + "/My.Song.wav");
        addTrack ("Gone", "Away", music() + "/missing.mp3");
        addTrack ("Rel", "Ative", "relative/path.mp3");
        addTrack ("Net", "Share", "//server/share/x.mp3");
        ASSERT_EQ (CloseDB(), 0); // leave the files as the program leaves them, then open again
        ASSERT_EQ (StartupDB ((library + "/datafile.edb").toRawUTF8(), (library + "/ExtData.edb").toRawUTF8()), 0);

        // Every special folder is pointed at a path nothing lies under, except index 2, which is
        // the user music folder in contents.xml. Tracks in `music()` therefore take it as their
        // root, and all other tracks get "/testvolume".
        env = CollectionBackup::libraryEnvironment();
        for (auto& f : env.specialFolders.folders)
            f = "/nowhere-special";
        env.specialFolders.folders[2] = music();
        env.volumeRootOf = [] (const juce::String&) { return juce::String ("/testvolume"); };
    }

    // Deleting the settings singleton stops one test's settings from carrying over into the next.
    void TearDown() override
    {
        CloseDB();
        ApplicationSettings::deleteInstance();
    }

    juce::String temp() const { return juce::String (dir.path()); }
    juce::String root() const { return temp() + "/analysis"; }
    juce::String music() const { return temp() + "/Music"; }
    juce::String other() const { return temp() + "/Other"; }
    juce::String archive() const { return temp() + "/out/tunevault_bak_20261214.zip"; }
    // The folder where the music copies go, matching the base derived from the archive name in the
    // first test.
    juce::String copies() const { return temp() + "/out/tunevault_bak"; }

    static void write (const juce::String& path, const juce::String& text)
    {
        juce::File (path).getParentDirectory().createDirectory();
        ASSERT_TRUE (juce::File (path).replaceWithText (text));
    }

    // An empty artist or album leaves id 0, which the backup names UnknownArtist or UnknownAlbum.
    // The file name is the part after the last slash.
    void addTrack (const juce::String& artist, const juce::String& album, const juce::String& path)
    {
        db::RowDataTrack t;
        t.filePath = path;
        t.fileName = path.fromLastOccurrenceOf ("/", false, false);
        t.setName (t.fileName);
        t.artist.id = artist.isEmpty() ? 0 : db::dsql_get_artist_id (0, artist);
        t.album.id = album.isEmpty() ? 0 : db::dsql_get_album_id (0, album, 0, "", t.artist.id);
        const int32_t id = db::dsql_add_content (0, t);
        ASSERT_GT (id, 0);
        ids.add (id);
    }

    /** Preparation and writing through their workers, as the interactive backup runs them. */
    bool backUp (CollectionBackup& backup, bool withMusic, BackupJobRecord& job)
    {
        // The archive folder must exist before the backup writes into it.
        juce::File (temp() + "/out").createDirectory();
        job.archivePath = archive();
        job.withMusic = withMusic;
        // Both workers share `job`: preparation fills in `archiveSize` and `musicBytes`, and the
        // writing step reads them.
        db::PrepareBackupThread prepare (backup, job);
        prepare.runThread();
        EXPECT_TRUE (prepare.succeeded());
        db::LibraryBackupThread write (backup, job);
        write.runThread();
        if (write.succeeded())
            tvtest::saveArtifact (archive().toStdString());
        return write.succeeded();
    }

    /** The entries Python's zipfile lists, in order (after checking every CRC), with their bytes. */
    void readArchive()
    {
        names.clear();
        data.clear();
        const auto listing = backuptest::pythonListing (archive());
        EXPECT_EQ (listing.exitCode, 0) << listing.output;
        juce::StringArray lines;
        lines.addLines (listing.output.trim());
        EXPECT_EQ (lines[0], "OK") << listing.output;
        // The first line is the "OK" status. A trailing "ZIP64" line marks ZIP64 records and is
        // not an entry. In each entry line, field 0 is the name and field 9 the hex data.
        for (int i = 1; i < lines.size(); ++i)
            if (lines[i] != "ZIP64")
            {
                const auto fields = juce::StringArray::fromTokens (lines[i], "|", "");
                names.add (fields[0]);
                data[fields[0]] = fromHex (fields[9]);
            }
    }

    juce::StringArray entryNames()
    {
        readArchive();
        return names;
    }

    juce::MemoryBlock entryBytes (const juce::String& name)
    {
        // The archive is read again only when the name is not cached yet.
        if (data.count (name) == 0)
            readArchive();
        EXPECT_EQ (data.count (name), 1u) << name;
        return data[name];
    }

    /** contents.xml of the archive as ordered (key, value) pairs. */
    std::vector<std::pair<juce::String, juce::String>> contents()
    {
        // Reading afresh keeps `contents.xml` from being a cached copy left by an earlier backup
        // in the same test.
        readArchive();
        const auto bytes = entryBytes ("contents.xml");
        std::vector<std::pair<juce::String, juce::String>> out;
        const auto xml = juce::parseXML (bytes.toString());
        EXPECT_NE (xml, nullptr);
        if (xml == nullptr)
            return out;
        EXPECT_EQ (xml->getTagName(), "PROPERTIES");
        for (auto* v : xml->getChildWithTagNameIterator ("VALUE"))
            out.emplace_back (v->getStringAttribute ("name"), v->getStringAttribute ("val"));
        return out;
    }

    // The first matching key wins. "<absent>" lets a missing key be told apart from an empty
    // value.
    static juce::String valueOf (const std::vector<std::pair<juce::String, juce::String>>& kv, const juce::String& key)
    {
        for (const auto& p : kv)
            if (p.first == key)
                return p.second;
        return "<absent>";
    }

    // The track id as eight upper-case hex digits, the form used for contents keys and copy names,
    // so id 255 gives "000000FF".
    juce::String key (int track) const { return juce::String::formatted ("%08X", uint32_t (ids[track])); }

    tvtest::TempFolder dir;
    juce::String library;
    juce::Array<int32_t> ids;
    CollectionBackup::Environment env;
    juce::StringArray names;
    std::map<juce::String, juce::MemoryBlock> data;
};
}

TEST_F (Backup, ArchiveHoldsTheLibraryFilesInOrderWithContentsLast)
{
    CollectionBackup backup (env);
    BackupJobRecord job;
    ASSERT_TRUE (backUp (backup, true, job)) << backup.getLastError();

    // The expected order is the database files that exist, in table order, then the data files,
    // then the analysis and artwork trees, then contents.xml last.
    const auto names = entryNames();
    // Groups 1 to 3 in table order, only the files that exist.
    juce::StringArray expected;
    for (int i = 0; LibraryFiles::getDatabaseFileName (i).isNotEmpty(); ++i)
        if (juce::File (library + "/" + LibraryFiles::getDatabaseFileName (i)).existsAsFile())
            expected.add (LibraryFiles::getDatabaseFileName (i));
    ASSERT_TRUE (expected.contains ("datafile.edb") && expected.contains ("ExtData.edb"));
    // `tunevault3.settings` is the settings file that `saveNow` wrote in `SetUp`.
    expected.addArray ({ "smartlist.xml", "MYSETTING.DAT", "tunevault3.settings", "browseSetting.xml" });
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (names[i], expected[i]) << i;

    // Group 4: the analysis tree before the artwork tree, any order inside each.
    juce::StringArray analysis;
    // Everything between the fixed files and the final contents.xml belongs to the trees.
    for (int i = expected.size(); i < names.size() - 1; ++i)
        analysis.add (names[i]);
    // Three analysis files and one artwork file. The file under VANTORM/Other must not be counted.
    ASSERT_EQ (analysis.size(), 4) << names.joinIntoString ("\n");
    EXPECT_EQ (analysis[3], "VANTORM/Artwork/00001/a1.jpg");
    for (const auto* n : { "VANTORM/USBANLZ/P016/0001C2D4/ANLZ0000.DAT", "VANTORM/USBANLZ/P016/0001C2D4/ANLZ0000.EXT",
                           "VANTORM/USBANLZ/P02A/00AB1234/ANLZ0000.DAT" })
        EXPECT_TRUE (analysis.contains (n)) << n;
    EXPECT_EQ (names[names.size() - 1], "contents.xml");

    // Entries are the files byte for byte.
    for (const auto& n : analysis)
        EXPECT_EQ (entryBytes (n), bytesOf (juce::File (root() + "/" + n).loadFileAsString())) << n;
    juce::MemoryBlock mySetting;
    juce::File (LibraryFiles::getAppDataFolderPath() + "/MYSETTING.DAT").loadFileAsData (mySetting);
    EXPECT_EQ (entryBytes ("MYSETTING.DAT"), mySetting);
    juce::MemoryBlock database;
    juce::File (library + "/datafile.edb").loadFileAsData (database);
    EXPECT_EQ (entryBytes ("datafile.edb"), database);

    const auto unzip = backuptest::unzipTest (archive());
    EXPECT_EQ (unzip.exitCode, 0) << unzip.output;
    const auto info = backuptest::zipinfoVerbose (archive());
    EXPECT_EQ (info.exitCode, 0) << info.output;
    // No entry is marked deflated, which means every entry is stored uncompressed.
    EXPECT_FALSE (info.output.contains ("deflated"));
    EXPECT_FALSE (juce::File (LibraryFiles::getBackupContentsFile()).exists()) << "the temporary contents go";
}

TEST_F (Backup, ContentsDescribeTheCopiedMusic)
{
    CollectionBackup backup (env);
    BackupJobRecord job;
    ASSERT_TRUE (backUp (backup, true, job)) << backup.getLastError();

    const auto kv = contents();
    juce::StringArray keys;
    for (const auto& p : kv)
        keys.add (p.first);
    // Per-track and per-root keys as the tracks come, then the fixed keys in their order.
    EXPECT_EQ (keys.joinIntoString (","),
               (music() + "," + key (0) + "," + key (1) + ",/testvolume," + key (2)
                + ",DB_ID,CONTENT_ID_MAX,CONTENT_NUM,DIRECTORY_ARRAY,commonApplicationDataDirectory,"
                  "userApplicationDataDirectory,userMusicDirectory,userMoviesDirectory,userDocumentsDirectory,"
                  "userDesktopDirectory,userHomeDirectory"));
    // Values start with a slash and are relative to `copies()`.
    EXPECT_EQ (valueOf (kv, key (0)), "/UnknownArtist/UnknownAlbum/" + key (0) + "_Song.mp3");
    EXPECT_EQ (valueOf (kv, key (1)), "/AC_DC_/Live/" + key (1) + "_Thunder.flac");
    EXPECT_EQ (valueOf (kv, key (2)), "/Mr_/UnknownAlbum/" + key (2) + "_My.Song.wav");
    // The root value is the total size of the copied files under that root: 3000 + 5000 here and
    // 700 on the other volume.
    EXPECT_EQ (valueOf (kv, music()), "8000");
    EXPECT_EQ (valueOf (kv, "/testvolume"), "700");
    EXPECT_EQ (valueOf (kv, "DB_ID"), "7");
    // The largest id is the last one added, the network track, even though that track is not
    // counted or copied.
    EXPECT_EQ (valueOf (kv, "CONTENT_ID_MAX"), juce::String (ids.getLast()));
    EXPECT_EQ (valueOf (kv, "CONTENT_NUM"), "4") << "the missing file counts, the two odd paths do not";
    // Roots are listed in the order they were first met, joined with commas.
    EXPECT_EQ (valueOf (kv, "DIRECTORY_ARRAY"), music() + ",/testvolume");
    EXPECT_EQ (valueOf (kv, "userMusicDirectory"), music());

    // The copies lie where the keys say, with the audio files' sizes and modification times.
    for (int t = 0; t < 3; ++t)
    {
        const juce::File copy (copies() + valueOf (kv, key (t)));
        ASSERT_TRUE (copy.existsAsFile()) << copy.getFullPathName();
        struct stat a
        {
        }, c {};
        ASSERT_EQ (::stat (copy.getFullPathName().toRawUTF8(), &c), 0);
        const auto audio = t == 0 ? music() + "/Song.mp3" : t == 1 ? music() + "/ACDC/Thunder.flac"
                                                                   : other() + "/My.Song.wav";
        ASSERT_EQ (::stat (audio.toRawUTF8(), &a), 0);
        EXPECT_EQ (c.st_size, a.st_size);
        // Copies keep the source's modification time to the second. The second backup relies on
        // this to skip unchanged files.
        EXPECT_EQ (c.st_mtim.tv_sec, a.st_mtim.tv_sec);
        EXPECT_EQ (copy.loadFileAsString(), juce::File (audio).loadFileAsString());
    }
    // The missing file's track gets no copy folder, even though it is counted.
    EXPECT_FALSE (juce::File (copies()).getChildFile ("Gone").exists());

    // The estimate covers the archive and the music to copy.
    EXPECT_EQ (job.musicBytes, 8700u);
    const auto actual = uint64_t (juce::File (archive()).getSize());
    // The estimate may exceed the real archive size, but by less than 8192 bytes.
    EXPECT_GE (job.archiveSize, actual);
    EXPECT_LT (job.archiveSize, actual + 8192) << "an estimate, not a guess";
}

TEST_F (Backup, SecondBackupCopiesOnlyWhatChanged)
{
    CollectionBackup backup (env);
    BackupJobRecord first;
    ASSERT_TRUE (backUp (backup, true, first));

    // Mark one copy without changing its size or time: a recopy would overwrite the mark.
    const auto copyPath = copies() + "/UnknownArtist/UnknownAlbum/" + key (0) + "_Song.mp3";
    struct stat before
    {};
    ASSERT_EQ (::stat (copyPath.toRawUTF8(), &before), 0);
    // Same size, different bytes, then the old times are put back. If the copy is skipped, the "M"
    // content survives.
    write (copyPath, juce::String::repeatedString ("M", 3000));
    const struct timespec times[2] = { before.st_atim, before.st_mtim };
    ASSERT_EQ (::utimensat (AT_FDCWD, copyPath.toRawUTF8(), times, 0), 0);
    // Change another audio file: its copy is made again.
    write (other() + "/My.Song.wav", juce::String::repeatedString ("W", 900));
    struct stat changed
    {};
    ASSERT_EQ (::stat ((other() + "/My.Song.wav").toRawUTF8(), &changed), 0);
    struct timespec later[2] = { changed.st_atim, changed.st_mtim };
    later[1].tv_sec += 10;
    ASSERT_EQ (::utimensat (AT_FDCWD, (other() + "/My.Song.wav").toRawUTF8(), later, 0), 0);

    BackupJobRecord second;
    ASSERT_TRUE (backUp (backup, true, second));
    // Only the changed file's 900 bytes count as music to copy.
    EXPECT_EQ (second.musicBytes, 900u);
    EXPECT_EQ (juce::File (copyPath).loadFileAsString(), juce::String::repeatedString ("M", 3000));
    EXPECT_EQ (juce::File (copies() + "/Mr_/UnknownAlbum/" + key (2) + "_My.Song.wav").getSize(), 900);
    const auto kv = contents();
    EXPECT_EQ (valueOf (kv, key (0)), "/UnknownArtist/UnknownAlbum/" + key (0) + "_Song.mp3") << "still recorded";
    // The root total is rebuilt from the new size, not from the first backup.
    EXPECT_EQ (valueOf (kv, "/testvolume"), "900");
}

TEST_F (Backup, WithoutMusicOnlyTheRootsAndTheCountAreRecorded)
{
    CollectionBackup backup (env);
    BackupJobRecord job;
    ASSERT_TRUE (backUp (backup, false, job));
    const auto kv = contents();
    for (int t = 0; t < ids.size(); ++t)
        EXPECT_EQ (valueOf (kv, key (t)), "<absent>");
    // Without music, the music root's size key is also left out, while the roots and the count
    // remain.
    EXPECT_EQ (valueOf (kv, music()), "<absent>");
    EXPECT_EQ (valueOf (kv, "CONTENT_NUM"), "4");
    EXPECT_EQ (valueOf (kv, "DIRECTORY_ARRAY"), music() + ",/testvolume");
    EXPECT_EQ (job.musicBytes, 0u);
    EXPECT_FALSE (juce::File (copies()).exists());
}

TEST_F (Backup, FailedCopyKeepsTheOldArchiveAndLeavesNoTemporaryFile)
{
    write (archive(), "the previous backup");
    int calls = 0;
    // Only the first call reports 1 GiB free, and later calls report 10 bytes. The error names
    // Thunder.flac and the Song.mp3 copy remains, so the failure hits the second track.
    env.freeSpace = [&calls] (const juce::String&) -> int64_t { return ++calls == 1 ? 1 << 30 : 10; };
    CollectionBackup backup (env);
    BackupJobRecord job;
    EXPECT_FALSE (backUp (backup, true, job));
    EXPECT_TRUE (backup.getLastError().contains ("Thunder.flac")) << backup.getLastError();
    EXPECT_EQ (juce::File (archive()).loadFileAsString(), "the previous backup");
    // The old archive is the only file left in the folder. The copy folder is a directory and is
    // not counted.
    EXPECT_EQ (juce::File (temp() + "/out").findChildFiles (juce::File::findFiles, false).size(), 1);
    EXPECT_TRUE (juce::File (copies() + "/UnknownArtist/UnknownAlbum/" + key (0) + "_Song.mp3").existsAsFile())
        << "copies made before the failure stay";
    EXPECT_FALSE (juce::File (LibraryFiles::getBackupContentsFile()).exists());
}

TEST_F (Backup, CancelDuringTheCopiesWritesNoArchive)
{
    write (archive(), "the previous backup");
    db::LibraryWorkerThread* running = nullptr;
    // The free-space hook is used as the moment to press Cancel while a copy is under way.
    env.freeSpace = [&running] (const juce::String&) -> int64_t {
        // The user presses Cancel and confirms while the first audio file is being copied.
        if (running != nullptr && running->pressCancel())
            running->answerCancelQuestion (true);
        return 1 << 30;
    };
    CollectionBackup backup (env);
    BackupJobRecord job;
    job.archivePath = archive();
    job.withMusic = true;
    db::PrepareBackupThread prepare (backup, job);
    prepare.runThread();
    ASSERT_TRUE (prepare.succeeded());
    db::LibraryBackupThread write (backup, job);
    // `running` is set only after preparation, so the hook cancels nothing while the job is being
    // prepared.
    running = &write;
    write.runThread();
    EXPECT_TRUE (write.wasCancelled());
    EXPECT_EQ (juce::File (archive()).loadFileAsString(), "the previous backup");
    EXPECT_EQ (juce::File (temp() + "/out").findChildFiles (juce::File::findFiles, false).size(), 1);
    EXPECT_TRUE (juce::File (copies() + "/UnknownArtist/UnknownAlbum/" + key (0) + "_Song.mp3").existsAsFile());
    EXPECT_FALSE (juce::File (copies() + "/AC_DC_").exists()) << "stopped at the next track";
}

TEST_F (Backup, LargeCollectionsGetZip64Records)
{
    // With these small limits, this small library already needs ZIP64 records.
    env.limits = { 2048, 6 }; // more entries than that, and an offset past it
    CollectionBackup backup (env);
    BackupJobRecord job;
    ASSERT_TRUE (backUp (backup, false, job)) << backup.getLastError();
    const auto listing = backuptest::pythonListing (archive());
    ASSERT_EQ (listing.exitCode, 0) << listing.output;
    EXPECT_TRUE (listing.output.startsWith ("OK"));
    // The listing ends with "ZIP64" only when it found ZIP64 records.
    EXPECT_TRUE (listing.output.trim().endsWith ("ZIP64"));
    EXPECT_TRUE (entryNames().contains ("contents.xml"));
    EXPECT_EQ (valueOf (contents(), "CONTENT_NUM"), "4");
    EXPECT_EQ (backuptest::unzipTest (archive()).exitCode, 0);
    // The estimate still covers the extra ZIP64 records.
    EXPECT_GE (job.archiveSize, uint64_t (juce::File (archive()).getSize()));
}

TEST_F (Backup, InteractiveBackupAsksAgainForAnUnwritablePlaceAndReports)
{
    int cleared = 0, restarted = 0;
    env.clearAnalysisQueue = [&] { ++cleared; };
    // Analysis restarts only after its queue has been cleared exactly once.
    env.startAutoAnalysis = [&] { EXPECT_EQ (cleared, 1); ++restarted; };
    CollectionBackup backup (env);
    FakePrompts prompts;
    juce::File (temp() + "/out").createDirectory();
    // The first choice cannot be written. The backup reports that and asks again, then takes the
    // second choice.
    prompts.choices = { temp() + "/no/such/folder/x.zip", archive() };
    backup.backupCollection (prompts);
    tvtest::saveArtifact (archive().toStdString());
    EXPECT_EQ (prompts.messages.joinIntoString ("|"),
               "Data cannot be written in the specified folder(s).|Collection was backed up.");
    EXPECT_EQ (prompts.workers.joinIntoString ("|"), "Preparing backup...|Back up Collection");
    EXPECT_EQ (restarted, 1);
    EXPECT_TRUE (entryNames().contains ("contents.xml"));
    EXPECT_FALSE (juce::File (LibraryFiles::getBackupContentsFile()).exists());
}

TEST_F (Backup, InteractiveBackupRefusesWhenTheVolumeIsTooSmall)
{
    int restarted = 0;
    env.startAutoAnalysis = [&] { ++restarted; };
    // 1000 free bytes is less than any estimate here, so the backup is refused after preparation.
    env.freeSpace = [] (const juce::String&) -> int64_t { return 1000; };
    CollectionBackup backup (env);
    FakePrompts prompts;
    juce::File (temp() + "/out").createDirectory();
    prompts.choices = { archive() };
    backup.backupCollection (prompts);
    ASSERT_EQ (prompts.messages.size(), 1);
    EXPECT_TRUE (prompts.messages[0].startsWith ("Insufficient space left on device\nNeeded Space: ")) << prompts.messages[0];
    EXPECT_TRUE (prompts.messages[0].trimEnd().endsWith ("KB")) << prompts.messages[0];
    // A second worker titled "Please wait" runs even when the backup is refused.
    EXPECT_EQ (prompts.workers.joinIntoString ("|"), "Preparing backup...|Please wait");
    EXPECT_FALSE (juce::File (archive()).exists());
    EXPECT_EQ (restarted, 1);
}

TEST_F (Backup, InteractiveBackupRefusesAnArchiveTooLargeForFat32)
{
    // A sparse analysis file makes the estimate pass 4 GiB without using the disk; the
    // preparation only looks at its size and nothing reads it.
    const auto big = root() + "/VANTORM/USBANLZ/P999/00000BIG/ANLZ0000.DAT";
    write (big, "");
    // Truncating to the FAT32 limit alone pushes the estimate past it once the other entries are
    // added.
    ASSERT_EQ (::truncate (big.toRawUTF8(), off_t (CollectionBackup::FAT32_ARCHIVE_LIMIT)), 0);
    juce::StringArray fatChecks;
    env.isFat32 = [&fatChecks] (const juce::String& folder) {
        fatChecks.add (folder);
        return true;
    };
    CollectionBackup backup (env);
    FakePrompts prompts;
    juce::File (temp() + "/out").createDirectory();
    prompts.choices = { archive() };
    backup.backupCollection (prompts);
    // FAT32 is checked once, on the folder of the chosen archive.
    EXPECT_EQ (fatChecks, juce::StringArray (temp() + "/out"));
    ASSERT_EQ (prompts.messages.size(), 1);
    EXPECT_TRUE (prompts.messages[0].startsWith ("If a drive is formatted by FAT32, you cannot create files larger than 4GB"))
        << prompts.messages[0];
    EXPECT_EQ (prompts.workers.joinIntoString ("|"), "Preparing backup...|Please wait");
    EXPECT_FALSE (juce::File (archive()).exists());
    // The refusal comes before any music is copied.
    EXPECT_FALSE (juce::File (copies()).exists());
}
