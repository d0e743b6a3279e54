#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

/*  Skin images and the image operations the skinned looks share. A skin image is found by file
    name in the skin folder: the folder named by the setting "SkinName" (default "skins") in the
    process's current working directory. Images come through the toolkit's image cache, so a
    second load of one file is served from memory; a missing file gives a null image, and
    drawing a null image draws nothing. Message thread. */

/** The process's current working directory (app/core/FileUtilities.h). */
juce::File currentWorkingDirectory();

/** The skin folder as the setting "SkinName" names it now. */
juce::File getSkinFolder();

/** The named image of the skin folder (read "SkinName" now); null when missing. */
juce::Image loadSkinImage (const juce::String& fileName);

/** The named image of the given folder; null when missing. */
juce::Image loadSkinImage (const juce::File& folder, const juce::String& fileName);

/** The image at its own size with its top-left at (x, y); nothing for a null image. */
void drawSkinImageAt (juce::Graphics& g, const juce::Image& image, int x, int y);

/** The whole image stretched over the rectangle; nothing for a null image or an empty rectangle. */
void drawSkinImageInto (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> r);

/** A copy of the image with the colour (its alpha times alpha) painted over every
    non-transparent pixel, the image's own alpha as the mask; null for a null image. */
juce::Image tintImage (const juce::Image& image, juce::Colour colour, float alpha);

/** White at alpha 0.1 over the image's opaque pixels: the hover look. */
juce::Image tintImageLight (const juce::Image& image);

/** Black at alpha 0.5 over the image's opaque pixels: the pressed or disabled look. */
juce::Image tintImageHalf (const juce::Image& image);

/** The base overlaid with the overlay colour whose alpha is multiplied by alphaFactor
    (rounded, at most 255). */
juce::Colour overlayColour (juce::Colour base, juce::Colour overlay, float alphaFactor);

/** Corners at the top-left image's size, edges and centre stretched to fill the rectangle. */
void drawNinePieceFrame (juce::Graphics& g, const juce::Image& tl, const juce::Image& tc, const juce::Image& tr,
                         const juce::Image& cl, const juce::Image& cc, const juce::Image& cr,
                         const juce::Image& bl, const juce::Image& bc, const juce::Image& br,
                         int x, int y, int width, int height);

/** Left and right at their own widths at both ends, centre stretched between, full height. */
void drawThreePieceBar (juce::Graphics& g, const juce::Image& left, const juce::Image& centre,
                        const juce::Image& right, int x, int y, int width, int height);

/** A new transparent ARGB image of that size holding the three-piece bar. */
juce::Image renderThreePieceImage (const juce::Image& left, const juce::Image& centre, const juce::Image& right,
                                   int width, int height);

/** A transparent image of that size: top and bottom stretched to the full width at their own
    heights, the middle stretched over the height between them. */
juce::Image makeVerticalThreeSliceImage (const juce::Image& top, const juce::Image& middle,
                                         const juce::Image& bottom, int width, int height);

/** One image of that width and the left image's height: left at the left edge, right at the
    right edge, centre stretched between; null when any of the three is null. */
juce::Image makeThreeSliceImage (int width, const juce::Image& left, const juce::Image& centre,
                                 const juce::Image& right);

/** From the first element of the set to the end of its last range; empty for an empty set. */
juce::Range<int> getFirstToLastRange (const juce::SparseSet<int>& rows);
