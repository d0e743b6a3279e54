// Tag reading over fixtures made here: sox, lame and ffmpeg make the audio, python3-mutagen
// writes the ID3, MP4 and FLAC tags, ffmpeg the RIFF INFO chunk. What TagFile reads is checked
// against the values written and against what mutagen (and, for INFO, a plain chunk walk)
// reads back from the same file.
#include "analysis/tags/ArtworkBounds.h"
#include "analysis/tags/TagFile.h"
#include "analysis/tags/TrackTagInfo.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

namespace
{
// Makes every fixture in the folder given as argv[1], then prints one JSON object: for each
// file, the fields an independent reader sees.
const char* const FIXTURE_SCRIPT = R"PY(
import json, os, struct, subprocess, sys
from mutagen.id3 import (ID3, TIT2, TPE1, TALB, TPE2, TPE4, TPUB, TOPE, TKEY, TCOM, TIT3, TDRL,
    TEXT, TSRC, TBPM, TCMP, TPOS, TRCK, TDRC, TCON, COMM, APIC, POPM, Encoding)
from mutagen.mp4 import MP4, MP4Cover
from mutagen.flac import FLAC, Picture
from mutagen.wave import WAVE
from mutagen.aiff import AIFF

d = sys.argv[1]
def run(*a): subprocess.run(a, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
def p(n): return os.path.join(d, n)

run('sox', '-n', '-r', '44100', '-c', '2', '-b', '16', p('tone.wav'), 'synth', '3', 'sine', '440')
run('ffmpeg', '-y', '-f', 'lavfi', '-i', 'color=red:s=16x12', '-frames:v', '1', p('front.jpg'))
run('ffmpeg', '-y', '-f', 'lavfi', '-i', 'color=blue:s=8x8', '-frames:v', '1', p('back.png'))
jpg = open(p('front.jpg'), 'rb').read()
png = open(p('back.png'), 'rb').read()

def id3_frames(enc, title):
    return [TIT2(encoding=enc, text=title), TPE1(encoding=enc, text='Artist A'),
            TALB(encoding=enc, text='Album A'), TPE2(encoding=enc, text='Album Artist'),
            TPE4(encoding=enc, text='Remixer R'), TPUB(encoding=enc, text='Label L'),
            TOPE(encoding=enc, text='Original O'), TKEY(encoding=enc, text='8A'),
            TCOM(encoding=enc, text='Composer C'), TIT3(encoding=enc, text='Extended Mix'),
            TEXT(encoding=enc, text='Lyricist Y'), TSRC(encoding=enc, text='isrc:GBABC1234567'),
            TBPM(encoding=enc, text='127.9'), TCMP(encoding=enc, text='1'),
            TPOS(encoding=enc, text='3/12'), TRCK(encoding=enc, text='7/9'),
            TDRC(encoding=enc, text='2019'), TCON(encoding=enc, text='House'),
            COMM(encoding=enc, lang='eng', desc='iTunNORM', text='skip me'),
            COMM(encoding=enc, lang='eng', desc='', text='The comment'),
            APIC(encoding=enc, mime='image/png', type=4, desc='back', data=png),
            APIC(encoding=enc, mime='image/JPEG', type=3, desc='upper', data=png),
            APIC(encoding=enc, mime='image/jpeg', type=3, desc='Front ' + title, data=jpg),
            POPM(email='a@b', rating=153, count=2)]

def tag_id3(tags, enc, title, version):
    for f in id3_frames(enc, title):
        tags.add(f)
    return version

run('lame', '--quiet', '-b', '192', p('tone.wav'), p('v23_utf16.mp3'))
run('lame', '--quiet', '-b', '192', p('tone.wav'), p('v24_latin1.mp3'))
run('lame', '--quiet', '-b', '192', p('tone.wav'), p('v1_only.mp3'))
t = ID3(); tag_id3(t, Encoding.UTF16, 'Tïtle ✓ 日本', 3); t.save(p('v23_utf16.mp3'), v2_version=3)
if TDRL is not None:
    pass
t = ID3(); tag_id3(t, Encoding.LATIN1, 'Café Latin', 4); t.add(TDRL(encoding=0, text='2020-05-01')); t.save(p('v24_latin1.mp3'), v2_version=4)
with open(p('v1_only.mp3'), 'ab') as f:
    def fld(s, n): return s.encode('latin-1').ljust(n, b'\0')
    f.write(b'TAG' + fld('V1 Title', 30) + fld('V1 Artist', 30) + fld('V1 Album', 30) + b'2001'
            + fld('V1 comment', 28) + b'\0' + bytes([5]) + bytes([13]))

run('sox', p('tone.wav'), p('id3.wav'))
w = WAVE(p('id3.wav')); w.add_tags()
for f in id3_frames(Encoding.UTF16, 'Id3 Wave Title'): w.tags.add(f)
w.save()
run('ffmpeg', '-y', '-i', p('id3.wav'), '-map_metadata', '-1', '-metadata', 'title=Info Title',
    '-metadata', 'artist=Info Artist', '-metadata', 'album=Info Album', '-metadata', 'comment=Info comment',
    '-metadata', 'genre=Techno', '-metadata', 'date=2011', '-metadata', 'track=4', '-c', 'copy', p('info.wav'))
# info_id3.wav: the INFO chunk from ffmpeg, then an ID3 chunk added.
run('cp', p('info.wav'), p('info_id3.wav'))
w = WAVE(p('info_id3.wav')); w.add_tags()
for f in id3_frames(Encoding.UTF16, 'Id3 Wave Title'): w.tags.add(f)
w.save()

run('sox', p('tone.wav'), '-b', '24', p('id3.aiff'))
a = AIFF(p('id3.aiff')); a.add_tags()
for f in id3_frames(Encoding.LATIN1, 'Aiff Title'): a.tags.add(f)
a.save()

run('ffmpeg', '-y', '-i', p('tone.wav'), '-c:a', 'aac', '-b:a', '128k', p('atoms.m4a'))
m = MP4(p('atoms.m4a'))
m['\xa9nam'] = ['M4A Title']; m['\xa9ART'] = ['M4A Artist']; m['\xa9alb'] = ['M4A Album']
m['aART'] = ['M4A Album Artist']; m['\xa9wrt'] = ['M4A Composer']; m['\xa9cmt'] = ['M4A comment']
m['\xa9gen'] = ['Disco']; m['\xa9day'] = ['2015']; m['trkn'] = [(2, 10)]; m['disk'] = [(4, 5)]
m['tmpo'] = [124]; m['cpil'] = True; m['\xa9lyr'] = ['M4A Lyricist']; m['xid '] = ['GBXYZ7654321']
m['----:com.apple.iTunes:KEY'] = [b'Am']; m['----:com.apple.iTunes:ORIGINAL ARTIST'] = [b'M4A Original']
m['covr'] = [MP4Cover(png, imageformat=MP4Cover.FORMAT_PNG), MP4Cover(jpg, imageformat=MP4Cover.FORMAT_JPEG)]
m.save()

run('sox', p('tone.wav'), p('vorbis.flac'))
fl = FLAC(p('vorbis.flac'))
fl['title'] = 'Flac Title'; fl['artist'] = 'Flac Artist'; fl['album'] = 'Flac Album'
fl['comment'] = 'Flac comment'; fl['genre'] = 'Ambient'; fl['date'] = '2003'; fl['tracknumber'] = '11'
for typ, mime, data in ((4, 'image/png', png), (3, 'image/jpeg', jpg)):
    pic = Picture(); pic.type = typ; pic.mime = mime; pic.data = data; fl.add_picture(pic)
fl.save()

# Edge cases, each an MP3 of its own: POPM ratings, ISRC forms, a long title, TPOS forms, and a
# Cyrillic title stored as Latin-1 bytes of code page 1251, as old taggers wrote it.
for r in (0, 1, 51, 52, 102, 103, 153, 154, 204, 205, 255):
    run('cp', p('v1_only.mp3'), p('popm_%d.mp3' % r))
    t = ID3(); t.add(TIT2(encoding=0, text='r')); t.add(POPM(email='x', rating=r)); t.save(p('popm_%d.mp3' % r))
edges = {'isrc11': ('isrc:GBABC123456', '3/12'), 'isrcuni': ('GBABC12345\u00c96', '7'),
         'isrcplain': ('GBABC1234567', ''), 'long': ('', None)}
for name, (isrc, tpos) in edges.items():
    run('cp', p('v1_only.mp3'), p(name + '.mp3'))
    t = ID3()
    t.add(TIT2(encoding=1, text='x' * 300 if name == 'long' else name))
    if isrc: t.add(TSRC(encoding=1, text=isrc))
    if tpos is not None: t.add(TPOS(encoding=1, text=tpos))
    t.save(p(name + '.mp3'))
cyrillic = 'Привет, как дела? Это русская песня о любви и дружбе'
run('cp', p('v1_only.mp3'), p('cp1251.mp3'))
t = ID3(); t.add(TIT2(encoding=0, text=cyrillic.encode('cp1251').decode('latin-1'))); t.save(p('cp1251.mp3'), v2_version=3)

# An ID3v2.2 tag, written by hand: a TT2 title and a PIC front cover in the old 3-letter form.
def v22_frame(fid, body): return fid + struct.pack('>I', len(body))[1:] + body
v22 = v22_frame(b'TT2', b'\0V22 Title') + v22_frame(b'PIC', b'\0JPG\x03old cover\0' + jpg)
size = len(v22)
syncsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
with open(p('v22.mp3'), 'wb') as f:
    f.write(b'ID3\x02\x00\x00' + syncsafe + v22 + open(p('v1_only.mp3'), 'rb').read())

def id3_seen(tags):
    def text(k):
        return str(tags[k].text[0]) if k in tags else ''
    comm = [c for c in tags.getall('COMM') if c.desc == '']
    pics = [x for x in tags.getall('APIC') if x.type in (0, 3) and x.mime in ('image/jpeg', 'image/jpg', 'JPG', 'image/png', 'PNG')]
    popm = tags.getall('POPM')
    return {'title': text('TIT2'), 'artist': text('TPE1'), 'album': text('TALB'),
            'albumArtist': text('TPE2'), 'remixer': text('TPE4'), 'label': text('TPUB'),
            'originalArtist': text('TOPE'), 'key': text('TKEY'), 'composer': text('TCOM'),
            'mixName': text('TIT3'), 'lyricist': text('TEXT'), 'isrc': text('TSRC'),
            'bpm': text('TBPM'), 'disc': text('TPOS'), 'comment': str(comm[0].text[0]) if comm else '',
            'picture': len(pics[0].data) if pics else 0, 'pictureDesc': pics[0].desc if pics else '',
            'popm': popm[0].rating if popm else 0}

def riff_info(path):
    out = {}
    b = open(path, 'rb').read()
    at = 12
    while at + 8 <= len(b):
        cid, size = b[at:at+4], struct.unpack('<I', b[at+4:at+8])[0]
        if cid == b'LIST' and b[at+8:at+12] == b'INFO':
            q = at + 12
            while q + 8 <= at + 8 + size:
                sid, ssize = b[q:q+4].decode('latin-1'), struct.unpack('<I', b[q+4:q+8])[0]
                out[sid] = b[q+8:q+8+ssize].rstrip(b'\0').decode('utf-8')
                q += 8 + ssize + (ssize & 1)
        at += 8 + size + (size & 1)
    return out

seen = {}
for n in ('v23_utf16.mp3', 'v24_latin1.mp3'):
    seen[n] = id3_seen(ID3(p(n)))
    seen[n]['version'] = ID3(p(n)).version[1]
seen['id3.wav'] = id3_seen(WAVE(p('id3.wav')).tags)
seen['info_id3.wav'] = id3_seen(WAVE(p('info_id3.wav')).tags)
seen['info_id3.wav']['info'] = riff_info(p('info_id3.wav'))
seen['id3.aiff'] = id3_seen(AIFF(p('id3.aiff')).tags)
m = MP4(p('atoms.m4a'))
seen['atoms.m4a'] = {'title': m['\xa9nam'][0], 'artist': m['\xa9ART'][0], 'albumArtist': m['aART'][0],
    'composer': m['\xa9wrt'][0], 'comment': m['\xa9cmt'][0], 'bpm': m['tmpo'][0], 'disc': m['disk'][0][0],
    'lyricist': m['\xa9lyr'][0], 'isrc': m['xid '][0], 'key': m['----:com.apple.iTunes:KEY'][0].decode(),
    'originalArtist': m['----:com.apple.iTunes:ORIGINAL ARTIST'][0].decode(),
    'picture': len(m['covr'][0]), 'bits': getattr(m.info, 'bits_per_sample', 0)}
fl = FLAC(p('vorbis.flac'))
fronts = [x for x in fl.pictures if x.type == 3]
seen['vorbis.flac'] = {'title': fl['title'][0], 'artist': fl['artist'][0], 'comment': fl['comment'][0],
    'picture': len(fronts[0].data), 'bits': fl.info.bits_per_sample}
v22tags = ID3(p('v22.mp3'))
seen['v22.mp3'] = {'version': v22tags.version[1], 'title': str(v22tags['TIT2'].text[0]),
    'picture': len(v22tags.getall('APIC')[0].data)}
seen['cp1251.mp3'] = {'raw': str(ID3(p('cp1251.mp3'))['TIT2'].text[0]), 'decoded': cyrillic}
seen['popm'] = {str(r): ID3(p('popm_%d.mp3' % r)).getall('POPM')[0].rating for r in (0, 1, 51, 52, 102, 103, 153, 154, 204, 205, 255)}
print(json.dumps(seen))
)PY";

/** Runs a command, returning its standard output; fails the test when it exits non-zero. */
std::string runCommand (const std::string& command)
{
    // Reads the child's standard output in 4096-byte blocks until fread returns 0. If popen itself
    // fails, an empty string comes back without any test failure.
    std::string out;
    FILE* pipe = ::popen (command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread (buf, 1, sizeof (buf), pipe)) > 0)
        out.append (buf, n);
    // pclose returns the child's exit status. The check is non-fatal, so whatever output was read
    // is still returned.
    EXPECT_EQ (::pclose (pipe), 0) << command;
    return out;
}

