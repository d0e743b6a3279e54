/*
 * Draws the collection browser's controls from skin images and fixed colours on top of the shared
 * dark base look. Fonts for text the current font cannot show come from the CacheManager, so
 * mixed-script names are still drawn. Scroll bars take one of two styles, picked by
 * isBrowserStyleScrollbar from the component two levels above the bar, and the button size, arrows
 * and thumb must agree with that choice. The four arrow images are loaded once in the constructor.
 * Every other skin image is looked up on each paint.
 */
#include "ui/toolkit/BrowseLookAndFeel.h"

#include "ui/toolkit/CacheManager.h"
#include "ui/toolkit/CustomTreeView.h"
#include "ui/toolkit/MouseManager.h"
#include "ui/toolkit/SkinImages.h"

namespace browse
{
JUCE_IMPLEMENT_SINGLETON (BrowseLookAndFeel)

namespace
{
// Pressed first: black at 0.5; else hover: white at 0.1; else unchanged.
juce::Image applyTintRule (const juce::Image& image, bool isMouseOver, bool isPressed)
{
    if (isPressed)
        return tintImage (image, juce::Colours::black, 0.5f);
    if (isMouseOver)
        return tintImage (image, juce::Colours::white, 0.1f);
    return image;
}

// Returns false when any character above the space code (32) maps to glyph index 0 or below, or
// when the font has no typeface. The walk stops at whichever ends first, the text or the glyph
// list, so control and space characters never cause a fallback.
bool fontHasGlyphsFor (const juce::Font& font, const juce::String& text)
{
    auto typeface = font.getTypefacePtr();
    if (typeface == nullptr)
        return false;
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface->getGlyphPositions (text, glyphs, offsets);
    int i = 0;
    for (auto t = text.getCharPointer(); ! t.isEmpty() && i < glyphs.size(); ++t, ++i)
        if (*t > 32 && glyphs[i] <= 0)
            return false;
    return true;
}
}

BrowseLookAndFeel::BrowseLookAndFeel()
{
    setColour (juce::ComboBox::buttonColourId, juce::Colour (0xff878787));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffededed));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff202020));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff000000));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff202020));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff555555));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffededed));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xffededed));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xffededed));
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff878787));
    setColour (juce::ScrollBar::trackColourId, juce::Colour (0xff1b1b1b));
    setColour (juce::TreeView::linesColourId, juce::Colour (0xffffffff));
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff787878));
    setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xff141414));
    setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffffffff));
    setColour (juce::ListBox::outlineColourId, juce::Colour (0xff000000));
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff101010));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xffededed));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xffededed));
    setColour (juce::DrawableButton::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::DrawableButton::backgroundOnColourId, juce::Colour (0x00000000));

    // These four arrows are read from the skin folder in force at construction, so unlike the
    // images loaded at paint time they keep the old skin after a skin change.
    const auto folder = getSkinFolder();
    upArrow = loadSkinImage (folder, "p4011_up.png");
    rightArrow = loadSkinImage (folder, "p4014_right.png");
    downArrow = loadSkinImage (folder, "p4012_low.png");
    leftArrow = loadSkinImage (folder, "p4013_left.png");
}

BrowseLookAndFeel::~BrowseLookAndFeel()
{
    // Clears the singleton pointer only when this object is the registered instance, so deleting a
    // separately built instance leaves the shared one reachable.
    if (getInstanceWithoutCreating() == this)
        clearSingletonInstance();
}

bool BrowseLookAndFeel::isBrowserStyleScrollbar (const juce::ScrollBar& bar)
{
    // The check looks two levels up from the bar: a bar's parent is normally its viewport, so the
    // grandparent is the tree or the named owner.
    auto* parent = bar.getParentComponent();
    auto* grandparent = parent != nullptr ? parent->getParentComponent() : nullptr;
    if (grandparent == nullptr)
        return false;
    return dynamic_cast<CustomTreeView*> (grandparent) != nullptr
        || grandparent->getName().contains ("BrowseLookAndFeelScrollbar");
}

