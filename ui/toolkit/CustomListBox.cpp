/*
 * A list box whose viewport keeps only as many row components as fit on screen plus two, reusing
 * them for whichever rows are scrolled into view. Each row hands painting, clicks, tooltips and
 * drags to the CustomListBoxModel and may host a component the model supplies. The selection is a
 * sparse set of row numbers held by the box, with lastRowSelected as the anchor for shift ranges
 * and key moves. Every selection change repaints, lets the viewport scroll and refresh its rows,
 * then calls selectedRowsChanged. updateContent must run after the model's row count changes;
 * paint runs it once if nobody has.
 */
#include "ui/toolkit/CustomListBox.h"

#include "ui/toolkit/SkinImages.h"

namespace browse
{
bool isEmptyDragDescription (const juce::var& description)
{
    // A void var or an empty string means the model offered nothing to drag; any other value
    // starts a drag.
    return description.isVoid() || (description.isString() && description.toString().isEmpty());
}

//==============================================================================
class CustomListBox::CustomRowComponent : public juce::Component,
                                          public juce::TooltipClient
{
public:
    explicit CustomRowComponent (CustomListBox& lb) : owner (lb) {}

    void paint (juce::Graphics& g) override
    {
        if (auto* m = owner.getModel())
            m->paintListBoxItem (row, g, getWidth(), getHeight(), selected);
    }

    void update (int newRow, bool nowSelected)
    {
        // Only a change of row or selection state repaints. The model is asked for a component on
        // every update: the old one is handed over, and whatever the model returns is owned by
        // this row.
        if (row != newRow || selected != nowSelected)
        {
            repaint();
            row = newRow;
            selected = nowSelected;
        }
        if (auto* m = owner.getModel())
        {
            setMouseCursor (juce::MouseCursor::NormalCursor);
            customComponent.reset (m->refreshComponentForRow (newRow, nowSelected, customComponent.release()));
            if (customComponent != nullptr)
            {
                addAndMakeVisible (customComponent.get());
                customComponent->setBounds (getLocalBounds());
            }
        }
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        // A click on an unselected row selects it at once. A click on a selected row waits for
        // mouse-up, so dragging a multi-row selection doesn't first collapse it to one row.
        isDragging = false;
        selectRowOnMouseUp = false;
        if (! isEnabled())
            return;
        if (! selected)
        {
            owner.selectRowsBasedOnModifierKeys (row, e.mods, false);
            if (auto* m = owner.getModel())
                m->listBoxItemClicked (row, e);
        }
        else
            selectRowOnMouseUp = true;
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        // isDragging cancels the deferred selection when the press turned into a drag.
        if (isEnabled() && selectRowOnMouseUp && ! isDragging)
        {
            owner.selectRowsBasedOnModifierKeys (row, e.mods, true);
            if (auto* m = owner.getModel())
                m->listBoxItemClicked (row, e);
        }
    }

    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        if (isEnabled())
            if (auto* m = owner.getModel())
                m->listBoxItemDoubleClicked (row, e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        auto* m = owner.getModel();
        // Starts at most one drag per press, only once the mouse has moved, and only while some
        // row is selected.
        if (m == nullptr || ! isEnabled() || isDragging || ! e.mouseWasDraggedSinceMouseDown())
            return;
        const auto rows = owner.getSelectedRows();
        if (rows.size() == 0)
            return;
        const auto description = m->getDragSourceDescription (rows);
        if (! isEmptyDragDescription (description))
        {
            isDragging = true;
            owner.startDragAndDrop (e, description, true);
        }
    }

    void resized() override
    {
        if (customComponent != nullptr)
            customComponent->setBounds (getLocalBounds());
    }

    juce::String getTooltip() override
    {
        if (auto* m = owner.getModel())
            return m->getTooltipForRow (row);
        return {};
    }

    std::unique_ptr<juce::Component> customComponent;
    CustomListBox& owner;
    // -1 until the viewport first assigns a row.
    int row = -1;
    bool selected = false, isDragging = false, selectRowOnMouseUp = false;
};

//==============================================================================
class CustomListBox::CustomListViewport : public CustomViewport
{
public:
    explicit CustomListViewport (CustomListBox& lb) : CustomViewport ("CustomListViewport"), owner (lb)
    {
        setWantsKeyboardFocus (false);
        // The viewed content is a plain component sized to all rows; the row components are its
        // children.
        auto content = std::make_unique<juce::Component>();
        content->setWantsKeyboardFocus (false);
        setViewedComponent (content.release());
        // The 13-pixel bars match the 13-pixel corner square drawn in paint.
        setScrollBarThickness (13);
    }

