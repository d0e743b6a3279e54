/*
 * Builds a menu as a list of items (plain, coloured, custom-component, sub-menu, separator and
 * section header) and turns it into a toolkit juce::PopupMenu each time it is shown. Copying
 * rebuilds every item and copies sub-menus recursively, while custom components are shared rather
 * than duplicated. toToolkitMenu maps each item across, splitting its text at "<end>" into label
 * and shortcut text and wrapping any custom component in a holder. show and showMenuAsync build
 * toolkit options and hand the converted menu over; when no item other than a separator exists,
 * show returns 0 and showMenuAsync calls back with 0 without opening anything.
 */
#include "ui/toolkit/CustomPopupMenu.h"

namespace
{
// Carries one of our custom items inside the toolkit's menu window.
class CustomItemHolder : public juce::PopupMenu::CustomComponent
{
public:
    // Passes the item's auto-trigger flag to the toolkit base; the reference-counted pointer keeps
    // the content alive for as long as this holder exists.
    explicit CustomItemHolder (CustomPopupMenu::CustomComponent* c)
        : juce::PopupMenu::CustomComponent (c->isTriggeredAutomatically()), content (c)
    {
        addAndMakeVisible (content.get());
    }

    ~CustomItemHolder() override
    {
        // Detaches the shared content before the holder's reference is released, so the content is
        // not left as a child of a holder being destroyed.
        removeChildComponent (content.get());
    }

    void getIdealSize (int& w, int& h) override { content->getIdealSize (w, h); }
    void resized() override { content->setBounds (getLocalBounds()); }
    // The toolkit's highlight state is read on every paint and pushed to the content, which
    // repaints only when the state actually changes.
    void paint (juce::Graphics&) override { content->setHighlighted (isItemHighlighted()); }

private:
    juce::ReferenceCountedObjectPtr<CustomPopupMenu::CustomComponent> content;
};

// Label part of an item's text. For example, "Copy<end> Ctrl+C" gives "Copy" here and "Ctrl+C"
// from textAfterEnd; text without the marker keeps its full label and gets an empty shortcut.
juce::String textBeforeEnd (const juce::String& text)
{
    return text.contains ("<end>") ? text.upToFirstOccurrenceOf ("<end>", false, false) : text;
}

juce::String textAfterEnd (const juce::String& text)
{
    return text.contains ("<end>") ? text.fromFirstOccurrenceOf ("<end>", false, false).trim() : juce::String();
}
}

// The change check matters because CustomItemHolder::paint calls this on every paint; repainting
// unconditionally would schedule paint after paint.
void CustomPopupMenu::CustomComponent::setHighlighted (bool shouldBeHighlighted)
{
    if (isHighlighted != shouldBeHighlighted)
    {
        isHighlighted = shouldBeHighlighted;
        repaint();
    }
}

void CustomPopupMenu::HeaderItemComponent::paint (juce::Graphics& g)
{
    auto& lf = getLookAndFeel();
    g.setFont (lf.getPopupMenuFont().boldened());
    g.setColour (lf.findColour (juce::PopupMenu::headerTextColourId));
    // Text starts 12 px from the left, ends 4 px short of the right edge and sits bottom-left
    // within the top 80% of the height, on a single line.
    g.drawFittedText (getName(), 12, 0, getWidth() - 16, (int) ((float) getHeight() * 0.8f),
                      juce::Justification::bottomLeft, 1);
}

void CustomPopupMenu::HeaderItemComponent::getIdealSize (int& idealWidth, int& idealHeight)
{
    getLookAndFeel().getIdealPopupMenuItemSize (getName(), false, -1, idealWidth, idealHeight);
    // Pads the look-and-feel's size by half the height and a quarter of the width, so 100x20
    // becomes 125x30.
    idealHeight += idealHeight / 2;
    idealWidth += idealWidth / 4;
}

//==============================================================================
CustomPopupMenu::Options CustomPopupMenu::Options::withTargetComponent (juce::Component* target) const
{
    // Also captures the target's current screen bounds as the area, although showMenuAsync uses
    // the component itself whenever one is set.
    auto o = *this;
    o.targetComponent = target;
    if (target != nullptr)
        o.targetArea = target->getScreenBounds();
    return o;
}

