/*
 * Tests the restore of a collection backup. prepareRestore stages the present library files, and
 * runRestore extracts an archive, or a bare .edb, over them and maps track paths to this computer.
 * restoreCollection drives both through dialogs and workers. The fixture builds a temporary tree
 * of library, app data, settings and analysis folders, each file holding distinct text, so a
 * snapshot of every file shows which side won. A recording library counts closes and opens and
 * keeps moves and settings. Archives come from Python's zipfile, optionally with one corrupted
 * entry or a symbolic link entry. The free tests at the end check the needed-space text and the
 * track path mapping.
 */
#include "library/mediator/RestoreRoad.h"
#include "library/mediator/RestoreWorker.h"
#include "library/mediator/UnZipFile.h"
#include "library/mediator/tests/ZipFixtures.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

using namespace db;

namespace
{
// Writes one archive per JSON manifest (the arguments): entries [name, source file], optionally
// one entry whose stored bytes get a flipped bit (CRC mismatch) and one stored as a symbolic link.
const char* manifestZipper = R"PY(
import json, struct, sys, zipfile
def build(m):
  with zipfile.ZipFile(m['archive'], 'w') as z:
      for name, src in m['entries']:
          info = zipfile.ZipInfo(name, date_time=(2025, 1, 2, 3, 4, 6))
          if name == m.get('symlink'):
              info.create_system = 3
              info.external_attr = 0o120777 << 16
          z.writestr(info, open(src, 'rb').read())
  bad = m.get('badcrc')
  if bad:
      b = bytearray(open(m['archive'], 'rb').read())
      at = 0
      while b[at:at + 4] == b'PK\x03\x04':
          n, e = struct.unpack_from('<HH', b, at + 26)
          size = struct.unpack_from('<I', b, at + 18)[0]
          name = bytes(b[at + 30:at + 30 + n]).decode()
          if name == bad:
              b[at + 30 + n + e] ^= 0x01
          at += 30 + n + e + size
      open(m['archive'], 'wb').write(bytes(b))
for path in sys.argv[1:]:
    build(json.load(open(path)))
)PY";

// Records what the restore asks of the library through the services lambdas set in
// RestoreTest::SetUp.
struct FakeLibrary
{
    // closeLibrary counts a close only while this is set, so closes counts real open-to-closed
    // changes.
    bool open = false;
    int closes = 0, opens = 0, releases = 0;
    // Owned here; getTracks hands out the raw pointers, so relocate edits these rows in place and
    // later passes see the new paths.
    std::vector<std::unique_ptr<RowDataTrack>> tracks;
    // One per relocate call, in call order: the track's old path, its new path and the root
    // argument.
    struct Move { juce::String oldPath, newPath, root; };
    std::vector<Move> moves;
    // Written by setSetting; a key written twice keeps its last value.
    std::map<juce::String, juce::String> settings;

    // Tracks are kept in insertion order, and getTracks returns them in that order, which the
    // moves indices in the tests depend on.
    void addTrack (int32_t id, const juce::String& path)
    {
        auto t = std::make_unique<RowDataTrack>();
        t->id = id;
        t->filePath = path;
        tracks.push_back (std::move (t));
    }
};

