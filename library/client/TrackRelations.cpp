/*
 * Keeps undirected relations between pairs of tracks in one table, one row per pair, with its
 * creation time split over two columns. Each function enters a CellarSection first and returns its
 * error if that fails. Adding checks the row count against MAX_TRACK_RELATIONS before inserting.
 * Lookups and deletes try each track of the pair as the search key, because a pair may have been
 * stored with either track first. Deletion runs inside a Transaction whose finish gives the
 * result.
 */
#include "library/client/TrackRelations.h"

#include "library/client/CellarAccess.h"

namespace db
{
namespace
{
constexpr const char* RELATIONS = "djedRecommendLike";
constexpr const char* BY_FIRST = "idxExtRecLikeContentID1";
constexpr const char* BY_SECOND = "idxExtRecLikeContentID2";
}

int extAddTracksRelation (int32_t contentA, int32_t contentB)
{
    static constexpr auto fn = "db::extAddTracksRelation";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    int32_t r = 0;
    {
        RowSet rs;
        int32_t n = 0;
        if ((r = rs.collect (RELATIONS, nullptr, nullptr, nullptr)) != 0)
            writeFailureLine (fn, " edb_dyn_SelectMaterialized ERROR");
        else if ((r = rs.count (n)) != 0)
            writeFailureLine (fn, " edb_dyn_CountRowSet ERROR");
        else if (n >= MAX_TRACK_RELATIONS)
        {
            // Once the count has reached the limit, adding is refused with -1.
            writeFailureLine (fn, " RecommendLike Table Size Over");
            r = -1;
        }
    }
    if (r == 0)
    {
        // A negative clock is clamped to 0, and the time is split into a 31-bit high part and a
        // 32-bit low part: 0x100000005 ms gives high 1 and low 5.
        const int64_t now = juce::jmax<int64_t> (0, juce::Time::currentTimeMillis());
        const uint32_t high = uint32_t ((now >> 32) & 0x7FFFFFFF), low = uint32_t (now & 0xFFFFFFFF);
        const int32_t zero = 0;
        const char16_t empty[] = { 0 };
        // Eight columns in table order: the two tracks, three zeros, the two time parts and an
        // empty text.
        const void* values[] = { &contentA, &contentB, &zero, &zero, &zero, &high, &low, empty };
        if ((r = edb_dyn_Insert_ (RELATIONS, 8, values)) != 0)
            writeFailureLine (fn, " Insert ERROR");
    }
    if (r != 0)
        writeFailureLine (fn, " ERROR");
    return r;
}

int extGetTrackRelation (int32_t contentA, int32_t contentB)
{
    static constexpr auto fn = "db::extGetTrackRelation";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    // Returns r on a failed cursor, 1 when a row matches, and otherwise next's error, which is 0
    // when nothing matched.
    auto lookUp = [] (int32_t key, int32_t other, const char* failText) {
        int32_t context[] = { 0, other };
        RowSet rs;
        const int32_t r = rs.cursor (RELATIONS, BY_FIRST, rowFilterEitherColumn, context, { key });
        if (r != 0)
        {
            writeFailureLine (fn, failText);
            return r;
        }
        int32_t error = 0;
        return rs.next (error) != nullptr ? 1 : error;
    };
    // The pair is tried the other way round only when this lookup neither matched nor failed.
    int r = lookUp (contentA, contentB, " edb_dyn_SelectMaterialized-1 ERROR");
    if (r == 0)
        r = lookUp (contentB, contentA, " edb_dyn_SelectMaterialized-2 ERROR");
    if (r < 0)
        writeFailureLine (fn, " ERROR");
    return r;
}

int extGetLikeTrack (int32_t contentId, juce::Array<int>& related)
{
    static constexpr auto fn = "db::extGetLikeTrack";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    // Both context slots hold the track, so rows with it in either column pass.
    int32_t context[] = { contentId, contentId };
    RowSet rs;
    int32_t r = rs.collect (RELATIONS, nullptr, rowFilterEitherColumn, context);
    if (r != 0)
        writeFailureLine (fn, " edb_dyn_SelectMaterialized ERROR");
    else
        r = rs.sort ({ 5, 6 });
    // Rows arrive sorted on the two time columns, high part first, so the oldest relation comes
    // first.
    for (int32_t error = 0; r == 0;)
    {
        const edb_dyn_Row row = rs.next (error);
        if (row == nullptr)
        {
            r = error;
            break;
        }
        const int32_t a = readInt32 (row, 0), b = readInt32 (row, 1);
        // The other track of each pair is appended; related is not cleared first.
        related.add (a == contentId ? b : a);
    }
    if (r != 0)
        writeFailureLine (fn, " ERROR");
    return r;
}

int extDeleteTrackRelation (int32_t contentA, int32_t contentB)
{
    static constexpr auto fn = "db::extDeleteTrackRelation";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    Transaction transaction;
    const void* key = &contentA;
    int32_t r = 0;
    // With B given, each index is keyed by A and the filter gets B in the slot opposite that
    // index. With B zero, every row that either index finds under A is deleted.
    if (contentB != 0)
    {
        int32_t withB[] = { 0, contentB };
        int32_t bWith[] = { contentB, 0 };
        r = edb_dyn_Delete_ (RELATIONS, BY_FIRST, rowFilterEitherColumn, withB, "=", 1, &key);
        if (r != 0)
            writeFailureLine (fn, " Delete ERROR");
        else
            r = edb_dyn_Delete_ (RELATIONS, BY_SECOND, rowFilterEitherColumn, bWith, "=", 1, &key);
    }
    else
    {
        r = edb_dyn_Delete_ (RELATIONS, BY_FIRST, nullptr, nullptr, "=", 1, &key);
        if (r != 0)
            writeFailureLine (fn, " Delete ERROR");
        else
            r = edb_dyn_Delete_ (RELATIONS, BY_SECOND, nullptr, nullptr, "=", 1, &key);
    }
    // The result of the deletes goes through the transaction's finish, which gives the return
    // value.
    return transaction.finish (r, fn);
}
}