    CustomRowComponent* getComponentForRow (int row) const noexcept
    {
        if (rows.isEmpty())
            return nullptr;
        // Rows are recycled round-robin: row r uses slot r modulo the pool size. With 13 slots,
        // row 27 uses slot 1.
        return rows[row % juce::jmax (1, rows.size())];
    }

    CustomRowComponent* getComponentForRowIfOnscreen (int row) const noexcept
    {
        // Null for rows outside the window that starts at firstIndex and spans the pool size.
        return (row >= firstIndex && row < firstIndex + rows.size()) ? getComponentForRow (row) : nullptr;
    }

    int getRowNumberOfComponent (juce::Component* rowComponent) const noexcept
    {
        // Maps a child back to its row by finding the on-screen row whose slot number equals the
        // child's index among the content's children.
        const int index = getViewedComponent()->getIndexOfChildComponent (rowComponent);
        const int num = rows.size();
        for (int i = num; --i >= 0;)
            if (((firstIndex + i) % juce::jmax (1, num)) == index)
                return firstIndex + i;
        return -1;
    }

    void visibleAreaChanged (const juce::Rectangle<int>&) override
    {
        updateVisibleArea (true);
        // Every scroll rebuilds the visible rows before the model hears of it.
        if (auto* m = owner.getModel())
            m->listWasScrolled();
    }

    void viewportHook1() override
    {
        if (auto* m = owner.getModel())
            m->viewportHook1();
    }

    void viewportHook2() override
    {
        if (auto* m = owner.getModel())
            m->viewportHook2();
    }

    void updateVisibleArea (bool makeSureItUpdatesContent)
    {
        // Cleared first: if setBounds scrolls and updateContents runs, the flag prevents a second
        // refresh below.
        hasUpdated = false;
        auto& content = *getViewedComponent();
        const int newX = content.getX();
        int newY = content.getY();
        // The content is as wide as the view but at least minimumRowWidth, and as tall as all
        // rows.
        const int newW = juce::jmax (owner.minimumRowWidth, getMaximumVisibleWidth());
        const int newH = owner.totalItems * owner.getRowHeight();
        // A list taller than the view whose bottom would sit above the view's bottom (for example
        // after rows were removed) is moved up until its last row meets the bottom edge. With a
        // 200-pixel view, 30 rows of 10 and content y -150, the sum 150 < 200 gives newY = 200 -
        // 300 = -100.
        if (newY + newH < getMaximumVisibleHeight() && newH > getMaximumVisibleHeight())
            newY = getMaximumVisibleHeight() - newH;
        content.setBounds (newX, newY, newW, newH);
        if (makeSureItUpdatesContent && ! hasUpdated)
            updateContents (-1);
    }