/** The fixtures, made once for the whole suite. */
class TagFixtures : public ::testing::Test
{
protected:
    // Runs once for the whole suite: the script is saved into a fresh temporary folder and run
    // with that folder as argv[1]. Its printed JSON is parsed into seen.
    static void SetUpTestSuite()
    {
        folder = new tvtest::TempFolder();
        std::ofstream (folder->file ("make.py")) << FIXTURE_SCRIPT;
        // The script sends every tool's output to DEVNULL, so its standard output carries only the
        // final JSON line that is parsed here.
        const auto json = runCommand ("/usr/bin/python3 " + folder->file ("make.py") + " " + folder->path());
        // folder and seen are heap objects held by static pointers, so they live from suite setup
        // until TearDownTestSuite deletes them.
        seen = new juce::var (juce::JSON::parse (juce::String::fromUTF8 (json.c_str())));
    }
    static void TearDownTestSuite()
    {
        delete seen;
        delete folder;
    }
    static std::string path (const char* name) { return folder->file (name); }
    /** A field that the independent reader saw in a fixture. */
    static juce::var mutagen (const char* file, const char* field) { return (*seen)[file][field]; }

    static tvtest::TempFolder* folder;
    static juce::var* seen;
};
// Static data members declared in the class need one definition outside it. They stay null until
// SetUpTestSuite runs.
tvtest::TempFolder* TagFixtures::folder = nullptr;
juce::var* TagFixtures::seen = nullptr;

