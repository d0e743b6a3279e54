/*
 * Implements a scrollable, skinned tree of items on JUCE, with mouse and keyboard selection and
 * drag-and-drop reordering. The view owns a viewport that shows a ContentComponent. Any change to
 * an item calls treeHasChanged, which reaches itemsChanged: that marks the layout dirty, repaints
 * and posts an async update. recalculateIfNeeded then runs updatePositions over the tree to fix
 * every y, height and width, and updateComponents rebuilds the per-row child components for the
 * rows in view. Mouse hits, painting and row lookups all read those cached layout values, so each
 * refreshes the layout first. Drags pass through handleDrag and handleDrop, which compute an
 * InsertPoint, show a highlight and hand the drop to the target item.
 */
#include "ui/toolkit/CustomTreeView.h"

#include "ui/toolkit/BrowserLinks.h"
#include "ui/toolkit/CustomTableListBox.h"
#include "ui/toolkit/MouseManager.h"
#include "ui/toolkit/SkinImages.h"

namespace browse
{
namespace
{
// Source of each item's uid, which ContentComponent uses to match row components to items across
// layout passes. Pre-increment makes the first uid 1, while RowItem's default uid is 0.
std::atomic<int> nextItemUid { 0 };
}

//==============================================================================
class CustomTreeView::InsertPointHighlight : public juce::Component
{
public:
    InsertPointHighlight()
    {
        // The height of 12 is halved by showDragHighlight to centre the line on the insert
        // position. The width is replaced there by setBounds.
        setSize (100, 12);
        setAlwaysOnTop (true);
        // Clicks and drags pass through to the tree underneath, so drag events keep reaching the
        // view while the highlight covers it.
        setInterceptsMouseClicks (false, false);
    }

    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colour (232, 232, 232));
        // A one-pixel line across the vertical middle that stops 4 pixels short of the right edge.
        g.drawRect (0, getHeight() / 2, getWidth() - 4, 1, 1);
    }

    // The target item and index last shown. handleDrag compares them to skip redundant updates
    // while the pointer stays over the same spot.
    CustomTreeViewItem* lastItem = nullptr;
    int lastIndex = 0;
};

// Outline box drawn around the target item when the drop goes into an item or comes from outside
// the tree.
class CustomTreeView::TargetGroupHighlight : public juce::Component
{
public:
    TargetGroupHighlight()
    {
        setAlwaysOnTop (true);
        setInterceptsMouseClicks (false, false);
    }

    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colour (232, 232, 232));
        g.drawRect (0, 0, getWidth() - 4, getHeight(), 1);
    }
};