    void updateContents (int rowToKeep)
    {
        hasUpdated = true;
        const int rowH = owner.getRowHeight();
        auto& content = *getViewedComponent();
        // A row height of zero or less leaves the rows untouched.
        if (rowH <= 0)
            return;
        const int y = getViewPositionY();
        const int w = content.getWidth();
        // The pool holds the rows that fit the view plus two for partly visible rows at top and
        // bottom. A 200-pixel view with 18-pixel rows needs 11 + 2 = 13.
        const int numNeeded = getMaximumVisibleHeight() / rowH + 2;

        // The component serving rowToKeep survives the trimming (it may be under the mouse).
        CustomRowComponent* keep = rowToKeep >= 0 ? getComponentForRowIfOnscreen (rowToKeep) : nullptr;
        while (rows.size() > numNeeded)
        {
            auto* last = rows.getLast();
            if (last == keep && rows.size() > 1)
            {
                // When the kept component is last, the one before it is removed instead.
                rows.remove (rows.size() - 2);
                continue;
            }
            rows.removeLast();
        }
        while (numNeeded > rows.size())
        {
            auto* newRow = new CustomRowComponent (owner);
            rows.add (newRow);
            content.addAndMakeVisible (newRow);
        }

        // For view position 25, 10-pixel rows and a 100-pixel view: firstIndex 2 (partly visible),
        // firstWholeIndex 3, lastWholeIndex (25 + 99) / 10 = 12.
        firstIndex = y / rowH;
        firstWholeIndex = (y + rowH - 1) / rowH;
        lastWholeIndex = (y + getMaximumVisibleHeight() - 1) / rowH;

        for (int i = 0; i < numNeeded; ++i)
        {
            const int row = i + firstIndex;
            if (auto* rowComp = getComponentForRow (row))
            {
                // Rows are placed in content coordinates, so scrolling moves them together with
                // the content.
                rowComp->setBounds (0, row * rowH, w, rowH);
                rowComp->update (row, owner.isRowSelected (row));
            }
        }
        if (auto* m = owner.getModel())
            m->visibleRowsChanged (firstIndex, firstIndex + numNeeded);

        if (auto* header = owner.headerComponent.get())
            header->setBounds (owner.outlineThickness + content.getX(), owner.outlineThickness,
                               juce::jmax (owner.getWidth() - owner.outlineThickness * 2, content.getWidth()),
                               header->getHeight());
    }

    void selectRow (int row, int rowH, bool dontScroll, int lastSelectedRow, int totalRows, bool isMouseClick)
    {
        hasUpdated = false;
        // Scrolls only when the row lies outside the whole rows on screen. A row above becomes the
        // top row.
        if (row < firstWholeIndex && ! dontScroll)
            setViewPosition (getViewPositionX(), row * rowH);
        else if (row >= lastWholeIndex && ! dontScroll)
        {
            const int rowsOnScreen = lastWholeIndex - firstWholeIndex;
            // A keyboard jump of at least a screen past the previous anchor puts the row at the
            // top, clamped so the view does not run past the end.
            if (row >= lastSelectedRow + rowsOnScreen && rowsOnScreen < totalRows - 1 && ! isMouseClick)
                setViewPosition (getViewPositionX(),
                                 juce::jlimit (0, juce::jmax (0, totalRows - rowsOnScreen), row) * rowH);
            else
                setViewPosition (getViewPositionX(), juce::jmax (0, (row + 1) * rowH - getMaximumVisibleHeight()));
        }
        // Refreshes the rows, keeping this row's component, unless scrolling already did.
        if (! hasUpdated)
            updateContents (row);
    }

    void paint (juce::Graphics& g) override
    {
        // A transparent list draws no frame or background of its own.
        if (! isOpaque())
            return;
        // A black 1-pixel frame around RGB(8, 8, 8), each pixel painted once.
        g.setColour (juce::Colours::black);
        g.drawRect (getLocalBounds(), 1);
        g.setColour (juce::Colour (8, 8, 8));
        g.fillRect (getLocalBounds().reduced (1));
        // Fills the corner square where the two scrollbars meet.
        if (isVerticalScrollBarVisible() && isHorizontalScrollBarVisible())
        {
            g.setColour (juce::Colours::black);
            g.fillRect (getWidth() - 13, getHeight() - 13, 13, 13);
            g.setColour (juce::Colour (28, 28, 30));
            g.fillRect (getWidth() - 12, getHeight() - 12, 11, 11);
        }
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        const auto code = key.getKeyCode();
        const bool navigation = code == juce::KeyPress::upKey || code == juce::KeyPress::downKey
                             || code == juce::KeyPress::pageUpKey || code == juce::KeyPress::pageDownKey
                             || code == juce::KeyPress::homeKey || code == juce::KeyPress::endKey;
        // Navigation keys reach here only when the list box passes them on. Returning false lets
        // them travel up to the parents.
        if (navigation)
        {
            const auto mods = key.getModifiers();
            // The viewport scrolls by itself only with a modifier. In a multi-select list, shift
            // alone is excluded, since the box uses shift to extend the selection.
            const bool scrollsItself = owner.multipleSelection ? (mods.isAnyModifierKeyDown() && ! (mods == juce::ModifierKeys::shiftModifier))
                                                               : mods.isAnyModifierKeyDown();
            if (scrollsItself)
                return CustomViewport::keyPressed (key);
            return false;
        }
        return CustomViewport::keyPressed (key);
    }