// Literals with non-ASCII text are written as UTF-8 escape bytes and must be decoded as UTF-8
// before they are compared with a juce::String.
juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

/** The ID3 fields every ID3-tagged fixture carries, checked against mutagen's view. */
void expectId3Fields (const TagFile& t, const juce::var& m, const juce::String& title)
{
    EXPECT_EQ (t.getTitle(), title);
    EXPECT_EQ (t.getTitle(), m["title"].toString());
    // Taking the address of each getter's result only compiles if the getters return references.
    // The loop pairs each with its JSON key so a mismatch names the field.
    for (auto [ours, field] : { std::pair { &t.getAlbumArtist(), "albumArtist" }, { &t.getRemixer(), "remixer" }, { &t.getLabel(), "label" }, { &t.getOriginalArtist(), "originalArtist" }, { &t.getKey(), "key" }, { &t.getComposer(), "composer" }, { &t.getMixName(), "mixName" }, { &t.getLyricist(), "lyricist" }, { &t.getIsrc(), "isrc" } })
        EXPECT_EQ (*ours, m[field].toString()) << field;
    EXPECT_EQ (t.getAlbumArtist(), "Album Artist");
    EXPECT_EQ (t.getComment(), "The comment"); // the comment without a description
    EXPECT_EQ (m["comment"].toString(), "The comment");
    // "127.9" becomes 127, the whole-number part.
    EXPECT_EQ (t.getBpm(), 127); // "127.9" read as atoi reads it
    // TPOS "3/12" gives the disc number before the slash.
    EXPECT_EQ (t.getDiscNumber(), 3); // "3/12"
    EXPECT_EQ (m["disc"].toString(), "3/12");
    EXPECT_EQ (t.getCompilation(), 1);
    EXPECT_EQ ((int) m["popm"], 153);
    // A POPM rating of 153 maps to 3 stars, the upper edge of the 103..153 band in
    // PopularimeterRatingsScaleToFiveStars.
    EXPECT_EQ (t.getRating(), 3);

    const void* data = nullptr;
    size_t length = 0;
    juce::String format, description;
    // Of the three APIC frames, the type 4 back cover and the type 3 frame with an upper-case MIME
    // type are both skipped. The jpeg front cover, which mutagen's filter also picks, is the one
    // returned.
    t.readArtwork (&data, &length, &format, &description);
    // The back cover and the upper-case MIME type are passed over.
    EXPECT_EQ ((int) length, (int) m["picture"]);
    EXPECT_EQ (format, "jpeg");
    EXPECT_EQ (description, m["pictureDesc"].toString());
    ASSERT_NE (data, nullptr);
    // JPEG data begins with 0xFF, so this confirms the returned bytes are the jpeg front cover,
    // not one of the PNG pictures.
    EXPECT_EQ (static_cast<const uint8_t*> (data)[0], 0xFF);
}

