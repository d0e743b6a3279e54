/*
 * Builds the gallery's sample widgets and fills them with fixed content. The table and list models
 * draw their rows as plain text. The tree items record what is dropped on them. The tree viewer
 * builds a small fixed hierarchy under a hidden root, and the menu sample draws a popup menu
 * straight through the look and feel. The Gallery constructor fills every widget, selects table
 * rows 3 to 5 and list row 2, and places the children at fixed bounds in a 900 by 460 area, which
 * the screenshot test reads pixel by pixel.
 */
#include "ui/toolkit/tests/Gallery.h"

#include "ui/toolkit/SkinImages.h"

namespace guitest
{
// A selected row draws the skin's list cursor image, stretched over the whole row; if that image
// is not valid, nothing is drawn for the row.
void SampleTableModel::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected)
{
    if (selected)
    {
        const auto cursor = loadSkinImage ("p2205_listoncursor.png");
        if (cursor.isValid())
            g.drawImage (cursor, 0, 0, width, height, 0, 0, cursor.getWidth(), cursor.getHeight());
        return;
    }
    // Unselected rows alternate between two fills by row parity, and odd rows take the first
    // colour.
    g.fillAll ((row & 1) ? juce::Colour (0xff16181c) : juce::Colour (0xff1a1c20));
}

void SampleTableModel::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    g.setColour (juce::Colour (0xffe8e8e8));
    g.setFont (12.0f);
    // Column 1 shows "Row n". Every other column shows a title number from row * 7 % 101, so row
    // 20 reads "Title 39" (140 % 101). The last argument lets text that does not fit be cut with
    // an ellipsis.
    g.drawText (columnId == 1 ? "Row " + juce::String (row) : "Title " + juce::String (row * 7 % 101), 4, 0, width - 8,
                height, juce::Justification::centredLeft, true);
}

juce::var SampleTableModel::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    // A SparseSet keeps its rows in ascending order, so dragged rows 7, 3 and 4 become
    // "tracks:3,4,7".
    juce::StringArray parts;
    for (int i = 0; i < rows.size(); ++i)
        parts.add (juce::String (rows[i]));
    return "tracks:" + parts.joinIntoString (",");
}

void SampleListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    g.fillAll (selected ? juce::Colour (0xff3fa9f5) : juce::Colour (0xff1a1c20));
    g.setColour (juce::Colour (0xffe8e8e8));
    g.setFont (12.0f);
    g.drawText ("Item " + juce::String (row), 4, 0, width - 8, height, juce::Justification::centredLeft, true);
}

void SampleTreeItem::paintItem (juce::Graphics& g, int width, int height)
{
    g.setColour (juce::Colour (0xffe8e8e8));
    g.setFont (12.0f);
    g.drawText (name, 4, 0, width - 8, height, juce::Justification::centredLeft, true);
}

void SampleTreeItem::itemDropped (const juce::DragAndDropTarget::SourceDetails& d, int insertIndex)
{
    // Keeps the drop's description and index and counts the drop, so a test can check what arrived
    // and where.
    lastDescription = d.description;
    lastInsertIndex = insertIndex;
    ++drops;
}

SampleTreeItem* SampleTreeItem::add (const juce::String& childName, bool folder)
{
    // The child's stored depth is its parent's plus one, so children of the root (depth -1) get
    // depth 0. addSubItem gives the child to the parent, which deletes it with itself.
    auto* child = new SampleTreeItem (childName, storedDepth + 1, folder);
    addSubItem (child);
    return child;
}

SampleTreeViewer::SampleTreeViewer()
{
    addAndMakeVisible (tree);
    // The root is hidden, so the top visible rows are Playlists, Collection and Tag Lists.
    tree.setRootItemVisible (false);
    tree.setMultiSelectEnabled (false);
    auto* playlists = root.add ("Playlists");
    playlists->add ("House", false);
    playlists->add ("Techno", false);
    auto* folder = playlists->add ("Folder");
    folder->add ("Inner", false);
    // Only Playlists starts open; Folder and Tag Lists start closed.
    playlists->setOpen (true);
    root.add ("Collection", false);
    auto* tags = root.add ("Tag Lists");
    tags->add ("Warm-up", false);
    tree.setRootItem (&root);
}

