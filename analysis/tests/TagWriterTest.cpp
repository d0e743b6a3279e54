// Tag writing and pending tag edits, over audio files made here (sox, lame, ffmpeg) and tagged
// by python3-mutagen where a fixture needs tags before the edit. What the writer stores is read
// back by mutagen (and, for RIFF INFO, a plain chunk walk) as well as by TagFile.
#include "analysis/tags/EditableMetadataManager.h"
#include "analysis/tags/TagFile.h"
#include "analysis/tags/TagWriter.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{
// argv[1]: folder. Makes the plain audio files and the tagged ones the edge cases start from.
const char* const MAKE_SCRIPT = R"PY(
import os, struct, subprocess, sys
from mutagen.id3 import ID3, TIT2, TPE1, TCON, COMM, APIC
from mutagen.mp4 import MP4, MP4Cover
d = sys.argv[1]
def run(*a): subprocess.run(a, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
def p(n): return os.path.join(d, n)
run('sox', '-n', '-r', '44100', '-c', '2', '-b', '16', p('plain.wav'), 'synth', '1', 'sine', '440')
run('lame', '--quiet', '-b', '128', p('plain.wav'), p('plain.mp3'))
run('ffmpeg', '-y', '-i', p('plain.wav'), '-c:a', 'aac', '-b:a', '96k', p('plain.m4a'))
run('sox', p('plain.wav'), p('plain.flac'))
run('sox', p('plain.wav'), p('plain.aiff'))
run('ffmpeg', '-y', '-f', 'lavfi', '-i', 'color=red:s=16x12', '-frames:v', '1', p('cover.jpg'))
run('ffmpeg', '-y', '-f', 'lavfi', '-i', 'color=blue:s=8x8', '-frames:v', '1', p('cover.png'))
run('ffmpeg', '-y', '-f', 'lavfi', '-i', 'color=green:s=8x8', '-frames:v', '1', p('cover.gif'))
png = open(p('cover.png'), 'rb').read(); gif = open(p('cover.gif'), 'rb').read()

def mp3(name, frames, v1=None):
    run('cp', p('plain.mp3'), p(name))
    t = ID3()
    for fr in frames: t.add(fr)
    t.save(p(name), v2_version=3)
    if v1:
        with open(p(name), 'ab') as f:
            def fld(s, n): return s.encode('latin-1').ljust(n, b'\0')
            f.write(b'TAG' + fld(v1, 30) + fld('V1 Artist', 30) + fld('V1 Album', 30) + b'2001' + fld('', 28) + b'\0\x05\x0d')
mp3('numeric_genre.mp3', [TIT2(encoding=0, text='g'), TCON(encoding=0, text='(13)')])
mp3('described_comment.mp3', [COMM(encoding=0, lang='deu', desc='iTunNORM', text='keep me')])
mp3('png_front.mp3', [APIC(encoding=0, mime='image/png', type=3, desc='old', data=png)])
mp3('back_only.mp3', [APIC(encoding=0, mime='image/png', type=4, desc='back', data=png)])
mp3('with_v1.mp3', [TIT2(encoding=1, text='V2 Title')], v1='V1 Title')
run('cp', p('plain.m4a'), p('gif_png.m4a'))
m = MP4(p('gif_png.m4a'))
m['covr'] = [MP4Cover(gif, imageformat=12), MP4Cover(png, imageformat=MP4Cover.FORMAT_PNG)]
m.save()
# An ID3v2.2 tag by hand: a PIC front cover in the old 3-letter form, no newer frames.
def v22_frame(fid, body): return fid + struct.pack('>I', len(body))[1:] + body
v22 = v22_frame(b'TT2', b'\0Old') + v22_frame(b'PIC', b'\0PNG\x03old cover\0' + png)
size = len(v22)
with open(p('v22.mp3'), 'wb') as f:
    f.write(b'ID3\x02\x00\x00' + bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F]) + v22 + open(p('plain.mp3'), 'rb').read())
)PY";

