#pragma once
#include "analysis/engine/CAnalyzerIF.h"
#include "library/mediator/DatabaseMediator.h"
#include "library/mediator/MediatorImportProgress.h"

#include <functional>
#include <memory>

/*  MediatorRemoval.h: taking tracks out of the collection or a device, relocating a missing
    track, moving the analysis folder, and taking the edits players made on a device back into
    the collection.

    Every long run goes through the group's runner: by default a modal progress window on a
    thread of its own at priority 5; a caller without a window (a test, a tool) sets a runner
    that runs the work on its own thread with a progress object of its choosing.

    What must stay true:
    (1) A path read from a device row is used only when it lies below the device root by whole
        components and has no NUL, "." or ".." component; audio copies are deleted only below
        root + "/Contents", analysis files only below the device's analysis folder. Paths of
        the mobile device's files must lie below its local mirror.
    (2) The analysis-folder move compares canonical paths and refuses a new folder whose
        analysis root contains the old one or lies inside it: the copy never walks into
        itself and the clean-up never deletes what was copied. A file that cannot be copied
        ends the move like a cancel (the partial copy goes, the database keeps its paths).
    (3) Merging device cues into the collection keeps the comments and colours the collection's
        cues had: the device files do not carry them.

    Locks: the device lock around every use of a device controller (updateTracksInfo holds it
    for the whole merge); the analysis queue is paused around a removal and a folder move. */
namespace db
{
class MediatorRemoval
{
public:
    using Progress = MediatorImportProgress;
    using WindowSpec = MediatorImportWindowSpec;
    /** Runs work behind a progress window (or not); false when the user cancelled. */
    using Runner = std::function<bool (const WindowSpec& spec, const std::function<void (Progress&)>& work)>;

    /** The least time a progress window of the group stays up. */
    static constexpr int MIN_WINDOW_MS = 500;
    /** Titles longer than this are cut in the removal's status text. */
    static constexpr int STATUS_TITLE_LIMIT = 38;

    explicit MediatorRemoval (DatabaseMediator& mediator);
    ~MediatorRemoval();

    /** Default: runInProgressWindow. */
    void setRunner (Runner runner);

    // ---- removal ------------------------------------------------------------------------------
    /** Removes rows of one source (the first row's) with their list entries, cues, analysis and
        artwork files and device audio copies; pauses the analysis meanwhile. 0. */
    int removeTracks (const TrackRowArray& rows, bool showWindow);
    /** The removal itself; progress may be null. 0, or the error that ended it. */
    int removeTrackRows (const TrackRowArray& rows, Progress* progress);
    /** Deletes a device's audio copy below root + "/Contents" that no collection track uses,
        and its emptied album and artist folders. proceed is false when the copy stays. 0, or -1
        without a device controller. */
    int deleteDeviceAudioFile (int32_t deviceHandle, const juce::String& devicePath, bool& proceed);
    /** Asks the mobile device to delete the row's audio, artwork and analysis files. */
    void deleteMobileTrackFiles (const RowDataTrack& row);

    /** Removes list entries on a worker behind a window that stays up at least 500 ms. */
    class RemoveListTrackManager
    {
    public:
        RemoveListTrackManager (tunevaultDBController& controller, int listKind, int32_t listId,
                                const juce::Array<int32_t>& entryIds, juce::Array<int32_t>& removedContentIds);
        void run (Progress& progress);
        int32_t getResult() const noexcept { return result; }
        static WindowSpec windowSpec();

    private:
        tunevaultDBController& controller;
        int listKind;
        int32_t listId;
        juce::Array<int32_t> entries;
        juce::Array<int32_t>& removed;
        int32_t result = -1;
    };
    /** Runs a RemoveListTrackManager through the runner: its result. */
    int32_t removeListEntries (tunevaultDBController& controller, int listKind, int32_t listId,
                               const juce::Array<int32_t>& entryIds, juce::Array<int32_t>& removedContentIds);

    // ---- relocation and the analysis folder ---------------------------------------------------
    /** Moves a collection track to newPath and points its analysis files there. 0, or -1 for
        another source, an empty path or a refusal of the database. */
    int relocateTrackFile (const RowDataTrack& row, const juce::String& newPath, bool announce);
    /** Copies the analysis tree from oldFolder + "/VANTORM" to newFolder + "/VANTORM", rewrites
        the stored paths and deletes the old tree. 0, or -1 (nothing changed in the database). */
    int moveAnalysisFolder (const juce::String& oldFolder, const juce::String& newFolder);
    /** The copy step: 0, or -1 when a folder or file cannot be made or the user cancelled. */
    int copyAnalysisTree (Progress& progress);
    /** The database step. 0. */
    int writeRelocatedPaths (Progress& progress);
    /** After a cancelled copy (removeNew) deletes the partial copy, else the old tree. */
    void cleanUpAnalysisTree (bool removeNew, bool newRootExisted);
    /** Sets the roots a copy works between (backslashes turned, "/VANTORM" appended) and takes
        the library's tracks and images; false when the tracks cannot be read. */
    bool beginRelocation (const juce::String& oldFolder, const juce::String& newFolder);
    void endRelocation();
    const juce::String& getOldRoot() const noexcept { return oldRoot; }
    const juce::String& getNewRoot() const noexcept { return newRoot; }

