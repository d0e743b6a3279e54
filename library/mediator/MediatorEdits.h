#pragma once
#include "analysis/engine/CAnalyzerIF.h"
#include "library/interchange/TrackLoadRecord.h"
#include "library/mediator/DatabaseMediator.h"

#include <atomic>
#include <functional>
#include <memory>

/*  MediatorEdits.h: edits of track values (one column of several tracks, the information read
    again from the audio files, artwork, the file-missing mark, publishing), the copy of the
    collection's extended analysis to device copies, and the loading of a track for a deck.

    Edits of one track run on the caller's thread; edits of several run on the track
    modification thread behind a modal progress window ("Cancel" stops them between rows;
    rows already done stay done). Device controllers are used under the device lock only.
    Tag columns are mirrored into the audio files through the editable-metadata manager, which
    keeps a write that cannot complete pending; the database change stands either way.  */
namespace db
{
/** A set of changed track columns, one bit per column (bit: column): 0 title, 1 artist,
    2 album, 3 album artist, 4 original artist, 5 composer, 6 comment, 7 public, 8 message,
    9 remixer, 10 mix name, 11 label, 12 genre, 13 year, 14 release date, 15 track number,
    16 disc number, 17 BPM, 18 key, 19 play count, 20 rating, 21 hot cue auto load, 22 colour,
    23 lyricist. Non-zero exactly when something changed. The three low bytes are the
    controller's edit flags. */
using TrackChangeMask = uint32_t;

namespace changebit
{
    enum : TrackChangeMask
    {
        TITLE = 1u << 0, ARTIST = 1u << 1, ALBUM = 1u << 2, ALBUM_ARTIST = 1u << 3, ORIGINAL_ARTIST = 1u << 4,
        COMPOSER = 1u << 5, COMMENT = 1u << 6, PUBLIC = 1u << 7, MESSAGE = 1u << 8, REMIXER = 1u << 9,
        MIX_NAME = 1u << 10, LABEL = 1u << 11, GENRE = 1u << 12, YEAR = 1u << 13, RELEASE_DATE = 1u << 14,
        TRACK_NUMBER = 1u << 15, DISC_NUMBER = 1u << 16, BPM = 1u << 17, KEY = 1u << 18, PLAY_COUNT = 1u << 19,
        RATING = 1u << 20, HOT_CUE_AUTO_LOAD = 1u << 21, COLOUR = 1u << 22, LYRICIST = 1u << 23,

        /** The columns that are mirrored into the file's tags (key only with "writeKeyInTag"). */
        TAG_BITS = TITLE | ARTIST | ALBUM | ALBUM_ARTIST | ORIGINAL_ARTIST | COMPOSER | COMMENT | REMIXER | MIX_NAME
                 | LABEL | GENRE | YEAR | TRACK_NUMBER | KEY | LYRICIST,
        /** Every column a mask may name. */
        ALL = 0x00FFFFFFu
    };
}

/** The mediator's track value edits, the modification thread and the loading of a track for a
    deck. */
class MediatorEdits
{
public:
    /** The work of one modification thread: what to do, to which rows, and the cancel test and
        progress the workers see. It runs on the modification thread or, without windows, on the
        caller's thread. */
    class TrackModifyJob
    {
    public:
        enum Kind : int32_t { REMOVE = 1, RELOAD = 2, SET_VALUES = 3, COPY_EXTENDED = 4 };

        TrackModifyJob (int32_t jobKind, TrackRowArray& jobRows) : kind (jobKind), rows (jobRows) {}

        bool shouldStop() const { return stopRequested.load() || (stopQuery && stopQuery()); }
        void setProgressFraction (double fraction)
        {
            progress.store (fraction);
            if (onProgress)
                onProgress (fraction);
        }

        /** Runs the work of the job's kind; a window stays up at least 500 ms for fewer than
            100 rows. The result of the worker. */
        int run (MediatorEdits& edits);

        const int32_t kind;
        TrackRowArray& rows;
        TrackChangeMask mask = 0;
        RowDataTrack values;
        std::atomic<bool> stopRequested { false };
        std::atomic<double> progress { 0.0 };
        /** Set by the window: its exit flag and its progress bar. */
        std::function<bool()> stopQuery;
        std::function<void (double)> onProgress;
        bool windowShown = false;
        int result = -1;
    };

    /** The modal progress window of a job (progress bar, "Cancel", 10000 ms to end after a
        cancel), run at priority 5 by the operation that needs it. */
    class TrackModifyManager;

    explicit MediatorEdits (DatabaseMediator& mediator);
    ~MediatorEdits();

    // ---- operations (message thread) ----------------------------------------------------------
    /** Sets the masked columns of every row to the values row's values. False (0) for an empty
        mask or when the library is not ready, 0 for no rows; otherwise non-zero. */
    int setTracksIntValue (TrackRowArray& rows, TrackChangeMask mask, const RowDataTrack& values, bool withProgress);
    /** Reads every row's information again from its audio file (tags and artwork) and stores what
        changed. 0; false when the library is not ready. */
    int applyTrackEdits (TrackRowArray& rows, bool withProgress);
    /** Sets the track's artwork from an image file, or removes it for an empty path. */
    int changeTrackArtwork (RowDataTrack& row, const juce::String& imagePath);
    /** Removes the artwork of every row that has some; the last removal's result, -1 when none
        was tried, there are no rows or the library is not ready. */
    int refreshTracks (TrackRowArray& rows);
    /** Sets or clears status bit 5 (audio file missing) of a track. */
    void setTrackMark (RowDataTrack& row, bool on);
    /** Switches publishing for the online service for every track of a source. 0. */
    int setTracksPublic (bool isPublic, int32_t sourceKind, int32_t deviceHandle);
    /** Copies the collection's extended analysis to the device copies among rows that lack it and
        were exported from this library. 0. */
    int analyzeTracks (const TrackRowArray& rows);

