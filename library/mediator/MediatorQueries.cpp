#include "library/mediator/MediatorQueries.h"

namespace db
{
MediatorQueries::MediatorQueries (DatabaseMediator& m) : mediator (m) {}
MediatorQueries::~MediatorQueries() = default;
void MediatorQueries::fillListViewRows (const ListKey&, const MediatorListView::Filter&, TrackRowArray& rows) { rows.clear(); }
void MediatorQueries::onTimer() {}
}