    /** The copy (copyMode) or the clean-up of a folder move as a window's work. */
    class RelocateAnalysisFileManager
    {
    public:
        RelocateAnalysisFileManager (MediatorRemoval& owner, bool copyMode, bool removeNew, bool newRootExisted);
        void run (Progress& progress);
        int getResult() const noexcept { return result; }
        WindowSpec windowSpec() const;

    private:
        MediatorRemoval& owner;
        bool copyMode, removeNew, newRootExisted;
        int result = -1;
    };

    /** The database step of a folder move as a window's work. */
    class RelocateAnalysisManager
    {
    public:
        explicit RelocateAnalysisManager (MediatorRemoval& owner) : owner (owner) {}
        void run (Progress& progress) { owner.writeRelocatedPaths (progress); }
        static WindowSpec windowSpec();

    private:
        MediatorRemoval& owner;
    };

    /** "Move \"VANTORM\" folder", translated. */
    static juce::String moveWindowTitle();
    /** Whether inner lies inside outer (or is it), by whole components of canonical paths. */
    static bool isSameOrInside (const juce::String& inner, const juce::String& outer);
    /** The path with "\" turned into "/", made absolute and with symbolic links and "." and
        ".." resolved as far as it exists. */
    static juce::String canonicalPath (const juce::String& path);

    // ---- device edits back into the collection ------------------------------------------------
    /** Merges the device rows (all exported from this library when ids is empty): the number
        merged, or -1 when the device is not ready or has no controller. */
    int updateTracksInfo (int32_t deviceHandle, const juce::Array<int32_t>& deviceContentIds, bool withProgress);
    /** The worker: the number of device rows whose library track was found. The caller holds
        the device lock; progress may be null. */
    int mergeDeviceEditsIntoLibrary (tunevaultDBController& device, const juce::Array<int32_t>& deviceContentIds,
                                     Progress* progress);

    /** The merge as a window's work (kind 0 of the collection updater). */
    class CollectionUpdater
    {
    public:
        CollectionUpdater (MediatorRemoval& owner, int kind, const juce::Array<int32_t>& ids, tunevaultDBController& device);
        void run (Progress& progress);
        int getResult() const noexcept { return result; }
        static WindowSpec windowSpec();

    private:
        MediatorRemoval& owner;
        int kind;
        juce::Array<int32_t> ids;
        tunevaultDBController& device;
        int result = 0;
    };

    /** A comment without the My Tag tail at its end (the names between the two markers). */
    static juce::String stripMyTagTail (const juce::String& comment);
    /** The comment with a tail of the names (nothing added when it is 248 characters or longer;
        names added while the whole stays within 256 characters). */
    static juce::String appendMyTagTail (const juce::String& comment, const juce::StringArray& names);

    /** A device track's cues and analysis summary: from the controller's cue cache once its
        cues were read, else from its analysis file (then cached). The analysis read's result;
        cueStatus gets the cue read's. Device lock held. */
    int loadDeviceTrackAnalysis (tunevaultDBController& device, RowDataTrack& row, analyzer::AnalysisSummary& summary,
                                 juce::Array<analyzer::CueRecord>& cues, int32_t& cueStatus);

private:
    bool runWork (const WindowSpec& spec, const std::function<void (Progress&)>& work);
    void deleteArtworkFiles (const RowDataTrack& row, const juce::String& deviceRoot);
    void mergeCueOptions (int32_t libraryId, const juce::Array<analyzer::CueRecord>& before,
                          const juce::Array<analyzer::CueRecord>& deviceCues);
    bool copyFolderFiles (const juce::File& from, const juce::File& to);

    DatabaseMediator& mediator;
    Runner runner;

    // The state of one folder move (message thread and its windows only).
    std::unique_ptr<TrackRowArray> relocationTracks;
    juce::OwnedArray<ListDataCommon> relocationImages;
    juce::String oldRoot, newRoot;

    JUCE_DECLARE_NON_COPYABLE (MediatorRemoval)
};
}
