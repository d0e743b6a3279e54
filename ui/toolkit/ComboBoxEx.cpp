/*
 * Implements the shared look that paints every ComboBoxEx and its LabelEx, and the box itself. The
 * box keeps an owned list in which nameless entries are separators and flagged entries are
 * headings; only named non-heading entries count as real items for indices, selection and
 * completion. The selection lives in the currentId Value, shadowed by lastCurrentId and checked
 * against the label's text. setSelectedId, setText, Value writes and label edits all lead to
 * setSelectedId or a queued AsyncUpdater call, so comboBoxChanged reaches listeners later on the
 * message thread. The popup menu is rebuilt from the items on each showPopup and reports back
 * through a weak reference.
 */
#include "ui/toolkit/ComboBoxEx.h"

#include "ui/toolkit/CacheManager.h"
#include "ui/toolkit/SkinImages.h"

JUCE_IMPLEMENT_SINGLETON (ComboBoxExLookAndFeel)

namespace
{
// The arrow the program carries itself: a down-pointing triangle on a 13 x 16 field.
juce::Image makeStoredArrow (bool pressed)
{
    // Cleared to transparent so that only the rounded field and the triangle show once the image
    // is stretched into the button area.
    juce::Image image (juce::Image::ARGB, 13, 16, true);
    juce::Graphics g (image);
    g.setColour (juce::Colour (pressed ? 0xff2e323a : 0xff22252b));
    g.fillRoundedRectangle (0.5f, 0.5f, 12.0f, 15.0f, 2.0f);
    juce::Path p;
    p.addTriangle (3.0f, 6.0f, 10.0f, 6.0f, 6.5f, 10.5f);
    // The pressed arrow draws its triangle fully opaque and the normal one at 70 percent alpha.
    g.setColour (juce::Colour (0xff3fa9f5).withAlpha (pressed ? 1.0f : 0.7f));
    g.fillPath (p);
    return image;
}
}

ComboBoxExLookAndFeel::ComboBoxExLookAndFeel()
{
    // These colours make the label's text editor blend into the dark field: black text, no
    // background or outline of its own, and a focused outline in the look's button colour.
    setColour (juce::TextEditor::focusedOutlineColourId, findColour (juce::TextButton::buttonColourId));
    setColour (juce::TextEditor::textColourId, juce::Colours::black);
    setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    // Both arrows are built once here and shared by every box this instance draws.
    arrowNormal = makeStoredArrow (false);
    arrowDown = makeStoredArrow (true);
}

ComboBoxExLookAndFeel::~ComboBoxExLookAndFeel()
{
    // Clears the singleton pointer only when this object is the registered instance, so deleting a
    // separately constructed look leaves the shared one in place.
    if (getInstanceWithoutCreating() == this)
        clearSingletonInstance();
}

bool ComboBoxExLookAndFeel::isGenreBoxName (const juce::String& name)
{
    return name == "ComboGenre" || name == "genreList" || name == "GenreModifier";
}

