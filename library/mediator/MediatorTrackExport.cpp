#include "library/mediator/MediatorTrackExport.h"

namespace db
{
void TrackExportResult::setFromRow (const RowDataTrack&, int32_t resultCode) { code = resultCode; }
void TrackExportResult::setFromPath (const juce::String& path, int32_t id, int32_t resultCode)
{
    filePath = path;
    contentId = id;
    code = resultCode;
}
void TrackExportResult::setSuccess (const juce::String& path, int32_t id, int32_t deviceId, int32_t resultCode)
{
    filePath = path;
    contentId = id;
    deviceContentId = deviceId;
    code = resultCode;
}

MediatorTrackExport::MediatorTrackExport (DatabaseMediator& m) : mediator (m) {}
MediatorTrackExport::~MediatorTrackExport() = default;
int32_t MediatorTrackExport::exportTrack (int32_t, int32_t, TrackExportResult& result) { result.code = 7; return 7; }
bool MediatorTrackExport::deleteAnalysisFilePair (const juce::String&) { return false; }
}
