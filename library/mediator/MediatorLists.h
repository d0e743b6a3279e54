#pragma once
#include "analysis/files/BeatEntry.h"
#include "library/mediator/DatabaseMediator.h"

namespace db
{
/** The mediator's list management and the cue, loop and beat-grid edits. */
class MediatorLists
{
public:
    explicit MediatorLists (DatabaseMediator& mediator);
    ~MediatorLists();

    // Used by the other groups (keep these signatures).
    /** The one-time MP3 correction of a library track's beat grid and cues; the row's
        content-link word is updated in place. 0. */
    int adjustBeatGridAndCues (RowDataTrack& row);
    /** Shifts (shiftMs, signed) and, with extend, extends a beat grid to the length of the
        track at audioPath; 0 with beats replaced, -1 when nothing is left or the length is
        unknown. */
    int shiftBeatGridOfFile (const juce::String& audioPath, juce::Array<analyzer::BeatEntry>& beats, int16_t shiftMs, bool extend);

private:
    DatabaseMediator& mediator;
    JUCE_DECLARE_NON_COPYABLE (MediatorLists)
};
}
