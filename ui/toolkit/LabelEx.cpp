/*
 * Implements a label whose text lives in a juce::Value and which the user can edit in place with a
 * completing text editor. On each key release, TextEditorEx completes the text from its candidate
 * list, using one typed-text string shared by all editors to decide when to act. LabelEx keeps
 * lastTextValue beside the Value so that its own writes are not taken for outside changes.
 * showEditor adds a TextEditorEx child and enters a modal state; hideEditor commits or discards
 * the text, then calls textWasEdited, the Listeners and textWasChanged in that order. Attached
 * labels follow their owner through ComponentListener callbacks.
 */
#include "ui/toolkit/LabelEx.h"

#include "ui/toolkit/CacheManager.h"
#include "ui/toolkit/ComboBoxEx.h"

namespace
{
// A function-local static: it is created on first use, and every TextEditorEx reads and writes
// this same string.
juce::String& lastTypedText()
{
    static juce::String text;
    return text;
}
}

TextEditorEx::TextEditorEx (const juce::String& name, juce::juce_wchar passwordCharacter)
    : juce::TextEditor (name, passwordCharacter)
{
}

void TextEditorEx::resetLastTypedText()
{
    lastTypedText() = {};
}

void TextEditorEx::completeTypedText()
{
    const auto text = getText();
    // Completion runs only when the shared string does not already start with the text. Example:
    // after "Rock" was stored, deleting back to "Roc" gives a prefix of it, so "Roc" stays as
    // typed.
    if (text.isNotEmpty() && ! lastTypedText().startsWithIgnoreCase (text))
    {
        lastTypedText() = text;
        // The first matching candidate in list order wins, and a candidate exactly equal to the
        // text is skipped.
        for (const auto& candidate : completionCandidates)
        {
            if (candidate.startsWithIgnoreCase (text) && candidate != text)
            {
                setText (candidate, true);
                // The caret goes to the end and then moves left once per added character,
                // selecting the completed tail. Example: "Ro" completed to "Rock" selects "ck", so
                // the next typed key replaces it.
                setCaretPosition (candidate.length());
                for (int i = candidate.length(); i > text.length(); --i)
                    moveCaretLeft (false, true);
                break;
            }
        }
    }
    // The font is chosen for the text after completion, but only when the typed text was not
    // empty.
    if (text.isNotEmpty())
        applyFontToAllText (CacheManager::getInstance()->getFontForText (getText(), getFont().getHeight(), 0), true);
}

bool TextEditorEx::keyStateChanged (bool isKeyDown)
{
    // Completion runs on key release only.
    if (! isKeyDown)
        completeTypedText();
    return juce::TextEditor::keyStateChanged (isKeyDown);
}

//==============================================================================
LabelEx::LabelEx (const juce::String& name, const juce::String& labelText)
    : juce::Component (name), textValue (labelText), lastTextValue (labelText)
{
    // Each label owns its look-and-feel, and the destructor detaches it before the members are
    // destroyed.
    ownLookAndFeel = std::make_unique<ComboBoxExLookAndFeel>();
    setLookAndFeel (ownLookAndFeel.get());
    // Colours set on the label here are passed to each editor by createEditorComponent.
    setColour (juce::TextEditor::textColourId, juce::Colours::black);
    setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    // Listening to the Value lets writes made through getTextValue reach setText via valueChanged.
    textValue.addListener (this);
}

LabelEx::~LabelEx()
{
    textValue.removeListener (this);
    if (ownerComponent != nullptr)
        ownerComponent->removeComponentListener (this);
    editor.reset();
    // The look-and-feel is detached here because ownLookAndFeel is destroyed after this body,
    // while the component still refers to it.
    setLookAndFeel (nullptr);
}

void LabelEx::setText (const juce::String& newText, juce::NotificationType notification)
{
    // An open editor is discarded first, so setText always wins over unfinished typing.
    hideEditor (true);
    if (lastTextValue != newText)
    {
        // The cache is updated before the Value, so valueChanged finds them equal and does not
        // call setText again.
        lastTextValue = newText;
        textValue = newText;
        repaint();
        // An attached label is laid out again, because its width or height follows the text and
        // font.
        if (ownerComponent != nullptr)
            componentMovedOrResized (*ownerComponent, true, true);
        // Any notification type other than dontSendNotification calls the listeners synchronously
        // here.
        if (notification != juce::dontSendNotification)
            callChangeListeners();
    }
}

