/*
 * Supplies the colours and drawing for editors laid over list rows. The constructor sets a palette
 * whose text, label and slider backgrounds all come from getEditorBackground, and it loads the
 * check-box images once. Menu items, combo arrows and rating stars are loaded from the skin on
 * each paint through the shared image cache, and a null image simply draws nothing. The
 * colour-label subclass builds the base with overTrackListRow set to true. It adds a colour
 * indicator chosen by looking up the item or combo text among the colour labels of its device
 * handle.
 */
#include "ui/toolkit/ListModLookAndFeel.h"

#include "app/core/MixedScriptFont.h"
#include "ui/toolkit/BaseLookAndFeel.h"
#include "ui/toolkit/BrowseLookAndFeel.h"
#include "ui/toolkit/CacheManager.h"
#include "ui/toolkit/ColourLabels.h"
#include "ui/toolkit/SkinImages.h"

namespace browse
{
namespace
{
// Caps the font so its height is at most the item height divided by 1.3. For example, a 15-point
// menu font in a 22-pixel item stays 15, since 22 / 1.3 is about 16.9, but in a 13-pixel item it
// drops to 10.
juce::Font menuItemFont (const juce::String& text, float menuHeight, int itemHeight)
{
    auto font = createMixedScriptFont (text, menuHeight, 0);
    if (font.getHeight() > (float) itemHeight / 1.3f)
        font.setHeight ((float) itemHeight / 1.3f);
    return font;
}
}

// Over a track-list row the result is the first image's centre pixel with dark grey laid over it
// at 0.6 of full alpha (255 * 0.6 rounds to 153). Otherwise it is the second image's centre pixel
// unchanged.
juce::Colour ListModLookAndFeel::getEditorBackground (bool overTrackListRow)
{
    if (overTrackListRow)
        return overlayColour (BaseLookAndFeel::getCentrePixelColour ("p2205_listoncursor.png"), juce::Colour (0xff3c3c3e), 0.6f);
    return BaseLookAndFeel::getCentrePixelColour ("p2039_treelist_2slc_c.png");
}

ListModLookAndFeel::ListModLookAndFeel (bool overTrackListRow)
{
    // The background is worked out once per instance, so a change of row kind needs a new look.
    const auto background = getEditorBackground (overTrackListRow);
    setColour (juce::ComboBox::buttonColourId, juce::Colour (0xff878787));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffededed));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff202020));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff000000));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff202020));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff555555));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffededed));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xffededed));
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff878787));
    setColour (juce::ScrollBar::trackColourId, juce::Colour (0xff1b1b1b));
    setColour (juce::TreeView::linesColourId, juce::Colour (0xffffffff));
    // Giving the outline the background colour hides the editor's frame against the row; the
    // slider and label entries below do the same.
    setColour (juce::TextEditor::backgroundColourId, background);
    setColour (juce::TextEditor::outlineColourId, background);
    setColour (juce::TextEditor::textColourId, juce::Colour (0xffe8e8e8));
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff787878));
    setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xff141414));
    setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffffffff));
    setColour (juce::Slider::backgroundColourId, background);
    setColour (juce::Slider::textBoxOutlineColourId, background);
    setColour (juce::Label::backgroundColourId, background);
    setColour (juce::Label::textColourId, juce::Colour (0xffe8e8e8));

    // The skin folder is read only here, so the check-box images stay those of the skin set when
    // the look was built.
    const auto folder = getSkinFolder();
    tickBoxImage = loadSkinImage (folder, "p2244_chkbox_2slc.png");
    tickMarkImage = loadSkinImage (folder, "p2243_chkmark_2slc.png");
}

void ListModLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOver, bool isButtonDown)
{
    // Centres a square of the tick-box image's height inside the button. For example, a 40 x 20
    // button with a 14-pixel image puts the box at (13, 3). A null image gives a size of 0 and
    // draws nothing.
    const float s = (float) tickBoxImage.getHeight();
    drawTickBox (g, button, ((float) button.getWidth() - s) / 2.0f, ((float) button.getHeight() - s) / 2.0f, s, s,
                 button.getToggleState(), button.isEnabled(), isMouseOver, isButtonDown);
}

// The given size and the enabled, hover and pressed flags are ignored. Both images are drawn at
// their own size from the same truncated origin, with the mark over the box.
void ListModLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float, float, bool ticked,
                                      bool, bool, bool)
{
    drawSkinImageAt (g, tickBoxImage, (int) x, (int) y);
    if (ticked)
        drawSkinImageAt (g, tickMarkImage, (int) x, (int) y);
}

void ListModLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Fills with one skin pixel's colour, then frames the whole menu with a 1-pixel grey border.
    g.fillAll (BaseLookAndFeel::getCentrePixelColour ("p4071_contextbase_cc.png"));
    g.setColour (juce::Colour (0xff888888));
    g.drawRect (0, 0, width, height, 1);
}

void ListModLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                            bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                            const juce::String& text, const juce::String&, const juce::Drawable*,
                                            const juce::Colour*)
{
    // The shared row base is drawn first, so a separator gets it and nothing else.
    BaseLookAndFeel::drawMenuRowBase (g, area, isSeparator, isHighlighted);
    if (isSeparator)
        return;
    const int width = area.getWidth();
    // The check mark variant follows the highlight and is drawn at a fixed (5, 3) to the left of
    // the text.
    if (isTicked)
        drawSkinImageAt (g, loadSkinImage (isHighlighted ? "p4081_chkmark_2slc.png" : "p4081_chkmark_1nrm.png"), 5, 3);
    g.setColour (BaseLookAndFeel::getMenuItemTextColour (isActive, isHighlighted));
    // The menu font's height is capped against the actual row height by menuItemFont.
    g.setFont (menuItemFont (text, getPopupMenuFont().getHeight(), area.getHeight()));
    // The text sits in a 16-pixel band starting at x 27, with 27 pixels kept free on the right for
    // the submenu arrow.
    g.drawText (text, 27, 3, width - 54, 16, juce::Justification::centredLeft, false);
    if (hasSubMenu)
    {
        // The arrow is right-aligned 5 pixels in from the row's edge. When the image is missing,
        // it is skipped.
        const auto arrow = loadSkinImage (isHighlighted ? "p4082_next_2slc.png" : "p4082_next_1nrm.png");
        if (arrow.isValid())
            drawSkinImageAt (g, arrow, width - 5 - arrow.getWidth(), 3);
    }
}

void ListModLookAndFeel::drawPopupMenuUpDownArrow (juce::Graphics& g, int width, int height, bool isScrollUpArrow)
{
    BaseLookAndFeel::drawMenuScrollArrow (g, width, height, isScrollUpArrow);
}

void ListModLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                    int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        // Separators get a fixed 50 x 11 size, whatever the text.
        idealWidth = 50;
        idealHeight = 11;
        return;
    }
    // The capped font is used only to measure the width. A standard height of 0 or less leaves the
    // font uncapped, and the height is always 22.
    auto font = menuFont;
    if (standardMenuItemHeight > 0 && font.getHeight() > (float) standardMenuItemHeight / 1.3f)
        font.setHeight ((float) standardMenuItemHeight / 1.3f);
    idealHeight = 22;
    // The 54 extra pixels match the 27-pixel margins used when drawing. For example, text
    // measuring 100 pixels asks for 154.
    idealWidth = font.getStringWidth (text) + 54;
}

void ListModLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX,
                                       int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    g.fillAll (box.findColour (juce::ComboBox::backgroundColourId));
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    // Fill and frame come from the box's own colours, so they are drawn even when the box is
    // disabled. Only the arrow is left out then.
    g.drawRect (0, 0, width, height, 1);
    if (! box.isEnabled())
        return;
    auto arrow = loadSkinImage ("p2833_pulldown_1nrm.png");
    if (! arrow.isValid())
        return;
    // A pressed button darkens the arrow with black at 0.5, and keyboard focus lightens it with
    // white at 0.1. Pressed takes precedence over focus.
    if (isButtonDown)
        arrow = tintImage (arrow, juce::Colours::black, 0.5f);
    else if (box.hasKeyboardFocus (false))
        arrow = tintImage (arrow, juce::Colours::white, 0.1f);
    // Right-aligns the arrow 6 pixels inside the button area and centres it vertically. For
    // example, buttonX 80, buttonW 20 and an 8-pixel arrow give x 86.
    drawSkinImageAt (g, arrow, buttonX + buttonW - arrow.getWidth() - 6, buttonY + (buttonH - arrow.getHeight()) / 2);
}

juce::Font ListModLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // A 12-point font built for the scripts in the box's current text, so mixed-script text gets
    // suitable glyphs.
    return createMixedScriptFont (box.getText(), 12.0f, 0);
}

juce::Font ListModLookAndFeel::getLabelFont (juce::Label& label)
{
    return createMixedScriptFont (label.getText(), 12.0f, 0);
}