// Every test runs in a fresh temporary root, so files from one test never reach another.
class RestoreTest : public ::testing::Test
{
protected:
    // Lays out the library, app data, settings and analysis folders under the temporary root and
    // fills some of them with present files.
    void SetUp() override
    {
        base = juce::File (root.path());
        layout.libraryFolder = base.getChildFile ("lib").getFullPathName();
        layout.appDataFolder = base.getChildFile ("appdata").getFullPathName();
        layout.settingsFolder = base.getChildFile ("settings").getFullPathName();
        layout.analysisRoot = base.getChildFile ("analysis").getFullPathName();
        // Only datafile.edb and ExtData.edb are created below, so the database group stages two
        // files (checked in the staging test).
        layout.databaseNames = { "datafile.edb", "datafile.backup.edb", "datafile.backup2.edb", "datafile.backup3.edb",
                                 "ExtData.edb", "ExtData.backup.edb", "ExtData.backup2.edb", "ExtData.backup3.edb" };
        layout.dataNames = { "smartlist.xml", "masterPlaylists3.xml", "playlists3.sync", "MYSETTING.DAT" };
        layout.settingsNames = { "tunevault3.settings", "browseSetting.xml", "PlaySettings.xml" };
        layout.analysisFolders = { "VANTORM/USBANLZ", "VANTORM/Artwork" };
        // Written back after a restore from kept, matched by position: the first test expects
        // vantormDirectory to get kept[0] and itunesLibraryFile kept[1].
        layout.pathSettingKeys = { "vantormDirectory", "itunesLibraryFile", "bridgeImportedLibraryFile" };
        // extractContents writes contents.xml into this file's folder, so tmp must exist before
        // any restore.
        layout.contentsFile = base.getChildFile ("tmp/contents.xml").getFullPathName();
        base.getChildFile ("tmp").createDirectory();
        // Backups and their sources live under the root but snapshot skips them, so making an
        // archive never counts as a change.
        backups = base.getChildFile ("backups");
        backups.createDirectory();
        sources = base.getChildFile ("sources");
        sources.createDirectory();

        put ("lib/datafile.edb", "present db");
        put ("lib/ExtData.edb", "present ext");
        put ("appdata/smartlist.xml", "present smart");
        put ("settings/tunevault3.settings", "present settings");
        put ("settings/browseSetting.xml", "present browse");
        // The analysis file and the artwork file each sit alone in their folders; a full restore
        // must remove those folders too.
        put ("analysis/VANTORM/USBANLZ/P01/00000001/ANLZ0000.DAT", "present analysis");
        put ("analysis/VANTORM/Artwork/old/a.jpg", "present art");

        // A close of an already closed library is not counted.
        services.closeLibrary = [this] { fake.closes += fake.open ? 1 : 0; fake.open = false; };
        services.releaseSettings = [this] { ++fake.releases; };
        services.setSetting = [this] (const juce::String& k, const juce::String& v) { fake.settings[k] = v; };
        // Reopening always succeeds here, so a failed track pass cannot come from the reopen.
        services.openLibrary = [this] { ++fake.opens; fake.open = true; return true; };
        services.getTracks = [this] {
            juce::Array<RowDataTrack*> all;
            for (auto& t : fake.tracks)
                all.add (t.get());
            return all;
        };
        // Applies the move as the library would, so the row carries the new path afterwards.
        services.relocate = [this] (RowDataTrack& t, const juce::String& o, const juce::String& n, const juce::String& r) {
            fake.moves.push_back ({ o, n, r });
            t.filePath = n;
        };
        // Seven local folders. restore() uses index 2 (Music) as the default relocation root, and
        // the road test expects index 6 (home) as the second item of the drive prompt.
        services.localFolders = { base.getChildFile ("common").getFullPathName(), base.getChildFile ("userdata").getFullPathName(),
                                  base.getChildFile ("Music").getFullPathName(), base.getChildFile ("Videos").getFullPathName(),
                                  base.getChildFile ("Documents").getFullPathName(), base.getChildFile ("Desktop").getFullPathName(),
                                  base.getChildFile ("home").getFullPathName() };
        // The library starts open, so the restore's first close is counted.
        fake.open = true;
        // Matched by position to layout.pathSettingKeys; the empty third value goes with
        // bridgeImportedLibraryFile.
        kept = { layout.analysisRoot, "/here/iTunes.xml", "" };
    }

    // ASSERTs here end the test at once if the tree cannot be built, instead of letting later
    // comparisons fail obscurely.
    void put (const juce::String& relative, const juce::String& text) const
    {
        const auto f = base.getChildFile (relative);
        ASSERT_TRUE (f.getParentDirectory().createDirectory());
        ASSERT_TRUE (f.replaceWithText (text));
    }

