/*
 * Tests UnZipFile against archives generated by Python scripts. Good archives must list their
 * entries and extract them byte for byte; broken or hostile ones must be refused when opened, or
 * fail for one entry, without leaving anything on disk. The suite builds all fixtures once into a
 * shared temporary folder. Each test copies them into its own root beside an empty target folder,
 * so a test can add archives without touching the shared set. isSafeEntryName is also checked on
 * its own.
 */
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

M32, M16 = 0xffffffff, 0xffff

# Python's own writer: entries forced to ZIP64 (the central records hold the plain sizes).
with zipfile.ZipFile(path('py64.zip'), 'w') as z:
    for n, data, method in (('big.bin', b'small but zip64', zipfile.ZIP_STORED),
                            ('text.txt', b'tunevault ' * 2000, zipfile.ZIP_DEFLATED)):
        info = zipfile.ZipInfo(n, date_time=STAMP)
        info.compress_type = method
        with z.open(info, 'w', force_zip64=True) as f:
            f.write(data)

def x64(*values): return struct.pack('<HH', 1, 8 * len(values)) + struct.pack('<%dQ' % len(values), *values)

def deflated(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()

def z64(name, entries, local=None, central=None, end64=None, locator=None, end=None):
    """Writes a ZIP64 archive by hand: each local header marks both sizes, each central record
    marks both sizes and its offset, the end record marks count, size and offset. local(i, f)
    and central(i, f) change an entry's fields; end64, locator and end override fields of
    those records."""
    body, records = bytearray(), []
    for i, (n, data, method) in enumerate(entries):
        nb = n.encode()
        comp = deflated(data) if method == 8 else data
        e = dict(name=nb, method=method, crc=zlib.crc32(data), usize=len(data), csize=len(comp), offset=len(body))
        f = dict(csize32=M32, usize32=M32, extra=x64(len(data), len(comp)))
        if local: local(i, f)
        body += struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, method, 0x6dae, 0x58b1, e['crc'], f['csize32'],
                            f['usize32'], len(nb), len(f['extra'])) + nb + f['extra'] + comp
        f = dict(csize32=M32, usize32=M32, offset32=M32, disk16=0, extra=x64(len(data), len(comp), e['offset']))
        if central: central(i, f)
        records.append(struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0, method, 0x6dae, 0x58b1, e['crc'],
                                   f['csize32'], f['usize32'], len(nb), len(f['extra']), 0, f['disk16'], 0, 0,
                                   f['offset32']) + nb + f['extra'])
    cd = b''.join(records)
    r = dict(size=44, disk=0, cddisk=0, here=len(entries), count=len(entries), cdsize=len(cd), cdoffset=len(body))
    r.update(end64 or {})
    record_at = len(body) + len(cd)
    rec = struct.pack('<IQHHIIQQQQ', 0x06064b50, r['size'], 45, 45, r['disk'], r['cddisk'], r['here'], r['count'],
                      r['cdsize'], r['cdoffset'])
    l = dict(disk=0, offset=record_at, disks=1)
    l.update(locator or {})
    loc = struct.pack('<IIQI', 0x07064b50, l['disk'], l['offset'], l['disks'])
    d = dict(here=M16, count=M16, cdsize=M32, cdoffset=M32)
    d.update(end or {})
    tail = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, d['here'], d['count'], d['cdsize'], d['cdoffset'], 0)
    open(path(name), 'wb').write(bytes(body) + cd + rec + loc + tail)

payload = bytes(range(256)) * 16
two = [('one.bin', payload, 0), ('two.txt', b'tunevault ' * 500, 8)]
z64('hand64.zip', two)
# The hand-made archive is ZIP64 as Python reads it, so the hostile ones below break one rule each.
with zipfile.ZipFile(path('hand64.zip')) as z:
    assert z.testzip() is None and [i.file_size for i in z.infolist()] == [4096, 5000]
# The end record repeating the true values instead of its markers is just as good, and so is a
# local header repeating its sizes beside a ZIP64 field holding the same (Python's writer
# does that for small entries forced to ZIP64).
z64('repeats.zip', two, end=dict(here=2, count=2),
    local=lambda i, f: f.update(usize32=4096, csize32=4096) if i == 0 else None)