TEST_F (TagFixtures, Id3v23Utf16Mp3)
{
    // Confirms the fixture really carries an ID3v2.3 tag, so a failure below is about reading
    // rather than the fixture.
    ASSERT_EQ ((int) mutagen ("v23_utf16.mp3", "version"), 3);
    TagFile t (path ("v23_utf16.mp3"));
    expectId3Fields (t, (*seen)["v23_utf16.mp3"], utf8 ("T\xC3\xAFtle \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC"));
    EXPECT_EQ (t.getArtist(), "Artist A");
    EXPECT_EQ (t.getAlbum(), "Album A");
    EXPECT_EQ (t.getYear(), 2019);
    EXPECT_EQ (t.getTrackNumber(), 7);
    EXPECT_EQ (t.getGenre(), "House");
    EXPECT_EQ (t.getSampleRate(), 44100);
    // The bitrate is allowed 3 of slack around the 192 lame was given.
    EXPECT_NEAR (t.getBitrate(), 192, 3); // averaged over a short file
    EXPECT_EQ (t.getDuration(), 3);
    // MP3 reports no bit depth, unlike the WAV, AIFF and FLAC fixtures.
    EXPECT_EQ (t.getBitDepth(), 0);
    EXPECT_TRUE (hasEmbeddedArtwork (path ("v23_utf16.mp3"), nullptr));
}

