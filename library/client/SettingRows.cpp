/*
 * Reads setting and property rows through the Cellar row interface, and writes two property
 * fields, each inside a CellarSection. The sort and category reads share one routine. It splits a
 * table's rows into an enabled list, kept in stored order, and a disabled list, re-ranked by each
 * menu item's default order from the fixed menu table; the sort read also reports the single
 * right-column item. The other functions fetch colour rows, per-track publishing flags and the
 * device property row, count public tracks, and update master ids and the highest content id.
 * devGetNumOfPublic and mstGetDBID return 0 on any failure; the rest return the row layer's result
 * code.
 */
#include "library/client/SettingRows.h"

#include "library/client/CellarAccess.h"

namespace db
{
namespace
{
// One entry of the menu table: the display name, and the rank given to a setting row whose stored
// order is 0.
struct MenuItem
{
    const char* name;
    uint8_t defaultOrder;
};

// Indexed by menu item number; entry 0 has an empty name and rank 0, e.g. item 2 "ARTIST" ranks 3,
// after "ALBUM" (1) and "ALPHABET" (2).
const MenuItem menuItems[27] = {
    { "", 0 },          { "GENRE", 14 },          { "ARTIST", 3 },    { "ALBUM", 1 },      { "TRACK", 25 },
    { "BPM", 5 },       { "RATING", 21 },         { "YEAR", 26 },     { "REMIXER", 22 },   { "LABEL", 18 },
    { "ORIGINAL ARTIST", 19 }, { "KEY", 17 },     { "CUE", 8 },       { "COLOR", 6 },      { "TIME", 24 },
    { "BITRATE", 4 },   { "FILENAME", 12 },       { "PLAYLIST", 20 }, { "HOT CUE BANK", 16 }, { "HISTORY", 15 },
    { "SEARCH", 23 },   { "COMMENTS", 7 },        { "DATE ADDED", 9 }, { "DJ PLAY COUNT", 11 }, { "FOLDER", 13 },
    { "DEFAULT", 10 },  { "ALPHABET", 2 },
};

// Row filter for the public-track count: a row passes when its text column 42 is not empty;
// dsqlGetAllZeloSetting applies the same test to set isPublic.
uint8_t filterPublic (void*, edb_dyn_Row row)
{
    return textNotEmpty (row, 42);
}

/** Shared by the sort and category reads; rightColumn null for the categories. */
int32_t readSettings (const char* fn, int db, int32_t tableId, juce::OwnedArray<SettingRecord>* enabled,
                      juce::OwnedArray<SettingRecord>* disabled, uint16_t* rightColumn)
{
    // If the section cannot be entered, the caller's arrays are left untouched and the section's
    // error is returned.
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    const char* table = dsql_get_table_name (db, tableId);
    RowSet rs;
    // Sorting on column 2, the order, makes the enabled records come out already in display order.
    int32_t r = rs.collect (table, nullptr, nullptr, nullptr);
    juce::Array<uint16_t> candidates;
    if (r == 0)
    {
        r = rs.sort ({ 2 });
        // The arrays are cleared once the collect has succeeded, even if the sort failed, so any
        // later failure leaves them empty or partly filled.
        enabled->clear();
        disabled->clear();
        int32_t error = 0;
        while (r == 0)
        {
            const edb_dyn_Row row = rs.next (error);
            if (row == nullptr)
            {
                // next returns null both at the end and on failure; error tells them apart, with 0
                // ending the loop normally.
                r = error;
                break;
            }
            auto record = std::make_unique<SettingRecord>();
            record->id = readInt16 (row, 0);
            record->menuItem = uint16_t (readInt16 (row, 1));
            record->order = readByte (row, 2);
            // Bit 1 of column 3 marks the item disabled and bit 2 marks it as a right-column
            // candidate; the bits are independent, so the value 3 means both.
            const uint8_t disable = readByte (row, 3);
            record->disabled = disable & 1;
            record->name = menuItemName (record->menuItem);
            if (rightColumn != nullptr && (disable & 2) != 0)
                candidates.add (record->menuItem);
            // Any non-zero order puts the record in the enabled list, whatever its disabled bit.
            if (record->order != 0)
            {
                enabled->add (record.release());
                continue;
            }
            // A zero order with the disabled bit clear is logged as a mismatch, but the record
            // still goes to the disabled list.
            if (record->disabled == 0)
                writeDebugLine (juce::String ("ERROR Mismatch Category Setting ") + table);
            record->order = menuItemDefaultOrder (record->menuItem);
            // Sorted by order; an equal order goes after the ones already there.
            int at = disabled->size();
            // With disabled ranks 3, 14 and a new record ranked 5, at stops at 1 and the list
            // becomes 3, 5, 14.
            while (at > 0 && (*disabled)[at - 1]->order > record->order)
                --at;
            disabled->insert (at, record.release());
        }
        rs.close();
        // The first candidate in read order wins, and none gives 0; with two or more a line is
        // logged, but the first is still returned.
        if (rightColumn != nullptr)
        {
            *rightColumn = candidates.isEmpty() ? 0 : candidates[0];
            if (candidates.size() > 1)
                writeDebugLine ("ERROR Right Column multiply-selected");
        }
    }
    // The section is left before logging, so the failure line is written outside it.
    section.leave();
    if (r != 0)
        writeFailureLine (fn, " Select ERROR");
    return r;
}
}

const char* menuItemName (uint16_t menuItem) noexcept
{
    return menuItem <= 26 ? menuItems[menuItem].name : "";
}

uint8_t menuItemDefaultOrder (uint16_t menuItem) noexcept
{
    // Same bounds as menuItemName; item 0 yields 0 through its own table entry.
    return menuItem <= 26 ? menuItems[menuItem].defaultOrder : 0;
}

int32_t dsqlGetSortSetting (int db, juce::OwnedArray<SettingRecord>* enabled, juce::OwnedArray<SettingRecord>* disabled,
                            uint16_t* rightColumn)
{
    // Gives readSettings a non-null target when the caller passes none, so the sort read always
    // takes the right-column path, including its multiple-selection log, and then discards the
    // value.
    uint16_t unused = 0;
    return readSettings ("db::dsqlGetSortSetting", db, TABLE_SORT, enabled, disabled,
                         rightColumn != nullptr ? rightColumn : &unused);
}

int32_t dsqlGetCategorySetting (int db, juce::OwnedArray<SettingRecord>* enabled,
                                juce::OwnedArray<SettingRecord>* disabled)
{
    // A null right column turns off candidate collection altogether for the category table.
    return readSettings ("db::dsqlGetCategorySetting", db, TABLE_CATEGORY, enabled, disabled, nullptr);
}

int32_t dsqlGetColorSetting (int db, juce::OwnedArray<ListDataKeyColor>* colours)
{
    static constexpr auto fn = "db::dsqlGetColorSetting";
    // Each row is appended as a new ListDataKeyColor; colours is not cleared here, so rows add to
    // whatever it already holds.
    return selectAllRows (fn, dsql_get_table_name (db, TABLE_COLOR), nullptr, nullptr, { 0 }, [colours] (edb_dyn_Row row) {
        auto* c = colours->add (new ListDataKeyColor());
        c->id = int8_t (readByte (row, 0));
        c->order = readByte (row, 0);
        c->setName (readText (row, 3));
    });
}

int32_t dsqlGetAllZeloSetting (int db, juce::Array<ZeloSetting>* settings)
{
    static constexpr auto fn = "db::dsqlGetAllZeloSetting";
    return selectRows (fn, dsql_get_table_name (db, TABLE_CONTENT), nullptr, nullptr, { 0 }, [settings] (edb_dyn_Row row) {
        // Appended to settings without clearing it first; isPublic is 1 exactly when text column
        // 42 is not empty.
        settings->add ({ readInt32 (row, 0), uint8_t (textNotEmpty (row, 42) ? 1 : 0) });
    });
}

int32_t devGetProperty (juce::String* deviceName, uint8_t* colourId, int32_t* songNumber)
{
    static constexpr auto fn = "db::devGetProperty";
    CellarSection section (fn);
    RowSet rs;
    // Only the first property row is read: text column 0, int column 2 and byte column 4 fill the
    // three outputs, which keep their values on any failure.
    int32_t r = rs.cursor ("djdbProperty", nullptr, nullptr, nullptr);
    if (r == 0)
    {
        int32_t error = 0;
        if (const edb_dyn_Row row = rs.next (error))
        {
            *deviceName = readText (row, 0);
            *songNumber = readInt32 (row, 2);
            *colourId = readByte (row, 4);
        }
        else
        {
            // An empty table gives error 0 here, so the call returns 0 with the outputs unchanged.
            r = error;
            writeFailureLine (fn, " Select ERROR");
        }
    }
    else
        writeFailureLine (fn, " Select ERROR");
    return r;
}

int32_t devGetNumOfPublic()
{
    static constexpr auto fn = "db::devGetNumOfPublic";
    CellarSection section (fn);
    if (! section.entered())
        return 0;
    RowSet rs;
    if (rs.collect ("djdbContent", nullptr, filterPublic, nullptr) != 0)
    {
        writeFailureLine (fn, " Select ERROR");
        return 0;
    }
    int32_t count = 0;
    // A failed count also yields 0, so a caller can't tell a failure from having no public tracks.
    return rs.count (count) == 0 ? count : 0;
}

int32_t devModifyMasterInfo (int32_t contentId, int32_t masterDatabaseId, int32_t masterContentId)
{
    CellarSection section ("db::devModifyMasterInfo", SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    // The content id is the single key into idxContent, matched with "="; columns 25 and 26
    // receive the two master ids in that order.
    const void* key = &contentId;
    const int32_t columns[] = { 25, 26 };
    const void* values[] = { &masterDatabaseId, &masterContentId };
    return edb_dyn_Update_ ("djdbContent", "idxContent", nullptr, nullptr, "=", 1, &key, 2, columns, values);
}

int32_t mstGetDBID()
{
    static constexpr auto fn = "db::mstGetDBID";
    CellarSection section (fn);
    if (! section.entered())
        return 0;
    RowSet rs;
    int32_t error = 0;
    edb_dyn_Row row = nullptr;
    if (rs.cursor ("djmdProperty", nullptr, nullptr, nullptr) == 0)
        row = rs.next (error);
    // Both a failed cursor and an empty table leave row null; either way the failure is logged and
    // 0 is returned.
    if (row == nullptr)
    {
        writeFailureLine (fn, " Select ERROR");
        return 0;
    }
    return readInt32 (row, 0);
}

int32_t mstSetDBCntentIDMax (int32_t databaseId, int32_t highestContentId)
{
    static constexpr auto fn = "db::mstSetDBCntentIDMax";
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    // The filter gets {0, databaseId} as its context and the update uses no index or key; only
    // column 1 is written, with highestContentId.
    int32_t context[] = { 0, databaseId };
    const int32_t column = 1;
    const void* value = &highestContentId;
    const int32_t r = edb_dyn_Update_ ("djmdProperty", nullptr, rowFilterColumnEquals, context, nullptr, 0, nullptr, 1,
                                       &column, &value);
    section.leave();
    if (r != 0)
        writeFailureLine (fn, " Select ERROR");
    return r;
}
}
