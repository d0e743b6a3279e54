#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  The system's popup menu: a value holding a list of items (plain, ticked, coloured, with an
    icon, a sub-menu, a custom component or a section header; "<end>" in a text starts its
    right-aligned shortcut part). Showing it opens the toolkit's menu windows, which track the
    mouse, open sub-menus, scroll when too tall and end with the chosen id (0 when dismissed);
    the drawing is the look-and-feel's set on the menu. Message thread. */
class CustomPopupMenu
{
public:
    /** A component drawn as a menu item. */
    class CustomComponent : public juce::Component,
                            public juce::SingleThreadedReferenceCountedObject
    {
    public:
        explicit CustomComponent (bool isTriggeredAutomatically = true) : triggeredAutomatically (isTriggeredAutomatically) {}
        virtual void getIdealSize (int& idealWidth, int& idealHeight) = 0;
        bool isItemHighlighted() const noexcept { return isHighlighted; }
        void setHighlighted (bool shouldBeHighlighted);
        bool isTriggeredAutomatically() const noexcept { return triggeredAutomatically; }

    private:
        bool isHighlighted = false, triggeredAutomatically;
    };

    /** A section title: bold popup font in the header text colour, not chosen by clicks. */
    class HeaderItemComponent : public CustomComponent
    {
    public:
        explicit HeaderItemComponent (const juce::String& title) : CustomComponent (false) { setName (title); }
        void paint (juce::Graphics&) override;
        void getIdealSize (int& idealWidth, int& idealHeight) override;
    };

    static constexpr int HEADER_ITEM_ID = 0x4734A34F;

    struct Item
    {
        int itemId = 0;
        juce::String text;
        juce::Colour textColour;
        bool isActive = true, isSeparator = true, isTicked = false, usesColour = false;
        juce::Image image;
        juce::ReferenceCountedObjectPtr<CustomComponent> customComponent;
        std::unique_ptr<CustomPopupMenu> subMenu;
    };

    class Options
    {
    public:
        Options withTargetComponent (juce::Component* target) const;
        Options withTargetScreenArea (juce::Rectangle<int> area) const;
        Options withItemThatMustBeVisible (int itemId) const;
        Options withMinimumWidth (int width) const;
        Options withMaximumNumColumns (int columns) const;
        Options withStandardItemHeight (int height) const;

        juce::Rectangle<int> targetArea;
        juce::Component* targetComponent = nullptr;
        int itemThatMustBeVisible = 0, minimumWidth = 0, maximumNumColumns = 0, standardItemHeight = 0;
    };

    CustomPopupMenu() = default;
    CustomPopupMenu (const CustomPopupMenu&);
    CustomPopupMenu& operator= (const CustomPopupMenu&);
    CustomPopupMenu (CustomPopupMenu&&) noexcept = default;
    CustomPopupMenu& operator= (CustomPopupMenu&&) noexcept = default;
    ~CustomPopupMenu() = default;

    void addItem (int itemId, const juce::String& text, bool isActive = true, bool isTicked = false,
                  const juce::Image& image = {});
    void addColouredItem (int itemId, const juce::String& text, juce::Colour colour, bool isActive = true,
                          bool isTicked = false);
    void addCustomItem (int itemId, CustomComponent* customComponent, const CustomPopupMenu* subMenu = nullptr);
    void addSubMenu (const juce::String& name, const CustomPopupMenu& subMenu, bool isActive = true,
                     const juce::Image& image = {}, bool isTicked = false, int itemId = 0);
    void addSeparator();
    void addSectionHeader (const juce::String& title);
    /** Items that are not separators (headers count). */
    int getNumItems() const noexcept;
    const Item* getItem (int index) const noexcept { return items[index]; }
    int getNumEntries() const noexcept { return items.size(); }
    void setLookAndFeel (juce::LookAndFeel* newLookAndFeel) { lookAndFeel = newLookAndFeel; }

    /** At the mouse position; without a callback runs a modal loop and returns the chosen id. */
    int show (int itemThatMustBeVisible = 0, int minimumWidth = 0, int maximumNumColumns = 0,
              int standardItemHeight = 0, std::function<void (int)> callback = nullptr);
    void showMenuAsync (const Options& options, std::function<void (int)> callback);
    /** Closes every open menu with result 0; true when any was open. */
    static bool dismissAllActiveMenus();

    /** The toolkit menu this menu shows as (sub-menus and custom items included). */
    juce::PopupMenu toToolkitMenu() const;

private:
    juce::OwnedArray<Item> items;
    juce::LookAndFeel* lookAndFeel = nullptr;
};
