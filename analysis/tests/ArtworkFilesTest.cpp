// The artwork files: sizes and framing of the three JPEGs, from image files and from covers
// embedded in MP3 tags (written here with TagLib). JPEG sizes are read from the files' frame
// headers, not through the decoder that wrote them.
#include "analysis/engine/CAnalyzerIF.h"
#include "analysis/tags/TagLibScopedLock.h"
#include "analysis/tests/AnalysisTestTracks.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

namespace
{
using analyzer::CAnalyzerIF;

// Pixel dimensions compared by EXPECT_EQ; the operator<< below lets gtest print a mismatch as WxH.
struct Size
{
    int width = 0, height = 0;
    bool operator== (const Size& o) const { return width == o.width && height == o.height; }
};

std::ostream& operator<< (std::ostream& os, const Size& s) { return os << s.width << "x" << s.height; }

// The size in a JPEG's start-of-frame header; 0 x 0 when the file is no JPEG.
Size jpegSize (const juce::String& path)
{
    // Walks the marker segments after the SOI bytes FF D8. Each segment is FF, a marker byte and a
    // big-endian length that counts itself but not the marker, so the next marker sits 2 + length
    // further on: an APP0 segment with length 16 at offset 2 moves i to 20.
    const auto b = analysistest::readBytes (path.toStdString());
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return {};
    size_t i = 2;
    // Testing i + 9 < size keeps every byte up to i + 8, the last width byte of a frame header, in
    // range.
    while (i + 9 < b.size())
    {
        // A byte other than FF where a marker should be ends the walk with 0 x 0.
        if (b[i] != 0xFF)
            return {};
        const int marker = b[i + 1];
        const size_t length = (size_t) (b[i + 2] << 8 | b[i + 3]);
        // C0 to CF are the start-of-frame markers except C4, C8 and CC, which share the range but
        // hold other segments. A frame header holds the precision, then the height at i+5 and the
        // width at i+7.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return { b[i + 7] << 8 | b[i + 8], b[i + 5] << 8 | b[i + 6] };
        i += 2 + length;
    }
    return {};
}

juce::Image colourImage (int w, int h, juce::Colour c)
{
    juce::Image image (juce::Image::RGB, w, h, false);
    image.clear (image.getBounds(), c);
    return image;
}

juce::MemoryBlock encode (const juce::Image& image, bool png)
{
    juce::MemoryOutputStream out;
    if (png)
        juce::PNGImageFormat().writeImageToStream (image, out);
    else
        juce::JPEGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

class ArtworkFiles : public ::testing::Test
{
protected:
    juce::String file (const char* name) const { return dir.file (name); }

    // Writes a red PNG of the given size; with the default name, each call overwrites the previous
    // image.
    juce::String imageFile (int w, int h, const char* name = "cover.png")
    {
        const auto path = file (name);
        const auto bytes = encode (colourImage (w, h, juce::Colours::red), true);
        juce::File (path).replaceWithData (bytes.getData(), bytes.getSize());
        return path;
    }

    // A short MP3 with one front-cover picture of the given bytes and MIME type.
    juce::String mp3WithCover (const void* data, size_t size, const char* mime)
    {
        // Each call starts from a fresh copy of the untagged MP3, so covers never pile up across
        // cases. An empty result means the base MP3 could not be made or copied.
        const auto mp3 = dir.file ("cover.mp3");
        juce::File (mp3).deleteFile();
        if (baseMp3().empty() || ! juce::File (baseMp3()).copyFileTo (juce::File (mp3)))
            return {};
        // Holds the TagLib lock while the file is opened, tagged and saved.
        TagLib::TagLibScopedLock lock;
        TagLib::MPEG::File f (mp3.c_str());
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
        frame->setMimeType (mime);
        frame->setType (TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        frame->setPicture (TagLib::ByteVector ((const char*) data, (unsigned) size));
        // ID3v2Tag (true) creates the tag when it is missing; the tag takes ownership of the
        // frame, so the frame is not deleted here.
        f.ID3v2Tag (true)->addFrame (frame);
        EXPECT_TRUE (f.save());
        return mp3;
    }

    // One untagged MP3 per test program.
    static const std::string& baseMp3()
    {
        // The temp folder and the encoded file are function-local statics, made on first use and
        // kept until the program ends; the path is empty when encoding failed.
        static tvtest::TempFolder folder;
        static const std::string path = []
        {
            const auto wav = folder.file ("tone.wav");
            analysistest::writeKickWav (wav, 44100, 1.0);
            const auto mp3 = folder.file ("tone.mp3");
            return analysistest::encodeMp3 (wav, mp3) ? mp3 : std::string();
        }();
        return path;
    }

    // Keeps the outputs as test artifacts, skipping any size that was not written.
    void saveAll (std::initializer_list<juce::String> paths)
    {
        for (const auto& p : paths)
            if (juce::File (p).existsAsFile())
                tvtest::saveArtifact (p.toStdString());
    }

    tvtest::TempFolder dir;
};

TEST_F (ArtworkFiles, ThreeSizesFromImageFiles)
{
    const struct
    {
        int w, h;
        Size large, small, medium;
    } cases[] = {
        { 1000, 500, { 800, 400 }, { 80, 80 }, { 320, 320 } },
        { 500, 1000, { 400, 800 }, { 80, 80 }, { 320, 320 } },
        { 600, 600, { 600, 600 }, { 80, 80 }, { 320, 320 } },
        { 50, 50, { 50, 50 }, { 80, 80 }, { 320, 320 } },
        { 900, 900, { 800, 800 }, { 80, 80 }, { 320, 320 } },
    };
    // Large keeps the aspect ratio inside 800 x 800 and never enlarges, so 1000 x 500 gives 800 x
    // 400 and 50 x 50 stays as it is. Small and medium are always 80 and 320 square.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        const auto image = imageFile (c.w, c.h);
        // The same three paths are reused, so each case overwrites the outputs of the one before.
        const auto large = file ("art/large.jpg"), small = file ("art/small.jpg"), medium = file ("art/medium.jpg");
        ASSERT_EQ (CAnalyzerIF::saveArtworkForTrack (image, true, large, true, small, true, medium), 0);
        EXPECT_EQ (jpegSize (large), c.large);
        EXPECT_EQ (jpegSize (small), c.small);
        EXPECT_EQ (jpegSize (medium), c.medium);
        saveAll ({ large, small, medium });
    }
}

TEST_F (ArtworkFiles, SquareFormFramesAWideImageInBlack)
{
    // A 1000 x 500 picture scaled into 80 x 80 becomes 80 x 40, leaving bands of 20 rows above and
    // below; rows 5, 40 and 75 sample the top band, the picture and the bottom band.
    const auto image = CAnalyzerIF::scaleArtwork (colourImage (1000, 500, juce::Colours::white), 80, true, juce::Colours::black);
    ASSERT_EQ (image.getWidth(), 80);
    ASSERT_EQ (image.getHeight(), 80);
    // Bands of a quarter above and below, the picture in the middle.
    const auto top = image.getPixelAt (40, 5), middle = image.getPixelAt (40, 40), bottom = image.getPixelAt (40, 75);
    EXPECT_LT (top.getBrightness() + top.getAlpha() / 255.0f, 0.1f);
    EXPECT_LT (bottom.getBrightness() + bottom.getAlpha() / 255.0f, 0.1f);
    EXPECT_GT (middle.getBrightness(), 0.9f);
    EXPECT_EQ (middle.getAlpha(), 255);

    const auto path = file ("small.jpg");
    // The same framing must survive JPEG encoding; only brightness is checked, since a JPEG
    // carries no alpha.
    ASSERT_EQ (CAnalyzerIF::saveArtworkFile (colourImage (1000, 500, juce::Colours::white), path, 80), 0);
    const auto written = juce::ImageFileFormat::loadFrom (juce::File (path));
    ASSERT_TRUE (written.isValid());
    EXPECT_LT (written.getPixelAt (40, 5).getBrightness(), 0.1f);
    EXPECT_GT (written.getPixelAt (40, 40).getBrightness(), 0.9f);
    // An invalid input image gives an invalid result rather than a black frame.
    EXPECT_FALSE (CAnalyzerIF::scaleArtwork ({}, 80, true, juce::Colours::black).isValid());
}

TEST_F (ArtworkFiles, EmbeddedCoverGivesThreeJpegs)
{
    for (const bool png : { false, true })
    {
        SCOPED_TRACE (png ? "png" : "jpeg");
        // 880 x 440 is wider than 800, so large becomes 800 x 400; both the PNG and the JPEG cover
        // must come out as JPEG files.
        const auto bytes = encode (colourImage (880, 440, juce::Colours::green), png);
        const auto mp3 = mp3WithCover (bytes.getData(), bytes.getSize(), png ? "image/png" : "image/jpeg");
        ASSERT_TRUE (mp3.isNotEmpty());
        EXPECT_TRUE (CAnalyzerIF::loadArtwork (mp3).isValid());
        const auto large = file ("a/large.jpg"), small = file ("a/small.jpg"), medium = file ("a/medium.jpg");
        ASSERT_EQ (CAnalyzerIF::exportArtwork (mp3, true, large, true, small, true, medium), 0);
        EXPECT_EQ (jpegSize (large), (Size { 800, 400 }));
        EXPECT_EQ (jpegSize (small), (Size { 80, 80 }));
        EXPECT_EQ (jpegSize (medium), (Size { 320, 320 }));
        saveAll ({ large, small, medium });
    }
}

TEST_F (ArtworkFiles, MissingOrDamagedCoversWriteNothing)
{
    const auto good = encode (colourImage (64, 64, juce::Colours::blue), false);
    // A header that claims 20000 x 20000 pixels.
    juce::MemoryBlock huge (good);
    auto* p = static_cast<uint8_t*> (huge.getData());
    // Finds the first baseline frame header FF C0 and writes 0x4E20 into both the height and the
    // width; the bound i + 9 keeps i + 8 in range.
    for (size_t i = 2; i + 9 < huge.getSize(); ++i)
        if (p[i] == 0xFF && p[i + 1] == 0xC0)
        {
            p[i + 5] = p[i + 7] = 0x4E;
            p[i + 6] = p[i + 8] = 0x20;
            break;
        }
    // Bytes with no SOI marker at all.
    const std::vector<uint8_t> noise (3000, 0x5A);
    // Entropy data overwritten after the scan header, and a picture cut in half.
    const auto big = encode (colourImage (300, 200, juce::Colours::blue), false);
    juce::MemoryBlock scrambled (big);
    auto* q = static_cast<uint8_t*> (scrambled.getData());
    for (size_t i = 2; i + 1 < scrambled.getSize(); ++i)
        if (q[i] == 0xFF && q[i + 1] == 0xDA)
        {
            // From 20 bytes past the scan marker, every third byte becomes FF; the bound j + 2 <
            // size leaves the last two bytes, the end marker, untouched.
            for (size_t j = i + 20; j + 2 < scrambled.getSize(); j += 3)
                q[j] = 0xFF;
            break;
        }
    // A GIF signature followed by zeros, offered under the GIF MIME type.
    const auto gif = std::string ("GIF89a") + std::string (100, '\0');

    const struct
    {
        const char* name;
        const void* data;
        size_t size;
        const char* mime;
    } cases[] = {
        { "oversized", huge.getData(), huge.getSize(), "image/jpeg" },
        { "noise", noise.data(), noise.size(), "image/jpeg" },
        { "header cut short", good.getData(), 40, "image/jpeg" },
        { "cut in half", big.getData(), big.getSize() / 2, "image/jpeg" },
        { "scrambled", scrambled.getData(), scrambled.getSize(), "image/jpeg" },
        { "gif", gif.data(), gif.size(), "image/gif" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto mp3 = mp3WithCover (c.data, c.size, c.mime);
        ASSERT_TRUE (mp3.isNotEmpty());
        // Every damaged cover fails to load, and the export still returns 0 while writing none of
        // the three files.
        EXPECT_FALSE (CAnalyzerIF::loadArtwork (mp3).isValid());
        const auto large = file ("d/large.jpg"), small = file ("d/small.jpg"), medium = file ("d/medium.jpg");
        EXPECT_EQ (CAnalyzerIF::exportArtwork (mp3, true, large, true, small, true, medium), 0);
        EXPECT_FALSE (juce::File (large).exists());
        EXPECT_FALSE (juce::File (small).exists());
        EXPECT_FALSE (juce::File (medium).exists());
    }

    // No picture at all, a file that is not audio, and no file.
    const auto wav = dir.file ("plain.wav");
    analysistest::writeKickWav (wav, 44100, 0.5);
    const auto out = file ("n/large.jpg");
    // Audio without a cover, an image that is not audio and a missing path all return 0 with no
    // output.
    for (const auto& path : { juce::String (wav), imageFile (10, 10, "image.png"), file ("absent.mp3") })
    {
        EXPECT_EQ (CAnalyzerIF::exportArtwork (path, true, out, false, {}, false, {}), 0) << path;
        EXPECT_FALSE (juce::File (out).exists());
    }
    // An image file that is missing is an error; one that does not decode writes nothing.
    EXPECT_EQ (CAnalyzerIF::saveArtworkForTrack (file ("absent.png"), true, out, false, {}, false, {}), -1);
    const auto junk = file ("junk.png");
    juce::File (junk).replaceWithData (noise.data(), noise.size());
    EXPECT_EQ (CAnalyzerIF::saveArtworkForTrack (junk, true, out, false, {}, false, {}), 0);
    EXPECT_FALSE (juce::File (out).exists());
}

TEST_F (ArtworkFiles, AnExistingMediumFileGoesEvenWhenNotWanted)
{
    const auto medium = file ("m/medium.jpg");
    const auto small = file ("m/small.jpg");
    ASSERT_TRUE (juce::File (medium).create().wasOk());
    // Medium is not wanted here, yet the empty file already at its path is deleted; small comes
    // from a 200 x 100 image and is still 80 x 80.
    ASSERT_EQ (CAnalyzerIF::saveArtworkForTrack (imageFile (200, 100), false, {}, true, small, false, medium), 0);
    EXPECT_FALSE (juce::File (medium).exists());
    EXPECT_EQ (jpegSize (small), (Size { 80, 80 }));
}

TEST_F (ArtworkFiles, UnwritableTargetFails)
{
    const auto blocker = file ("blocker");
    ASSERT_TRUE (juce::File (blocker).replaceWithText ("a file, not a folder"));
    const auto image = imageFile (100, 100);
    // The blocker is a plain file, so no folder can be made under it for the large size.
    EXPECT_EQ (CAnalyzerIF::saveArtworkForTrack (image, true, blocker + "/large.jpg", true, file ("ok/small.jpg"), false, {}), -1);
    // The first failure ends it: the small size was not written either.
    EXPECT_FALSE (juce::File (file ("ok/small.jpg")).exists());
    // A relative target path is refused with -1.
    EXPECT_EQ (CAnalyzerIF::saveArtworkFile (colourImage (10, 10, juce::Colours::red), "relative.jpg", 80), -1);
}
}