//==============================================================================
class CustomTreeView::ContentComponent : public juce::Component,
                                         public juce::TooltipClient,
                                         public juce::AsyncUpdater
{
public:
    // The scrolled child of the viewport. It maps mouse y positions to items, paints the tree and
    // owns the row components for the rows in view.
    explicit ContentComponent (CustomTreeView& tree) : owner (tree) {}

    // Refreshes the layout so totalHeight values are current, then descends from the root. When
    // the root is hidden, content y 0 is the root's first child, so y is shifted down by the
    // root's own row. Example: root height 24, click at y 10 → 34, which lands 10 pixels into the
    // first child.
    CustomTreeViewItem* findItemAt (int y) const
    {
        auto* root = owner.rootItem;
        if (root == nullptr)
            return nullptr;
        owner.recalculateIfNeeded();
        if (! owner.rootItemVisible)
            y += root->itemHeight;
        return root->findItemRecursively (y);
    }

    // Tracks which item's open/close button is hovered. The button strip is the indentSize-wide
    // band just left of the item's x. With x 40 and indent 20, it covers 20 ≤ e.x < 40.
    void updateButtonUnderMouse (const juce::MouseEvent& e)
    {
        CustomTreeViewItem* newItem = nullptr;
        if (owner.openCloseButtonsVisible)
            if (auto* item = findItemAt (e.y))
            {
                const auto pos = item->getItemPosition (false);
                if (e.x < pos.getX() && e.x >= pos.getX() - owner.indentSize && item->mightContainSubItems())
                    newItem = item;
            }
        // Repaints both the old and the new button so the hover flag given to paintOpenCloseButton
        // is redrawn.
        if (buttonUnderMouse != newItem)
        {
            repaintButtonColumn (buttonUnderMouse);
            buttonUnderMouse = newItem;
            repaintButtonColumn (buttonUnderMouse);
        }
    }

    // Repaints everything left of the item's x for one row height, which covers the tree lines and
    // the button.
    void repaintButtonColumn (CustomTreeViewItem* item)
    {
        if (item == nullptr || ! containsItem (item))
            return;
        const auto pos = item->getItemPosition (false);
        repaint (0, pos.getY(), pos.getX(), item->itemHeight);
    }

    bool containsItem (CustomTreeViewItem* item) const
    {
        for (auto* r : rowItems)
            if (r->item == item)
                return true;
        // An item whose component has scrolled away still counts as contained while it belongs to
        // this view.
        return owner.rootItem != nullptr && item != nullptr && item->ownerView == &owner;
    }

    void mouseMove (const juce::MouseEvent& e) override { updateButtonUnderMouse (e); }
    void mouseExit (const juce::MouseEvent& e) override { updateButtonUnderMouse (e); }

    // A press in the button strip toggles openness and ends there. A press further left in the
    // indent does nothing. Selection waits for mouseUp, so a press that turns into a drag leaves
    // the selection unchanged.
    void mouseDown (const juce::MouseEvent& e) override
    {
        updateButtonUnderMouse (e);
        // Both flags are reset on every press. mouseDrag depends on isDragging being cleared here
        // to allow one drag per gesture.
        isDragging = false;
        needSelectionOnMouseUp = false;
        auto* item = findItemAt (e.y);
        if (item == nullptr || ! isEnabled())
            return;
        const auto pos = item->getItemPosition (false);
        if (owner.openCloseButtonsVisible && e.x < pos.getX())
        {
            if (e.x >= pos.getX() - owner.indentSize)
                item->setOpen (! item->isOpen());
            return;
        }
        needSelectionOnMouseUp = true;
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        updateButtonUnderMouse (e);
        // mouseWasClicked is false after a drag, so only a real click changes the selection.
        if (! (needSelectionOnMouseUp && e.mouseWasClicked() && isEnabled()))
            return;
        auto* item = findItemAt (e.y);
        if (item == nullptr)
            return;
        // The first selected item is cleared before the modifiers are applied, so a shift range
        // below starts from whatever selection remains.
        if (auto* first = owner.getSelectedItem (0))
            first->setSelected (false, false);
        selectBasedOnModifiers (item, e.mods);
        const auto pos = item->getItemPosition (false);
        // itemClicked runs only for clicks on the item's own area, not its indent, and gets
        // coordinates relative to the item's top-left.
        if (e.x >= pos.getX())
            item->itemClicked (e.withNewPosition (e.position - pos.getPosition().toFloat()));
    }

    // Shift extends from the selection's far end. Example: rows 3–5 selected. Clicking row 8 gives
    // other = 5 and selects 5–8. Clicking row 1 gives other = 3 and selects 1–3. Ctrl or Cmd
    // toggles a single item, and a plain click selects exclusively.
    void selectBasedOnModifiers (CustomTreeViewItem* item, juce::ModifierKeys mods)
    {
        if (mods.isShiftDown() && owner.getSelectedItem (0) != nullptr)
        {
            const int firstRow = owner.getSelectedItem (0)->getRowNumberInTree();
            const int lastRow = owner.getSelectedItem (owner.getNumSelectedItems() - 1)->getRowNumberInTree();
            const int clicked = item->getRowNumberInTree();
            const int other = clicked < lastRow ? firstRow : lastRow;
            for (int r = juce::jmin (clicked, other); r <= juce::jmax (clicked, other); ++r)
                if (auto* it = owner.getItemOnRow (r))
                    it->setSelected (true, false);
        }
        else if (mods.isCtrlDown() || mods.isCommandDown())
            item->setSelected (! item->isSelected(), false);
        else
            item->setSelected (true, true);
    }

    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        // Triple and further clicks are ignored, so one click burst toggles an item only once.
        if (e.getNumberOfClicks() > 2 || ! isEnabled())
            return;
        if (auto* item = findItemAt (e.y))
        {
            const auto pos = item->getItemPosition (false);
            // A double-click in the button strip is skipped while buttons are shown, because
            // mouseDown has already toggled that item.
            if (e.x >= pos.getX() || ! owner.openCloseButtonsVisible)
                item->itemDoubleClicked (e.withNewPosition (e.position - pos.getPosition().toFloat()));
        }
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        // Starts at most one drag per gesture and only after 5 pixels of movement. Drags made with
        // the popup-menu modifier are ignored.
        if (! isEnabled() || isDragging || e.mods.isPopupMenu() || e.getDistanceFromDragStart() < 5)
            return;
        isDragging = true;
        // draggedItem is recorded from the press position even when the drag is abandoned below.
        // It is read later by getDraggedItem.
        draggedItem = findItemAt (e.getMouseDownY());
        if (draggedItem == nullptr)
            return;
        const auto pos = draggedItem->getItemPosition (false);
        // Presses in the indent or button strip never start a drag.
        if (e.getMouseDownX() < pos.getX())
            return;
        const auto description = draggedItem->getDragSourceDescription();
        if (isEmptyDragDescription (description))
            return;
        auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
        if (container == nullptr)
            return;
        // The snapshot covers only the item's own row (itemHeight, not totalHeight), so open
        // children are not in the drag image. It is faded to 60% alpha.
        auto image = createComponentSnapshot ({ pos.getX(), pos.getY(), pos.getWidth(), draggedItem->itemHeight }, true);
        image.multiplyAllAlphas (0.6f);
        const auto offset = pos.getPosition() - e.getPosition();
        // The tree itself is passed as the source component, which is how classifySource
        // recognises an internal drag.
        container->startDragging (description, &owner, juce::ScaledImage (image), true, &offset, &e.source);
    }

    // The item's own tooltip takes precedence. An empty one falls back to the tree's tooltip.
    juce::String getTooltip() override
    {
        if (auto* item = findItemAt (getMouseXYRelative().getY()))
        {
            const auto tip = item->getTooltip();
            if (tip.isNotEmpty())
                return tip;
        }
        return owner.getTooltip();
    }

    void paint (juce::Graphics& g) override
    {
        auto* root = owner.rootItem;
        if (root == nullptr)
            return;
        owner.recalculateIfNeeded();
        // Moves the origin up one root row so a hidden root paints out of view and its first child
        // lands at y 0.
        if (! owner.rootItemVisible)
            g.setOrigin (0, -root->itemHeight);
        root->paintRecursively (g, getWidth());
    }

    // Any content resize, including the setSize in recalculateIfNeeded, marks the layout dirty
    // again.
    void resized() override { owner.itemsChanged(); }

    void handleAsyncUpdate() override { owner.recalculateIfNeeded(); }

    // One live row component. uid identifies the row across passes, and shouldKeep is the mark
    // flag for updateComponents' mark-and-sweep.
    struct RowItem
    {
        CustomTreeViewItem* item = nullptr;
        std::unique_ptr<juce::Component> component;
        int uid = 0;
        bool shouldKeep = true;
    };

    RowItem* findRecord (int uid) const
    {
        for (auto* r : rowItems)
            if (r->uid == uid)
                return r;
        return nullptr;
    }

    // Mark-and-sweep: every record is unmarked, visible rows are marked or created, and the
    // unmarked ones are swept. visibleTop is -getY() because the viewport moves the content upward
    // when it scrolls.
    void updateComponents()
    {
        auto* vp = owner.getViewport();
        const int visibleTop = -getY();
        const int visibleBottom = visibleTop + vp->getMaximumVisibleHeight();
        for (auto* r : rowItems)
            r->shouldKeep = false;
        if (auto* root = owner.rootItem)
        {
            // A hidden root starts at minus its own height, so adding its row brings y to 0 at the
            // first child.
            int y = owner.rootItemVisible ? 0 : -root->itemHeight;
            auto* item = root;
            while (item != nullptr && y < visibleBottom)
            {
                // y is advanced before the test, so a row counts as visible when its bottom
                // reaches visibleTop. With 24-pixel rows, a top of 50 and a bottom of 150, the
                // rows whose tops run from 48 through 144 are kept.
                y += item->itemHeight;
                if (y >= visibleTop)
                {
                    if (auto* record = findRecord (item->uid))
                        record->shouldKeep = true;
                    else if (auto comp = item->createItemComponent())
                    {
                        auto* r = new RowItem();
                        r->item = item;
                        r->uid = item->uid;
                        r->component = std::move (comp);
                        addAndMakeVisible (r->component.get());
                        rowItems.add (r);
                    }
                }
                item = item->getNextVisibleItem (true);
            }
        }
        // Sweeps backwards so removals don't shift the unvisited indices.
        for (int i = rowItems.size(); --i >= 0;)
        {
            auto* r = rowItems.getUnchecked (i);
            if (r->shouldKeep && r->component != nullptr)
            {
                const auto pos = r->item->getItemPosition (false);
                r->component->setBounds (pos.withHeight (r->item->itemHeight));
            }
            else if (r->component != nullptr && r->component->isMouseButtonDown())
            {
                r->component->setSize (0, 0);
            }
            else
                rowItems.remove (i);
        }
    }

    // Deletes every row record and its component, because rowItems owns them.
    void clearRows() { rowItems.clear(); }

    CustomTreeView& owner;
    juce::OwnedArray<RowItem> rowItems;
    // Raw pointers into the tree. Both are cleared by the item destructor and by setRootItem so
    // they never outlive their item.
    CustomTreeViewItem* buttonUnderMouse = nullptr;
    CustomTreeViewItem* draggedItem = nullptr;
    bool isDragging = false, needSelectionOnMouseUp = false;
};

//==============================================================================
class CustomTreeView::TreeViewport : public CustomViewport
{
public:
    TreeViewport() : CustomViewport ("CustomTreeView::TreeViewport")
    {
        getVerticalScrollBar().setKeepsToolkitButtonLayout (true);
        getHorizontalScrollBar().setKeepsToolkitButtonLayout (true);
    }

    // lastX starts at -1, so the first call counts as a sideways scroll. A horizontal scroll
    // triggers a full relayout through resized, because items with a negative width fill the
    // view's width. A vertical scroll only refreshes the row components.
    void visibleAreaChanged (const juce::Rectangle<int>& newArea) override
    {
        const bool hasScrolledSideways = newArea.getX() != lastX;
        lastX = newArea.getX();
        if (auto* content = dynamic_cast<ContentComponent*> (getViewedComponent()))
        {
            if (hasScrolledSideways)
                content->resized();
            else
                content->updateComponents();
        }
    }

    // Offers each key to the tree first, so arrow and page keys move the selection instead of
    // scrolling the viewport.
    bool keyPressed (const juce::KeyPress& key) override
    {
        if (auto* tree = getParentComponent())
            if (tree->keyPressed (key))
                return true;
        return CustomViewport::keyPressed (key);
    }

    int lastX = -1;
};

//==============================================================================
CustomTreeViewItem::CustomTreeViewItem() : uid (++nextItemUid) {}