// argv[1]: one file. Prints what mutagen (or, for WAV, a walk of the RIFF INFO chunk) sees.
const char* const READ_SCRIPT = R"PY(
import hashlib, json, struct, sys
import mutagen
from mutagen.id3 import ID3
from mutagen.mp4 import MP4
path = sys.argv[1]
out = {}
def pic(data): return hashlib.sha1(data).hexdigest()
def id3(tags):
    if tags is None: return
    for k in ('TIT2', 'TPE1', 'TALB', 'TCON', 'TPE2', 'TCOM', 'TEXT', 'TPE4', 'TPUB', 'TOPE', 'TKEY', 'TIT3', 'TRCK'):
        if k in tags: out[k] = str(tags[k].text[0])
    for k in ('TDRC', 'TYER'):
        if k in tags: out['year'] = str(tags[k].text[0])
    out['COMM'] = [[c.desc, c.lang, str(c.text[0]) if c.text else ''] for c in tags.getall('COMM')]
    out['APIC'] = [[a.mime, int(a.type), a.desc, pic(a.data)] for a in tags.getall('APIC')]
    out['version'] = tags.version[1]
if path.endswith('.mp3'):
    try: id3(ID3(path, load_v1=False))
    except Exception: pass
    with open(path, 'rb') as f:
        f.seek(-128, 2); t = f.read(128)
    if t[:3] == b'TAG': out['v1title'] = t[3:33].rstrip(b'\0').decode('latin-1')
elif path.endswith('.aiff'):
    id3(mutagen.File(path).tags)
elif path.endswith('.m4a'):
    m = MP4(path)
    for k in ('\xa9nam', '\xa9ART', '\xa9alb', '\xa9gen', '\xa9cmt', '\xa9day', 'aART', '\xa9wrt', '\xa9lyr'):
        if k in m: out[k] = str(m[k][0])
    if 'trkn' in m: out['trkn'] = m['trkn'][0][0]
    # mutagen reports every cover that is not PNG as JPEG, so the data atoms' types are read
    # from the file itself.
    b = open(path, 'rb').read(); at = b.find(b'covr'); covr = []
    if at >= 4:
        end = at - 4 + struct.unpack('>I', b[at-4:at])[0]; q = at + 4
        while q + 16 <= end:
            size = struct.unpack('>I', b[q:q+4])[0]
            if size < 16 or b[q+4:q+8] != b'data': break
            covr.append([struct.unpack('>I', b[q+8:q+12])[0] & 0xFFFFFF, pic(b[q+16:q+size])])
            q += size
    out['covr'] = covr
elif path.endswith('.flac'):
    fl = mutagen.File(path)
    out['vorbis'] = {k: v for k, v in fl.tags.items()} if fl.tags else {}
elif path.endswith('.wav'):
    b = open(path, 'rb').read(); at = 12; info = {}
    while at + 8 <= len(b):
        cid, size = b[at:at+4], struct.unpack('<I', b[at+4:at+8])[0]
        if cid == b'LIST' and b[at+8:at+12] == b'INFO':
            q = at + 12
            while q + 8 <= at + 8 + size:
                sid, ssize = b[q:q+4].decode('latin-1'), struct.unpack('<I', b[q+4:q+8])[0]
                info[sid] = b[q+8:q+8+ssize].rstrip(b'\0').decode('utf-8')
                q += 8 + ssize + (ssize & 1)
        at += 8 + size + (size & 1)
    out['info'] = info
    w = mutagen.File(path)
    out['hasId3'] = w is not None and w.tags is not None and len(w.tags) > 0
print(json.dumps(out))
)PY";

std::string runCommand (const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen (command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread (buf, 1, sizeof (buf), pipe)) > 0)
        out.append (buf, n);
    EXPECT_EQ (::pclose (pipe), 0) << command;
    return out;
}

juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

juce::MemoryBlock bytesOf (const std::string& path)
{
    juce::MemoryBlock b;
    juce::File (path).loadFileAsData (b);
    return b;
}

