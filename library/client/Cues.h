#pragma once
#include <juce_core/juce_core.h>

#include "analysis/files/CueRecord.h"

#include <cstdint>

/*  Cues.h: a track's cue rows (djmdCue in the library, djdbHotCueBankPoint on a device) and the
    cues of hot cue bank lists. OUTMSEC -1 in a row means no out point; in a record that is
    out point 0.  */
namespace db
{
using CueRecordArray = juce::OwnedArray<analyzer::CueRecord>;

int32_t mstGetContentCueInfo (int32_t contentId, CueRecordArray* cues);
int32_t devGetContentCueInfo (int32_t contentId, CueRecordArray* cues);
int32_t devGetAllHotCueBankCue (juce::Array<int32_t>* cueIds);
int32_t devSetHotCueBanklistCueInfoWitnID (int32_t listId, int32_t cueId, int32_t contentId, int32_t trackNo,
                                           const analyzer::CueRecord& cue);
int32_t dsqlGetHCBLCueInfo_byCueID (int db, int32_t cueId, int32_t* contentId, int32_t* inMs, int32_t* inFrames,
                                    int32_t* outMs, int32_t* outFrames);
int32_t dsqlGetHCBListCue (int db, int32_t listId, juce::Array<int32_t>* cueIds, juce::Array<int32_t>* trackNumbers);
int32_t mstDeleteHotCue (int32_t contentId, int kind);
int32_t mstGetContentID_byCueID (int32_t cueId, int32_t* contentId);
bool dsql_has_cue_point (int db, int32_t contentId);
bool mstHasCuePoint (int32_t contentId);
}
