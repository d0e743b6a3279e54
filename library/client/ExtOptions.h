#pragma once
#include <juce_core/juce_core.h>

#include "library/model/FilterCondition.h"

#include <cstdint>

/*  ExtOptions.h: the library's extension rows that name the database and carry cue colours and
    comments, and the helpers of every ordered extension list (My Tags, histories): rows with
    ID (column 0), SEQ (column 1, from 0 within the parent) and PARENTID (column 6). The
    ext_dsql_* helpers run inside their caller's section and transaction; a shift of siblings
    leaves no gap and no duplicate.  */
namespace db
{
int32_t extGetDBPropertyOption (int32_t* masterDatabaseId, juce::String& databaseVersion);
int32_t extAddDBPropertyOption (int32_t masterDatabaseId, const juce::String& databaseVersion);
int32_t extGetCueOption (int32_t cueId, CueOption* option);
int32_t extAddCueOption (int32_t cueId, int8_t colour, const juce::String& comment);
int32_t extDeleteCueOption (int32_t cueId);
int32_t extModifyCueComment (int32_t cueId, const juce::String& comment);
int32_t extModifyCueColor (int32_t cueId, int8_t colour);

/** The lowest unused row id from 1 (ids compare unsigned), 0 on failure. */
int32_t ext_dsql_get_free_id (const char* table);
/** Highest sequence of the rows whose filter column equals value, + 1; 0 when none. */
int ext_dsql_get_new_seqno (const char* table, int32_t value, int32_t filterColumn, int32_t sequenceColumn,
                            uint32_t* out);
/** The same, but 1 when none. */
int ext_dsql_get_max_order (const char* table, int32_t value, int32_t filterColumn, int32_t orderColumn,
                            int32_t* out);
/** Operations: 0 insert at first, 1 removal at second, 2 move up from second to first, 3 move
    down from second to first. */
int ext_dsql_update_listSeq (const char* table, int32_t parentId, int32_t first, int32_t second, uint32_t operation);
int ext_dsql_move_list (const char* table, int32_t id, int32_t newParent, uint32_t newSequence, int32_t oldParent,
                        int32_t oldSequence);
}
