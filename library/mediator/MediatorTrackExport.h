#pragma once
#include "library/mediator/DatabaseMediator.h"

namespace db
{
/** The outcome of exporting one track to a device. Codes: 0 exported, 1 already up to date on
    the device, 3 copy failed, 4 track or file missing, 5 file type not exported, 6 not for the
    mobile device, 7 device or analysis folder not available, 8 waiting for analysis, 9 no
    room on the device. */
struct TrackExportResult
{
    juce::String filePath, title, artistName, albumName;
    int32_t contentId = 0;
    int32_t deviceContentId = 0;
    int32_t code = 0;

    TrackExportResult() = default;
    /** From a track row: its path, title, artist and album. */
    void setFromRow (const RowDataTrack& row, int32_t resultCode);
    void setFromPath (const juce::String& path, int32_t libraryContentId, int32_t resultCode);
    void setSuccess (const juce::String& path, int32_t libraryContentId, int32_t deviceId, int32_t resultCode);
};

/** Exports one collection track to one device: audio copy, device row, artwork, analysis
    files, or for a track the device already holds, its changed fields and files. */
class MediatorTrackExport
{
public:
    explicit MediatorTrackExport (DatabaseMediator& mediator);
    ~MediatorTrackExport();

    // Used by the other groups (keep these signatures).
    /** Exports the track and fills result (its code is also returned). */
    int32_t exportTrack (int32_t contentId, int32_t deviceHandle, TrackExportResult& result);
    /** Deletes an analysis file pair (.DAT, then .EXT) and the emptied folders up to two levels
        up; true when both files are gone. */
    static bool deleteAnalysisFilePair (const juce::String& datPath);

private:
    DatabaseMediator& mediator;
    JUCE_DECLARE_NON_COPYABLE (MediatorTrackExport)
};
}
