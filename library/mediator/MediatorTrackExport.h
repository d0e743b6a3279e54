#pragma once
#include "analysis/files/BeatGridData.h"
#include "analysis/files/CueEntry.h"
#include "library/mediator/DatabaseMediator.h"

#include <functional>
#include <vector>

namespace platform { class FileSystem; }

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
    /** From a track row: its path, title, artist and album (and its content id). */
    void setFromRow (const RowDataTrack& row, int32_t resultCode);
    /** Only the path and the library content id; the texts are emptied. */
    void setFromPath (const juce::String& path, int32_t libraryContentId, int32_t resultCode);
    void setSuccess (const juce::String& path, int32_t libraryContentId, int32_t deviceId, int32_t resultCode);
};

/*  MediatorTrackExport: exports one collection track to one device for the export process.

    A track goes when its row and audio file are there, its file type is exported and it is
    analysed (with the extended analysis); otherwise it is queued for analysis and reported
    with code 8. A track the device does not hold yet gets its audio file copied to
    "/Contents/<artist>/<album>/<file>" below the device root, a device row that names the
    library track (master database id and content id), its artwork files and its analysis file
    pair; a track the device holds already only gets what its update stamps say changed.

    What must stay true:
    (1) A path taken from a device row is used only when it has no NUL, "." or ".." component
        and lies below the device root (whole path components); analysis files only below the
        device's analysis folder.
    (2) A file is copied to a temporary name beside its target and renamed over it only once it
        is complete and synced: an interrupted copy never leaves a part under the final name.
    (3) The device lock is held only around steps on a device controller, never around a file
        copy or an analysis-file write; the controller is looked up again at every step, so a
        device that went away in between gives code 7.
    (4) Audio goes to a device only when its volume has 1.5 times the file size free.

    Threads: the export process's thread; the services below are set before exports run. */
class MediatorTrackExport
{
public:
    /** Change mask of the editable track columns: bit n is bit (n % 8) of byte n / 8 of the
        controller's edit flags (0 title, 1 artist, 2 album, 3 album artist, 4 original artist,
        5 composer, 6 comment, 7 public, 8 message, 9 remixer, 10 mix name, 11 label, 12 genre,
        13 year, 14 release date, 15 track number, 16 disc number, 17 BPM, 18 key, 19 play count,
        20 rating, 21 hot cue auto load, 22 colour, 23 lyricist). */
    using ChangeMask = uint32_t;
    static constexpr ChangeMask ALL_EDITABLE_FIELDS = 0x00FFFFFFu;

    /** What the export asks of the program around it and of the other groups. An empty member
        falls back to its default, given with it. */
    struct Services
    {
        /** Sends a file to the linked mobile device under its device path (from the root
            on); true when the device took it. Default: none, so every send fails. */
        std::function<bool (const juce::File& file, const juce::String& devicePath)> sendToMobile;
        /** Free bytes on the volume holding a folder. Default: the controller services'
            freeSpace when the mediator has one, else the file system's answer. */
        std::function<int64_t (const juce::File& onVolume)> freeSpace;
        /** Total bytes of the volume holding a folder. Default: the file system's answer. */
        std::function<int64_t (const juce::File& onVolume)> totalSpace;
        /** The file system the audio and artwork copies are written through. Default: the
            real one. */
        platform::FileSystem* fileSystem = nullptr;
        /** Default: the analysis group's queueAtFront, isQueued and reanalyzeTracks. */
        std::function<bool (int32_t contentId, int logSuffix)> queueAtFront;
        std::function<bool (int32_t contentId)> isQueued;
        std::function<int (const juce::Array<int32_t>& contentIds, bool stopRunning)> reanalyzeTracks;
        /** Default: the lists group's adjustBeatGridAndCues and shiftBeatGridOfFile. */
        std::function<int (RowDataTrack& row)> adjustBeatGridAndCues;
        std::function<int (const juce::String& audioPath, juce::Array<analyzer::BeatEntry>& beats, int16_t shiftMs,
                           bool extend)> shiftBeatGridOfFile;
    };

    explicit MediatorTrackExport (DatabaseMediator& mediator);
    ~MediatorTrackExport();

    void setServices (Services newServices);

    // Used by the other groups (keep these signatures).
    /** Exports the track and fills result (its code is also returned). */
    int32_t exportTrack (int32_t contentId, int32_t deviceHandle, TrackExportResult& result);
    /** Deletes an analysis file pair (.DAT, then .EXT) and the emptied folders up to two levels
        up; true when both files are gone. A path outside an analysis folder is refused (false,
        nothing deleted). */
    static bool deleteAnalysisFilePair (const juce::String& datPath);