void ComboBoxExLookAndFeel::drawComboBoxEx (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX,
                                            int buttonY, int buttonW, int buttonH, ComboBoxEx& box)
{
    // The look's text colour is copied onto the box on every paint, so a text colour set directly
    // on the box does not last past the next paint.
    box.setColour (juce::ComboBox::textColourId, findColour (juce::ComboBox::textColourId));
    // Genre boxes get no fill or frame. A disabled one draws nothing; an enabled one draws only
    // the skin arrow, darkened by half while pressed.
    if (isGenreBoxName (box.getName()))
    {
        if (! box.isEnabled())
            return;
        auto image = loadSkinImage ("p2833_pulldown_1nrm.png");
        if (! image.isValid())
            return;
        if (isButtonDown)
            image = tintImage (image, juce::Colours::black, 0.5f);
        // The arrow sits 6 pixels in from the button area's right edge and is centred vertically.
        // For a 40 x 20 area at x 100 with a 9 x 5 image, it lands at x 100 + 40 - 9 - 6 = 125 and
        // y (20 - 5) / 2 = 7.
        g.drawImageAt (image, buttonX + buttonW - image.getWidth() - 6, buttonY + (buttonH - image.getHeight()) / 2);
        return;
    }
    g.fillAll (box.findColour (juce::ComboBox::backgroundColourId));
    if (! box.isEnabled())
        return;
    // A focused box gets a 2-pixel frame in the button colour; an unfocused one gets a 1-pixel
    // frame in the outline colour.
    if (box.hasKeyboardFocus (true))
    {
        g.setColour (box.findColour (juce::ComboBox::buttonColourId));
        g.drawRect (0, 0, width, height, 2);
    }
    else
    {
        g.setColour (box.findColour (juce::ComboBox::outlineColourId));
        g.drawRect (0, 0, width, height, 1);
    }
    const auto& arrow = isButtonDown ? arrowDown : arrowNormal;
    // The stored arrow is stretched over the button area less 2 pixels on each side. An area of 4
    // pixels or less in either direction becomes empty and draws no arrow.
    const auto area = juce::Rectangle<int> (buttonX, buttonY, buttonW, buttonH).reduced (2);
    if (! area.isEmpty())
        g.drawImage (arrow, area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0, 0, arrow.getWidth(), arrow.getHeight());
}

juce::Font ComboBoxExLookAndFeel::getComboBoxExFont (ComboBoxEx& box)
{
    // GenreModifier takes its font from the base look's combo-box rule, which expects a
    // juce::ComboBox. A temporary one is therefore given this box's name, bounds and text.
    if (box.getName() == "GenreModifier")
    {
        juce::ComboBox stand (box.getName());
        stand.setBounds (box.getBounds());
        stand.setText (box.getText(), juce::dontSendNotification);
        return BaseLookAndFeel::getComboBoxFont (stand);
    }
    // Every other box asks the shared cache with this look's font height and no style flags, so
    // repeated paints of the same text reuse one stored font.
    return CacheManager::getInstance()->getFontForText (box.getText(), getFontHeight(), 0);
}

LabelEx* ComboBoxExLookAndFeel::createComboBoxExTextBox (ComboBoxEx&)
{
    // Returns a fresh LabelEx with empty name and text; lookAndFeelChanged takes ownership and
    // copies the old label's settings onto it.
    return new LabelEx ({}, {});
}

void ComboBoxExLookAndFeel::positionComboBoxExText (ComboBoxEx& box, LabelEx& label)
{
    // The label starts 1 pixel in and is the box width plus 3 minus the box height wide. For a 120
    // x 20 box that gives a 103 x 18 label at (1, 1), so paint's button area runs from x 104 to
    // 120.
    label.setBounds (1, 1, box.getWidth() + 3 - box.getHeight(), box.getHeight() - 2);
    label.setFont (getComboBoxExFont (box));
}