def setter(**values):
    return lambda i, f: f.update(values) if i == 1 else None

z64('locfar.zip', two, locator=dict(offset=1 << 40))
z64('locgarbage.zip', two, locator=dict(offset=0))
z64('locdisks.zip', two, locator=dict(disks=2))
z64('recsize.zip', two, end64=dict(size=60))
z64('countmore.zip', two, end64=dict(here=3, count=3))
z64('countless.zip', two, end64=dict(here=1, count=1))
z64('counthuge.zip', two, end64=dict(here=1 << 62, count=1 << 62))
z64('cdsize.zip', two, end64=dict(cdsize=10))
z64('cdoffset.zip', two, end64=dict(cdoffset=100))
z64('endlies.zip', two, end=dict(here=7, count=7))
z64('nolocator.zip', two, locator=dict(disk=0))
b = bytearray(open(path('nolocator.zip'), 'rb').read())
loc = b.rfind(b'PK\x06\x07')
del b[loc - 56:loc + 20]
open(path('nolocator.zip'), 'wb').write(bytes(b))
# Central records: the extra field missing, short, or longer than the marked fields.
z64('cmissing.zip', two, central=setter(extra=b''))
z64('cshort.zip', two, central=setter(extra=x64(5000, 0)))
z64('cjunk.zip', two, central=setter(extra=x64(5000, 0, 0, 0)))
z64('cunmarked.zip', two, central=lambda i, f: f.update(usize32=len(payload), csize32=len(payload)) if i == 0 else None)
z64('cbroken.zip', two, central=lambda i, f: f.update(extra=f['extra'] + struct.pack('<HH', 0x5455, 40) + b'12345'))
z64('cfaroffset.zip', two, central=lambda i, f: f.update(extra=x64(4096, 4096, 1 << 40)) if i == 0 else None)
z64('chuge.zip', two, central=lambda i, f: f.update(extra=x64(1 << 63, 1 << 63, 0)) if i == 0 else None,
    local=lambda i, f: f.update(extra=x64(1 << 63, 1 << 63)) if i == 0 else None)
z64('cbig.zip', two, central=lambda i, f: f.update(extra=x64(1 << 40, 1 << 40, 0)) if i == 0 else None,
    local=lambda i, f: f.update(extra=x64(1 << 40, 1 << 40)) if i == 0 else None)
