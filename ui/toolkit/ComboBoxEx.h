/*
 * Declares the shared look that paints the drop-down box and its text label, and the box component
 * built around a LabelEx text part. The box owns its items and its label. The look is a
 * process-wide singleton fetched on each paint, layout and label rebuild, so all boxes share its
 * arrow images. Selection is held in a juce::Value with a shadow id, and listeners hear of each
 * change asynchronously.
 */
#pragma once
#include "ui/toolkit/BrowseLookAndFeel.h"
#include "ui/toolkit/LabelEx.h"

class ComboBoxEx;

/*  The browser look with the drawing of ComboBoxEx and LabelEx. Genre boxes ("ComboGenre",
    "genreList", "GenreModifier") draw only the skin arrow; other boxes a dark field with a
    frame and the two arrow images the program carries itself (13 x 16, normal and pressed).
    One process-wide instance draws every ComboBoxEx; each LabelEx owns its own. */
class ComboBoxExLookAndFeel : public browse::BrowseLookAndFeel
{
public:
    JUCE_DECLARE_SINGLETON (ComboBoxExLookAndFeel, false)

    ComboBoxExLookAndFeel();
    ~ComboBoxExLookAndFeel() override;

    /* Paints the field and arrow. The button rectangle is the part of the box right of the label,
       as passed by ComboBoxEx::paint. */
    virtual void drawComboBoxEx (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                                 int buttonW, int buttonH, ComboBoxEx& box);
    /* Gives the label font used by positionComboBoxExText on every layout. */
    virtual juce::Font getComboBoxExFont (ComboBoxEx& box);
    /* Returns a new label that the caller owns. */
    virtual LabelEx* createComboBoxExTextBox (ComboBoxEx& box);
    virtual void positionComboBoxExText (ComboBoxEx& box, LabelEx& label);
    virtual void drawLabelEx (juce::Graphics&, LabelEx& label);
    /* By default, a label draws with its own font. */
    virtual juce::Font getLabelExFont (LabelEx& label) { return label.getFont(); }

    const juce::Image& getArrowNormal() const noexcept { return arrowNormal; }
    const juce::Image& getArrowDown() const noexcept { return arrowDown; }

    static bool isGenreBoxName (const juce::String& name);

private:
    juce::Image arrowNormal, arrowDown;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboBoxExLookAndFeel)
};

/*  The system's drop-down selector of the genre boxes: the toolkit combo box's items,
    separators, headings, selection value, editable text, menu, key stepping and asynchronous
    change notification, with a LabelEx text part that completes typed text from the names of
    the enabled items. Always drawn by ComboBoxExLookAndFeel::getInstance. Message thread. */
class ComboBoxEx : public juce::Component,
                   public juce::SettableTooltipClient,
                   private LabelEx::Listener,
                   private juce::Value::Listener,
                   private juce::AsyncUpdater
{
public:
    explicit ComboBoxEx (const juce::String& componentName = {});
    ~ComboBoxEx() override;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void comboBoxChanged (ComboBoxEx* box) = 0;
    };

    void addItem (const juce::String& text, int itemId);
    void addItemList (const juce::StringArray& texts, int firstItemId);
    void addSeparator();
    void addSectionHeading (const juce::String& headingName);
    void setItemEnabled (int itemId, bool shouldBeEnabled);
    bool isItemEnabled (int itemId) const;
    void changeItemText (int itemId, const juce::String& newText);
    void clear (bool dontSendChangeMessage = false);

    int getNumItems() const;
    juce::String getItemText (int index) const;
    int getItemId (int index) const;
    int indexOfItemId (int itemId) const;

    /* A nameless entry is a separator and a flagged entry a heading. Only named non-heading
       entries are real items, which count for indices, the selection and completion. */
    struct Item
    {
        juce::String name;
        int id = 0;
        bool isEnabled = true, isHeading = false;
        bool isSeparator() const noexcept { return name.isEmpty(); }
        bool isRealItem() const noexcept { return ! isHeading && name.isNotEmpty(); }
    };
    const Item* getItemForId (int itemId) const;

    int getSelectedId() const;
    /* Writing a number here selects that id through valueChanged, with the usual change
       notification. */
    juce::Value& getSelectedIdAsValue() { return currentId; }
    void setSelectedId (int newItemId, bool dontSendChangeMessage = false);
    int getSelectedItemIndex() const;
    void setSelectedItemIndex (int newItemIndex, bool dontSendChangeMessage = false);
    juce::String getText() const;
    void setText (const juce::String& newText, bool dontSendChangeMessage = false);
    void showEditor();
    void setEditableText (bool isEditable);
    bool isTextEditable() const;
    void setJustificationType (juce::Justification justification);
    juce::Justification getJustificationType() const;
    void setTooltip (const juce::String& newTooltip) override;
    void setTextWhenNothingSelected (const juce::String& newMessage);
    juce::String getTextWhenNothingSelected() const { return textWhenNothingSelected; }
    /* Shown only when the menu has no entries at all. */
    void setTextWhenNoChoicesAvailable (const juce::String& newMessage) { noChoicesMessage = newMessage; }
    juce::String getTextWhenNoChoicesAvailable() const { return noChoicesMessage; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    void showPopup();
    /* True from showPopup until the menu's callback runs. */
    bool isPopupActive() const noexcept { return menuActive; }
    LabelEx* getLabel() const noexcept { return label.get(); }
    const juce::StringArray& getCompletionCandidates() const noexcept { return completionCandidates; }

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    void enablementChanged() override { repaint(); }
    void lookAndFeelChanged() override;
    /* A colour change rebuilds the label so it picks up the box's new text colour. */
    void colourChanged() override { lookAndFeelChanged(); }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void labelTextChanged (LabelEx*) override;
    void valueChanged (juce::Value&) override;
    void handleAsyncUpdate() override;
    Item* getItemForIdMutable (int itemId);
    const Item* getItemForIndex (int index) const;
    void updateCompletionCandidates();
    bool selectNextItemInDirection (int delta);

    /* Entries in display order, separators and headings included. */
    juce::OwnedArray<Item> items;
    juce::Value currentId;
    /* Mirrors the id last applied by setSelectedId or setText, so valueChanged can tell outside
       writes apart. */
    int lastCurrentId = 0;
    /* separatorPending holds a separator until the next item is added. */
    bool isButtonDown = false, separatorPending = false, menuActive = false;
    juce::ListenerList<Listener> listeners;
    std::unique_ptr<LabelEx> label;
    juce::String textWhenNothingSelected, noChoicesMessage;
    juce::StringArray completionCandidates;

    /* Needed by the menu callback, which may outlive the box. */
    JUCE_DECLARE_WEAK_REFERENCEABLE (ComboBoxEx)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboBoxEx)
};