juce::String LabelEx::getText (bool returnActiveEditorContents) const
{
    return (returnActiveEditorContents && isBeingEdited()) ? editor->getText() : textValue.toString();
}

void LabelEx::valueChanged (juce::Value&)
{
    // The Value and the cache differ only when something other than this label wrote the Value.
    if (lastTextValue != textValue.toString())
        setText (textValue.toString(), juce::sendNotification);
}

void LabelEx::setFont (const juce::Font& newFont)
{
    if (font != newFont)
    {
        font = newFont;
        repaint();
    }
}

void LabelEx::setJustificationType (juce::Justification j)
{
    if (justification != j)
    {
        justification = j;
        repaint();
    }
}

void LabelEx::setBorderSize (int horizontal, int vertical)
{
    horizontalBorder = horizontal;
    verticalBorder = vertical;
    repaint();
}

void LabelEx::setMinimumHorizontalScale (float newScale)
{
    if (minimumHorizontalScale != newScale)
    {
        minimumHorizontalScale = newScale;
        repaint();
    }
}

// Passing nullptr only detaches the label; its bounds and parent stay as they were.
void LabelEx::attachToComponent (juce::Component* owner, bool onLeft)
{
    if (ownerComponent != nullptr)
        ownerComponent->removeComponentListener (this);
    ownerComponent = owner;
    leftOfOwnerComponent = onLeft;
    if (ownerComponent != nullptr)
    {
        setVisible (owner->isVisible());
        ownerComponent->addComponentListener (this);
        // The label becomes a child of the owner's parent, so the two share one coordinate space.
        componentParentHierarchyChanged (*ownerComponent);
        componentMovedOrResized (*ownerComponent, true, true);
    }
}

void LabelEx::componentMovedOrResized (juce::Component& component, bool, bool)
{
    // Sizes come from the look-and-feel's font, not from the font member. On the left, the width
    // is text width plus two borders, capped at the owner's x. Example: text 40.2 wide gives 41 +
    // 10 = 51, but an owner at x 30 limits it to 30.
    const auto f = ownLookAndFeel->getLabelExFont (*this);
    if (leftOfOwnerComponent)
    {
        const int width = juce::jmin (juce::roundToInt (f.getStringWidthFloat (textValue.toString()) + 0.5f)
                                          + horizontalBorder * 2,
                                      component.getX());
        setBounds (component.getX() - width, component.getY(), width, component.getHeight());
    }
    else
    {
        // Above the owner, the label is as wide as the owner, and its height is the rounded-up
        // font height plus two vertical borders. Example: 14.2 gives 15 + 2 = 17.
        const int height = verticalBorder * 2 + juce::roundToInt (f.getHeight() + 0.5f);
        setBounds (component.getX(), component.getY() - height, component.getWidth(), height);
    }
}

void LabelEx::componentParentHierarchyChanged (juce::Component& component)
{
    // An owner that has no parent leaves the label where it is.
    if (auto* parent = component.getParentComponent())
        parent->addChildComponent (this);
}

void LabelEx::componentVisibilityChanged (juce::Component& component)
{
    setVisible (component.isVisible());
}

void LabelEx::componentBeingDeleted (juce::Component& component)
{
    // ownerComponent is cleared here, so the destructor does not try to unregister from a dying
    // component.
    component.removeComponentListener (this);
    ownerComponent = nullptr;
}

void LabelEx::setEditable (bool onSingleClick, bool onDoubleClick, bool discards)
{
    editSingleClick = onSingleClick;
    editDoubleClick = onDoubleClick;
    lossOfFocusDiscardsChanges = discards;
    const bool canFocus = editSingleClick || editDoubleClick;
    setWantsKeyboardFocus (canFocus);
    // A focus-container type is set only when the label is editable, so that
    // createKeyboardFocusTraverser's traverser is used from its editor.
    setFocusContainerType (canFocus ? FocusContainerType::keyboardFocusContainer : FocusContainerType::none);
}

juce::TextEditor* LabelEx::getCurrentTextEditor() const noexcept
{
    return editor.get();
}

