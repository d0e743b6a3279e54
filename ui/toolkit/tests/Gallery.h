/*
 * Declares the gallery's sample models, tree item, tree viewer and menu, and the Gallery component
 * that holds one of each toolkit widget. Each sample class stores the callbacks its widget makes
 * in public counters and last-value fields, so a test can drive a widget and then read what
 * reached the model. Gallery declares its models before the table and list that take their
 * addresses, so the models are built first and destroyed last.
 */
#pragma once
#include "ui/toolkit/BrowseLookAndFeel.h"
#include "ui/toolkit/BrowserLinks.h"
#include "ui/toolkit/ComboBoxEx.h"
#include "ui/toolkit/CustomListBox.h"
#include "ui/toolkit/CustomTableListBox.h"
#include "ui/toolkit/CustomTreeView.h"

/*  One of each toolkit component in the browser's look, with fixed content: the gallery the
    screenshot test reads and a person can open with `tv_ui_toolkit_tests --gallery`. */
namespace guitest
{
/** Rows "Row n" with a second text column; records what the table reports. */
class SampleTableModel : public browse::CustomTableListBoxModel
{
public:
    /* numRows is public, so a test can change it and then call updateContent. */
    explicit SampleTableModel (int rows) : numRows (rows) {}
    int getNumRows() override { return numRows; }
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    /* Stores only the last sort request and counts the requests; no rows are reordered. */
    void sortOrderChanged (int columnId, bool forwards) override { sortColumn = columnId; sortForwards = forwards; ++sortCalls; }
    /* Column 2 asks for 150 pixels. Every other column answers 0, which the table tests expect to
       leave the width unchanged. */
    int getColumnAutoSizeWidth (int columnId) override { return columnId == 2 ? 150 : 0; }
    /* Each click is stored as a Point with x the row and y the column id. */
    void cellClicked (int row, int columnId, const juce::MouseEvent&) override { clicks.add ({ row, columnId }); }
    void selectedRowsChanged (int lastRow) override { lastSelectionNotice = lastRow; ++selectionNotices; }
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    /* A test sets editing to make the table behave as if a cell editor were open. */
    bool isEditingCell() override { return editing; }
    void endCellEditing() override { ++endEditingCalls; }

    int numRows;
    /* lastSelectionNotice starts at -2, so a notice with lastRow -1 can be told apart from no
       notice at all. */
    int sortColumn = 0, sortCalls = 0, lastSelectionNotice = -2, selectionNotices = 0, endEditingCalls = 0;
    bool sortForwards = true, editing = false;
    juce::Array<juce::Point<int>> clicks;
};

/** A list of "Item n" rows. */
class SampleListModel : public browse::CustomListBoxModel
{
public:
    explicit SampleListModel (int rows) : numRows (rows) {}
    int getNumRows() override { return numRows; }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRow) override { ++selectionNotices; lastNotice = lastRow; }
    void returnKeyPressed (int row) override { returned = row; }
    void deleteKeyPressed (int row) override { deleted = row; }
    void listBoxItemClicked (int row, const juce::MouseEvent&) override { clicked.add (row); }
    /* Every drag from the list carries the same description. */
    juce::var getDragSourceDescription (const juce::SparseSet<int>&) override { return "rows"; }

    /* returned and deleted stay -1 until the matching key arrives; lastNotice starts at -2, as in
       the table model. */
    int numRows, selectionNotices = 0, lastNotice = -2, returned = -1, deleted = -1;
    juce::Array<int> clicked;
};

/** A browse item with a name; records drops and clicks. */
class SampleTreeItem : public browse::CustomTreeViewItem,
                       public browse::TreeItemLink
{
public:
    /* Depth defaults to 0 and folder to true, so add() makes a folder unless told otherwise. */
    explicit SampleTreeItem (const juce::String& itemName, int depth = 0, bool folder = true)
        : name (itemName), storedDepth (depth), isFolder (folder) {}
    /* Only folders report that they may hold sub items. */
    bool mightContainSubItems() override { return isFolder; }
    void paintItem (juce::Graphics&, int width, int height) override;
    void itemClicked (const juce::MouseEvent&) override { ++clicks; }
    void itemSelectionChanged (bool) override { ++selectionChanges; }
    void deleteKeyPressed() override { ++deletes; }
    juce::var getDragSourceDescription() override { return "tree:" + name; }
    /* acceptsDrops controls both internal drags and file drags. */
    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails&) override { return acceptsDrops; }
    bool isInterestedInFileDrag (const juce::StringArray&) override { return acceptsDrops; }
    void itemDropped (const juce::DragAndDropTarget::SourceDetails& d, int insertIndex) override;
    /* A file drop leaves lastDescription unchanged; it only sets the index and the counter. */
    void filesDropped (const juce::StringArray&, int insertIndex) override { lastInsertIndex = insertIndex; ++drops; }
    int getBrowseType() const override { return browseType; }
    int getListAttribute() const override { return listAttribute; }
    int getStoredDepth() const override { return storedDepth; }
    bool isNoDrop() const override { return noDrop; }
    /* When childrenForDrop is 0 or more it gives the count. At its default of -1 the real sub item
       count is used, and the result is clamped at 0. */
    int countChildrenForDrop() const override { return juce::jmax (0, childrenForDrop >= 0 ? childrenForDrop : getNumSubItems()); }
    SampleTreeItem* add (const juce::String& childName, bool folder = true);

    juce::String name;
    /* browseType and listAttribute are what this item reports to the browse code, and tests may
       change them. */
    int storedDepth, browseType = 1, listAttribute = 2, childrenForDrop = -1;
    bool isFolder, acceptsDrops = true, noDrop = false;
    int clicks = 0, selectionChanges = 0, deletes = 0, drops = 0, lastInsertIndex = -1;
    juce::var lastDescription;
};

/** The browse tree's viewer: names its tree "CollectionTree" and lists the drop-source tables. */
class SampleTreeViewer : public juce::Component,
                         public browse::TreeViewerLink
{
public:
    SampleTreeViewer();
    ~SampleTreeViewer() override;
    /* Returns a copy of the tables vector, which the owner fills. */
    std::vector<browse::CustomTableListBox*> getDropSourceTables() override { return tables; }
    void resized() override { tree.setBounds (getLocalBounds()); }

    /* The tree is declared before the root, so the root is destroyed first; the destructor
       detaches it beforehand. */
    browse::CustomTreeView tree { "CollectionTree" };
    /* Depth -1 gives the root's direct children depth 0. */
    SampleTreeItem root { "root", -1 };
    std::vector<browse::CustomTableListBox*> tables;
};

/** A menu drawn by the look itself, as its window would show it. */
class MenuSample : public juce::Component
{
public:
    void paint (juce::Graphics&) override;
};

class Gallery : public juce::Component
{
public:
    Gallery();
    ~Gallery() override;
    void resized() override;
    /* Fills the area behind the children. */
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff16181c)); }

    /* These are declared before table and list, so the models exist when those widgets take their
       addresses and outlive them on destruction. */
    SampleTableModel tableModel { 200 };
    SampleListModel listModel { 40 };
    browse::CustomTableListBox table { "trackTable", &tableModel };
    browse::CustomListBox list { "sampleList", &listModel };
    SampleTreeViewer treeViewer;
    ComboBoxEx genreCombo { "genreList" }, plainCombo { "plainCombo" };
    LabelEx label { "sampleLabel", "Label text" };
    juce::ToggleButton tick { "tick" };
    MenuSample menu;
};
}