/** The names in folder other than the fixtures, i.e. temporary copies left behind. */
juce::StringArray strayFiles (const std::string& folder, const juce::StringArray& known)
{
    juce::StringArray stray;
    for (const auto& f : juce::File (folder).findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        if (! known.contains (f.getFileName()))
            stray.add (f.getFileName());
    return stray;
}

class TagWriting : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        fixtures = new tvtest::TempFolder();
        std::ofstream (fixtures->file ("make.py")) << MAKE_SCRIPT;
        std::ofstream (fixtures->file ("read.py")) << READ_SCRIPT;
        runCommand ("/usr/bin/python3 " + fixtures->file ("make.py") + " " + fixtures->path());
    }
    static void TearDownTestSuite() { delete fixtures; }

    /** A fresh copy of a fixture in this test's own folder. */
    std::string copyOf (const char* fixture, const char* as = nullptr)
    {
        const auto to = work.file (as != nullptr ? as : fixture);
        juce::File (fixtures->file (fixture)).copyFileTo (juce::File (to));
        return to;
    }
    static std::string fixture (const char* name) { return fixtures->file (name); }
    static juce::var mutagen (const std::string& path)
    {
        return juce::JSON::parse (juce::String::fromUTF8 (
            runCommand ("/usr/bin/python3 " + fixtures->file ("read.py") + " '" + path + "'").c_str()));
    }
    /** The SHA-1 the reader script prints for picture bytes. */
    static juce::String sha1Of (const juce::MemoryBlock& b)
    {
        const auto f = juce::File (fixtures->file ("sha.bin"));
        f.replaceWithData (b.getData(), b.getSize());
        return juce::String (runCommand ("sha1sum '" + f.getFullPathName().toStdString() + "'")).upToFirstOccurrenceOf (" ", false, false);
    }
    static juce::MemoryBlock coverJpeg()
    {
        return TagWriter::encodeJpeg (juce::ImageFileFormat::loadFrom (juce::File (fixture ("cover.jpg"))));
    }

    static tvtest::TempFolder* fixtures;
    tvtest::TempFolder work;
};
tvtest::TempFolder* TagWriting::fixtures = nullptr;

const juce::String kTitle = utf8 ("T\xc3\xaftle \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac");

void setEveryField (TagWriter& w, const std::string& coverPath)
{
    w.setTitle (kTitle);
    w.setArtist ("Artist A");
    w.setAlbum ("Album A");
    w.setGenre ("House");
    w.setComment ("A comment");
    w.setAlbumArtist ("Album Artist");
    w.setComposer ("Composer C");
    w.setLyricist ("Lyricist L");
    w.setRemixer ("Remixer R");
    w.setLabel ("Label L");
    w.setOriginalArtist ("Original O");
    w.setKey ("8A");
    w.setMixName ("Extended Mix");
    w.setYear (2019);
    w.setTrackNumber (7);
    w.setArtworkFromFile (juce::File (coverPath), "Front");
}
}

