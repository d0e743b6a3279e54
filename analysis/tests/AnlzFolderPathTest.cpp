/*
 * Checks how an analysis folder is derived from a track path. A 32-bit hash of the path stays
 * below 200003 and is printed as eight hex digits. Seven of its bits, gathered into a folder
 * number, are printed as three hex digits after T, under a fixed folder chain. buildAnlzFolderPath
 * forms the folder, getAnalysisPath adds the file name, and createAnalysisFolder makes the folders
 * on disk under the root the caller passes.
 */
#include "analysis/files/AnlzFolderPath.h"
#include "analysis/files/CMusicAnalyzeFile.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

TEST (AnlzFolderPath, HashAndFolderNumber)
{
    EXPECT_EQ (anlzFolderHash (u"abc"), 129819u);
    EXPECT_EQ (anlzFolderNumber (129819u), 0x71u);
    EXPECT_EQ (anlzFolderHash (u""), 0u);
    EXPECT_EQ (anlzFolderNumber (0), 0u);
    // Every gathered bit lands in its own place, and nothing else counts.
    EXPECT_EQ (anlzFolderNumber ((1u << 0) | (1u << 2) | (1u << 6) | (1u << 7) | (1u << 9) | (1u << 13) | (1u << 16)), 0x7Fu);
    EXPECT_EQ (anlzFolderNumber (~((1u << 0) | (1u << 2) | (1u << 6) | (1u << 7) | (1u << 9) | (1u << 13) | (1u << 16))), 0u);
    EXPECT_EQ (anlzFolderNumber (1u << 9), 1u << 4);
    // A long path wraps around in 32 bits and still lands below the modulus.
    const std::u16string longPath (2000, u'z');
    EXPECT_LT (anlzFolderHash (longPath.c_str()), 200003u);
}

TEST (AnlzFolderPath, FolderPathForms)
{
    // 129819 is 0x0001FB1B, so the last folder is the hash in eight hex digits, and T071 is the
    // folder number 0x71 in three.
    EXPECT_EQ (buildAnlzFolderPath ("D:/Data", "abc", false, false), "D:/Data/VANTORM/USBANLZ/T071/0001FB1B");
    EXPECT_EQ (buildAnlzFolderPath ("", "", true, false), "/VANTORM/USBANLZ/T000/00000000");
    EXPECT_EQ (buildAnlzFolderPath ("", "abc", true, true), "/.VANTORM/USBANLZ/T071/0001FB1B");
    EXPECT_EQ (buildAnlzFolderPath ("/r", "abc", false, true), "/r/VANTORM/USBANLZ/T071/0001FB1B");   // hidden alone does nothing
    // The hash tells upper case from lower case, so two paths that differ only in case get
    // different folders.
    EXPECT_NE (buildAnlzFolderPath ("", "/Music/Track.mp3", true, false), buildAnlzFolderPath ("", "/music/track.mp3", true, false));
}

TEST (AnlzFolderPath, AnalysisPathUsesTheCallersRoot)
{
    auto& store = *analyzer::CMusicAnalyzeFile::getInstance();
    juce::String path;
    ASSERT_EQ (store.getAnalysisPath ("D:/Data", "abc", path, false, false, false), 0);
    EXPECT_EQ (path, "D:/Data/VANTORM/USBANLZ/T071/0001FB1B/ANLZ0000.DAT");
    // With all three flags set, the caller's root is dropped, the top folder gains a leading dot
    // and the extension becomes EXT.
    ASSERT_EQ (store.getAnalysisPath ("D:/Data", "abc", path, true, true, true), 0);
    EXPECT_EQ (path, "/.VANTORM/USBANLZ/T071/0001FB1B/ANLZ0000.EXT");
    // An empty track path is refused with -1 here, although buildAnlzFolderPath still forms a
    // folder for it.
    EXPECT_EQ (store.getAnalysisPath ("D:/Data", "", path, false, false, false), -1);
}

TEST (AnlzFolderPath, FoldersAreCreatedUnderTheCallersRoot)
{
    auto& store = *analyzer::CMusicAnalyzeFile::getInstance();
    juce::String path;
    const auto dataFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();
    ASSERT_EQ (store.getAnalysisPath (dataFolder, "abc", path, false, false, false), 0);
    EXPECT_TRUE (path.startsWith (dataFolder + "/VANTORM/USBANLZ/"));

    const tvtest::TempFolder dir;
    EXPECT_EQ (store.createAnalysisFolder (dir.path(), "/m/a.mp3"), 0);
    EXPECT_TRUE (juce::File (buildAnlzFolderPath (dir.path(), "/m/a.mp3", false, false)).isDirectory());
    // Creating a folder that already exists is not an error.
    EXPECT_EQ (store.createAnalysisFolder (dir.path(), "/m/a.mp3"), 0);      // already there

    // A root that is a file cannot hold folders.
    juce::File (dir.file ("plain")).replaceWithText ("x");
    EXPECT_EQ (store.createAnalysisFolder (dir.file ("plain"), "/m/a.mp3"), -1);
}
