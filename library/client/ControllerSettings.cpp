/*
 * Keeps cached lists of category and sort menu rows, split into in-use and not-in-use, plus a
 * 15-slot right column, and edits them through the library (Mst) or device (Dev) store chosen by
 * mode. readSettings fills the lists once, and the init and get methods load lazily. Each edit
 * calls the store first and changes the cached lists only when the store returns 0.
 * getCategoryRows hands out newly allocated copies that the caller must delete. Device name,
 * colour and count helpers at the end follow the same pattern: open a ScopedDeviceDatabase on mode
 * and databasePath, then call the store.
 */
#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDeviceMaintenance.h"
#include "cellar/include/cellar/CellarLibraryMaintenance.h"
#include "library/client/CellarAccess.h"
#include "library/client/DBController.h"
#include "library/client/DeviceDatabase.h"
#include "library/client/SettingRows.h"
#include "library/model/Comparators.h"

namespace db
{
namespace
{
/** The menu items of the right column, in the order of its rows. */
constexpr uint16_t RIGHT_COLUMN_ITEMS[15] = { 3, 2, 15, 5, 13, 21, 22, 23, 1, 11, 9, 10, 6, 8, 14 };
// Menu item ids that readSettings drops from the not-in-use category list when the device handle
// is 1.
constexpr int32_t MENU_HOT_CUE_BANK = 18;
constexpr int32_t MENU_FOLDER = 24;

// Copies the record's menu item, name and id into a row whose number is the given order;
// readSettings passes 0 for not-in-use rows.
ListDataCategory rowOf (const SettingRecord& r, uint32_t order, uint8_t disabled)
{
    return ListDataCategory (r.menuItem, r.name, order, disabled, r.id);
}

// Linear search by getId; returns -1 when no row matches, and the callers treat that as "leave the
// lists unchanged".
int indexOfMenuItem (const juce::Array<ListDataCategory>& rows, int32_t menuItemId)
{
    for (int i = 0; i < rows.size(); ++i)
        if (rows.getReference (i).getId() == menuItemId)
            return i;
    return -1;
}

// Sets each row's number to its 1-based position, so after a move or removal the rows read 1, 2, 3
// … again.
void renumber (juce::Array<ListDataCategory>& rows)
{
    for (int i = 0; i < rows.size(); ++i)
        rows.getReference (i).number = uint32_t (i + 1);
}
}

// Appends to the cached lists without clearing them first, so callers only invoke it while both
// lists of that kind are empty. A nonzero store result returns early and leaves the lists and
// rightColumnId untouched.
void tunevaultDBController::readSettings (int kind)
{
    const bool sort = kind == SETTING_SORT;
    auto& inUse = sort ? sortsInUse : categoriesInUse;
    auto& notInUse = sort ? sortsNotInUse : categoriesNotInUse;
    ScopedDeviceDatabase scope (mode, databasePath);
    juce::OwnedArray<SettingRecord> enabled, disabled;
    uint16_t right = 0;
    const int32_t r = sort ? dsqlGetSortSetting (mode, &enabled, &disabled, &right)
                           : dsqlGetCategorySetting (mode, &enabled, &disabled);
    if (r != 0)
        return;
    if (sort)
        rightColumnId = right;
    for (const auto* record : enabled)
        inUse.add (rowOf (*record, record->order, record->disabled));
    for (const auto* record : disabled)
        notInUse.add (rowOf (*record, 0, record->disabled));

    if (mode == MODE_DEVICE && deviceHandle == 1)
    {
        if (! sort)
            notInUse.removeIf ([] (const ListDataCategory& row) {
                return row.getId() == MENU_HOT_CUE_BANK || row.getId() == MENU_FOLDER;
            });
        // Without a linkedDeviceFree callback, free stays false and no rows are promoted.
        bool free = false;
        if (services.linkedDeviceFree)
            free = services.linkedDeviceFree();
        else
            writeDebugLine ("db::tunevaultDBController::readSettings ERROR: no deck-mesh link to ask about the mobile device");
        if (free)
        {
            // Moves every not-in-use row with disabled 0 to the front of inUse, keeping their
            // relative order through the moved insertion index. Example: notInUse [A(0), B(1)] and
            // inUse [X(1), Y(2)] become inUse [A, X, Y] and notInUse [B]; after the +1 pass the
            // numbers read 1, 2, 3.
            int moved = 0;
            // i advances only when a row stays, because removeAndReturn shifts the later rows down
            // into slot i.
            for (int i = 0; i < notInUse.size();)
            {
                if (notInUse.getReference (i).disabled != 0)
                {
                    ++i;
                    continue;
                }
                auto row = notInUse.removeAndReturn (i);
                row.number = 0;
                inUse.insert (moved++, row);
            }
            if (moved > 0)
                for (auto& row : inUse)
                {
                    // Each new number is also written to the device store; the return values of
                    // these writes are not checked.
                    row.number += 1;
                    (sort ? DevMoveSort_ : DevMoveCategory_) (row.getSettingId(), (int8_t) row.number);
                }
        }
    }

    if (! sort)
        return;
    // Rebuilt from scratch in the fixed RIGHT_COLUMN_ITEMS order, taking the copy from inUse
    // before the one from notInUse.
    rightColumns.clear();
    for (int place = 0; place < 15; ++place)
    {
        const uint16_t item = RIGHT_COLUMN_ITEMS[place];
        const ListDataCategory* found = nullptr;
        if (const int i = indexOfMenuItem (inUse, item); i >= 0)
            found = &inUse.getReference (i);
        else if (const int j = indexOfMenuItem (notInUse, item); j >= 0)
            found = &notInUse.getReference (j);
        if (found == nullptr)
            continue;
        ListDataCategory row = *found;
        row.number = uint32_t (place + 1);
        // Only the item equal to rightColumnId gets disabled 0, so at most one right-column row
        // reads as selected.
        row.disabled = item == rightColumnId ? 0 : 1;
        rightColumns.add (row);
    }
    // The list is shorter than 15 whenever any listed menu item is missing from both lists.
    if (rightColumns.size() != 15)
        writeDebugLine ("Error RightColumn List initialization");
}

tunevaultDBController::SettingRowArray* tunevaultDBController::initCategorySettings()
{
    // Loads from the store only on first use; the returned array is newly allocated and belongs to
    // the caller.
    if (categoriesInUse.isEmpty() && categoriesNotInUse.isEmpty())
        readSettings (SETTING_CATEGORY);
    return getCategoryRows (SETTING_CATEGORY);
}

tunevaultDBController::SettingRowArray* tunevaultDBController::initSortSettings()
{
    if (sortsInUse.isEmpty() && sortsNotInUse.isEmpty())
        readSettings (SETTING_SORT);
    return getCategoryRows (SETTING_SORT);
}

tunevaultDBController::SettingRowArray* tunevaultDBController::getCategoryRows (int kind) const
{
    // Returns copies: not-in-use rows first, then in-use rows. Any other kind gives nullptr.
    if (kind == SETTING_RIGHT_COLUMN)
        return new SettingRowArray (rightColumns);
    if (kind != SETTING_CATEGORY && kind != SETTING_SORT)
        return nullptr;
    auto* out = new SettingRowArray (kind == SETTING_SORT ? sortsNotInUse : categoriesNotInUse);
    out->addArray (kind == SETTING_SORT ? sortsInUse : categoriesInUse);
    return out;
}

tunevaultDBController::SettingRowArray* tunevaultDBController::getRightColumnRows()
{
    // readSettings for sorts also builds rightColumns. The returned copy is not needed, so it is
    // deleted at once.
    if (rightColumns.isEmpty())
        delete initSortSettings();
    return getCategoryRows (SETTING_RIGHT_COLUMN);
}

tunevaultDBController::SettingRowArray* tunevaultDBController::moveCategoryOrSort (int kind, int32_t menuItemId, int delta)
{
    if (kind != SETTING_CATEGORY && kind != SETTING_SORT)
        return nullptr;
    auto& inUse = kind == SETTING_SORT ? sortsInUse : categoriesInUse;
    // Relies on each row's number being its 1-based position, because the move below uses wanted -
    // 1 as an index.
    const int index = indexOfMenuItem (inUse, menuItemId);
    if (delta != 0 && index >= 0)
    {
        const int current = (int) inUse.getReference (index).number;
        // Clamped to the list bounds. Example: 5 rows, row number 2, delta -4 gives jlimit(1, 5,
        // -2) = 1.
        const int wanted = juce::jlimit (1, inUse.size(), current + delta);
        if (wanted != current)
        {
            ScopedDeviceDatabase scope (mode, databasePath);
            const bool lib = mode == MODE_LIBRARY;
            const auto move = kind == SETTING_SORT ? (lib ? MstMoveSort_ : DevMoveSort_) : (lib ? MstMoveCategory_ : DevMoveCategory_);
            // The cached order changes only when the store accepts the new position.
            if (move (inUse.getReference (index).getSettingId(), (int8_t) wanted) == 0)
            {
                inUse.move (index, wanted - 1);
                renumber (inUse);
            }
        }
    }
    return getCategoryRows (kind);
}

// Toggles a row. An in-use row is disabled and moved into notInUse by name; a not-in-use row is
// enabled and appended last. An id found in neither list changes nothing. The current rows are
// returned in every case.
tunevaultDBController::SettingRowArray* tunevaultDBController::enableCategoryOrSort (int kind, int32_t menuItemId)
{
    if (kind != SETTING_CATEGORY && kind != SETTING_SORT)
        return nullptr;
    const bool sort = kind == SETTING_SORT, lib = mode == MODE_LIBRARY;
    auto& inUse = sort ? sortsInUse : categoriesInUse;
    auto& notInUse = sort ? sortsNotInUse : categoriesNotInUse;
    ScopedDeviceDatabase scope (mode, databasePath);

    if (const int index = indexOfMenuItem (inUse, menuItemId); index >= 0)
    {
        ListDataCategory row = inUse.getReference (index);
        // When disable() on the local copy returns nonzero, nothing is written to the store.
        if (row.disable() != 0)
            return getCategoryRows (kind);
        if ((sort ? (lib ? MstDisableSort_ : DevDisableSort_) : (lib ? MstDisableCategory_ : DevDisableCategory_)) (row.getSettingId()) != 0)
            return getCategoryRows (kind);
        inUse.remove (index);
        renumber (inUse);
        row.number = 0;
        // Scans to the first row whose name sorts after this one, so the insertion keeps notInUse
        // in name order, assuming it already was.
        const comparatorCategoryName byName (0);
        int at = 0;
        while (at < notInUse.size() && byName.compareElements (notInUse.getReference (at), row) <= 0)
            ++at;
        notInUse.insert (at, row);
    }
    else if (const int off = indexOfMenuItem (notInUse, menuItemId); off >= 0)
    {
        ListDataCategory row = notInUse.getReference (off);
        if ((sort ? (lib ? MstEnableSort_ : DevEnableSort_) : (lib ? MstEnableCategory_ : DevEnableCategory_)) (row.getSettingId()) != 0)
            return getCategoryRows (kind);
        notInUse.remove (off);
        row.enable();
        // Numbered one past the current count, so it lands as the last in-use row.
        row.number = uint32_t (inUse.size() + 1);
        inUse.add (row);
    }
    return getCategoryRows (kind);
}

// Returns 0 when menuItemId is already selected. An id of 0 resets the store and clears every
// selection. An id not in the right column gives -1. Otherwise the result of the store call is
// returned.
int32_t tunevaultDBController::selectRightColumn (int32_t menuItemId)
{
    if (rightColumns.isEmpty())
        delete initSortSettings();
    if (menuItemId == rightColumnId)
        return 0;
    ScopedDeviceDatabase scope (mode, databasePath);
    const bool lib = mode == MODE_LIBRARY;
    int32_t r = 0;
    if (menuItemId == 0)
    {
        r = (lib ? MstResetSubColumn_ : DevResetSubColumn_)();
        if (r == 0)
        {
            for (auto& row : rightColumns)
                row.disabled = 1;
            rightColumnId = 0;
        }
    }
    else if (const int index = indexOfMenuItem (rightColumns, menuItemId); index < 0)
        r = -1;
    else if ((r = (lib ? MstSetSubColumn_ : DevSetSubColumn_) (rightColumns.getReference (index).getSettingId())) == 0)
    {
        // When rightColumnId is 0, every row already has disabled 1 (from a reset or from
        // readSettings), so the clearing loop is skipped.
        if (rightColumnId != 0)
            for (auto& row : rightColumns)
                row.disabled = 1;
        rightColumns.getReference (index).disabled = 0;
        rightColumnId = menuItemId;
    }
    if (r != 0)
        writeDebugLine ("db::tunevaultDBController::selectRightColumn returns Error");
    return r;
}
}