// Every field kind into every format, read back by the independent reader and by TagFile.
TEST_F (TagWriting, EveryFieldKindLandsWhereTheFormatKeepsIt)
{
    const auto jpegSha = sha1Of (coverJpeg());
    for (const char* name : { "plain.mp3", "plain.aiff" })
    {
        SCOPED_TRACE (name);
        const auto path = copyOf (name);
        {
            TagWriter w (path);
            ASSERT_TRUE (w.isOpen());
            setEveryField (w, fixture ("cover.jpg"));
            EXPECT_TRUE (w.save (3));
        }
        const auto m = mutagen (path);
        // MP3 tags are saved as the version asked for; AIFF files as TagLib saves them.
        EXPECT_EQ ((int) m["version"], juce::String (name).endsWith (".mp3") ? 3 : 4);
        EXPECT_EQ (m["TIT2"].toString(), kTitle);
        const std::pair<const char*, const char*> texts[] = { { "TPE1", "Artist A" }, { "TALB", "Album A" }, { "TCON", "House" }, { "TPE2", "Album Artist" }, { "TCOM", "Composer C" }, { "TEXT", "Lyricist L" }, { "TPE4", "Remixer R" }, { "TPUB", "Label L" }, { "TOPE", "Original O" }, { "TKEY", "8A" }, { "TIT3", "Extended Mix" }, { "TRCK", "7" }, { "year", "2019" } };
        for (auto [frame, value] : texts)
            EXPECT_EQ (m[frame].toString(), juce::String (value)) << frame;
        ASSERT_EQ (m["COMM"].size(), 1);
        EXPECT_EQ (m["COMM"][0][0].toString(), "");
        EXPECT_EQ (m["COMM"][0][1].toString(), "eng");
        EXPECT_EQ (m["COMM"][0][2].toString(), "A comment");
        ASSERT_EQ (m["APIC"].size(), 1);
        EXPECT_EQ (m["APIC"][0][0].toString(), "image/jpeg");
        EXPECT_EQ ((int) m["APIC"][0][1], 3);
        EXPECT_EQ (m["APIC"][0][2].toString(), "Front");
        EXPECT_EQ (m["APIC"][0][3].toString(), jpegSha);

        TagFile t (path);
        EXPECT_EQ (t.getTitle(), kTitle);
        EXPECT_EQ (t.getComment(), "A comment");
        EXPECT_EQ (t.getKey(), "8A");
        EXPECT_EQ (t.getMixName(), "Extended Mix");
        EXPECT_EQ (t.getYear(), 2019);
        EXPECT_EQ (t.getTrackNumber(), 7);
        const void* data = nullptr;
        size_t length = 0;
        juce::String format, description;
        t.readArtwork (&data, &length, &format, &description);
        EXPECT_EQ (format, "jpeg");
        EXPECT_EQ (description, "Front");
        EXPECT_EQ (juce::MemoryBlock (data, length), coverJpeg());
    }

    {
        const auto path = copyOf ("plain.m4a");
        {
            TagWriter w (path);
            setEveryField (w, fixture ("cover.jpg"));
            EXPECT_TRUE (w.save (3));
        }
        const auto m = mutagen (path);
        const std::pair<const char*, const char*> items[] = { { "\xc2\xa9nam", nullptr }, { "\xc2\xa9"
                                                                                            "ART",
                                                                                            "Artist A" },
                                                              { "\xc2\xa9"
                                                                "alb",
                                                                "Album A" },
                                                              { "\xc2\xa9gen", "House" },
                                                              { "\xc2\xa9"
                                                                "cmt",
                                                                "A comment" },
                                                              { "\xc2\xa9"
                                                                "day",
                                                                "2019" },
                                                              { "aART", "Album Artist" },
                                                              { "\xc2\xa9wrt", "Composer C" },
                                                              { "\xc2\xa9lyr", "Lyricist L" } };
        for (auto [item, value] : items)
            EXPECT_EQ (m[juce::Identifier (utf8 (item))].toString(), value != nullptr ? juce::String (value) : kTitle) << item;
        EXPECT_EQ ((int) m["trkn"], 7);
        ASSERT_EQ (m["covr"].size(), 1);
        EXPECT_EQ ((int) m["covr"][0][0], 13);
        EXPECT_EQ (m["covr"][0][1].toString(), jpegSha);
        TagFile t (path);
        EXPECT_EQ (t.getTitle(), kTitle);
        EXPECT_EQ (t.getLyricist(), "Lyricist L");
        EXPECT_EQ (t.getKey(), ""); // MP4 files get no key, remixer, label, original artist or mix name
        EXPECT_EQ (t.getOriginalArtist(), "");
    }

    {
        const auto path = copyOf ("plain.wav");
        {
            TagWriter w (path);
            setEveryField (w, fixture ("cover.jpg"));
            EXPECT_TRUE (w.save (3));
        }
        tvtest::saveArtifact (path);
        const auto m = mutagen (path);
        const auto info = m["info"];
        const std::pair<const char*, juce::String> chunks[] = { { "INAM", kTitle }, { "IART", "Artist A" }, { "IPRD", "Album A" }, { "IGNR", "House" }, { "ICMT", "A comment" }, { "ICRD", "2019" }, { "IPRT", "7" } };
        for (const auto& [id, value] : chunks)
            EXPECT_EQ (info[id].toString(), value) << id;
        EXPECT_FALSE ((bool) m["hasId3"]); // the extended fields and the cover have no place in a WAV
        TagFile t (path);
        EXPECT_EQ (t.getTitle(), kTitle);
        EXPECT_EQ (t.getTrackNumber(), 7);
        EXPECT_EQ (t.getAlbumArtist(), "");
    }

    {
        // FLAC files are read but never written.
        const auto path = copyOf ("plain.flac");
        {
            TagWriter w (path);
            setEveryField (w, fixture ("cover.jpg"));
            EXPECT_FALSE (w.save (3));
        }
        EXPECT_EQ (bytesOf (path), bytesOf (fixture ("plain.flac")));
    }
    EXPECT_EQ (strayFiles (work.path(), { "plain.mp3", "plain.aiff", "plain.m4a", "plain.wav", "plain.flac" }), juce::StringArray());
}

