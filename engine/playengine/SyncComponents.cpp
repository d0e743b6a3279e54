/*
 * Builds the sync objects in dependency order, then links the ratios object back into phase
 * alignment and into the tempo figures.
 */
#include "engine/playengine/SyncComponents.h"
#include "engine/playengine/QuantizedBpm.h"

namespace playengine
{
SyncComponents::SyncComponents (const std::vector<Player*>& players, QuantizedBpm* q) : quantizedBpm (q)
{
    master = std::make_unique<SyncMaster> (players);
    beatSync = std::make_unique<TBeatSync> (players, *master, q);
    bpmSync = std::make_unique<BpmSync> (players, *master, *beatSync, q);
    beatSync->setBpmSync (bpmSync.get());
    if (q != nullptr)
        q->setBpmSync (bpmSync.get());
}

SyncComponents::~SyncComponents()
{
    // Unhooks the tempo figures so their queries stop using the ratios object that is about to be
    // freed.
    if (quantizedBpm != nullptr)
        quantizedBpm->setBpmSync (nullptr);
}
}
