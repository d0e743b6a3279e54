/*
 * An album row: on top of the common ID and searchable name, it holds a compilation flag and the
 * album artist as a second searchable row, and clear() resets all three.
 */
#pragma once
#include "library/model/ListDataCommon.h"

namespace db
{
/** An album row: searchable name, compilation flag and the album artist (a searchable row). */
class ListDataAlbum : public ListDataCommon
{
public:
    ListDataAlbum() : ListDataCommon (true), albumArtist (true) {}
    ListDataAlbum (int32_t i, const juce::String& n, uint8_t compilation)
        : ListDataCommon (i, n, true), compilationFlag (compilation), albumArtist (true) {}
    ListDataAlbum (const ListDataAlbum&) = default;
    ListDataAlbum& operator= (const ListDataAlbum&) = default;

    ListDataAlbum& getAlbumRow (int c) override
    {
        /* Only MYSELF is answered here; other columns go to the base, which ends the program. */
        if (c == column::MYSELF)
            return *this;
        return ListDataCommon::getAlbumRow (c);
    }
    void clear() override
    {
        compilationFlag = 0;
        albumArtist.clear();
        ListDataCommon::clear();
    }

    uint8_t compilationFlag = 0;
    ListDataCommon albumArtist;
};
}