void ComboBoxExLookAndFeel::drawLabelEx (juce::Graphics& g, LabelEx& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    // A disabled label draws its text and frame at half opacity.
    const float alpha = label.isEnabled() ? 1.0f : 0.5f;
    if (! label.isBeingEdited())
    {
        const auto font = getLabelExFont (label);
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);
        const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
        // The number of lines allowed is how many font heights fit the text area, with a minimum
        // of one. An 18-pixel area with a 14-pixel font allows 1 line; a 30-pixel area allows 2.
        g.drawFittedText (label.getText(), area, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
        g.setColour (label.findColour (juce::Label::outlineColourId));
    g.drawRect (label.getLocalBounds());
}

//==============================================================================
ComboBoxEx::ComboBoxEx (const juce::String& name)
    : juce::Component (name)
{
    noChoicesMessage = TRANS ("(no choices)");
    setLookAndFeel (ComboBoxExLookAndFeel::getInstance());
    // Called explicitly so the label exists before any later member call dereferences it.
    lookAndFeelChanged();
    setRepaintsOnMouseActivity (true);
    // Watching the Value lets writes made through getSelectedIdAsValue reach valueChanged.
    currentId.addListener (this);
}

ComboBoxEx::~ComboBoxEx()
{
    currentId.removeListener (this);
    // An open menu is dismissed here. Its callback also checks a weak reference, because the menu
    // can outlive this call.
    if (menuActive)
        juce::PopupMenu::dismissAllActiveMenus();
    label.reset();
    setLookAndFeel (nullptr);
}

void ComboBoxEx::lookAndFeelChanged()
{
    repaint();
    auto& lf = *ComboBoxExLookAndFeel::getInstance();
    // Builds a replacement label and carries over editability, justification, tooltip and text
    // from the old one. After the swap, newLabel holds the old label and destroys it at scope end,
    // which also takes it off this component.
    std::unique_ptr<LabelEx> newLabel (lf.createComboBoxExTextBox (*this));
    if (label != nullptr)
    {
        newLabel->setEditable (label->isEditable());
        newLabel->setJustificationType (label->getJustificationType());
        newLabel->setTooltip (label->getTooltip());
        newLabel->setText (label->getText(), juce::dontSendNotification);
    }
    std::swap (label, newLabel);
    addAndMakeVisible (label.get());
    // Only a non-editable box takes keyboard focus itself; an editable one leaves the keys to the
    // label's editor.
    setWantsKeyboardFocus (! label->isEditable());
    label->addListener (this);
    // The box also receives the label's mouse events, which is why the mouse handlers compare
    // eventComponent with this.
    label->addMouseListener (this, false);
    label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::textColourId, findColour (juce::ComboBox::textColourId));
    label->setColour (juce::TextEditor::textColourId, findColour (juce::ComboBox::textColourId));
    label->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    label->setColour (juce::TextEditor::highlightColourId, findColour (juce::TextEditor::highlightColourId));
    label->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    // Completion candidates are kept on the box, so they survive each label replacement.
    label->setCompletionCandidates (completionCandidates);
    resized();
}

void ComboBoxEx::updateCompletionCandidates()
{
    // Rebuilt from scratch after every item change. It takes only enabled real items, in list
    // order, and keeps duplicates.
    completionCandidates.clear();
    for (auto* item : items)
        if (item->isRealItem() && item->isEnabled)
            completionCandidates.add (item->name);
    if (label != nullptr)
        label->setCompletionCandidates (completionCandidates);
}

void ComboBoxEx::addItem (const juce::String& text, int itemId)
{
    // Empty text is refused because a nameless entry would count as a separator. Id 0 is refused
    // because getSelectedId uses 0 to mean that nothing is selected.
    if (text.isEmpty() || itemId == 0)
        return;
    // A requested separator is stored only when the next item arrives, so trailing separators
    // never appear. For example, adding a, two separators, then b stores a, one separator, b.
    if (separatorPending)
    {
        separatorPending = false;
        items.add (new Item());
    }
    auto* item = new Item();
    item->name = text;
    item->id = itemId;
    items.add (item);
    updateCompletionCandidates();
}

void ComboBoxEx::addItemList (const juce::StringArray& texts, int firstItemId)
{
    // Ids run on from firstItemId. An empty text is skipped but still uses up its id.
    for (int i = 0; i < texts.size(); ++i)
        addItem (texts[i], firstItemId + i);
}

void ComboBoxEx::addSeparator()
{
    // A separator requested before the first item is dropped, and repeated requests collapse into
    // one.
    separatorPending = items.size() > 0;
}

void ComboBoxEx::addSectionHeading (const juce::String& headingName)
{
    if (headingName.isEmpty())
        return;
    // A heading after any entry always gets a separator before it, and it clears a pending
    // separator so the two don't double up.
    if (items.size() > 0)
        items.add (new Item());
    separatorPending = false;
    auto* item = new Item();
    item->name = headingName;
    item->isHeading = true;
    items.add (item);
}

ComboBoxEx::Item* ComboBoxEx::getItemForIdMutable (int itemId)
{
    // Id 0 never matches. With duplicate ids, the first entry wins.
    if (itemId != 0)
        for (auto* item : items)
            if (item->id == itemId)
                return item;
    return nullptr;
}

const ComboBoxEx::Item* ComboBoxEx::getItemForId (int itemId) const
{
    // Shares the search with the mutable version; the cast only lifts const for the lookup and
    // hands back a const pointer.
    return const_cast<ComboBoxEx*> (this)->getItemForIdMutable (itemId);
}