    CustomListBox& owner;
    juce::OwnedArray<CustomRowComponent> rows;
    // firstIndex is the top, partly visible row. The whole-row bounds are what selectRow uses to
    // decide whether to scroll.
    int firstIndex = 0, firstWholeIndex = 0, lastWholeIndex = 0;
    // Lets updateVisibleArea and selectRow skip a refresh that a scroll already did.
    bool hasUpdated = false;
};

//==============================================================================
CustomListBox::CustomListBox (const juce::String& name, CustomListBoxModel* m)
    : juce::Component (name), model (m)
{
    viewport = std::make_unique<CustomListViewport> (*this);
    addAndMakeVisible (viewport.get());
    setWantsKeyboardFocus (true);
    // Sets the opaque flags from the background colour before the first paint.
    colourChanged();
}

CustomListBox::~CustomListBox()
{
    headerComponent.reset();
    viewport.reset();
}

CustomViewport* CustomListBox::getViewport() const noexcept
{
    return viewport.get();
}

void CustomListBox::setModel (CustomListBoxModel* newModel)
{
    if (model != newModel)
    {
        model = newModel;
        repaint();
        updateContent();
    }
}

void CustomListBox::updateContent()
{
    hasDoneInitialUpdate = true;
    totalItems = model != nullptr ? model->getNumRows() : 0;
    bool selectionChanged = false;
    // Selected rows beyond the new count are dropped and the anchor moves to the first remaining
    // selected row. With rows 3 and 8 selected and the count falling to 5, row 3 is left and
    // becomes the anchor.
    if (selected.size() > 0 && selected[selected.size() - 1] >= totalItems)
    {
        selected.removeRange ({ totalItems, std::numeric_limits<int>::max() });
        lastRowSelected = getSelectedRow (0);
        selectionChanged = true;
    }
    // Only a visible list rebuilds its row components now; a hidden one waits for
    // visibilityChanged.
    viewport->updateVisibleArea (isVisible());
    viewport->resized();
    if (selectionChanged && model != nullptr)
        model->selectedRowsChanged (lastRowSelected);
}

void CustomListBox::setRowHeight (int newHeight)
{
    // Clamped to at least 1 because the row height is a divisor in the position and row-count
    // math.
    rowHeight = juce::jmax (1, newHeight);
    // One vertical scroll step is one row.
    viewport->setSingleStepSizes (20, rowHeight);
    updateContent();
}

void CustomListBox::setMinimumContentWidth (int newMinimumWidth)
{
    minimumRowWidth = newMinimumWidth;
    updateContent();
}

void CustomListBox::setOutlineThickness (int thickness)
{
    outlineThickness = thickness;
    resized();
    repaint();
}

void CustomListBox::setHeaderComponent (std::unique_ptr<juce::Component> newHeader)
{
    if (headerComponent != newHeader)
    {
        headerComponent = std::move (newHeader);
        addAndMakeVisible (headerComponent.get());
        // Calls this class's layout directly, bypassing any override.
        CustomListBox::resized();
    }
}

void CustomListBox::selectRow (int row, bool dontScroll, bool deselectOthersFirst)
{
    selectRowInternal (row, dontScroll, deselectOthersFirst, false);
}

void CustomListBox::selectRowInternal (int row, bool dontScroll, bool deselectOthersFirst, bool isMouseClick)
{
    // A single-selection list always replaces the selection.
    if (! multipleSelection)
        deselectOthersFirst = true;
    // Selecting a row that is already selected does nothing, unless it must clear other selected
    // rows.
    if (isRowSelected (row) && (! deselectOthersFirst || getNumSelectedRows() <= 1))
        return;
    // An out-of-range row only clears the selection, and only when others would be cleared anyway.
    if (row < 0 || row >= totalItems)
    {
        if (deselectOthersFirst)
            deselectAllRows();
        return;
    }
    repaintRow (lastRowSelected);
    repaintRow (row);
    if (deselectOthersFirst)
        selected.clear();
    selected.addRange ({ row, row + 1 });
    // A zero-sized box never scrolls.
    if (getHeight() == 0 || getWidth() == 0)
        dontScroll = true;
    // The viewport gets the previous anchor, before it is replaced, to judge how far the selection
    // jumped.
    viewport->selectRow (row, getRowHeight(), dontScroll, lastRowSelected, totalItems, isMouseClick);
    lastRowSelected = row;
    if (model != nullptr)
        model->selectedRowsChanged (row);
}

void CustomListBox::deselectRow (int row)
{
    if (selected.contains (row))
    {
        selected.removeRange ({ row, row + 1 });
        // Removing the anchor moves it to the lowest selected row, or to -1 when none is left.
        if (row == lastRowSelected)
            lastRowSelected = getSelectedRow (0);
        viewport->updateContents (lastRowSelected);
        if (model != nullptr)
            model->selectedRowsChanged (lastRowSelected);
    }
}

void CustomListBox::setSelectedRows (const juce::SparseSet<int>& setOfRows, juce::NotificationType notification)
{
    selected = setOfRows;
    // Rows at or past the row count are dropped from the given set.
    selected.removeRange ({ totalItems, std::numeric_limits<int>::max() });
    if (! isRowSelected (lastRowSelected))
        lastRowSelected = getSelectedRow (0);
    viewport->updateContents (lastRowSelected);
    if (model != nullptr && notification != juce::dontSendNotification)
        model->selectedRowsChanged (lastRowSelected);
}

void CustomListBox::selectRangeOfRows (int firstRow, int lastRow, bool dontScroll)
{
    // The range is clamped to the existing rows. lastRow is taken out of the set on purpose,
    // because selectRowInternal returns early for a row that is already selected. This way it adds
    // lastRow back, scrolls to it and makes it the anchor.
    if (multipleSelection && firstRow != lastRow)
    {
        const int numRows = totalItems - 1;
        firstRow = juce::jlimit (0, juce::jmax (0, numRows), firstRow);
        lastRow = juce::jlimit (0, juce::jmax (0, numRows), lastRow);
        selected.addRange ({ juce::jmin (firstRow, lastRow), juce::jmax (firstRow, lastRow) + 1 });
        selected.removeRange ({ lastRow, lastRow + 1 });
    }
    // With single selection or equal ends, this just selects lastRow. An out-of-range lastRow then
    // changes nothing.
    selectRowInternal (lastRow, dontScroll, false, true);
}

void CustomListBox::flipRowSelection (int row)
{
    // Toggling off goes through deselectRow; toggling on adds to the selection and scrolls to the
    // row.
    if (isRowSelected (row))
        deselectRow (row);
    else
        selectRowInternal (row, false, false, true);
}

void CustomListBox::deselectAllRows()
{
    if (! selected.isEmpty())
    {
        selected.clear();
        lastRowSelected = -1;
        viewport->updateContents (-1);
        if (model != nullptr)
            model->selectedRowsChanged (lastRowSelected);
    }
}

void CustomListBox::selectRowsBasedOnModifierKeys (int row, juce::ModifierKeys mods, bool isMouseUpEvent)
{
    // Ctrl or Command toggles the row, and Shift extends from the anchor in a multi-select list.
    // Otherwise the click replaces the selection, except that a right-click on a selected row
    // keeps it.
    if (multipleSelection && (mods.isCtrlDown() || mods.isCommandDown()))
        flipRowSelection (row);
    else if (multipleSelection && mods.isShiftDown() && lastRowSelected >= 0)
        selectRangeOfRows (lastRowSelected, row);
    else if ((! mods.isPopupMenu()) || ! isRowSelected (row))
        selectRowInternal (row, false, ! (multipleSelection && (! isMouseUpEvent) && isRowSelected (row)), true);
}

int CustomListBox::getSelectedRow (int index) const
{
    // Index counts through the selected row numbers in ascending order; an index out of range
    // gives -1.
    return juce::isPositiveAndBelow (index, selected.size()) ? selected[index] : -1;
}

int CustomListBox::getRowContainingPosition (int x, int y) const noexcept
{
    if (juce::isPositiveAndBelow (x, getWidth()))
    {
        // x and y are in box coordinates. With view position 40, y 25, viewport top 5 and 10-pixel
        // rows, the row is (40 + 25 - 5) / 10 = 6.
        const int row = (viewport->getViewPositionY() + y - viewport->getY()) / rowHeight;
        if (juce::isPositiveAndBelow (row, totalItems))
            return row;
    }
    return -1;
}

int CustomListBox::getInsertionIndexForPosition (int x, int y) const noexcept
{
    if (juce::isPositiveAndBelow (x, getWidth()))
        return juce::jlimit (0, totalItems, (viewport->getViewPositionY() + y + rowHeight / 2 - viewport->getY()) / rowHeight);
    return -1;
}

juce::Rectangle<int> CustomListBox::getRowPosition (int rowNumber, bool relativeToComponentTopLeft) const noexcept
{
    int y = viewport->getY() + rowHeight * rowNumber;
    // Without that flag the rectangle is in unscrolled content terms, offset by the viewport's
    // position.
    if (relativeToComponentTopLeft)
        y -= viewport->getViewPositionY();
    return { viewport->getX(), y, viewport->getViewedComponent()->getWidth(), rowHeight };
}

void CustomListBox::repaintRow (int rowNumber) noexcept
{
    repaint (getRowPosition (rowNumber, true));
}

int CustomListBox::getNumRowsOnScreen() const noexcept
{
    // Counts whole rows only.
    return viewport->getMaximumVisibleHeight() / rowHeight;
}

int CustomListBox::getVisibleContentWidth() const noexcept
{
    return viewport->getMaximumVisibleWidth();
}

juce::Component* CustomListBox::getComponentForRowNumber (int row) const noexcept
{
    // Gives the model's component for an on-screen row, or null.
    if (auto* rowComp = viewport->getComponentForRowIfOnscreen (row))
        return rowComp->customComponent.get();
    return nullptr;
}

juce::Component* CustomListBox::getRowComponentForRowNumber (int row) const noexcept
{
    auto* rowComp = viewport->getComponentForRowIfOnscreen (row);
    // The row check matters because slots are shared: the slot may still be showing a different
    // row.
    return rowComp != nullptr && rowComp->row == row ? rowComp : nullptr;
}

void CustomListBox::deleteRowComponents()
{
    // The pool is rebuilt at the next updateContents.
    viewport->rows.clear();
}

void CustomListBox::updateVisibleArea (bool makeSureItUpdatesContent)
{
    viewport->updateVisibleArea (makeSureItUpdatesContent);
}

void CustomListBox::paint (juce::Graphics& g)
{
    // Ensures the rows are built even if no caller ran updateContent before the first paint.
    if (! hasDoneInitialUpdate)
        updateContent();
    if (headerComponent != nullptr)
        g.fillAll (juce::Colour (36, 36, 40));
    else
        g.fillAll (findColour (juce::ListBox::backgroundColourId));
}

void CustomListBox::paintOverChildren (juce::Graphics& g)
{
    if (outlineThickness > 0)
    {
        g.setColour (findColour (juce::ListBox::outlineColourId));
        g.drawRect (getLocalBounds(), outlineThickness);
    }
}

void CustomListBox::resized()
{
    // The viewport is inset by the outline on every side, and at the top also by the header's
    // height.
    viewport->setBoundsInset (juce::BorderSize<int> (outlineThickness + (headerComponent != nullptr ? headerComponent->getHeight() : 0),
                                                     outlineThickness, outlineThickness, outlineThickness));
    viewport->setSingleStepSizes (20, getRowHeight());
    // Resizes the content without rebuilding rows; a scroll caused by the resize still refreshes
    // them.
    viewport->updateVisibleArea (false);
}

void CustomListBox::visibilityChanged()
{
    viewport->updateVisibleArea (true);
}

void CustomListBox::colourChanged()
{
    // The viewport follows the box's opacity, and its paint draws the frame and background only
    // when opaque.
    setOpaque (findColour (juce::ListBox::backgroundColourId).isOpaque());
    viewport->setOpaque (isOpaque());
    repaint();
}

bool CustomListBox::keyPressed (const juce::KeyPress& key)
{
    // Page keys move 10 rows, or 40 with Ctrl or Command. Shift extends from the anchor in a
    // multi-select list.
    const int numVisibleRows = 10;
    const auto mods = key.getModifiers();
    const bool ctrl = mods.isCtrlDown() || mods.isCommandDown();
    const bool multiple = multipleSelection && lastRowSelected >= 0 && mods.isShiftDown();
    const int step = ctrl ? numVisibleRows * 4 : numVisibleRows;
    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::upKey && ! ctrl)
    {
        if (multiple)
        {
            const auto span = getFirstToLastRange (selected);
            // If the anchor is span's last row and the row above is selected, the anchor is
            // dropped and span's start through the row above is reselected, moving the anchor up
            // one. Otherwise the range grows upward from the anchor.
            if (lastRowSelected == span.getEnd() - 1 && isRowSelected (lastRowSelected - 1) && span.getLength() > 1)
            {
                const int start = span.getStart();
                const int moving = lastRowSelected;
                deselectRow (moving);
                selectRangeOfRows (start, moving - 1, false);
            }
            else
                selectRangeOfRows (lastRowSelected, lastRowSelected - 1);
        }
        else
            selectRow (juce::jmax (0, lastRowSelected - 1));
    }
    else if (code == juce::KeyPress::downKey && ! ctrl)
    {
        if (multiple)
        {
            const auto span = getFirstToLastRange (selected);
            // Mirrors the up case: an anchor at span's start with the row below selected moves
            // down and shrinks the block from the top.
            if (lastRowSelected == span.getStart() && isRowSelected (lastRowSelected + 1) && span.getLength() > 1)
            {
                const int end = span.getEnd();
                const int moving = lastRowSelected;
                deselectRow (moving);
                selectRangeOfRows (end - 1, moving + 1, false);
            }
            else
                selectRangeOfRows (lastRowSelected, lastRowSelected + 1);
        }
        else if (lastRowSelected < 0)
            selectRow (0);
        else
            selectRow (juce::jmin (lastRowSelected + 1, totalItems - 1));
    }
    else if (code == juce::KeyPress::pageUpKey)
    {
        if (multiple)
            selectRangeOfRows (lastRowSelected, lastRowSelected - step);
        else
            selectRow (juce::jmax (0, juce::jmax (0, lastRowSelected) - step));
    }
    else if (code == juce::KeyPress::pageDownKey)
    {
        if (multiple)
            selectRangeOfRows (lastRowSelected, lastRowSelected + step);
        else
            selectRow (juce::jmin (juce::jmax (0, lastRowSelected) + step, totalItems - 1));
    }
    else if (code == juce::KeyPress::endKey)
    {
        if (multiple)
            selectRangeOfRows (lastRowSelected, totalItems - 1);
        else
            selectRow (totalItems - 1);
    }
    else if (code == juce::KeyPress::homeKey)
    {
        if (multiple)
            selectRangeOfRows (lastRowSelected, 0);
        else
            selectRow (0);
    }
    else if (code == juce::KeyPress::returnKey && isRowSelected (lastRowSelected))
    {
        if (model != nullptr)
            model->returnKeyPressed (lastRowSelected);
    }
    else if ((code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) && isRowSelected (lastRowSelected))
    {
        if (model != nullptr)
            model->deleteKeyPressed (lastRowSelected);
    }
    else if (multipleSelection && ctrl && (code == 'A' || code == 'a'))
    {
        // Ctrl+A selects every row, except in boxes whose name contains "CategoryFilter". The huge
        // end is clamped to the last row by selectRangeOfRows, without scrolling.
        if (! getName().contains ("CategoryFilter"))
            selectRangeOfRows (0, std::numeric_limits<int>::max(), true);
    }
    else
        return viewport->keyPressed (key);
    return true;
}

