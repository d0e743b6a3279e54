#pragma once
#include "ui/toolkit/CustomViewport.h"

namespace browse
{
/** What a CustomListBox shows and whom it tells: the rows, their painting or components, and
    clicks, selection, keys, scrolling and drags. Message thread. */
class CustomListBoxModel
{
public:
    virtual ~CustomListBoxModel() = default;
    virtual int getNumRows() = 0;
    virtual void paintListBoxItem (int rowNumber, juce::Graphics&, int width, int height, bool rowIsSelected) = 0;
    /** The row hands its existing component over; return it, a replacement (deleting the
        existing one) or null. */
    virtual juce::Component* refreshComponentForRow (int rowNumber, bool isRowSelected, juce::Component* existing)
    {
        juce::ignoreUnused (rowNumber, isRowSelected);
        delete existing;
        return nullptr;
    }
    /** After every refresh of the row components: the first row held by one and the first past the last. */
    virtual void visibleRowsChanged (int firstRow, int endRow) {}
    virtual void listBoxItemClicked (int row, const juce::MouseEvent&) {}
    virtual void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) {}
    virtual void backgroundClicked() {}
    virtual void selectedRowsChanged (int lastRowSelected) {}
    virtual void deleteKeyPressed (int lastRowSelected) {}
    virtual void returnKeyPressed (int lastRowSelected) {}
    virtual void listWasScrolled() {}
    virtual juce::var getDragSourceDescription (const juce::SparseSet<int>& rowsToDescribe) { return {}; }
    virtual juce::String getTooltipForRow (int row) { return {}; }
    virtual void viewportHook1() {}
    virtual void viewportHook2() {}
};

/** A drag description that starts no drag: void or the empty string. */
bool isEmptyDragDescription (const juce::var& description);

/*  The system's scrolling list: a sparse multi-row selection whose moving end is
    lastRowSelected, row components reused while scrolling (component i shows row r when r
    modulo the number of components is i), keyboard navigation with range extension on Shift,
    dragging of the selected rows and a drop insertion index. A list whose name contains
    "CategoryFilter" refuses select-all. Message thread. */
class CustomListBox : public juce::Component,
                      public juce::SettableTooltipClient
{
public:
    CustomListBox (const juce::String& componentName = {}, CustomListBoxModel* model = nullptr);
    ~CustomListBox() override;

    void setModel (CustomListBoxModel* newModel);
    CustomListBoxModel* getModel() const noexcept { return model; }
    void updateContent();

    void setRowHeight (int newHeight);
    int getRowHeight() const noexcept { return rowHeight; }
    void setMinimumContentWidth (int newMinimumWidth);
    void setMultipleSelectionEnabled (bool shouldBeEnabled) noexcept { multipleSelection = shouldBeEnabled; }
    bool isMultipleSelectionEnabled() const noexcept { return multipleSelection; }
    void setOutlineThickness (int thickness);
    void setHeaderComponent (std::unique_ptr<juce::Component> newHeaderComponent);
    juce::Component* getHeaderComponent() const noexcept { return headerComponent.get(); }

    void selectRow (int rowNumber, bool dontScrollToShowThisRow = false, bool deselectOthersFirst = true);
    void selectRangeOfRows (int firstRow, int lastRow, bool dontScrollToShowThisRange = false);
    void deselectRow (int rowNumber);
    void deselectAllRows();
    void flipRowSelection (int rowNumber);
    void setSelectedRows (const juce::SparseSet<int>& setOfRowsToBeSelected,
                          juce::NotificationType sendNotificationEventToModel = juce::sendNotification);
    juce::SparseSet<int> getSelectedRows() const { return selected; }
    int getNumSelectedRows() const { return selected.size(); }
    int getSelectedRow (int index = 0) const;
    int getLastRowSelected() const noexcept { return isRowSelected (lastRowSelected) ? lastRowSelected : -1; }
    bool isRowSelected (int rowNumber) const { return selected.contains (rowNumber); }
    void selectRowsBasedOnModifierKeys (int rowThatWasClickedOn, juce::ModifierKeys modifiers, bool isMouseUpEvent);

    int getRowContainingPosition (int x, int y) const noexcept;
    int getInsertionIndexForPosition (int x, int y) const noexcept;
    juce::Rectangle<int> getRowPosition (int rowNumber, bool relativeToComponentTopLeft) const noexcept;
    void repaintRow (int rowNumber) noexcept;
    int getNumRowsOnScreen() const noexcept;
    int getVisibleContentWidth() const noexcept;
    juce::Component* getComponentForRowNumber (int rowNumber) const noexcept;
    /** The row component showing the row (not the model's component), or null. */
    juce::Component* getRowComponentForRowNumber (int rowNumber) const noexcept;
    int getTotalItems() const noexcept { return totalItems; }

    CustomViewport* getViewport() const noexcept;
    juce::Image createSnapshotOfSelectedRows (int& x, int& y);
    void startDragAndDrop (const juce::MouseEvent&, const juce::var& dragDescription, bool allowDraggingToOtherWindows);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void colourChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseUp (const juce::MouseEvent&) override;

    class CustomListViewport;
    class CustomRowComponent;

protected:
    /** Deletes every row component now (a subclass whose rows call back into it does this in
        its own destructor). */
    void deleteRowComponents();

    /** Recomputes the viewed area; refreshes the row components when asked and not yet done. */
    void updateVisibleArea (bool makeSureItUpdatesContent);

private:
    void selectRowInternal (int rowNumber, bool dontScroll, bool deselectOthersFirst, bool isMouseClick);

    CustomListBoxModel* model = nullptr;
    std::unique_ptr<CustomListViewport> viewport;
    std::unique_ptr<juce::Component> headerComponent;
    int totalItems = 0, rowHeight = 22, minimumRowWidth = 0, outlineThickness = 0;
    int lastRowSelected = -1;
    bool multipleSelection = false, hasDoneInitialUpdate = false;
    juce::SparseSet<int> selected;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomListBox)
};
}