CustomPopupMenu::Options CustomPopupMenu::Options::withTargetScreenArea (juce::Rectangle<int> area) const
{
    auto o = *this;
    o.targetArea = area;
    return o;
}

CustomPopupMenu::Options CustomPopupMenu::Options::withItemThatMustBeVisible (int itemId) const
{
    auto o = *this;
    o.itemThatMustBeVisible = itemId;
    return o;
}

CustomPopupMenu::Options CustomPopupMenu::Options::withMinimumWidth (int width) const
{
    auto o = *this;
    o.minimumWidth = width;
    return o;
}

CustomPopupMenu::Options CustomPopupMenu::Options::withMaximumNumColumns (int columns) const
{
    auto o = *this;
    o.maximumNumColumns = columns;
    return o;
}

CustomPopupMenu::Options CustomPopupMenu::Options::withStandardItemHeight (int height) const
{
    auto o = *this;
    o.standardItemHeight = height;
    return o;
}

//==============================================================================
CustomPopupMenu::CustomPopupMenu (const CustomPopupMenu& other)
{
    *this = other;
}

CustomPopupMenu& CustomPopupMenu::operator= (const CustomPopupMenu& other)
{
    if (this == &other)
        return *this;
    // Each source item is rebuilt field by field. Sub-menus get fresh copies so the two menus
    // never share one, while the custom component pointer is shared.
    items.clear();
    for (auto* item : other.items)
    {
        auto* copy = new Item();
        copy->itemId = item->itemId;
        copy->text = item->text;
        copy->textColour = item->textColour;
        copy->isActive = item->isActive;
        copy->isSeparator = item->isSeparator;
        copy->isTicked = item->isTicked;
        copy->usesColour = item->usesColour;
        copy->image = item->image;
        copy->customComponent = item->customComponent;
        if (item->subMenu != nullptr)
            copy->subMenu = std::make_unique<CustomPopupMenu> (*item->subMenu);
        items.add (copy);
    }
    lookAndFeel = other.lookAndFeel;
    return *this;
}

void CustomPopupMenu::addItem (int itemId, const juce::String& text, bool isActive, bool isTicked, const juce::Image& image)
{
    auto* item = new Item();
    item->itemId = itemId;
    item->text = text;
    // Black is only a default; it takes effect only when addColouredItem also sets usesColour.
    item->textColour = juce::Colours::black;
    item->isActive = isActive;
    item->isSeparator = false;
    item->isTicked = isTicked;
    item->image = image;
    items.add (item);
}

void CustomPopupMenu::addColouredItem (int itemId, const juce::String& text, juce::Colour colour, bool isActive, bool isTicked)
{
    // Relies on addItem appending, so getLast is the item just created.
    addItem (itemId, text, isActive, isTicked);
    items.getLast()->textColour = colour;
    items.getLast()->usesColour = true;
}

void CustomPopupMenu::addCustomItem (int itemId, CustomComponent* customComponent, const CustomPopupMenu* subMenu)
{
    auto* item = new Item();
    item->itemId = itemId;
    item->isSeparator = false;
    item->customComponent = customComponent;
    if (subMenu != nullptr)
        item->subMenu = std::make_unique<CustomPopupMenu> (*subMenu);
    items.add (item);
}

void CustomPopupMenu::addSubMenu (const juce::String& name, const CustomPopupMenu& subMenu, bool isActive,
                                  const juce::Image& image, bool isTicked, int itemId)
{
    auto* item = new Item();
    item->itemId = itemId;
    item->text = name;
    // An empty sub-menu with itemId 0 is greyed out even when isActive is true; a non-zero id
    // keeps it clickable.
    item->isActive = isActive && (itemId != 0 || subMenu.getNumItems() > 0);
    item->isSeparator = false;
    item->isTicked = isTicked;
    item->image = image;
    item->subMenu = std::make_unique<CustomPopupMenu> (subMenu);
    items.add (item);
}

