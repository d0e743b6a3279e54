#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>

namespace db
{
class ListDataCommon;

/** Source kinds of a row's origin. */
enum SourceKind : int32_t
{
    SOURCE_FILE = 0, SOURCE_LIBRARY = 1, SOURCE_DEVICE = 2, SOURCE_ITUNES = 3, SOURCE_IMPORTED_XML = 4,
    SOURCE_EXPLORER = 5
};

/** Item kinds of a row's origin. */
enum ItemKind : int32_t
{
    ITEM_NONE = 0, ITEM_TRACK = 1, ITEM_LIST_ENTRY = 2, ITEM_PLAYLIST = 3, ITEM_HOT_CUE_BANK_LIST = 4,
    ITEM_HISTORY = 5
};

/*  MovableItemData: where a track or list row came from (source, device, item kind, parent
    list) and a snapshot of its position taken before a move. The second base of every track
    and list row; owner always names the row that holds this record (each constructor and
    assignment of the holding row sets it), so code that only deals with origins can reach the
    row.  */
class MovableItemData
{
public:
    explicit MovableItemData (ListDataCommon* ownerRow = nullptr) noexcept : owner (ownerRow) {}
    virtual ~MovableItemData() = default;

    /** Copies the parent list and origin fields (and the snapshot); owner stays. */
    void copyOriginFrom (const MovableItemData& other);

    void setOrigin (int32_t itemKind, int32_t sourceKind, int32_t deviceHandle, uint8_t attribute);
    void setParentListId (int32_t listId) noexcept { parentListId = listId; }

    bool isFileItem() const noexcept { return sourceKind == SOURCE_FILE; }
    bool isLibraryItem() const noexcept { return sourceKind == SOURCE_LIBRARY; }
    bool isDeviceItem() const noexcept { return sourceKind == SOURCE_DEVICE; }
    bool isItunesItem() const noexcept { return sourceKind == SOURCE_ITUNES; }
    bool isImportedXmlItem() const noexcept { return sourceKind == SOURCE_IMPORTED_XML; }
    bool isExplorerItem() const noexcept { return sourceKind == SOURCE_EXPLORER; }

    /** Takes the position snapshot from the owner row; without an owner the origin is reset. */
    void refreshPosition();

    ListDataCommon* owner = nullptr;
    int32_t parentListId = 0;
    int32_t sourceKind = SOURCE_FILE;
    int32_t deviceHandle = 0;
    int32_t itemKind = ITEM_NONE;
    uint8_t originAttribute = 0;
    juce::String positionPath;
    int32_t positionId = 0;
    int32_t positionOrder = 0;
    int32_t positionParent = 0;

protected:
    MovableItemData (const MovableItemData&) = default;
    MovableItemData& operator= (const MovableItemData&) = default;
};
}
