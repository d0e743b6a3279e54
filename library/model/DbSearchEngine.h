#pragma once
#include "library/model/MultipurposeString.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace db
{
class RowDataTrack;

/** What the search box asks: mode 0 no search, 1 every searchable field, any other value one
    field code; keywords already split, in order. */
struct SearchQuery
{
    int32_t mode = 0;
    juce::StringArray keywords;

    bool operator== (const SearchQuery& other) const { return mode == other.mode && keywords == other.keywords; }
    bool operator!= (const SearchQuery& other) const { return ! operator== (other); }
};

/*  Keyword search over track rows: keywords combine with AND, fields with OR. Each keyword is
    folded once; a field is scanned only when its signature holds every bit of the keyword's.
    Holds no data; any thread.  */
class DbSearchEngine
{
public:
    /** Search field codes. */
    enum Field : int32_t
    {
        FIELD_TITLE = 3, FIELD_ALBUM = 8, FIELD_ARTIST = 9, FIELD_GENRE = 10, FIELD_ALBUM_ARTIST = 11,
        FIELD_ORIGINAL_ARTIST = 12, FIELD_COMPOSER = 13, FIELD_MIX_NAME = 16, FIELD_REMIXER = 17,
        FIELD_LABEL = 21, FIELD_GROUPING = 22, FIELD_YEAR = 23, FIELD_COMMENT = 27, FIELD_BPM = 31
    };

    virtual ~DbSearchEngine() = default;

    /** The field codes a keyword is tried against in mode. */
    virtual void getSearchFields (juce::Array<int32_t>& codes, const juce::String& keyword, int32_t mode);

    /** Removes (and frees) every row that does not match the query; the others keep their order. */
    void selectByKeyword (const SearchQuery& query, juce::OwnedArray<RowDataTrack>& rows);

    /** One field of a row against one folded keyword. */
    bool matchField (int32_t code, const MultipurposeString& keyword, const RowDataTrack& row) const;
};
}
