#pragma once
#include "library/model/ListDataCommon.h"

#include <cstdint>

namespace db
{
/** A row with a number beside its name; the base of the category rows. */
class ListDataNumbered : public ListDataCommon
{
public:
    ListDataNumbered() : ListDataCommon (false) {}
    ListDataNumbered (int32_t i, const juce::String& n, uint32_t num) : ListDataCommon (i, n, false), number (num) {}
    ListDataNumbered (const ListDataNumbered&) = default;
    ListDataNumbered& operator= (const ListDataNumbered&) = default;

    void clear() override
    {
        number = 0;
        ListDataCommon::clear();
    }

    uint32_t number = 0;
};

/*  One row of the browse-category or sort settings (also used for the colour names the facade
    hands out): ID is the setting's menu-item id, the name its menu text, the number its
    sequence position. The rows of the menu items that must always be shown (TRACK, PLAYLIST,
    HISTORY, SEARCH, FOLDER, DEFAULT, ALPHABET) are fixed: created enabled and never disabled.
    clear() leaves the row as it is.  */
class ListDataCategory : public ListDataNumbered
{
public:
    ListDataCategory() = default;
    ListDataCategory (int32_t menuItemId, const juce::String& n, uint32_t sequence, uint8_t isDisabled, int16_t settingRowId);
    ListDataCategory (const ListDataCategory&) = default;
    ListDataCategory& operator= (const ListDataCategory&) = default;

    bool isEnabled() const noexcept { return disabled == 0; }
    int enable() noexcept
    {
        disabled = 0;
        return 0;
    }
    /** -1 on a fixed row, which stays enabled. */
    int disable() noexcept
    {
        if (fixed != 0)
            return -1;
        disabled = 1;
        return 0;
    }
    int16_t getSettingId() const noexcept { return settingId; }
    bool isFixed() const noexcept { return fixed != 0; }

    void clear() override { noOperation(); }

    static bool isFixedMenuItem (int32_t menuItemId) noexcept;

    uint8_t disabled = 0;
    uint8_t fixed = 0;
    int16_t settingId = 0;
};
}