    // The steps of exportTrack, each answering an export code.
    /** Copies the audio file (or takes it where it lies on the device already) and adds the
        device row; deviceRow receives it with its device content id. */
    int32_t exportTrackRow (const RowDataTrack& libraryRow, int32_t deviceHandle, const juce::String& root, bool hidden,
                            RowDataTrack& deviceRow);
    /** Registers the artwork on the device and copies its small (and 320-pixel) files. */
    int32_t exportArtwork (const RowDataTrack& libraryRow, int32_t deviceHandle, const juce::String& root,
                           RowDataTrack& deviceRow);
    /** Writes the device's analysis file pair, its cue cache entries and status word. */
    int32_t exportAnalysisFiles (const RowDataTrack& libraryRow, int32_t deviceHandle, const juce::String& root,
                                 RowDataTrack& deviceRow);
    /** Brings a device track's fields and stamps up to the library's; needsFiles tells whether
        its analysis files must be written again (the old ones are deleted then). 0 changed,
        1 nothing to do, 4 no library stamps, 7 a device write failed. Device lock held. */
    int32_t exportTrackStamps (const RowDataTrack& libraryRow, tunevaultDBController& controller,
                               RowDataTrack& deviceRow, bool& needsFiles);

    /** The device analysis path (from the root on) of a device audio path: the track folder
        below "/VANTORM/USBANLZ" (".VANTORM" when hidden) and the next free "ANLZnnnn.DAT" of
        that folder. False (path empty) for an empty audio path or a folder whose numbers are
        used up. */
    static bool makeDeviceAnalysisPath (const juce::String& root, const juce::String& deviceAudioPath, bool hidden,
                                        juce::String& path);
    /** The library beat grid of the row, fitted to the track when it carries a shift. 0 or the
        summary reader's error. */
    int32_t readBeatGridForExport (const RowDataTrack& libraryRow, analyzer::BeatGridData& grid);

    /** Where the row's audio file goes on a device: the path from the root on and the file
        name. A file already below the root keeps its place; otherwise "/Contents/" + artist
        folder + "/" + album folder + "/" + file name, the folders created, names cleaned of
        characters the volume refuses, at most 48 characters each, numbered "-1", "-2", ...
        before the extension while a file of the name exists. False when nothing can be made. */
    static bool makeDeviceContentPath (const RowDataTrack& row, const juce::String& root, juce::String& relativePath,
                                       juce::String& fileName);
    /** Lets the relative path follow the copied file's real path (symbolic links resolved)
        when that is another path below the root with the same file name and size. */
    static void resolveMappedDevicePath (const juce::String& root, juce::String& relativePath);
    /** Splits cues into the hot cue list (kinds 1 to 3) and the memory list (kinds -1, 0 and 4,
        linked in order); cues of other kinds are removed from the array. */
    static void splitCuesForExport (juce::Array<analyzer::CueRecord>& cues, std::vector<analyzer::CueEntry>& hotCues,
                                    std::vector<analyzer::CueEntry>& memoryCues);
    /** Copies the editable fields of libraryRow that differ from deviceRow into copy and marks
        them in mask; fields that are equal are cleared from it. With all false only the fields
        marked in mask are looked at. True when any field differed. */
    static bool copyChangedTrackFields (bool all, ChangeMask& mask, const RowDataTrack& libraryRow,
                                        const RowDataTrack& deviceRow, RowDataTrack& copy);

    /** True when path lies below root by whole components and has no NUL, "." or ".."
        component. */
    static bool isPathBelowRoot (const juce::String& path, const juce::String& root);

private:
    bool isMobile (int32_t resolvedHandle) const noexcept { return resolvedHandle == DatabaseMediator::MOBILE_DEVICE_HANDLE; }
    int32_t queueForAnalysis (const RowDataTrack& row, int logSuffix);
    bool copyFile (const juce::File& source, const juce::File& target);
    bool sendFile (const juce::File& file, const juce::String& devicePath);
    int64_t freeSpaceOf (const juce::File& folder) const;
    int64_t totalSpaceOf (const juce::File& folder) const;

    DatabaseMediator& mediator;
    Services services;
    JUCE_DECLARE_NON_COPYABLE (MediatorTrackExport)
};
}