    // Every file below the test root except the backups and their sources, with its text.
    std::map<juce::String, juce::String> snapshot() const
    {
        // Keys are paths relative to base and values are file texts, so two snapshots compare both
        // which files exist and what they hold.
        std::map<juce::String, juce::String> files;
        // Links are not followed, so an extracted link to / would not pull the whole disk into the
        // walk.
        for (const auto& f : base.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            if (! f.isAChildOf (backups) && ! f.isAChildOf (sources))
                files[f.getRelativePathFrom (base)] = f.loadFileAsString();
        return files;
    }

    // badCrc names the entry whose first stored byte the script flips after writing, found by
    // walking the local headers (name and extra lengths at offset 26, size at 18). symlink names
    // the entry marked as a Unix symbolic link (create_system 3, mode 0o120777), its text being
    // the link target.
    struct ArchiveSpec
    {
        const char* fileName;
        std::vector<std::pair<juce::String, juce::String>> entries;
        juce::String badCrc, symlink;
    };

    // Archives of the given entries (name, text), made by one run of Python's zipfile.
    std::vector<juce::File> makeArchives (const std::vector<ArchiveSpec>& specs)
    {
        // Archives are returned in spec order; all manifests go to one Python run.
        std::vector<juce::File> made;
        juce::StringArray manifests;
        for (const auto& spec : specs)
        {
            auto manifest = std::make_unique<juce::DynamicObject>();
            const auto archive = backups.getChildFile (spec.fileName);
            manifest->setProperty ("archive", archive.getFullPathName());
            juce::Array<juce::var> list;
            int n = 0;
            for (const auto& [name, text] : spec.entries)
            {
                // Each entry's text goes through its own source file, named after the archive and
                // the entry's index, e.g. good.zip.0, good.zip.1.
                const auto src = sources.getChildFile (juce::String (spec.fileName) + "." + juce::String (n++));
                src.replaceWithText (text);
                // Each entry is a two-element list [name, source path], as the script unpacks it.
                list.add (juce::Array<juce::var> { name, src.getFullPathName() });
            }
            manifest->setProperty ("entries", list);
            if (spec.badCrc.isNotEmpty())
                manifest->setProperty ("badcrc", spec.badCrc);
            if (spec.symlink.isNotEmpty())
                manifest->setProperty ("symlink", spec.symlink);
            const auto json = sources.getChildFile (juce::String (spec.fileName) + ".json");
            // release() hands the object to the reference-counted var, which then owns it.
            json.replaceWithText (juce::JSON::toString (juce::var (manifest.release())));
            manifests.add (json.getFullPathName());
            made.push_back (archive);
        }
        // A failed Python run is only an EXPECT, so the missing archives then show up as failed
        // restores.
        EXPECT_TRUE (ziptest::runPython (manifestZipper, manifests));
        return made;
    }

    juce::File makeArchive (const char* fileName, const std::vector<std::pair<juce::String, juce::String>>& entries)
    {
        return makeArchives ({ ArchiveSpec { fileName, entries, {}, {} } }).front();
    }

    // The road's part before the worker: the contents file comes out of the archive first.
    void extractContents (const juce::File& archive) const
    {
        UnZipFile zip (archive);
        // Only a contents.xml entry is extracted; with no entry of that name (index below zero)
        // nothing is written.
        const auto i = zip.getIndexOfFileName ("contents.xml");
        if (i >= 0)
            ASSERT_TRUE (zip.uncompressEntry (i, juce::File (layout.contentsFile).getParentDirectory(), true).wasOk());
    }

    // One VALUE element per pair, in the given order, each with name and val attributes.
    static juce::String contentsXml (const std::vector<std::pair<juce::String, juce::String>>& values)
    {
        juce::XmlElement props ("PROPERTIES");
        for (const auto& [k, v] : values)
        {
            auto* e = props.createNewChildElement ("VALUE");
            e->setAttribute ("name", k);
            e->setAttribute ("val", v);
        }
        return props.toString();
    }

    // Staging then restoring, as the road runs the two workers; the failure's reason is kept.
    bool restore (const juce::File& archive, const juce::String& relocationRoot = {})
    {
        extractContents (archive);
        lists.clear();
        reason.clear();
        if (! prepareRestore (job, services, layout, archive.getFullPathName(), lists))
            return false;
        return runRestore (job, services, layout, archive.getFullPathName(),
                           relocationRoot.isEmpty() ? services.localFolders[2] : relocationRoot, lists, kept, &reason);
    }

    // The failure text runRestore writes; tests match substrings of it.
    juce::String reason;

    tvtest::TempFolder root;
    juce::File base, backups, sources;
    RestoreLayout layout;
    FakeLibrary fake;
    RestoreServices services;
    // Default job control; tests set isCancelled to cancel at a chosen query.
    RestoreJobControl job;
    // Staged files per group; empty after a commit or a rollback, which the tests check.
    StagingLists lists;
    juce::StringArray kept;
};

// A full archive replaces every listed file, drops what was not in the backup, and reopens the
// library once for the track pass.
TEST_F (RestoreTest, ArchiveReplacesTheLibraryAndCommits)
{
    // README.txt matches no name in the layout and must not appear anywhere; contents.xml ends up
    // in tmp through extractContents.
    const auto archive = makeArchive ("good.zip", { { "datafile.edb", "backup db" },
                                                    { "ExtData.edb", "backup ext" },
                                                    { "smartlist.xml", "backup smart" },
                                                    { "tunevault3.settings", "backup settings" },
                                                    { "browseSetting.xml", "backup browse" },
                                                    { "VANTORM/USBANLZ/P02/00000002/ANLZ0000.DAT", "backup analysis" },
                                                    { "README.txt", "ignored" },
                                                    { "contents.xml", contentsXml ({ { "CONTENT_NUM", "0" } }) } });
    ASSERT_TRUE (restore (archive));
    tvtest::saveArtifact (archive.getFullPathName().toStdString());

    const auto after = snapshot();
    // Exactly these files remain: present files with no backup entry (the analysis file, the
    // artwork) are gone, and browseSetting.xml is not replaced but placed beside it with a
    // .restore suffix.
    const std::map<juce::String, juce::String> expected = {
        { "lib/datafile.edb", "backup db" },
        { "lib/ExtData.edb", "backup ext" },
        { "appdata/smartlist.xml", "backup smart" },
        { "settings/tunevault3.settings", "backup settings" },
        { "settings/browseSetting.xml.restore", "backup browse" },   // taken over when the browser opens
        { "analysis/VANTORM/USBANLZ/P02/00000002/ANLZ0000.DAT", "backup analysis" },
        { "tmp/contents.xml", contentsXml ({ { "CONTENT_NUM", "0" } }) },
    };
    EXPECT_EQ (after, expected);
    // Folders that held only the present analysis and artwork copies went with them.
    EXPECT_FALSE (base.getChildFile ("analysis/VANTORM/USBANLZ/P01").exists());
    EXPECT_FALSE (base.getChildFile ("analysis/VANTORM/Artwork").exists());
    EXPECT_TRUE (base.getChildFile ("analysis").isDirectory());
    // A committed restore leaves nothing staged.
    EXPECT_TRUE (lists.isEmpty());
    // The library was closed before any change, reopened for the track pass, and this
    // computer's path settings were written back.
    EXPECT_GE (fake.closes, 1);
    EXPECT_EQ (fake.opens, 1);
    EXPECT_EQ (fake.settings["vantormDirectory"], layout.analysisRoot);
    EXPECT_EQ (fake.settings["itunesLibraryFile"], "/here/iTunes.xml");
}

// Archives that fail a check must leave every file as it was and nothing staged, and the reason
// must name the check.
TEST_F (RestoreTest, HostileArchivesChangeNothing)
{
    const auto before = snapshot();
    const std::vector<ArchiveSpec> cases = {
        // The first entries are extracted before the bad one is met: all must be put back.
        { "crc.zip", { { "datafile.edb", "backup db" }, { "tunevault3.settings", "s" }, { "smartlist.xml", "bad" } }, "smartlist.xml", {} },
        { "slip.zip", { { "datafile.edb", "backup db" }, { "../../escape/datafile.edb", "evil" } }, {}, {} },
        { "absolute.zip", { { "datafile.edb", "backup db" }, { base.getChildFile ("escape/ExtData.edb").getFullPathName(), "evil" } }, {}, {} },
        { "backslash.zip", { { "VANTORM\\USBANLZ\\..\\..\\..\\escape\\x", "evil" } }, {}, {} },
        { "link.zip", { { "datafile.edb", "backup db" }, { "VANTORM/USBANLZ/link", "/" } }, {}, "VANTORM/USBANLZ/link" },
        { "whole.zip", { { "datafile.edb", "backup db" }, { "ExtData.edb", "backup ext" } }, {}, {} },
    };
    // Parallel to the first five cases; the loop below stops before the last one.
    const char* reasons[] = { "CRC-32 mismatch", "Unsafe entry name", "Unsafe entry name", "Unsafe entry name", "Symbolic link" };
    const auto archives = makeArchives (cases);
    // i + 1 skips whole.zip, which is not expected to fail whole.
    for (size_t i = 0; i + 1 < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].fileName);
        EXPECT_FALSE (restore (archives[i]));
        EXPECT_TRUE (reason.contains (reasons[i])) << reason;
        EXPECT_EQ (snapshot(), before);
        EXPECT_FALSE (base.getChildFile ("escape").exists());
        EXPECT_TRUE (lists.isEmpty());
    }

    // A truncated copy of a good archive: refused, nothing changed.
    const auto& good = archives.back();
    juce::MemoryBlock bytes;
    ASSERT_TRUE (good.loadFileAsData (bytes));
    const auto cut = backups.getChildFile ("cut.zip");
    // Cutting 30 bytes removes the end-of-central-directory record, which is 22 bytes long when
    // the archive has no comment.
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() - 30));
    EXPECT_FALSE (restore (cut));
    EXPECT_TRUE (reason.contains ("no central directory")) << reason;
    EXPECT_EQ (snapshot(), before);
}