namespace db
{
// The caller owns the returned array. The store result is not checked, so a failed read yields
// whatever the array was given.
juce::OwnedArray<ListDataKeyColor>* tunevaultDBController::getColorSetting()
{
    ScopedDeviceDatabase scope (mode, databasePath);
    auto* colours = new juce::OwnedArray<ListDataKeyColor>();
    dsqlGetColorSetting (mode, colours);
    return colours;
}

int32_t tunevaultDBController::getDevicePropertyAndColors (juce::String& deviceName, uint8_t& colourId,
                                                           juce::OwnedArray<ListDataKeyColor>& colours)
{
    // Only devices have these properties. The song count read here is discarded.
    if (mode != MODE_DEVICE)
        return -1;
    ScopedDeviceDatabase scope (mode, databasePath);
    int32_t songs = 0;
    const int32_t r = devGetProperty (&deviceName, &colourId, &songs);
    if (r != 0)
        return r;
    return dsqlGetColorSetting (mode, &colours);
}

int32_t tunevaultDBController::setDeviceName (const juce::String& name)
{
    if (mode != MODE_DEVICE)
        return -1;
    // changed is set before the write, so it stays set even when the write fails.
    changed = true;
    ScopedDeviceDatabase scope (mode, databasePath);
    return dev_modify_dev_name (name);
}

int32_t tunevaultDBController::setDeviceBackgroundColor (uint8_t colour)
{
    if (mode != MODE_DEVICE)
        return -1;
    changed = true;
    ScopedDeviceDatabase scope (mode, databasePath);
    return DevModifyBGColor_ ((int8_t) colour);
}

void tunevaultDBController::getDeviceCounts (int32_t& publicTracks, int32_t& allTracks)
{
    // Zeroed first so that callers outside device mode get 0 for both counts.
    publicTracks = allTracks = 0;
    if (mode != MODE_DEVICE)
        return;
    ScopedDeviceDatabase scope (mode, databasePath);
    publicTracks = devGetNumOfPublic();
    allTracks = dsqlGetNumOfTableRow (mode, TABLE_CONTENT);
}
}
