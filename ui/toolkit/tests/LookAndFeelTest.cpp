// The skinned looks: sizes, positions and choices that later windows rely on.
#include "ui/toolkit/BaseLookAndFeel.h"
#include "ui/toolkit/BrowseLookAndFeel.h"
#include "ui/toolkit/ColourLabels.h"
#include "ui/toolkit/CustomTreeView.h"
#include "ui/toolkit/ListModLookAndFeel.h"
#include "ui/toolkit/SkinImages.h"

#include <gtest/gtest.h>

namespace
{
// The bounding box of pixels that differ from transparent.
juce::Rectangle<int> paintedArea (const juce::Image& image)
{
    // Starts empty. The first pixel with any alpha becomes a 1 × 1 rectangle and each later one is
    // unioned in, so an image with nothing painted returns an empty rectangle.
    juce::Rectangle<int> area;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
    return area;
}

// Gives the callback a Graphics that draws into a fresh w × h ARGB image, and returns that image
// once the callback is done.
template <typename Paint>
juce::Image render (int w, int h, Paint&& paint)
{
    // The final true clears the new image, so every pixel starts fully transparent and paintedArea
    // sees only what the paint callback drew.
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}
}

TEST (BaseLookAndFeel, MenuRowsAndSeparatorsHaveFixedHeights)
{
    BaseLookAndFeel lf;
    int w = 0, h = 0;
    lf.getIdealPopupMenuItemSize ("-", true, 40, w, h);
    EXPECT_EQ (h, 11);
    EXPECT_EQ (w, 50);
    // Ordinary rows stay 22 high whether the caller's standard height is 0, 12 or 40, so the look
    // ignores that value for them.
    for (int standard : { 0, 12, 40 })
    {
        lf.getIdealPopupMenuItemSize ("Item", false, standard, w, h);
        EXPECT_EQ (h, 22) << standard;
    }
    // A separator in a 200-pixel menu lies at (4, 5, 192, 1).
    const auto separator = render (200, 11, [&] (juce::Graphics& g) {
        // The third argument marks the row as a separator. The expected rectangle is inset 4
        // pixels on each side (200 - 2 × 4 = 192) and sits on row 5, the middle of the 11-pixel
        // separator height.
        lf.drawPopupMenuItem (g, { 0, 0, 200, 11 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    });
    EXPECT_EQ (paintedArea (separator), juce::Rectangle<int> (4, 5, 192, 1));
}

TEST (BaseLookAndFeel, ToggleTickBoxAndProgressBarGeometry)
{
    BaseLookAndFeel lf;
    juce::ToggleButton button ("Text");
    button.setLookAndFeel (&lf);
    button.setBounds (0, 0, 120, 20);
    // The 18-pixel tick box at (1, 1): the text starts at x 23.
    const auto box = render (120, 20, [&] (juce::Graphics& g) { lf.drawTickBox (g, button, 1.0f, 1.0f, 18.0f, 18.0f, false, true, false, false); });
    // The box is drawn unticked and enabled. It must cover exactly its 18 × 18 rectangle, with
    // nothing painted outside it.
    EXPECT_EQ (paintedArea (box), juce::Rectangle<int> (1, 1, 18, 18));
    button.setLookAndFeel (nullptr);

    double value = 0.0;
    // The bar keeps a reference to value, but drawProgressBar is handed the progress directly, so
    // value stays 0 throughout.
    juce::ProgressBar bar (value);
    auto barPixels = [&] (double progress) {
        return render (102, 16, [&] (juce::Graphics& g) { lf.drawProgressBar (g, bar, 102, 16, progress, {}); });
    };
    auto barLength = [&] (const juce::Image& image) {
        int n = 0;
        for (int x = 0; x < 102; ++x)
            n += image.getPixelAt (x, 8).getBrightness() > 0.3f ? 1 : 0;
        return n;
    };
    EXPECT_EQ (barLength (barPixels (0.5)), 50);
    EXPECT_EQ (barLength (barPixels (1.0)), 98) << "finished: the full length, width - 4";
    // With -1 the count must be 0, so whatever the base paints on that row must stay at or below
    // brightness 0.3. The other two counts rely on this too.
    EXPECT_EQ (barLength (barPixels (-1.0)), 0) << "indeterminate: only the base";
}

TEST (BaseLookAndFeel, ComboStylesFollowTheComponentName)
{
    EXPECT_TRUE (BaseLookAndFeel::isListStyleComboName ("comboBoxDate2"));
    EXPECT_TRUE (BaseLookAndFeel::isListStyleComboName ("DateComboBoxFrom"));
    EXPECT_TRUE (BaseLookAndFeel::isListStyleComboName ("genreList"));
    // "genreList" passes but "genreList2" fails, so the check is not a plain prefix or substring
    // match on that name.
    EXPECT_FALSE (BaseLookAndFeel::isListStyleComboName ("genreList2"));

    BaseLookAndFeel lf;
    juce::ComboBox colour ("ComboColor");
    colour.setLookAndFeel (&lf);
    colour.setBounds (0, 0, 120, 24);
    colour.addItemList ({ "Pink", "Red", "Orange" }, 1);
    // Id 3 is "Orange", the third item, because the list was numbered from 1.
    colour.setSelectedId (3, juce::dontSendNotification);
    // The text child starts at x 18, to the right of the colour indicator, which is drawn from x
    // 7.
    EXPECT_EQ (colour.getChildComponent (0)->getBounds(), juce::Rectangle<int> (18, 3, 75, 18));
    const auto orange = loadSkinImage ("p0212_indicatoror.png");
    // The button area is the rightmost 24 × 24 of the 120-pixel box (x 96).
    const auto painted = render (120, 24, [&] (juce::Graphics& g) { lf.drawComboBox (g, 120, 24, false, 96, 0, 24, 24, colour); });
    // The indicator image is expected at its own size with its top-left at (7, 6), so its centre
    // pixel shows up unchanged at the matching canvas point.
    EXPECT_EQ (painted.getPixelAt (7 + orange.getWidth() / 2, 6 + orange.getHeight() / 2),
               orange.getPixelAt (orange.getWidth() / 2, orange.getHeight() / 2));
    // "Brown" matches no label, so no indicator is drawn and the same spot stays transparent.
    colour.setText ("Brown", juce::dontSendNotification);
    const auto none = render (120, 24, [&] (juce::Graphics& g) { lf.drawComboBox (g, 120, 24, false, 96, 0, 24, 24, colour); });
    EXPECT_EQ (none.getPixelAt (7 + orange.getWidth() / 2, 6 + orange.getHeight() / 2).getAlpha(), 0);
    colour.setLookAndFeel (nullptr);
}

TEST (BaseLookAndFeel, TooltipsCentreOneLineAndIndentSeveral)
{
    EXPECT_EQ (BaseLookAndFeel::createTooltipLayout ("one", juce::Colours::white).getLine (0).runs.size() > 0, true);
    const auto one = BaseLookAndFeel::getTooltipSize ("one line");
    const auto two = BaseLookAndFeel::getTooltipSize ("first line\nsecond");
    EXPECT_GT (two.y, one.y);
    // The width covers the text measured in a 16-point font plus at least 14 pixels.
    EXPECT_GE (one.x, (int) (juce::Font (16.0f).getStringWidthFloat ("one line") + 14.0f));
}

TEST (ColourLabels, TheSourceFollowsTheDeviceHandle)
{
    // The fake source returns "dev" + handle + i for kind 2 and "lib" + i for any other kind, for
    // i from 0 to 7. withNoColour appends "No Color" as a ninth entry.
    colourlabels::setColourLabelSource ([] (int kind, int32_t handle, bool withNoColour) {
        juce::StringArray labels;
        for (int i = 0; i < 8; ++i)
            labels.add ((kind == 2 ? "dev" + juce::String (handle) : juce::String ("lib")) + juce::String (i));
        if (withNoColour)
            labels.add ("No Color");
        return labels;
    });
    EXPECT_EQ (colourlabels::findColourIndex (colourlabels::getColourLabels (0, true), "lib4"), 4);
    // "dev37" is "dev" + handle 3 + index 7. Finding it at index 7 shows that getColourLabels (3,
    // …) reaches the source as kind 2 with handle 3.
    EXPECT_EQ (colourlabels::findColourIndex (colourlabels::getColourLabels (3, true), "dev37"), 7);
    // Library labels do not appear in a device list, and findColourIndex reports an absent label
    // as -1.
    EXPECT_EQ (colourlabels::findColourIndex (colourlabels::getColourLabels (3, true), "lib4"), -1);
    EXPECT_EQ (colourlabels::getIndicatorImageName (4), "p0214_indicatorgr.png");
    // After the source is reset to an empty function, eight labels still come back without the
    // no-colour entry.
    colourlabels::setColourLabelSource ({});
    EXPECT_EQ (colourlabels::getColourLabels (0, false).size(), 8);
}

TEST (BrowseLookAndFeel, TreesGetTheSlimBarAndTablesTheOrdinaryOne)
{
    // The instance is shared and obtained from getInstance, not created by the test. It is
    // detached from the tree before the test ends.
    auto* lf = browse::BrowseLookAndFeel::getInstance();
    browse::CustomTreeView tree;
    tree.setLookAndFeel (lf);
    auto& treeBar = tree.getViewport()->getVerticalScrollBar();
    EXPECT_TRUE (browse::BrowseLookAndFeel::isBrowserStyleScrollbar (treeBar));
    // A CustomTreeView's vertical bar counts as browser style and gets 14-pixel buttons.
    EXPECT_EQ (lf->getScrollbarButtonSize (treeBar), 14);
    juce::Component owner;
    owner.setName ("plain");
    CustomViewport viewport;
    owner.addAndMakeVisible (viewport);
    EXPECT_FALSE (browse::BrowseLookAndFeel::isBrowserStyleScrollbar (viewport.getVerticalScrollBar()));
    owner.setName ("x BrowseLookAndFeelScrollbar");
    // Renaming the viewport's owner to contain "BrowseLookAndFeelScrollbar" after other text is
    // enough to switch the same bar to browser style.
    EXPECT_TRUE (browse::BrowseLookAndFeel::isBrowserStyleScrollbar (viewport.getVerticalScrollBar()));
    tree.setLookAndFeel (nullptr);

    // A sorted-backwards column 60 wide whose name is narrower: the arrow sits at 60 - 22.
    juce::TableHeaderComponent header;
    const auto arrowImage = loadSkinImage ("p2208_sortup_1nrm.png");
    const auto column = render (60, 28, [&] (juce::Graphics& g) {
        g.setFont (12.0f);
        lf->drawTableHeaderColumn (g, header, "Artist", 1, 60, 28, false, false, juce::TableHeaderComponent::sortedBackwards);
    });
    // The arrow's top-left is expected at (38, 10), where 38 = 60 - 22 from the column width.
    EXPECT_EQ (column.getPixelAt (38 + arrowImage.getWidth() / 2, 10 + arrowImage.getHeight() / 2),
               arrowImage.getPixelAt (arrowImage.getWidth() / 2, arrowImage.getHeight() / 2));
}

TEST (ListModLookAndFeel, StarsCheckBoxAndEditorBackgrounds)
{
    EXPECT_EQ (browse::ListModLookAndFeel::getRatingY (20), 4);
    EXPECT_EQ (browse::ListModLookAndFeel::getRatingY (30), 13);
    EXPECT_EQ (browse::ListModLookAndFeel::getRatingY (50), 22);
    // The returned offsets are 4, 13 and 22 for heights 20, 30 and 50, but 61 gives 4 again, so
    // the mapping does not keep rising with the height.
    EXPECT_EQ (browse::ListModLookAndFeel::getRatingY (61), 4);

    browse::ListModLookAndFeel lf (true);
    juce::Slider rating (juce::Slider::LinearBar, juce::Slider::NoTextBox);
    rating.setRange (0, 5);
    rating.setValue (3.7);
    const auto filled = loadSkinImage ("p2242_rating_2slc.png");
    const auto stars = render (100, 20, [&] (juce::Graphics& g) { lf.drawLinearSlider (g, 0, 0, 100, 20, 0, 0, 0, juce::Slider::LinearBar, rating); });
    const int cy = 4 + filled.getHeight() / 2;
    const auto centreOfFilled = filled.getPixelAt (filled.getWidth() / 2, filled.getHeight() / 2);
    // The stars are 16 pixels apart, starting at x 5 and y 4. A value of 3.7 shows the filled
    // image at the centre of stars 0 to 2 only, so the partly reached fourth star does not look
    // filled there.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (stars.getPixelAt (5 + 16 * i + filled.getWidth() / 2, cy) == centreOfFilled, i < 3) << "star " << i;

    juce::ToggleButton check;
    check.setBounds (0, 0, 30, 20);
    const auto box = render (30, 20, [&] (juce::Graphics& g) { lf.drawToggleButton (g, check, false, false); });
    // The 14-pixel box lands at ((30 - 14) / 2, (20 - 14) / 2) = (8, 3).
    EXPECT_EQ (paintedArea (box).getPosition(), juce::Point<int> (8, 3)) << "a 14-pixel box centred in 30 x 20";

    const auto tree = browse::ListModLookAndFeel::getEditorBackground (false);
    EXPECT_EQ (tree, BaseLookAndFeel::getCentrePixelColour ("p2039_treelist_2slc_c.png"));
    // The background for true is that image's centre colour with the given colour overlaid at 0.6
    // alpha. The background for false is a different image's plain centre colour.
    EXPECT_EQ (browse::ListModLookAndFeel::getEditorBackground (true),
               overlayColour (BaseLookAndFeel::getCentrePixelColour ("p2205_listoncursor.png"), juce::Colour (0xff3c3c3e), 0.6f));
}
