#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/*  What the toolkit's table and tree need of the browser that is built on them. The browser's
    track list viewer, tree viewer and tree items implement these; the toolkit finds them by
    type on its parent component or items and asks nothing else of the browser. */
namespace browse
{
class CustomTableListBox;

/** The track list viewer that holds a table (its parent component). */
class ListViewerLink
{
public:
    virtual ~ListViewerLink() = default;
    /** 1 collection, 2 device, 3 iTunes, 4 library XML file, 5 explorer folder. */
    virtual int getBrowseType() const = 0;
    /** 0 all tracks, 1 folder, 2 playlist, 3 tag list, 4 a fourth list kind, 5 history. */
    virtual int getListAttribute() const = 0;
    /** Stores the order in which the rows are shown as the list's track order. */
    virtual void saveTrackOrder() = 0;
    /** Rows firstRow up to endRow (exclusive) are held by row components. */
    virtual void visibleRowsChanged (int firstRow, int endRow) = 0;
};

/** The browse tree's viewer, parent of the tree named "CollectionTree": the tables whose rows
    may be dropped onto the tree (main, tag list, the four palettes, related tracks). */
class TreeViewerLink
{
public:
    virtual ~TreeViewerLink() = default;
    virtual std::vector<CustomTableListBox*> getDropSourceTables() = 0;
};

/** A browse tree item as the tree's drop targeting sees it. */
class TreeItemLink
{
public:
    virtual ~TreeItemLink() = default;
    /** 2 for a device item. */
    virtual int getBrowseType() const = 0;
    virtual int getListAttribute() const = 0;
    /** Depth below its root category (children: parent's depth + 1). */
    virtual int getStoredDepth() const = 0;
    /** A track drop onto the item is refused. */
    virtual bool isNoDrop() const = 0;
    /** A device item with list attribute 0 and stored depth 2. */
    virtual bool isDeviceRootItem() const { return getBrowseType() == 2 && getListAttribute() == 0 && getStoredDepth() == 2; }
    /** The insert index of a drop into the closed item; never below 0. */
    virtual int countChildrenForDrop() const = 0;
};
}
