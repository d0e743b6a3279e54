// Popup menu, combo box and label editing in a real window with synthetic input.
#include "ui/toolkit/ComboBoxEx.h"
#include "ui/toolkit/CustomPopupMenu.h"
#include "ui/toolkit/tests/GuiTestSupport.h"

#include <gtest/gtest.h>

using guitest::Input;

TEST (CustomPopupMenu, SeparatorsHeadersAndEmptySubMenus)
{
    CustomPopupMenu menu;
    menu.addSeparator();
    // A separator added to an empty menu is dropped.
    EXPECT_EQ (menu.getNumEntries(), 0) << "no separator on an empty menu";
    menu.addItem (1, "One");
    menu.addSeparator();
    menu.addSeparator();
    EXPECT_EQ (menu.getNumEntries(), 2) << "no second separator in a row";
    menu.addSectionHeader ("Group");
    // getNumItems counts "One" and the header, while getNumEntries also counts the separator
    // between them.
    EXPECT_EQ (menu.getNumItems(), 2) << "headers count, separators do not";
    CustomPopupMenu empty;
    menu.addSubMenu ("Nothing", empty);
    // A submenu with no items is added inactive.
    EXPECT_FALSE (menu.getItem (menu.getNumEntries() - 1)->isActive);
    // Given a result id of 7, the same empty submenu is added active.
    menu.addSubMenu ("Named", empty, true, {}, false, 7);
    EXPECT_TRUE (menu.getItem (menu.getNumEntries() - 1)->isActive);
    menu.addSeparator();
    // A trailing separator is not shown, and "<end>" starts the shortcut text.
    menu.addItem (9, "Copy<end>Ctrl+C");
    menu.addSeparator();
    int shown = 0;
    juce::String shortcut;
    // toToolkitMenu produces a juce::PopupMenu, and the iterator walks its top-level entries.
    for (juce::PopupMenu::MenuItemIterator it (menu.toToolkitMenu()); it.next();)
    {
        ++shown;
        if (it.getItem().itemID == 9)
        {
            EXPECT_EQ (it.getItem().text, "Copy");
            shortcut = it.getItem().shortcutKeyDescription;
        }
    }
    EXPECT_EQ (shortcut, "Ctrl+C");
    // One entry fewer than getNumEntries, because the trailing separator is left out of the
    // converted menu.
    EXPECT_EQ (shown, menu.getNumEntries() - 1);
    // No menu is open here, so there is nothing to dismiss and the call returns false.
    EXPECT_FALSE (CustomPopupMenu::dismissAllActiveMenus());
}

namespace
{
class MenuTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so window exists before input is constructed from
    // it.
    MenuTest() : window (400, 300), input (window)
    {
        window.addAndMakeVisible (anchor);
        anchor.setBounds (20, 20, 100, 24);
        anchor.setWantsKeyboardFocus (true);
        anchor.grabKeyboardFocus();
        menu.setLookAndFeel (browse::BrowseLookAndFeel::getInstance());
        menu.addItem (1, "One");
        menu.addSectionHeader ("Group");
        CustomPopupMenu sub;
        sub.addItem (21, "Deep A");
        sub.addItem (22, "Deep B");
        menu.addSubMenu ("More", sub);
        menu.addItem (3, "Three");
    }

    void open()
    {
        // The reset lets the pumpUntil calls tell that the callback has arrived. A dismissed menu
        // reports 0.
        result = -1;
        menu.showMenuAsync (CustomPopupMenu::Options().withTargetComponent (&anchor), [this] (int r) { result = r; });
        // An ASSERT inside a helper only returns from open(). The calling test goes on, and its
        // own later checks fail instead.
        ASSERT_TRUE (guitest::pumpUntil ([this] { return guitest::findOtherDesktopWindow (&window) != nullptr; }));
        // Gives the menu window time to finish opening before any input is sent.
        guitest::pump (300);
    }

    guitest::TestWindow window;
    Input input;
    juce::Component anchor;
    CustomPopupMenu menu;
    int result = -1;
};
}

