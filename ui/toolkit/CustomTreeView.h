#pragma once
#include "ui/toolkit/CustomViewport.h"

namespace browse
{
class CustomTreeView;

/*  An item of a CustomTreeView: owned by its parent, open or closed, selected or not. Rows of
    top-level items (children of the root) are 38 pixels high, all others 24. The base draws
    the skinned open/close buttons; subclasses draw their own row content and decide what a
    drop means. Message thread. */
class CustomTreeViewItem
{
public:
    CustomTreeViewItem();
    virtual ~CustomTreeViewItem();

    virtual bool mightContainSubItems() = 0;
    virtual juce::String getUniqueName() const { return {}; }
    virtual void itemOpennessChanged (bool isNowOpen) {}
    virtual int getItemWidth() const { return -1; }
    virtual int getItemHeight() const;
    virtual bool canBeSelected() const { return true; }
    virtual std::unique_ptr<juce::Component> createItemComponent() { return nullptr; }
    virtual void paintItem (juce::Graphics&, int width, int height) {}
    virtual void paintOpenCloseButton (juce::Graphics&, int width, int height, bool isMouseOver);
    virtual void paintHorizontalConnectingLine (juce::Graphics&, const juce::Line<float>& line);
    virtual void paintVerticalConnectingLine (juce::Graphics&, const juce::Line<float>& line);
    virtual void itemClicked (const juce::MouseEvent&) {}
    virtual void itemDoubleClicked (const juce::MouseEvent&);
    virtual void itemSelectionChanged (bool isNowSelected) {}
    virtual juce::String getTooltip() { return {}; }
    virtual juce::var getDragSourceDescription() { return {}; }
    virtual bool isInterestedInFileDrag (const juce::StringArray& files) { return false; }
    virtual void filesDropped (const juce::StringArray& files, int insertIndex) {}
    virtual bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails&) { return false; }
    virtual void itemDropped (const juce::DragAndDropTarget::SourceDetails&, int insertIndex) {}
    virtual void deleteKeyPressed() {}

    int getNumSubItems() const noexcept { return subItems.size(); }
    CustomTreeViewItem* getSubItem (int index) const noexcept { return subItems[index]; }
    void clearSubItems();
    void addSubItem (CustomTreeViewItem* newItem, int insertPosition = -1);
    void removeSubItem (int index, bool deleteItem = true);
    bool isOpen() const noexcept;
    void setOpen (bool shouldBeOpen);
    bool isSelected() const noexcept { return selected; }
    void setSelected (bool shouldBeSelected, bool deselectOtherItemsFirst, juce::NotificationType = juce::sendNotification);
    void deselectAllRecursively (CustomTreeViewItem* itemToIgnore);
    juce::Rectangle<int> getItemPosition (bool relativeToTreeViewTopLeft) const noexcept;
    void treeHasChanged() const noexcept;
    void repaintItem() const;
    bool areAllParentsOpen() const noexcept;
    int getIndexInParent() const noexcept;
    bool isLastOfSiblings() const noexcept;
    CustomTreeViewItem* getParentItem() const noexcept { return parentItem; }
    CustomTreeViewItem* getTopLevelItem() noexcept;
    int getRowNumberInTree() const noexcept;
    int getNumRows() const noexcept;
    CustomTreeViewItem* getItemOnRow (int index) noexcept;
    CustomTreeViewItem* findItemRecursively (int targetY) noexcept;
    CustomTreeViewItem* getNextVisibleItem (bool recurse) const noexcept;
    CustomTreeViewItem* getDeepestOpenParentItem() noexcept;
    int countSelectedItemsRecursively (int depth) const noexcept;
    CustomTreeViewItem* getSelectedItemWithIndex (int index) noexcept;
    int getIndentX() const noexcept;
    void updatePositions (int newY);
    CustomTreeView* getOwnerView() const noexcept { return ownerView; }
    int getY() const noexcept { return y; }
    int getItemHeightNow() const noexcept { return itemHeight; }
    int getTotalHeight() const noexcept { return totalHeight; }
    int getUid() const noexcept { return uid; }
    /** The number of ancestors (0 for the root). */
    int getNumAncestors() const noexcept;

private:
    friend class CustomTreeView;
    void setOwnerView (CustomTreeView* newOwner) noexcept;
    void paintRecursively (juce::Graphics&, int width);
    void paintGroupPanel (juce::Graphics&, int width, int depth, bool treeHasFocus);
    void paintTreeLines (juce::Graphics&, int depth, int indentWidth, bool firstRowOfGroup);
    CustomTreeViewItem* getGroupItem() noexcept;