TextEditorEx* LabelEx::createEditorComponent()
{
    // The caller takes ownership; showEditor stores the editor in a unique_ptr.
    auto* ed = new TextEditorEx (getName(), 0);
    ed->setFont (ownLookAndFeel->getLabelExFont (*this));
    // Colours set on the label itself pass to its editor.
    const int ids[] = { juce::TextEditor::backgroundColourId, juce::TextEditor::textColourId,
                        juce::TextEditor::highlightColourId, juce::TextEditor::highlightedTextColourId,
                        juce::TextEditor::outlineColourId, juce::TextEditor::focusedOutlineColourId,
                        juce::TextEditor::shadowColourId, juce::CaretComponent::caretColourId };
    // Only colours explicitly set on the label are copied; the others come from the editor's own
    // look-and-feel.
    for (int id : ids)
        if (isColourSpecified (id))
            ed->setColour (id, findColour (id));
    return ed;
}

void LabelEx::showEditor()
{
    if (editor == nullptr)
    {
        editor.reset (createEditorComponent());
        // This is a placeholder size until resized() fits the editor to the label below.
        editor->setSize (10, 10);
        addAndMakeVisible (editor.get());
        // The text is set without notification, so textEditorTextChanged does not fire while the
        // editor is being set up.
        editor->setText (getText(), false);
        editor->setKeyboardType (juce::TextInputTarget::textKeyboard);
        editor->addListener (this);
        editor->grabKeyboardFocus();
        // Grabbing focus can run focus callbacks that call hideEditor, which empties editor.
        if (editor == nullptr)
            return; // focus change deleted it
        editor->setHighlightedRegion ({ 0, textValue.toString().length() });
        editor->setCompletionCandidates (completionCandidates);
        resized();
        repaint();
        editorShown (editor.get());
        // While modal, clicks on other components reach inputAttemptWhenModal, which commits or
        // discards the text.
        enterModalState (false);
        editor->grabKeyboardFocus();
    }
}

void LabelEx::editorAboutToBeHidden (juce::TextEditor*)
{
    // The toolkit's own composition is the only text input on this platform: the editor's
    // removal ends it, so nothing is left pending in the window.
}

bool LabelEx::updateFromTextEditorContents (juce::TextEditor& ed)
{
    // The Value and the cache are updated without notifying; the return value tells hideEditor
    // whether to report a change.
    const auto newText = ed.getText();
    if (textValue.toString() != newText)
    {
        lastTextValue = newText;
        textValue = newText;
        repaint();
        if (ownerComponent != nullptr)
            componentMovedOrResized (*ownerComponent, true, true);
        return true;
    }
    return false;
}

void LabelEx::hideEditor (bool discardCurrentEditorContents)
{
    if (editor == nullptr)
        return;
    // The callbacks below may delete this label, so later steps check deletionChecker first.
    juce::WeakReference<juce::Component> deletionChecker (this);
    std::unique_ptr<TextEditorEx> outgoing;
    // The editor is moved out before any callback, so isBeingEdited is false during them and a
    // nested hideEditor returns at once.
    std::swap (outgoing, editor);
    editorAboutToBeHidden (outgoing.get());
    // When discarding, the short-circuit skips the commit entirely.
    const bool changed = (! discardCurrentEditorContents) && updateFromTextEditorContents (*outgoing);
    outgoing.reset();
    if (deletionChecker != nullptr)
        repaint();
    if (changed)
        textWasEdited();
    if (deletionChecker != nullptr)
        exitModalState (0);
    if (changed && deletionChecker != nullptr)
        callChangeListeners();
}

void LabelEx::inputAttemptWhenModal()
{
    if (editor != nullptr)
    {
        // A click outside the label ends the edit just as Escape or Return would, depending on the
        // discard setting.
        if (lossOfFocusDiscardsChanges)
            textEditorEscapeKeyPressed (*editor);
        else
            textEditorReturnKeyPressed (*editor);
    }
}

void LabelEx::paint (juce::Graphics& g)
{
    ownLookAndFeel->drawLabelEx (g, *this);
}

void LabelEx::resized()
{
    if (editor != nullptr)
        editor->setBounds (getLocalBounds());
}

void LabelEx::mouseUp (const juce::MouseEvent& e)
{
    // A single click opens the editor on mouse-up inside the label, but not after a drag or a
    // popup-menu click.
    if (editSingleClick && isEnabled() && contains (e.getPosition()) && ! (e.mouseWasDraggedSinceMouseDown() || e.mods.isPopupMenu()))
        showEditor();
}