TEST_F (TagFixtures, Id3v24Latin1Mp3)
{
    ASSERT_EQ ((int) mutagen ("v24_latin1.mp3", "version"), 4);
    TagFile t (path ("v24_latin1.mp3"));
    expectId3Fields (t, (*seen)["v24_latin1.mp3"], utf8 ("Caf\xC3\xA9 Latin"));
    // The release date comes from the TDRL frame added only to this fixture.
    EXPECT_EQ (t.getReleaseDate(), "2020-05-01");
}

TEST_F (TagFixtures, Id3v22PictureHasNoDescription)
{
    const auto m = (*seen)["v22.mp3"];
    ASSERT_EQ ((int) m["version"], 2);
    TagFile t (path ("v22.mp3"));
    EXPECT_EQ (t.getTitle(), m["title"].toString());
    const void* data = nullptr;
    size_t length = 0;
    // The description starts as "stale", so the check proves readArtwork clears it when the v2.2
    // PIC frame has none.
    juce::String format, description ("stale");
    t.readArtwork (&data, &length, &format, &description);
    EXPECT_EQ ((int) length, (int) m["picture"]);
    EXPECT_EQ (format, "jpeg");
    EXPECT_TRUE (description.isEmpty());
}

TEST_F (TagFixtures, Id3v1OnlyMp3HasBasicFieldsButNoComment)
{
    TagFile t (path ("v1_only.mp3"));
    EXPECT_EQ (t.getTitle(), "V1 Title");
    EXPECT_EQ (t.getArtist(), "V1 Artist");
    EXPECT_EQ (t.getAlbum(), "V1 Album");
    EXPECT_EQ (t.getYear(), 2001);
    EXPECT_EQ (t.getTrackNumber(), 5);
    // The v1 genre byte written by the script is 13, read as a genre name.
    EXPECT_EQ (t.getGenre(), "Pop"); // ID3v1 genre 13
    // The v1 comment "V1 comment" is in the file but is expected to read as empty.
    EXPECT_TRUE (t.getComment().isEmpty());
    EXPECT_TRUE (t.getAlbumArtist().isEmpty());
    EXPECT_EQ (t.getRating(), 0);
}

TEST_F (TagFixtures, WaveWithId3Chunk)
{
    tvtest::saveArtifact (path ("id3.wav"));
    TagFile t (path ("id3.wav"));
    expectId3Fields (t, (*seen)["id3.wav"], "Id3 Wave Title");
    EXPECT_EQ (t.getBitDepth(), 16);
}

TEST_F (TagFixtures, WaveTakesBasicFieldsFromInfoAndTheRestFromId3)
{
    const auto info = mutagen ("info_id3.wav", "info");
    ASSERT_EQ (info["INAM"].toString(), "Info Title");
    tvtest::saveArtifact (path ("info_id3.wav"));
    TagFile t (path ("info_id3.wav"));
    // The INFO chunk wins for title, artist, album, comment, genre, year and track, even though
    // the same file also has ID3 frames for them.
    EXPECT_EQ (t.getTitle(), info["INAM"].toString());
    EXPECT_EQ (t.getArtist(), info["IART"].toString());
    EXPECT_EQ (t.getAlbum(), info["IPRD"].toString());
    EXPECT_EQ (t.getComment(), info["ICMT"].toString());
    EXPECT_EQ (t.getGenre(), info["IGNR"].toString());
    EXPECT_EQ (t.getYear(), 2011);
    EXPECT_EQ (t.getTrackNumber(), 4);
    // Album artist, rating and artwork have no INFO counterpart here, so they come from the ID3
    // chunk.
    EXPECT_EQ (t.getAlbumArtist(), "Album Artist");
    EXPECT_EQ (t.getRating(), 3);
    size_t length = 0;
    const void* data = nullptr;
    // Null format and description pointers are accepted.
    t.readArtwork (&data, &length, nullptr, nullptr);
    EXPECT_EQ ((int) length, (int) mutagen ("info_id3.wav", "picture"));
}

TEST_F (TagFixtures, AiffWithId3)
{
    TagFile t (path ("id3.aiff"));
    expectId3Fields (t, (*seen)["id3.aiff"], "Aiff Title");
    // sox wrote this AIFF at 24 bits, so the depth comes from the audio format rather than a tag.
    EXPECT_EQ (t.getBitDepth(), 24);
    EXPECT_EQ (t.getSampleRate(), 44100);
}

