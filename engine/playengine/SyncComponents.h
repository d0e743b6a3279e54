#pragma once
#include <memory>
#include <vector>
#include "engine/playengine/BpmSync.h"
#include "engine/playengine/SyncMaster.h"
#include "engine/playengine/TBeatSync.h"

namespace playengine
{
class QuantizedBpm;

/** The beat-sync objects of all decks, built together in their order: master selection, phase
    alignment, then the ratios, which both of the others and the tempo figures are given. */
struct SyncComponents
{
    SyncComponents (const std::vector<Player*>& players, QuantizedBpm* quantizedBpm);
    ~SyncComponents();

    std::unique_ptr<SyncMaster> master;
    std::unique_ptr<TBeatSync> beatSync;
    std::unique_ptr<BpmSync> bpmSync;
    QuantizedBpm* quantizedBpm;
};
}
