#pragma once
#include "library/model/ListDataCommon.h"
#include "library/model/MovableItemData.h"

namespace db
{
/** List attributes. */
enum ListAttribute : uint8_t { ATTRIBUTE_PLAYLIST = 0, ATTRIBUTE_FOLDER = 1, ATTRIBUTE_SMART_PLAYLIST = 4 };

/** A list read from a database: 6 reads as a playlist, 7 as a folder; others unchanged. */
uint8_t normalizeListAttribute (uint8_t attribute) noexcept;

/*  One playlist, folder, smart playlist, hot cue bank list or history, with its origin.  */
class ListDataPlaylist : public ListDataCommon, public MovableItemData
{
public:
    ListDataPlaylist() : ListDataCommon (false), MovableItemData (this) {}
    ListDataPlaylist (int32_t i, const juce::String& n) : ListDataCommon (i, n, false), MovableItemData (this) {}
    ListDataPlaylist (const ListDataPlaylist& other);
    ListDataPlaylist& operator= (const ListDataPlaylist& other);

    const juce::String& getStringField (int c) const override;
    void setStringField (int c, const juce::String& text) override;
    int32_t& getIntField (int c) override;
    uint8_t& getByteField (int c) override;
    int64_t& getInt64Field (int c) override;
    ListDataPlaylist& getPlaylistRow (int c) override;
    void clear() override;

    bool isFolder() const noexcept { return attribute == ATTRIBUTE_FOLDER; }
    /** The list type of the row from its origin's item kind: 2, 4, 5, else 0. */
    int32_t getItemKindCode() const noexcept;

    int32_t order = 0;
    uint8_t attribute = ATTRIBUTE_PLAYLIST;
    int32_t parentId = 0;
    int32_t imageId = 0;
    juce::String imagePath;
    int64_t creationTime = 0;
    int64_t persistentId = 0;
    int64_t parentPersistentId = 0;
};
}
