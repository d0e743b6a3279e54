/*
 * Checks the static path helpers of LibraryFiles: the name tables, each read by index until an
 * empty entry, the folders built from ApplicationSettings and the user application data directory,
 * the backup archive and contents paths, and the absolute-path test. The tests that touch the
 * ApplicationSettings singleton end by deleting it, so the next test builds a fresh one. The
 * library-folder test also depends on order: building the settings object creates the folder, so
 * the test removes it again before the call under test.
 */
#include <gtest/gtest.h>

#include "app/core/ApplicationSettings.h"
#include "library/mediator/LibraryFiles.h"
#include "platform/testing/TestSupport.h"

#include <sys/stat.h>

using db::LibraryFiles;

namespace
{
// Calls entry with 0, 1, 2 and so on, and keeps each name until the first empty one. The cap of
// 100 turns a table with no empty end into a long, failing list instead of an endless loop.
juce::StringArray readTable (juce::String (*entry) (int))
{
    juce::StringArray out;
    for (int i = 0; i < 100; ++i)
    {
        const auto name = entry (i);
        if (name.isEmpty())
            break;
        out.add (name);
    }
    return out;
}

juce::File userData() { return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory); }
}

// Joining with "," makes any extra, missing or reordered entry change the compared string.
TEST (LibraryFiles, TablesEndWithAnEmptyEntryInBackupOrder)
{
    EXPECT_EQ (readTable (&LibraryFiles::getDatabaseFileName).joinIntoString (","),
               "datafile.edb,datafile.backup.edb,datafile.backup2.edb,datafile.backup3.edb,"
               "ExtData.edb,ExtData.backup.edb,ExtData.backup2.edb,ExtData.backup3.edb");
    EXPECT_EQ (readTable (&LibraryFiles::getApplicationDataFileName).joinIntoString (","),
               "smartlist.xml,masterPlaylists3.xml,playlists3.sync,MYSETTING.DAT");
    EXPECT_EQ (readTable (&LibraryFiles::getSettingsFileName).joinIntoString (","),
               "tunevault3.settings,browseSetting.xml,PlaySettings.xml");
    EXPECT_EQ (readTable (&LibraryFiles::getAnalysisFolderName).joinIntoString (","), "VANTORM/USBANLZ,VANTORM/Artwork");
    EXPECT_EQ (readTable (&LibraryFiles::getPathSettingKey).joinIntoString (","),
               "vantormDirectory,itunesLibraryFile,bridgeImportedLibraryFile");
    // Reading past the end or before the start never runs off a table.
    EXPECT_TRUE (LibraryFiles::getDatabaseFileName (-1).isEmpty());
    EXPECT_TRUE (LibraryFiles::getSettingsFileName (1000).isEmpty());
}

TEST (LibraryFiles, MissingAnalysisRootSettingIsStoredWithTheApplicationDataFolder)
{
    auto* settings = ApplicationSettings::getInstance();
    // Precondition: the settings must not hold the key yet, because the first
    // getAnalysisRootFolder call stores the application data folder under it.
    ASSERT_FALSE (settings->containsKey ("vantormDirectory"));
    const auto root = LibraryFiles::getAnalysisRootFolder();
    EXPECT_EQ (root, LibraryFiles::getAppDataFolderPath());
    EXPECT_TRUE (settings->containsKey ("vantormDirectory"));

    // A stored value with backslashes and a trailing separator comes back in "/" form.
    settings->setStringValue ("vantormDirectory", "/media/music\\analysis/");
    // Backslashes become "/" and the trailing separator is dropped: "/media/music\\analysis/"
    // becomes "/media/music/analysis".
    EXPECT_EQ (LibraryFiles::getAnalysisRootFolder(), "/media/music/analysis");
    ApplicationSettings::deleteInstance();
}

TEST (LibraryFiles, LibraryFolderIsCreatedOnceAndKeptForTheProcess)
{
    const auto expected = userData().getChildFile ("Vantorm").getChildFile ("tunevault");
    expected.deleteRecursively();
    ApplicationSettings::deleteInstance(); // the settings object makes its folder when built

    // The settings object creates its folder; remove it again so the library folder call must.
    ApplicationSettings::getInstance();
    ApplicationSettings::deleteInstance();
    // A live settings object is kept while the folder is deleted, so only getLibraryFolderPath can
    // create it again.
    ApplicationSettings::getInstance();
    expected.deleteRecursively();
    ASSERT_FALSE (expected.isDirectory());

    const auto first = LibraryFiles::getLibraryFolderPath();
    EXPECT_EQ (first, expected.getFullPathName());
    EXPECT_TRUE (expected.isDirectory());

    // Deleting the folder and calling again shows that the path text is remembered after the first
    // call and that the folder is not rebuilt.
    expected.deleteRecursively();
    EXPECT_EQ (LibraryFiles::getLibraryFolderPath(), first);
    EXPECT_FALSE (expected.isDirectory()) << "later calls only return the remembered text";
    ApplicationSettings::deleteInstance();
}