// Picks the star row's top from the bar height: up to 24 gives 4, 25 to 42 gives 13, 43 to 60
// gives 22, and anything taller falls back to 4.
int ListModLookAndFeel::getRatingY (int height)
{
    if (height > 24 && height <= 42)
        return 13;
    if (height > 42 && height <= 60)
        return 22;
    return 4;
}

void ListModLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                           juce::Slider& slider)
{
    if (style == juce::Slider::LinearBar)
    {
        // The value is truncated, so 3.7 fills three stars. Values of 5 or more fill all five, and
        // 0 or less fills none.
        const int stars = (int) slider.getValue();
        const int starY = getRatingY (height);
        const auto filled = loadSkinImage ("p2242_rating_2slc.png");
        const auto empty = loadSkinImage ("p2241_rating_2slc.png");
        for (int i = 0; i < 5; ++i)
            drawSkinImageAt (g, i < stars ? filled : empty, 5 + 16 * i, starY);
        return;
    }
    // The old-school drawing without its background fill.
    const auto background = slider.findColour (juce::Slider::backgroundColourId);
    // The transparent colour is set on the slider itself only for the duration of the inherited
    // drawing, then the saved colour is put back.
    slider.setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
    juce::LookAndFeel_V1::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
    slider.setColour (juce::Slider::backgroundColourId, background);
}

//==============================================================================
ListModColorLookAndFeel::ListModColorLookAndFeel (int32_t handle)
    : ListModLookAndFeel (true), deviceHandle (handle)
{
}

// The tick and submenu flags are ignored. In their place each item shows the colour indicator
// matching its text.
void ListModColorLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                                 bool isActive, bool isHighlighted, bool, bool, const juce::String& text,
                                                 const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    BaseLookAndFeel::drawMenuRowBase (g, area, isSeparator, isHighlighted);
    if (isSeparator)
        return;
    // The labels are fetched on each paint, so a renamed label shows at the next repaint. The item
    // text picks the indicator through its index among the labels.
    const auto labels = colourlabels::getColourLabels (deviceHandle, true);
    drawSkinImageAt (g, loadSkinImage (colourlabels::getIndicatorImageName (colourlabels::findColourIndex (labels, text))), 7, 5);
    g.setColour (BaseLookAndFeel::getMenuItemTextColour (isActive, isHighlighted));
    g.setFont (menuItemFont (text, getPopupMenuFont().getHeight(), area.getHeight()));
    g.drawText (text, 27, 3, area.getWidth() - 54, 16, juce::Justification::centredLeft, false);
}

// Unlike the base, this draws no background fill or frame, and it ignores the given width and
// height.
void ListModColorLookAndFeel::drawComboBox (juce::Graphics& g, int, int, bool isButtonDown, int buttonX, int buttonY,
                                            int buttonW, int buttonH, juce::ComboBox& box)
{
    // Copies this look's combo text colour onto the box on each paint, so the box's own setting
    // cannot override it.
    box.setColour (juce::ComboBox::textColourId, findColour (juce::ComboBox::textColourId));
    if (! box.isEnabled())
        return;
    auto arrow = loadSkinImage ("p2833_pulldown_1nrm.png");
    // A missing arrow image skips only the arrow; the colour indicator below is still drawn.
    if (arrow.isValid())
    {
        if (isButtonDown)
            arrow = tintImageHalf (arrow);
        else if (box.hasKeyboardFocus (false))
            arrow = tintImageLight (arrow);
        drawSkinImageAt (g, arrow, buttonX + buttonW - arrow.getWidth() - 6, buttonY + (buttonH - arrow.getHeight()) / 2);
    }
    const auto labels = colourlabels::getColourLabels (deviceHandle, true);
    // The indicator follows the box's current text and is drawn at a fixed (7, 5) in box
    // coordinates.
    drawSkinImageAt (g, loadSkinImage (colourlabels::getIndicatorImageName (colourlabels::findColourIndex (labels, box.getText()))), 7, 5);
}

juce::Font ListModColorLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // Unlike the base's fixed 12 points, the font comes from the shared cache at the browse look's
    // font height.
    return CacheManager::getInstance()->getFontForText (box.getText(), BrowseLookAndFeel::getInstance()->getFontHeight(), 0);
}

void ListModColorLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label starts at x 13 and leaves 42 pixels on the right for the arrow. For example, a
    // 120-pixel box gives a 78-pixel label.
    label.setBounds (13, 4, box.getWidth() - 42, 16);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setFont (getComboBoxFont (box));
}

void ListModColorLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // Labels use the toolkit's second look's drawing rather than the inherited old-school one.
    juce::LookAndFeel_V2::drawLabel (g, label);
}
}