TEST_F (MenuTest, KeysOpenTheSubMenuAndReturnChoosesInIt)
{
    open();
    input.key (juce::KeyPress (juce::KeyPress::downKey)); // One
    input.key (juce::KeyPress (juce::KeyPress::downKey)); // the header is skipped: More
    input.key (juce::KeyPress (juce::KeyPress::rightKey)); // opens, Deep A highlighted
    input.key (juce::KeyPress (juce::KeyPress::downKey));  // Deep B
    input.key (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (guitest::pumpUntil ([this] { return result != -1; }));
    EXPECT_EQ (result, 22);
}

TEST_F (MenuTest, AClickChoosesAnItemAndEscapeDismisses)
{
    open();
    auto* menuWindow = guitest::findOtherDesktopWindow (&window);
    ASSERT_NE (menuWindow, nullptr);
    // The items in order: One, the header, More, Three.
    ASSERT_GE (menuWindow->getNumChildComponents(), 4);
    // Child 3 is "Three" because the header occupies a child slot of its own.
    auto* three = menuWindow->getChildComponent (3);
    // The menu is a separate desktop window, so the click uses screen coordinates, not coordinates
    // relative to the test window.
    Input::clickOnScreen (three->getScreenBounds().getCentre());
    EXPECT_TRUE (guitest::pumpUntil ([this] { return result != -1; }));
    EXPECT_EQ (result, 3);

    open();
    input.key (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (guitest::pumpUntil ([this] { return result != -1; }));
    EXPECT_EQ (result, 0);
}

//==============================================================================
namespace
{
struct ChangeCounter : public ComboBoxEx::Listener
{
    // Counts every change notification so the tests can check that a choice is reported exactly
    // once.
    void comboBoxChanged (ComboBoxEx*) override { ++changes; }
    int changes = 0;
};

class ComboTest : public ::testing::Test
{
protected:
    ComboTest() : window (400, 300), input (window)
    {
        window.addAndMakeVisible (box);
        box.setBounds (20, 20, 160, 22);
        box.addItem ("Rock", 1);
        box.addSeparator();
        box.addSectionHeading ("More");
        box.addItem ("Roots", 2);
        box.addItem ("House", 3);
        // The listener is attached last, so only changes made after setup are counted.
        box.addListener (&counter);
        guitest::pump();
    }
    // The destructor body runs before any member is destroyed, so the box drops its pointer while
    // counter still exists. counter is destroyed before box.
    ~ComboTest() override { box.removeListener (&counter); }

    // A click opens the menu while the button is down; on a loaded machine the menu can take
    // the release for a click outside it and close, so the click is repeated until it stays.
    bool openByClick()
    {
        // Up to five attempts. A false result makes the callers' ASSERT_TRUE fail.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            // (80, 11) is the centre of the 160 × 22 box.
            input.click (box, { 80, 11 });
            if (! guitest::pumpUntil ([this] { return box.isPopupActive() && guitest::findOtherDesktopWindow (&window) != nullptr; }))
                continue;
            guitest::pump (300);
            // Checked again after 300 ms, because the menu may have closed on the button release
            // in the meantime.
            if (box.isPopupActive() && guitest::findOtherDesktopWindow (&window) != nullptr)
                return true;
        }
        return false;
    }

    guitest::TestWindow window;
    Input input;
    ComboBoxEx box { "plainCombo" };
    ChangeCounter counter;
};
}

TEST_F (ComboTest, AClickOpensTheMenuAndTheChoiceIsNotifiedOnce)
{
    // The separator and the section heading are not counted, which leaves Rock, Roots and House.
    EXPECT_EQ (box.getNumItems(), 3);
    EXPECT_EQ (box.getCompletionCandidates(), juce::StringArray ({ "Rock", "Roots", "House" }));
    ASSERT_TRUE (openByClick());
    input.key (juce::KeyPress (juce::KeyPress::downKey)); // Rock
    input.key (juce::KeyPress (juce::KeyPress::downKey)); // Roots (heading skipped)
    input.key (juce::KeyPress (juce::KeyPress::returnKey));
    // Waits for the first notification. The pause and recheck afterwards catch a duplicate
    // arriving late.
    EXPECT_TRUE (guitest::pumpUntil ([this] { return counter.changes == 1; }));
    EXPECT_EQ (box.getSelectedId(), 2);
    EXPECT_EQ (box.getText(), "Roots");
    guitest::pump (50);
    EXPECT_EQ (counter.changes, 1);
}

TEST_F (ComboTest, KeysStepThroughEnabledItemsWithoutWrapping)
{
    box.grabKeyboardFocus();
    // Disables id 2, "Roots", the middle item.
    box.setItemEnabled (2, false);
    // With nothing selected, the first Down picks the first enabled item, id 1.
    input.key (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (box.getSelectedId(), 1);
    input.key (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (box.getSelectedId(), 3) << "the disabled item is passed";
    input.key (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (box.getSelectedId(), 3) << "Down on the last enabled item keeps it";
    EXPECT_TRUE (guitest::pumpUntil ([this] { return counter.changes >= 1; }));
    // The completion candidates leave out the disabled item.
    EXPECT_EQ (box.getCompletionCandidates(), juce::StringArray ({ "Rock", "House" }));
}

TEST_F (ComboTest, TextSelectsTheLastItemOfThatNameAndEmptyIdsAreRefused)
{
    box.addItem ("", 9);
    box.addItem ("Nine", 0);
    // The item with empty text and the item with id 0 are both refused, so the count stays at 3.
    EXPECT_EQ (box.getNumItems(), 3);
    box.addItem ("Rock", 4);
    box.setText ("Rock", true);
    // Two items now read "Rock", and setting that text selects the later one, id 4.
    EXPECT_EQ (box.getSelectedId(), 4);
    box.setText ("Unknown", true);
    EXPECT_EQ (box.getSelectedId(), 0);
    // Text that matches no item clears the selection to id 0 but is kept as the box's text.
    EXPECT_EQ (box.getText(), "Unknown");
    // "Roots" is at index 1 even though a separator and a heading were added before it.
    EXPECT_EQ (box.indexOfItemId (2), 1) << "indexes count real items only";
}

TEST_F (ComboTest, AnEmptyBoxOffersOneDisabledNoChoicesEntry)
{
    box.clear (true);
    ASSERT_TRUE (openByClick());
    // Down and Return on the lone disabled "(no choices)" entry choose nothing. The Escape
    // afterwards closes the menu.
    input.key (juce::KeyPress (juce::KeyPress::downKey));
    input.key (juce::KeyPress (juce::KeyPress::returnKey));
    guitest::pump (50);
    input.key (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (guitest::pumpUntil ([this] { return ! box.isPopupActive(); }));
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (box.getTextWhenNoChoicesAvailable(), "(no choices)");
}

//==============================================================================
namespace
{
struct TextChanges : public LabelEx::Listener
{
    void labelTextChanged (LabelEx* l) override { texts.add (l->getText()); }
    juce::StringArray texts;
};
}

TEST (LabelEx, EditingCompletesFromCandidatesAndBackspaceDoesNotCompleteAgain)
{
    guitest::TestWindow window (400, 200);
    Input input (window);
    LabelEx label ("genre", "");
    TextChanges changes;
    label.addListener (&changes);
    label.setEditable (true);
    label.setCompletionCandidates ({ "Rock", "Roots" });
    window.addAndMakeVisible (label);
    label.setBounds (20, 20, 200, 24);
    // Resets state that TextEditorEx keeps across editors, so earlier typing in other tests cannot
    // affect completion here.
    TextEditorEx::resetLastTypedText();

    input.click (label, { 50, 12 });
    ASSERT_TRUE (label.isBeingEdited());
    auto* editor = label.getCurrentTextEditor();
    input.type ("r");
    input.type ("o");
    // "ro" completes to "Rock", the first candidate it matches, and the typed part takes the
    // candidate's case.
    EXPECT_EQ (editor->getText(), "Rock");
    // The highlighted region (2, 4) is "ck". The caret stays right after the two typed letters.
    EXPECT_EQ (editor->getHighlightedRegion(), juce::Range<int> (2, 4)) << "the completed rest is selected";
    EXPECT_EQ (editor->getCaretPosition(), 2);
    input.key (juce::KeyPress (juce::KeyPress::backspaceKey));
    EXPECT_EQ (editor->getText(), "Ro") << "deleting leaves the typed part in the candidate's case and does not complete again";
    input.key (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FALSE (label.isBeingEdited());
    EXPECT_EQ (label.getText(), "Ro");
    // Committing with Return sends exactly one text change.
    ASSERT_EQ (changes.texts.size(), 1);

    input.click (label, { 50, 12 });
    ASSERT_TRUE (label.isBeingEdited());
    input.key (juce::KeyPress (juce::KeyPress::escapeKey));
    input.type ("x");
    input.key (juce::KeyPress (juce::KeyPress::escapeKey));
    // Whatever the Escape, "x" and Escape sequence does to editing, the committed "Ro" survives.
    EXPECT_EQ (label.getText(), "Ro") << "Escape keeps the old text";
    label.removeListener (&changes);
}

TEST (LabelEx, TabFromTheGenreBoxGoesToTheColourBoxAndBackToTheLabel)
{
    juce::Component panel;
    juce::Component genre, colour, labelBox;
    genre.setName ("trackInfoGenre");
    colour.setName ("trackInfoColor");
    labelBox.setName ("trackInfoLabel");
    // The panel's children are, in order, the label box, the genre box and the colour box. The
    // label sits inside the genre box and the editor inside the label.
    panel.addAndMakeVisible (labelBox);
    panel.addAndMakeVisible (genre);
    panel.addAndMakeVisible (colour);
    LabelEx label ("l", "x");
    genre.addAndMakeVisible (label);
    TextEditorEx editor ("e");
    label.addAndMakeVisible (editor);
    LabelKeyboardFocusTraverser traverser (label);
    // From the editor, Tab leads to the component named "trackInfoColor" and Shift-Tab to
    // "trackInfoLabel", even though the label box comes first in the panel's child order.
    EXPECT_EQ (traverser.getNextComponent (&editor), &colour);
    EXPECT_EQ (traverser.getPreviousComponent (&editor), &labelBox);
    label.removeChildComponent (&editor);
}