// Scrubs every pointer the content holds to this item. Removing its row records deletes their
// components, which avoids dangling references when an item dies while still attached.
CustomTreeViewItem::~CustomTreeViewItem()
{
    if (ownerView != nullptr)
        if (auto* content = dynamic_cast<CustomTreeView::ContentComponent*> (ownerView->getViewport()->getViewedComponent()))
        {
            if (content->buttonUnderMouse == this)
                content->buttonUnderMouse = nullptr;
            if (content->draggedItem == this)
                content->draggedItem = nullptr;
            for (int i = content->rowItems.size(); --i >= 0;)
                if (content->rowItems.getUnchecked (i)->item == this)
                    content->rowItems.remove (i);
        }
}

int CustomTreeViewItem::getItemHeight() const
{
    // Direct children of the root (the group headers) are 38 pixels tall. The root and all deeper
    // items are 24.
    return (parentItem != nullptr && parentItem->parentItem == nullptr) ? 38 : 24;
}

int CustomTreeViewItem::getNumAncestors() const noexcept
{
    int n = 0;
    for (auto* p = parentItem; p != nullptr; p = p->parentItem)
        ++n;
    return n;
}

// Propagates the owner to the whole subtree, because painting, layout and openness defaults all
// read ownerView.
void CustomTreeViewItem::setOwnerView (CustomTreeView* newOwner) noexcept
{
    ownerView = newOwner;
    for (auto* sub : subItems)
        sub->setOwnerView (newOwner);
}

void CustomTreeViewItem::clearSubItems()
{
    if (ownerView != nullptr)
    {
        // Mutations take nodeAlterationLock while the item is attached, the same lock
        // recalculateIfNeeded holds during layout.
        const juce::ScopedLock sl (ownerView->nodeAlterationLock);
        subItems.clear();
    }
    else
        subItems.clear();
    treeHasChanged();
}

void CustomTreeViewItem::addSubItem (CustomTreeViewItem* newItem, int insertPosition)
{
    if (newItem == nullptr)
        return;
    // The parent must be set before getItemHeight, which depends on depth. An item added to the
    // root gets 38, and one added deeper gets 24.
    newItem->parentItem = this;
    newItem->setOwnerView (ownerView);
    newItem->y = 0;
    newItem->itemHeight = newItem->getItemHeight();
    // Layout fields are zeroed until the next updatePositions pass fills them in.
    newItem->totalHeight = 0;
    newItem->itemWidth = newItem->getItemWidth();
    newItem->totalWidth = 0;
    if (ownerView != nullptr)
    {
        const juce::ScopedLock sl (ownerView->nodeAlterationLock);
        subItems.insert (insertPosition, newItem);
    }
    else
        subItems.insert (insertPosition, newItem);
    treeHasChanged();
    // An item that arrives already open gets its openness callback at once, as if it had just been
    // opened.
    if (newItem->isOpen())
        newItem->itemOpennessChanged (true);
}

void CustomTreeViewItem::removeSubItem (int index, bool deleteItem)
{
    // An out-of-range index is ignored.
    if (! juce::isPositiveAndBelow (index, subItems.size()))
        return;
    {
        // The lock is optional, so the same block serves attached and detached items.
        std::unique_ptr<juce::ScopedLock> sl;
        if (ownerView != nullptr)
            sl = std::make_unique<juce::ScopedLock> (ownerView->nodeAlterationLock);
        if (auto* child = subItems[index])
        {
            // The child is detached before removal. deleteItem is forwarded to the array's remove.
            child->parentItem = nullptr;
            child->setOwnerView (nullptr);
            subItems.remove (index, deleteItem);
        }
    }
    treeHasChanged();
}

bool CustomTreeViewItem::isOpen() const noexcept
{
    // Default openness follows the view's setting, so a detached item in its default state reports
    // closed.
    if (openness == Openness::opennessDefault)
        return ownerView != nullptr && ownerView->defaultOpenness;
    return openness == Openness::opennessOpen;
}

void CustomTreeViewItem::setOpen (bool shouldBeOpen)
{
    if (isOpen() != shouldBeOpen)
    {
        // Change notifications fire only on a real change. The layout is marked dirty before
        // itemOpennessChanged runs.
        openness = shouldBeOpen ? Openness::opennessOpen : Openness::opennessClosed;
        treeHasChanged();
        itemOpennessChanged (isOpen());
    }
}

void CustomTreeViewItem::setSelected (bool shouldBeSelected, bool deselectOtherItemsFirst, juce::NotificationType notification)
{
    // Unselectable items can't be selected, but deselecting is always allowed.
    if (shouldBeSelected && ! canBeSelected())
        return;
    if (deselectOtherItemsFirst)
    {
        // Exclusive selection climbs to the top of the tree and clears every other item, so it
        // spans the whole tree rather than just siblings.
        auto* top = this;
        while (top->parentItem != nullptr)
            top = top->parentItem;
        top->deselectAllRecursively (this);
    }
    if (shouldBeSelected != selected)
    {
        selected = shouldBeSelected;
        // The whole tree is repainted, not just this row.
        if (ownerView != nullptr)
            ownerView->repaint();
        if (notification != juce::dontSendNotification)
            itemSelectionChanged (shouldBeSelected);
    }
}

void CustomTreeViewItem::deselectAllRecursively (CustomTreeViewItem* itemToIgnore)
{
    if (this != itemToIgnore)
        setSelected (false, false);
    for (auto* sub : subItems)
        sub->deselectAllRecursively (itemToIgnore);
}

int CustomTreeViewItem::getIndentX() const noexcept
{
    if (ownerView == nullptr)
        return 0;
    // The levels are the ancestors, plus one when the root is shown, minus one when buttons are
    // hidden. Example: a child of the root, root visible, buttons shown, indent 20 → 2 levels, x
    // 40. With the root hidden it is 20, leaving a button strip at 0–20.
    const int levels = getNumAncestors() + (ownerView->rootItemVisible ? 1 : 0) - (ownerView->openCloseButtonsVisible ? 0 : 1);
    return ownerView->indentSize * levels;
}

// A negative itemWidth means the item fills the rest of the view's width. The height is
// totalHeight, which includes open children, so callers that want one row use withHeight
// (itemHeight). Passing true subtracts the viewport's scroll position.
juce::Rectangle<int> CustomTreeViewItem::getItemPosition (bool relativeToTreeViewTopLeft) const noexcept
{
    const int x = getIndentX();
    int width = itemWidth;
    if (width < 0 && ownerView != nullptr)
        width = juce::jmax (0, ownerView->getViewport()->getViewWidth() - x);
    juce::Rectangle<int> r (x, y, juce::jmax (0, width), totalHeight);
    if (relativeToTreeViewTopLeft && ownerView != nullptr)
        r -= ownerView->getViewport()->getViewPosition();
    return r;
}

void CustomTreeViewItem::treeHasChanged() const noexcept
{
    if (ownerView != nullptr)
        ownerView->itemsChanged();
}

void CustomTreeViewItem::repaintItem() const
{
    // Rows hidden under a closed ancestor are not repainted. Open rows are repainted across the
    // full content width.
    if (ownerView != nullptr && areAllParentsOpen())
        if (auto* content = ownerView->getViewport()->getViewedComponent())
            content->repaint (getItemPosition (false).withHeight (itemHeight).withX (0).withWidth (content->getWidth()));
}

bool CustomTreeViewItem::areAllParentsOpen() const noexcept
{
    return parentItem == nullptr || (parentItem->isOpen() && parentItem->areAllParentsOpen());
}

int CustomTreeViewItem::getIndexInParent() const noexcept
{
    // Returns 0 for the root. If the item is missing from its parent's list, indexOf yields -1.
    return parentItem == nullptr ? 0 : parentItem->subItems.indexOf (this);
}

bool CustomTreeViewItem::isLastOfSiblings() const noexcept
{
    return parentItem == nullptr || parentItem->subItems.getLast() == this;
}

CustomTreeViewItem* CustomTreeViewItem::getTopLevelItem() noexcept
{
    return parentItem == nullptr ? this : parentItem->getTopLevelItem();
}