TEST_F (TagWriting, Id3FramesAreReusedOrAddedAsFound)
{
    {
        // A numeric genre reference comes back as its name, with nothing set.
        const auto path = copyOf ("numeric_genre.mp3");
        TagWriter (path).save (3);
        EXPECT_EQ (mutagen (path)["TCON"].toString(), "Pop");
    }
    {
        // A comment with a description is kept; the edit goes into a new one without.
        const auto path = copyOf ("described_comment.mp3");
        {
            TagWriter w (path);
            w.setComment ("new");
            w.save (3);
        }
        const auto comm = mutagen (path)["COMM"];
        ASSERT_EQ (comm.size(), 2);
        EXPECT_EQ (comm[0][2].toString(), "keep me");
        EXPECT_EQ (comm[1][0].toString(), "");
        EXPECT_EQ (comm[1][1].toString(), "eng");
        EXPECT_EQ (comm[1][2].toString(), "new");
        EXPECT_EQ (TagFile (path).getComment(), "new");
    }
    {
        // An ID3v1 tag is left as it was; only the ID3v2 tag is saved.
        const auto path = copyOf ("with_v1.mp3");
        {
            TagWriter w (path);
            w.setTitle ("New Title");
            w.save (3);
        }
        const auto m = mutagen (path);
        EXPECT_EQ (m["TIT2"].toString(), "New Title");
        EXPECT_EQ (m["v1title"].toString(), "V1 Title");
    }
}

TEST_F (TagWriting, FrontCoverIsReplacedAddedOrRemoved)
{
    const auto jpegSha = sha1Of (coverJpeg());
    const auto pngSha = sha1Of (bytesOf (fixture ("cover.png")));
    struct Case
    {
        const char* fixture;
        int apicFrames; // after the new cover is set
        int frontIndex;
    };
    // A PNG front cover becomes the new JPEG; a back cover alone gets a front cover beside it; an
    // ID3v2.2 picture is turned into a real APIC frame first, then replaced.
    for (const Case c : { Case { "png_front.mp3", 1, 0 }, Case { "back_only.mp3", 2, 1 }, Case { "v22.mp3", 1, 0 } })
    {
        SCOPED_TRACE (c.fixture);
        const auto path = copyOf (c.fixture);
        {
            TagWriter w (path);
            w.setArtworkFromFile (juce::File (fixture ("cover.jpg")), "tunevault");
            w.save (3);
        }
        const auto apic = mutagen (path)["APIC"];
        ASSERT_EQ (apic.size(), c.apicFrames);
        EXPECT_EQ (apic[c.frontIndex][0].toString(), "image/jpeg");
        EXPECT_EQ ((int) apic[c.frontIndex][1], 3);
        EXPECT_EQ (apic[c.frontIndex][2].toString(), "tunevault");
        EXPECT_EQ (apic[c.frontIndex][3].toString(), jpegSha);
        if (c.apicFrames == 2)
            EXPECT_EQ ((int) apic[0][1], 4);
    }
    {
        // A GIF image file is stored as a JPEG cover like any other.
        const auto path = copyOf ("plain.mp3");
        {
            TagWriter w (path);
            w.setArtworkFromFile (juce::File (fixture ("cover.gif")), "gif");
            w.save (3);
        }
        const auto apic = mutagen (path)["APIC"];
        ASSERT_EQ (apic.size(), 1);
        EXPECT_EQ (apic[0][0].toString(), "image/jpeg");
        EXPECT_EQ (apic[0][3].toString(),
                   sha1Of (TagWriter::encodeJpeg (juce::ImageFileFormat::loadFrom (juce::File (fixture ("cover.gif"))))));
    }
    {
        // Removal hands the removed picture back.
        const auto path = copyOf ("png_front.mp3");
        ArtworkBlob removed;
        {
            TagWriter w (path);
            w.setArtwork ({}, {}, removed);
            w.save (3);
        }
        EXPECT_EQ (mutagen (path)["APIC"].size(), 0);
        EXPECT_EQ (removed.format, "png");
        EXPECT_EQ (juce::MemoryBlock (removed.data.get(), removed.size), bytesOf (fixture ("cover.png")));
    }
    {
        // MP4: the GIF is not a front cover, so removal takes the PNG after it.
        const auto path = copyOf ("gif_png.m4a");
        ArtworkBlob removed;
        {
            TagWriter w (path);
            w.setArtwork ({}, {}, removed);
            w.save (3);
        }
        const auto covr = mutagen (path)["covr"];
        ASSERT_EQ (covr.size(), 1);
        EXPECT_EQ ((int) covr[0][0], 12);
        EXPECT_EQ (removed.format, "png");
        EXPECT_EQ (sha1Of (juce::MemoryBlock (removed.data.get(), removed.size)), pngSha);
    }
    {
        // A missing image file changes nothing, nor does a picture that claims more pixels than
        // may be decoded; a file that is no image removes the cover.
        const auto path = copyOf ("png_front.mp3");
        const uint8_t hugePng[] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                    0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20, 8, 6, 0, 0, 0, 0, 0, 0, 0 };
        juce::File (work.file ("huge.png")).replaceWithData (hugePng, sizeof (hugePng));
        for (const char* image : { "missing.jpg", "huge.png" })
        {
            TagWriter w (path);
            w.setArtworkFromFile (juce::File (work.file (image)), "x");
            w.save (3);
        }
        EXPECT_EQ (mutagen (path)["APIC"].size(), 1);
        juce::File (work.file ("junk.jpg")).replaceWithText ("not a picture");
        {
            TagWriter w (path);
            w.setArtworkFromFile (juce::File (work.file ("junk.jpg")), "x");
            w.save (3);
        }
        EXPECT_EQ (mutagen (path)["APIC"].size(), 0);
    }
}