// A bare .edb file replaces only datafile.edb, and every track still passes through relocate.
TEST_F (RestoreTest, BareEdbReplacesOnlyTheMasterDataFile)
{
    const auto edb = backups.getChildFile ("old.edb");
    ASSERT_TRUE (edb.replaceWithText ("edb backup"));
    // A drive-letter path: with no matching root here it maps under the relocation root,
    // D:/Music/a.mp3 becoming Relocated/Music/a.mp3.
    fake.addTrack (1, "D:/Music/a.mp3");                                   // a drive of another system
    fake.addTrack (2, base.getChildFile ("Music/b.mp3").getFullPathName());  // already valid here
    auto expected = snapshot();
    expected["lib/datafile.edb"] = "edb backup";

    // No contents.xml exists for a bare file, so no folder or copy data takes part.
    ASSERT_TRUE (restore (edb, base.getChildFile ("Relocated").getFullPathName()));
    EXPECT_EQ (snapshot(), expected);
    EXPECT_FALSE (base.getChildFile ("lib/datafile.edb.bak").exists());
    // Both tracks are relocated, even the one whose path is already valid; that move keeps its
    // path.
    ASSERT_EQ (fake.moves.size(), 2u);
    EXPECT_EQ (fake.moves[0].newPath, base.getChildFile ("Relocated").getFullPathName() + "/Music/a.mp3");
    EXPECT_EQ (fake.moves[1].newPath, fake.moves[1].oldPath);

    // A relative track path cannot be placed: failure, and the master data file comes back.
    fake.addTrack (3, "relative/c.mp3");
    const auto present = snapshot();
    EXPECT_FALSE (restore (edb));
    EXPECT_EQ (reason, "A track cannot be placed on this computer: relative/c.mp3");
    EXPECT_EQ (snapshot(), present);
}