bool CustomListBox::keyStateChanged (bool isKeyDown)
{
    // Claims key-state changes only while a navigation key or Return is held down.
    return isKeyDown
        && (juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::upKey) || juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::pageUpKey)
            || juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::downKey) || juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::pageDownKey)
            || juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::homeKey) || juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::endKey)
            || juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::returnKey));
}

void CustomListBox::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    bool eventWasUsed = false;
    // Only the dominant wheel axis scrolls, and only if its bar is visible. Otherwise the event
    // goes to Component's default handling.
    if (wheel.deltaX != 0.0f && std::abs (wheel.deltaX) > std::abs (wheel.deltaY) && viewport->isHorizontalScrollBarVisible())
    {
        eventWasUsed = true;
        viewport->getHorizontalScrollBar().mouseWheelMove (e, wheel);
    }
    if (wheel.deltaY != 0.0f && std::abs (wheel.deltaY) > std::abs (wheel.deltaX) && viewport->isVerticalScrollBarVisible())
    {
        eventWasUsed = true;
        viewport->getVerticalScrollBar().mouseWheelMove (e, wheel);
    }
    if (! eventWasUsed)
        juce::Component::mouseWheelMove (e, wheel);
}

void CustomListBox::mouseUp (const juce::MouseEvent& e)
{
    // Row components take clicks on rows, so this reports only clicks on the box itself.
    if (e.mouseWasClicked() && model != nullptr)
        model->backgroundClicked();
}