z64('cdisk.zip', two, central=lambda i, f: f.update(disk16=M16, extra=struct.pack('<HHQQQI', 1, 28, 4096, 4096, 0, 1)) if i == 0 else None)
# Local headers: the same, and one size marked alone.
z64('lmissing.zip', two, local=setter(extra=b''))
z64('ljunk.zip', two, local=setter(extra=x64(5000, 0, 0)))
z64('lonemarked.zip', two, local=lambda i, f: f.update(usize32=4096, extra=x64(4096)) if i == 0 else None)
z64('lunmarked.zip', two, local=lambda i, f: f.update(usize32=4096, csize32=4096, extra=x64(4097, 4097)) if i == 0 else None)
# Local and central ZIP64 sizes disagree.
z64('disagree.zip', two, local=lambda i, f: f.update(extra=x64(4095, 4095)) if i == 0 else None)
# Data that does not match its ZIP64 sizes: a bomb that inflates past the 1000 bytes it claims,
# and a deflated entry claiming more than it holds.
zeros = b'\0' * (1 << 20)
def claim(n):
    def change(i, f):
        values = list(struct.unpack_from('<%dQ' % ((len(f['extra']) - 4) // 8), f['extra'], 4))
        values[0] = n
        f['extra'] = x64(*values)
    return change
z64('bomb64.zip', [('zeros.bin', zeros, 8)], local=claim(1000), central=claim(1000))
z64('longer64.zip', [('zeros.bin', zeros, 8)], local=claim(len(zeros) + 100), central=claim(len(zeros) + 100))
)PY";

// Python's writer with more entries than the 16-bit count holds, into argv[1]; only the test
// that reads it makes it.
const char* manyMaker = R"PY(
import io, sys, zipfile
many = io.BytesIO() # far quicker than a file for this many tiny entries
with zipfile.ZipFile(many, 'w') as z:
    for i in range(65600):
        z.writestr(zipfile.ZipInfo('e/%05d' % i, date_time=(2024, 5, 17, 13, 45, 30)), b'%d' % i)
open(sys.argv[1], 'wb').write(many.getvalue())
)PY";

// The fixture keeps one suite-wide folder of generated archives and gives each test a fresh root
// containing a copy ("archives") and an empty "target".
class UnZipFileTest : public ::testing::Test
{
protected:
    // The archives are made once for the suite and only read by the tests.
    static void SetUpTestSuite()
    {
        // Held in a static pointer so the folder lives until TearDownTestSuite resets it, after
        // the last test of the suite.
        made = std::make_unique<tvtest::TempFolder>();
        // The script writes every archive into the folder passed as its first argument.
        ASSERT_TRUE (ziptest::runPython (archiveMaker, { juce::String (made->path()) }));
    }
    static void TearDownTestSuite() { made.reset(); }

    void SetUp() override
    {
        // Per-test copies: tests that add archives, such as tool.zip or many.zip, write only into
        // their own root.
        archives = juce::File (root.path()).getChildFile ("archives");
        target = juce::File (root.path()).getChildFile ("target");
        ASSERT_TRUE (juce::File (made->path()).copyDirectoryTo (archives));
        ASSERT_TRUE (target.createDirectory());
    }

    // Inline static, so the suite-wide folder needs no out-of-class definition.
    static inline std::unique_ptr<tvtest::TempFolder> made;

    juce::File archive (const char* name) const { return archives.getChildFile (name); }

    // Extracts every entry; the first failure's text, or empty when all succeeded.
    juce::String extractAll (UnZipFile& zip) const
    {
        // Stops at the first failing entry, so later entries are not attempted. Overwrite is
        // always true here, so files left by an earlier part of the same test are replaced.
        for (int i = 0; i < zip.getNumEntries(); ++i)
            if (auto r = zip.uncompressEntry (i, target, true); r.failed())
                return r.getErrorMessage();
        return {};
    }

    // Nothing but the two fixture folders in the test root, nothing in the target.
    void expectNothingWritten() const
    {
        // Target must stay completely empty.
        EXPECT_EQ (ziptest::listTree (target), juce::StringArray());
        juce::StringArray top;
        // A non-recursive listing of the root: any file written beside archives and target, such
        // as a stray temporary or an escaped entry, shows up here.
        for (const auto& f : juce::File (root.path()).findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            top.add (f.getFileName());
        // A case-sensitive sort, so the expected order is "archives" then "target".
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
    // The folder entry "empty/" counts as one of the three entries.
    ASSERT_EQ (zip.getNumEntries(), 3);
    EXPECT_EQ (zip.getEntry (0)->filename, "a.txt");
    EXPECT_EQ (zip.getEntry (1)->filename, "VANTORM/USBANLZ/P01/0001/ANLZ0000.DAT");
    EXPECT_EQ (zip.getEntry (1)->uncompressedSize, 4096);
    // Indices past the end, and negative ones, give null rather than failing.
    EXPECT_EQ (zip.getEntry (3), nullptr);
    EXPECT_EQ (zip.getEntry (-1), nullptr);

    EXPECT_EQ (extractAll (zip), "");
    EXPECT_EQ (target.getChildFile ("a.txt").loadFileAsString(), "hello");
    const auto nested = target.getChildFile ("VANTORM/USBANLZ/P01/0001/ANLZ0000.DAT");
    juce::MemoryBlock data;
    ASSERT_TRUE (nested.loadFileAsData (data));
    ASSERT_EQ (data.getSize(), 4096u);
    // Byte i of the payload is i mod 256, since the script builds it from repeated runs of 0 to
    // 255.
    for (size_t i = 0; i < data.getSize(); ++i)
        ASSERT_EQ ((uint8_t) data[i], (uint8_t) (i & 255)) << i;
    EXPECT_TRUE (target.getChildFile ("empty").isDirectory());
    // The entry's MS-DOS stamp, as local time, on the written file.
    const auto stamp = nested.getLastModificationTime();
    EXPECT_EQ (stamp.getYear(), 2024);
    // JUCE's getMonth counts from zero, so 4 is one less than the month in the script's stamp.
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
    // repeatedString is static, so the string it is called on contributes nothing: the expected
    // text is exactly 2000 repeats, as in the script.
    EXPECT_EQ (target.getChildFile ("text.txt").loadFileAsString(), juce::String ("tunevault ").repeatedString ("tunevault ", 2000));
    EXPECT_EQ (target.getChildFile ("bin/noise.bin").getSize(), 20000);
}

TEST_F (UnZipFileTest, ArchiveOfTheZipToolIsRead)
{
    // Built inside the copied archives folder, so "../tool.zip" places the tool's archive beside
    // the fixtures, where archive() finds it.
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
    // The match is exact: index 2 is returned although two other names differ only in case or in
    // their folder, and an all-caps query matches none.
    EXPECT_EQ (zip.getIndexOfFileName ("contents.xml"), 2);
    EXPECT_EQ (zip.getIndexOfFileName ("CONTENTS.XML"), -1);

    // Bytes that are not a zip archive, and a file that does not exist, both give a failed status
    // and zero entries.
    UnZipFile edb (archive ("datafile.edb"));
    EXPECT_EQ (edb.getNumEntries(), 0);
    EXPECT_TRUE (edb.getStatus().failed());
    UnZipFile missing (archive ("absent.zip"));
    EXPECT_EQ (missing.getNumEntries(), 0);
    EXPECT_TRUE (missing.getStatus().failed());
}

TEST_F (UnZipFileTest, Zip64ArchivesAreRead)
{
    const auto text = juce::String ("tunevault ").repeatedString ("tunevault ", 2000);
    {
        // Python's entries forced to ZIP64: only the local headers carry the 64-bit sizes.
        UnZipFile zip (archive ("py64.zip"));
        ASSERT_TRUE (zip.getStatus().wasOk()) << zip.getStatus().getErrorMessage();
        ASSERT_EQ (zip.getNumEntries(), 2);
        // The entry's size must be read from the ZIP64 data; 20000 is the length of the text
        // entry.
        EXPECT_EQ (zip.getEntry (1)->uncompressedSize, 20000);
        EXPECT_TRUE (zip.getEntryHolder (1)->compressed);
        EXPECT_EQ (extractAll (zip), "");
        EXPECT_EQ (target.getChildFile ("big.bin").loadFileAsString(), "small but zip64");
        EXPECT_EQ (target.getChildFile ("text.txt").loadFileAsString(), text);
    }
    // By hand: every size and offset marked in the central records, the end record marking
    // (or repeating) the ZIP64 end record's values, a local header marking (or repeating) its
    // sizes.
    for (const auto* name : { "hand64.zip", "repeats.zip" })
    {
        SCOPED_TRACE (name);
        // Each archive extracts into a fresh target, so the second run cannot pass because of
        // files left by the first.
        ASSERT_TRUE (target.deleteRecursively() && target.createDirectory());
        UnZipFile zip (archive (name));
        ASSERT_TRUE (zip.getStatus().wasOk()) << zip.getStatus().getErrorMessage();
        ASSERT_EQ (zip.getNumEntries(), 2);
        // Worked from the script's layout: the second local header follows a 30-byte fixed header,
        // the 7-byte name "one.bin", a 20-byte ZIP64 extra field (a 4-byte header plus two 8-byte
        // sizes) and the 4096 stored bytes.
        EXPECT_EQ (zip.getEntryHolder (1)->headerOffset, 30 + 7 + 20 + 4096);
        EXPECT_EQ (zip.getEntryHolder (1)->uncompressedSize, 5000u);
        EXPECT_EQ (extractAll (zip), "");
        juce::MemoryBlock data;
        ASSERT_TRUE (target.getChildFile ("one.bin").loadFileAsData (data));
        ASSERT_EQ (data.getSize(), 4096u);
        for (size_t i = 0; i < data.getSize(); ++i)
            ASSERT_EQ ((uint8_t) data[i], (uint8_t) (i & 255)) << i;
        EXPECT_EQ (target.getChildFile ("two.txt").loadFileAsString(), juce::String ("tunevault ").repeatedString ("tunevault ", 500));
    }
}

TEST_F (UnZipFileTest, Zip64ArchiveWithMoreEntriesThanTheShortCountHolds)
{
    // Generated here rather than in the suite setup, because only this test reads it.
    ASSERT_TRUE (ziptest::runPython (manyMaker, { archive ("many.zip").getFullPathName() }));
    UnZipFile zip (archive ("many.zip"));
    ASSERT_TRUE (zip.getStatus().wasOk()) << zip.getStatus().getErrorMessage();
    // 65600 is more than 65535, the largest 16-bit count, so the true count must come from the
    // ZIP64 end record.
    ASSERT_EQ (zip.getNumEntries(), 65600);
    for (int i = 0; i < zip.getNumEntries(); ++i)
        ASSERT_EQ (zip.getEntry (i)->filename, "e/" + juce::String (i).paddedLeft ('0', 5)) << i;
    // The first entry, the entry at the 16-bit limit and the last entry.
    for (const int i : { 0, 65535, 65599 })
    {
        ASSERT_TRUE (zip.uncompressEntry (i, target, true).wasOk()) << i;
        // Each entry holds its own index as decimal text.
        EXPECT_EQ (target.getChildFile (zip.getEntry (i)->filename).loadFileAsString(), juce::String (i));
    }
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
        { "descriptor.zip", "sizes in the local header" },
        { "truncated.zip", "no central directory" },
        { "nocentral.zip", "no central directory" },
        { "localsize.zip", "disagree" },             // only the local header lies
        { "storedsizes.zip", "sizes differ" },       // both headers lie about a stored entry
        { "beyond.zip", "runs past" },               // data beyond the end of the file
        { "overlap.zip", "overlap" },                // two records over one entry's bytes
    };
    // Each case must fail at open with a message containing its phrase. With no entries, stream
    // creation and extraction at index 0 must fail as well.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        UnZipFile zip (archive (c.file));
        // A substring match, so only the distinguishing phrase of each message is pinned.
        EXPECT_TRUE (zip.getStatus().getErrorMessage().contains (c.fault)) << zip.getStatus().getErrorMessage();
        EXPECT_EQ (zip.getNumEntries(), 0);
        EXPECT_EQ (zip.createStreamForEntry (0), nullptr);
        EXPECT_TRUE (zip.uncompressEntry (0, target, true).failed());
    }
    // Checked once after all cases, so a file written by any one of them fails the test.
    expectNothingWritten();
}

// ZIP64 records that lie, point elsewhere or hold the wrong fields: refused when opened.
TEST_F (UnZipFileTest, HostileZip64ArchivesAreRefusedWhenOpened)
{
    struct Case { const char* file; const char* fault; };
    const Case cases[] = {
        { "locfar.zip", "does not point at a ZIP64 end record" },     // locator past the end of the file
        { "locgarbage.zip", "does not point at a ZIP64 end record" }, // locator at the first local header
        { "locdisks.zip", "Split archives" },
        { "recsize.zip", "does not end where its locator begins" },
        { "countmore.zip", "lists fewer entries" },
        { "countless.zip", "holds more than the end record lists" },
        { "counthuge.zip", "lists fewer entries" },                   // 2^62 entries: nothing is reserved for them
        { "cdsize.zip", "central directory does not end" },
        { "cdoffset.zip", "central directory does not end" },
        { "endlies.zip", "disagree" },                                // the end record's own count is neither marker nor true
        { "nolocator.zip", "ZIP64 end record is missing" },           // markers with no ZIP64 end record
        { "cmissing.zip", "Bad ZIP64 extra field in the central header" },
        { "cshort.zip", "Bad ZIP64 extra field in the central header" },
        { "cjunk.zip", "Bad ZIP64 extra field in the central header" },
        { "cunmarked.zip", "Bad ZIP64 extra field in the central header" }, // sizes given for unmarked fields
        { "cbroken.zip", "Broken extra field in the central header" }, // a record running past the field
        { "cfaroffset.zip", "outside the archive's data" },
        { "cbig.zip", "runs past" },                                  // 2^40-byte entry in a small file
        { "chuge.zip", "out of range" },                              // 2^63 bytes
        { "cdisk.zip", "Split archives" },                            // the start disk taken from the extra field
        { "lmissing.zip", "Bad ZIP64 extra field in the local header" },
        { "ljunk.zip", "Bad ZIP64 extra field in the local header" },
        { "lonemarked.zip", "Bad ZIP64 extra field in the local header" },
        { "lunmarked.zip", "Bad ZIP64 extra field in the local header" }, // unmarked sizes, other ZIP64 ones
        { "disagree.zip", "Local and central headers disagree" },     // the local ZIP64 sizes one byte short
    };
    // The same pattern as above: a failed status containing the phrase, no entries, and no
    // extraction possible.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        UnZipFile zip (archive (c.file));
        EXPECT_TRUE (zip.getStatus().getErrorMessage().contains (c.fault)) << zip.getStatus().getErrorMessage();
        EXPECT_EQ (zip.getNumEntries(), 0);
        EXPECT_TRUE (zip.uncompressEntry (0, target, true).failed());
    }
    // None of the ZIP64 cases may have written anything into target or the root.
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
        { "longer64.zip", "shorter than its declared size" }, // the same with ZIP64 sizes
        { "bomb64.zip", "does not end at its declared size" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        UnZipFile zip (archive (c.file));
        // These archives open normally; the problem appears only while the data is being
        // decompressed.
        ASSERT_TRUE (zip.getStatus().wasOk()) << zip.getStatus().getErrorMessage();
        ASSERT_EQ (zip.getNumEntries(), 1);
        const auto r = zip.uncompressEntry (0, target, true);
        // Every one of these must fail during uncompressEntry, with the stated phrase in its
        // message.
        EXPECT_TRUE (r.getErrorMessage().contains (c.fault)) << r.getErrorMessage();
    }
    // A failed entry must leave no partial or temporary file behind.
    expectNothingWritten();

    // A bomb's stream stops at the declared size however far the data would inflate.
    for (const auto* name : { "bomb.zip", "bomb64.zip" })
    {
        UnZipFile bomb (archive (name));
        auto stream = bomb.createStreamForEntry (0);
        ASSERT_NE (stream, nullptr) << name;
        juce::MemoryOutputStream sink;
        // An argument of -1 reads to the end of the stream. Exactly the 1000 declared bytes come
        // out, although the data inflates to 8 MB and 1 MB respectively.
        EXPECT_EQ (sink.writeFromInputStream (*stream, -1), 1000) << name;
    }
}

