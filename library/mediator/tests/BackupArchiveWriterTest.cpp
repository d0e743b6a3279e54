/*
 * Checks BackupArchiveWriter by writing archives of generated files and holding them against three
 * outside readers (Python's zipfile, unzip -t and zipinfo) and the program's own UnZipFile. Each
 * test writes its sources under the fixture's temporary folder and queues them with addFile. It
 * then calls write into out/backup.zip and compares names, CRCs, local header fields, bytes and
 * the exact file size with predictSize. Lowered ZipLimits force the ZIP64 forms with only a few
 * kilobytes of data. The failure cases check that a failed write keeps the previous archive and
 * leaves no temporary file.
 */
#include <gtest/gtest.h>

#include "library/mediator/BackupArchiveWriter.h"
#include "library/mediator/UnZipFile.h"
#include "library/mediator/tests/ArchiveReaders.h"
#include "platform/testing/TestSupport.h"

#include <zlib.h>

using db::BackupArchiveWriter;
using db::ZipLimits;

namespace
{
// One entry: its name inside the archive and the exact bytes it must hold.
struct Source
{
    juce::String entry;
    juce::MemoryBlock bytes;
};

// Fills deterministic bytes that do not repeat with a short period: i * 31 steps each byte, and i
// >> 7 shifts the pattern every 128 bytes. With seed 1 the bytes start 1, 32, 63, wrapping modulo
// 256.
juce::MemoryBlock patternBytes (size_t size, uint8_t seed)
{
    juce::MemoryBlock b (size);
    auto* p = static_cast<uint8_t*> (b.getData());
    for (size_t i = 0; i < size; ++i)
        p[i] = uint8_t (seed + i * 31 + (i >> 7));
    return b;
}

class ArchiveWriter : public ::testing::Test
{
protected:
    juce::String folder() const { return juce::String (dir.path()); }
    juce::String archive() const { return folder() + "/out/backup.zip"; }

    // The out folder is made before each test, because a write into a folder that does not exist
    // fails.
    void SetUp() override { juce::File (folder() + "/out").createDirectory(); }

    /** Writes each source under src/ and queues it. */
    void addSources (BackupArchiveWriter& w, const std::vector<Source>& sources)
    {
        // Sources are stored as src/<index>.bin, so names on disk do not depend on entry names,
        // including nested or very long ones.
        for (size_t i = 0; i < sources.size(); ++i)
        {
            const auto path = folder() + "/src/" + juce::String (int (i)) + ".bin";
            juce::File (path).getParentDirectory().createDirectory();
            juce::File (path).deleteFile();
            // An empty source is made with create rather than replaceWithData, so a zero-length
            // file exists for the writer to read. A failed ASSERT here returns only from this
            // helper.
            ASSERT_TRUE (sources[i].bytes.isEmpty() ? juce::File (path).create().wasOk()
                                                    : juce::File (path).replaceWithData (sources[i].bytes.getData(),
                                                                                         sources[i].bytes.getSize()));
            w.addFile (sources[i].entry, path);
        }
    }

    // Name lengths are counted in UTF-8 bytes, because that is what the name-length field in the
    // headers holds.
    static std::vector<BackupArchiveWriter::EntrySize> sizesOf (const std::vector<Source>& sources)
    {
        std::vector<BackupArchiveWriter::EntrySize> sizes;
        for (const auto& s : sources)
            sizes.push_back ({ uint64_t (s.entry.getNumBytesAsUTF8()), uint64_t (s.bytes.getSize()) });
        return sizes;
    }

