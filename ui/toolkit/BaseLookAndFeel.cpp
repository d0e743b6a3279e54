/*
 * Gives the program's JUCE widgets their skinned look. The constructor sets default colours and
 * loads the skin images it reuses, tinting them for hover and pressed states and drawing the check
 * mark over a copy of the empty box to make the ticked box. The drawing overrides paint buttons,
 * tick boxes, progress bars, combo boxes, popup menus and tooltips from those images or from
 * images loaded by name at paint time, and hand text buttons and toggle width to JUCE's
 * LookAndFeel_V1 and V2. Popup rows share drawMenuRowBase and fixed 27 px text margins, which
 * getIdealPopupMenuItemSize also allows for. BaseColorComboLookAndFeel reuses the row base and
 * arrow drawing for a colour-label combo tied to a device handle.
 */
#include "ui/toolkit/BaseLookAndFeel.h"

#include "app/core/MixedScriptFont.h"
#include "ui/toolkit/CacheManager.h"
#include "ui/toolkit/ColourLabels.h"
#include "ui/toolkit/SkinImages.h"

namespace
{
// menuText colours active menu items; inactive ones darken it with black. menuFrame outlines both
// the menu and its scroll-arrow strips.
const juce::Colour menuText (0xffd8d8d8), tooltipText (0xffb0b0b0), menuFrame (0xff888888);

// Centred in the box, reduced to fit but never enlarged.
void drawCentredWithin (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> box)
{
    // An invalid image draws nothing, so a missing skin file leaves the box blank.
    if (image.isValid())
        g.drawImageWithin (image, box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}

// A word's position is the index passed to getIndicatorImageName. The combo text must match a word
// exactly.
const char* const colourWords[] = { "Pink", "Red", "Orange", "Yellow", "Green", "Aqua", "Blue", "Purple" };
}

BaseLookAndFeel::BaseLookAndFeel()
{
    // These are the colours findColour returns for widgets using this look and feel unless a
    // widget sets its own. drawComboBox copies the ComboBox text colour onto each box it paints.
    setColour (juce::ComboBox::buttonColourId, juce::Colour (0xff878787));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffb0b0b0));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff242428));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff000000));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff202020));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff555555));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffb0b0b0));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xffb0b0b0));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xffa0a0a0));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xffc8c8c8));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xffc8c8c8));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff000000));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff333333));
    setColour (juce::ToggleButton::textColourId, juce::Colour (0xffb0b0b0));
    setColour (juce::Label::textColourId, juce::Colour (0xffd0d0d0));
    setColour (juce::DocumentWindow::textColourId, juce::Colour (0xffb0b0b0));
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff101010));
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff101010));
    setColour (juce::AlertWindow::textColourId, juce::Colour (0xffb0b0b0));
    setColour (juce::AlertWindow::outlineColourId, juce::Colour (0xffe0e0e0));
    setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xff000000));
    setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xff535372));
    setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xffededed));

    // Images used on every paint are loaded once here. The rest are loaded by name inside the
    // drawing methods.
    const auto folder = getSkinFolder();
    tickBox = loadSkinImage (folder, "p2226_chkbox_1nrm.png");
    tickBoxOver = tintImageLight (tickBox);
    if (tickBox.isValid())
    {
        // createCopy gives the ticked box its own pixels. JUCE images share pixel data when
        // assigned, so drawing into an assigned copy would also mark the empty box.
        tickedBox = tickBox.createCopy();
        juce::Graphics g (tickedBox);
        drawSkinImageAt (g, loadSkinImage (folder, "p2225_chkmark_1nrm.png"), 0, 0);
    }
    // If the empty box failed to load, tickedBox stays a default image and its hover variant is
    // derived from that.
    tickedBoxOver = tintImageLight (tickedBox);
    comboArrow = loadSkinImage (folder, "p2833_pulldown_1nrm.png");
    comboArrowDown = tintImageHalf (comboArrow);
    buttonLeft = loadSkinImage (folder, "p4000_button_1nrm_l.png");
    buttonCentre = loadSkinImage (folder, "p4000_button_1nrm_c.png");
    buttonRight = loadSkinImage (folder, "p4000_button_1nrm_r.png");
    progressBar1 = loadSkinImage (folder, "p4020_pbar1.png");
    progressBar2 = loadSkinImage (folder, "p4021_pbar2.png");
    progressBase = loadSkinImage (folder, "p4022_pbase.png");
}