// Paths are mapped through contents.xml and backed-up music copies are brought back. The contents
// map the other computer's music folder to local Music and give folder sizes and each track's copy
// path below tunevault_bak.
TEST_F (RestoreTest, TrackPathsMapToThisComputerAndMusicComesBack)
{
    const juce::String otherMusic = "/nonexistent-computer/Music";
    const auto music = base.getChildFile ("Music");
    const auto relocation = base.getChildFile ("Relocated");
    ASSERT_TRUE (relocation.createDirectory());
    const auto copies = backups.getChildFile ("tunevault_bak");
    const auto addCopy = [&] (const juce::String& rel, const juce::String& text) {
        // substring(1) drops the leading slash, so the copy lands below tunevault_bak as the
        // contents path names it.
        const auto f = copies.getChildFile (rel.substring (1));
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        // A fixed time, so the test can check that the copied-back file keeps its time.
        f.setLastModificationTime (juce::Time (2024, 0, 1, 0, 0));
    };
    addCopy ("/A/Al/00000001_one.mp3", "one");
    addCopy ("/A/Al/00000003_three.mp3", "three from backup");
    addCopy ("/A/Al/00000005_five.mp3", "five");
    addCopy ("/A/Al/00000006_six.mp3", "six");
    // Music/A/three.mp3 already exists with other text: the copy must not overwrite it and gets a
    // numbered name.
    put ("Music/A/three.mp3", "a different present three");                           // name clash
    put ("Desktop/elsewhere.txt", "x");

    fake.addTrack (1, otherMusic + "/A/one.mp3");                  // special folder of the other computer
    fake.addTrack (2, "/media/gone/USB/DJ/two.mp3");               // a root that does not exist here
    fake.addTrack (3, otherMusic + "/A/three.mp3");
    fake.addTrack (4, "/Volumes/Music HD/DJ/four.mp3");
    fake.addTrack (5, base.getChildFile ("notmapped/five.mp3").getFullPathName());     // outside the mapped folders
    fake.addTrack (6, otherMusic + "/A/six.mp3");                  // its copy path climbs out of tunevault_bak

    // Each track id key maps to its copy path; a folder key maps to a byte count, the space the
    // road checks before restoring; DIRECTORY_ARRAY lists the other computer's roots.
    const auto contents = contentsXml ({ { "00000001", "/A/Al/00000001_one.mp3" },
                                         { otherMusic, "3" },
                                         { "00000003", "/A/Al/00000003_three.mp3" },
                                         { "00000005", "/A/Al/00000005_five.mp3" },
                                         { "00000006", "/../tunevault_bak/A/Al/00000006_six.mp3" },
                                         { "DB_ID", "77" },
                                         { "CONTENT_NUM", "6" },
                                         { "DIRECTORY_ARRAY", otherMusic + ",/media/gone/USB," + base.getFullPathName() },
                                         { "userMusicDirectory", otherMusic } });
    const auto archive = makeArchive ("tracks.zip", { { "datafile.edb", "backup db" }, { "contents.xml", contents } });
    ASSERT_TRUE (restore (archive, relocation.getFullPathName()));

    // One move per track, in track order, including tracks whose copy is not used.
    ASSERT_EQ (fake.moves.size(), 6u);
    EXPECT_EQ (fake.moves[0].newPath, music.getFullPathName() + "/A/one.mp3");
    EXPECT_EQ (music.getChildFile ("A/one.mp3").loadFileAsString(), "one");
    EXPECT_EQ (music.getChildFile ("A/one.mp3").getLastModificationTime(), juce::Time (2024, 0, 1, 0, 0));
    // /media/gone/USB is a listed root that does not exist here, so it is swapped for the
    // relocation root: relocation/DJ/two.mp3.
    EXPECT_EQ (fake.moves[1].newPath, relocation.getFullPathName() + "/DJ/two.mp3");
    // The clash with a present three.mp3 gives three1.mp3, and the present file keeps its text.
    EXPECT_EQ (fake.moves[2].newPath, music.getFullPathName() + "/A/three1.mp3");
    EXPECT_EQ (music.getChildFile ("A/three1.mp3").loadFileAsString(), "three from backup");
    EXPECT_EQ (music.getChildFile ("A/three.mp3").loadFileAsString(), "a different present three");
    // The volume root /Volumes/Music HD is dropped and the rest goes below the relocation root.
    EXPECT_EQ (fake.moves[3].newPath, relocation.getFullPathName() + "/DJ/four.mp3");
    // Copy-back destinations outside the mapped folders, and copy paths outside the music
    // backup folder, are not used.
    EXPECT_FALSE (base.getChildFile ("notmapped").exists());
    EXPECT_FALSE (music.getChildFile ("A/six.mp3").exists());
    for (const auto& m : fake.moves)
        EXPECT_EQ (m.root, layout.analysisRoot);
}

