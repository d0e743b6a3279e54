#pragma once
#include "library/model/ListDataCommon.h"

namespace db
{
/** A playlist file being imported (M3U, M3U8, PLS); the name is the list's name. clear() resets
    only the base: attribute, parent and texts keep their values. */
class RowDataPlaylist : public ListDataCommon
{
public:
    RowDataPlaylist() : ListDataCommon (false) {}
    RowDataPlaylist (const RowDataPlaylist&) = default;
    RowDataPlaylist& operator= (const RowDataPlaylist&) = default;

    const juce::String& getStringField (int c) const override;
    void setStringField (int c, const juce::String& text) override;
    int32_t& getIntField (int c) override;
    uint8_t& getByteField (int c) override;
    RowDataPlaylist& getPlaylistFileRow (int c) override;

    uint8_t attribute = 0;
    int32_t parentId = 0;
    juce::String filePath;
    juce::String fileName;
};
}