TEST (LibraryFiles, SettingsFileFolderIsFixedAndTheApplicationDataFolderFollowsTheApplication)
{
    EXPECT_EQ (LibraryFiles::getSettingsFileFolder(),
               userData().getChildFile ("Vantorm/tunevault").getFullPathName());
    // Without an application object the application's name is the product name.
    EXPECT_EQ (LibraryFiles::getAppDataFolderPath(), getApplicationDataFolder().getFullPathName());
    // The folder path is compared and joined without a trailing separator.
    EXPECT_FALSE (LibraryFiles::getAppDataFolderPath().endsWithChar ('/'));
}

TEST (LibraryFiles, MusicBackupFolderSitsBesideTheArchive)
{
    const struct
    {
        const char* archive;
        const char* folder;
    } cases[] = {
        { "/home/u/Documents/tunevault_bak_20261214.zip", "/home/u/Documents/tunevault_bak" },
        { "/media/u/USB\\backups\\a.zip", "/media/u/USB/backups/tunevault_bak" },
        { "/a.zip", "/tunevault_bak" },
    };
    // The folder is the archive's parent with "tunevault_bak" appended and backslashes turned into
    // "/". For "/a.zip" the parent is the root, which gives "/tunevault_bak".
    for (const auto& c : cases)
        EXPECT_EQ (LibraryFiles::getMusicBackupFolder (c.archive), c.folder) << c.archive;
}

TEST (LibraryFiles, DefaultBackupNameCarriesTodaysDate)
{
    const auto name = LibraryFiles::getDefaultBackupFileName();
    const auto today = juce::Time::getCurrentTime().formatted ("%Y%m%d");
    // Around midnight the date may have moved on between the two reads.
    const auto tomorrow = (juce::Time::getCurrentTime() + juce::RelativeTime::minutes (1)).formatted ("%Y%m%d");
    EXPECT_TRUE (name == "tunevault_bak_" + today + ".zip" || name == "tunevault_bak_" + tomorrow + ".zip") << name;
    // "%Y%m%d" always gives eight digits, so the name has a fixed length whatever the date.
    EXPECT_EQ (name.length(), juce::String ("tunevault_bak_20261214.zip").length());
}

TEST (LibraryFiles, ContentsFileLivesInAPrivateTemporaryFolder)
{
    const auto path = LibraryFiles::getBackupContentsFile();
    ASSERT_TRUE (path.endsWith ("/contents.xml")) << path;
    const auto folder = juce::File (path).getParentDirectory();
    struct stat st
    {};
    ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &st), 0);
    // Only the permission bits are compared: read, write and search for the owner, and nothing for
    // group or others.
    EXPECT_EQ (st.st_mode & 0777, 0700u);
    // A second call must return the same path, so each process uses a single contents folder.
    EXPECT_EQ (LibraryFiles::getBackupContentsFile(), path) << "one folder per process";

    // A folder removed behind our back is made again rather than written into blindly.
    folder.deleteRecursively();
    const auto again = LibraryFiles::getBackupContentsFile();
    EXPECT_TRUE (juce::File (again).getParentDirectory().isDirectory());
}

TEST (LibraryFiles, OnlyLocalAbsolutePathsCount)
{
    const struct
    {
        const char* path;
        bool absolute;
    } cases[] = {
        { "/home/u/Music/a.mp3", true },
        { "\\home\\u\\a.mp3", true },
        { "Music/a.mp3", false },
        { "", false },
        { "//server/share/a.mp3", false },
        { "\\\\server\\share\\a.mp3", false },
    };
    // A single leading separator of either kind counts as absolute. A doubled one, as in a network
    // share, is rejected, and so are relative and empty paths.
    for (const auto& c : cases)
        EXPECT_EQ (db::isAbsoluteLibraryPath (c.path), c.absolute) << c.path;
    // toSlashPath only swaps separators, so the drive prefix stays as it is.
    EXPECT_EQ (db::toSlashPath ("C:\\a\\b"), "C:/a/b");
}