// Staging moves present files aside as .bak copies and can be rolled back, after a failure or a
// cancel.
TEST_F (RestoreTest, StagingReplacesOldCopiesAndRollsBackOnFailureOrCancel)
{
    // An old copy from an earlier restore is replaced.
    put ("lib/datafile.edb.bak", "stale copy");
    bool cancelled = false;
    // The stale .bak is replaced by the present file's text; the database group holds the two
    // database files and the analysis group its two entries.
    ASSERT_TRUE (stageLibraryFiles (makeStagingGroups (layout), lists, job, cancelled));
    EXPECT_FALSE (cancelled);
    EXPECT_EQ (base.getChildFile ("lib/datafile.edb.bak").loadFileAsString(), "present db");
    EXPECT_EQ (lists[stagingDatabase].size(), 2);
    EXPECT_EQ (lists[stagingAnalysis].size(), 2);
    rollBackStaging (lists);
    lists.clear();
    base.getChildFile ("lib/datafile.edb.bak").deleteFile();
    const auto before = snapshot();

    // A copy that cannot be removed (a folder in its place) fails the staging in the data
    // group; what the database group staged is moved back.
    ASSERT_TRUE (base.getChildFile ("appdata/smartlist.xml.bak/inside").create());
    EXPECT_FALSE (prepareRestore (job, services, layout, "/b.zip", lists));
    EXPECT_TRUE (lists.isEmpty());
    base.getChildFile ("appdata/smartlist.xml.bak").deleteRecursively();
    EXPECT_EQ (snapshot(), before);

    // A cancel during staging puts everything back and is no failure.
    int asked = 0;
    // Cancel is reported from the fourth query on; prepareRestore then returns true with
    // everything moved back.
    job.isCancelled = [&] { return ++asked > 3; };
    EXPECT_TRUE (prepareRestore (job, services, layout, "/b.zip", lists));
    EXPECT_TRUE (lists.isEmpty());
    EXPECT_EQ (snapshot(), before);
}

TEST_F (RestoreTest, CancelDuringTheRestorePutsTheStagedFilesBack)
{
    const auto archive = makeArchive ("c.zip", { { "datafile.edb", "backup db" }, { "ExtData.edb", "backup ext" },
                                                 { "smartlist.xml", "backup smart" } });
    const auto before = snapshot();
    ASSERT_TRUE (prepareRestore (job, services, layout, archive.getFullPathName(), lists));
    int asked = 0;
    // The third query cancels, after two entries have been extracted; runRestore still returns
    // true, restores the snapshot and writes no path settings.
    job.isCancelled = [&] { return ++asked > 2; };   // after two entries went in
    EXPECT_TRUE (runRestore (job, services, layout, archive.getFullPathName(), {}, lists, kept));
    EXPECT_EQ (snapshot(), before);
    EXPECT_TRUE (fake.settings.empty());
}

