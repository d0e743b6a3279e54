#pragma once
#include "ui/toolkit/CustomListBox.h"

namespace browse
{
/** What a CustomTableListBox shows and whom it tells. endCellEditing, isEditingCell and
    tableFocusedByTab serve an in-place cell editor that the model lays into a cell. */
class CustomTableListBoxModel
{
public:
    virtual ~CustomTableListBoxModel() = default;
    virtual int getNumRows() = 0;
    virtual void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) = 0;
    virtual void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) = 0;
    virtual juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected, juce::Component* existing)
    {
        juce::ignoreUnused (rowNumber, columnId, isRowSelected);
        jassert (existing == nullptr);
        return nullptr;
    }
    virtual void endCellEditing() {}
    virtual void cellClicked (int rowNumber, int columnId, const juce::MouseEvent&) {}
    virtual void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&) {}
    virtual void backgroundClicked() {}
    virtual void sortOrderChanged (int newSortColumnId, bool isForwards) {}
    virtual int getColumnAutoSizeWidth (int columnId) { return 0; }
    virtual juce::String getCellTooltip (int rowNumber, int columnId) { return {}; }
    virtual void selectedRowsChanged (int lastRowSelected) {}
    virtual void deleteKeyPressed (int lastRowSelected) {}
    virtual void returnKeyPressed (int lastRowSelected) {}
    virtual void listWasScrolled() {}
    virtual juce::var getDragSourceDescription (const juce::SparseSet<int>& currentlySelectedRows) { return {}; }
    virtual void viewportHook1() {}
    virtual void viewportHook2() {}
    virtual bool isEditingCell() { return false; }
    virtual void tableFocusedByTab() {}
};

/*  The system's table: a CustomListBox whose rows are split into the columns of a header with
    its own menu ("Auto-size this column", "Auto-size all columns" and, for track lists of
    playlists and tag lists, "Renumber Track Order"), sideways auto-scroll while a header column
    is dragged outside the table, a "Preview" cell (column 68) that also acts on release, and
    cells that take a component placed from outside. Message thread. */
class CustomTableListBox : public CustomListBox,
                           private CustomListBoxModel,
                           private juce::TableHeaderComponent::Listener,
                           private juce::Timer
{
public:
    CustomTableListBox (const juce::String& componentName = {}, CustomTableListBoxModel* model = nullptr);
    ~CustomTableListBox() override;

    static constexpr int AUTO_SIZE_THIS_COLUMN_ID = 260269891;
    static constexpr int AUTO_SIZE_ALL_COLUMNS_ID = 260269892;
    static constexpr int RENUMBER_TRACK_ORDER_ID = 260269893;
    static constexpr int PREVIEW_COLUMN_ID = 68;

    void setModel (CustomTableListBoxModel* newModel);
    CustomTableListBoxModel* getModel() const noexcept { return model; }

    void setHeader (std::unique_ptr<juce::TableHeaderComponent> newHeader);
    juce::TableHeaderComponent& getHeader() const noexcept { return *header; }
    int getHeaderHeight() const noexcept;
    void setHeaderHeight (int newHeight);

    void autoSizeColumn (int columnId);
    void autoSizeAllColumns();
    void setAutoSizeMenuOptionShown (bool shouldBeShown) noexcept { autoSizeOptionsShown = shouldBeShown; }
    bool isAutoSizeMenuOptionShown() const noexcept { return autoSizeOptionsShown; }
    /** The parent track list viewer's saveTrackOrder, when the parent is one. */
    void notifyListViewer();

    juce::Rectangle<int> getCellPosition (int columnId, int rowNumber, bool relativeToComponentTopLeft) const;
    juce::Component* getCellComponent (int columnId, int rowNumber) const;
    void setCellComponent (int columnId, int rowNumber, juce::Component* component);
    void repaintTableRow (int rowNumber);
    void repaintVisibleRows();

    void resized() override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

    class Header;
    class RowComp;

private:
    // As its own list-box model.
    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int rowNumber, bool isRowSelected, juce::Component* existing) override;
    void visibleRowsChanged (int firstRow, int endRow) override;
    void backgroundClicked() override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;
    void listWasScrolled() override;
    void viewportHook1() override;
    void viewportHook2() override;

    void tableColumnsChanged (juce::TableHeaderComponent*) override;
    void tableColumnsResized (juce::TableHeaderComponent*) override;
    void tableSortOrderChanged (juce::TableHeaderComponent*) override;
    void tableColumnDraggingChanged (juce::TableHeaderComponent*, int columnIdNowBeingDragged) override;
    void timerCallback() override;

    void updateColumnComponents() const;
    void repaintLastSelectedRow();

    juce::TableHeaderComponent* header = nullptr;
    CustomTableListBoxModel* model;
    bool autoSizeOptionsShown = true;
    juce::Point<int> lastMouseScreenPosition { -1, -1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomTableListBox)
};

/** The table's header: the toolkit header with the table's menu items. */
class CustomTableListBox::Header : public juce::TableHeaderComponent
{
public:
    explicit Header (CustomTableListBox& tableToUse) : owner (tableToUse) {}
    void addMenuItems (juce::PopupMenu& menu, int columnIdClicked) override;
    void reactToMenuItem (int menuReturnId, int columnIdClicked) override;

private:
    CustomTableListBox& owner;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Header)
};
}