TEST_F (TagFixtures, M4aAtoms)
{
    const auto m = (*seen)["atoms.m4a"];
    TagFile t (path ("atoms.m4a"));
    EXPECT_EQ (t.getTitle(), m["title"].toString());
    EXPECT_EQ (t.getArtist(), m["artist"].toString());
    EXPECT_EQ (t.getAlbum(), "M4A Album");
    EXPECT_EQ (t.getAlbumArtist(), m["albumArtist"].toString());
    EXPECT_EQ (t.getComposer(), m["composer"].toString());
    EXPECT_EQ (t.getComment(), m["comment"].toString());
    EXPECT_EQ (t.getLyricist(), m["lyricist"].toString());
    EXPECT_EQ (t.getIsrc(), m["isrc"].toString());
    EXPECT_EQ (t.getKey(), m["key"].toString());
    EXPECT_EQ (t.getOriginalArtist(), m["originalArtist"].toString());
    EXPECT_EQ (t.getBpm(), (int) m["bpm"]);
    EXPECT_EQ (t.getDiscNumber(), (int) m["disc"]);
    EXPECT_EQ (t.getCompilation(), 1);
    EXPECT_EQ (t.getYear(), 2015);
    EXPECT_EQ (t.getTrackNumber(), 2);
    EXPECT_EQ (t.getGenre(), "Disco");
    // The MP4 fixture sets no remixer, and none is expected.
    EXPECT_TRUE (t.getRemixer().isEmpty()); // not read from MP4
    const void* data = nullptr;
    size_t length = 0;
    juce::String format;
    t.readArtwork (&data, &length, &format, nullptr);
    // The covr atom lists the PNG first, and the first cover is the one returned.
    EXPECT_EQ ((int) length, (int) m["picture"]); // the first cover, a PNG
    EXPECT_EQ (format, "png");
}

TEST_F (TagFixtures, FlacVorbisComments)
{
    const auto m = (*seen)["vorbis.flac"];
    TagFile t (path ("vorbis.flac"));
    EXPECT_EQ (t.getTitle(), m["title"].toString());
    EXPECT_EQ (t.getArtist(), m["artist"].toString());
    EXPECT_EQ (t.getComment(), m["comment"].toString());
    EXPECT_EQ (t.getAlbum(), "Flac Album");
    EXPECT_EQ (t.getYear(), 2003);
    EXPECT_EQ (t.getTrackNumber(), 11);
    EXPECT_EQ (t.getBitDepth(), (int) m["bits"]);
    const void* data = nullptr;
    size_t length = 0;
    juce::String format;
    t.readArtwork (&data, &length, &format, nullptr);
    // The FLAC has a type 4 PNG picture added before the type 3 jpeg, and the type 3 one is
    // expected.
    EXPECT_EQ ((int) length, (int) m["picture"]); // the front cover, not the first picture
    EXPECT_EQ (format, "jpeg");
}

TEST_F (TagFixtures, NonAsciiPathIsOpenedAsUtf8)
{
    // The name is built from UTF-8 bytes and passed on as a std::string, so readTrackTags and
    // hasEmbeddedArtwork must treat it as UTF-8.
    const auto name = folder->file ("\xC3\x9Cn\xC3\xAF \xE6\x97\xA5\xE6\x9C\xAC.mp3");
    ASSERT_TRUE (juce::File (path ("v24_latin1.mp3")).copyFileTo (juce::File (juce::String::fromUTF8 (name.c_str()))));
    analyzer::TrackTagInfo r;
    ASSERT_EQ (analyzer::readTrackTags (name, &r, false), 0);
    EXPECT_EQ (r.texts[analyzer::TrackTagInfo::title], juce::String::fromUTF8 ("Caf\xC3\xA9 Latin"));
    EXPECT_GT (r.fileSize, 0);
    EXPECT_TRUE (hasEmbeddedArtwork (name, nullptr));
}

TEST_F (TagFixtures, UnreadableFilesGiveDefaults)
{
    std::ofstream (folder->file ("junk.mp3")) << "not audio at all";
    // A missing file, a text file with an audio extension and the script itself all give empty
    // defaults instead of an error.
    for (const char* name : { "missing.mp3", "junk.mp3", "make.py" })
    {
        TagFile t (path (name));
        EXPECT_TRUE (t.getTitle().isEmpty()) << name;
        EXPECT_EQ (t.getSampleRate(), 0) << name;
        // data and length start non-null and non-zero, so the checks prove readArtwork resets them
        // when there is no picture.
        const void* data = &t;
        size_t length = 99;
        t.readArtwork (&data, &length, nullptr, nullptr);
        EXPECT_EQ (data, nullptr);
        EXPECT_EQ (length, 0u);
    }
    // A relative path gives false, even though a file of that name exists in the fixture folder.
    EXPECT_FALSE (hasEmbeddedArtwork ("relative/v23_utf16.mp3", nullptr));
    // The v1-only fixture has no picture.
    EXPECT_FALSE (hasEmbeddedArtwork (path ("v1_only.mp3"), nullptr));
}