    /** Every reader accepts the archive and gives back each source's name, CRC and bytes. */
    void expectReadersAgree (const std::vector<Source>& sources, bool zip64)
    {
        const auto listing = backuptest::pythonListing (archive());
        ASSERT_EQ (listing.exitCode, 0) << listing.output;
        juce::StringArray lines;
        lines.addLines (listing.output.trim());
        ASSERT_EQ (lines[0], "OK");
        // The expected line count is "OK", one line per entry and, for ZIP64 archives, the closing
        // "ZIP64" line.
        ASSERT_EQ (lines.size(), int (sources.size()) + 1 + (zip64 ? 1 : 0)) << listing.output;
        for (size_t i = 0; i < sources.size(); ++i)
        {
            const auto& s = sources[i];
            // zlib's crc32 seeded with 0 is the standard ZIP CRC-32, so it must equal what Python
            // reads from the archive.
            const auto crc = uint32_t (crc32 (0, static_cast<const Bytef*> (s.bytes.getData()), uInt (s.bytes.getSize())));
            const auto fields = juce::StringArray::fromTokens (lines[int (i) + 1], "|", "");
            EXPECT_EQ (fields[0], s.entry);
            // toHexString drops leading zeros, so the value is padded to 8 digits and uppercased
            // to match Python's %08X.
            EXPECT_EQ (fields[1], juce::String::toHexString ((int) crc).paddedLeft ('0', 8).toUpperCase());
            EXPECT_EQ (fields[2].getLargeIntValue(), int64_t (s.bytes.getSize()));
            EXPECT_EQ (fields[3], "0") << "stored";
            // An entry whose size reaches maxField32 needs the ZIP64 extra field in its local
            // header. That means version 45 and 20 extra bytes (a 2-byte tag, a 2-byte length and
            // two 8-byte sizes). Otherwise the version is 10 and there is no extra field.
            const bool big = zip64 && s.bytes.getSize() >= limits.maxField32;
            EXPECT_EQ (fields[4], big ? "45" : "10") << s.entry;
            EXPECT_EQ (fields[5], "0") << "no flags, no data descriptor";
            EXPECT_EQ (fields[6], big ? "20" : "0") << s.entry;
            EXPECT_EQ (fields[8], "0") << "external attributes";
            // The version made by is only pinned to 20 for archives with no ZIP64 form.
            if (! zip64)
                EXPECT_EQ (fields[7], "20") << "version made by";
            EXPECT_EQ (fields[9], backuptest::hexOf (s.bytes)) << s.entry;
        }
        if (zip64)
            EXPECT_EQ (lines[lines.size() - 1], "ZIP64");

        const auto unzip = backuptest::unzipTest (archive());
        EXPECT_EQ (unzip.exitCode, 0) << unzip.output;
        EXPECT_TRUE (unzip.output.contains ("No errors detected")) << unzip.output;
        const auto info = backuptest::zipinfoVerbose (archive());
        EXPECT_EQ (info.exitCode, 0) << info.output;
        // Every entry must be listed as stored and none as deflated.
        EXPECT_TRUE (info.output.contains ("none (stored)"))
            << info.output;
        EXPECT_FALSE (info.output.contains ("deflated"));

        // The program's own reader, which the restore uses: every entry whole, CRC checked.
        db::UnZipFile zip { juce::File (archive()) };
        ASSERT_TRUE (zip.getStatus().wasOk()) << zip.getStatus().getErrorMessage();
        ASSERT_EQ (zip.getNumEntries(), int (sources.size()));
        const auto extracted = juce::File (folder() + "/extracted");
        // The extraction folder is cleared before and after, so files from an earlier call cannot
        // pass for this one's output.
        extracted.deleteRecursively();
        for (size_t i = 0; i < sources.size(); ++i)
        {
            const auto& s = sources[i];
            ASSERT_EQ (zip.getEntry (int (i))->filename, s.entry);
            EXPECT_EQ (zip.getEntry (int (i))->uncompressedSize, int64_t (s.bytes.getSize()));
            const auto r = zip.uncompressEntry (int (i), extracted, true);
            ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
            juce::MemoryBlock back;
            extracted.getChildFile (s.entry).loadFileAsData (back);
            EXPECT_EQ (back, s.bytes) << s.entry;
        }
        extracted.deleteRecursively();
    }

    juce::StringArray filesInOut() const
    {
        juce::StringArray names;
        for (const auto& f : juce::File (folder() + "/out").findChildFiles (juce::File::findFiles, false, "*"))
            names.add (f.getFileName());
        return names;
    }

    // limits starts at its default. Tests that change it assign it before building their writer,
    // so the checks in expectReadersAgree use the same limits.
    tvtest::TempFolder dir;
    ZipLimits limits;
};
}

