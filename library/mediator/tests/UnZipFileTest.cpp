#include "library/mediator/UnZipFile.h"
#include "library/mediator/tests/ZipFixtures.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using db::UnZipFile;

namespace
{
// Writes every archive the tests below read into argv[1]. Hostile ones start from a good
// archive and patch its bytes at offsets taken from the zip layout, so each one breaks one rule.
const char* archiveMaker = R"PY(
import io, os, struct, sys, zipfile, zlib
out = sys.argv[1]
def path(n): return os.path.join(out, n)
STAMP = (2024, 5, 17, 13, 45, 30)

def make(name, entries, method=zipfile.ZIP_STORED):
    with zipfile.ZipFile(path(name), 'w') as z:
        for n, data in entries:
            z.writestr(zipfile.ZipInfo(n, date_time=STAMP), data, compress_type=method)

def patched(src, dst, fn):
    b = bytearray(open(path(src), 'rb').read())
    fn(b)
    open(path(dst), 'wb').write(bytes(b))

def end_at(b): return b.rfind(b'PK\x05\x06')
def central_at(b): return struct.unpack_from('<I', b, end_at(b) + 16)[0]
def both_sizes(b, csize=None, usize=None, crc=None):
    for at, base in ((0, 14), (central_at(b), 16)):
        if crc is not None: struct.pack_into('<I', b, at + base, crc)
        if csize is not None: struct.pack_into('<I', b, at + base + 4, csize)
        if usize is not None: struct.pack_into('<I', b, at + base + 8, usize)

payload = bytes(range(256)) * 16
make('good.zip', [('a.txt', b'hello'), ('VANTORM/USBANLZ/P01/0001/ANLZ0000.DAT', payload), ('empty/', b'')])
make('deflated.zip', [('text.txt', b'tunevault ' * 2000), ('bin/noise.bin', os.urandom(20000))], zipfile.ZIP_DEFLATED)
make('one.zip', [('data.bin', payload)])
make('onez.zip', [('data.bin', payload)], zipfile.ZIP_DEFLATED)
make('case.zip', [('Contents.xml', b'1'), ('sub/contents.xml', b'2'), ('contents.xml', b'3')])

for i, bad in enumerate(['../evil.txt', 'a/../../evil.txt', '/abs/evil.txt', 'C:/evil.txt', 'C:evil.txt',
                         '..\\evil.txt', 'a\\..\\..\\evil.txt', 'ok/..']):
    make('name%d.zip' % i, [('ok.txt', b'fine'), (bad, b'evil')])

with zipfile.ZipFile(path('symlink.zip'), 'w') as z:
    z.writestr('ok.txt', b'fine')
    info = zipfile.ZipInfo('link', date_time=STAMP)
    info.create_system = 3
    info.external_attr = 0o120777 << 16
    z.writestr(info, '/etc')

with zipfile.ZipFile(path('zip64.zip'), 'w') as z:
    with z.open('big.bin', 'w', force_zip64=True) as f:
        f.write(b'small but zip64')

class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
with open(path('descriptor.zip'), 'wb') as raw:
    with zipfile.ZipFile(Unseekable(raw), 'w') as z:
        z.writestr('streamed.txt', b'streamed data')

patched('one.zip', 'badcrc.zip', lambda b: b.__setitem__(30 + len('data.bin') + 10, b[30 + len('data.bin') + 10] ^ 0xff))
patched('good.zip', 'truncated.zip', lambda b: b.__delitem__(slice(len(b) // 2, None)))
patched('good.zip', 'nocentral.zip', lambda b: b.__delitem__(slice(central_at(b), None)))
patched('one.zip', 'localsize.zip', lambda b: struct.pack_into('<I', b, 22, len(payload) - 1))
patched('one.zip', 'storedsizes.zip', lambda b: both_sizes(b, usize=len(payload) - 1))
patched('one.zip', 'beyond.zip', lambda b: both_sizes(b, csize=0x7fff0000, usize=0x7fff0000))
patched('onez.zip', 'longer.zip', lambda b: both_sizes(b, usize=len(payload) + 100))

def duplicate_record(b):
    c = central_at(b)
    record = bytes(b[c:end_at(b)])
    e = end_at(b)
    b[e:e] = record
    e = end_at(b)
    struct.pack_into('<HHI', b, e + 8, 2, 2, 2 * len(record))
patched('one.zip', 'overlap.zip', duplicate_record)

# A bomb: 8 MB of zeros deflate to a few kilobytes; the headers claim 1000 bytes.
zeros = b'\0' * (8 << 20)
make('bomb.zip', [('zeros.bin', zeros)], zipfile.ZIP_DEFLATED)
patched('bomb.zip', 'bomb.zip', lambda b: both_sizes(b, usize=1000, crc=zlib.crc32(zeros[:1000])))

with open(path('datafile.edb'), 'wb') as f:
    f.write(b'EDB\0' + os.urandom(3000))
)PY";

class UnZipFileTest : public ::testing::Test
{
protected:
    // The archives are made once for the suite and only read by the tests.
    static void SetUpTestSuite()
    {
        made = std::make_unique<tvtest::TempFolder>();
        ASSERT_TRUE (ziptest::runPython (archiveMaker, { juce::String (made->path()) }));
    }
    static void TearDownTestSuite() { made.reset(); }

    void SetUp() override
    {
        archives = juce::File (root.path()).getChildFile ("archives");
        target = juce::File (root.path()).getChildFile ("target");
        ASSERT_TRUE (juce::File (made->path()).copyDirectoryTo (archives));
        ASSERT_TRUE (target.createDirectory());
    }

    static inline std::unique_ptr<tvtest::TempFolder> made;

    juce::File archive (const char* name) const { return archives.getChildFile (name); }

    // Extracts every entry; the first failure's text, or empty when all succeeded.
    juce::String extractAll (UnZipFile& zip) const
    {
        for (int i = 0; i < zip.getNumEntries(); ++i)
            if (auto r = zip.uncompressEntry (i, target, true); r.failed())
                return r.getErrorMessage();
        return {};
    }

    // Nothing but the two fixture folders in the test root, nothing in the target.
    void expectNothingWritten() const
    {
        EXPECT_EQ (ziptest::listTree (target), juce::StringArray());
        juce::StringArray top;
        for (const auto& f : juce::File (root.path()).findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            top.add (f.getFileName());
        top.sort (false);
        EXPECT_EQ (top, juce::StringArray ({ "archives", "target" }));
    }

    tvtest::TempFolder root;
    juce::File archives, target;
};

TEST_F (UnZipFileTest, GoodArchivesListAndExtractByteForByte)
{
    UnZipFile zip (archive ("good.zip"));
    ASSERT_TRUE (zip.getStatus().wasOk()) << zip.getStatus().getErrorMessage();
    ASSERT_EQ (zip.getNumEntries(), 3);
    EXPECT_EQ (zip.getEntry (0)->filename, "a.txt");
    EXPECT_EQ (zip.getEntry (1)->filename, "VANTORM/USBANLZ/P01/0001/ANLZ0000.DAT");
    EXPECT_EQ (zip.getEntry (1)->uncompressedSize, 4096);
    EXPECT_EQ (zip.getEntry (3), nullptr);
    EXPECT_EQ (zip.getEntry (-1), nullptr);

    EXPECT_EQ (extractAll (zip), "");
    EXPECT_EQ (target.getChildFile ("a.txt").loadFileAsString(), "hello");
    const auto nested = target.getChildFile ("VANTORM/USBANLZ/P01/0001/ANLZ0000.DAT");
    juce::MemoryBlock data;
    ASSERT_TRUE (nested.loadFileAsData (data));
    ASSERT_EQ (data.getSize(), 4096u);
    for (size_t i = 0; i < data.getSize(); ++i)
        ASSERT_EQ ((uint8_t) data[i], (uint8_t) (i & 255)) << i;
    EXPECT_TRUE (target.getChildFile ("empty").isDirectory());
    // The entry's MS-DOS stamp, as local time, on the written file.
    const auto stamp = nested.getLastModificationTime();
    EXPECT_EQ (stamp.getYear(), 2024);
    EXPECT_EQ (stamp.getMonth(), 4);
    EXPECT_EQ (stamp.getDayOfMonth(), 17);
    EXPECT_EQ (stamp.getHours(), 13);
    EXPECT_EQ (stamp.getMinutes(), 45);
    EXPECT_EQ (stamp.getSeconds(), 30);
    // No temporary file is left beside the entries.
    EXPECT_EQ (ziptest::listTree (target),
               juce::StringArray ({ "VANTORM", "VANTORM/USBANLZ", "VANTORM/USBANLZ/P01", "VANTORM/USBANLZ/P01/0001",
                                    "VANTORM/USBANLZ/P01/0001/ANLZ0000.DAT", "a.txt", "empty" }));

    UnZipFile deflated (archive ("deflated.zip"));
    ASSERT_TRUE (deflated.getStatus().wasOk()) << deflated.getStatus().getErrorMessage();
    ASSERT_EQ (deflated.getNumEntries(), 2);
    EXPECT_TRUE (deflated.getEntryHolder (0)->compressed);
    EXPECT_EQ (extractAll (deflated), "");
    EXPECT_EQ (target.getChildFile ("text.txt").loadFileAsString(), juce::String ("tunevault ").repeatedString ("tunevault ", 2000));
    EXPECT_EQ (target.getChildFile ("bin/noise.bin").getSize(), 20000);
}

TEST_F (UnZipFileTest, ArchiveOfTheZipToolIsRead)
{
    const auto folder = juce::File (root.path()).getChildFile ("archives/tree");
    ASSERT_TRUE (folder.getChildFile ("USBANLZ/P1/ANLZ0000.DAT").create());
    folder.getChildFile ("USBANLZ/P1/ANLZ0000.DAT").replaceWithText (juce::String ("beat ").repeatedString ("beat ", 500));
    folder.getChildFile ("settings.xml").replaceWithText ("<PROPERTIES/>");
    ASSERT_TRUE (ziptest::runIn (folder, { "zip", "-q", "-r", "../tool.zip", "." }));

    UnZipFile zip (archive ("tool.zip"));
    ASSERT_TRUE (zip.getStatus().wasOk()) << zip.getStatus().getErrorMessage();
    EXPECT_GE (zip.getIndexOfFileName ("USBANLZ/P1/ANLZ0000.DAT"), 0);
    EXPECT_EQ (extractAll (zip), "");
    EXPECT_EQ (target.getChildFile ("USBANLZ/P1/ANLZ0000.DAT").loadFileAsString(),
               folder.getChildFile ("USBANLZ/P1/ANLZ0000.DAT").loadFileAsString());
    EXPECT_EQ (target.getChildFile ("settings.xml").loadFileAsString(), "<PROPERTIES/>");

    // The same tool storing a symbolic link as a link: refused.
    ASSERT_TRUE (juce::File ("/etc").createSymbolicLink (folder.getChildFile ("etc-link"), true));
    ASSERT_TRUE (ziptest::runIn (folder, { "zip", "-q", "-y", "-r", "../toollink.zip", "." }));
    UnZipFile linked (archive ("toollink.zip"));
    EXPECT_TRUE (linked.getStatus().getErrorMessage().contains ("Symbolic link")) << linked.getStatus().getErrorMessage();
    EXPECT_EQ (linked.getNumEntries(), 0);
}

TEST_F (UnZipFileTest, LookupIsExactAndTheEdbFileIsNoArchive)
{
    UnZipFile zip (archive ("case.zip"));
    EXPECT_EQ (zip.getIndexOfFileName ("contents.xml"), 2);
    EXPECT_EQ (zip.getIndexOfFileName ("CONTENTS.XML"), -1);

    UnZipFile edb (archive ("datafile.edb"));
    EXPECT_EQ (edb.getNumEntries(), 0);
    EXPECT_TRUE (edb.getStatus().failed());
    UnZipFile missing (archive ("absent.zip"));
    EXPECT_EQ (missing.getNumEntries(), 0);
    EXPECT_TRUE (missing.getStatus().failed());
}

// Archives refused as a whole when they are opened: no entries, so nothing can be extracted.
TEST_F (UnZipFileTest, HostileArchivesAreRefusedWhenOpened)
{
    struct Case { const char* file; const char* fault; };
    const Case cases[] = {
        { "name0.zip", "Unsafe entry name" },        // ../evil.txt
        { "name1.zip", "Unsafe entry name" },        // a/../../evil.txt
        { "name2.zip", "Unsafe entry name" },        // absolute
        { "name3.zip", "Unsafe entry name" },        // C:/evil.txt
        { "name4.zip", "Unsafe entry name" },        // C:evil.txt
        { "name5.zip", "Unsafe entry name" },        // ..\evil.txt
        { "name6.zip", "Unsafe entry name" },        // a\..\..\evil.txt
        { "name7.zip", "Unsafe entry name" },        // ok/..
        { "symlink.zip", "Symbolic link" },
        { "zip64.zip", "ZIP64" },
        { "descriptor.zip", "sizes in the local header" },
        { "truncated.zip", "no central directory" },
        { "nocentral.zip", "no central directory" },
        { "localsize.zip", "disagree" },             // only the local header lies
        { "storedsizes.zip", "sizes differ" },       // both headers lie about a stored entry
        { "beyond.zip", "runs past" },               // data beyond the end of the file
        { "overlap.zip", "overlap" },                // two records over one entry's bytes
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        UnZipFile zip (archive (c.file));
        EXPECT_TRUE (zip.getStatus().getErrorMessage().contains (c.fault)) << zip.getStatus().getErrorMessage();
        EXPECT_EQ (zip.getNumEntries(), 0);
        EXPECT_EQ (zip.createStreamForEntry (0), nullptr);
        EXPECT_TRUE (zip.uncompressEntry (0, target, true).failed());
    }
    expectNothingWritten();
}

// Archives whose structure holds but whose data does not: the entry fails and leaves nothing.
TEST_F (UnZipFileTest, EntriesWithWrongDataFailAndLeaveNothing)
{
    struct Case { const char* file; const char* fault; };
    const Case cases[] = {
        { "badcrc.zip", "CRC-32 mismatch" },
        { "longer.zip", "shorter than its declared size" },   // claims 100 bytes more than it inflates to
        { "bomb.zip", "does not end at its declared size" },  // inflates far past the 1000 it claims
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        UnZipFile zip (archive (c.file));
        ASSERT_TRUE (zip.getStatus().wasOk()) << zip.getStatus().getErrorMessage();
        ASSERT_EQ (zip.getNumEntries(), 1);
        const auto r = zip.uncompressEntry (0, target, true);
        EXPECT_TRUE (r.getErrorMessage().contains (c.fault)) << r.getErrorMessage();
    }
    expectNothingWritten();

    // The bomb's stream stops at the declared size however far the data would inflate.
    UnZipFile bomb (archive ("bomb.zip"));
    auto stream = bomb.createStreamForEntry (0);
    ASSERT_NE (stream, nullptr);
    juce::MemoryOutputStream sink;
    EXPECT_EQ (sink.writeFromInputStream (*stream, -1), 1000);
}

TEST_F (UnZipFileTest, ExistingFilesAndLinksOnDisk)
{
    UnZipFile zip (archive ("good.zip"));
    const auto present = target.getChildFile ("a.txt");
    ASSERT_TRUE (present.replaceWithText ("present"));
    EXPECT_TRUE (zip.uncompressEntry (0, target, false).wasOk());
    EXPECT_EQ (present.loadFileAsString(), "present");
    EXPECT_TRUE (zip.uncompressEntry (0, target, true).wasOk());
    EXPECT_EQ (present.loadFileAsString(), "hello");

    // A failing entry keeps the file it would have replaced.
    UnZipFile bad (archive ("badcrc.zip"));
    const auto kept = target.getChildFile ("data.bin");
    ASSERT_TRUE (kept.replaceWithText ("kept"));
    EXPECT_TRUE (bad.uncompressEntry (0, target, true).failed());
    EXPECT_EQ (kept.loadFileAsString(), "kept");

    // A folder link inside the target that points elsewhere is not followed.
    const auto outside = juce::File (root.path()).getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());
    const auto other = juce::File (root.path()).getChildFile ("target2");
    ASSERT_TRUE (other.createDirectory());
    ASSERT_TRUE (outside.createSymbolicLink (other.getChildFile ("VANTORM"), true));
    const auto r = zip.uncompressEntry (1, other, true);
    EXPECT_TRUE (r.getErrorMessage().startsWith ("Failed to write to target file: ")) << r.getErrorMessage();
    EXPECT_EQ (ziptest::listTree (outside), juce::StringArray());
}

TEST (UnZipFileNames, SafeNameRules)
{
    struct Case { const char* name; bool safe; };
    const Case cases[] = { { "datafile.edb", true },          { "VANTORM/USBANLZ/a/ANLZ0000.DAT", true },
                           { "folder/", true },               { "a..b/c", true },
                           { "", false },                     { "..", false },
                           { "a/../b", false },               { "/etc/passwd", false },
                           { "C:/x", false },                 { "c:x", false },
                           { "a\\b", false },                 { "a/..", false } };
    for (const auto& c : cases)
        EXPECT_EQ (UnZipFile::isSafeEntryName (c.name), c.safe) << c.name;
}
}
