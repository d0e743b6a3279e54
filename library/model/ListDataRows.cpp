// The list row kinds other than the track row.
#include "library/model/ListDataCategory.h"
#include "library/model/ListDataPlaylist.h"
#include "library/model/RowDataPlaylist.h"

namespace db
{
// Menu item IDs 4, 17, 19, 20, 24, 25 and 26 count as fixed; every other ID, including negative
// ones, does not.
bool ListDataCategory::isFixedMenuItem (int32_t menuItemId) noexcept
{
    switch (menuItemId)
    {
        case 4: case 17: case 19: case 20: case 24: case 25: case 26:
            return true;
        default:
            return false;
    }
}

ListDataCategory::ListDataCategory (int32_t menuItemId, const juce::String& n, uint32_t sequence, uint8_t isDisabled,
                                    int16_t settingRowId)
    : ListDataNumbered (menuItemId, n, sequence), settingId (settingRowId)
{
    // A fixed item is always stored as enabled, whatever isDisabled says: ID 17 with isDisabled 1
    // ends with fixed 1 and disabled 0, while ID 18 with isDisabled 1 keeps disabled 1.
    fixed = isFixedMenuItem (menuItemId) ? 1 : 0;
    disabled = fixed != 0 ? 0 : isDisabled;
}

// Maps 6 to ATTRIBUTE_PLAYLIST (0) and 7 to ATTRIBUTE_FOLDER (1); 0, 1, ATTRIBUTE_SMART_PLAYLIST
// (4) and any other value pass through unchanged.
uint8_t normalizeListAttribute (uint8_t attribute) noexcept
{
    if (attribute == 6)
        return ATTRIBUTE_PLAYLIST;
    if (attribute == 7)
        return ATTRIBUTE_FOLDER;
    return attribute;
}

// MovableItemData gets this, not other, so the copy's owner names the new row; copyOriginFrom then
// copies the origin and snapshot while leaving that owner in place.
ListDataPlaylist::ListDataPlaylist (const ListDataPlaylist& other)
    : ListDataCommon (other), MovableItemData (this), order (other.order), attribute (other.attribute),
      parentId (other.parentId), imageId (other.imageId), imagePath (other.imagePath),
      creationTime (other.creationTime), persistentId (other.persistentId),
      parentPersistentId (other.parentPersistentId)
{
    copyOriginFrom (other);
}

ListDataPlaylist& ListDataPlaylist::operator= (const ListDataPlaylist& other)
{
    // Self-assignment is skipped; otherwise the base, then the origin (owner kept), then this
    // class's own fields are copied.
    if (this != &other)
    {
        ListDataCommon::operator= (other);
        copyOriginFrom (other);
        order = other.order;
        attribute = other.attribute;
        parentId = other.parentId;
        imageId = other.imageId;
        imagePath = other.imagePath;
        creationTime = other.creationTime;
        persistentId = other.persistentId;
        parentPersistentId = other.parentPersistentId;
    }
    return *this;
}

const juce::String& ListDataPlaylist::getStringField (int c) const
{
    if (c == column::ARTWORK_PATH)
        return imagePath;
    return ListDataCommon::getStringField (c);
}

void ListDataPlaylist::setStringField (int c, const juce::String& text)
{
    if (c == column::ARTWORK_PATH)
        imagePath = text;
    else
        ListDataCommon::setStringField (c, text);
}

int32_t& ListDataPlaylist::getIntField (int c)
{
    if (c == column::ORDER)
        return order;
    if (c == column::PARENT_ID)
        return parentId;
    return ListDataCommon::getIntField (c);
}

uint8_t& ListDataPlaylist::getByteField (int c)
{
    if (c == column::ATTRIBUTE)
        return attribute;
    return ListDataCommon::getByteField (c);
}

int64_t& ListDataPlaylist::getInt64Field (int c)
{
    if (c == column::PERSISTENT_ID)
        return persistentId;
    if (c == column::PARENT_PERSISTENT_ID)
        return parentPersistentId;
    if (c == column::DATE_CREATED)
        return creationTime;
    return ListDataCommon::getInt64Field (c);
}

ListDataPlaylist& ListDataPlaylist::getPlaylistRow (int c)
{
    if (c == column::MYSELF)
        return *this;
    return ListDataCommon::getPlaylistRow (c);
}

void ListDataPlaylist::clear()
{
    // attribute 0 is ATTRIBUTE_PLAYLIST, so a cleared folder reads as a plain playlist; the
    // MovableItemData origin fields are not touched here.
    order = 0;
    attribute = 0;
    parentId = 0;
    imageId = 0;
    imagePath = {};
    creationTime = persistentId = parentPersistentId = 0;
    ListDataCommon::clear();
}

// The codes equal LIST_PLAYLISTS, LIST_HOT_CUE_BANKS and LIST_HISTORIES, so ITEM_PLAYLIST (3)
// gives 2 while the hot cue bank list and history kinds keep their own numbers; ITEM_NONE, track
// and list-entry origins give 0.
int32_t ListDataPlaylist::getItemKindCode() const noexcept
{
    switch (itemKind)
    {
        case ITEM_PLAYLIST: return 2;
        case ITEM_HOT_CUE_BANK_LIST: return 4;
        case ITEM_HISTORY: return 5;
        default: return 0;
    }
}

// Only the file path and name live in this row; every other string column is answered by
// ListDataCommon.
const juce::String& RowDataPlaylist::getStringField (int c) const
{
    if (c == column::FILE_PATH)
        return filePath;
    if (c == column::FILE_NAME)
        return fileName;
    return ListDataCommon::getStringField (c);
}

void RowDataPlaylist::setStringField (int c, const juce::String& text)
{
    if (c == column::FILE_PATH)
        filePath = text;
    else if (c == column::FILE_NAME)
        fileName = text;
    else
        ListDataCommon::setStringField (c, text);
}

// Only PARENT_ID is held here; this row has no order of its own, so ORDER and all other int
// columns go to the base.
int32_t& RowDataPlaylist::getIntField (int c)
{
    if (c == column::PARENT_ID)
        return parentId;
    return ListDataCommon::getIntField (c);
}

uint8_t& RowDataPlaylist::getByteField (int c)
{
    if (c == column::ATTRIBUTE)
        return attribute;
    return ListDataCommon::getByteField (c);
}

RowDataPlaylist& RowDataPlaylist::getPlaylistFileRow (int c)
{
    if (c == column::MYSELF)
        return *this;
    return ListDataCommon::getPlaylistFileRow (c);
}
}
