#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

class ComboBoxExLookAndFeel;

/*  A text editor that completes what is typed from a list of candidates and re-fonts its text
    for the script of what was typed. The last typed text is one value shared by every editor,
    so completion does not repeat after the user deleted characters. Message thread. */
class TextEditorEx : public juce::TextEditor
{
public:
    explicit TextEditorEx (const juce::String& name = {}, juce::juce_wchar passwordCharacter = 0);

    void setCompletionCandidates (const juce::StringArray& candidates) { completionCandidates = candidates; }
    const juce::StringArray& getCompletionCandidates() const noexcept { return completionCandidates; }

    bool keyStateChanged (bool isKeyDown) override;

    /** Runs the completion step of a key release on the current text. */
    void completeTypedText();

    /** Forgets the shared last typed text (tests start from a clean state). */
    static void resetLastTypedText();

private:
    juce::StringArray completionCandidates;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextEditorEx)
};

/*  The system's label: the toolkit label's behaviour (editing on a single or double click or a
    Tab focus, Return commits, Escape reverts, focus loss commits or discards, attached labels
    follow their owner) drawn by its own ComboBoxExLookAndFeel and edited in a TextEditorEx that
    completes from the label's candidates. Message thread. */
class LabelEx : public juce::Component,
                public juce::SettableTooltipClient,
                protected juce::TextEditor::Listener,
                private juce::ComponentListener,
                private juce::Value::Listener
{
public:
    LabelEx (const juce::String& componentName = {}, const juce::String& labelText = {});
    ~LabelEx() override;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void labelTextChanged (LabelEx* label) = 0;
    };

    void setText (const juce::String& newText, juce::NotificationType notification);
    juce::String getText (bool returnActiveEditorContents = false) const;
    juce::Value& getTextValue() noexcept { return textValue; }

    void setFont (const juce::Font& newFont);
    juce::Font getFont() const noexcept { return font; }
    void setJustificationType (juce::Justification justification);
    juce::Justification getJustificationType() const noexcept { return justification; }
    void setBorderSize (int horizontal, int vertical);
    juce::BorderSize<int> getBorderSize() const noexcept { return { verticalBorder, horizontalBorder, verticalBorder, horizontalBorder }; }
    void setMinimumHorizontalScale (float newScale);
    float getMinimumHorizontalScale() const noexcept { return minimumHorizontalScale; }

    void attachToComponent (juce::Component* owner, bool onLeft);
    juce::Component* getAttachedComponent() const { return ownerComponent.get(); }

    void setEditable (bool editOnSingleClick, bool editOnDoubleClick = false, bool lossOfFocusDiscardsChanges = false);
    bool isEditableOnSingleClick() const noexcept { return editSingleClick; }
    bool isEditableOnDoubleClick() const noexcept { return editDoubleClick; }
    bool isEditable() const noexcept { return editSingleClick || editDoubleClick; }

    void showEditor();
    void hideEditor (bool discardCurrentEditorContents);
    bool isBeingEdited() const noexcept { return editor != nullptr; }
    juce::TextEditor* getCurrentTextEditor() const noexcept;

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    void setCompletionCandidates (const juce::StringArray& candidates);
    const juce::StringArray& getCompletionCandidates() const noexcept { return completionCandidates; }
    ComboBoxExLookAndFeel& getOwnLookAndFeel() noexcept { return *ownLookAndFeel; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void focusGained (FocusChangeType) override;
    void enablementChanged() override;
    void colourChanged() override;
    void inputAttemptWhenModal() override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

protected:
    virtual TextEditorEx* createEditorComponent();
    virtual void textWasEdited() {}
    virtual void textWasChanged() {}
    virtual void editorShown (juce::TextEditor*) {}
    virtual void editorAboutToBeHidden (juce::TextEditor*);

    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

private:
    void valueChanged (juce::Value&) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    void callChangeListeners();
    bool updateFromTextEditorContents (juce::TextEditor&);

    juce::Value textValue;
    juce::String lastTextValue;
    juce::Font font { 15.0f };
    juce::Justification justification = juce::Justification::centredLeft;
    std::unique_ptr<TextEditorEx> editor;
    juce::ListenerList<Listener> listeners;
    juce::WeakReference<juce::Component> ownerComponent;
    int horizontalBorder = 5, verticalBorder = 1;
    float minimumHorizontalScale = 0.7f;
    bool editSingleClick = false, editDoubleClick = false, lossOfFocusDiscardsChanges = false, leftOfOwnerComponent = false;
    std::unique_ptr<ComboBoxExLookAndFeel> ownLookAndFeel;
    juce::StringArray completionCandidates;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabelEx)
};

/** The label's focus traverser: from the editor of the genre box "trackInfoGenre", Tab goes to
    its sibling "trackInfoColor" and Shift+Tab to "trackInfoLabel"; everything else traverses
    as the toolkit does, from the label rather than its editor. */
class LabelKeyboardFocusTraverser : public juce::KeyboardFocusTraverser
{
public:
    explicit LabelKeyboardFocusTraverser (LabelEx& owner) : label (owner) {}
    juce::Component* getNextComponent (juce::Component* current) override;
    juce::Component* getPreviousComponent (juce::Component* current) override;

private:
    juce::Component* findGenreSibling (juce::Component* current, const char* siblingName) const;
    LabelEx& label;
};