// A save that cannot finish leaves the file byte for byte as it was, and no copy behind.
TEST_F (TagWriting, FailedSaveLeavesTheFileUntouched)
{
    const auto original = bytesOf (fixture ("plain.mp3"));
    {
        const auto path = copyOf ("plain.mp3", "readonly.mp3");
        ::chmod (path.c_str(), 0444);
        TagWriter w (path);
        w.setTitle ("x");
        EXPECT_FALSE (w.save (3));
        EXPECT_EQ (bytesOf (path), original);
    }
    {
        // The file goes while the writer has it open: it is not brought back.
        const auto path = copyOf ("plain.mp3", "vanishing.mp3");
        TagWriter w (path);
        w.setTitle ("x");
        ::unlink (path.c_str());
        EXPECT_FALSE (w.save (3));
        EXPECT_FALSE (juce::File (path).exists());
    }
    {
        // Another file put in its place meanwhile is not overwritten.
        const auto path = copyOf ("plain.mp3", "replaced.mp3");
        TagWriter w (path);
        w.setTitle ("x");
        ::unlink (path.c_str());
        juce::File (fixture ("plain.mp3")).copyFileTo (juce::File (path));
        EXPECT_FALSE (w.save (3));
        EXPECT_EQ (bytesOf (path), original);
    }
    {
        // A full disk, made by a file-size limit just above the file: the copy fits, the tag
        // with its picture does not, and the writes that fall short are noticed.
        const auto path = copyOf ("plain.mp3", "full.mp3");
        auto* oldHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit old {};
        ::getrlimit (RLIMIT_FSIZE, &old);
        {
            TagWriter w (path);
            w.setTitle ("x");
            w.setArtworkFromFile (juce::File (fixture ("cover.jpg")), "big");
            rlimit limit = old;
            limit.rlim_cur = (rlim_t) original.getSize() + 64;
            ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limit), 0);
            const bool saved = w.save (3);
            ::setrlimit (RLIMIT_FSIZE, &old);
            EXPECT_FALSE (saved);
        }
        std::signal (SIGXFSZ, oldHandler);
        EXPECT_EQ (bytesOf (path), original);
    }
    EXPECT_EQ (strayFiles (work.path(), { "readonly.mp3", "replaced.mp3", "full.mp3" }), juce::StringArray());
}

namespace
{
using analyzer::EditableMetadataManager;
using analyzer::EditableMetadataRecord;
using Item = EditableMetadataRecord::Item;

EditableMetadataRecord editOf (const std::string& path, std::initializer_list<std::pair<Item, const char*>> texts)
{
    EditableMetadataRecord r (path);
    for (auto [item, value] : texts)
        r.setText (item, value);
    return r;
}

/** The changed bits of the pending edit of path, or -1 when there is none. */
int pendingBits (EditableMetadataManager& m, const std::string& path)
{
    EditableMetadataRecord r;
    return m.findRecord (path, r) ? r.changedBits.getBitRangeAsInt (0, 16) : -1;
}
}