int CustomTreeViewItem::getRowNumberInTree() const noexcept
{
    // A row inside a closed parent reports the parent's row, since that row is what is drawn.
    // Example: root hidden, second child of the root with the first child 3 rows tall → 1 + 0 + 3
    // − 1 = 3. The root and detached items report 0.
    if (parentItem != nullptr && ownerView != nullptr)
    {
        if (! parentItem->isOpen())
            return parentItem->getRowNumberInTree();
        int n = 1 + parentItem->getRowNumberInTree();
        const int ourIndex = parentItem->subItems.indexOf (this);
        for (int i = 0; i < ourIndex; ++i)
            n += parentItem->subItems.getUnchecked (i)->getNumRows();
        if (parentItem->parentItem == nullptr && ! ownerView->rootItemVisible)
            --n;
        return n;
    }
    return 0;
}

int CustomTreeViewItem::getNumRows() const noexcept
{
    // Counts this row plus every row reached through open descendants.
    int num = 1;
    if (isOpen())
        for (auto* sub : subItems)
            num += sub->getNumRows();
    return num;
}

// Row 0 is this item. Otherwise the index is walked through each child's row count. Example:
// children A (A, A1, A2) and B. Row 4 becomes 3, skips A's 3 rows to reach 0, and returns B.
// Negative rows, rows past the end and rows under a closed item return null.
CustomTreeViewItem* CustomTreeViewItem::getItemOnRow (int index) noexcept
{
    if (index == 0)
        return this;
    if (index > 0 && isOpen())
    {
        --index;
        for (auto* sub : subItems)
        {
            if (index == 0)
                return sub;
            const int numRows = sub->getNumRows();
            if (numRows > index)
                return sub->getItemOnRow (index);
            index -= numRows;
        }
    }
    return nullptr;
}

CustomTreeViewItem* CustomTreeViewItem::findItemRecursively (int targetY) noexcept
{
    // targetY is relative to this item's top and is checked against the laid-out totalHeight. A y
    // outside the subtree returns null.
    if (juce::isPositiveAndBelow (targetY, totalHeight))
    {
        const int h = itemHeight;
        if (targetY < h)
            return this;
        if (isOpen())
        {
            targetY -= h;
            for (auto* sub : subItems)
            {
                if (targetY < sub->totalHeight)
                    return sub->findItemRecursively (targetY);
                targetY -= sub->totalHeight;
            }
        }
    }
    return nullptr;
}

// Pre-order walk over visible items. recurse false skips this item's own children, which is how
// the climb moves on to the parent's next sibling. The walk returns null after the last row.
CustomTreeViewItem* CustomTreeViewItem::getNextVisibleItem (bool recurse) const noexcept
{
    if (recurse && isOpen() && ! subItems.isEmpty())
        return subItems.getFirst();
    if (parentItem != nullptr)
    {
        const int nextIndex = parentItem->subItems.indexOf (this) + 1;
        if (nextIndex >= parentItem->subItems.size())
            return parentItem->getNextVisibleItem (false);
        return parentItem->subItems[nextIndex];
    }
    return nullptr;
}

// Returns the closed ancestor nearest the root, or this item if none is closed. That ancestor is
// the row actually on screen standing in for this item.
CustomTreeViewItem* CustomTreeViewItem::getDeepestOpenParentItem() noexcept
{
    auto* result = this;
    auto* item = this;
    while (item->parentItem != nullptr)
    {
        item = item->parentItem;
        if (! item->isOpen())
            result = item;
    }
    return result;
}

// depth 0 counts only this item. A negative depth never reaches 0 when decremented, so -1 counts
// the whole subtree.
int CustomTreeViewItem::countSelectedItemsRecursively (int depth) const noexcept
{
    int total = selected ? 1 : 0;
    if (depth != 0)
        for (auto* sub : subItems)
            total += sub->countSelectedItemsRecursively (depth - 1);
    return total;
}

// Returns the index-th selected item in pre-order. Each child is skipped by subtracting its full
// selected count.
CustomTreeViewItem* CustomTreeViewItem::getSelectedItemWithIndex (int index) noexcept
{
    if (selected)
    {
        if (index == 0)
            return this;
        --index;
    }
    if (index >= 0)
        for (auto* sub : subItems)
        {
            if (auto* found = sub->getSelectedItemWithIndex (index))
                return found;
            index -= sub->countSelectedItemsRecursively (-1);
        }
    return nullptr;
}

// Assigns pre-order y positions. totalHeight collects the open descendants, and totalWidth is the
// widest indented row in the subtree. It runs under nodeAlterationLock from recalculateIfNeeded.
void CustomTreeViewItem::updatePositions (int newY)
{
    y = newY;
    itemHeight = getItemHeight();
    totalHeight = itemHeight;
    itemWidth = getItemWidth();
    totalWidth = juce::jmax (itemWidth, 0) + getIndentX();
    if (isOpen())
    {
        newY += itemHeight;
        for (auto* sub : subItems)
        {
            sub->updatePositions (newY);
            newY += sub->totalHeight;
            totalHeight += sub->totalHeight;
            totalWidth = juce::jmax (totalWidth, sub->totalWidth);
        }
    }
}

void CustomTreeViewItem::itemDoubleClicked (const juce::MouseEvent&)
{
    if (mightContainSubItems())
        setOpen (! isOpen());
}

void CustomTreeViewItem::paintOpenCloseButton (juce::Graphics& g, int, int, bool)
{
    // Group headers draw one pair of skin images at a fixed offset. Deeper items draw another pair
    // into an 11×11 box.
    if (parentItem != nullptr && parentItem->parentItem == nullptr)
        drawSkinImageAt (g, loadSkinImage (isOpen() ? "p2051_status_2slc.png" : "p2051_status_1nrm.png"), 7, 11);
    else
        drawSkinImageInto (g, loadSkinImage (isOpen() ? "p2102_status.png" : "p2101_status.png"), { 4, 7, 11, 11 });
}

void CustomTreeViewItem::paintHorizontalConnectingLine (juce::Graphics& g, const juce::Line<float>& line)
{
    // Lines are drawn only for items two or more levels below the root, in the tree's lines
    // colour.
    if (parentItem != nullptr && parentItem->parentItem != nullptr && ownerView != nullptr)
    {
        g.setColour (ownerView->findColour (juce::TreeView::linesColourId));
        g.drawLine (line);
    }
}

void CustomTreeViewItem::paintVerticalConnectingLine (juce::Graphics& g, const juce::Line<float>& line)
{
    paintHorizontalConnectingLine (g, line);
}

// Climbs to the ancestor that is a direct child of the root. The root and its children return
// themselves.
CustomTreeViewItem* CustomTreeViewItem::getGroupItem() noexcept
{
    auto* item = this;
    while (item->parentItem != nullptr && item->parentItem->parentItem != nullptr)
        item = item->parentItem;
    return item;
}

// Draws this row's connector at its own column, except on the first row of a group. It then draws
// a continuing vertical line in the column of each ancestor that lies inside a group and still has
// siblings below it. level stops the climb after depth steps.
void CustomTreeViewItem::paintTreeLines (juce::Graphics& g, int depth, int indentWidth, bool firstRowOfGroup)
{
    int x = depth * indentWidth;
    if (parentItem != nullptr && parentItem->parentItem != nullptr && ! firstRowOfGroup)
        drawSkinImageAt (g, loadSkinImage (isLastOfSiblings() ? "p2111_treeline.png" : "p2113_treeline.png"), x, 0);
    int level = depth;
    for (auto* p = parentItem; p != nullptr && --level >= 0; p = p->parentItem)
    {
        x -= indentWidth;
        if (p->parentItem != nullptr && p->parentItem->parentItem != nullptr && ! p->isLastOfSiblings())
            drawSkinImageAt (g, loadSkinImage ("p2112_treeline.png"), x, 0);
    }
}

