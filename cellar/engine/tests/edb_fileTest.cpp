/*
 * Checks the edb_file layer through its C functions: creating and read-only opens, short and
 * failed reads, bounded seeks, renames that replace their target, deletes, suspending and
 * reopening a handle, and when writes become durable. The first three tests work on real files in
 * a tvtest::TempFolder and check results with slurp and spit, which go around the layer through
 * standard streams. The last two install a platform::testing::RecordingFileSystem with
 * edb_file_set_filesystem, which returns the one it replaces, and hand that one back at their end.
 */
#include "cellar/engine/edb_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/RecordingFileSystem.h"
#include "platform/testing/TestSupport.h"

namespace
{
// Reads the whole file as raw bytes; if the file cannot be opened the stream yields nothing and
// the result is empty.
std::string slurp (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from parsing as a function
    // declaration.
    return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

void spit (const std::string& path, const std::string& text)
{
    // The unnamed stream is flushed and closed at the end of the statement, so the text is on disk
    // before the next call looks at it.
    std::ofstream (path, std::ios::binary) << text;
}
}

TEST (EdbFile, InvalidUtf8PathsAreRefusedEverywhere)
{
    const tvtest::TempFolder dir;
    const std::string bad = dir.file ("bad\xC3(name");      // a lead byte without its continuation
    const std::string good = dir.file ("good");
    spit (good, "x");
    // All three calls must fail on the bad name; the rename check is followed by a read that
    // confirms the source still holds its text.
    EXPECT_EQ (edb_file_open (bad.c_str(), false, false), nullptr);
    EXPECT_FALSE (edb_file_delete (bad.c_str()));
    EXPECT_FALSE (edb_file_rename (good.c_str(), bad.c_str()));
    EXPECT_EQ (slurp (good), "x");

    std::u16string wide;
    EXPECT_FALSE (edb_file_utf8_to_wide ("\xED\xA0\x80", wide));          // encoded surrogate
    EXPECT_FALSE (edb_file_utf8_to_wide ("\xC0\x80", wide));              // overlong NUL
    // A valid two-byte and a valid four-byte sequence pass; the four-byte one becomes a surrogate
    // pair, so wide holds four units.
    ASSERT_TRUE (edb_file_utf8_to_wide ("a\xC3\xA9\xF0\x9F\x8E\xB5", wide));
    EXPECT_EQ (wide, u"a\u00E9\U0001F3B5");
}

TEST (EdbFile, WritableOpenCreatesReadOnlyOpenDoesNot)
{
    const tvtest::TempFolder dir;
    const auto missing = dir.file ("missing.edb");
    // With the third argument true the open does not create the file, so a missing path gives
    // null; the writable open on the next line creates it empty.
    EXPECT_EQ (edb_file_open (missing.c_str(), false, true), nullptr);
    auto* f = edb_file_open (missing.c_str(), false, false);
    ASSERT_NE (f, nullptr);
    EXPECT_EQ (edb_file_size (f), 0);
    uint8_t buf[8];
    EXPECT_EQ (edb_file_read (f, buf, sizeof (buf)), 0);   // empty file: end at once
    ASSERT_EQ (edb_file_write (f, "abcdef", 6), 6);
    ASSERT_TRUE (edb_file_seek (f, 2));
    // After six bytes are written the seek to 2 leaves four, so asking for 8 returns 4 and the
    // next read returns 0.
    EXPECT_EQ (edb_file_read (f, buf, 8), 4);               // a short read is a count, not an error
    EXPECT_EQ (std::string (reinterpret_cast<char*> (buf), 4), "cdef");
    EXPECT_EQ (edb_file_read (f, buf, 8), 0);
    EXPECT_FALSE (edb_file_seek (f, EDB_FILE_MAX_OFFSET + 1));
    edb_file_close (f);
    EXPECT_TRUE (edb_file_exists (missing.c_str()));

    // Reopened read-only, the file keeps what the first handle wrote, and a write is refused with
    // -1 rather than a zero count.
    auto* ro = edb_file_open (missing.c_str(), false, true);
    ASSERT_NE (ro, nullptr);
    EXPECT_EQ (edb_file_write (ro, "z", 1), -1);
    edb_file_close (ro);
    EXPECT_EQ (slurp (missing), "abcdef");
}

TEST (EdbFile, RenameReplacesTheTargetAndSuspendReopenKeepsTheName)
{
    const tvtest::TempFolder dir;
    const auto a = dir.file ("a.tmp"), b = dir.file ("b.edb");
    spit (a, "new");
    spit (b, "old");
    ASSERT_TRUE (edb_file_rename (a.c_str(), b.c_str()));
    EXPECT_EQ (slurp (b), "new");
    EXPECT_FALSE (edb_file_exists (a.c_str()));
    EXPECT_FALSE (edb_file_rename (a.c_str(), b.c_str()));   // source gone: target untouched
    EXPECT_EQ (slurp (b), "new");

    // With the second argument true the handle can be suspended, which lets the file handle go,
    // and later reopened by its path.
    auto* f = edb_file_open (b.c_str(), true, false);
    ASSERT_NE (f, nullptr);
    EXPECT_FALSE (edb_file_reopen (f));                        // not suspended
    EXPECT_TRUE (edb_file_suspend (f));
    EXPECT_EQ (edb_file_write (f, "x", 1), -1);                // no handle while suspended
    ASSERT_TRUE (edb_file_reopen (f));
    // After reopening, a write at offset 3 of the three-byte file appends, giving new!.
    ASSERT_TRUE (edb_file_seek (f, 3));
    EXPECT_EQ (edb_file_write (f, "!", 1), 1);
    edb_file_close (f);
    EXPECT_EQ (slurp (b), "new!");

    auto* unnamed = edb_file_open (b.c_str(), false, false);
    EXPECT_TRUE (edb_file_suspend (unnamed));                 // nothing to suspend without a name
    EXPECT_TRUE (edb_file_reopen (unnamed));
    EXPECT_EQ (edb_file_write (unnamed, "?", 1), 1);
    edb_file_close (unnamed);
    // The second delete fails because the file is already gone.
    EXPECT_TRUE (edb_file_delete (b.c_str()));
    EXPECT_FALSE (edb_file_delete (b.c_str()));
}

TEST (EdbFile, AFailedReadIsAnErrorNeverAnEndOfFile)
{
    // Callers take 0 for "nothing there" (a new file); a read that fails must not look like it.
    platform::testing::RecordingFileSystem fs ({ { "/f.edb", { 1, 2, 3, 4 } } });
    // Keeps the file system in use so it can be put back at the end.
    auto* previous = edb_file_set_filesystem (&fs);
    auto* f = edb_file_open ("/f.edb", false, false);
    ASSERT_NE (f, nullptr);
    uint8_t buf[4] {};
    // With failReadsAfter(0) in force the read returns -1; after failReadsAfter(-1) the same four
    // bytes are read from offset 0.
    fs.failReadsAfter (0);
    EXPECT_EQ (edb_file_read (f, buf, 4), -1);
    fs.failReadsAfter (-1);
    EXPECT_EQ (edb_file_read (f, buf, 4), 4);               // the failed read did not move on
    edb_file_close (f);
    edb_file_set_filesystem (previous);
}

TEST (EdbFile, WritesOrderedByTheCallerAreDurableAtItsSync)
{
    // The default open makes each write durable at once; the other open leaves that to the
    // caller's syncs, also after the file was suspended and reopened.
    platform::testing::RecordingFileSystem fs;
    auto* previous = edb_file_set_filesystem (&fs);
    auto* through = edb_file_open ("/through.edb", false, false);
    // The second argument true lets this handle be suspended and reopened further down.
    auto* synced = edb_file_open_synced_by_caller ("/synced.edb", true, false);
    ASSERT_NE (through, nullptr);
    ASSERT_NE (synced, nullptr);
    EXPECT_EQ (edb_file_write (through, "abc", 3), 3);
    EXPECT_EQ (edb_file_write (synced, "abc", 3), 3);
    using Bytes = platform::testing::Bytes;
    // powerLoss() maps each path to the bytes the recording file system holds durably: the default
    // open already has abc there, the caller-synced one nothing until its sync.
    EXPECT_EQ (fs.powerLoss().at ("/through.edb"), (Bytes { 'a', 'b', 'c' }));
    EXPECT_TRUE (fs.powerLoss().at ("/synced.edb").empty());
    ASSERT_TRUE (edb_file_sync (synced));
    EXPECT_EQ (fs.powerLoss().at ("/synced.edb"), (Bytes { 'a', 'b', 'c' }));

    ASSERT_TRUE (edb_file_suspend (synced));
    ASSERT_TRUE (edb_file_reopen (synced));
    EXPECT_EQ (edb_file_write (synced, "d", 1), 1);
    // The reopened handle keeps the caller-synced mode: d is written but not durable until the
    // sync below.
    EXPECT_EQ (fs.powerLoss().at ("/synced.edb"), (Bytes { 'a', 'b', 'c' }));
    ASSERT_TRUE (edb_file_sync (synced));
    EXPECT_EQ (fs.powerLoss().at ("/synced.edb"), (Bytes { 'a', 'b', 'c', 'd' }));
    edb_file_close (through);
    edb_file_close (synced);
    edb_file_set_filesystem (previous);
}