TEST_F (TagFixtures, TrackTagRecordFromAnMp3)
{
    analyzer::TrackTagInfo r;
    ASSERT_EQ (analyzer::readTrackTags (path ("v23_utf16.mp3"), &r, true), 0);
    EXPECT_EQ (r.fileSize, (int32_t) juce::File (path ("v23_utf16.mp3")).getSize());
    // The record stores tempo times 100, so a BPM of 127 becomes 12700.
    EXPECT_EQ (r.tempo, 12700);
    EXPECT_EQ (r.rating, 3);
    EXPECT_EQ (r.discNumber, 3);
    EXPECT_EQ (r.sampleRate, 44100);
    EXPECT_EQ (r.pictureLength, (int) mutagen ("v23_utf16.mp3", "picture"));
    EXPECT_EQ (r.texts[analyzer::TrackTagInfo::title], mutagen ("v23_utf16.mp3", "title").toString());
    // The TSRC text "isrc:GBABC1234567" is stored without its prefix.
    EXPECT_EQ (r.texts[analyzer::TrackTagInfo::isrc], "GBABC1234567"); // the "isrc:" prefix dropped
    EXPECT_EQ (r.texts[analyzer::TrackTagInfo::comment], "The comment");
    EXPECT_EQ (r.texts[analyzer::TrackTagInfo::mixName], "Extended Mix");

    // An empty path or a null record gives -2, unlike the 0 returned for a missing file.
    EXPECT_EQ (analyzer::readTrackTags ("", &r, true), -2);
    EXPECT_EQ (analyzer::readTrackTags (path ("v23_utf16.mp3"), nullptr, true), -2);
}

TEST_F (TagFixtures, TrackTagRecordTitleFromFileNameOnlyWhenAsked)
{
    const auto wav = path ("tone.wav"); // no tags at all
    analyzer::TrackTagInfo r;
    ASSERT_EQ (analyzer::readTrackTags (wav, &r, false), 0);
    EXPECT_TRUE (r.texts[analyzer::TrackTagInfo::title].isEmpty());
    EXPECT_EQ (r.bitDepth, 16);
    ASSERT_EQ (analyzer::readTrackTags (wav, &r, true), 0);
    // With the flag set, a file with no tags gets its title from its file name without the
    // extension.
    EXPECT_EQ (r.texts[analyzer::TrackTagInfo::title], "tone");

    analyzer::TrackTagInfo missing;
    missing.texts[analyzer::TrackTagInfo::title] = "kept";
    // A missing file still returns 0, with fileSize 0, and leaves the record's existing title
    // untouched.
    ASSERT_EQ (analyzer::readTrackTags (path ("missing.mp3"), &missing, false), 0);
    EXPECT_EQ (missing.fileSize, 0);
    EXPECT_EQ (missing.texts[analyzer::TrackTagInfo::title], "kept");
}

TEST_F (TagFixtures, PopularimeterRatingsScaleToFiveStars)
{
    const struct
    {
        int popm, stars;
    } cases[] = { { 0, 0 }, { 1, 1 }, { 51, 1 }, { 52, 2 }, { 102, 2 }, { 103, 3 }, { 153, 3 }, { 154, 4 }, { 204, 4 }, { 205, 5 }, { 255, 5 } };
    for (const auto& c : cases)
    {
        // Checks that the fixture holds the intended rating before the mapping is judged.
        ASSERT_EQ ((int) (*seen)["popm"][juce::Identifier (juce::String (c.popm))], c.popm);
        TagFile t (folder->file ("popm_" + std::to_string (c.popm) + ".mp3"));
        EXPECT_EQ (t.getRating(), c.stars) << c.popm;
    }
}

TEST_F (TagFixtures, IsrcDiscAndLongTitleEdges)
{
    const struct
    {
        const char* file;
        const char* isrc;
        int disc;
    } cases[] = {
        { "isrc11.mp3", "", 3 }, // eleven characters after the prefix
        { "isrcuni.mp3", "", 7 }, // twelve characters, one not ASCII
        { "isrcplain.mp3", "GBABC1234567", 0 }, // no prefix; empty TPOS
        { "long.mp3", "", 0 }, // no ISRC, no TPOS
    };
    for (const auto& c : cases)
    {
        analyzer::TrackTagInfo r;
        ASSERT_EQ (analyzer::readTrackTags (path (c.file), &r, false), 0);
        EXPECT_EQ (r.texts[analyzer::TrackTagInfo::isrc], c.isrc) << c.file;
        EXPECT_EQ (r.discNumber, c.disc) << c.file;
    }
    analyzer::TrackTagInfo r;
    ASSERT_EQ (analyzer::readTrackTags (path ("long.mp3"), &r, false), 0);
    EXPECT_EQ (r.texts[analyzer::TrackTagInfo::title], juce::String::repeatedString ("x", 256));
    EXPECT_EQ (TagFile (path ("long.mp3")).getTitle().length(), 300);
}