// Each row paints its own slice of its group's panel. Top corners appear only on the group's first
// child row and bottom corners only on the row whose bottom meets the group's bottom. Example:
// group at y 0 (38 tall) with two 24-pixel children; the second child sits at 62, and 62 + 24 = 86
// equals totalHeight, so it is last. ownerView must be set; paintRecursively checks it.
void CustomTreeViewItem::paintGroupPanel (juce::Graphics& g, int w, int depth, bool treeHasFocus)
{
    auto* group = getGroupItem();
    const int h = itemHeight;
    const bool first = group->subItems.size() > 0 && y == group->subItems.getFirst()->y;
    const bool last = y + itemHeight == group->y + group->totalHeight;
    const int indentWidth = ownerView->indentSize;

    auto drawPieces = [&] (const char* const* names) {
        const juce::Image tl = loadSkinImage (names[0]), tc = loadSkinImage (names[1]), tr = loadSkinImage (names[2]),
                          cl = loadSkinImage (names[3]), cc = loadSkinImage (names[4]), cr = loadSkinImage (names[5]),
                          bl = loadSkinImage (names[6]), bc = loadSkinImage (names[7]), br = loadSkinImage (names[8]);
        // A group holding a single row draws the whole nine-piece frame in that one row.
        if (first && last)
            drawNinePieceFrame (g, tl, tc, tr, cl, cc, cr, bl, bc, br, 0, 0, w, h);
        else if (first)
        {
            drawSkinImageInto (g, tl, { 0, 0, 8, 8 });
            drawSkinImageInto (g, tc, { 8, 0, w - 16, 8 });
            drawSkinImageInto (g, tr, { w - 8, 0, 8, 8 });
            drawSkinImageInto (g, cl, { 0, 8, 8, h - 8 });
            drawSkinImageInto (g, cc, { 8, 8, w - 16, h - 8 });
            drawSkinImageInto (g, cr, { w - 8, 8, 8, h - 8 });
        }
        else if (last)
        {
            drawSkinImageInto (g, cl, { 0, 0, 8, h - 8 });
            drawSkinImageInto (g, cc, { 8, 0, w - 16, h - 8 });
            drawSkinImageInto (g, cr, { w - 8, 0, 8, h - 8 });
            drawSkinImageInto (g, bl, { 0, h - 8, 8, 8 });
            drawSkinImageInto (g, bc, { 8, h - 8, w - 16, 8 });
            drawSkinImageInto (g, br, { w - 8, h - 8, 8, 8 });
        }
        else
        {
            drawSkinImageInto (g, cl, { 0, 0, 8, h });
            drawSkinImageInto (g, cc, { 8, 0, w - 16, h });
            drawSkinImageInto (g, cr, { w - 8, 0, 8, h });
        }
    };

    // Base and shadow piece names in the order drawPieces expects. The base is drawn first, any
    // selection bar next, and the shadow last on top of it.
    static const char* const base[] = { "p2038_openbase_tl.png", "p2038_openbase_tc.png", "p2038_openbase_tr.png",
                                        "p2038_openbase_cl.png", "p2038_openbase_cc.png", "p2038_openbase_cr.png",
                                        "p2038_openbase_bl.png", "p2038_openbase_bc.png", "p2038_openbase_br.png" };
    static const char* const shadow[] = { "p2037_openshadow_tl.png", "p2037_openshadow_tc.png", "p2037_openshadow_tr.png",
                                          "p2037_openshadow_cl.png", "p2037_openshadow_cc.png", "p2037_openshadow_cr.png",
                                          "p2037_openshadow_bl.png", "p2037_openshadow_bc.png", "p2037_openshadow_br.png" };
    drawPieces (base);
    if (first)
        drawSkinImageAt (g, loadSkinImage (isLastOfSiblings() ? "p2111_treeline.png" : "p2113_treeline.png"), depth * indentWidth, 0);
    if (selected)
    {
        // The selection bar starts 20 pixels right of the row's indent column. With focus it is
        // drawn as-is. Without focus it is tinted grey at 0.6.
        const int x0 = depth * indentWidth + 20;
        const auto left = loadSkinImage ("p2039_treelist_2slc_l.png");
        const auto centre = loadSkinImage ("p2039_treelist_2slc_c.png");
        const auto right = loadSkinImage ("p2039_treelist_2slc_r.png");
        if (treeHasFocus)
            drawThreePieceBar (g, left, centre, right, x0, 0, w - x0, h);
        else
            drawSkinImageAt (g, tintImage (renderThreePieceImage (left, centre, right, w - x0, h), juce::Colour (60, 60, 62), 0.6f), x0, 0);
    }
    drawPieces (shadow);
}

// The graphics origin is this item's top-left. It paints the group panel, then the item clipped to
// its width from the indent, then the tree lines and button, then the open children.
void CustomTreeViewItem::paintRecursively (juce::Graphics& g, int width)
{
    if (ownerView == nullptr)
        return;
    const int h = itemHeight;
    const int indentWidth = ownerView->indentSize;
    // depth is -1 for a hidden root, which is what excludes its lines and button below.
    const int depth = getNumAncestors() - (ownerView->rootItemVisible ? 0 : 1);
    const bool hasGroup = parentItem != nullptr && parentItem->parentItem != nullptr;

    if (h > 0)
    {
        bool firstRowOfGroup = false;
        if (hasGroup)
        {
            auto* group = getGroupItem();
            firstRowOfGroup = group->subItems.size() > 0 && y == group->subItems.getFirst()->y;
            paintGroupPanel (g, width, depth, ownerView->treeHasFocus());
        }
        {
            juce::Graphics::ScopedSaveState ss (g);
            const int indent = getIndentX();
            // A negative itemWidth fills the width that remains after the indent.
            const int w = itemWidth < 0 ? width - indent : itemWidth;
            g.setOrigin (indent, 0);
            if (g.reduceClipRegion (0, 0, w, h))
                paintItem (g, w, h);
        }
        if (depth >= 0 && ownerView->openCloseButtonsVisible)
        {
            paintTreeLines (g, depth, indentWidth, firstRowOfGroup);
            if (mightContainSubItems())
            {
                juce::Graphics::ScopedSaveState ss (g);
                g.setOrigin (depth * indentWidth, 0);
                auto* content = dynamic_cast<CustomTreeView::ContentComponent*> (ownerView->getViewport()->getViewedComponent());
                if (g.reduceClipRegion (0, 0, indentWidth, h))
                    paintOpenCloseButton (g, indentWidth, h, content != nullptr && content->buttonUnderMouse == this);
            }
        }
    }
    if (isOpen())
    {
        const auto clip = g.getClipBounds();
        for (auto* sub : subItems)
        {
            // Children are laid out in increasing y, so the loop stops at the first child below
            // the clip. Children entirely above the clip are skipped.
            const int relY = sub->y - y;
            if (relY >= clip.getBottom())
                break;
            if (relY + sub->totalHeight >= clip.getY())
            {
                juce::Graphics::ScopedSaveState ss (g);
                g.setOrigin (0, relY);
                if (g.reduceClipRegion (0, 0, width, sub->totalHeight))
                    sub->paintRecursively (g, width);
            }
        }
    }
}

//==============================================================================
CustomTreeView::CustomTreeView (const juce::String& name)
    : juce::Component (name)
{
    // The viewport shows a ContentComponent bound to this view. Every later dynamic_cast of
    // getViewedComponent relies on that.
    viewport = std::make_unique<TreeViewport>();
    viewport->setViewedComponent (new ContentComponent (*this));
    addAndMakeVisible (viewport.get());
    // Keyboard focus lets keyPressed drive navigation.
    setWantsKeyboardFocus (true);
}

CustomTreeView::~CustomTreeView()
{
    // Items are detached first so they no longer point at this view. Row records are cleared while
    // the content that parents their components still exists, before the viewport goes.
    if (rootItem != nullptr)
        rootItem->setOwnerView (nullptr);
    insertPointHighlight.reset();
    targetGroupHighlight.reset();
    if (auto* content = dynamic_cast<ContentComponent*> (viewport->getViewedComponent()))
        content->clearRows();
    viewport.reset();
}