const ComboBoxEx::Item* ComboBoxEx::getItemForIndex (int index) const
{
    // The index counts real items only. With entries a, separator, heading H, b, index 1 is b, and
    // any index past the last real item gives null.
    int n = 0;
    for (auto* item : items)
        if (item->isRealItem() && n++ == index)
            return item;
    return nullptr;
}

void ComboBoxEx::setItemEnabled (int itemId, bool shouldBeEnabled)
{
    if (auto* item = getItemForIdMutable (itemId))
    {
        // A disabled item can still be selected by id, but it leaves the completion candidates and
        // shows greyed in the menu.
        item->isEnabled = shouldBeEnabled;
        updateCompletionCandidates();
    }
}

bool ComboBoxEx::isItemEnabled (int itemId) const
{
    auto* item = getItemForId (itemId);
    return item != nullptr && item->isEnabled;
}

void ComboBoxEx::changeItemText (int itemId, const juce::String& newText)
{
    if (auto* item = getItemForIdMutable (itemId))
    {
        // Renaming to an empty text turns the entry into a separator, since separators are exactly
        // the nameless entries.
        item->name = newText;
        updateCompletionCandidates();
    }
}

void ComboBoxEx::clear (bool dontSendChangeMessage)
{
    items.clear();
    separatorPending = false;
    completionCandidates.clear();
    // An editable box keeps its typed text after clearing. A non-editable one drops its selection
    // and notifies unless told not to.
    if (! isTextEditable())
        setSelectedItemIndex (-1, dontSendChangeMessage);
}

int ComboBoxEx::getNumItems() const
{
    int n = 0;
    for (auto* item : items)
        n += item->isRealItem() ? 1 : 0;
    return n;
}

juce::String ComboBoxEx::getItemText (int index) const
{
    auto* item = getItemForIndex (index);
    return item != nullptr ? item->name : juce::String();
}

int ComboBoxEx::getItemId (int index) const
{
    auto* item = getItemForIndex (index);
    return item != nullptr ? item->id : 0;
}

int ComboBoxEx::indexOfItemId (int itemId) const
{
    int n = 0;
    for (auto* item : items)
    {
        if (! item->isRealItem())
            continue;
        if (item->id == itemId)
            return n;
        ++n;
    }
    return -1;
}

int ComboBoxEx::getSelectedId() const
{
    auto* item = getItemForId ((int) currentId.getValue());
    // An id counts as selected only while the label still shows that item's name. Once the user
    // types other text this returns 0, even though currentId still holds the old id.
    return (item != nullptr && label->getText() == item->name) ? item->id : 0;
}

void ComboBoxEx::setSelectedId (int newItemId, bool dontSendChangeMessage)
{
    auto* item = getItemForId (newItemId);
    const auto newText = item != nullptr ? item->name : juce::String();
    // Reselecting the shown id with unchanged text does nothing, so no extra notification is
    // queued. An unknown id empties the text but is still stored as the current id.
    if (lastCurrentId != newItemId || label->getText() != newText)
    {
        // The notification is only queued here; listeners run later, after the label and value
        // below have been updated.
        if (! dontSendChangeMessage)
            triggerAsyncUpdate();
        label->setText (newText, juce::dontSendNotification);
        // lastCurrentId is set before currentId, so the valueChanged call that the assignment
        // triggers finds the two equal and does nothing.
        lastCurrentId = newItemId;
        currentId = newItemId;
        repaint();
    }
}

int ComboBoxEx::getSelectedItemIndex() const
{
    const int index = indexOfItemId ((int) currentId.getValue());
    // Returns -1 when the label text no longer matches the current item. With no current item,
    // indexOfItemId already gives -1.
    return getText() == getItemText (index) ? index : -1;
}

void ComboBoxEx::setSelectedItemIndex (int index, bool dontSendChangeMessage)
{
    setSelectedId (getItemId (index), dontSendChangeMessage);
}

juce::String ComboBoxEx::getText() const
{
    return label->getText();
}