TEST_F (TagFixtures, LegacyCodePageStoredAsLatin1IsDetected)
{
    const auto m = (*seen)["cp1251.mp3"];
    TagFile t (path ("cp1251.mp3"));
    // mutagen shows the raw Latin-1 characters, so the fixture really does need detection to read
    // as Cyrillic.
    ASSERT_NE (m["raw"].toString(), m["decoded"].toString()); // mutagen shows the Latin-1 bytes
    if (juce::SystemStats::getUserLanguage().startsWith ("ja"))
        GTEST_SKIP() << "a Japanese user gets Shift_JIS for windows code pages";
    EXPECT_EQ (t.getTitle(), m["decoded"].toString());
}

TEST (TagFileLock, ReadersOfSeveralThreadsRunOneAfterAnother)
{
    std::atomic<int> inside { 0 }, most { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back ([&] {
            for (int k = 0; k < 20; ++k)
            {
                TagLib::TagLibScopedLock lock;
                // A second lock in the same thread must not block, or every thread would hang
                // here.
                TagLib::TagLibScopedLock again; // recursive for its owner
                // inside counts threads holding the lock, and most records the largest count seen.
                // A value above 1 would mean two threads held the lock at once.
                most = std::max (most.load(), ++inside);
                std::this_thread::yield();
                --inside;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (most.load(), 1);
}

std::vector<uint8_t> pngHeader (uint32_t w, uint32_t h)
{
    // The 8-byte PNG signature, then the IHDR chunk length (13) and type, with width and height
    // appended below as big-endian u32s.
    std::vector<uint8_t> b = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R' };
    for (uint32_t v : { w, h })
        for (int s = 24; s >= 0; s -= 8)
            b.push_back ((uint8_t) (v >> s));
    // Pads to 33 bytes: 8 for the signature, 8 for the chunk length and type, 13 of IHDR data and
    // 4 for its CRC, with zeros for the rest.
    b.resize (33, 0);
    return b;
}

std::vector<uint8_t> jpegHeader (unsigned w, unsigned h)
{
    // SOI, an APP0 segment, then a baseline frame header.
    std::vector<uint8_t> b = { 0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8,
                               (uint8_t) (h >> 8), (uint8_t) h, (uint8_t) (w >> 8), (uint8_t) w, 1, 1, 0x11, 0 };
    // Height and width sit at offsets 13..16, so cutShort to 12 bytes removes them.
    return b;
}

std::vector<uint8_t> cutShort (std::vector<uint8_t> b, size_t n)
{
    b.resize (n);
    return b;
}

TEST (ArtworkBounds, HeadersClaimingTooManyPixelsAreRefusedBeforeDecoding)
{
    const struct
    {
        std::vector<uint8_t> bytes;
        bool ok;
        const char* what;
    } cases[] = {
        { pngHeader (800, 600), true, "png 800x600" },
        { pngHeader (10000, 10000), true, "png at the limit" },
        { pngHeader (10001, 10), false, "png too wide" },
        { pngHeader (10, 0x7FFFFFFF), false, "png absurd height" },
        { pngHeader (0, 10), false, "png zero width" },
        { jpegHeader (320, 320), true, "jpeg 320x320" },
        { jpegHeader (10000, 10001), false, "jpeg too tall" },
        { jpegHeader (65535, 65535), false, "jpeg 65535 square" },
        { cutShort (jpegHeader (320, 320), 12), false, "jpeg cut short" },
        { { 'G', 'I', 'F', '8', '9', 'a' }, false, "not jpeg or png" },
        { {}, false, "empty" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (analyzer::artworkWithinDecodeBounds (c.bytes.data(), c.bytes.size()), c.ok) << c.what;

    auto big = pngHeader (100, 100);
    EXPECT_TRUE (analyzer::artworkWithinDecodeBounds (big.data(), analyzer::maxArtworkBytes));
    // One byte more than maxArtworkBytes is refused, even though the header claims only 100 by
    // 100.
    big.resize (analyzer::maxArtworkBytes + 1);
    EXPECT_FALSE (analyzer::artworkWithinDecodeBounds (big.data(), big.size()));
}

TEST_F (TagFixtures, RealEmbeddedPictureIsWithinBounds)
{
    // A picture the real fixtures carry must pass the same check as the hand-made headers.
    TagFile t (path ("v24_latin1.mp3"));
    const void* data = nullptr;
    size_t length = 0;
    t.readArtwork (&data, &length, nullptr, nullptr);
    ASSERT_GT (length, 0u);
    EXPECT_TRUE (analyzer::artworkWithinDecodeBounds (data, length));
}
}