    /** A new record with the track's row, preview, beat grid, seek index and cues, or null.
        Source kind 1 the library, 2 a device. */
    std::unique_ptr<TrackLoadRecord> loadTrackForDeck (int32_t contentId, int32_t sourceKind, int32_t deviceHandle);
    /** loadTrackForDeck of the library track with that file path, or null. */
    std::unique_ptr<TrackLoadRecord> loadTrackRecord (const juce::String& filePath);
    /** The device step of a load: the summary of the row's analysis file and its cues, the
        cues taken into the controller's cache on the first load (status bit 6 of the cached row).
        The read's result, or -1 for a row whose device handle is below 1. cueStatus: the result
        of reading the cues, -1 when the file could not be read while they were not cached.
        Device lock held. */
    int loadDeviceTrackAnalysis (tunevaultDBController& controller, RowDataTrack& row, analyzer::AnalysisSummary& summary,
                                 juce::OwnedArray<analyzer::CueRecord>& cues, int32_t& cueStatus);

    // ---- workers (modification thread or caller; job may be null) -----------------------------
    int setTrackValuesWorker (TrackRowArray& rows, TrackChangeMask mask, const RowDataTrack& values, TrackModifyJob* job);
    /** 0 when the mask has no tag bit, -1 for a path that is not absolute, else 1 after the edit
        went to the editable-metadata manager. */
    int writeTrackTags (TrackChangeMask mask, const RowDataTrack& row);
    int reloadTracksFromFiles (TrackRowArray& rows, TrackModifyJob* job);
    int addTrackArtworkFromFile (RowDataTrack& row, bool with320);
    int removeTrackArtwork (RowDataTrack& row);
    int updateDeviceExtendedAnalysis (TrackRowArray& deviceRows, TrackModifyJob* job);
    int copyExtendedAnalysisToDevice (const RowDataTrack& libraryRow, const RowDataTrack& deviceRow);
    void clearDeviceHistoryIfEmpty (int32_t deviceHandle);
    /** Sets the Public column of every track of the source; the last failed write, else 0. */
    int setAllTracksPublic (bool isPublic, int32_t sourceKind, int32_t deviceHandle,
                            const std::function<bool (double)>& progress);

    // ---- helpers ------------------------------------------------------------------------------
    /** Sets in mask the tag columns (title, artist, album, album artist, original artist,
        composer, comment, remixer, mix name, label, genre, year, release date, track number,
        disc number, key, rating, lyricist) whose values differ; true when any differs. */
    static bool compareTagFields (const RowDataTrack& stored, const RowDataTrack& reread, TrackChangeMask& mask);
    static tunevaultDBController::EditFlags toEditFlags (TrackChangeMask mask) noexcept;
    /** P up to its last "." + "_s.jpg" (the 80-pixel variant) and + "_l.jpg" (320 pixels). */
    static juce::String smallArtworkPath (const juce::String& path);
    static juce::String largeArtworkPath (const juce::String& path);
    /** Whether device artwork gets its 320-pixel file ("dbConversionDevice" 2 and
        "create320x320Artwork"). */
    static bool wants320Artwork();

    // ---- what the layers above provide --------------------------------------------------------
    /** Whether the operations show progress windows (default yes); without, the jobs run on
        the caller's thread. */
    void setProgressWindowsEnabled (bool enabled) noexcept { progressWindows = enabled; }
    /** Told of every job started for several rows (title, job kind, rows), window or not. */
    void setJobObserver (std::function<void (const juce::String& title, int32_t kind, int rows)> observer);

private:
    /** Runs a job of several rows behind a window (or on this thread without windows). */
    int runJob (TrackModifyJob& job, const juce::String& title);
    /** Writes the masked columns of row to its source's controller; -1 without one. */
    int writeRow (const TrackChangeMask mask, RowDataTrack& row);
    /** Announces the rows' source: its collection changed, and for a device command 7. */
    void announceSource (int32_t sourceKind, int32_t deviceHandle, bool alsoDecks);
    /** Runs fn with the controller of the row's source (library, or a device under the device
        lock); -1 when there is none. */
    int withController (int32_t sourceKind, int32_t deviceHandle, const std::function<int (tunevaultDBController&)>& fn);
    /** The file's picture into the artwork files of a row's path. */
    int exportArtworkFiles (const RowDataTrack& row, const juce::String& audioPath, bool with320);

    DatabaseMediator& mediator;
    std::atomic<bool> progressWindows { true };
    std::function<void (const juce::String&, int32_t, int)> jobObserver;

    JUCE_DECLARE_NON_COPYABLE (MediatorEdits)
};
}
