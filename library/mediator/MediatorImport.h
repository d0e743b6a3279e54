#pragma once
#include "analysis/tags/TrackTagInfo.h"
#include "library/mediator/DatabaseMediator.h"
#include "library/mediator/ImportLog.h"
#include "library/mediator/MediatorImportProgress.h"
#include "library/mediator/MediatorImportedLibrary.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace db
{
/*  The mediator's imports: audio files and folders (every road into the collection ends in
    runImport, whose ImportManager adds the queued rows one by one after reading their tags),
    the imported libraries (the iTunes library and an imported DJ_PLAYLISTS file) and "Get Info
    from iTunes".
    Threads: the entry operations run on the message thread; the per-row work runs on the
    import thread behind its progress window (or on whatever runs `runWithProgress`, which
    tests replace). importResults is written by the import thread and read only after it
    ended. Paths from playlist files and imported libraries are outside input: a path with a
    NUL, a ".." component, no absolute root or more than 255 characters is refused with its
    status and listed in the import log; nothing of it is opened.  */
class MediatorImport
{
public:
    /** The outcome of adding one row. */
    enum ImportStatus : int32_t
    {
        imported = 0,
        alreadyInCollection = 1,
        pathTooLong = 2,
        pathNotAbsolute = 3,
        fileMissing = 4,
        unsupportedFormat = 5,
        tagReadFailed = 7,
        databaseRefused = 10
    };

    /** One handled row of the last import. */
    struct ImportResult
    {
        juce::String path;
        /** The row's key in the source it came from (before the import thread runs: the
            content id). */
        juce::String sourceKey;
        int32_t contentId = 0;
        int32_t status = imported;
    };

    /** (source key, content id) of each handled row. */
    using ResultPairs = std::vector<std::pair<int32_t, int32_t>>;

    explicit MediatorImport (DatabaseMediator& mediator);
    ~MediatorImport();

    // ---- audio files and folders ---------------------------------------------------------------
    /** Files and folders (searched recursively for audio files); the tracks also go to the
        library playlist targetListId when it is not 0. 0, or -1 when the library is not ready
        or the folder scan was cancelled. */
    int importFile (const juce::StringArray& paths, int32_t targetListId);
    /** importFile without a target list, then every track that ended up in the library goes to
        the device (into its list deviceListId when not 0). */
    int importTracks (const juce::StringArray& paths, int32_t deviceHandle, int32_t deviceListId);
    /** addFilesToCollection of the rows, then the export step of importTracks. */
    int importFolder (const juce::OwnedArray<RowDataTrack>& rows, int32_t deviceHandle, int32_t deviceListId);
    /** The common entry for track rows: copies, queues and imports them. pairs may be null. */
    int addFilesToCollection (const juce::OwnedArray<RowDataTrack>& rows, int32_t targetListId, ResultPairs* pairs, bool showLog);
    /** Imports whatever is queued. 0. */
    int runImport (ResultPairs* pairs, bool showLog, int32_t targetListId);
    /** Adds one row (import thread). */
    void addTrackToLibrary (RowDataTrack& row, int32_t& contentId, int32_t& status);
    /** The tags of the file at path copied into row as for a file row; 0, or -1 when they
        cannot be read. */
    int readTagsIntoRow (const juce::String& path, RowDataTrack& row);
    /** Adds tracks to a library playlist; with ask on, offers to skip those already in it. */
    int addTracksToPlaylistAskingDuplicates (int32_t listId, const juce::Array<int32_t>& contentIds, bool ask);
    /** Writes the import log of importResults and shows its boxes. */
    void writeImportLog();

    /** Date Created from the file's creation time and, for source kinds 0 and 5, Date Added
        from today, both as year-month-day. */
    static void setFileDates (RowDataTrack& row);
    /** A tag record into a row (every field a file row takes from its tags). */
    static void copyTagInfoToRow (const analyzer::TrackTagInfo& tags, RowDataTrack& row);
    /** The status of a path that is refused before the file is looked at (NUL, "..", not
        absolute, too long), or imported (0) when it may be opened. */
    static int32_t checkImportPath (const juce::String& path);

    const std::vector<ImportResult>& getImportResults() const noexcept { return importResults; }
    juce::OwnedArray<RowDataTrack>& getImportQueue() noexcept { return importQueue; }

    // ---- imported libraries --------------------------------------------------------------------
    /** Kind 3 (iTunes) or 4 (imported DJ_PLAYLISTS): loads the library once, marking it loaded
        whatever the outcome. False for another kind. */
    bool ensureImportedLibraryLoaded (int32_t kind);
    /** The library of kind 3 or 4 (null for another kind); not loaded by this call. */
    ImportedLibrary* getImportedLibrary (int32_t kind) noexcept;
    void reloadImportedLibrary (int32_t kind, bool notify);
    /** The iTunes lists holding a track with the row's path, after an "All Tracks" entry. */
    int getImportedLibraryTracks (const RowDataTrack& row, juce::OwnedArray<ListDataPlaylist>& lists);
    int getImportedLibraryPlaylist (uint32_t low, uint32_t high, ListDataPlaylist& row);
    int getImportedLibraryNodeTracks (uint32_t low, uint32_t high, juce::OwnedArray<ListDataPlaylist>& lists);
    /** "Get Info from iTunes": the number of tracks changed, 0 for none, -1 when the library or
        the iTunes library is not ready. */
    int getInfoFromItunes (const juce::Array<int32_t>& contentIds, bool showProgress);
    /** The iTunes worker: copies differing iTunes values into the collection tracks. */
    int copyItunesInfoToTracks (const juce::Array<int32_t>& contentIds, MediatorImportProgress* progress);

    // ---- what the program around sets (tests replace them) ------------------------------------
    /** Runs a long step; a modal progress window with its thread at priority 5 by default. */
    std::function<bool (const MediatorImportWindowSpec&, const std::function<void (MediatorImportProgress&)>&)> runWithProgress;
    /** The duplicates box: true for "Skip", false for "Add". Message thread. */
    std::function<bool()> askSkipDuplicates;
    /** Set up of each import log before it is written (folder, boxes). */
    std::function<void (ImportLog&)> configureImportLog;

    // Used by the other groups (keep these signatures).
    /** Appends one import result (path, source key, content id, status) to the results the
        import log is written from. */
    void addImportResult (const juce::String& path, const juce::String& sourceKey, int32_t contentId, int32_t status);

    /** The import thread's body: the rows of importQueue, then the target list. */
    class ImportManager
    {
    public:
        ImportManager (MediatorImport& owner, int32_t targetListId);
        void run (MediatorImportProgress& progress);

    private:
        MediatorImport& owner;
        int32_t targetListId;
    };

    /** The folder scan: one new row per audio file below folder (hidden files skipped). */
    class FindChildFiles
    {
    public:
        FindChildFiles (juce::OwnedArray<RowDataTrack>& rows, const juce::String& folder);
        /** False when stopped. */
        bool run (MediatorImportProgress& progress);

    private:
        juce::OwnedArray<RowDataTrack>& rows;
        juce::String folder;
    };

private:
    /** prepareTrack's answer for a row that passed every check and is ready to be stored. */
    static constexpr int32_t READY_TO_ADD = -1;
    /** Every step of addTrackToLibrary before the row is stored: a status, or READY_TO_ADD. */
    int32_t prepareTrack (RowDataTrack& row, int32_t& contentId);
    /** Stores a prepared row: imported with its new content id, or databaseRefused. */
    int32_t storeTrack (RowDataTrack& row, int32_t& contentId);
    void applyImportedXmlAnalysis (RowDataTrack& row, int32_t contentId);
    void pauseAnalysis();
    void restartAnalysis();
    void exportToDevice (const juce::Array<int32_t>& contentIds, int32_t deviceHandle, int32_t deviceListId);
    bool collectPaths (const juce::StringArray& paths, juce::OwnedArray<RowDataTrack>& rows);

    DatabaseMediator& mediator;

    juce::OwnedArray<RowDataTrack> importQueue;
    std::vector<ImportResult> importResults;
    juce::CriticalSection resultLock;
    bool convertItunesGrouping = false;
    bool hotCueAutoLoad = true;
    bool importPublic = false;

    ImportedLibrary itunesLibrary { 3 };
    ImportedLibrary xmlLibrary { 4 };
    bool itunesLoaded = false;
    bool xmlLoaded = false;

    JUCE_DECLARE_NON_COPYABLE (MediatorImport)
};
}
