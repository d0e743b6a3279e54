/*
 * Copies a row's origin record without moving its owner link, sets the origin, and snapshots a
 * row's position from the owner's columns according to the item kind.
 */
#include "library/model/MovableItemData.h"

#include "library/model/ListDataCommon.h"

namespace db
{
void MovableItemData::copyOriginFrom (const MovableItemData& other)
{
    // The defaulted assignment also copies owner, so it is saved and put back; otherwise this
    // record would point at the other row.
    auto* keep = owner;
    *this = other;
    owner = keep;
}

void MovableItemData::setOrigin (int32_t item, int32_t source, int32_t device, uint8_t attribute)
{
    itemKind = item;
    sourceKind = source;
    deviceHandle = device;
    originAttribute = attribute;
}

void MovableItemData::refreshPosition()
{
    if (owner == nullptr)
    {
        sourceKind = SOURCE_FILE;
        deviceHandle = 0;
        itemKind = ITEM_NONE;
        originAttribute = 0;
        positionPath = {};
        positionId = positionOrder = positionParent = 0;
        return;
    }
    // Tracks snapshot path and ID; list entries add order and take the parent from parentListId;
    // list kinds take ID, order and parent from the owner. Skipped fields keep earlier values.
    switch (itemKind)
    {
        case ITEM_TRACK:
            positionPath = owner->getStringField (column::FILE_PATH);
            positionId = owner->getIntField (column::ID);
            break;
        case ITEM_LIST_ENTRY:
            positionPath = owner->getStringField (column::FILE_PATH);
            positionId = owner->getIntField (column::ID);
            positionOrder = owner->getIntField (column::ORDER);
            positionParent = parentListId;
            break;
        case ITEM_PLAYLIST:
        case ITEM_HOT_CUE_BANK_LIST:
        case ITEM_HISTORY:
            positionId = owner->getIntField (column::ID);
            positionOrder = owner->getIntField (column::ORDER);
            positionParent = owner->getIntField (column::PARENT_ID);
            break;
        default:
            break;
    }
}
}
