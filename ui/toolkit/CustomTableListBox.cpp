/*
 * Implements the table on top of CustomListBox. The table acts as its own list-box model and
 * builds one RowComp per row the list asks for. Each RowComp paints its cells through the
 * CustomTableListBoxModel and keeps one optional child component per visible column, tagged with
 * that column's id. Header feeds its menu picks back into the table, and the header-listener
 * callbacks keep the content width and the cell components in step with the columns. A timer
 * scrolls the view sideways while a column is dragged outside the table. Every forward to the
 * model first checks that the model pointer is set.
 */
#include "ui/toolkit/CustomTableListBox.h"

#include "ui/toolkit/BrowserLinks.h"

namespace browse
{
namespace
{
// Property key stored on each cell component, holding the column id it was made for, so update can
// tell when a different column now sits at that index.
const juce::Identifier tableColumnProperty ("_tableColumnId");
}

//==============================================================================
class CustomTableListBox::RowComp : public juce::Component,
                                    public juce::TooltipClient
{
public:
    explicit RowComp (CustomTableListBox& tlb) : owner (tlb) {}

    // The model's editor is ended before the cell components go away; the row deletes every
    // component in columnComponents, so it owns them.
    ~RowComp() override
    {
        if (auto* m = owner.getModel())
            m->endCellEditing();
        for (auto* c : columnComponents)
            delete c;
    }

    // The background spans the whole row. Then each visible column that has no component is
    // painted through paintCell, with the clip cut to the column and the origin moved to its left
    // edge, so the model draws in cell coordinates starting at 0,0.
    void paint (juce::Graphics& g) override
    {
        auto* m = owner.getModel();
        if (m == nullptr)
            return;
        m->paintRowBackground (g, row, getWidth(), getHeight(), isSelected);
        const auto& headerComp = owner.getHeader();
        const int numColumns = headerComp.getNumColumns (true);
        for (int i = 0; i < numColumns; ++i)
        {
            if (i < columnComponents.size() && columnComponents[i] != nullptr)
                continue;
            const auto columnRect = headerComp.getColumnPosition (i).withHeight (getHeight());
            // Restoring the saved state after each column means the next reduceClipRegion starts
            // again from the full row rather than from the previous cell.
            juce::Graphics::ScopedSaveState ss (g);
            if (g.reduceClipRegion (columnRect))
            {
                g.setOrigin (columnRect.getX(), 0);
                m->paintCell (g, row, headerComp.getColumnIdOfIndex (i, true), columnRect.getWidth(),
                              columnRect.getHeight(), isSelected);
            }
        }
    }

    // A repaint happens only when the row or its selection changes, but the column components are
    // refreshed on every call.
    void update (int newRow, bool isNowSelected)
    {
        if (newRow != row || isNowSelected != isSelected)
        {
            row = newRow;
            isSelected = isNowSelected;
            repaint();
        }
        auto* m = owner.getModel();
        // A row number at or past getNumRows has no data, so all of its components are deleted.
        if (m != nullptr && row < owner.getNumRows())
        {
            const auto& headerComp = owner.getHeader();
            const int numColumns = headerComp.getNumColumns (true);
            for (int i = 0; i < numColumns; ++i)
            {
                const int columnId = headerComp.getColumnIdOfIndex (i, true);
                // Pads the array with nulls so that slot i exists; the slot index always matches
                // the visible column index.
                while (columnComponents.size() <= i)
                    columnComponents.add (nullptr);
                auto* comp = columnComponents[i];
                // Example: column 3 was at index 1 and was moved, so column 5 is now there. The
                // stored tag 3 differs from 5, so the old component is deleted and the model
                // receives nullptr, which makes it build a fresh one.
                if (comp != nullptr && columnId != (int) comp->getProperties()[tableColumnProperty])
                {
                    columnComponents.set (i, nullptr);
                    delete comp;
                    comp = nullptr;
                }
                // The model may hand back the same component, a new one, or nullptr. Whatever it
                // returns is stored, and a non-null result gets tagged and laid out.
                comp = m->refreshComponentForCell (row, columnId, isSelected, comp);
                columnComponents.set (i, comp);
                if (comp != nullptr)
                {
                    comp->getProperties().set (tableColumnProperty, columnId);
                    addAndMakeVisible (comp);
                    resizeCustomComp (i);
                }
            }
            // Columns that were hidden leave extra slots past the visible count; these are
            // deleted.
            while (columnComponents.size() > numColumns)
            {
                delete columnComponents.getLast();
                columnComponents.removeLast();
            }
        }
        else
        {
            for (auto* c : columnComponents)
                delete c;
            columnComponents.clear();
        }
    }

    void resized() override
    {
        for (int i = columnComponents.size(); --i >= 0;)
            resizeCustomComp (i);
    }

    void resizeCustomComp (int index)
    {
        // Takes x and width from the header column at the same index, and sets y to 0 with the
        // row's height.
        if (auto* c = columnComponents[index])
            c->setBounds (owner.getHeader().getColumnPosition (index).withY (0).withHeight (getHeight()));
    }

    int columnAt (const juce::MouseEvent& e) const
    {
        // Returns 0 when x is not over any column.
        return owner.getHeader().getColumnIdAtX (e.x);
    }

    // On a row that is already selected, selection is left for mouseUp, so dragging a
    // multi-selection does not collapse it. On an unselected row, selection happens at once and
    // the model gets the click. The Preview column also arms selectRowOnMouseUp, so its release
    // runs selection and cellClicked a second time.
    void mouseDown (const juce::MouseEvent& e) override
    {
        isDragging = false;
        selectRowOnMouseUp = false;
        if (! isEnabled())
            return;
        if (isSelected)
        {
            selectRowOnMouseUp = true;
            return;
        }
        auto* m = owner.getModel();
        // While the model is editing a cell, selection is left unchanged.
        if (m == nullptr || ! m->isEditingCell())
            owner.selectRowsBasedOnModifierKeys (row, e.mods, false);
        const int columnId = columnAt (e);
        if (auto* mm = owner.getModel())
            mm->cellClicked (row, columnId, e);
        if (columnId == PREVIEW_COLUMN_ID)
            selectRowOnMouseUp = true;
    }

    // A drag starts at most once per press. It begins only after the mouse has moved since the
    // press, and its description covers all selected rows. An empty description means the model
    // declines the drag.
    void mouseDrag (const juce::MouseEvent& e) override
    {
        auto* m = owner.getModel();
        if (! isEnabled() || m == nullptr || isDragging || ! e.mouseWasDraggedSinceMouseDown())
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

    void mouseUp (const juce::MouseEvent& e) override
    {
        // After a drag, mouseWasClicked is false, so a deferred selection is dropped and the
        // multi-selection survives.
        if (! (selectRowOnMouseUp && e.mouseWasClicked() && isEnabled()))
            return;
        auto* m = owner.getModel();
        if (m == nullptr || ! m->isEditingCell())
            owner.selectRowsBasedOnModifierKeys (row, e.mods, true);
        const int columnId = columnAt (e);
        // Unlike mouseDown, a release outside any column (id 0) is not reported.
        if (columnId != 0)
            if (auto* mm = owner.getModel())
                mm->cellClicked (row, columnId, e);
    }

    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        const int columnId = columnAt (e);
        if (columnId != 0)
            if (auto* m = owner.getModel())
                m->cellDoubleClicked (row, columnId, e);
    }

    juce::String getTooltip() override
    {
        const int columnId = owner.getHeader().getColumnIdAtX (getMouseXYRelative().getX());
        if (columnId != 0)
            if (auto* m = owner.getModel())
                return m->getCellTooltip (row, columnId);
        return {};
    }

    // A hidden or unknown id gives index -1 and returns nullptr. An index past the array also
    // yields nullptr, because juce::Array's operator[] returns a default value when out of range.
    juce::Component* findChildComponentForColumn (int columnId) const
    {
        const int index = owner.getHeader().getIndexOfColumnId (columnId, true);
        return index >= 0 ? columnComponents[index] : nullptr;
    }

    // Stores the pointer with no column tag and without adding it as a child. From then on the row
    // owns it and deletes it with the others.
    void setComponentForColumn (int columnId, juce::Component* component)
    {
        const int index = owner.getHeader().getIndexOfColumnId (columnId, true);
        if (index < 0)
            return;
        if (index < columnComponents.size())
            columnComponents.set (index, component);
        else
            columnComponents.add (component);
    }

    CustomTableListBox& owner;
    // Owned cell components, indexed by visible column position; a slot is null where the model
    // paints the cell instead.
    juce::Array<juce::Component*> columnComponents;
    int row = -1;
    bool isSelected = false, isDragging = false, selectRowOnMouseUp = false;
};

//==============================================================================
void CustomTableListBox::Header::addMenuItems (juce::PopupMenu& menu, int columnIdClicked)
{
    // The extra items appear only while the auto-size options are shown. "Renumber Track Order" is
    // offered only when the parent viewer reports one of the listed type and attribute pairs and
    // the click was on the current sort column.
    if (owner.isAutoSizeMenuOptionShown())
    {
        if (auto* viewer = dynamic_cast<ListViewerLink*> (owner.getParentComponent()))
        {
            const int type = viewer->getBrowseType(), attribute = viewer->getListAttribute();
            const bool ordered = (type == 1 && (attribute == 2 || attribute == 3)) || (type == 2 && attribute == 2);
            if (ordered && columnIdClicked == getSortColumnId())
            {
                menu.addItem (RENUMBER_TRACK_ORDER_ID, TRANS ("Renumber Track Order"), true);
                menu.addSeparator();
            }
        }
        // Disabled when the click was not on a column (id 0).
        menu.addItem (AUTO_SIZE_THIS_COLUMN_ID, TRANS ("Auto-size this column"), columnIdClicked != 0);
        menu.addItem (AUTO_SIZE_ALL_COLUMNS_ID, TRANS ("Auto-size all columns"), getNumColumns (true) > 0);
        menu.addSeparator();
    }
    juce::TableHeaderComponent::addMenuItems (menu, columnIdClicked);
}

void CustomTableListBox::Header::reactToMenuItem (int menuReturnId, int columnIdClicked)
{
    switch (menuReturnId)
    {
        case AUTO_SIZE_THIS_COLUMN_ID: owner.autoSizeColumn (columnIdClicked); break;
        case AUTO_SIZE_ALL_COLUMNS_ID: owner.autoSizeAllColumns(); break;
        case RENUMBER_TRACK_ORDER_ID: owner.notifyListViewer(); break;
        default:
        {
            // Apart from the base class's own handling, the picked id is treated as a column and
            // moved to the clicked column's visible index, or to -1 when the click was not on a
            // column.
            juce::TableHeaderComponent::reactToMenuItem (menuReturnId, columnIdClicked);
            const int index = columnIdClicked != 0 ? getIndexOfColumnId (columnIdClicked, true) : -1;
            moveColumn (menuReturnId, index);
            break;
        }
    }
}

//==============================================================================
CustomTableListBox::CustomTableListBox (const juce::String& name, CustomTableListBoxModel* m)
    : CustomListBox (name, nullptr), model (m)
{
    // The table is its own CustomListBox model and translates rows into cells for the outer table
    // model.
    CustomListBox::setModel (this);
    // setHeader also registers this table as the header's listener, so column changes reach it
    // from construction on.
    setHeader (std::make_unique<Header> (*this));
}

CustomTableListBox::~CustomTableListBox()
{
    // Stopping the timer first prevents a scroll tick during teardown. Rows are deleted while
    // model is still set, so each RowComp destructor can call endCellEditing.
    stopTimer();
    deleteRowComponents();
}

void CustomTableListBox::setModel (CustomTableListBoxModel* newModel)
{
    if (model != newModel)
    {
        model = newModel;
        updateContent();
    }
}

void CustomTableListBox::setHeader (std::unique_ptr<juce::TableHeaderComponent> newHeader)
{
    if (newHeader == nullptr)
        return;
    // A first header gets 100x28; a replacement keeps the old header's bounds.
    juce::Rectangle<int> newBounds (100, 28);
    if (header != nullptr)
        newBounds = header->getBounds();
    // The raw pointer is taken before ownership moves into setHeaderComponent, so it points at the
    // object that is now owned.
    header = newHeader.get();
    header->setBounds (newBounds);
    setHeaderComponent (std::move (newHeader));
    header->addListener (this);
}

int CustomTableListBox::getHeaderHeight() const noexcept
{
    // header is set in the constructor and setHeader never clears it, so no null check is made
    // here.
    return header->getHeight();
}

void CustomTableListBox::setHeaderHeight (int newHeight)
{
    header->setSize (header->getWidth(), newHeight);
    // Re-lays out the list so the rows start below the new header height.
    resized();
}

void CustomTableListBox::autoSizeColumn (int columnId)
{
    const int width = model != nullptr ? model->getColumnAutoSizeWidth (columnId) : 0;
    // A width of 0 or less from the model, or the lack of a model, leaves the column as it is.
    if (width > 0)
        header->setColumnWidth (columnId, width);
}

void CustomTableListBox::autoSizeAllColumns()
{
    for (int i = 0; i < header->getNumColumns (true); ++i)
        autoSizeColumn (header->getColumnIdOfIndex (i, true));
}

void CustomTableListBox::notifyListViewer()
{
    if (auto* viewer = dynamic_cast<ListViewerLink*> (getParentComponent()))
        viewer->saveTrackOrder();
}

// Row position supplies y and height, and the header column supplies x and width. The header's own
// x is added when the result is relative to this component.
juce::Rectangle<int> CustomTableListBox::getCellPosition (int columnId, int rowNumber, bool relativeToComponentTopLeft) const
{
    auto headerCell = header->getColumnPosition (header->getIndexOfColumnId (columnId, true));
    if (relativeToComponentTopLeft)
        headerCell.translate (header->getX(), 0);
    return getRowPosition (rowNumber, relativeToComponentTopLeft).withX (headerCell.getX()).withWidth (headerCell.getWidth());
}

juce::Component* CustomTableListBox::getCellComponent (int columnId, int rowNumber) const
{
    if (auto* rowComp = dynamic_cast<RowComp*> (getComponentForRowNumber (rowNumber)))
        return rowComp->findChildComponentForColumn (columnId);
    return nullptr;
}

void CustomTableListBox::setCellComponent (int columnId, int rowNumber, juce::Component* component)
{
    if (auto* rowComp = dynamic_cast<RowComp*> (getComponentForRowNumber (rowNumber)))
        rowComp->setComponentForColumn (columnId, component);
}

void CustomTableListBox::repaintTableRow (int rowNumber)
{
    const int first = getRowContainingPosition (0, 0);
    // Only rows from the first visible one to two past the on-screen count are repainted. Example:
    // first is 10 and 20 rows fit on screen, so rows 10 to 32 qualify.
    if (rowNumber - first >= 0 && rowNumber - first <= getNumRowsOnScreen() + 2)
        if (auto* rowComp = getRowComponentForRowNumber (rowNumber))
            rowComp->repaint();
}

void CustomTableListBox::repaintVisibleRows()
{
    const int first = getRowContainingPosition (0, 0);
    for (int r = first; r <= first + getNumRowsOnScreen() + 2; ++r)
        if (auto* rowComp = getRowComponentForRowNumber (r))
            rowComp->repaint();
}

void CustomTableListBox::resized()
{
    CustomListBox::resized();
    // Columns are fitted to the visible width first. The minimum content width then follows their
    // total, so a horizontal scrollbar appears when they are wider.
    header->resizeAllColumnsToFit (getVisibleContentWidth());
    setMinimumContentWidth (header->getTotalWidth());
}

void CustomTableListBox::repaintLastSelectedRow()
{
    if (getTotalItems() > 0 && getNumSelectedRows() > 0)
    {
        // When there is no last-selected row (a negative value), the last entry in the selection
        // is used instead.
        const int row = getLastRowSelected() >= 0 ? getLastRowSelected() : getSelectedRow (getNumSelectedRows() - 1);
        repaintTableRow (row);
    }
}

void CustomTableListBox::focusGained (FocusChangeType cause)
{
    // Only focus that arrives by Tab is reported, so the model can move its cell editor.
    if (model != nullptr && cause == focusChangedByTabKey)
        model->tableFocusedByTab();
    repaintLastSelectedRow();
}

void CustomTableListBox::focusLost (FocusChangeType)
{
    repaintLastSelectedRow();
}

int CustomTableListBox::getNumRows()
{
    return model != nullptr ? model->getNumRows() : 0;
}

juce::Component* CustomTableListBox::refreshComponentForRow (int rowNumber, bool isRowSelected, juce::Component* existing)
{
    if (existing == nullptr)
        existing = new RowComp (*this);
    // Every row component passed back here was made by this method, so the cast to RowComp holds.
    static_cast<RowComp*> (existing)->update (rowNumber, isRowSelected);
    return existing;
}

void CustomTableListBox::visibleRowsChanged (int firstRow, int endRow)
{
    if (auto* viewer = dynamic_cast<ListViewerLink*> (getParentComponent()))
        viewer->visibleRowsChanged (firstRow, endRow);
}

void CustomTableListBox::backgroundClicked() { if (model != nullptr) model->backgroundClicked(); }
void CustomTableListBox::selectedRowsChanged (int row) { if (model != nullptr) model->selectedRowsChanged (row); }
void CustomTableListBox::deleteKeyPressed (int row) { if (model != nullptr) model->deleteKeyPressed (row); }
void CustomTableListBox::returnKeyPressed (int row) { if (model != nullptr) model->returnKeyPressed (row); }
void CustomTableListBox::listWasScrolled() { if (model != nullptr) model->listWasScrolled(); }
void CustomTableListBox::viewportHook1() { if (model != nullptr) model->viewportHook1(); }
void CustomTableListBox::viewportHook2() { if (model != nullptr) model->viewportHook2(); }

void CustomTableListBox::updateColumnComponents() const
{
    const int first = getRowContainingPosition (0, 0);
    // Re-lays out the cell components of every visible row plus one more, working from the bottom
    // up.
    for (int r = first + getNumRowsOnScreen() + 1; r >= first; --r)
        if (auto* rowComp = dynamic_cast<RowComp*> (getComponentForRowNumber (r)))
            rowComp->resized();
}

void CustomTableListBox::tableColumnsChanged (juce::TableHeaderComponent*)
{
    setMinimumContentWidth (header->getTotalWidth());
    repaint();
    updateColumnComponents();
}

void CustomTableListBox::tableColumnsResized (juce::TableHeaderComponent*)
{
    // Keeps drag events flowing every 300 ms while a column edge is being dragged.
    beginDragAutoRepeat (300);
    setMinimumContentWidth (header->getTotalWidth());
    repaint();
    updateColumnComponents();
}

void CustomTableListBox::tableSortOrderChanged (juce::TableHeaderComponent*)
{
    if (model != nullptr)
        model->sortOrderChanged (header->getSortColumnId(), header->isSortedForwards());
}

// Any open cell editor is closed when a column drag starts. A nonzero id starts the 100 ms
// auto-scroll timer, and id 0 (drag over) stops it.
void CustomTableListBox::tableColumnDraggingChanged (juce::TableHeaderComponent*, int columnIdNowBeingDragged)
{
    if (model != nullptr)
        model->endCellEditing();
    repaint();
    if (columnIdNowBeingDragged != 0)
        startTimer (100);
    else
        stopTimer();
}

void CustomTableListBox::timerCallback()
{
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    const auto bounds = getScreenBounds();
    // Scrolls 50 pixels per tick toward the side the mouse has left by, but only while the mouse
    // keeps moving. Example: the mouse moves left of the table and view x is 300, so it becomes
    // 250.
    if (! bounds.contains (mouse) && mouse != lastMouseScreenPosition)
    {
        auto* vp = getViewport();
        if (mouse.x < bounds.getX())
            vp->setViewPosition (vp->getViewPositionX() - 50, vp->getViewPositionY());
        else if (mouse.x > bounds.getRight())
            vp->setViewPosition (vp->getViewPositionX() + 50, vp->getViewPositionY());
    }
    lastMouseScreenPosition = mouse;
}
}
