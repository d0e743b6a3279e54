#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>

/*  TrackRelations.h: relations between two tracks of the library (djedRecommendLike), without
    direction, each with the time it was made; at most 10 000 000 of them.  */
namespace db
{
constexpr int32_t MAX_TRACK_RELATIONS = 10000000;

int extAddTracksRelation (int32_t contentA, int32_t contentB);
/** 1 related, 0 not related, negative on failure. */
int extGetTrackRelation (int32_t contentA, int32_t contentB);
/** The tracks related to a track, oldest relation first (appended). */
int extGetLikeTrack (int32_t contentId, juce::Array<int>& related);
/** Removes the relation of A with B, or every relation of A when B is 0. */
int extDeleteTrackRelation (int32_t contentA, int32_t contentB);
}
