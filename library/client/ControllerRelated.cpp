#include "library/client/CellarAccess.h"
#include "library/client/DBController.h"
#include "library/client/Histories.h"
#include "library/client/TrackRelations.h"
#include "library/model/CollationRule.h"
#include "library/model/Comparators.h"

#include <algorithm>

namespace db
{
namespace
{
struct KeyEntry
{
    std::initializer_list<const char*> names;
    int related[3];
};

const KeyEntry KEYS[24] = {
    { { "1A", "01A", "Abm", "G#m" }, { 1, 2, 22 } },   { { "1B", "01B", "B", "Cb" }, { 0, 3, 23 } },
    { { "2A", "02A", "Ebm", "D#m" }, { 3, 4, 0 } },    { { "2B", "02B", "F#", "Gb" }, { 2, 5, 1 } },
    { { "3A", "03A", "Bbm", "A#m" }, { 5, 6, 2 } },    { { "3B", "03B", "Db", "C#" }, { 4, 7, 3 } },
    { { "4A", "04A", "Fm" }, { 7, 8, 4 } },            { { "4B", "04B", "Ab", "G#" }, { 6, 9, 5 } },
    { { "5A", "05A", "Cm" }, { 9, 10, 6 } },           { { "5B", "05B", "Eb", "D#" }, { 8, 11, 7 } },
    { { "6A", "06A", "Gm" }, { 11, 12, 8 } },          { { "6B", "06B", "Bb", "A#" }, { 10, 13, 9 } },
    { { "7A", "07A", "Dm" }, { 13, 14, 10 } },         { { "7B", "07B", "F" }, { 12, 15, 11 } },
    { { "8A", "08A", "Am" }, { 15, 16, 12 } },         { { "8B", "08B", "C" }, { 14, 17, 13 } },
    { { "9A", "09A", "Em" }, { 17, 18, 14 } },         { { "9B", "09B", "G" }, { 16, 19, 15 } },
    { { "10A", "Bm" }, { 19, 20, 16 } },               { { "10B", "D" }, { 18, 21, 17 } },
    { { "11A", "F#m", "Gbm" }, { 21, 22, 18 } },       { { "11B", "A" }, { 20, 23, 19 } },
    { { "12A", "Dbm", "C#m" }, { 23, 0, 20 } },        { { "12B", "E" }, { 22, 1, 21 } },
};
}

bool KeyNameTable::appendNames (int key, juce::StringArray& names)
{
    if (key < 0 || key >= 24)
        return false;
    for (const char* n : KEYS[key].names)
        names.add (n);
    return true;
}

int KeyNameTable::findKey (const juce::String& name)
{
    if (name.isEmpty())
        return -1;
    const auto text = icuStringFromJuce (name);
    for (int key = 0; key < 24; ++key)
        for (const char* n : KEYS[key].names)
            if (collatedEquals (text, icuStringFromJuce (n)))
                return key;
    return -1;
}

int KeyNameTable::getKeyRelation (const juce::String& nameA, const juce::String& nameB)
{
    const int a = findKey (nameA), b = findKey (nameB);
    if (a < 0 || b < 0)
        return 3;
    if (a == b)
        return 0;
    if (KEYS[a].related[0] == b)
        return 1;
    if (KEYS[a].related[1] == b || KEYS[a].related[2] == b)
        return 2;
    return 3;
}

bool tunevaultDBController::getLikeTracks (int32_t contentId, TrackRowArray& out)
{
    if (mode != MODE_LIBRARY || tracks == nullptr)
        return false;
    juce::Array<int> related;
    if (extGetLikeTrack (contentId, related) != 0)
        return false;
    for (int i = 0; i < related.size(); ++i)
        if (const auto* row = cachedRow (related[i]))
        {
            auto* copy = out.add (new RowDataTrack (*row));
            copy->setOrigin (ITEM_TRACK, SOURCE_LIBRARY, 0, 0);
            copy->order = i + 1;
        }
    return true;
}

bool tunevaultDBController::getHistoryTracksAsRows (int32_t contentId, TrackRowArray& out)
{
    if (mode != MODE_LIBRARY || tracks == nullptr)
        return false;
    HistoryRowArray lists;
    if (extGetHistoryItemIncludeTrack (contentId, lists) != 0)
    {
        out.clear();
        return false;
    }
    std::stable_sort (lists.begin(), lists.end(),
                      [] (const ListDataPlaylist* a, const ListDataPlaylist* b) { return compareListsByCreationTime (*a, *b) < 0; });
    NumberedList tally;
    auto count = [&tally, contentId] (int neighbour) {
        if (neighbour == contentId)
            return;
        const int index = tally.indexOf (neighbour);
        if (index < 0)
            tally.addEntry (neighbour);
        else
            tally.renumberEntry (index);
    };
    juce::Array<int32_t> seen;
    for (const auto* list : lists)
    {
        // The lookup names a list once per entry of the track in it; each list counts once.
        if (seen.contains (list->id))
            continue;
        seen.add (list->id);
        juce::Array<int> ids;
        if (extGetHistoryTrack (list->id, ids) != 0)
        {
            out.clear();
            return false;
        }
        for (int i = 0; i < ids.size(); ++i)
        {
            if (ids[i] != contentId)
                continue;
            if (i > 0)
                count (ids[i - 1]);
            if (i + 1 < ids.size())
                count (ids[i + 1]);
        }
    }
    tally.sort();
    for (int i = 0; i < tally.size(); ++i)
        if (const auto* row = cachedRow (tally.getIdAt (i)))
        {
            auto* copy = out.add (new RowDataTrack (*row));
            copy->setOrigin (ITEM_TRACK, SOURCE_LIBRARY, 0, 0);
            copy->order = i + 1;
        }
    return true;
}

bool tunevaultDBController::getTrackRelations (int32_t contentIdA, int32_t contentIdB)
{
    return mode == MODE_LIBRARY && extGetTrackRelation (contentIdA, contentIdB) == 1;
}

bool tunevaultDBController::setTrackRelations (int32_t contentId, const juce::Array<int>& others, bool add)
{
    if (mode != MODE_LIBRARY)
        return false;
    for (int other : others)
        if ((add ? extAddTracksRelation (contentId, other) : extDeleteTrackRelation (contentId, other)) != 0)
            return false;
    return true;
}

void tunevaultDBController::getAllAlbumNames (juce::StringArray& names)
{
    if (mode == MODE_LIBRARY)
        mstGetAllAlbumNames (&names);
}

void tunevaultDBController::getAllArtistNames (juce::StringArray& names)
{
    if (mode == MODE_LIBRARY)
        mstGetAllArtistNames (&names);
}

void tunevaultDBController::getAllGenreNames (juce::StringArray& names)
{
    if (mode == MODE_LIBRARY)
        mstGetAllGenreNames (&names);
}
}