TEST_F (ArchiveWriter, StoredEntriesReadBackByEveryReader)
{
    // A 70000-byte file, an empty one, a nested path and a 3-byte file.
    const std::vector<Source> sources = {
        { "datafile.edb", patternBytes (70000, 1) }, // larger than the header buffer
        { "empty.xml", {} },
        { "VANTORM/USBANLZ/P016/0001C2D4/ANLZ0000.DAT", patternBytes (1234, 9) },
        { "contents.xml", patternBytes (3, 200) },
    };
    BackupArchiveWriter w;
    addSources (w, sources);
    juce::String error;
    ASSERT_TRUE (w.write (archive(), &error)) << error;
    tvtest::saveArtifact (archive().toStdString());

    expectReadersAgree (sources, false);
    EXPECT_EQ (uint64_t (juce::File (archive()).getSize()), BackupArchiveWriter::predictSize (sizesOf (sources)));
    // Plain archive: sizes of the data plus 30 + n + 46 + n per entry plus the end record.
    uint64_t formula = BackupArchiveWriter::END_RECORD_SIZE;
    for (const auto& s : sources)
        formula += s.bytes.getSize() + BackupArchiveWriter::ENTRY_OVERHEAD + 2 * uint64_t (s.entry.getNumBytesAsUTF8());
    EXPECT_EQ (uint64_t (juce::File (archive()).getSize()), formula);
    // write must rename or remove its temporary file, so backup.zip is the only file left in out.
    EXPECT_EQ (filesInOut(), juce::StringArray ({ "backup.zip" })) << "no temporary file is left";
}

TEST_F (ArchiveWriter, Zip64FormsTakeOverPastTheLimits)
{
    // Each case crosses one limit; the readers must see every entry whole.
    const struct
    {
        const char* what;
        ZipLimits limits;
        std::vector<size_t> sizes;
    } cases[] = {
        { "entry count", { 0xFFFFFFFFull, 4 }, { 10, 20, 30, 40, 50, 60 } },
        { "entry sizes", { 1000, 0xFFFF }, { 999, 1000, 5000, 10 } },
        { "offsets only", { 3000, 0xFFFF }, { 900, 900, 900, 900, 900 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The fixture's limits are set too, because expectReadersAgree decides which entries are
        // big from them.
        limits = c.limits;
        std::vector<Source> sources;
        for (size_t i = 0; i < c.sizes.size(); ++i)
            sources.push_back ({ "dir/entry" + juce::String (int (i)) + ".dat", patternBytes (c.sizes[i], uint8_t (i)) });
        BackupArchiveWriter w (limits);
        addSources (w, sources);
        juce::String error;
        ASSERT_TRUE (w.write (archive(), &error)) << error;
        // One artifact per case, named after what it crosses.
        const auto kept = folder() + "/zip64 " + juce::String (c.what) + ".zip";
        ASSERT_TRUE (juce::File (archive()).copyFileTo (kept));
        tvtest::saveArtifact (kept.toStdString());
        expectReadersAgree (sources, true);
        EXPECT_EQ (uint64_t (juce::File (archive()).getSize()), BackupArchiveWriter::predictSize (sizesOf (sources), limits));
    }
}

TEST_F (ArchiveWriter, FailedWriteLeavesTheOldArchiveAndNoTemporaryFile)
{
    const juce::String old = "the previous backup";
    ASSERT_TRUE (juce::File (archive()).replaceWithText (old));

    BackupArchiveWriter w;
    addSources (w, { { "a.dat", patternBytes (100, 1) } });
    // The second source does not exist, so write fails after a.dat has already been queued.
    w.addFile ("gone.dat", folder() + "/src/does-not-exist.dat");
    juce::String error;
    EXPECT_FALSE (w.write (archive(), &error));
    EXPECT_TRUE (error.contains ("does-not-exist")) << error;
    // The previous archive must be untouched byte for byte, and no temporary file may remain
    // beside it.
    EXPECT_EQ (juce::File (archive()).loadFileAsString(), old);
    EXPECT_EQ (filesInOut(), juce::StringArray ({ "backup.zip" }));

    // A target folder that does not exist cannot take the temporary file either.
    BackupArchiveWriter nowhere;
    addSources (nowhere, { { "a.dat", patternBytes (10, 1) } });
    // write does not create the missing folder, and no file is left behind.
    EXPECT_FALSE (nowhere.write (folder() + "/missing/backup.zip", &error));
    EXPECT_FALSE (juce::File (folder() + "/missing").exists());
}

TEST_F (ArchiveWriter, RefusesAnEntryNameThatDoesNotFitItsField)
{
    BackupArchiveWriter w;
    juce::String longName;
    // 70000 bytes is more than the 65535 that a 16-bit name-length field holds.
    for (int i = 0; i < 70000; ++i)
        longName << "a";
    addSources (w, { { longName, patternBytes (10, 1) } });
    juce::String error;
    EXPECT_FALSE (w.write (archive(), &error));
    // The name is refused before anything is written: there is no archive and out stays empty.
    EXPECT_FALSE (juce::File (archive()).exists());
    EXPECT_TRUE (filesInOut().isEmpty());
}