juce::MouseCursor BrowseLookAndFeel::getMouseCursorFor (juce::Component& component)
{
    const auto own = component.getMouseCursor();
    // Resize cursors set by a component, such as a divider or column edge, are kept. Every other
    // component gets the mouse manager's global cursor instead of its own.
    if (own == juce::MouseCursor::LeftRightResizeCursor || own == juce::MouseCursor::UpDownResizeCursor)
        return own;
    return MouseManager::getInstance()->getCursor();
}

void BrowseLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOver, bool isButtonDown)
{
    const auto box = loadSkinImage ("p2837_chkbox_1nrm.png");
    const auto mark = loadSkinImage ("p2836_chkmark_1nrm.png");
    const bool on = button.getToggleState();
    // The images are drawn at the top-left corner at their own size, not scaled to the button. A
    // disabled box ignores hover and press and is darkened to 80% black.
    if (button.isEnabled())
    {
        drawSkinImageAt (g, applyTintRule (box, isMouseOver, isButtonDown), 0, 0);
        if (on)
            drawSkinImageAt (g, applyTintRule (mark, isMouseOver, isButtonDown), 0, 0);
    }
    else
    {
        drawSkinImageAt (g, tintImage (box, juce::Colours::black, 0.8f), 0, 0);
        if (on)
            drawSkinImageAt (g, tintImage (mark, juce::Colours::black, 0.8f), 0, 0);
    }
}

void BrowseLookAndFeel::drawScrollbarButton (juce::Graphics& g, juce::ScrollBar& bar, int, int, int direction, bool,
                                             bool isMouseOver, bool isButtonDown)
{
    if (isBrowserStyleScrollbar (bar))
    {
        // Directions follow the toolkit's order: 0 up, 1 right, 2 down, 3 left. The slim style is
        // vertical only, so right and left draw nothing here. The early return keeps the ordinary
        // arrows from being drawn as well.
        if (direction == 0)
            drawSkinImageAt (g, applyTintRule (loadSkinImage ("p2021_up.png"), isMouseOver, isButtonDown), 0, 0);
        else if (direction == 2)
            drawSkinImageAt (g, applyTintRule (loadSkinImage ("p2022_low.png"), isMouseOver, isButtonDown), 0, 0);
        return;
    }
    // The array is indexed by direction, so its order must stay up, right, down, left.
    const juce::Image* arrows[] = { &upArrow, &rightArrow, &downArrow, &leftArrow };
    if (direction < 0 || direction > 3)
        return;
    int dx = 0, dy = 0;
    auto* parent = bar.getParentComponent();
    auto* grandparent = parent != nullptr ? parent->getParentComponent() : nullptr;
    const auto gpName = grandparent != nullptr ? grandparent->getName() : juce::String();
    // Owners of these names get the arrow nudged by one pixel. For example, direction 1 (right)
    // reads { -1, 1 } and is drawn one pixel left and one down.
    if ((parent != nullptr && parent->getName().contains ("TrackProperties"))
        || gpName.contains ("Software License Notice") || gpName.contains ("Comments"))
    {
        static const int offsets[4][2] = { { 1, 1 }, { -1, 1 }, { 1, -1 }, { 1, 1 } };
        dx = offsets[direction][0];
        dy = offsets[direction][1];
    }
    drawSkinImageAt (g, applyTintRule (*arrows[direction], isMouseOver, isButtonDown), dx, dy);
}

void BrowseLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                       bool isScrollbarVertical, int thumbStart, int thumbSize, bool isMouseOver,
                                       bool isMouseDown)
{
    // With no thumb, neither the track nor the thumb is painted.
    if (thumbSize <= 0)
        return;
    if (isBrowserStyleScrollbar (bar))
    {
        // The thumb is stretched from top, centre and bottom slices to 14 pixels wide and
        // thumbSize long. No track is drawn behind it.
        const auto thumb = makeVerticalThreeSliceImage (loadSkinImage ("p2023_scrollbar_t.png"),
                                                        loadSkinImage ("p2023_scrollbar_c.png"),
                                                        loadSkinImage ("p2023_scrollbar_b.png"), 14, thumbSize);
        drawSkinImageAt (g, applyTintRule (thumb, isMouseOver, isMouseDown), x, thumbStart);
        return;
    }
    juce::Rectangle<int> thumbArea;
    g.setColour (juce::Colours::black);
    // The track is a 13-pixel black strip, matching getDefaultScrollbarWidth, with an 11-pixel
    // dark inner fill. The thumb is inset 1 pixel across and 2 at each end. For example, a
    // vertical thumb at 20 with size 40 and width 13 gives { x + 1, 22, 11, 36 }.
    if (isScrollbarVertical)
    {
        thumbArea = { x + 1, thumbStart + 2, width - 2, thumbSize - 4 };
        g.fillRect (0, 0, 13, bar.getHeight());
        g.setColour (juce::Colour (0xff1c1c1e));
        g.fillRect (1, 1, 11, bar.getHeight() - 2);
    }
    else
    {
        thumbArea = { thumbStart + 2, y + 1, thumbSize - 4, height - 2 };
        g.fillRect (0, 0, bar.getWidth(), 13);
        g.setColour (juce::Colour (0xff1c1c1e));
        g.fillRect (1, 1, bar.getWidth() - 2, 11);
    }
    // Pressed and hover show the skin thumb tinted. An idle thumb is a flat grey fill.
    if (isMouseDown)
        drawSkinImageInto (g, tintImage (loadSkinImage ("p4010_scrolbar.png"), juce::Colours::black, 0.5f), thumbArea);
    else if (isMouseOver)
        drawSkinImageInto (g, tintImage (loadSkinImage ("p4010_scrolbar.png"), juce::Colours::white, 0.1f), thumbArea);
    else
    {
        g.setColour (juce::Colour (0xff606060));
        g.fillRect (thumbArea);
    }
}

int BrowseLookAndFeel::getScrollbarButtonSize (juce::ScrollBar& bar)
{
    // 14 matches the slim thumb width and its arrow images; 11 matches the inner width of the
    // ordinary track.
    return isBrowserStyleScrollbar (bar) ? 14 : 11;
}

void BrowseLookAndFeel::drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File&,
                                            const juce::String& filename, juce::Image*, const juce::String&,
                                            const juce::String&, bool, bool isItemSelected, int,
                                            juce::DirectoryContentsDisplayComponent&)
{
    // The font is picked for the filename itself, so names in scripts the default font lacks still
    // draw.
    const auto font = CacheManager::getInstance()->getFontForText (filename, fontHeight, 0);
    g.setFont (font);
    if (isItemSelected)
    {
        g.setColour (juce::Colour (0xffa0a0a0));
        // The selection covers only the text width plus 4 pixels of padding on each side, not the
        // whole row.
        g.fillRect (0, 0, font.getStringWidth (filename) + 8, height);
        g.setColour (juce::Colour (0xff141414));
    }
    else
        g.setColour (juce::Colour (0xffededed));
    g.drawText (filename, 4, 0, width, height, juce::Justification::centredLeft, true);
}

juce::Font BrowseLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // The height is 85% of the box, capped at 15. A 20-pixel box gives 17, so 15; a 16-pixel box
    // gives 13.6.
    return CacheManager::getInstance()->getFontForText (box.getText(), juce::jmin (15.0f, (float) box.getHeight() * 0.85f), 0);
}

void BrowseLookAndFeel::drawStretchableLayoutResizerBar (juce::Graphics& g, int, int, bool, bool, bool)
{
    // The bar is solid black in every state; orientation, hover and drag are ignored.
    g.fillAll (juce::Colours::black);
}