    CustomTreeView* ownerView = nullptr;
    CustomTreeViewItem* parentItem = nullptr;
    juce::OwnedArray<CustomTreeViewItem> subItems;
    int y = 0, itemHeight = 0, totalHeight = 0, itemWidth = 0, totalWidth = 0;
    int uid;
    bool selected = false;
    enum class Openness { opennessDefault, opennessClosed, opennessOpen };
    Openness openness = Openness::opennessDefault;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomTreeViewItem)
};

/*  The system's tree: items in a viewport with a 22-pixel indent, skinned rows (groups of an
    open top-level item on a framed panel, image tree lines and buttons, an image bar for the
    selected row), selection on mouse release, Page keys by 10 rows (40 with Ctrl), Delete to
    the selected item, and the browse tree's drop targeting when it is named "CollectionTree"
    inside a tree viewer. The tree paints no background. Message thread. */
class CustomTreeView : public juce::Component,
                       public juce::SettableTooltipClient,
                       public juce::FileDragAndDropTarget,
                       public juce::DragAndDropTarget
{
public:
    explicit CustomTreeView (const juce::String& componentName = {});
    ~CustomTreeView() override;

    void setRootItem (CustomTreeViewItem* newRootItem);
    CustomTreeViewItem* getRootItem() const noexcept { return rootItem; }
    void setRootItemVisible (bool shouldBeVisible);
    bool isRootItemVisible() const noexcept { return rootItemVisible; }
    void setDefaultOpenness (bool isOpenByDefault);
    bool areItemsOpenByDefault() const noexcept { return defaultOpenness; }
    void setMultiSelectEnabled (bool canMultiSelect) { multiSelectEnabled = canMultiSelect; }
    bool isMultiSelectEnabled() const noexcept { return multiSelectEnabled; }
    void setOpenCloseButtonsVisible (bool shouldBeVisible);
    bool areOpenCloseButtonsVisible() const noexcept { return openCloseButtonsVisible; }
    CustomViewport* getViewport() const noexcept;
    int getIndentSize() const noexcept { return indentSize; }

    void clearSelectedItems();
    int getNumSelectedItems (int maximumDepthToSearchTo = -1) const noexcept;
    CustomTreeViewItem* getSelectedItem (int index) const noexcept;
    int getNumRowsInTree() const;
    CustomTreeViewItem* getItemOnRow (int index) const;
    CustomTreeViewItem* getItemAt (int yPosition) const;
    void scrollToKeepItemVisible (CustomTreeViewItem* item);
    void keepItemVisible (CustomTreeViewItem* item);
    void itemsChanged() noexcept;
    /** Recalculates positions now when they are stale. */
    void recalculateIfNeeded();
    /** True while a drag is over the tree. */
    bool isDragOverNow() const noexcept { return isDragOver; }
    /** The item at the press position of the last drag that started from the tree. */
    CustomTreeViewItem* getDraggedItem() const noexcept;
    /** The insertion line and target box while a drop position is shown. */
    juce::Component* getInsertPointHighlight() const noexcept;
    juce::Component* getTargetGroupHighlight() const noexcept;

    void paint (juce::Graphics&) override {}
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void colourChanged() override;
    void enablementChanged() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    bool shouldDrawDragImageWhenOver() override { return true; }

    /** Where a drag lands: the receiving item, the index among its sub-items, and how. */
    struct InsertPoint
    {
        juce::Point<int> pos;
        CustomTreeViewItem* item = nullptr;
        int insertIndex = 0;
        bool isInternal = false, invalid = false, dropInto = false, firstChild = false;
    };

    /** The insert point for a drag at the position in tree coordinates; internal for the
        tree's own items and files, list rules for rows from the browser's tables. */
    InsertPoint computeInsertPoint (const juce::StringArray& files, const SourceDetails& details, bool internal) const;

    class ContentComponent;
    class TreeViewport;
    class InsertPointHighlight;
    class TargetGroupHighlight;

private:
    friend class CustomTreeViewItem;
    enum class DragSource { tree, table, other };
    DragSource classifySource (const SourceDetails&) const;
    void handleDrag (const juce::StringArray& files, const SourceDetails&);
    void handleDrop (const juce::StringArray& files, const SourceDetails&);
    void showDragHighlight (const InsertPoint&);
    void hideDragHighlight();
    void moveSelectedRow (int delta);
    void moveOutOfSelectedItem();
    void moveIntoSelectedItem();
    void toggleOpenSelectedItem();
    bool treeHasFocus() const;

    std::unique_ptr<TreeViewport> viewport;
    juce::CriticalSection nodeAlterationLock;
    CustomTreeViewItem* rootItem = nullptr;
    std::unique_ptr<InsertPointHighlight> insertPointHighlight;
    std::unique_ptr<TargetGroupHighlight> targetGroupHighlight;
    int indentSize = 22;
    bool defaultOpenness = false, needsRecalculating = true, rootItemVisible = true, multiSelectEnabled = false,
         openCloseButtonsVisible = true, isDragOver = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomTreeView)
};
}