void LabelEx::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (editDoubleClick && isEnabled() && ! e.mods.isPopupMenu())
        showEditor();
}

void LabelEx::focusGained (FocusChangeType cause)
{
    // With single-click editing on, tabbing onto the label opens the editor straight away.
    if (editSingleClick && isEnabled() && cause == focusChangedByTabKey)
        showEditor();
}

void LabelEx::enablementChanged()
{
    repaint();
}

void LabelEx::colourChanged()
{
    repaint();
}

std::unique_ptr<juce::ComponentTraverser> LabelEx::createKeyboardFocusTraverser()
{
    return std::make_unique<LabelKeyboardFocusTraverser> (*this);
}

void LabelEx::callChangeListeners()
{
    juce::Component::BailOutChecker checker (this);
    // callChecked stops calling listeners if one of them deletes the label, and textWasChanged is
    // then skipped.
    listeners.callChecked (checker, [this] (Listener& l) { l.labelTextChanged (this); });
    if (checker.shouldBailOut())
        return;
    textWasChanged();
}

void LabelEx::setCompletionCandidates (const juce::StringArray& candidates)
{
    completionCandidates = candidates;
    // A live editor gets the new candidates at once; later editors receive them in showEditor.
    if (editor != nullptr)
        editor->setCompletionCandidates (candidates);
}

void LabelEx::textEditorTextChanged (juce::TextEditor& ed)
{
    // The editor is hidden only when neither the label nor any of its children has focus and no
    // other modal component blocks it.
    if (editor != nullptr && &ed == editor.get() && ! (hasKeyboardFocus (true) || isCurrentlyBlockedByAnotherModalComponent()))
        hideEditor (lossOfFocusDiscardsChanges);
}

void LabelEx::textEditorReturnKeyPressed (juce::TextEditor& ed)
{
    if (editor != nullptr && &ed == editor.get())
    {
        editor->focusLost (juce::Component::focusChangedDirectly);
        hideEditor (false);
    }
}

void LabelEx::textEditorEscapeKeyPressed (juce::TextEditor& ed)
{
    if (editor != nullptr && &ed == editor.get())
    {
        editor->setText (textValue.toString(), false);
        hideEditor (true);
    }
}

void LabelEx::textEditorFocusLost (juce::TextEditor& ed)
{
    // A focus loss goes through the same check, so it commits or discards according to
    // lossOfFocusDiscardsChanges.
    textEditorTextChanged (ed);
}

//==============================================================================
juce::Component* LabelKeyboardFocusTraverser::findGenreSibling (juce::Component* current, const char* siblingName) const
{
    // The special case applies only to a TextEditorEx inside a LabelEx whose parent is named
    // "trackInfoGenre". Siblings are searched among the children of that box's parent, and the
    // first one with a matching name is returned.
    if (dynamic_cast<TextEditorEx*> (current) == nullptr)
        return nullptr;
    auto* owner = dynamic_cast<LabelEx*> (current->getParentComponent());
    if (owner == nullptr)
        return nullptr;
    auto* box = owner->getParentComponent();
    if (box == nullptr || box->getName() != "trackInfoGenre" || box->getParentComponent() == nullptr)
        return nullptr;
    for (auto* sibling : box->getParentComponent()->getChildren())
        if (sibling->getName() == siblingName)
            return sibling;
    return nullptr;
}

juce::Component* LabelKeyboardFocusTraverser::getNextComponent (juce::Component* current)
{
    if (auto* c = findGenreSibling (current, "trackInfoColor"))
        return c;
    // When the current component is the editor, traversal starts from the label, so the editor
    // itself is never a stop.
    return juce::KeyboardFocusTraverser::getNextComponent (dynamic_cast<TextEditorEx*> (current) != nullptr ? &label : current);
}

juce::Component* LabelKeyboardFocusTraverser::getPreviousComponent (juce::Component* current)
{
    if (auto* c = findGenreSibling (current, "trackInfoLabel"))
        return c;
    return juce::KeyboardFocusTraverser::getPreviousComponent (dynamic_cast<TextEditorEx*> (current) != nullptr ? &label : current);
}