TEST_F (UnZipFileTest, ExistingFilesAndLinksOnDisk)
{
    UnZipFile zip (archive ("good.zip"));
    const auto present = target.getChildFile ("a.txt");
    ASSERT_TRUE (present.replaceWithText ("present"));
    // With overwrite false, an existing file is left as it was and the call still reports success.
    EXPECT_TRUE (zip.uncompressEntry (0, target, false).wasOk());
    EXPECT_EQ (present.loadFileAsString(), "present");
    EXPECT_TRUE (zip.uncompressEntry (0, target, true).wasOk());
    EXPECT_EQ (present.loadFileAsString(), "hello");

    // A failing entry keeps the file it would have replaced.
    UnZipFile bad (archive ("badcrc.zip"));
    const auto kept = target.getChildFile ("data.bin");
    ASSERT_TRUE (kept.replaceWithText ("kept"));
    // The CRC check fails, and the existing file must still hold its old text afterwards.
    EXPECT_TRUE (bad.uncompressEntry (0, target, true).failed());
    EXPECT_EQ (kept.loadFileAsString(), "kept");

    // A folder link inside the target that points elsewhere is not followed.
    const auto outside = juce::File (root.path()).getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());
    const auto other = juce::File (root.path()).getChildFile ("target2");
    ASSERT_TRUE (other.createDirectory());
    // The entry's first folder inside target2 is a link to outside, so extracting entry 1 would
    // write through that link.
    ASSERT_TRUE (outside.createSymbolicLink (other.getChildFile ("VANTORM"), true));
    const auto r = zip.uncompressEntry (1, other, true);
    // The attempt is reported as a write failure, and nothing appears in the folder the link
    // points to.
    EXPECT_TRUE (r.getErrorMessage().startsWith ("Failed to write to target file: ")) << r.getErrorMessage();
    EXPECT_EQ (ziptest::listTree (outside), juce::StringArray());
}

// Accepted: relative names, a trailing slash for folders, and dots inside a segment. Rejected: an
// empty name, a ".." segment in any position, absolute paths, drive letters with or without a
// slash, and backslash separators.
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
