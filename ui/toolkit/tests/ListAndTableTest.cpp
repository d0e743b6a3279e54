// The list box and the table in a real window, driven by synthetic mouse and key events.
#include "ui/toolkit/tests/Gallery.h"
#include "ui/toolkit/tests/GuiTestSupport.h"

#include <gtest/gtest.h>

using guitest::Input;
using guitest::SampleListModel;
using guitest::SampleTableModel;

namespace
{
// The modifier sets the clicks and key presses pass.
const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys ctrl (juce::ModifierKeys::ctrlModifier);

// Joins a selection's rows in ascending order, so rows 5, 2 and 4 give "2,4,5"; an empty set gives
// an empty string.
juce::String rowsOf (const juce::SparseSet<int>& set)
{
    juce::StringArray parts;
    for (int i = 0; i < set.size(); ++i)
        parts.add (juce::String (set[i]));
    return parts.joinIntoString (",");
}

class ListBoxTest : public ::testing::Test
{
protected:
    // input keeps a reference to window, and the member order (model, window, input, list) builds
    // window first.
    ListBoxTest() : window (400, 300), input (window)
    {
        // The look is set on the list itself and cleared in the destructor while the list still
        // exists.
        list.setLookAndFeel (browse::BrowseLookAndFeel::getInstance());
        list.setRowHeight (20);
        list.setMultipleSelectionEnabled (true);
        window.addAndMakeVisible (list);
        list.setBounds (10, 10, 200, 200);
        list.updateContent();
        // Focus lets the key presses sent through the window's peer reach the list.
        list.grabKeyboardFocus();
        guitest::pump();
    }
    ~ListBoxTest() override { list.setLookAndFeel (nullptr); }

    // The second argument makes the row position relative to the list, which is what Input expects
    // for the list.
    juce::Point<int> rowCentre (int row) { return list.getRowPosition (row, true).getCentre(); }
    juce::String selection() const { return rowsOf (list.getSelectedRows()); }

    SampleListModel model { 40 };
    guitest::TestWindow window;
    Input input;
    browse::CustomListBox list { "sampleList", &model };
};
}

TEST_F (ListBoxTest, ClicksSelectWithShiftRangesAndCtrlToggles)
{
    input.click (list, rowCentre (2));
    EXPECT_EQ (selection(), "2");
    // Shift extends the selection from the anchor at row 2 to row 5.
    input.click (list, rowCentre (5), shift);
    EXPECT_EQ (selection(), "2,3,4,5");
    input.click (list, rowCentre (3), ctrl);
    EXPECT_EQ (selection(), "2,4,5");
    EXPECT_EQ (model.lastNotice, 5) << "the moving end stays where the range ended";
    // A press on one of several selected rows waits for the release, so a drag keeps them.
    input.down (list, rowCentre (4));
    EXPECT_EQ (selection(), "2,4,5");
    input.up (list, rowCentre (4));
    EXPECT_EQ (selection(), "4");
    EXPECT_EQ (model.clicked.getLast(), 4);
}

