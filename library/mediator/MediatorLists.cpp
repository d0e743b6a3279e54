#include "library/mediator/MediatorLists.h"

namespace db
{
MediatorLists::MediatorLists (DatabaseMediator& m) : mediator (m) {}
MediatorLists::~MediatorLists() = default;
int MediatorLists::adjustBeatGridAndCues (RowDataTrack&) { return 0; }
int MediatorLists::shiftBeatGridOfFile (const juce::String&, juce::Array<analyzer::BeatEntry>&, int16_t, bool) { return -1; }
}