void ComboBoxEx::setText (const juce::String& newText, bool dontSendChangeMessage)
{
    // Searches from the end, so with duplicate names the last matching item is selected.
    for (int i = items.size(); --i >= 0;)
    {
        auto* item = items.getUnchecked (i);
        if (item->isRealItem() && item->name == newText)
        {
            setSelectedId (item->id, dontSendChangeMessage);
            return;
        }
    }
    // Text that matches no item clears the id. The label is set, and a notification queued, only
    // when its text actually changes.
    lastCurrentId = 0;
    currentId = 0;
    repaint();
    if (label->getText() != newText)
    {
        label->setText (newText, juce::dontSendNotification);
        if (! dontSendChangeMessage)
            triggerAsyncUpdate();
    }
}

void ComboBoxEx::showEditor()
{
    jassert (isTextEditable());
    label->showEditor();
}

void ComboBoxEx::setEditableText (bool isEditable)
{
    // Editability is applied to single and double click together. The labelTextChanged call then
    // reselects by the current text and queues a notification.
    if (label->isEditableOnSingleClick() != isEditable || label->isEditableOnDoubleClick() != isEditable)
    {
        label->setEditable (isEditable, isEditable, false);
        labelTextChanged (label.get());
        setWantsKeyboardFocus (! isEditable);
        resized();
    }
}

bool ComboBoxEx::isTextEditable() const
{
    return label->isEditable();
}

void ComboBoxEx::setJustificationType (juce::Justification justification)
{
    label->setJustificationType (justification);
}

juce::Justification ComboBoxEx::getJustificationType() const
{
    return label->getJustificationType();
}

void ComboBoxEx::setTooltip (const juce::String& newTooltip)
{
    juce::SettableTooltipClient::setTooltip (newTooltip);
    label->setTooltip (newTooltip);
}

void ComboBoxEx::setTextWhenNothingSelected (const juce::String& newMessage)
{
    if (textWhenNothingSelected != newMessage)
    {
        textWhenNothingSelected = newMessage;
        repaint();
    }
}

void ComboBoxEx::valueChanged (juce::Value&)
{
    // Acts only on outside writes to the Value; writes made by setSelectedId have already updated
    // lastCurrentId.
    if (lastCurrentId != (int) currentId.getValue())
        setSelectedId (currentId.getValue(), false);
}

void ComboBoxEx::labelTextChanged (LabelEx*)
{
    // Typed text equal to a real item's name selects that item.
    const auto text = label->getText();
    for (auto* item : items)
        if (item->isRealItem() && item->name == text)
        {
            setSelectedId (item->id, false);
            break;
        }
    // Queued whether or not the text matched; the AsyncUpdater merges this with any call
    // setSelectedId already queued, so listeners run once.
    triggerAsyncUpdate();
}

void ComboBoxEx::handleAsyncUpdate()
{
    // The checker stops the loop if a listener deletes the box.
    juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [this] (Listener& l) { l.comboBoxChanged (this); });
}

void ComboBoxEx::paint (juce::Graphics& g)
{
    auto& lf = *ComboBoxExLookAndFeel::getInstance();
    // The button area is everything to the right of the label, at full height.
    lf.drawComboBoxEx (g, getWidth(), getHeight(), isButtonDown, label->getRight(), 0, getWidth() - label->getRight(),
                       getHeight(), *this);
    // The placeholder shows only while the label is empty and not being edited. It is drawn at
    // half the text colour's alpha and may squeeze to 70 percent width.
    if (textWhenNothingSelected.isNotEmpty() && label->getText().isEmpty() && ! label->isBeingEdited())
    {
        const auto font = label->getFont();
        g.setColour (findColour (juce::ComboBox::textColourId).withMultipliedAlpha (0.5f));
        g.setFont (font);
        const auto area = label->getBounds().reduced (2, 1);
        g.drawFittedText (textWhenNothingSelected, area, label->getJustificationType(),
                          juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())), 0.7f);
    }
}

void ComboBoxEx::resized()
{
    // A zero-sized box skips layout.
    if (getHeight() > 0 && getWidth() > 0)
        ComboBoxExLookAndFeel::getInstance()->positionComboBoxExText (*this, *label);
}