CustomViewport* CustomTreeView::getViewport() const noexcept
{
    return viewport.get();
}

juce::Component* CustomTreeView::getInsertPointHighlight() const noexcept
{
    return insertPointHighlight.get();
}

juce::Component* CustomTreeView::getTargetGroupHighlight() const noexcept
{
    return targetGroupHighlight.get();
}

CustomTreeViewItem* CustomTreeView::getDraggedItem() const noexcept
{
    // Returns the item that last began a drag from this tree, or null.
    auto* content = dynamic_cast<ContentComponent*> (viewport->getViewedComponent());
    return content != nullptr ? content->draggedItem : nullptr;
}

bool CustomTreeView::treeHasFocus() const
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // True when this tree or any of its descendants has focus. The unfocused selection tint
    // depends on it.
    return focused != nullptr && (focused == this || isParentOf (focused));
}

void CustomTreeView::setRootItem (CustomTreeViewItem* newRootItem)
{
    if (rootItem == newRootItem)
        return;
    // A root that is still attached to another view is first removed from it, so one tree is never
    // owned by two views.
    if (newRootItem != nullptr && newRootItem->ownerView != nullptr && newRootItem->ownerView != this)
        newRootItem->ownerView->setRootItem (nullptr);
    if (rootItem != nullptr)
        rootItem->setOwnerView (nullptr);
    if (auto* content = dynamic_cast<ContentComponent*> (viewport->getViewedComponent()))
    {
        // Row records and cached pointers refer to the old tree and must go before the root
        // changes.
        content->clearRows();
        content->buttonUnderMouse = content->draggedItem = nullptr;
    }
    rootItem = newRootItem;
    if (newRootItem != nullptr)
        newRootItem->setOwnerView (this);
    needsRecalculating = true;
    recalculateIfNeeded();
    // Closing and then reopening forces itemOpennessChanged (true), so a root that will show open
    // fills in its children. A hidden root must be open, or nothing would show.
    if (rootItem != nullptr && (defaultOpenness || ! rootItemVisible))
    {
        rootItem->setOpen (false);
        rootItem->setOpen (true);
    }
}

void CustomTreeView::setRootItemVisible (bool shouldBeVisible)
{
    rootItemVisible = shouldBeVisible;
    // Same close-then-open step as setRootItem, since hiding the root requires it to be open.
    if (rootItem != nullptr && (defaultOpenness || ! rootItemVisible))
    {
        rootItem->setOpen (false);
        rootItem->setOpen (true);
    }
    itemsChanged();
}

void CustomTreeView::setDefaultOpenness (bool isOpenByDefault)
{
    if (defaultOpenness != isOpenByDefault)
    {
        defaultOpenness = isOpenByDefault;
        itemsChanged();
    }
}

void CustomTreeView::setOpenCloseButtonsVisible (bool shouldBeVisible)
{
    if (openCloseButtonsVisible != shouldBeVisible)
    {
        openCloseButtonsVisible = shouldBeVisible;
        itemsChanged();
    }
}

void CustomTreeView::clearSelectedItems()
{
    if (rootItem != nullptr)
        rootItem->deselectAllRecursively (nullptr);
}

int CustomTreeView::getNumSelectedItems (int maximumDepth) const noexcept
{
    // With -1 the count covers the whole tree.
    return rootItem != nullptr ? rootItem->countSelectedItemsRecursively (maximumDepth) : 0;
}

CustomTreeViewItem* CustomTreeView::getSelectedItem (int index) const noexcept
{
    return rootItem != nullptr ? rootItem->getSelectedItemWithIndex (index) : nullptr;
}

int CustomTreeView::getNumRowsInTree() const
{
    // A hidden root's own row is not counted.
    return rootItem != nullptr ? rootItem->getNumRows() - (rootItemVisible ? 0 : 1) : 0;
}

CustomTreeViewItem* CustomTreeView::getItemOnRow (int index) const
{
    // Row numbers skip a hidden root, so they are shifted by one before the tree lookup.
    if (! rootItemVisible)
        ++index;
    if (rootItem != nullptr && index >= 0)
        return rootItem->getItemOnRow (index);
    return nullptr;
}

CustomTreeViewItem* CustomTreeView::getItemAt (int y) const
{
    auto* content = static_cast<ContentComponent*> (viewport->getViewedComponent());
    // Converts from tree coordinates to content coordinates, which takes the scroll offset into
    // account.
    return content->findItemAt (content->getLocalPoint (this, juce::Point<int> (0, y)).y);
}

// Scrolls the least distance needed. Example: view height 200 at top 100, item at y 290 with
// height 24 → bottom 314 > 300, so the new top is 114. A hidden item is replaced by the closed
// ancestor that stands for it.
void CustomTreeView::scrollToKeepItemVisible (CustomTreeViewItem* item)
{
    if (item == nullptr || item->ownerView != this)
        return;
    recalculateIfNeeded();
    item = item->getDeepestOpenParentItem();
    const int y = item->y;
    const int viewTop = viewport->getViewPositionY();
    if (y < viewTop)
        viewport->setViewPosition (viewport->getViewPositionX(), y);
    else if (y + item->itemHeight > viewTop + viewport->getViewHeight())
        viewport->setViewPosition (viewport->getViewPositionX(), (y + item->itemHeight) - viewport->getViewHeight());
}

// Whenever the row is not fully visible, scrolls so that it sits at the top of the view.
void CustomTreeView::keepItemVisible (CustomTreeViewItem* item)
{
    if (item == nullptr || item->ownerView != this)
        return;
    recalculateIfNeeded();
    item = item->getDeepestOpenParentItem();
    const int y = item->y;
    const int viewTop = viewport->getViewPositionY();
    if (y < viewTop || y + item->itemHeight > viewTop + viewport->getViewHeight())
        viewport->setViewPosition (viewport->getViewPositionX(), y);
}

// Cheap enough to call on every change. The work is deferred to recalculateIfNeeded, through the
// async update or a direct call.
void CustomTreeView::itemsChanged() noexcept
{
    needsRecalculating = true;
    repaint();
    if (auto* content = dynamic_cast<ContentComponent*> (viewport->getViewedComponent()))
        content->triggerAsyncUpdate();
}

void CustomTreeView::recalculateIfNeeded()
{
    if (! needsRecalculating)
        return;
    needsRecalculating = false;
    auto* content = static_cast<ContentComponent*> (viewport->getViewedComponent());
    const juce::ScopedLock sl (nodeAlterationLock);
    if (rootItem != nullptr)
        rootItem->updatePositions (rootItemVisible ? 0 : -rootItem->getItemHeight());
    content->updateComponents();
    // The content is at least as wide as the viewport's visible area. Its height leaves out a
    // hidden root's row.
    if (rootItem != nullptr)
        content->setSize (juce::jmax (viewport->getMaximumVisibleWidth(), rootItem->totalWidth),
                          rootItem->totalHeight - (rootItemVisible ? 0 : rootItem->itemHeight));
    else
        content->setSize (0, 0);
    needsRecalculating = false; // the resize above reports the change it made itself
}

void CustomTreeView::resized()
{
    viewport->setBounds (getLocalBounds());
    itemsChanged();
    // Recalculates right away so the layout fits the new size at once rather than on the async
    // update.
    recalculateIfNeeded();
}

void CustomTreeView::colourChanged()
{
    // The view is opaque only when the tree background colour is fully opaque.
    setOpaque (findColour (juce::TreeView::backgroundColourId).isOpaque());
    repaint();
}

void CustomTreeView::enablementChanged()
{
    repaint();
}

