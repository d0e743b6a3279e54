/*
 * Finds tracks related to a given one: by musical key via a 24-entry key wheel, by neighbours in
 * play histories, by stored likes and relations, and by filter criteria such as BPM, key, genre,
 * date added, colour, rating and My Tags. It also collects the tracks of smart playlists and
 * folders. Results are copies of rows in the `tracks` cache, usually numbered through `order`.
 * Filters and smart playlists evaluate against cacheView, a non-owning snapshot of cache pointers.
 */
#include "library/client/CellarAccess.h"
#include "library/client/DBController.h"
#include "library/client/Histories.h"
#include "library/client/TrackRelations.h"
#include "library/model/CollationRule.h"
#include "library/model/Comparators.h"
#include "library/model/FilterCondition.h"
#include "library/model/SmartPlaylist.h"
#include "library/client/DeviceDatabase.h"
#include "library/client/ListRows.h"

#include <algorithm>
#include <cstdlib>

namespace db
{
namespace
{
// `names` lists the spellings accepted for one key. `related` holds three key indices.
struct KeyEntry
{
    std::initializer_list<const char*> names;
    int related[3];
};

// Index = (number - 1) * 2, plus 1 for B. related[0] is the same number with the other letter, and
// related[1] and related[2] are the next and previous number with the same letter, wrapping
// around. For example, 1A (index 0) relates to 1B (1), 2A (2) and 12A (22).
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

// Returns false for indices outside 0..23, such as the -1 from relatedKey.
bool KeyNameTable::appendNames (int key, juce::StringArray& names)
{
    if (key < 0 || key >= 24)
        return false;
    for (const char* n : KEYS[key].names)
        names.add (n);
    return true;
}

// Returns the first key whose spelling matches under collatedEquals, or -1 for empty or unknown
// names.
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

int KeyNameTable::relatedKey (int key, int which)
{
    return key >= 0 && key < 24 && which >= 0 && which < 3 ? KEYS[key].related[which] : -1;
}

// Returns 0 for the same key, 1 for the other-letter partner, 2 for a neighbouring number, and 3
// for anything else or an unknown name. For example, "8A" and "C" are 14 and 15, so the result is
// 1. "8A" and "9A" give 16 as related[1], so the result is 2.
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
    // Order comes from the position in `related`, so uncached ids leave gaps in the numbering.
    for (int i = 0; i < related.size(); ++i)
        if (const auto* row = cachedRow (related[i]))
        {
            auto* copy = out.add (new RowDataTrack (*row));
            copy->setOrigin (ITEM_TRACK, SOURCE_LIBRARY, 0, 0);
            copy->order = i + 1;
        }
    return true;
}

// Collects tracks played directly before or after contentId in library histories, ranked by the
// NumberedList tally. On any read failure, `out` is cleared and false is returned.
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
    // The stable sort puts lists in creation-time order before they are scanned, and keeps the
    // lookup order among ties.
    std::stable_sort (lists.begin(), lists.end(),
                      [] (const ListDataPlaylist* a, const ListDataPlaylist* b) { return compareListsByCreationTime (*a, *b) < 0; });
    NumberedList tally;
    auto count = [&tally, contentId] (int neighbour) {
        // Neighbours that are the track itself, as in back-to-back repeats, are not counted.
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
        // Every occurrence counts both of its neighbours. For example, with ids [5, X, 7, X], 5 is
        // counted once and 7 twice.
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

// Stops at the first failure, and relations already added or removed stay as they are.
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

namespace db
{
// The pointers are owned by `tracks` and stay valid only while the cache is unchanged.
juce::Array<RowDataTrack*> tunevaultDBController::cacheView() const
{
    juce::Array<RowDataTrack*> view;
    if (tracks != nullptr)
    {
        view.ensureStorageAllocated (tracks->size());
        for (auto* row : *tracks)
            view.add (row);
    }
    return view;
}

// Active criteria are added as conditions on the filter over the cache. Returns false when the
// subject lacks a needed BPM or key, and true with `out` untouched when no criterion is active.
bool tunevaultDBController::selectTracksByFilter (const RowDataTrack& subject, const RelatedTrackCriteria& criteria,
                                                  TrackRowArray& out)
{
    if (mode != MODE_LIBRARY || tracks == nullptr)
        return false;
    const auto view = cacheView();
    RelatedFilterData filter (&view);
    bool any = false;
    if (criteria.bpmPercent >= 0)
    {
        const int32_t b = subject.bpm;
        if (b == 0)
            return false;
        int32_t low = 0, high = 0;
        // A percentage gives a symmetric window. For example, b = 12800 at 5% gives d = 640, so
        // the range is 12160..13440. A percentage of 0 gives a fixed window instead: b = 12800
        // gives 12750..12849. The low end is floored at 0.
        if (criteria.bpmPercent > 0)
        {
            const int32_t d = b * criteria.bpmPercent / 100;
            low = d >= b ? 0 : b - d;
            high = b + d;
        }
        else
        {
            low = b <= 50 ? 0 : b - 50;
            high = b + 49;
        }
        filter.addBpmRangeCondition (low, high);
        any = true;
    }
    if (criteria.keyMode >= 0)
    {
        const int key = KeyNameTable::findKey (subject.key.getName());
        if (key < 0)
            return false;
        juce::StringArray names;
        KeyNameTable::appendNames (key, names);
        // keyMode 0 matches only the subject's key, 1 adds the other-letter partner, and 2 or more
        // adds both neighbouring numbers.
        for (int which = 0; which < (criteria.keyMode >= 2 ? 3 : criteria.keyMode >= 1 ? 1 : 0); ++which)
            KeyNameTable::appendNames (KeyNameTable::relatedKey (key, which), names);
        filter.addKeyCondition (names);
        any = true;
    }
    if (criteria.genre)
    {
        filter.addGenreCondition (subject.genre.getName());
        any = true;
    }
    const juce::Time now = juce::Time::getCurrentTime();
    // Local midnight today, in milliseconds. daysSinceAdded = 7 sets the window start 604800000 ms
    // earlier, floored at 0.
    const int64_t today = juce::Time (now.getYear(), now.getMonth(), now.getDayOfMonth(), 0, 0, 0, 0, true).toMilliseconds();
    if (criteria.daysSinceAdded >= 0)
    {
        filter.addDateAddedCondition (juce::jmax<int64_t> (0, today - int64_t (criteria.daysSinceAdded) * 86400000), today);
        any = true;
    }
    if (criteria.colour)
    {
        filter.addColorCondition (subject.colour.id);
        any = true;
    }
    if (criteria.rating > 0)
    {
        filter.addRatingCondition (criteria.rating);
        any = true;
    }
    if (criteria.myTagMode >= 0)
    {
        filter.addMyTagCondition (subject.myTagIds, criteria.myTagMode == 0);
        any = true;
    }
    if (! any)
        return true;

    juce::Array<int> matches;
    filter.getMatchingIndices (matches);
    juce::OwnedArray<RelatedCandidate> candidates;
    for (int index : matches)
    {
        if (index < 0 || index >= tracks->size())
            continue;
        const auto* row = tracks->getUnchecked (index);
        // The subject itself is excluded only when it is a library item.
        if (subject.isLibraryItem() && row->id == subject.id)
            continue;
        auto* c = candidates.add (new RelatedCandidate());
        c->index = index;
        c->contentId = (uint32_t) row->id;
        c->bpmDifference = std::abs (row->bpm - subject.bpm);
        c->keyRelation = KeyNameTable::getKeyRelation (subject.key.getName(), row->key.getName());
        c->rating = row->rating;
        c->age = today - parseDateYmd (row->dateAdded).toMilliseconds();
    }
    // Stable, so candidates that compare equal keep their cache order.
    std::stable_sort (candidates.begin(), candidates.end(),
                      [] (const RelatedCandidate* a, const RelatedCandidate* b) { return compareRelatedCandidates (*a, *b) < 0; });
    int order = 0;
    for (const auto* c : candidates)
    {
        auto* copy = out.add (new RowDataTrack (*tracks->getUnchecked (c->index)));
        copy->order = ++order;
    }
    return true;
}

// ---- smart playlists and folders ----------------------------------------------------------------

int32_t tunevaultDBController::getTrackIdsOfList (const ListDataPlaylist& list, TrackRowArray& out)
{
    if (tracks == nullptr)
        return -1;
    // A smart playlist is evaluated against the cache. Any other list is treated as a folder: the
    // tracks of its descendant playlists are merged, each id kept once in first-seen order.
    if (list.attribute == ATTRIBUTE_SMART_PLAYLIST)
    {
        const auto view = cacheView();
        evaluateSmartPlaylistRows (list.id, &view, out);
        return 0;
    }
    ListRowArray below;
    {
        ScopedDeviceDatabase scope (mode, databasePath);
        if (const int32_t r = collectDescendantListsWithImages (mode, 2, list.id, &below); r != 0)
            return r;
    }
    juce::Array<int32_t> seen;
    for (const auto* l : below)
    {
        if (l->attribute != ATTRIBUTE_PLAYLIST)
            continue;
        juce::Array<int32_t> ids;
        if (const int32_t r = getPlaylistTracks (l->id, ids); r != 0)
            return r;
        for (int32_t id : ids)
            if (! seen.contains (id))
            {
                seen.add (id);
                if (const auto* row = cachedRow (id))
                    out.add (new RowDataTrack (*row));
            }
    }
    return 0;
}

int32_t tunevaultDBController::getSmartPlaylistTrackIds (int32_t smartPlaylistId, juce::Array<int32_t>& ids)
{
    if (mode != MODE_LIBRARY)
        return -1;
    const auto view = cacheView();
    // Returns 0 whatever the evaluation yields.
    evaluateSmartPlaylistIds (smartPlaylistId, &view, ids);
    return 0;
}

TrackRowArray* tunevaultDBController::getSmartPlaylistRows (int32_t smartPlaylistId)
{
    auto rows = std::make_unique<TrackRowArray>();
    const auto view = cacheView();
    // Works in either mode. Returns nullptr when evaluation gives 0 or less, which includes an
    // empty result.
    if (evaluateSmartPlaylistRows (smartPlaylistId, &view, *rows) <= 0)
        return nullptr;
    return rows.release();
}
}