// The road with its dialogs answered by the test.
class RestoreRoadTest : public RestoreTest
{
protected:
    // Confirms and drive prompts are answered from fields the tests set, and every message shown
    // is recorded.
    void SetUp() override
    {
        RestoreTest::SetUp();
        ui.confirm = [this] (const juce::String&, const juce::String& m) { shown.add (m); return confirmAnswer; };
        ui.chooseBackupFile = [this] (const juce::String&) { return chosenFile; };
        ui.inform = [this] (const juce::String&, const juce::String& m) { shown.add (m); };
        ui.askFolder = [this] (const juce::String&, const juce::String&, const juce::StringArray& items, juce::String& chosen) {
            promptItems = items;
            // The prompt always picks its first item, the music folder in the foreign-backup test.
            chosen = items[0];
            return promptAnswer;
        };
        road.worker = services;
        road.layout = layout;
        // Runs the work at once on the test thread with a fresh control and records the worker
        // kind; the outcome never reports a cancel.
        road.runWorker = [this] (RestoreWorkerKind kind, const std::function<bool (const RestoreJobControl&)>& work) {
            kinds.add ((int) kind);
            RestoreJobControl control;
            return RestoreWorkerOutcome { work (control), false };
        };
        // The present library reports DB_ID 77 and content id max 500; a backup with another DB_ID
        // counts as made on another computer.
        road.getPropertyInfo = [] (int32_t& id, int32_t& max) { id = 77; max = 500; return true; };
        road.setContentIdMax = [this] (int32_t id, int32_t max) { contentIdMaxSet = juce::String (id) + "/" + juce::String (max); };
        road.getSetting = [this] (const juce::String& key) { return key == "vantormDirectory" ? layout.analysisRoot : juce::String(); };
        road.reopenLibrary = [this] { ++reopened; };
        road.quitApplication = [this] { ++quits; };
        road.applicationDataFolder = layout.appDataFolder;
    }

    RestoreRoadUi ui;
    RestoreRoadServices road;
    bool confirmAnswer = true, promptAnswer = true;
    juce::String chosenFile, contentIdMaxSet;
    juce::StringArray shown, promptItems;
    juce::Array<int> kinds;
    int reopened = 0, quits = 0;
};

// A declined confirm, no chosen file, busy background work or a refused archive each end the road
// without any change.
TEST_F (RestoreRoadTest, DeclinedOrRefusedRoadsChangeNothing)
{
    const auto before = snapshot();
    const auto archives = makeArchives ({ { "ok.zip", { { "datafile.edb", "backup db" } }, {}, {} },
                                          { "slip.zip", { { "../../escape.edb", "evil" } }, {}, {} } });
    confirmAnswer = false;
    chosenFile = archives[0].getFullPathName();
    EXPECT_EQ (restoreCollection (ui, road), RestoreOutcome::notStarted);
    confirmAnswer = true;
    chosenFile = {};
    EXPECT_EQ (restoreCollection (ui, road), RestoreOutcome::notStarted);

    // Nothing happens while background work runs.
    chosenFile = archives[0].getFullPathName();
    road.isBackgroundWorkRunning = [] { return true; };
    shown.clear();
    EXPECT_EQ (restoreCollection (ui, road), RestoreOutcome::busy);
    EXPECT_EQ (shown, juce::StringArray ("The collection cannot be restored while analysis, export or import is running."));
    road.isBackgroundWorkRunning = {};

    // A hostile archive is refused before anything is staged, and the user is told why.
    chosenFile = archives[1].getFullPathName();
    shown.clear();
    EXPECT_EQ (restoreCollection (ui, road), RestoreOutcome::notStarted);
    // Two messages: the confirm and the refusal; no worker ran and the library was never closed.
    ASSERT_EQ (shown.size(), 2);
    EXPECT_TRUE (shown[1].contains ("Unsafe entry name")) << shown[1];
    EXPECT_TRUE (kinds.isEmpty());
    EXPECT_EQ (snapshot(), before);
    EXPECT_EQ (fake.closes, 0);
}

// The backup's CONTENT_ID_MAX 300 is lower than the present 500, so 500 is written back with DB_ID
// 77.
TEST_F (RestoreRoadTest, SuccessKeepsTheNewerContentIdMaxAndQuits)
{
    const auto contents = contentsXml ({ { "DB_ID", "77" }, { "CONTENT_ID_MAX", "300" }, { "CONTENT_NUM", "0" } });
    chosenFile = makeArchive ("ok.zip", { { "datafile.edb", "backup db" }, { "contents.xml", contents } }).getFullPathName();
    EXPECT_EQ (restoreCollection (ui, road), RestoreOutcome::finished);
    EXPECT_EQ (base.getChildFile ("lib/datafile.edb").loadFileAsString(), "backup db");
    EXPECT_EQ (contentIdMaxSet, "77/500");
    EXPECT_EQ (quits, 1);
    EXPECT_EQ (reopened, 0);
    // The extracted contents file is removed once the road finishes.
    EXPECT_FALSE (juce::File (layout.contentsFile).exists());
    EXPECT_EQ (kinds, juce::Array<int> ({ (int) RestoreWorkerKind::prepare, (int) RestoreWorkerKind::restore }));
    EXPECT_EQ (shown.joinIntoString ("|"), "Are you sure you want to overwrite the present library with a backup?\n"
                                           "This operation may require long time.|Restore is finished.\nPlease restart the application.");
}

