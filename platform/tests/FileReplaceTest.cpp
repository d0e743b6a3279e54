/*
 * Checks replaceFileContents and renameReplacing inside a TempFolder: repeated replacement leaves
 * only the target file, while a rename or write into a missing folder returns false and leaves the
 * existing file's contents intact.
 */
#include "platform/FileReplace.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
std::string readAll (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}

TEST (FileReplace, ReplacesContentsAndLeavesNoTemporaryFile)
{
    const tvtest::TempFolder dir;
    const auto target = dir.file ("a.settings");
    ASSERT_TRUE (platform::replaceFileContents (target, "first", 5));
    ASSERT_TRUE (platform::replaceFileContents (target, "second!", 7));
    EXPECT_EQ (readAll (target), "second!");

    int entries = 0;
    // Counting every entry catches a temporary file left behind by a replace.
    for (const auto& e : std::filesystem::directory_iterator (dir.path())) { (void) e; ++entries; }
    EXPECT_EQ (entries, 1);
}

TEST (FileReplace, FailureKeepsTheOldFile)
{
    const tvtest::TempFolder dir;
    const auto target = dir.file ("keep.txt");
    ASSERT_TRUE (platform::replaceFileContents (target, "old", 3));
    // A rename onto a path in a missing folder fails; the source must survive untouched.
    EXPECT_FALSE (platform::renameReplacing (target, dir.file ("missing/x.txt")));
    EXPECT_EQ (readAll (target), "old");
    // Writing into a folder that does not exist must report failure rather than create the folder.
    EXPECT_FALSE (platform::replaceFileContents (dir.file ("missing/y.txt"), "x", 1));
}