juce::Image CustomListBox::createSnapshotOfSelectedRows (int& imageX, int& imageY)
{
    juce::Rectangle<int> imageArea;
    // Scans the rows on screen plus two from the row at the viewport's top, and joins the bounds
    // of the selected ones that still show their row. The result is clipped to the box.
    const int firstRow = getRowContainingPosition (0, viewport->getY());
    for (int i = getNumRowsOnScreen() + 2; --i >= 0;)
    {
        if (auto* rowComp = getRowComponentForRowNumber (firstRow + i))
            if (isRowSelected (firstRow + i))
                imageArea = imageArea.getUnion (getLocalArea (rowComp, rowComp->getLocalBounds()));
    }
    imageArea = imageArea.getIntersection (getLocalBounds());
    // The position is reported even when the area is empty and no image is made.
    imageX = imageArea.getX();
    imageY = imageArea.getY();
    if (imageArea.isEmpty())
        return {};
    juce::Image snapshot (juce::Image::ARGB, imageArea.getWidth(), imageArea.getHeight(), true);
    for (int i = getNumRowsOnScreen() + 2; --i >= 0;)
    {
        if (auto* rowComp = getRowComponentForRowNumber (firstRow + i))
        {
            if (! isRowSelected (firstRow + i))
                continue;
            const auto pos = getLocalPoint (rowComp, juce::Point<int>()) - imageArea.getPosition();
            juce::Graphics g (snapshot);
            g.setOrigin (pos);
            if (g.reduceClipRegion (rowComp->getLocalBounds()))
            {
                // Each selected row is drawn into the image at 60 percent opacity.
                g.beginTransparencyLayer (0.6f);
                rowComp->paintEntireComponent (g, false);
                g.endTransparencyLayer();
            }
        }
    }
    return snapshot;
}

void CustomListBox::startDragAndDrop (const juce::MouseEvent& e, const juce::var& description, bool allowOtherWindows)
{
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr)
        return;
    int x = 0, y = 0;
    const auto image = createSnapshotOfSelectedRows (x, y);
    // The image's offset from the pointer keeps the picture where the rows were. An image at (0,
    // 40) dragged from (30, 55) gives (-30, -15).
    const auto p = juce::Point<int> (x, y) - e.getEventRelativeTo (this).position.toInt();
    container->startDragging (description, this, juce::ScaledImage (image), allowOtherWindows, &p, &e.source);
}
}
