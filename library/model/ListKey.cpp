/*
 * Builds normalised list keys and matches cached view states against them, so keys that differ
 * only in ignored fields compare equal.
 */
#include "library/model/ListKey.h"

#include "library/model/MovableItemData.h"

namespace db
{
// Type 0 becomes the collection, whose list ID is forced to 0; listType is declared, and so
// initialised, before listId, which reads it.
ListKey::ListKey (int32_t source, int32_t device, int32_t type, int32_t list, int32_t attr) noexcept
    : sourceKind (source), deviceHandle (source == SOURCE_DEVICE ? device : 0), listType (type == 0 ? LIST_COLLECTION : type),
      listId (listType == LIST_COLLECTION ? 0 : list), attribute (attr)
{
}

bool ListViewState::matchesSource (const ListKey& key) const noexcept
{
    return sourceKind == key.sourceKind && (sourceKind != SOURCE_DEVICE || deviceHandle == key.deviceHandle);
}

bool ListViewState::matchesKey (const ListKey& key) const noexcept
{
    return matchesSource (key) && listType == key.listType && (listType == LIST_COLLECTION || listId == key.listId);
}
}