TEST_F (TagWriting, EditThatVerifiesLeavesNothingPending)
{
    EditableMetadataManager manager;
    const auto path = copyOf ("plain.mp3");
    auto edit = editOf (path, { { Item::TITLE, "Edited" },
                                { Item::ARTIST, "Someone" },
                                { Item::KEY, "11B" },
                                { Item::LYRICIST, "Words" } });
    edit.setText (Item::PICTURE, fixture ("cover.jpg"));
    edit.setNumber (Item::YEAR, 1999);
    edit.setNumber (Item::TRACK_NUMBER, 3);
    manager.apply (edit);
    EXPECT_EQ (manager.pendingCount(), 0);
    const auto m = mutagen (path);
    EXPECT_EQ (m["TIT2"].toString(), "Edited");
    EXPECT_EQ (m["TPE1"].toString(), "Someone");
    EXPECT_EQ (m["TKEY"].toString(), "11B");
    EXPECT_EQ (m["TEXT"].toString(), "Words");
    EXPECT_EQ (m["year"].toString(), "1999");
    EXPECT_EQ (m["APIC"][0][2].toString(), "tunevault");

    // The same values again: one write, done. Then the cover removed, and removed once more
    // from a file that has none: both complete.
    manager.apply (edit);
    EXPECT_EQ (manager.pendingCount(), 0);
    for (int i = 0; i < 2; ++i)
    {
        manager.apply (editOf (path, { { Item::PICTURE, "" } }));
        EXPECT_EQ (manager.pendingCount(), 0);
        EXPECT_EQ (mutagen (path)["APIC"].size(), 0);
    }
}

// The check by reading back catches values that did not stick, and only those stay pending.
TEST_F (TagWriting, ValuesTheFileDoesNotHoldStayPending)
{
    EditableMetadataManager manager;
    const auto wav = copyOf ("plain.wav");
    manager.apply (editOf (wav, { { Item::TITLE, "Wave" }, { Item::ALBUM_ARTIST, "No place for me" } }));
    EXPECT_EQ (pendingBits (manager, wav), 1 << Item::ALBUM_ARTIST);
    EXPECT_EQ (TagFile (wav).getTitle(), "Wave");
    tvtest::saveArtifact (wav);

    const auto m4a = copyOf ("plain.m4a");
    manager.apply (editOf (m4a, { { Item::KEY, "1A" }, { Item::COMPOSER, "Comp" } }));
    EXPECT_EQ (pendingBits (manager, m4a), 1 << Item::KEY);

    const auto flac = copyOf ("plain.flac");
    manager.apply (editOf (flac, { { Item::TITLE, "Flac" } }));
    EXPECT_EQ (pendingBits (manager, flac), 1 << Item::TITLE);
    EXPECT_EQ (bytesOf (flac), bytesOf (fixture ("plain.flac")));

    // Clearing the ID3v2 title of an MP3 whose ID3v1 tag still names one: reading falls back on
    // the ID3v1 value, so the edit stays pending.
    const auto v1 = copyOf ("with_v1.mp3");
    manager.apply (editOf (v1, { { Item::TITLE, "" } }));
    EXPECT_EQ (pendingBits (manager, v1), 1 << Item::TITLE);
    EXPECT_EQ (mutagen (v1)["TIT2"].toString(), "");
    EXPECT_EQ (manager.pendingCount(), 4);

    // A later edit of the same file merges into its pending record.
    manager.apply (editOf (wav, { { Item::ARTIST, "Artist" } }));
    EXPECT_EQ (manager.pendingCount(), 4);
    EXPECT_EQ (pendingBits (manager, wav), 1 << Item::ALBUM_ARTIST);
    EXPECT_EQ (TagFile (wav).getArtist(), "Artist");
}

