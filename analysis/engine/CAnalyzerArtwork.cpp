// The artwork files of the analysis front end: 800-pixel, 80-pixel and 320-pixel JPEGs made from
// an image file or from the picture embedded in an audio file.
#include "analysis/engine/CAnalyzerIF.h"

#include "analysis/engine/ArtworkDecoder.h"
#include "analysis/tags/ArtworkBounds.h"
#include "analysis/tags/TagFile.h"

#include <cmath>

namespace analyzer
{
namespace
{
// Edge lengths in pixels; saveArtworkFile treats LARGE as an upper limit and the others as exact
// square sizes.
constexpr int LARGE = 800, SMALL = 80, MEDIUM = 320;

void deleteMedium (const juce::String& mediumPath)
{
    // Only an existing file at an absolute path is deleted; empty or relative paths are left
    // alone.
    if (mediumPath.isNotEmpty() && juce::File::isAbsolutePath (mediumPath) && juce::File (mediumPath).existsAsFile())
        juce::File (mediumPath).deleteFile();
}

// The wanted sizes in the order large, small, medium; the first failure ends it.
int saveSizes (const juce::Image& image, bool wantLarge, const juce::String& largePath, bool wantSmall,
               const juce::String& smallPath, bool wantMedium, const juce::String& mediumPath)
{
    // Files already written stay on disk when a later size fails.
    if (wantLarge && CAnalyzerIF::saveArtworkFile (image, largePath, LARGE) != 0)
        return -1;
    if (wantSmall && CAnalyzerIF::saveArtworkFile (image, smallPath, SMALL) != 0)
        return -1;
    if (wantMedium && CAnalyzerIF::saveArtworkFile (image, mediumPath, MEDIUM) != 0)
        return -1;
    return 0;
}
}

// Square mode centres a non-square image on a cleared square canvas of its longer side and scales
// that to size by size. Otherwise an image shrinks only when one of its sides is longer than size,
// and it keeps its aspect: 1200 by 600 at 320 becomes 320 by 160, while a smaller image keeps its
// own size.
juce::Image CAnalyzerIF::scaleArtwork (const juce::Image& image, int size, bool square, juce::Colour colour)
{
    if (! image.isValid() || size <= 0)
        return {};
    const int w = image.getWidth(), h = image.getHeight();
    juce::Image work = image;
    int targetW = w, targetH = h;
    if (square)
    {
        if (w != h)
        {
            const int side = std::max (w, h);
            juce::Image framed (juce::Image::ARGB, side, side, true);
            juce::Graphics g (framed);
            g.setColour (colour);
            g.drawImageWithin (image, 0, 0, side, side, juce::RectanglePlacement::centred, false);
            work = framed;
        }
        targetW = targetH = size;
    }
    else if (h > w && h > size)
    {
        targetW = (int) std::lround (size * (double) w / h);
        targetH = size;
    }
    else if (w == h && w > size)
    {
        targetW = targetH = size;
    }
    else if (w > h && w > size)
    {
        targetW = size;
        targetH = (int) std::lround (size * (double) h / w);
    }
    // The floor of 1 keeps a thin image from collapsing: 2000 by 1 at 80 gives 80 by lround (0.04)
    // = 0, which is raised to 1.
    return work.rescaled (std::max (targetW, 1), std::max (targetH, 1), juce::Graphics::highResamplingQuality);
}

int CAnalyzerIF::saveArtworkFile (const juce::Image& image, const juce::String& path, int size)
{
    if (! juce::File::isAbsolutePath (path))
        return -1;
    const juce::File target (path);
    const auto folder = target.getParentDirectory();
    if (! folder.exists())
        folder.createDirectory();
    if (! folder.isDirectory())
        return -1;
    const auto black = juce::Colours::black;
    juce::Image out;
    // The large file keeps the image as it is unless a side exceeds 800; the smaller files are
    // always square.
    if (size == LARGE)
        out = (image.getWidth() > LARGE || image.getHeight() > LARGE) ? scaleArtwork (image, LARGE, false, black) : image;
    else
        out = scaleArtwork (image, size, true, black);
    if (! out.isValid())
        return -1;
    // Deleting first, and again after a failed write, leaves either a complete new JPEG or no file
    // at the path.
    target.deleteFile();
    bool written = false;
    {
        juce::FileOutputStream stream (target, 32768);
        if (stream.openedOk())
        {
            juce::JPEGImageFormat jpeg;
            written = jpeg.writeImageToStream (out, stream);
            stream.flush();
            // A failure while flushing the buffered stream also counts as not written.
            written = written && stream.getStatus().wasOk();
        }
    }
    if (! written)
        target.deleteFile();
    return written ? 0 : -1;
}

int CAnalyzerIF::saveArtworkForTrack (const juce::String& imagePath, bool wantLarge, const juce::String& largePath,
                                      bool wantSmall, const juce::String& smallPath, bool wantMedium,
                                      const juce::String& mediumPath)
{
    // Only a missing or relative source path gives -1.
    if (! juce::File::isAbsolutePath (imagePath) || ! juce::File (imagePath).existsAsFile())
        return -1;
    // The medium file is removed before any decoding, so a stale one does not outlive a picture
    // that fails.
    deleteMedium (mediumPath);
    const juce::File file (imagePath);
    // Empty, oversized, unreadable or undecodable images return 0 with nothing written.
    if (file.getSize() <= 0 || file.getSize() > (int64_t) maxArtworkBytes)
        return 0;
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return 0;
    const auto image = decodeArtwork (bytes.getData(), bytes.getSize());
    if (! image.isValid())
        return 0;
    return saveSizes (image, wantLarge, largePath, wantSmall, smallPath, wantMedium, mediumPath);
}

juce::Image CAnalyzerIF::loadArtwork (const juce::String& audioPath)
{
    TagFile tags (audioPath.toStdString());
    const void* data = nullptr;
    size_t length = 0;
    juce::String format;
    tags.readArtwork (&data, &length, &format, nullptr);
    // Only pictures the tag reader labels jpeg or png go on; decodeArtwork then checks the bytes
    // themselves.
    if (length == 0 || (format != "jpeg" && format != "png"))
        return {};
    return decodeArtwork (data, length);
}

int CAnalyzerIF::exportArtwork (const juce::String& audioPath, bool wantLarge, const juce::String& largePath,
                                bool wantSmall, const juce::String& smallPath, bool wantMedium, const juce::String& mediumPath)
{
    // As with an image file, the medium file goes first, and a track without a usable picture
    // returns 0.
    deleteMedium (mediumPath);
    const auto image = loadArtwork (audioPath);
    if (! image.isValid())
        return 0;
    return saveSizes (image, wantLarge, largePath, wantSmall, smallPath, wantMedium, mediumPath);
}
}