// Clamps the target row and then steps further in the same direction past unselectable rows,
// stopping at the edge. With no selection the start row is 0, so Down selects row 1.
void CustomTreeView::moveSelectedRow (int delta)
{
    const int numRows = getNumRowsInTree();
    if (numRows <= 0)
        return;
    int row = 0;
    if (auto* first = getSelectedItem (0))
        row = first->getRowNumberInTree();
    row = juce::jlimit (0, numRows - 1, row + delta);
    for (;;)
    {
        auto* item = getItemOnRow (row);
        if (item == nullptr)
            return;
        if (item->canBeSelected())
        {
            item->setSelected (true, true);
            scrollToKeepItemVisible (item);
            return;
        }
        // At the first or last row, next equals row, so the search ends without selecting
        // anything.
        const int next = juce::jlimit (0, numRows - 1, row + (delta < 0 ? -1 : 1));
        if (next == row)
            return;
        row = next;
    }
}

// Left closes an open item. Otherwise it moves the selection to the parent, but never onto a
// hidden root.
void CustomTreeView::moveOutOfSelectedItem()
{
    if (auto* first = getSelectedItem (0))
    {
        if (first->isOpen())
            first->setOpen (false);
        else
        {
            auto* parent = first->parentItem;
            if (parent != nullptr && (rootItemVisible || parent != rootItem))
            {
                parent->setSelected (true, true);
                scrollToKeepItemVisible (parent);
            }
        }
    }
}

// Right opens a closed item that may have children. Otherwise it moves down one row.
void CustomTreeView::moveIntoSelectedItem()
{
    if (auto* first = getSelectedItem (0))
    {
        if (first->isOpen() || ! first->mightContainSubItems())
            moveSelectedRow (1);
        else
            first->setOpen (true);
    }
}

void CustomTreeView::toggleOpenSelectedItem()
{
    if (auto* first = getSelectedItem (0))
        if (first->mightContainSubItems())
            first->setOpen (! first->isOpen());
}

bool CustomTreeView::keyPressed (const juce::KeyPress& key)
{
    if (rootItem == nullptr)
        return false;
    const auto mods = key.getModifiers();
    // Navigation keys work only with no Shift, Ctrl, Alt or Cmd held.
    const bool plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());
    const auto code = key.getKeyCode();
    if (plain)
    {
        if (code == juce::KeyPress::upKey) { moveSelectedRow (-1); return true; }
        if (code == juce::KeyPress::downKey) { moveSelectedRow (1); return true; }
        // Home and End pass deltas far beyond any row count, which moveSelectedRow clamps to the
        // first and last rows.
        if (code == juce::KeyPress::homeKey) { moveSelectedRow (-0x3fffffff); return true; }
        if (code == juce::KeyPress::endKey) { moveSelectedRow (0x3fffffff); return true; }
        if (code == juce::KeyPress::pageUpKey) { moveSelectedRow (-10); return true; }
        if (code == juce::KeyPress::pageDownKey) { moveSelectedRow (10); return true; }
        if (code == juce::KeyPress::returnKey) { toggleOpenSelectedItem(); return true; }
        if (code == juce::KeyPress::leftKey) { moveOutOfSelectedItem(); return true; }
        if (code == juce::KeyPress::rightKey) { moveIntoSelectedItem(); return true; }
    }
    // Delete and Backspace are consumed whatever modifiers are held, even when nothing is
    // selected.
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        if (auto* first = getSelectedItem (0))
            first->deleteKeyPressed();
        return true;
    }
    if (mods.isCtrlDown() || mods.isCommandDown())
    {
        if (code == juce::KeyPress::pageUpKey) { moveSelectedRow (-40); return true; }
        if (code == juce::KeyPress::pageDownKey) { moveSelectedRow (40); return true; }
    }
    return false;
}

//==============================================================================
CustomTreeView::DragSource CustomTreeView::classifySource (const SourceDetails& details) const
{
    // Drags started by this tree's own mouseDrag carry the tree as their source. Drags from one of
    // the parent viewer's drop-source tables count as table drags, and anything else as other.
    if (details.sourceComponent.get() == this)
        return DragSource::tree;
    if (auto* viewer = dynamic_cast<TreeViewerLink*> (getParentComponent()))
        for (auto* table : viewer->getDropSourceTables())
            if (table != nullptr && details.sourceComponent.get() == table)
                return DragSource::table;
    return DragSource::other;
}

// Works out where a drop would land. External drops only target the item under the pointer.
// Internal drops resolve to "into the item", "as its first child" or "as a sibling before or
// after", with insertIndex counted in the returned parent's children.
CustomTreeView::InsertPoint CustomTreeView::computeInsertPoint (const juce::StringArray& files, const SourceDetails& details,
                                                                bool internal) const
{
    InsertPoint p;
    p.pos = details.localPosition;
    p.isInternal = internal;
    p.item = getItemAt (p.pos.y);
    if (p.item == nullptr)
    {
        p.invalid = true;
        return p;
    }
    if (! internal)
    {
        if (auto* link = dynamic_cast<TreeItemLink*> (p.item))
            if (link->isNoDrop() && ! link->isDeviceRootItem())
                p.invalid = true;
        return p;
    }

    auto* item = p.item;
    auto itemPos = item->getItemPosition (true);
    p.insertIndex = item->getIndexInParent();
    const int mouseY = p.pos.y;
    // From here p.pos.y becomes the highlight's y, while mouseY keeps the pointer; p.pos.x still
    // holds the pointer's x.
    p.pos.y = itemPos.getY();
    const int h = item->getItemHeight();
    const bool fileDrag = ! files.isEmpty();
    auto* dragged = fileDrag ? nullptr : dynamic_cast<TreeItemLink*> (getDraggedItem());
    auto* under = dynamic_cast<TreeItemLink*> (item);
    const int underDepth = under != nullptr ? under->getStoredDepth() : -1;
    const bool interested = fileDrag ? item->isInterestedInFileDrag (files) : item->isInterestedInDragSource (details);

    if (interested)
    {
        // The middle half of the row means a drop into the item. With h 24 the band is top+6 < y <
        // top+18. The insertion goes after the existing children.
        if (itemPos.getY() + h / 4 < mouseY && mouseY < itemPos.getY() + h - h / 4)
        {
            if (item->isOpen())
                p.insertIndex = item->getNumSubItems();
            else if (under != nullptr)
                p.insertIndex = juce::jmax (0, under->countChildrenForDrop());
            else
            {
                // Opening and closing again each runs treeHasChanged and itemOpennessChanged
                // around the child count.
                item->setOpen (true);
                p.insertIndex = item->getNumSubItems();
                item->setOpen (false);
            }
            p.pos = { itemPos.getX() + indentSize, itemPos.getY() + itemPos.getHeight() };
            p.dropInto = true;
            return p;
        }
        // For this browse type and depth the item takes no sibling or first-child drops, only the
        // into-item case above.
        if (under != nullptr && under->getBrowseType() == 2 && underDepth == 2)
        {
            p.invalid = true;
            return p;
        }
        // An item with children whose lower quarter is hit (the middle band is already handled)
        // takes the drop as its first child. With h 24 that is the bottom 6 pixels.
        if (item->getNumSubItems() > 0 && mouseY > itemPos.getY() + h / 2)
        {
            p.insertIndex = 0;
            p.pos = { itemPos.getX() + indentSize, itemPos.getY() + h };
            p.firstChild = true;
            return p;
        }
    }
    if (under != nullptr && under->getBrowseType() == 2 && underDepth == 3)
    {
        p.invalid = true;
        return p;
    }
    // A drop in the lower half goes after the item. While the item is its parent's last child and
    // the pointer x is at or left of its indent, the target climbs to the parent. This lets a drag
    // left of the last child insert after the parent, at most up to the root's direct children.
    if (mouseY > itemPos.getY() + itemPos.getHeight() / 2)
    {
        p.pos.y += h;
        while (item->isLastOfSiblings() && item->getParentItem() != nullptr
               && item->getParentItem()->getParentItem() != nullptr && p.pos.x <= itemPos.getX())
        {
            item = item->getParentItem();
            itemPos = item->getItemPosition (true);
            p.insertIndex = item->getIndexInParent();
        }
        ++p.insertIndex;
    }
    p.pos.x = itemPos.getX();
    // The drop target becomes the parent, and insertIndex counts positions among the parent's
    // children.
    p.item = item->getParentItem();
    // Reordering at the same depth: a drop directly before or after the dragged item is marked
    // invalid. Indices past it shift down one for its removal. Example: dragged index 2, insert 5
    // → 4; insert 3 → invalid.
    if (! fileDrag && dragged != nullptr && dragged->getStoredDepth() == underDepth)
    {
        const int draggedIndex = getDraggedItem()->getIndexInParent();
        if (draggedIndex == p.insertIndex || draggedIndex == p.insertIndex - 1)
            p.invalid = true;
        if (p.insertIndex > draggedIndex)
            --p.insertIndex;
    }
    return p;
}

