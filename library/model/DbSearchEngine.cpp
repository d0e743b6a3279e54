/*
 * Narrows a list of track rows to those that match a search query. selectByKeyword takes the
 * keywords one at a time and asks getSearchFields which field codes to try for each one. It then
 * deletes every row for which matchField finds the keyword in none of those fields. Because each
 * keyword pass removes rows, keywords combine with AND, while the fields tried for one keyword
 * combine with OR. The engine keeps no state between calls.
 */
#include "library/model/DbSearchEngine.h"

#include "app/core/Logging.h"
#include "library/model/RowDataTrack.h"

#include <cstdio>
#include <cstdlib>

namespace db
{
void DbSearchEngine::getSearchFields (juce::Array<int32_t>& codes, const juce::String& keyword, int32_t mode)
{
    codes.clearQuick();
    // Any mode other than 1 is taken as a single field code; a code that matchField does not know
    // matches no row, so every row is removed.
    if (mode != 1)
    {
        codes.add (mode);
        return;
    }
    codes.addArray ({ FIELD_TITLE, FIELD_ALBUM, FIELD_ARTIST, FIELD_GENRE, FIELD_ALBUM_ARTIST, FIELD_COMPOSER,
                      FIELD_REMIXER, FIELD_ORIGINAL_ARTIST, FIELD_LABEL });
    // Year and BPM are tried only for keywords made of digits and dots, so "128" or "128.5" reach
    // them while "house" does not.
    if (keyword.containsOnly ("0123456789."))
        codes.addArray ({ FIELD_YEAR, FIELD_BPM });
    codes.addArray ({ FIELD_COMMENT, FIELD_MIX_NAME, FIELD_GROUPING });
}

bool DbSearchEngine::matchField (int32_t code, const MultipurposeString& keyword, const RowDataTrack& row) const
{
    switch (code)
    {
        case FIELD_TITLE: return MultipurposeString::contains (row.name, keyword);
        case FIELD_ALBUM: return MultipurposeString::contains (row.album.name, keyword);
        case FIELD_ARTIST: return MultipurposeString::contains (row.artist.name, keyword);
        case FIELD_GENRE: return MultipurposeString::contains (row.genre.name, keyword);
        case FIELD_ALBUM_ARTIST: return MultipurposeString::contains (row.album.albumArtist.name, keyword);
        case FIELD_ORIGINAL_ARTIST: return MultipurposeString::contains (row.originalArtist.name, keyword);
        case FIELD_COMPOSER: return MultipurposeString::contains (row.composer.name, keyword);
        case FIELD_MIX_NAME: return MultipurposeString::contains (row.mixName, keyword);
        case FIELD_REMIXER: return MultipurposeString::contains (row.remixer.name, keyword);
        case FIELD_LABEL: return MultipurposeString::contains (row.label.name, keyword);
        case FIELD_GROUPING: return MultipurposeString::contains (row.grouping, keyword);
        case FIELD_COMMENT: return MultipurposeString::contains (row.comment, keyword);
        case FIELD_YEAR:
            return row.year != 0 && juce::String (row.year).contains (keyword.getText());
        case FIELD_BPM:
        {
            if (row.bpm == 0)
                return false;
            char text[32];
            // BPM is held in hundredths: 12850 is printed as "128.50", so the keyword "128.5"
            // matches it.
            std::snprintf (text, sizeof (text), "%d.%02d", row.bpm / 100, std::abs (row.bpm % 100));
            return juce::String (text).contains (keyword.getText());
        }
        default:
            return false;
    }
}

void DbSearchEngine::selectByKeyword (const SearchQuery& query, juce::OwnedArray<RowDataTrack>& rows)
{
    if (query.mode == 0 || query.keywords.isEmpty() || rows.isEmpty())
        return;
    juce::Array<int32_t> codes;
    for (const auto& word : query.keywords)
    {
        MultipurposeString keyword (MultipurposeString::FLAG_SEARCHABLE, 13);
        keyword.setString (word);
        if (word.isEmpty())
        {
            debugPrintf ("%s - %d", "db::DbSearchEngine::selectByKeyword", 100);
            continue;
        }
        getSearchFields (codes, word, query.mode);
        // Walking from the end lets remove(i) delete a row without shifting the rows still to be
        // visited.
        for (int i = rows.size(); --i >= 0;)
        {
            const auto& row = *rows.getUnchecked (i);
            bool keep = false;
            for (const auto code : codes)
                if ((keep = matchField (code, keyword, row)))
                    break;
            if (! keep)
                rows.remove (i, true);
        }
    }
}
}