TEST_F (ListBoxTest, KeyboardMovesAndExtendsTheSelection)
{
    // The list starts with 40 rows and nothing selected.
    input.key (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (selection(), "0") << "with nothing selected Down selects the first row";
    for (int i = 0; i < 3; ++i)
        input.key (juce::KeyPress (juce::KeyPress::downKey, shift, 0));
    EXPECT_EQ (selection(), "0,1,2,3");
    input.key (juce::KeyPress (juce::KeyPress::upKey, shift, 0));
    EXPECT_EQ (selection(), "0,1,2") << "Shift+Up shrinks the range from its moving end";
    // From the moving end at row 2, Page Down lands on row 12 and drops the range.
    input.key (juce::KeyPress (juce::KeyPress::pageDownKey));
    EXPECT_EQ (selection(), "12") << "Page Down moves ten rows from the moving end";
    input.key (juce::KeyPress (juce::KeyPress::pageDownKey, ctrl, 0));
    EXPECT_EQ (selection(), "39") << "forty with Ctrl, clamped to the last row";
    // Shift+Home extends from row 39 back to row 0, which selects all 40.
    input.key (juce::KeyPress (juce::KeyPress::homeKey, shift, 0));
    EXPECT_EQ (list.getNumSelectedRows(), 40);
    // Return and Delete both report row 0, where Shift+Home left the moving end.
    input.key (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (model.returned, 0);
    input.key (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_EQ (model.deleted, 0);
}

TEST_F (ListBoxTest, SelectAllWithoutScrollingExceptInCategoryFilters)
{
    input.click (list, rowCentre (1));
    // Ctrl+A must select every row while the scroll position stays where the click left it.
    const int viewY = list.getViewport()->getViewPositionY();
    input.key (juce::KeyPress ('a', ctrl, 'a'));
    EXPECT_EQ (list.getNumSelectedRows(), 40);
    EXPECT_EQ (list.getViewport()->getViewPositionY(), viewY);
    // Under the name genreCategoryFilter, Ctrl+A leaves the single selection unchanged.
    list.setName ("genreCategoryFilter");
    list.selectRow (1);
    input.key (juce::KeyPress ('a', ctrl, 'a'));
    EXPECT_EQ (selection(), "1");
}

TEST_F (ListBoxTest, FewerRowsDropTheSelectionBeyondTheEndAndNotifyOnce)
{
    // Rows 30 to 35 are selected. Shrinking to 32 rows must keep only 30 and 31 and send exactly
    // one notice.
    list.selectRangeOfRows (30, 35);
    const int before = model.selectionNotices;
    model.numRows = 32;
    list.updateContent();
    EXPECT_EQ (selection(), "30,31");
    EXPECT_EQ (model.selectionNotices, before + 1);
    // A y far below the last row gives the insertion index 32, the row count; a negative x gives
    // -1.
    EXPECT_EQ (list.getInsertionIndexForPosition (10, 5000), 32);
    EXPECT_EQ (list.getInsertionIndexForPosition (-1, 10), -1);
    // With no rows, the arrow keys must leave nothing selected.
    model.numRows = 0;
    list.updateContent();
    input.key (juce::KeyPress (juce::KeyPress::downKey));
    input.key (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (list.getNumSelectedRows(), 0);
}

TEST_F (ListBoxTest, TheWheelScrollsOneAxisAndTheBarsNeedThreeThicknesses)
{
    const int before = list.getViewport()->getViewPositionY();
    // A y delta of -0.2 with Shift held moves the view down; the event is built by hand and handed
    // straight to the list, not through the peer.
    juce::MouseWheelDetails wheel { 0.0f, -0.2f, false, false, false };
    const auto event = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 50.0f, 50.0f }, shift, 0, 0, 0, 0, 0,
                                         &list, &list, juce::Time::getCurrentTime(), { 50.0f, 50.0f }, juce::Time::getCurrentTime(), 1, false);
    list.mouseWheelMove (event, wheel);
    guitest::pump();
    EXPECT_GT (list.getViewport()->getViewPositionY(), before);
    EXPECT_EQ (list.getViewport()->getViewPositionX(), 0) << "Shift and a vertical wheel do not scroll sideways";

    // With a 14-pixel bar, 3 × 14 = 42 lies between the two sizes tried: at 40 by 40 no bar shows,
    // and at 43 the vertical one does.
    CustomViewport small;
    juce::Component content;
    content.setSize (400, 400);
    small.setViewedComponent (&content, false);
    small.setScrollBarThickness (14);
    small.setBounds (0, 0, 40, 40);
    EXPECT_FALSE (small.isVerticalScrollBarVisible());
    EXPECT_FALSE (small.isHorizontalScrollBarVisible());
    small.setBounds (0, 0, 43, 43);
    EXPECT_TRUE (small.isVerticalScrollBarVisible());
    content.setSize (20, 20);
    // The 20 by 20 content needs no bar, yet keeping the vertical bar's space still takes 14
    // pixels off the visible width: 43 − 14 = 29.
    small.setKeepVerticalScrollBarSpace (true);
    EXPECT_EQ (small.getMaximumVisibleWidth(), 43 - 14);
    // content is declared after small and is destroyed first, so it is detached here.
    small.setViewedComponent (nullptr, false);
}

//==============================================================================
namespace
{
// Parent of the table in the table tests. It counts track-order saves, records the visible row
// range the table reports, and sizes its first child to fill it.
class TrackListViewer : public juce::Component,
                        public browse::ListViewerLink
{
public:
    int getBrowseType() const override { return browseType; }
    int getListAttribute() const override { return listAttribute; }
    void saveTrackOrder() override { ++saves; }
    void visibleRowsChanged (int first, int end) override { firstVisible = first; endVisible = end; }
    void resized() override
    {
        if (auto* c = getChildComponent (0))
            c->setBounds (getLocalBounds());
    }
    // With listAttribute 2 the table offers Renumber Track Order on the sort column; the menu test
    // sets 0 to remove it.
    int browseType = 1, listAttribute = 2, saves = 0, firstVisible = -1, endVisible = -1;
};

class TableTest : public ::testing::Test
{
protected:
    // The member order (model, window, input, viewer, table) destroys the table first and the
    // model last.
    TableTest() : window (640, 400), input (window)
    {
        table.setLookAndFeel (browse::BrowseLookAndFeel::getInstance());
        table.getHeader().addColumn ("Track", 1, 120);
        table.getHeader().addColumn ("Title", 2, 160);
        table.getHeader().addColumn ("Preview", browse::CustomTableListBox::PREVIEW_COLUMN_ID, 80);
        table.setRowHeight (22);
        table.setMultipleSelectionEnabled (true);
        // The table sits inside the viewer, which sizes it to its own bounds in resized.
        viewer.addAndMakeVisible (table);
        window.addAndMakeVisible (viewer);
        viewer.setBounds (10, 10, 600, 360);
        table.updateContent();
        guitest::pump();
    }
    ~TableTest() override { table.setLookAndFeel (nullptr); }

    juce::Point<int> headerPoint (int columnId, int dx = 0)
    {
        auto& header = table.getHeader();
        const auto r = header.getColumnPosition (header.getIndexOfColumnId (columnId, true));
        // x is the column's centre unless dx gives an offset from its left edge, so a dx of 0
        // means the centre; y is the header's middle.
        return { r.getX() + (dx == 0 ? r.getWidth() / 2 : dx), header.getHeight() / 2 };
    }

    juce::Point<int> cell (int columnId, int row) { return table.getCellPosition (columnId, row, true).getCentre(); }

    // The header menu's item texts for a right-click on the column.
    juce::StringArray headerMenuTexts (int columnId)
    {
        juce::PopupMenu menu;
        // Builds the menu the header would show without opening it, and collects the texts of the
        // non-separator items in order.
        dynamic_cast<browse::CustomTableListBox::Header&> (table.getHeader()).addMenuItems (menu, columnId);
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                texts.add (it.getItem().text);
        return texts;
    }

    // Right-clicks the column's header, then clicks the menu's first item. The header opens
    // its menu while the button is down; on a loaded machine the menu can take the release for
    // a click outside it and close, so the right-click is repeated until the menu stays.
    void chooseFirstHeaderMenuItem (int columnId)
    {
        juce::Component* menuWindow = nullptr;
        // Up to five right-clicks. An attempt succeeds only when another desktop window appears
        // within 2000 ms and is still there 300 ms later.
        for (int attempt = 0; attempt < 5 && menuWindow == nullptr; ++attempt)
        {
            input.rightClick (table.getHeader(), headerPoint (columnId));
            if (! guitest::pumpUntil ([this] { return guitest::findOtherDesktopWindow (&window) != nullptr; }))
                continue;
            guitest::pump (300);
            menuWindow = guitest::findOtherDesktopWindow (&window);
        }
        ASSERT_NE (menuWindow, nullptr);
        ASSERT_GT (menuWindow->getNumChildComponents(), 0);
        // The menu is its own desktop window, not a child of the test window, so the click goes in
        // by screen position.
        Input::clickOnScreen (menuWindow->getChildComponent (0)->getScreenBounds().getCentre());
    }

    SampleTableModel model { 300 };
    guitest::TestWindow window;
    Input input;
    TrackListViewer viewer;
    browse::CustomTableListBox table { "trackTable", &model };
};
}

TEST_F (TableTest, HeaderClicksSortAndEdgeDragsResize)
{
    // The first click on Title sorts it forwards and the second reverses it; each click reaches
    // the model.
    input.click (table.getHeader(), headerPoint (2));
    EXPECT_EQ (model.sortColumn, 2);
    EXPECT_TRUE (model.sortForwards);
    input.click (table.getHeader(), headerPoint (2));
    EXPECT_EQ (model.sortColumn, 2);
    EXPECT_FALSE (model.sortForwards);
    EXPECT_EQ (model.sortCalls, 2);

    const int before = table.getHeader().getColumnWidth (1);
    auto& header = table.getHeader();
    // A point one pixel inside the first column's right edge, where a drag resizes it. A 40-pixel
    // drag should widen column 1 by about 40.
    const auto edge = juce::Point<int> (header.getColumnPosition (0).getRight() - 1, header.getHeight() / 2);
    input.drag (header, edge, header, edge + juce::Point<int> (40, 0));
    EXPECT_NEAR (table.getHeader().getColumnWidth (1), before + 40, 2);
}

TEST_F (TableTest, HeaderMenuAutoSizesAndOffersRenumberOnTheSortColumnOfAPlaylist)
{
    // Title is the sort column, and with listAttribute 2 its menu should start with Renumber Track
    // Order.
    table.getHeader().setSortColumnId (2, true);
    const auto onSort = headerMenuTexts (2);
    ASSERT_GE (onSort.size(), 3);
    EXPECT_EQ (onSort[0], "Renumber Track Order");
    // Choosing Renumber must end in exactly one saveTrackOrder call on the viewer.
    chooseFirstHeaderMenuItem (2);
    EXPECT_TRUE (guitest::pumpUntil ([this] { return viewer.saves == 1; }));

    const auto onOther = headerMenuTexts (1);
    ASSERT_FALSE (onOther.isEmpty());
    EXPECT_EQ (onOther[0], "Auto-size this column");

    viewer.listAttribute = 0; // the whole collection has no track order
    EXPECT_FALSE (headerMenuTexts (2).contains ("Renumber Track Order"));
    // With no renumber item, the first item on Title is Auto-size, which gives Title the model's
    // 150 pixels.
    chooseFirstHeaderMenuItem (2);
    EXPECT_TRUE (guitest::pumpUntil ([this] { return table.getHeader().getColumnWidth (2) == 150; }))
        << "Auto-size this column takes the model's width";
    // The model answers 0 for Track, so its 120 pixels stay.
    table.autoSizeColumn (1);
    EXPECT_EQ (table.getHeader().getColumnWidth (1), 120) << "a column whose auto-size width is 0 keeps its width";
}

TEST_F (TableTest, AColumnChosenFromTheMenuShowsWhereTheClickWas)
{
    auto& header = dynamic_cast<browse::CustomTableListBox::Header&> (table.getHeader());
    // The second argument is the column the menu was opened on. Re-showing Preview from a menu on
    // Title (id 2) puts Preview at Title's index 1; with 0 it goes back to the end, index 2.
    header.setColumnVisible (browse::CustomTableListBox::PREVIEW_COLUMN_ID, false);
    header.reactToMenuItem (browse::CustomTableListBox::PREVIEW_COLUMN_ID, 2);
    EXPECT_EQ (header.getIndexOfColumnId (browse::CustomTableListBox::PREVIEW_COLUMN_ID, true), 1);
    header.setColumnVisible (browse::CustomTableListBox::PREVIEW_COLUMN_ID, false);
    header.reactToMenuItem (browse::CustomTableListBox::PREVIEW_COLUMN_ID, 0);
    EXPECT_EQ (header.getIndexOfColumnId (browse::CustomTableListBox::PREVIEW_COLUMN_ID, true), 2);
}

TEST_F (TableTest, PressOnSelectedRowsSelectsOnReleaseAndEditingKeepsTheSelection)
{
    // A click on row 1, then a Shift-click on row 4, selects 1 to 4.
    input.click (table, cell (1, 1));
    input.click (table, cell (1, 4), shift);
    EXPECT_EQ (rowsOf (table.getSelectedRows()), "1,2,3,4");
    // A press inside the selection keeps all four rows until the release, then selects only row 3;
    // the click arrives as (3, 2).
    input.down (table, cell (2, 3));
    EXPECT_EQ (table.getNumSelectedRows(), 4);
    input.up (table, cell (2, 3));
    EXPECT_EQ (rowsOf (table.getSelectedRows()), "3");
    EXPECT_EQ (model.clicks.getLast(), juce::Point<int> (3, 2));

    // While the model reports an open editor, a click is reported once, as (6, 1), but the
    // selection stays as it was.
    model.editing = true;
    model.clicks.clear();
    input.click (table, cell (1, 6));
    EXPECT_EQ (rowsOf (table.getSelectedRows()), "3") << "a press while a cell is edited does not select";
    ASSERT_EQ (model.clicks.size(), 1);
    EXPECT_EQ (model.clicks[0], juce::Point<int> (6, 1));
    model.editing = false;

    model.clicks.clear();
    // The Preview cell reports its click twice, and the table has reported a non-empty visible row
    // range to the viewer.
    input.click (table, cell (browse::CustomTableListBox::PREVIEW_COLUMN_ID, 8));
    EXPECT_EQ (model.clicks.size(), 2) << "the Preview cell reports its click on press and on release";
    EXPECT_GE (viewer.firstVisible, 0);
    EXPECT_GT (viewer.endVisible, viewer.firstVisible);
}

TEST_F (TableTest, CellComponentsArePlacedAndTakenOutFromOutside)
{
    juce::Label editor;
    // Cell components are placed and cleared by column id and row. The label is a local, so it is
    // taken out again before it is destroyed.
    table.setCellComponent (2, 1, &editor);
    EXPECT_EQ (table.getCellComponent (2, 1), &editor);
    table.setCellComponent (2, 1, nullptr);
    EXPECT_EQ (table.getCellComponent (2, 1), nullptr);
    EXPECT_EQ (table.getCellComponent (2, 250), nullptr) << "a row off screen has no cell components";
}
