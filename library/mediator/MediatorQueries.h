#pragma once
#include "library/mediator/DatabaseMediator.h"

namespace db
{
/** The mediator's library queries and track-list filters. */
class MediatorQueries
{
public:
    explicit MediatorQueries (DatabaseMediator& mediator);
    ~MediatorQueries();

    /** Reads the rows of a list key under a filter into rows (emptied first). */
    void fillListViewRows (const ListKey& key, const MediatorListView::Filter& filter, TrackRowArray& rows);
    /** The mediator's timer: the delayed list-view change notification. */
    void onTimer();

private:
    DatabaseMediator& mediator;
    JUCE_DECLARE_NON_COPYABLE (MediatorQueries)
};
}
