/*
 * Finds skin images by plain file name in the folder that the "SkinName" setting names under the
 * working directory. It builds the shared drawing helpers on them: drawing at natural size or
 * stretched, tinting, colour overlay, and bars and frames assembled from three or nine pieces.
 * Each image helper accepts null images and skips them, so a missing skin file leaves a blank area
 * instead of failing. The functions that compose images return new ARGB images that start fully
 * transparent.
 */
#include "ui/toolkit/SkinImages.h"

#include "app/core/ApplicationSettings.h"
#include "app/core/FileUtilities.h"

juce::File getSkinFolder()
{
    // The setting is read on every call, so a changed skin name takes effect at the next load.
    const auto name = ApplicationSettings::getInstance()->getStringValue ("SkinName", "skins");
    return currentWorkingDirectory().getChildFile (name);
}

juce::Image loadSkinImage (const juce::String& fileName)
{
    return loadSkinImage (getSkinFolder(), fileName);
}

juce::Image loadSkinImage (const juce::File& folder, const juce::String& fileName)
{
    // A name is a plain file name; anything that would leave the folder loads nothing.
    if (fileName.isEmpty() || fileName.containsAnyOf ("/\\") || fileName.startsWith ("."))
        return {};
    // The cache answers a loaded file from memory; a missing file loads as a null image.
    return juce::ImageCache::getFromFile (folder.getChildFile (fileName));
}

void drawSkinImageAt (juce::Graphics& g, const juce::Image& image, int x, int y)
{
    if (image.isValid())
        g.drawImageAt (image, x, y);
}

void drawSkinImageInto (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> r)
{
    // The whole source image is scaled to the rectangle, ignoring its aspect ratio.
    if (image.isValid() && ! r.isEmpty())
        g.drawImage (image, r.getX(), r.getY(), r.getWidth(), r.getHeight(), 0, 0, image.getWidth(), image.getHeight());
}

juce::Image tintImage (const juce::Image& image, juce::Colour colour, float alpha)
{
    if (! image.isValid())
        return {};
    // createCopy gives the copy its own pixels, so the tint never paints into the image the caller
    // passed, which may be held by the image cache.
    juce::Image copy = image.convertedToFormat (juce::Image::ARGB).createCopy();
    {
        // The Graphics is scoped so its drawing is finished before the copy is returned.
        juce::Graphics g (copy);
        g.setColour (colour.withMultipliedAlpha (alpha));
        // Passing true fills with the current colour through the image's alpha channel, so only
        // non-transparent pixels are tinted.
        g.drawImageAt (image.convertedToFormat (juce::Image::ARGB), 0, 0, true);
    }
    return copy;
}

juce::Image tintImageLight (const juce::Image& image)
{
    return tintImage (image, juce::Colours::white, 0.1f);
}

juce::Image tintImageHalf (const juce::Image& image)
{
    return tintImage (image, juce::Colours::black, 0.5f);
}

juce::Colour overlayColour (juce::Colour base, juce::Colour overlay, float alphaFactor)
{
    // For example, an opaque overlay with factor 0.6 gets alpha 153. A factor above 1 is clamped
    // at 255.
    const auto alpha = (juce::uint8) juce::jmin (255, juce::roundToInt ((float) overlay.getAlpha() * alphaFactor));
    return base.overlaidWith (overlay.withAlpha (alpha));
}

namespace
{
void drawStretched (juce::Graphics& g, const juce::Image& image, int x, int y, int w, int h)
{
    if (image.isValid() && w > 0 && h > 0)
        g.drawImage (image, x, y, w, h, 0, 0, image.getWidth(), image.getHeight());
}
}

void drawNinePieceFrame (juce::Graphics& g, const juce::Image& tl, const juce::Image& tc, const juce::Image& tr,
                         const juce::Image& cl, const juce::Image& cc, const juce::Image& cr,
                         const juce::Image& bl, const juce::Image& bc, const juce::Image& br,
                         int x, int y, int width, int height)
{
    // All four corners take the top-left image's size. For example, 6 x 6 corners in a 200 x 100
    // frame leave a 188 x 88 middle. A null top-left gives zero-size corners, so the edges and
    // centre fill everything.
    const int cw = tl.isValid() ? tl.getWidth() : 0;
    const int ch = tl.isValid() ? tl.getHeight() : 0;
    const int midW = width - 2 * cw, midH = height - 2 * ch;
    drawStretched (g, tl, x, y, cw, ch);
    drawStretched (g, tc, x + cw, y, midW, ch);
    drawStretched (g, tr, x + width - cw, y, cw, ch);
    drawStretched (g, cl, x, y + ch, cw, midH);
    drawStretched (g, cc, x + cw, y + ch, midW, midH);
    drawStretched (g, cr, x + width - cw, y + ch, cw, midH);
    drawStretched (g, bl, x, y + height - ch, cw, ch);
    drawStretched (g, bc, x + cw, y + height - ch, midW, ch);
    drawStretched (g, br, x + width - cw, y + height - ch, cw, ch);
}

void drawThreePieceBar (juce::Graphics& g, const juce::Image& left, const juce::Image& centre,
                        const juce::Image& right, int x, int y, int width, int height)
{
    // A null end takes no width, so the centre stretches over that side too.
    const int lw = left.isValid() ? left.getWidth() : 0;
    const int rw = right.isValid() ? right.getWidth() : 0;
    drawStretched (g, left, x, y, lw, height);
    drawStretched (g, centre, x + lw, y, width - lw - rw, height);
    drawStretched (g, right, x + width - rw, y, rw, height);
}

juce::Image renderThreePieceImage (const juce::Image& left, const juce::Image& centre, const juce::Image& right,
                                   int width, int height)
{
    // jmax keeps the image at least 1 x 1 so it stays valid for zero or negative sizes;
    // drawStretched then skips pieces with no area.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    juce::Graphics g (image);
    drawThreePieceBar (g, left, centre, right, 0, 0, width, height);
    return image;
}

juce::Image makeVerticalThreeSliceImage (const juce::Image& top, const juce::Image& middle,
                                         const juce::Image& bottom, int width, int height)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    juce::Graphics g (image);
    // A null top or bottom takes no height, so the middle covers that part instead.
    const int th = top.isValid() ? top.getHeight() : 0;
    const int bh = bottom.isValid() ? bottom.getHeight() : 0;
    drawStretched (g, top, 0, 0, width, th);
    drawStretched (g, middle, 0, th, width, height - th - bh);
    drawStretched (g, bottom, 0, height - bh, width, bh);
    return image;
}

juce::Image makeThreeSliceImage (int width, const juce::Image& left, const juce::Image& centre,
                                 const juce::Image& right)
{
    // Unlike renderThreePieceImage, any null piece or a non-positive width gives a null image. The
    // height always follows the left image.
    if (! left.isValid() || ! centre.isValid() || ! right.isValid() || width <= 0)
        return {};
    juce::Image image (juce::Image::ARGB, width, left.getHeight(), true);
    juce::Graphics g (image);
    drawThreePieceBar (g, left, centre, right, 0, 0, width, left.getHeight());
    return image;
}

juce::Range<int> getFirstToLastRange (const juce::SparseSet<int>& rows)
{
    if (rows.isEmpty())
        return {};
    // SparseSet range ends are exclusive. For example, rows {2, 3, 4, 9, 10, 11} give the range 2
    // to 12, which also covers the gap 5 to 8.
    return { rows[0], rows.getRange (rows.getNumRanges() - 1).getEnd() };
}