void CustomTreeView::handleDrag (const juce::StringArray& files, const SourceDetails& details)
{
    // Active only for the tree named "CollectionTree" sitting inside a TreeViewerLink parent.
    if (getName() != "CollectionTree" || dynamic_cast<TreeViewerLink*> (getParentComponent()) == nullptr)
        return;
    // File drags use the internal positioning rules, the same as drags within the tree.
    const auto source = ! files.isEmpty() ? DragSource::tree : classifySource (details);
    if (source == DragSource::other)
        return;
    const auto local = details.localPosition;
    const bool scrolled = viewport->autoScroll (local.x, local.y, 30, 50);
    const bool internal = source == DragSource::tree;
    const auto point = computeInsertPoint (files, details, internal);
    // An internal drag that isn't currently over the tree clears the highlight.
    if (point.invalid || point.item == nullptr || (internal && ! isDragOver))
    {
        hideDragHighlight();
        return;
    }
    // Skips the update when nothing moved and no scrolling happened. Internal into-item and
    // first-child targets are always refreshed.
    if (! scrolled && insertPointHighlight != nullptr && insertPointHighlight->lastItem == point.item
        && insertPointHighlight->lastIndex == point.insertIndex && ! (internal && (point.dropInto || point.firstChild)))
        return;
    const bool interested = ! files.isEmpty() ? point.item->isInterestedInFileDrag (files)
                                              : point.item->isInterestedInDragSource (details);
    if (interested)
        showDragHighlight (point);
    else
        hideDragHighlight();
}

// Recomputes the insert point from the final drop position, then hands it to the target item. A
// target with no parent, as when a visible root is itself the sibling target, falls back to the
// root.
void CustomTreeView::handleDrop (const juce::StringArray& files, const SourceDetails& details)
{
    hideDragHighlight();
    if (getName() != "CollectionTree" || dynamic_cast<TreeViewerLink*> (getParentComponent()) == nullptr)
        return;
    const auto source = ! files.isEmpty() ? DragSource::tree : classifySource (details);
    if (source == DragSource::other)
        return;
    auto point = computeInsertPoint (files, details, source == DragSource::tree);
    if (point.invalid)
        return;
    if (point.item == nullptr)
        point.item = rootItem;
    if (point.item == nullptr)
        return;
    if (! files.isEmpty())
    {
        if (point.item->isInterestedInFileDrag (files))
            point.item->filesDropped (files, point.insertIndex);
    }
    else if (point.item->isInterestedInDragSource (details))
        point.item->itemDropped (details, point.insertIndex);
}

void CustomTreeView::showDragHighlight (const InsertPoint& point)
{
    // Keeps drag events coming every 100 ms while the pointer rests, so edge autoscrolling
    // continues.
    beginDragAutoRepeat (100);
    MouseManager::getInstance()->setCursor (juce::MouseCursor::NormalCursor);
    if (insertPointHighlight == nullptr)
    {
        // Both highlights are created lazily as children of the tree itself, so they are placed in
        // tree coordinates from getItemPosition (true).
        insertPointHighlight = std::make_unique<InsertPointHighlight>();
        targetGroupHighlight = std::make_unique<TargetGroupHighlight>();
        addAndMakeVisible (insertPointHighlight.get());
        addAndMakeVisible (targetGroupHighlight.get());
    }
    insertPointHighlight->lastItem = point.item;
    insertPointHighlight->lastIndex = point.insertIndex;
    // The line is centred on the insert y and runs from the insert x to the right edge of the
    // view.
    const int offset = insertPointHighlight->getHeight() / 2;
    insertPointHighlight->setBounds (point.pos.x - offset, point.pos.y - offset,
                                     viewport->getViewWidth() - (point.pos.x - offset), insertPointHighlight->getHeight());

    auto box = point.item->getItemPosition (true).withHeight (point.item->getItemHeight());
    // Boxes around the root's direct children are widened 22 pixels to the left.
    if (point.item->getParentItem() != nullptr && point.item->getParentItem() == rootItem)
        box = box.withX (box.getX() - 22).withWidth (box.getWidth() + 22);
    targetGroupHighlight->setBounds (box);

    // Only one highlight is shown: the box for external drops or drops into an item, the line
    // otherwise.
    const bool showBox = ! point.isInternal || point.dropInto;
    targetGroupHighlight->setVisible (showBox);
    insertPointHighlight->setVisible (! showBox);
}

void CustomTreeView::hideDragHighlight()
{
    // Destroying the highlights also discards lastItem and lastIndex, so the next handleDrag
    // always redraws.
    insertPointHighlight.reset();
    targetGroupHighlight.reset();
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    // While a drag is over the tree, shows the no-drop skin cursor, or no cursor at all if the
    // image fails to load.
    if (mouse.isDragging() && getScreenBounds().contains (mouse.getScreenPosition().roundToInt()))
    {
        const auto image = loadSkinImage ("p2141_disable_1nrm.png");
        MouseManager::getInstance()->setCursor (image.isValid() ? juce::MouseCursor (image, 0, 0)
                                                                : juce::MouseCursor (juce::MouseCursor::NoCursor));
    }
    else
        MouseManager::getInstance()->setCursor (juce::MouseCursor::NormalCursor);
}

// Every file drag is accepted here; the real filtering happens in handleDrag and handleDrop.
bool CustomTreeView::isInterestedInFileDrag (const juce::StringArray&) { return true; }

void CustomTreeView::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    // The over-tree flag is set before the first move is handled, since handleDrag reads it.
    isDragOver = true;
    fileDragMove (files, x, y);
}

void CustomTreeView::fileDragMove (const juce::StringArray& files, int x, int y)
{
    // File drags are wrapped as SourceDetails with an empty description, the tree as source and
    // the pointer position.
    handleDrag (files, SourceDetails ({}, this, { x, y }));
}

void CustomTreeView::fileDragExit (const juce::StringArray&)
{
    isDragOver = false;
    hideDragHighlight();
}

void CustomTreeView::filesDropped (const juce::StringArray& files, int x, int y)
{
    // The flag is cleared before the drop is handled.
    isDragOver = false;
    handleDrop (files, SourceDetails ({}, this, { x, y }));
}

bool CustomTreeView::isInterestedInDragSource (const SourceDetails&) { return true; }

void CustomTreeView::itemDragEnter (const SourceDetails& details)
{
    // Same entry path as file drags: set the flag, then treat the entry as a move.
    isDragOver = true;
    itemDragMove (details);
}

void CustomTreeView::itemDragMove (const SourceDetails& details)
{
    handleDrag ({}, details);
}

void CustomTreeView::itemDragExit (const SourceDetails&)
{
    isDragOver = false;
    hideDragHighlight();
}

void CustomTreeView::itemDropped (const SourceDetails& details)
{
    // The flag is cleared before handleDrop delivers the drop.
    isDragOver = false;
    handleDrop ({}, details);
}
}
