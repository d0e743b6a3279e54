#pragma once
#include <cstdint>

namespace db
{
/** List types of a list key. */
enum ListType : int32_t { LIST_COLLECTION = 1, LIST_PLAYLISTS = 2, LIST_HOT_CUE_BANKS = 4, LIST_HISTORIES = 5 };

/** Names one list view: the device handle is kept only for a device source, the list ID only
    for a list type other than the collection. */
struct ListKey
{
    ListKey() = default;
    ListKey (int32_t source, int32_t device, int32_t type, int32_t list, int32_t attr) noexcept;

    bool isCollection() const noexcept { return listType == LIST_COLLECTION; }
    bool isSmartPlaylistKey() const noexcept { return listType == LIST_PLAYLISTS && attribute == 4; }

    int32_t sourceKind = 0;
    int32_t deviceHandle = 0;
    int32_t listType = LIST_COLLECTION;
    int32_t listId = 0;
    int32_t attribute = 0;
};

/** The first fields of a cached list view's state, matched against keys. */
struct ListViewState
{
    int32_t sourceKind = 0;
    int32_t deviceHandle = 0;
    int32_t listType = LIST_COLLECTION;
    int32_t listId = 0;

    /** Same source (and device for a device source), same list type and, unless the
        collection, same list. */
    bool matchesKey (const ListKey& key) const noexcept;
    /** Same source and, for a device source, the same device. */
    bool matchesSource (const ListKey& key) const noexcept;
};
}
