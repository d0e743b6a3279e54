// The tree view and dropping onto it, in a real window with synthetic input.
#include "ui/toolkit/tests/Gallery.h"
#include "ui/toolkit/tests/GuiTestSupport.h"

#include <gtest/gtest.h>

using guitest::Input;
using guitest::SampleTreeItem;

namespace
{
// Fixture that puts a tree viewer and a table side by side in a real test window, so tests can
// send synthetic mouse and key input to either one and drag from the table onto the tree.
class TreeTest : public ::testing::Test
{
protected:
    // The table is registered in viewer.tables so the tree can accept its rows. The content
    // update, tree recalculation and pump settle layout before any test reads row positions.
    TreeTest() : window (700, 480), input (window)
    {
        viewer.setLookAndFeel (browse::BrowseLookAndFeel::getInstance());
        table.setLookAndFeel (browse::BrowseLookAndFeel::getInstance());
        table.getHeader().addColumn ("Track", 1, 200);
        table.setMultipleSelectionEnabled (true);
        viewer.tables = { &table };
        window.addAndMakeVisible (viewer);
        window.addAndMakeVisible (table);
        viewer.setBounds (10, 10, 300, 440);
        table.setBounds (330, 10, 340, 300);
        table.updateContent();
        tree().recalculateIfNeeded();
        guitest::pump();
    }
    // Both components get a null look and feel back, so neither still points at the shared
    // instance when it is destroyed.
    ~TreeTest() override
    {
        viewer.setLookAndFeel (nullptr);
        table.setLookAndFeel (nullptr);
    }

    browse::CustomTreeView& tree() { return viewer.tree; }
    // Yields null if the row is out of range or holds another item type, so callers that
    // dereference the result rely on the fixture's fixed tree shape.
    SampleTreeItem* item (int row) { return dynamic_cast<SampleTreeItem*> (tree().getItemOnRow (row)); }
    // The point is in tree coordinates, 30 px right of the item's left edge. For a 24 px child
    // row, fraction 0.9 gives 21.6, truncated to 21 px below the row top.
    juce::Point<int> rowPoint (int row, float fraction = 0.5f)
    {
        auto* it = tree().getItemOnRow (row);
        const auto pos = it->getItemPosition (true);
        return { pos.getX() + 30, pos.getY() + (int) ((float) it->getItemHeight() * fraction) };
    }

    // Declaration order matters: the model exists before the table that points at it, and the
    // window before the input bound to it. Viewer and table are destroyed before the window.
    guitest::SampleTableModel model { 50 };
    guitest::TestWindow window;
    Input input;
    guitest::SampleTreeViewer viewer;
    browse::CustomTableListBox table { "mainTable", &model };
};
}

TEST_F (TreeTest, RowsOfTopLevelItemsAre38HighAndTheirChildren24)
{
    // Root hidden: Playlists (open) House Techno Folder, Collection, Tag Lists.
    ASSERT_EQ (tree().getNumRowsInTree(), 6);
    EXPECT_EQ (item (0)->name, "Playlists");
    EXPECT_EQ (item (0)->getItemPosition (false).getY(), 0);
    EXPECT_EQ (item (1)->getItemPosition (false).getY(), 38);
    EXPECT_EQ (item (2)->getItemPosition (false).getY(), 38 + 24);
    EXPECT_EQ (item (1)->getItemPosition (false).getX(), 44) << "two indents of 22";
    // Hit-testing one pixel inside row 4 must find that same item, so getItemAt uses the same tree
    // coordinates as getItemPosition (true).
    EXPECT_EQ (tree().getItemAt (tree().getItemOnRow (4)->getItemPosition (true).getY() + 1), tree().getItemOnRow (4));
}

TEST_F (TreeTest, SelectionHappensOnReleaseAndTheButtonColumnToggles)
{
    // The press on row 1 is dragged to row 4 and released there, which shows that neither press
    // nor release alone selects the pressed row.
    input.down (tree(), rowPoint (1));
    EXPECT_FALSE (item (1)->isSelected()) << "a press alone selects nothing";
    input.move (tree(), rowPoint (4), juce::ModifierKeys::leftButtonModifier);
    input.up (tree(), rowPoint (4));
    EXPECT_FALSE (item (1)->isSelected());

    input.click (tree(), rowPoint (2));
    EXPECT_TRUE (item (2)->isSelected());
    EXPECT_EQ (item (2)->clicks, 1);

    // The open/close button column of "Folder" (row 3) lies one indent left of its text.
    auto* folder = item (3);
    const auto pos = folder->getItemPosition (true);
    // With 22 px indents, 11 px left of the text is the middle of the button column, and 12 px
    // down is the middle of a 24 px child row.
    input.down (tree(), { pos.getX() - 11, pos.getY() + 12 });
    EXPECT_TRUE (folder->isOpen()) << "a press in the button column opens at once";
    input.up (tree(), { pos.getX() - 11, pos.getY() + 12 });
    input.click (tree(), { 2, pos.getY() + 12 });
    EXPECT_TRUE (folder->isOpen()) << "a press left of the button column does nothing";
    // Six rows plus Folder's single child.
    EXPECT_EQ (tree().getNumRowsInTree(), 7);
}