bool ComboBoxEx::selectNextItemInDirection (int delta)
{
    const int count = getNumItems();
    int index = getSelectedItemIndex();
    // With nothing selected, stepping down starts before the first item and stepping up does
    // nothing. Disabled items are skipped, and stepping past either end leaves the selection
    // unchanged. For items a, b (disabled), c with a selected, down selects c.
    if (index < 0 && delta > 0)
        index = -1;
    else if (index < 0)
        return true;
    for (int i = index + delta; i >= 0 && i < count; i += delta)
    {
        if (isItemEnabled (getItemId (i)))
        {
            // Uses the default argument, so each step notifies listeners.
            setSelectedItemIndex (i);
            break;
        }
    }
    return true;
}

bool ComboBoxEx::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::upKey || key == juce::KeyPress::leftKey)
        return selectNextItemInDirection (-1);
    if (key == juce::KeyPress::downKey || key == juce::KeyPress::rightKey)
        return selectNextItemInDirection (1);
    if (key == juce::KeyPress::returnKey)
    {
        showPopup();
        return true;
    }
    return false;
}

bool ComboBoxEx::keyStateChanged (bool)
{
    // Claims key-state changes while an arrow key is held, matching the keys that keyPressed steps
    // with.
    return juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::upKey) || juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::leftKey)
        || juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::downKey) || juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::rightKey);
}

void ComboBoxEx::showPopup()
{
    // Prevents a second menu while one is open; mouseDown, mouseDrag and mouseUp can all ask in a
    // single click.
    if (menuActive)
        return;
    juce::PopupMenu menu;
    menu.setLookAndFeel (ComboBoxExLookAndFeel::getInstance());
    const int selected = getSelectedId();
    for (auto* item : items)
    {
        if (item->isSeparator())
            menu.addSeparator();
        else if (item->isHeading)
            menu.addSectionHeader (item->name);
        else
            menu.addItem (item->id, item->name, item->isEnabled, item->id == selected);
    }
    // An empty box shows one disabled entry carrying the no-choices text.
    if (items.isEmpty())
        menu.addItem (1, noChoicesMessage, false, false);

    menuActive = true;
    // The callback may run after the box is gone, so it captures only a weak reference. A result
    // of 0 means the menu closed without a choice.
    juce::WeakReference<ComboBoxEx> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (this)
                            .withItemThatMustBeVisible (selected)
                            .withMinimumWidth (getWidth())
                            .withMaximumNumColumns (1)
                            .withStandardItemHeight (juce::jlimit (12, 24, getHeight())),
                        [self] (int result) {
                            if (self == nullptr)
                                return;
                            self->menuActive = false;
                            if (result != 0)
                                self->setSelectedId (result);
                        });
}

void ComboBoxEx::mouseDown (const juce::MouseEvent& e)
{
    // Keeps mouseDrag arriving every 300 ms while the button is held.
    beginDragAutoRepeat (300);
    // A popup-menu click neither presses the button nor opens the list. On an editable box, a
    // press on the label is left to its editor, and only a press on the box itself opens the list.
    isButtonDown = isEnabled() && ! e.mods.isPopupMenu();
    if (isButtonDown && (e.eventComponent == this || ! label->isEditable()))
        showPopup();
}

void ComboBoxEx::mouseDrag (const juce::MouseEvent& e)
{
    // Shortens the auto-repeat to 50 ms once dragging.
    beginDragAutoRepeat (50);
    if (isButtonDown && e.mouseWasDraggedSinceMouseDown())
        showPopup();
}

void ComboBoxEx::mouseUp (const juce::MouseEvent& e2)
{
    if (isButtonDown)
    {
        isButtonDown = false;
        repaint();
        const auto e = e2.getEventRelativeTo (this);
        // Reopens only on a release inside the box. The menuActive guard in showPopup stops a
        // second menu when mouseDown already opened one.
        if (reallyContains (e.getPosition(), true) && (e2.eventComponent == this || ! label->isEditable()))
            showPopup();
    }
}