void BrowseLookAndFeel::drawImageButton (juce::Graphics& g, juce::Image* image, int imageX, int imageY, int imageW,
                                         int imageH, const juce::Colour& overlay, float imageOpacity,
                                         juce::ImageButton& button)
{
    juce::Image shown = image != nullptr ? *image : juce::Image();
    // A focused, unpressed button shows its over image, or the normal one if it has none, so
    // keyboard focus looks like hover. Focus inside a child also counts.
    if (! button.isDown() && button.hasKeyboardFocus (true))
    {
        shown = button.getOverImage();
        if (! shown.isValid())
            shown = button.getNormalImage();
    }
    if (! shown.isValid())
        return;
    if (! button.isEnabled())
        imageOpacity *= 0.3f;
    // A non-opaque overlay draws the image at the given opacity. A non-transparent overlay then
    // fills the image's alpha shape with that colour. A half-transparent overlay does both.
    if (! overlay.isOpaque())
    {
        g.setOpacity (imageOpacity);
        g.drawImage (shown, imageX, imageY, imageW, imageH, 0, 0, shown.getWidth(), shown.getHeight(), false);
    }
    if (! overlay.isTransparent())
    {
        g.setColour (overlay);
        g.drawImage (shown, imageX, imageY, imageW, imageH, 0, 0, shown.getWidth(), shown.getHeight(), true);
    }
}

void BrowseLookAndFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    {
        // A plain field stretched: the fast resampler gives the same pixels.
        juce::Graphics::ScopedSaveState ss (g);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        drawSkinImageInto (g, loadSkinImage ("p2001_base01_cc.png"), header.getLocalBounds());
    }
    g.setColour (juce::Colour (0xff404042));
    // Only visible columns are counted. Each gets a 1-pixel divider at its right edge across the
    // bottom 18 pixels.
    for (int i = header.getNumColumns (true); --i >= 0;)
        g.fillRect (header.getColumnPosition (i).getRight() - 1, header.getHeight() - 18, 1, 18);
}

void BrowseLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&,
                                               const juce::String& columnName, int, int width, int height, bool,
                                               bool, int columnFlags)
{
    auto font = g.getCurrentFont();
    // Column names rarely change: the glyph check is kept per typeface and name.
    const auto key = font.getTypefaceName() + "|" + font.getTypefaceStyle() + "|" + columnName;
    auto known = headerGlyphChecks.find (key);
    if (known == headerGlyphChecks.end())
        known = headerGlyphChecks.emplace (key, fontHasGlyphsFor (font, columnName)).first;
    // When the current font lacks a glyph for the name, the cached font picked for that text is
    // used instead.
    if (! known->second)
        font = CacheManager::getInstance()->getFontForText (columnName, fontHeight, 0);
    g.setFont (font);
    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
    g.setColour (juce::Colour (forwards || backwards ? 0xff6070a0 : 0xff606060));
    // The name box ends 30 pixels short of the column width, leaving room for the sort arrow.
    g.drawText (columnName, 7, height - 18, width - 30, 14, juce::Justification::centredLeft, false);
    if (! forwards && ! backwards)
        return;
    const int nameWidth = font.getStringWidth (columnName);
    // The arrow sits 15 pixels after the name unless the column is too narrow, in which case it is
    // pinned 22 pixels from the right. With width 100, a 70-pixel name gives 78 (100 < 107) and a
    // 40-pixel name gives 55.
    const int x = width < nameWidth + 37 ? width - 22 : nameWidth + 15;
    drawSkinImageAt (g, loadSkinImage (forwards ? "p2209_sortdown_1nrm.png" : "p2208_sortup_1nrm.png"), x, height - 18);
    // The sorted column also gets a 3-pixel line along its bottom, inset 4 pixels on each side.
    drawSkinImageInto (g, loadSkinImage ("p2210_slcline.png"), { 4, height - 3, width - 8, 3 });
}
}