TEST_F (TreeTest, KeysMoveByRowsAndPagesAndDeleteGoesToTheItem)
{
    tree().grabKeyboardFocus();
    item (0)->setSelected (true, true);
    input.key (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (tree().getSelectedItem (0), tree().getItemOnRow (1));
    input.key (juce::KeyPress (juce::KeyPress::pageDownKey));
    // From row 1, a page down of ten rows would pass row 5, the last row, so the selection stops
    // there.
    EXPECT_EQ (tree().getSelectedItem (0), tree().getItemOnRow (5)) << "ten rows, clamped to the last";
    input.key (juce::KeyPress (juce::KeyPress::homeKey));
    EXPECT_EQ (tree().getSelectedItem (0), tree().getItemOnRow (0));
    // Playlists starts open, so Left closes it and Right opens it again.
    input.key (juce::KeyPress (juce::KeyPress::leftKey));
    EXPECT_FALSE (item (0)->isOpen()) << "Left closes an open item";
    input.key (juce::KeyPress (juce::KeyPress::rightKey));
    EXPECT_TRUE (item (0)->isOpen());
    input.key (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_EQ (item (0)->deletes, 1);
    tree().clearSelectedItems();
    EXPECT_TRUE (tree().keyPressed (juce::KeyPress (juce::KeyPress::deleteKey))) << "consumed with nothing selected";
}

TEST_F (TreeTest, SelectedTableRowsDropOntoTheItemUnderTheMouse)
{
    // A click on row 3 and a shift-click on row 4 select the range 3 to 4. That range shows up as
    // "tracks:3,4" in the drop description.
    input.click (table, table.getCellPosition (1, 3, true).getCentre());
    input.click (table, table.getCellPosition (1, 4, true).getCentre(), juce::ModifierKeys::shiftModifier);
    ASSERT_EQ (table.getNumSelectedRows(), 2);

    auto* techno = item (2);
    // The final false keeps the button held over Techno, so the highlight can be checked before
    // the separate release.
    input.drag (table, table.getCellPosition (1, 4, true).getCentre(), tree(), rowPoint (2), false);
    EXPECT_TRUE (guitest::pumpUntil ([this] { return tree().getTargetGroupHighlight() != nullptr; }))
        << "a row drag shows the target box";
    input.up (tree(), rowPoint (2));
    EXPECT_TRUE (guitest::pumpUntil ([techno] { return techno->drops == 1; }));
    EXPECT_EQ (techno->lastDescription.toString(), "tracks:3,4");
    EXPECT_EQ (techno->lastInsertIndex, 0) << "rows from a list drop into the item as a whole";
    EXPECT_EQ (tree().getTargetGroupHighlight(), nullptr);

    // An item that refuses track drops, unless it is a device root item.
    techno->noDrop = true;
    // A hand-built drag description tests computeInsertPoint directly, without a real drag. The
    // empty first argument means no system files.
    juce::DragAndDropTarget::SourceDetails details ("tracks:3", &table, rowPoint (2));
    EXPECT_TRUE (tree().computeInsertPoint ({}, details, false).invalid);
    // Per the comment above, these three settings together make Techno a device root item, which
    // accepts the drop even with noDrop set.
    techno->browseType = 2;
    techno->listAttribute = 0;
    techno->storedDepth = 2;
    EXPECT_FALSE (tree().computeInsertPoint ({}, details, false).invalid);
}

TEST_F (TreeTest, TreeItemsDropIntoBetweenAndNeverOnTheirOwnPlace)
{
    // Drag "House" (row 1) and hold it over the middle of "Folder" (row 3): into the folder.
    auto* house = item (1);
    auto* folder = item (3);
    // House is held over the middle of Folder, which has one child, so the drop lands after that
    // child.
    input.drag (tree(), rowPoint (1), tree(), rowPoint (3), false);
    ASSERT_EQ (tree().getDraggedItem(), house);
    EXPECT_TRUE (guitest::pumpUntil ([this] { return tree().getTargetGroupHighlight() != nullptr
                                                  && tree().getTargetGroupHighlight()->isVisible(); }));
    input.up (tree(), rowPoint (3));
    EXPECT_TRUE (guitest::pumpUntil ([folder] { return folder->drops == 1; }));
    EXPECT_EQ (folder->lastInsertIndex, 1) << "a closed folder counts its children for the drop";

    // Just below its own row, or just above it, the drop is refused.
    juce::DragAndDropTarget::SourceDetails details ("tree:House", &tree(), rowPoint (1, 0.9f));
    // Low in House's own row and high in Techno's row are the same gap, right where House already
    // sits.
    EXPECT_TRUE (tree().computeInsertPoint ({}, details, true).invalid);
    details.localPosition = rowPoint (2, 0.1f);
    EXPECT_TRUE (tree().computeInsertPoint ({}, details, true).invalid);
    // Two places further down (above Folder): the index counts House as gone from its place.
    details.localPosition = rowPoint (3, 0.1f);
    // Above Folder the raw index under Playlists is 2 (House 0, Techno 1, Folder 2). Taking House
    // out of its place gives 1.
    const auto point = tree().computeInsertPoint ({}, details, true);
    EXPECT_FALSE (point.invalid);
    EXPECT_EQ (point.item, item (0));
    EXPECT_EQ (point.insertIndex, 1);
    // The lower part of an item with sub-items makes the drop its first child.
    details.localPosition = rowPoint (3, 0.9f);
    const auto first = tree().computeInsertPoint ({}, details, true);
    EXPECT_TRUE (first.firstChild);
    EXPECT_EQ (first.insertIndex, 0);
    // Files from the system follow the same rules without the own-place refusal.
    details.localPosition = rowPoint (1, 0.9f);
    // The same spot that was refused for the dragged House is accepted when the drag carries a
    // file path.
    EXPECT_FALSE (tree().computeInsertPoint ({ "/tmp/a.mp3" }, details, true).invalid);
}