// A read-only or missing file keeps the edit pending; it is written at the next edit of the
// file, at a deck's load or unload of it, or at shutdown.
TEST_F (TagWriting, PendingEditsAreRetried)
{
    const auto original = bytesOf (fixture ("plain.mp3"));
    auto manager = std::make_unique<EditableMetadataManager>();
    const auto locked = copyOf ("plain.mp3", "locked.mp3");
    ::chmod (locked.c_str(), 0444);
    manager->apply (editOf (locked, { { Item::TITLE, "First" } }));
    manager->apply (editOf (locked, { { Item::ARTIST, "Second" } }));
    EXPECT_EQ (manager->pendingCount(), 1);
    EXPECT_EQ (pendingBits (*manager, locked), (1 << Item::TITLE) | (1 << Item::ARTIST));
    EXPECT_EQ (bytesOf (locked), original);

    // Writable again: the next edit carries all three values in one write.
    ::chmod (locked.c_str(), 0644);
    manager->apply (editOf (locked, { { Item::COMMENT, "Third" } }));
    EXPECT_EQ (manager->pendingCount(), 0);
    auto m = mutagen (locked);
    EXPECT_EQ (m["TIT2"].toString(), "First");
    EXPECT_EQ (m["TPE1"].toString(), "Second");
    EXPECT_EQ (m["COMM"][0][2].toString(), "Third");

    // Deck load: the file is back where it was.
    const auto missing = work.file ("later.mp3");
    manager->apply (editOf (missing, { { Item::ALBUM, "Loaded" } }));
    EXPECT_EQ (pendingBits (*manager, missing), 1 << Item::ALBUM);
    manager->applyToTags (missing);
    EXPECT_EQ (pendingBits (*manager, missing), 1 << Item::ALBUM);
    juce::File (fixture ("plain.mp3")).copyFileTo (juce::File (missing));
    manager->applyToTags (work.file ("other.mp3"));
    EXPECT_EQ (manager->pendingCount(), 1);
    manager->applyToTags (missing);
    EXPECT_EQ (manager->pendingCount(), 0);
    EXPECT_EQ (mutagen (missing)["TALB"].toString(), "Loaded");

    // Shutdown writes what is still pending once more.
    const auto atExit = work.file ("exit.mp3");
    manager->apply (editOf (atExit, { { Item::GENRE, "Dub" } }));
    EXPECT_EQ (manager->pendingCount(), 1);
    juce::File (fixture ("plain.mp3")).copyFileTo (juce::File (atExit));
    manager.reset();
    EXPECT_EQ (mutagen (atExit)["TCON"].toString(), "Dub");
}

TEST_F (TagWriting, PendingEditsAreFoundByTheirExactPath)
{
    EditableMetadataManager manager;
    const auto path = work.file ("Gone.mp3"); // never created, so the edit stays pending
    manager.apply (editOf (path, { { Item::TITLE, "t" } }));
    EditableMetadataRecord found;
    EXPECT_TRUE (manager.findRecord (juce::String (path).replaceCharacter ('/', '\\'), found));
    EXPECT_EQ (found.getFilePath(), juce::String (path));
    EXPECT_FALSE (manager.findRecord (work.file ("gone.mp3"), found)); // names differ in case only
    EXPECT_FALSE (manager.findRecord ("Gone.mp3", found));

    // A relative path is not edited at all.
    const auto relative = juce::File (copyOf ("plain.mp3")).getRelativePathFrom (juce::File::getCurrentWorkingDirectory());
    manager.apply (editOf (relative.toStdString(), { { Item::TITLE, "no" } }));
    EXPECT_EQ (manager.pendingCount(), 1);
    EXPECT_EQ (bytesOf (work.file ("plain.mp3")), bytesOf (fixture ("plain.mp3")));
}

// Edits come from the message thread and from library workers at once; each lands.
TEST_F (TagWriting, EditsFromSeveralThreadsAllLand)
{
    EditableMetadataManager manager;
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i)
        paths.push_back (copyOf ("plain.mp3", ("t" + std::to_string (i) + ".mp3").c_str()));
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back ([&, t] {
            for (int i = t; i < 6; i += 3)
            {
                manager.apply (editOf (paths[(size_t) i], { { Item::TITLE, "Title" } }));
                manager.applyToTags (paths[(size_t) ((i + 1) % 6)]);
                auto edit = editOf (paths[(size_t) i], {});
                edit.setNumber (Item::TRACK_NUMBER, i + 1);
                manager.apply (edit);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (manager.pendingCount(), 0);
    for (int i = 0; i < 6; ++i)
    {
        TagFile tags (paths[(size_t) i]);
        EXPECT_EQ (tags.getTitle(), "Title");
        EXPECT_EQ (tags.getTrackNumber(), i + 1);
    }
}
