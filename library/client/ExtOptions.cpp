/*
 * Reads and writes the extension rows for database properties and cue options, and keeps ordered
 * sibling lists whose rows carry ID in column 0, SEQ in column 1 and PARENTID in column 6. Each
 * public ext* option function enters its own CellarSection, while the ext_dsql_* list helpers take
 * none and run in their caller's. A list edit selects the affected siblings with a SeqRange filter
 * and computes every new SEQ first. It then writes the rows one by one through updateById.
 * ext_dsql_move_list combines two such shifts with the update of the moved row.
 */
#include "library/client/ExtOptions.h"

#include "library/client/CellarAccess.h"

namespace db
{
namespace
{
constexpr const char* CUE_OPTION = "djedCueOption";
constexpr const char* CUE_OPTION_INDEX = "idxExtCueOption";

// Filter context: parent is matched against column 6; low and high bound the SEQ in column 1,
// compared unsigned.
struct SeqRange
{
    int32_t parent, low, high;
};

uint8_t rowFilterSeqFrom (void* c, edb_dyn_Row row)
{
    const auto* s = static_cast<const SeqRange*> (c);
    // SEQ at or after low: the siblings that move back one place when a row is inserted at low.
    return internalInt32 (row, 6) == s->parent && uint32_t (internalInt32 (row, 1)) >= uint32_t (s->low);
}

uint8_t rowFilterSeqAfter (void* c, edb_dyn_Row row)
{
    const auto* s = static_cast<const SeqRange*> (c);
    // Strictly after low: the siblings behind a removed row, which move forward to close its gap.
    return internalInt32 (row, 6) == s->parent && uint32_t (internalInt32 (row, 1)) > uint32_t (s->low);
}

uint8_t rowFilterSeqMovedUp (void* c, edb_dyn_Row row)
{
    const auto* s = static_cast<const SeqRange*> (c);
    const uint32_t seq = uint32_t (internalInt32 (row, 1));
    // Half-open range from low (new) up to high (old): the rows passed by a row moving up. The
    // moved row itself, at high, is excluded.
    return internalInt32 (row, 6) == s->parent && uint32_t (s->low) <= seq && seq < uint32_t (s->high);
}

uint8_t rowFilterSeqMovedDown (void* c, edb_dyn_Row row)
{
    const auto* s = static_cast<const SeqRange*> (c);
    const uint32_t seq = uint32_t (internalInt32 (row, 1));
    // Range above low (old) up to high (new): the rows passed by a row moving down. The moved row,
    // at low, is excluded.
    return internalInt32 (row, 6) == s->parent && uint32_t (s->low) < seq && seq <= uint32_t (s->high);
}

int32_t updateById (const char* table, int32_t id, std::initializer_list<int32_t> columns,
                    std::initializer_list<int32_t> values)
{
    // Column-value pair in the layout nextOrder also hands to rowFilterColumnEquals: column 0
    // equal to id.
    int32_t context[] = { 0, id };
    std::vector<int32_t> c (columns), v (values);
    std::vector<const void*> p;
    // p points into v, which outlives the update call, so every value pointer stays valid while
    // the engine reads it.
    for (const int32_t& x : v)
        p.push_back (&x);
    return edb_dyn_Update_ (table, nullptr, rowFilterColumnEquals, context, nullptr, 0, nullptr, int32_t (c.size()),
                            c.data(), p.data());
}

int32_t cueOptionUpdate (const char* fn, int32_t cueId, int32_t column, const void* value)
{
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    const void* key = &cueId;
    // Single-key equality match on the cue-option index, with one column written. value must point
    // at storage of that column's type.
    const int32_t r = edb_dyn_Update_ (CUE_OPTION, CUE_OPTION_INDEX, nullptr, nullptr, "=", 1, &key, 1, &column, &value);
    if (r != 0)
        writeFailureLine (fn, " ERROR");
    return r;
}

// Materialises the rows whose filterColumn equals value, sorts them on orderColumn and returns the
// first row's value plus one. For example, a first row of 3 gives 4. An empty group yields
// whenEmpty instead, and out is written only on success.
int nextOrder (const char* table, int32_t value, int32_t filterColumn, int32_t orderColumn, int32_t whenEmpty,
               int32_t& out)
{
    int32_t context[] = { filterColumn, value };
    RowSet rs;
    int32_t r = rs.collect (table, nullptr, rowFilterColumnEquals, context);
    if (r != 0)
    {
        // Both callers log under the ext_dsql_get_new_seqno name.
        writeFailureLine ("db::ext_dsql_get_new_seqno", " edb_dyn_SelectMaterialized ERROR");
        return -1;
    }
    int32_t count = 0, error = 0;
    if (rs.count (count) != 0)
        return -1;
    if (count == 0)
    {
        out = whenEmpty;
        return 0;
    }
    if (rs.sort ({ orderColumn }, { 0 }) != 0)
        return -1;
    const edb_dyn_Row row = rs.next (error);
    if (row == nullptr)
        return -1;
    out = readInt32 (row, orderColumn) + 1;
    return 0;
}
}

int32_t extGetDBPropertyOption (int32_t* masterDatabaseId, juce::String& databaseVersion)
{
    static constexpr auto fn = "db::extGetDBPropertyOption";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    RowSet rs;
    const int32_t r = rs.cursor ("djedDBPropertyOption", nullptr, nullptr, nullptr);
    if (r != 0)
    {
        writeFailureLine (fn, " edb_dyn_Select ERROR");
        return r;
    }
    int32_t error = 0;
    // 1 marks a row read, because 0 here means no row and no error.
    if (const edb_dyn_Row row = rs.next (error))
    {
        *masterDatabaseId = readInt32 (row, 0);
        databaseVersion = readText (row, 6);
        return 1;
    }
    return error;
}

int32_t extAddDBPropertyOption (int32_t masterDatabaseId, const juce::String& databaseVersion)
{
    static constexpr auto fn = "db::extAddDBPropertyOption";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    const int32_t zero = 0;
    const auto version = toDatabaseText (databaseVersion);
    const char16_t empty[] = { 0 };
    // Twelve columns in table order: id, five zeroed integers, the version text and five empty
    // UTF-16 strings.
    const void* values[] = { &masterDatabaseId, &zero, &zero, &zero, &zero, &zero, version.c_str(),
                             empty, empty, empty, empty, empty };
    const int32_t r = edb_dyn_Insert_ ("djedDBPropertyOption", 12, values);
    if (r != 0)
        writeFailureLine (fn, " Insert ERROR");
    return r;
}

int32_t extGetCueOption (int32_t cueId, CueOption* option)
{
    static constexpr auto fn = "db::extGetCueOption";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    RowSet rs;
    // Keyed on cueId; only the first match is read, and option is left untouched with 0 returned
    // when none exists.
    const int32_t r = rs.cursor (CUE_OPTION, CUE_OPTION_INDEX, nullptr, nullptr, { cueId });
    if (r != 0)
    {
        writeFailureLine (fn, " edb_dyn_Select ERROR");
        return r;
    }
    int32_t error = 0;
    if (const edb_dyn_Row row = rs.next (error))
    {
        option->cueId = cueId;
        option->colour = int8_t (readByte (row, 1));
        option->comment = readText (row, 4);
    }
    return error;
}

int32_t extAddCueOption (int32_t cueId, int8_t colour, const juce::String& comment)
{
    static constexpr auto fn = "db::extAddCueOption";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    const int32_t zero = 0;
    const auto text = toDatabaseText (comment);
    // Ten columns: cue id, the one-byte colour, two zeroes, the comment text, then five zeroes.
    // Columns 1 and 4 are the ones extGetCueOption reads back.
    const void* values[] = { &cueId, &colour, &zero, &zero, text.c_str(), &zero, &zero, &zero, &zero, &zero };
    const int32_t r = edb_dyn_Insert_ (CUE_OPTION, 10, values);
    if (r != 0)
    {
        writeFailureLine (fn, " Insert ERROR");
        writeFailureLine (fn, " ERROR");
    }
    return r;
}

int32_t extDeleteCueOption (int32_t cueId)
{
    static constexpr auto fn = "db::extDeleteCueOption";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    const void* key = &cueId;
    const int32_t r = edb_dyn_Delete_ (CUE_OPTION, CUE_OPTION_INDEX, nullptr, nullptr, "=", 1, &key);
    if (r != 0)
        writeFailureLine (fn, " ERROR");
    return r;
}

int32_t extModifyCueComment (int32_t cueId, const juce::String& comment)
{
    const auto text = toDatabaseText (comment);
    // text must live until the update returns, since only its pointer is passed down.
    return cueOptionUpdate ("db::extModifyCueComment", cueId, 4, text.c_str());
}

int32_t extModifyCueColor (int32_t cueId, int8_t colour)
{
    return cueOptionUpdate ("db::extModifyCueColor", cueId, 1, &colour);
}

// Scans the ids sorted by column 0 for the first gap. Ids 1, 2, 4 move expected to 2, then 3; 4 >
// 3 stops the scan at 3. Ids 1, 2, 3 give 4, and no rows give 1. A repeated id leaves expected
// unchanged. 0 signals any failure.
int32_t ext_dsql_get_free_id (const char* table)
{
    RowSet rs;
    if (rs.collect (table, nullptr, nullptr, nullptr) != 0)
    {
        writeFailureLine ("db::ext_dsql_get_free_id", " edb_dyn_SelectMaterialized ERROR");
        return 0;
    }
    int32_t count = 0, error = 0;
    if (rs.count (count) != 0)
        return 0;
    if (count == 0)
        return 1;
    if (rs.sort ({ 0 }) != 0)
        return 0;
    uint32_t expected = 1;
    for (int32_t i = 0; i < count; ++i)
    {
        const edb_dyn_Row row = rs.next (error);
        if (row == nullptr)
            return 0;
        const uint32_t id = uint32_t (readInt32 (row, 0));
        if (id > expected)
            break;
        expected = id + 1;
    }
    return int32_t (expected);
}

int ext_dsql_get_new_seqno (const char* table, int32_t value, int32_t filterColumn, int32_t sequenceColumn,
                            uint32_t* out)
{
    int32_t next = 0;
    // An empty parent starts at SEQ 0.
    const int r = nextOrder (table, value, filterColumn, sequenceColumn, 0, next);
    if (r == 0)
        *out = uint32_t (next);
    return r;
}

int ext_dsql_get_max_order (const char* table, int32_t value, int32_t filterColumn, int32_t orderColumn, int32_t* out)
{
    // An empty group starts at order 1.
    return nextOrder (table, value, filterColumn, orderColumn, 1, *out);
}

int ext_dsql_update_listSeq (const char* table, int32_t parentId, int32_t first, int32_t second, uint32_t operation)
{
    static constexpr auto fn = "db::ext_dsql_update_listSeq";
    if (table == nullptr)
        return -1;
    edb_dyn_RowFilter filter = nullptr;
    SeqRange range { parentId, 0, 0 };
    int32_t step = 0;
    // Operation 0 with first 2 turns SEQ 2, 3 into 3, 4, opening slot 2. Operation 1 with second 2
    // turns 3, 4 into 2, 3, closing the gap left by 2.
    switch (operation)
    {
        case 0: filter = rowFilterSeqFrom; range.low = first; step = 1; break;
        case 1: filter = rowFilterSeqAfter; range.low = second; step = -1; break;
        case 2: filter = rowFilterSeqMovedUp; range.low = first; range.high = second; step = 1; break;
        case 3: filter = rowFilterSeqMovedDown; range.low = second; range.high = first; step = -1; break;
        default:
            writeFailureLine (fn, " operation ERROR");
            writeFailureLine (fn, " edb_dyn_SelectMaterialized ERROR");
            return -1;
    }
    // New values are collected before any write, and the row set's scope ends before the updates
    // run.
    std::vector<int32_t> ids, values;
    {
        RowSet rs;
        int32_t r = rs.collect (table, nullptr, filter, &range);
        if (r != 0)
        {
            writeFailureLine (fn, " edb_dyn_SelectMaterialized ERROR");
            return r;
        }
        int32_t count = 0, error = 0;
        if ((r = rs.count (count)) != 0)
            return r;
        if (count > 0 && (r = rs.sort ({ 1 })) != 0)
            return r;
        for (int32_t i = 0; i < count; ++i)
        {
            const edb_dyn_Row row = rs.next (error);
            if (row == nullptr)
                return -1;
            const uint32_t seq = uint32_t (readInt32 (row, 1));
            // A shift that would wrap SEQ below 0 or past 0xFFFFFFFF aborts before any row is
            // written.
            if ((step < 0 && seq == 0) || (step > 0 && seq == 0xFFFFFFFFu))
                return -1;
            ids.push_back (readInt32 (row, 0));
            values.push_back (int32_t (seq + uint32_t (step)));
        }
    }
    for (size_t i = 0; i < ids.size(); ++i)
        if (const int32_t r = updateById (table, ids[i], { 1 }, { values[i] }); r != 0)
        {
            writeFailureLine (fn, " edb_dyn_Update ERROR");
            return r;
        }
    return 0;
}

int ext_dsql_move_list (const char* table, int32_t id, int32_t newParent, uint32_t newSequence, int32_t oldParent,
                        int32_t oldSequence)
{
    static constexpr auto fn = "db::ext_dsql_move_list";
    if (table == nullptr)
        return -1;
    int r = 0;
    // Within one parent, new below old is a move up. Moving from 4 to 1 shifts 1, 2, 3 to 2, 3, 4;
    // moving from 1 to 4 shifts 2, 3, 4 to 1, 2, 3. The row then takes newSequence.
    if (newParent == oldParent)
    {
        if (newSequence == uint32_t (oldSequence))
            return 0;
        r = ext_dsql_update_listSeq (table, oldParent, int32_t (newSequence), oldSequence,
                                     newSequence < uint32_t (oldSequence) ? 2 : 3);
        if (r == 0)
            r = updateById (table, id, { 1 }, { int32_t (newSequence) });
    }
    else
    {
        // Across parents, the gap behind oldSequence is closed in the old parent and a slot at
        // newSequence is opened in the new one. Then both SEQ and PARENTID are rewritten. Neither
        // shift touches the moved row: the first filter is strictly after it, and the second
        // matches only newParent.
        r = ext_dsql_update_listSeq (table, oldParent, 0, oldSequence, 1);
        if (r == 0)
            r = ext_dsql_update_listSeq (table, newParent, int32_t (newSequence), 0, 0);
        if (r == 0)
            r = updateById (table, id, { 1, 6 }, { int32_t (newSequence), newParent });
    }
    if (r != 0)
        writeFailureLine (fn, " ERROR");
    return r;
}
}