BaseLookAndFeel::~BaseLookAndFeel() = default;

juce::Typeface::Ptr BaseLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto name = font.getTypefaceName();
    // The platform's default sans, serif and monospaced names go straight to LookAndFeel_V1. For
    // other fonts the style name is translated before asking the system for a typeface.
    if (name == juce::Font::getDefaultSansSerifFontName() || name == juce::Font::getDefaultSerifFontName()
        || name == juce::Font::getDefaultMonospacedFontName())
        return juce::LookAndFeel_V1::getTypefaceForFont (font);

    auto copy = font;
    const auto style = font.getTypefaceStyle();
    // Hiragino Kaku Gothic names its weights W3 and W6, so Regular and Bold map to those. STHeiti
    // moves one weight lighter: Bold becomes Regular and Regular becomes Light.
    if (name.contains ("Hiragino Kaku Gothic"))
    {
        if (style == "Regular")
            copy.setTypefaceStyle ("W3");
        else if (style == "Bold")
            copy.setTypefaceStyle ("W6");
    }
    else if (name.contains ("STHeiti"))
    {
        if (style == "Regular")
            copy.setTypefaceStyle ("Light");
        else if (style == "Bold")
            copy.setTypefaceStyle ("Regular");
    }
    else
    {
        // For any other face, "Bold" or "Italic" in the style name becomes the matching font flag;
        // "Bold Italic" sets both.
        if (style.contains ("Bold"))
            copy.setBold (true);
        if (style.contains ("Italic"))
            copy.setItalic (true);
    }
    return juce::Typeface::createSystemTypefaceFor (copy);
}

void BaseLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                            bool isMouseOver, bool isButtonDown)
{
    // The three-slice image is rebuilt at the button's current width on every paint. When the
    // result is invalid, nothing is drawn.
    auto image = makeThreeSliceImage (button.getWidth(), buttonLeft, buttonCentre, buttonRight);
    if (! image.isValid())
        return;
    // Hover is tested first, so a button pressed under the mouse shows the light tint. The half
    // tint appears only when the button is down and the mouse is elsewhere.
    if (isMouseOver)
        image = tintImageLight (image);
    else if (isButtonDown)
        image = tintImageHalf (image);
    drawSkinImageInto (g, image, button.getLocalBounds());
}

juce::Font BaseLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    return juce::LookAndFeel_V1::getTextButtonFont (button, buttonHeight);
}

void BaseLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isMouseOver, bool isButtonDown)
{
    juce::LookAndFeel_V2::drawButtonText (g, button, isMouseOver, isButtonDown);
}

void BaseLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOver, bool isButtonDown)
{
    // Focused toggles get a one-pixel outline in the text editor's focused-outline colour.
    if (button.hasKeyboardFocus (true))
    {
        g.setColour (button.findColour (juce::TextEditor::focusedOutlineColourId));
        g.drawRect (0, 0, button.getWidth(), button.getHeight(), 1);
    }
    // The box side is 90% of the height and centred vertically. For example, height 20 gives t =
    // 18, y = 1, and text starting at x = 23, using a font of height t.
    const float t = (float) button.getHeight() * 0.9f;
    drawTickBox (g, button, 1.0f, ((float) button.getHeight() - t) * 0.5f, t, t, button.getToggleState(),
                 button.isEnabled(), isMouseOver, isButtonDown);

    g.setFont (createMixedScriptFont (button.getButtonText(), t, 0));
    g.setColour (button.findColour (juce::ToggleButton::textColourId).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    const int x = (int) t + 5;
    // Text may wrap to up to 10 lines and be squeezed horizontally to 70% before it is truncated.
    g.drawFittedText (button.getButtonText(), x, 0, button.getWidth() - x - 2, button.getHeight(),
                      juce::Justification::centredLeft, 10, 0.7f);
}

void BaseLookAndFeel::changeToggleButtonWidthToFitText (juce::ToggleButton& button)
{
    juce::LookAndFeel_V2::changeToggleButtonWidthToFitText (button);
}

void BaseLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h,
                                   bool ticked, bool, bool isMouseOver, bool)
{
    // Enabled and pressed states are ignored. Only hover and tick state choose among the four
    // images made in the constructor.
    const auto& image = isMouseOver ? (ticked ? tickedBoxOver : tickBoxOver) : (ticked ? tickedBox : tickBox);
    drawSkinImageInto (g, image, { (int) x, juce::roundToInt (y), juce::roundToInt (w), juce::roundToInt (h) });
}

void BaseLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar&, int width, int height, double progress,
                                       const juce::String& textToShow)
{
    drawSkinImageInto (g, progressBase, { 0, 0, width, height });
    // The fill width is (width - 2) * progress, clamped to 0..width - 4. Width 102 at progress 0.5
    // gives 50; at 1.0 it gives 100, clamped to 98. A negative progress gives 0.
    const int w = juce::jlimit (0, juce::jmax (0, width - 4), (int) ((double) (width - 2) * progress));
    // p4020 is used while progress is in [0, 1); p4021 is used once it reaches 1 or when it is
    // negative.
    drawSkinImageInto (g, progress >= 0.0 && progress < 1.0 ? progressBar1 : progressBar2, { 2, 2, w, height - 4 });
    if (textToShow.isNotEmpty())
    {
        g.setColour (juce::Colour (0xffb0b0b0));
        g.setFont ((float) height * 0.6f);
        g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, false);
    }
}

// Samples the middle pixel of a skin image to get a flat colour. A missing image gives fully
// transparent black.
juce::Colour BaseLookAndFeel::getCentrePixelColour (const juce::String& imageName)
{
    const auto image = loadSkinImage (imageName);
    if (! image.isValid())
        return juce::Colour (0x00000000);
    return image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
}

void BaseLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The menu body takes the colour at the centre of the context-menu base slice, framed by a
    // one-pixel menuFrame line.
    g.fillAll (getCentrePixelColour ("p4071_contextbase_cc.png"));
    g.setColour (menuFrame);
    g.drawRect (0, 0, width, height, 1);
}

juce::Colour BaseLookAndFeel::getMenuItemTextColour (bool isActive, bool isHighlighted)
{
    // Inactive items show menuText blended halfway towards black, whether or not they are
    // highlighted.
    if (! isActive)
        return overlayColour (menuText, juce::Colours::black, 0.5f);
    return isHighlighted ? juce::Colours::white : menuText;
}

void BaseLookAndFeel::drawMenuRowBase (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                       bool isHighlighted)
{
    const int width = area.getWidth(), height = area.getHeight();
    // A separator is a 1 px strip at y 5 with 4 px side margins. A highlight stretches the cursor
    // image across the row, leaving 2 px at each side.
    if (isSeparator)
        drawSkinImageInto (g, loadSkinImage ("p4072_line.png"), { 4, 5, width - 8, 1 });
    else if (isHighlighted)
        drawSkinImageInto (g, loadSkinImage ("p4073_oncursor.png"), { 2, 0, width - 4, height });
}

void BaseLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                         bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                         const juce::String& text, const juce::String& shortcutKeyText,
                                         const juce::Drawable* icon, const juce::Colour*)
{
    const int width = area.getWidth(), height = area.getHeight();
    // The row base is drawn first so the icon, tick and text sit on top of the highlight.
    drawMenuRowBase (g, area, isSeparator, isHighlighted);
    if (isSeparator)
        return;
    const auto colour = getMenuItemTextColour (isActive, isHighlighted);

    // The font is chosen per text and capped at the row height divided by 1.3. A 22 px row allows
    // about 16.9.
    auto font = CacheManager::getInstance()->getFontForText (text, getPopupMenuFont().getHeight(), 0);
    if (font.getHeight() > (float) height / 1.3f)
        font.setHeight ((float) height / 1.3f);

    // The icon fits a box (height * 5/4 - 4) wide at the row's left. An icon takes precedence over
    // the tick mark.
    if (icon != nullptr)
        icon->drawWithin (g, juce::Rectangle<int> (2, 1, height * 5 / 4 - 4, height - 2).toFloat(),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    else if (isTicked)
        drawSkinImageAt (g, loadSkinImage (isHighlighted ? "p4081_chkmark_2slc.png" : "p4081_chkmark_1nrm.png"), 5, 3);

    g.setColour (colour);
    g.setFont (font);
    // Text occupies a fixed band from y 3, 16 px tall, with 27 px margins on both sides. The
    // shortcut is right-aligned in the same band at 75% font height.
    g.drawText (text, 27, 3, width - 54, 16, juce::Justification::centredLeft, false);
    if (shortcutKeyText.isNotEmpty())
    {
        auto small = font;
        small.setHeight (font.getHeight() * 0.75f);
        small.setHorizontalScale (0.95f);
        g.setFont (small);
        g.drawText (shortcutKeyText, 27, 3, width - 54, 16, juce::Justification::centredRight, false);
    }
    if (hasSubMenu)
    {
        // The submenu arrow is darkened when the item is inactive and placed 5 px in from the
        // right edge.
        auto arrow = loadSkinImage (isHighlighted ? "p4082_next_2slc.png" : "p4082_next_1nrm.png");
        if (! isActive)
            arrow = tintImage (arrow, juce::Colours::black, 0.5f);
        if (arrow.isValid())
            drawSkinImageAt (g, arrow, width - 5 - arrow.getWidth(), 3);
    }
}

void BaseLookAndFeel::drawPopupMenuUpDownArrow (juce::Graphics& g, int width, int height, bool isScrollUpArrow)
{
    drawMenuScrollArrow (g, width, height, isScrollUpArrow);
}

void BaseLookAndFeel::drawMenuScrollArrow (juce::Graphics& g, int width, int height, bool isScrollUpArrow)
{
    // The scroll strip uses the same sampled menu colour, leaving the outer columns for the frame.
    // A menuFrame line is drawn along the top for the up arrow and along the bottom for the down
    // arrow.
    g.setColour (getCentrePixelColour ("p4071_contextbase_cc.png"));
    g.fillRect (1, 0, width - 2, height);
    g.setColour (menuFrame);
    if (isScrollUpArrow)
        g.drawLine (0.0f, 0.0f, (float) width, 1.0f);
    else
        g.drawLine (0.0f, (float) height - 1.0f, (float) width, (float) height);
    // The glyph is centred within width - 2, 3 px from the top.
    const auto image = loadSkinImage (isScrollUpArrow ? "p4083_up_1nrm.png" : "p4084_down_2slc.png");
    if (image.isValid())
        drawSkinImageAt (g, image, (width - 2) / 2 - image.getWidth() / 2, 3);
}

void BaseLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                 int& idealWidth, int& idealHeight)
{
    // Separators are always 50x11.
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 11;
        return;
    }
    auto font = CacheManager::getInstance()->getFontForText (text, getPopupMenuFont().getHeight(), 0);
    if (standardMenuItemHeight > 0 && font.getHeight() > (float) standardMenuItemHeight / 1.3f)
        font.setHeight ((float) standardMenuItemHeight / 1.3f);
    // Item height is always 22. The capped font only changes the measured width, and the 54 added
    // restores the two 27 px margins drawPopupMenuItem leaves.
    idealHeight = 22;
    idealWidth = font.getStringWidth (text) + 54;
}

bool BaseLookAndFeel::isListStyleComboName (const juce::String& name)
{
    // Boxes with these names, or names starting with the two date prefixes, are drawn list-style.
    static const char* const exact[] = { "ComboColor", "matchConditionList", "targetList", "targetConditionList",
                                         "comboBoxRangeUnit", "genreList", "mytagCondition" };
    for (auto* n : exact)
        if (name == n)
            return true;
    return name.startsWith ("DateComboBox") || name.startsWith ("comboBoxDate");
}

void BaseLookAndFeel::drawComboArrow (juce::Graphics& g, const juce::Image& arrow, bool isButtonDown, int buttonX,
                                      int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    if (! arrow.isValid())
        return;
    // The arrow sits 6 px inside the right of the button area, centred vertically. It is
    // half-tinted when pressed and light-tinted when the box has focus.
    const int x = buttonX + buttonW - arrow.getWidth() - 6;
    const int y = buttonY + (buttonH - arrow.getHeight()) / 2;
    if (isButtonDown)
        drawSkinImageAt (g, tintImageHalf (arrow), x, y);
    else if (box.hasKeyboardFocus (false))
        drawSkinImageAt (g, tintImageLight (arrow), x, y);
    else
        drawSkinImageAt (g, arrow, x, y);
}

void BaseLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX,
                                    int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    // On each paint, the look-and-feel text colour is copied onto the box so its label picks it
    // up.
    box.setColour (juce::ComboBox::textColourId, findColour (juce::ComboBox::textColourId));
    const auto name = box.getName();
    if (isListStyleComboName (name))
    {
        // List-style boxes draw no background. A disabled one draws nothing; an enabled one draws
        // only the arrow, plus the matching colour indicator for ComboColor.
        if (! box.isEnabled())
            return;
        drawComboArrow (g, loadSkinImage ("p2833_pulldown_1nrm.png"), isButtonDown, buttonX, buttonY, buttonW, buttonH, box);
        // Text that matches none of the eight words gets no indicator.
        if (name == "ComboColor")
            for (int i = 0; i < 8; ++i)
                if (box.getText() == colourWords[i])
                    drawSkinImageAt (g, loadSkinImage (colourlabels::getIndicatorImageName (i)), 7, 6);
        return;
    }
    if (name == "DeviceCombo")
    {
        if (! box.isEnabled())
            return;
        // DeviceCombo draws only the arrow on the box's own background, with a fixed text colour.
        box.setColour (juce::ComboBox::textColourId, juce::Colour (0xffb0b0b0));
        drawComboArrow (g, loadSkinImage ("p2833_pulldown_1nrm.png"), isButtonDown, buttonX, buttonY, buttonW, buttonH, box);
        return;
    }
    // Other boxes are filled with their background colour even when disabled; the focus outline
    // and arrow are drawn only when enabled.
    g.fillAll (box.findColour (juce::ComboBox::backgroundColourId));
    if (! box.isEnabled())
        return;
    // PathSystem and Recosubject never draw the focus outline. They show the "other" glyph in an
    // 18x18 box starting 4 px left of the button.
    const bool pathLike = name == "PathSystem" || name == "Recosubject";
    if (box.hasKeyboardFocus (false) && ! pathLike)
    {
        g.setColour (box.findColour (juce::ComboBox::buttonColourId));
        g.drawRect (0, 0, width, height, 1);
    }
    if (pathLike)
        drawCentredWithin (g, loadSkinImage ("p2603_other_1nrm.png"), { buttonX - 4, buttonY, 18, 18 });
    else
        drawCentredWithin (g, isButtonDown ? comboArrowDown : comboArrow,
                           { buttonX + 2, buttonY + 2, buttonW - 4, buttonH - 4 });
}

juce::Font BaseLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // The font height is 85% of the box height, capped at 15. Height 20 gives 15; height 16 gives
    // 13.6.
    return createMixedScriptFont (box.getText(), juce::jmin (15.0f, (float) box.getHeight() * 0.85f), 0);
}

void BaseLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // ComboColor text starts at x 18, past the indicator drawn at x 7. Other labels stop about one
    // box-height short of the right edge, leaving room for the arrow.
    if (box.getName() == "ComboColor")
        label.setBounds (18, 3, box.getWidth() - 45, box.getHeight() - 6);
    else
        label.setBounds (1, 1, box.getWidth() - box.getHeight() + 3, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

juce::Font BaseLookAndFeel::getLabelFont (juce::Label& label)
{
    const auto own = label.getFont();
    // Keeps the label's own height and style flags but chooses the face for its text.
    return createMixedScriptFont (label.getText(), own.getHeight(), own.getStyleFlags());
}

juce::TextLayout BaseLookAndFeel::createTooltipLayout (const juce::String& text, juce::Colour colour)
{
    // Multi-line tips are left-aligned and single-line tips centred, in a 16-point font wrapped at
    // 400 px. Size and drawing both use this layout, so the measured box matches what is drawn.
    juce::AttributedString s;
    s.setJustification (text.containsChar ('\n') ? juce::Justification::centredLeft : juce::Justification::centred);
    s.append (text, juce::Font (16.0f), colour);
    juce::TextLayout layout;
    layout.createLayout (s, 400.0f);
    return layout;
}

juce::Point<int> BaseLookAndFeel::getTooltipSize (const juce::String& text)
{
    const auto layout = createTooltipLayout (text, tooltipText);
    const juce::Font font (16.0f);
    // Width is the larger of the layout width and the widest CR/LF-separated line, plus 14 px.
    // Height gets 8 px of padding.
    float textWidth = (float) font.getStringWidthFloat (text);
    if (text.containsChar ('\n'))
    {
        textWidth = 0.0f;
        for (const auto& line : juce::StringArray::fromTokens (text, "\r\n", {}))
            textWidth = juce::jmax (textWidth, font.getStringWidthFloat (line));
    }
    return { (int) (juce::jmax (layout.getWidth(), textWidth) + 14.0f), (int) (layout.getHeight() + 8.0f) };
}

juce::Rectangle<int> BaseLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                         juce::Rectangle<int> parentArea)
{
    const auto size = getTooltipSize (tipText);
    const int w = size.x, h = size.y;
    // The tip goes left of the cursor (w + 12 back) when the cursor is right of the parent's
    // centre, otherwise 24 px right. It goes above (h + 6) in the lower half, otherwise 6 px
    // below, and is then kept inside the parent area.
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
        .constrainedWithin (parentArea);
}

void BaseLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (juce::Colour (0xff101010));
    g.setColour (juce::Colour (0xff4d4d4d));
    g.drawRect (0, 0, width, height, 1);
    // Multi-line tips are inset 7 px on the left to pair with their left alignment.
    const int inset = text.containsChar ('\n') ? 7 : 0;
    createTooltipLayout (text, tooltipText).draw (g, juce::Rectangle<int> (inset, 0, width - inset, height).toFloat());
}

void BaseLookAndFeel::fillResizableWindowBackground (juce::Graphics& g, int, int, const juce::BorderSize<int>&,
                                                     juce::ResizableWindow& window)
{
    // The border and title-bar sizes are ignored; the whole area takes the window's background
    // colour.
    g.fillAll (window.getBackgroundColour());
}

void BaseLookAndFeel::drawResizableWindowBorder (juce::Graphics& g, int w, int h, const juce::BorderSize<int>&,
                                                 juce::ResizableWindow& window)
{
    // A 2 px border in the AlertWindow outline colour.
    g.setColour (window.findColour (juce::AlertWindow::outlineColourId));
    g.drawRect (0, 0, w, h, 2);
}

std::unique_ptr<juce::DropShadower> BaseLookAndFeel::createDropShadowerForComponent (juce::Component&)
{
    // Every component gets the same shadow: black at 80%, radius 10, offset by 4 px right and
    // down.
    return std::make_unique<juce::DropShadower> (juce::DropShadow (juce::Colours::black.withAlpha (0.8f), 10, { 4, 4 }));
}

//==============================================================================
BaseColorComboLookAndFeel::BaseColorComboLookAndFeel (int32_t handle)
    : deviceHandle (handle)
{
}

void BaseColorComboLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                   bool isSeparator, bool isActive, bool isHighlighted, bool,
                                                   bool, const juce::String& text, const juce::String&,
                                                   const juce::Drawable*, const juce::Colour*)
{
    // Colour-combo rows skip the tick, icon, shortcut and submenu arrow. They show an indicator
    // and the label text in the same 27 px margins.
    drawMenuRowBase (g, area, isSeparator, isHighlighted);
    if (isSeparator)
        return;
    auto font = createMixedScriptFont (text, getPopupMenuFont().getHeight(), 0);
    if (font.getHeight() > (float) area.getHeight() / 1.3f)
        font.setHeight ((float) area.getHeight() / 1.3f);
    // The device's labels are fetched on each paint, and the row text is looked up in them to
    // choose the indicator image.
    const auto labels = colourlabels::getColourLabels (deviceHandle, true);
    drawSkinImageAt (g, loadSkinImage (colourlabels::getIndicatorImageName (colourlabels::findColourIndex (labels, text))), 8, 6);
    g.setColour (getMenuItemTextColour (isActive, isHighlighted));
    g.setFont (font);
    g.drawText (text, 27, 3, area.getWidth() - 54, 16, juce::Justification::centredLeft, false);
}

void BaseColorComboLookAndFeel::drawComboBox (juce::Graphics& g, int, int, bool isButtonDown, int buttonX, int buttonY,
                                              int buttonW, int buttonH, juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::textColourId, findColour (juce::ComboBox::textColourId));
    // A disabled colour combo draws nothing. An enabled one draws only the arrow and the indicator
    // for its current text, with no background.
    if (! box.isEnabled())
        return;
    drawComboArrow (g, loadSkinImage ("p2833_pulldown_1nrm.png"), isButtonDown, buttonX, buttonY, buttonW, buttonH, box);
    const auto labels = colourlabels::getColourLabels (deviceHandle, true);
    drawSkinImageAt (g, loadSkinImage (colourlabels::getIndicatorImageName (colourlabels::findColourIndex (labels, box.getText()))), 7, 6);
}

juce::Font BaseColorComboLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return BaseLookAndFeel::getComboBoxFont (box);
}

void BaseColorComboLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Always uses the ComboColor layout from the base class, left-justified, with the base combo
    // font.
    label.setBounds (18, 3, box.getWidth() - 45, box.getHeight() - 6);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setFont (getComboBoxFont (box));
}