void CustomPopupMenu::addSeparator()
{
    // Refuses a separator at the start or right after another separator. A trailing separator is
    // stored but skipped by toToolkitMenu.
    if (items.size() > 0 && ! items.getLast()->isSeparator)
        items.add (new Item());
}

void CustomPopupMenu::addSectionHeader (const juce::String& title)
{
    // Headers are custom items painted by HeaderItemComponent, and every one uses HEADER_ITEM_ID.
    addCustomItem (HEADER_ITEM_ID, new HeaderItemComponent (title));
}

int CustomPopupMenu::getNumItems() const noexcept
{
    // Separators are not counted, so a menu holding only separators counts as empty in show and
    // showMenuAsync.
    int n = 0;
    for (auto* item : items)
        n += item->isSeparator ? 0 : 1;
    return n;
}

juce::PopupMenu CustomPopupMenu::toToolkitMenu() const
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (lookAndFeel);
    for (int i = 0; i < items.size(); ++i)
    {
        const auto* item = items.getUnchecked (i);
        if (item->isSeparator)
        {
            // Drops a separator in the last position.
            if (i < items.size() - 1)
                menu.addSeparator();
            continue;
        }
        juce::PopupMenu::Item entry;
        entry.itemID = item->itemId;
        entry.text = textBeforeEnd (item->text);
        entry.shortcutKeyDescription = textAfterEnd (item->text);
        entry.isEnabled = item->isActive;
        entry.isTicked = item->isTicked;
        if (item->usesColour)
            entry.colour = item->textColour;
        if (item->image.isValid())
        {
            auto drawable = std::make_unique<juce::DrawableImage>();
            drawable->setImage (item->image);
            entry.image = std::move (drawable);
        }
        if (item->customComponent != nullptr)
            entry.customComponent = new CustomItemHolder (item->customComponent.get());
        if (item->subMenu != nullptr)
        {
            entry.subMenu = std::make_unique<juce::PopupMenu> (item->subMenu->toToolkitMenu());
            // Sub-menus draw in their parent window's look.
            entry.subMenu->setLookAndFeel (lookAndFeel);
        }
        menu.addItem (std::move (entry));
    }
    return menu;
}

// With no callback this runs the menu modally where modal loops are allowed and returns the chosen
// id, otherwise 0. With a callback it opens asynchronously and returns 0 at once.
int CustomPopupMenu::show (int itemThatMustBeVisible, int minimumWidth, int maximumNumColumns, int standardItemHeight,
                           std::function<void (int)> callback)
{
    if (getNumItems() == 0)
        return 0;
    const auto options = juce::PopupMenu::Options()
                             .withItemThatMustBeVisible (itemThatMustBeVisible)
                             .withMinimumWidth (minimumWidth)
                             .withMaximumNumColumns (maximumNumColumns)
                             .withStandardItemHeight (standardItemHeight);
    auto menu = toToolkitMenu();
    if (callback == nullptr)
    {
       #if JUCE_MODAL_LOOPS_PERMITTED
        return menu.showMenu (options);
       #else
        return 0;
       #endif
    }
    menu.showMenuAsync (options, std::move (callback));
    return 0;
}

void CustomPopupMenu::showMenuAsync (const Options& options, std::function<void (int)> callback)
{
    if (getNumItems() == 0)
    {
        if (callback)
            callback (0);
        return;
    }
    auto o = juce::PopupMenu::Options()
                 .withItemThatMustBeVisible (options.itemThatMustBeVisible)
                 .withMinimumWidth (options.minimumWidth)
                 .withMaximumNumColumns (options.maximumNumColumns)
                 .withStandardItemHeight (options.standardItemHeight);
    // A target component takes precedence over a screen area, and an empty area is treated as
    // having no target.
    if (options.targetComponent != nullptr)
        o = o.withTargetComponent (options.targetComponent);
    else if (! options.targetArea.isEmpty())
        o = o.withTargetScreenArea (options.targetArea);
    toToolkitMenu().showMenuAsync (o, std::move (callback));
}

bool CustomPopupMenu::dismissAllActiveMenus()
{
    // Delegates to the toolkit, so this affects every toolkit popup menu that is open, not only
    // those opened through this class.
    return juce::PopupMenu::dismissAllActiveMenus();
}