SampleTreeViewer::~SampleTreeViewer()
{
    // The root member is declared after the tree, so it is destroyed first; the tree must let go
    // of it here, before that happens.
    tree.setRootItem (nullptr);
}

void MenuSample::paint (juce::Graphics& g)
{
    // Draws five fixed rows: a highlighted item, a separator, a ticked item, an item with a
    // submenu and a disabled item. The look and feel's own popup menu drawing does the work.
    auto& lf = getLookAndFeel();
    lf.drawPopupMenuBackground (g, getWidth(), getHeight());
    struct Row { const char* text; bool separator, active, highlighted, ticked, sub; };
    const Row rows[] = { { "Open", false, true, true, false, false }, { "", true, true, false, false, false },
                         { "Shuffle", false, true, false, true, false }, { "Send to", false, true, false, false, true },
                         { "Disabled", false, false, false, false, false } };
    int y = 2;
    for (const auto& r : rows)
    {
        // Separators take 11 pixels and items 22. Starting at y = 2, the rows end at 2 + 22 + 11 +
        // 22 + 22 + 22 = 101.
        const int h = r.separator ? 11 : 22;
        // Saving the state on each pass undoes that row's setOrigin, so each row draws at 0,0 of
        // its own rectangle and the offsets do not add up.
        juce::Graphics::ScopedSaveState ss (g);
        g.setOrigin (0, y);
        lf.drawPopupMenuItem (g, { 0, 0, getWidth(), h }, r.separator, r.active, r.highlighted, r.ticked, r.sub, r.text,
                              {}, nullptr, nullptr);
        y += h;
    }
}

Gallery::Gallery()
{
    // The look is set on the gallery itself; children without their own look use it.
    setLookAndFeel (browse::BrowseLookAndFeel::getInstance());
    table.getHeader().addColumn ("Track", 1, 120);
    table.getHeader().addColumn ("Title", 2, 160);
    table.getHeader().addColumn ("Artist", 3, 120);
    // Title (id 2) is the ascending sort column, and the screenshot test looks for the sort arrow
    // and underline there.
    table.getHeader().setSortColumnId (2, true);
    table.setRowHeight (22);
    table.setMultipleSelectionEnabled (true);
    table.updateContent();
    list.setRowHeight (20);
    list.setMultipleSelectionEnabled (true);
    list.updateContent();
    genreCombo.addItemList ({ "Rock", "Roots", "House" }, 1);
    genreCombo.setSelectedId (3, true);
    plainCombo.addItemList ({ "First", "Second" }, 1);
    plainCombo.setSelectedId (1, true);
    label.setEditable (true);
    tick.setToggleState (true, juce::dontSendNotification);
    // The table is the tree viewer's only drop source table.
    treeViewer.tables = { &table };
    for (auto* c : std::initializer_list<juce::Component*> { &table, &list, &treeViewer, &genreCombo, &plainCombo, &label, &tick, &menu })
        addAndMakeVisible (c);
    setSize (900, 460);
    // The selection is made after the size and content are set. The screenshot test expects rows 3
    // to 5 to show the cursor image and rows 2 and 6 not to.
    table.selectRangeOfRows (3, 5, true);
    list.selectRow (2, true);
}

Gallery::~Gallery()
{
    // Clears any look the children hold before the gallery's own, so no child keeps pointing at a
    // look after the gallery is gone.
    for (auto* c : getChildren())
        c->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void Gallery::resized()
{
    table.setBounds (10, 10, 420, 300);
    list.setBounds (440, 10, 160, 200);
    treeViewer.setBounds (610, 10, 280, 300);
    genreCombo.setBounds (10, 320, 160, 22);
    plainCombo.setBounds (180, 320, 160, 22);
    label.setBounds (350, 320, 160, 22);
    tick.setBounds (520, 320, 20, 20);
    menu.setBounds (10, 350, 200, 100);
}
}