// DB_ID 12 differs from 77, so the road warns of a foreign backup and prompts for a drive for the
// missing /gone/USB root.
TEST_F (RestoreRoadTest, ForeignBackupMissingFolderAndTooLittleSpace)
{
    const auto before = snapshot();
    const auto contents = contentsXml ({ { "/gone/USB", "2000" }, { "DB_ID", "12" }, { "CONTENT_NUM", "0" },
                                         { "DIRECTORY_ARRAY", "/gone/USB" } });
    chosenFile = makeArchive ("foreign.zip", { { "datafile.edb", "backup db" }, { "contents.xml", contents } }).getFullPathName();

    // The drive prompt offers music and home first; cancelling it stops the road untouched.
    promptAnswer = false;
    EXPECT_EQ (restoreCollection (ui, road), RestoreOutcome::notStarted);
    ASSERT_GE (promptItems.size(), 2);
    EXPECT_EQ (promptItems[0], services.localFolders[2]);
    EXPECT_EQ (promptItems[1], services.localFolders[6]);
    EXPECT_TRUE (shown.contains ("This backup may be made with a different computer.\nAdding tracks to the same collection on "
                                 "multiple computers may cause troubles when you want to export such tracks.. "));
    EXPECT_EQ (snapshot(), before);

    // With the prompt answered but 1000 bytes free where 2000 must go, everything is put back.
    promptAnswer = true;
    // The prompt picks the Music folder, which is made to exist here for the second run.
    base.getChildFile ("Music").createDirectory();
    // 1000 free bytes where contents.xml asks for 2000: 2000 / 1024 = 1.953, shown as 1.95 KB.
    road.worker.freeBytes = [] (const juce::String&) { return (int64_t) 1000; };
    shown.clear();
    EXPECT_EQ (restoreCollection (ui, road), RestoreOutcome::noSpace);
    EXPECT_TRUE (shown.contains ("Insufficient space left on device\nNeeded Space: 1.95 KB")) << shown.joinIntoString ("|");
    EXPECT_EQ (snapshot(), before);
    // After the refusal the cancel worker puts the staged files back and the library is reopened.
    EXPECT_EQ (reopened, 1);
    EXPECT_EQ (kinds.getLast(), (int) RestoreWorkerKind::cancel);
}

TEST (RestoreRoadText, NeededSpace)
{
    struct Case { int64_t bytes; const char* text; };
    // Each unit is used once the value passes 1000 of the unit below, with two decimals cut off,
    // not rounded: 1001 / 1024 = 0.9775 gives 0.97 KB, and 1048576001 bytes is 0.9766 GB, shown as
    // 0.97. Plain counts say Bytes, except 0 Byte.
    const Case cases[] = { { 1610612736, ": 1.50 GB" }, { 1048576001, ": 0.97 GB" }, { 1048576000, ": 1000.00 MB" },
                           { 1024001, ": 0.97 MB" },     { 1024000, ": 1000.00 KB" },  { 1001, ": 0.97 KB" },
                           { 1000, ": 1000 Bytes" },     { 1, ": 1 Bytes" },           { 0, ": 0 Byte" } };
    for (const auto& c : cases)
        EXPECT_EQ (formatNeededSpace (c.bytes), juce::String (c.text)) << c.bytes;
}

TEST (RestorePaths, MapTrackPath)
{
    // Only three pairs are filled; the other four are empty.
    const std::array<FolderPair, 7> pairs = { FolderPair { "/old/common", "/old/common" }, FolderPair { "/old/data", "/new/data" },
                                              FolderPair { "/old/music", "/new/music" } };
    const juce::StringArray roots { "/old/music", "/missing/drive", "/" };
    struct Case { const char* path; const char* expected; };
    // Pairs are replaced only on whole path components, and pairs with equal sides are skipped. A
    // listed root missing here becomes /R, a drive letter becomes /R, and a root existing here
    // (/tmp) stays. A backslash share keeps its place with forward slashes. Relative and empty
    // paths map to an empty string.
    const Case cases[] = {
        { "/old/music/a.mp3", "/new/music/a.mp3" },
        { "/old/musicx/a.mp3", "/old/musicx/a.mp3" },          // whole components only
        { "/old/common/a.mp3", "/old/common/a.mp3" },          // equal sides are not applied
        { "/missing/drive/x/a.mp3", "/R/x/a.mp3" },
        { "/tmp/a.mp3", "/tmp/a.mp3" },                        // a root that exists here
        { "D:/x/a.mp3", "/R/x/a.mp3" },
        { "\\\\server\\share\\a.mp3", "//server/share/a.mp3" }, // a share: left as it is
        { "/Volumes/Music HD/DJ/a.mp3", "/R/DJ/a.mp3" },
        { "/Volumes/Solo", "/R/Volumes/Solo" },
        { "relative.mp3", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (mapTrackPath (c.path, pairs, roots, "/R"), juce::String (c.expected)) << c.path;
}
}
