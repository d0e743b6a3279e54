#pragma once
#include "analysis/engine/AnalyzeTypes.h"
#include "analysis/files/CueRecord.h"
#include "analysis/files/WavePoint.h"
#include "analysis/tags/TrackTagInfo.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace analyzer
{
class CBeatAnalyzeThread;

/** The summary of a track's .DAT the readers hand out; all zero and empty after a failure. */
struct AnalysisSummary
{
    int32_t seekIndexCount = 0;          ///< 400 when the file holds a seek index, else 0
    std::vector<uint32_t> seekIndex;     ///< seekIndexCount entries
    uint32_t seekTotal = 0;
    int32_t beatCount = 0;
    std::vector<BeatEntry> beats;        ///< beatCount entries
    int16_t gridShift = 0;               ///< signed milliseconds
    int32_t previewCount = 0;            ///< 400
    std::vector<WavePoint> preview;      ///< previewCount points
};

/** A list of cue records: the edits take exactly one, the cue read fills two. */
struct CueRecordList
{
    uint16_t count = 0;
    std::vector<CueRecord> records;
};

/*  CAnalyzerIF: the process-wide entry point of track analysis. It runs analysis threads up to
    a limit derived from the processor count, hands a request to a paused thread that already
    holds the same one, stores each thread's results in the track's analysis files and passes
    progress, the growing loud preview and the end of each analysis to its listener. It also
    offers the whole operations on a track's analysis files, tag reading and the artwork files.
    Results: 0, -1 failed, -7 no memory, -11 every allowed thread busy, -129 paused or stopped
    (completion code), -132 no thread holds the track.
    Locks: the front-end lock guards the thread list for the whole of every start, scan,
    cancel, stop and shutdown (which wait inside it for threads to leave their bodies). The
    reports arrive on the analysis threads without it; the result writers and every file
    operation hold the analysis-file lock, which a caller must not hold while it starts, cancels,
    stops or shuts down analyses.  */
class CAnalyzerIF : public juce::DeletedAtShutdown, public CBeatAnalyzeCallback
{
public:
    JUCE_DECLARE_SINGLETON (CAnalyzerIF, false)

    ~CAnalyzerIF() override;

    // Analyses.

    /** Starts (or continues, when a paused thread holds the same request) the analysis of a
        track. 0 also when the same request is already running. */
    int startAnalysis (int32_t trackId, const juce::String& audioPath, const juce::String& analysisPath,
                       bool variableTempo, bool full, bool gridKept, bool key, bool extended, CAnalyzerCB* listener);
    bool canStartAnalysis();
    /** True when a running thread holds the track. */
    bool isQueuedOrAnalyzing (int32_t trackId);
    /** True when a paused thread holds the track. */
    bool isAnalyzing (int32_t trackId);
    /** Stops and drops the thread of the track; -132 when none holds it. */
    int cancelAnalysis (int32_t trackId);
    /** Pauses every thread; a later start with the same request continues it. */
    int stopAllAnalyses();
    /** Stops and drops every thread and forgets the listener. */
    int shutdownAnalyses();
    /** The thread limit the settings give ("trackAnalysisProcessMode"). */
    int getMaxAnalysisThreads();
    /** mode 1: one thread per processor; otherwise half as many, at least one. */
    static int analysisThreadLimit (int processMode, int processors) noexcept;

    // The reports of the analysis threads (called on them).
    int onProgress (AnalyzeRequest* request, int percent) override;
    int onComplete (AnalyzeRequest* request, int code, const AnalyzeResultInfo& result, const juce::String& keyName) override;
    int onLoudWave (AnalyzeRequest* request, const LoudHeightEntry* heights, int first, int end, int size) override;
    int onDotsWave (AnalyzeRequest* request, const uint8_t* heights, int first, int end, int size) override;
    int onZoomWave (AnalyzeRequest* request, const ZoomEntry* entries, int count) override;
    int onBeatGrid (AnalyzeRequest* request, const BeatEntry* entries, int count) override;
    int onFirstBeatNumber (AnalyzeRequest* request, int number) override;

    // Analysis files. Each holds the analysis-file lock for its whole sequence of store calls.

    /** An open handle of the file at analysisPath when it belongs to audioPath (pathCheck) or
        names any audio file; 0 otherwise. The caller closes it. */
    int32_t findAnalysisFile (const juce::String& audioPath, const juce::String& analysisPath, bool extension, bool pathCheck);
    /** The file of the track in its default folder, when one is there. */
    bool findAnalysisPath (const juce::String& audioPath, juce::String& analysisPath, bool extension);
    /** Finds the track's file of the wanted kind, or creates it (beside a companion of the
        other kind, else under the next free ANLZ number of the folder). */
    bool ensureAnalysisFiles (const juce::String& audioPath, juce::String& analysisPath, bool extension);
    /** Writes a new .EXT beside the track's .DAT. */
    bool createExtFile (const juce::String& audioPath, const juce::String& datPath);
    /** Points the .DAT (and, withExt, its .EXT) at the audio file's new path. */
    int32_t writeExtFile (const juce::String& newAudioPath, const juce::String& datPath, bool withExt);
    int32_t removeCueFromFile (const juce::String& audioPath, const juce::String& datPath, const CueRecordList& cues);
    int32_t addCueToFile (const juce::String& audioPath, const juce::String& datPath, const CueRecordList& cues);
    int32_t setBeatGridInFile (const juce::String& audioPath, const juce::String& datPath, const BeatEntry* entries,
                               int32_t count, int16_t gridShift, bool pathCheck);
    /** An empty datPath is replaced by the track's default one, which is handed back. */
    int32_t readAnalysisSummary (const juce::String& audioPath, juce::String& datPath, AnalysisSummary& summary);
    int32_t readAnalysisForExport (const juce::String& audioPath, const juce::String& datPath, AnalysisSummary& summary);
    /** The summary and both cue lists; empty loops found in the file are repaired there. */
    int32_t readAnalysisWithCues (const juce::String& audioPath, const juce::String& datPath, AnalysisSummary& summary,
                                  CueRecordList& hotCues, CueRecordList& memoryCues);
    /** A cue time in ticks of unit per second as milliseconds and 1/150-second units. */
    static void convertTimeUnits (uint32_t value, uint16_t unit, uint32_t& milliseconds, uint32_t& position150);

    /** The folder under which the track folders live ("vantormDirectory"). */
    static juce::String analysisRoot();

    // Tags and artwork.

    int readTrackTags (const juce::String& audioPath, TrackTagInfo* record, bool useFileNameAsTitle);

    /** size x size (square: the picture centred on transparent black), or fitted within size
        without enlarging; empty for an invalid image. */
    static juce::Image scaleArtwork (const juce::Image& image, int size, bool square, juce::Colour colour);
    /** Writes the image as a JPEG of size 800 (fitted), 80 or 320 (square). 0 or -1. */
    static int saveArtworkFile (const juce::Image& image, const juce::String& path, int size);
    /** The sizes wanted from an image file. -1 when the file is missing or a write fails; 0,
        writing nothing, for a file that cannot be decoded. */
    static int saveArtworkForTrack (const juce::String& imagePath, bool wantLarge, const juce::String& largePath,
                                    bool wantSmall, const juce::String& smallPath, bool wantMedium,
                                    const juce::String& mediumPath);
    /** The same from the picture embedded in the audio file. */
    static int exportArtwork (const juce::String& audioPath, bool wantLarge, const juce::String& largePath, bool wantSmall,
                              const juce::String& smallPath, bool wantMedium, const juce::String& mediumPath);
    /** The embedded JPEG or PNG front cover, or an empty image (none, another format, too large
        or undecodable). */
    static juce::Image loadArtwork (const juce::String& audioPath);

private:
    /** Adds (add) or removes the one cue of cues in the track's own analysis file and writes it. */
    int32_t changeCueInFile (const juce::String& audioPath, const juce::String& datPath, const CueRecordList& cues, bool add);
    CAnalyzerIF();

    // The handle of the request's .DAT, created when missing (the request learns its path); 0.
    int32_t findOrCreateDat (AnalyzeRequest& request);
    // The scan's reaping: removes (deletes) thread i when it is neither running nor active.
    bool reapIfDead (int index);

    juce::CriticalSection frontEndLock;
    juce::OwnedArray<CBeatAnalyzeThread> threads;   // guarded by frontEndLock
    std::atomic<CAnalyzerCB*> listener { nullptr };

    JUCE_DECLARE_NON_COPYABLE (CAnalyzerIF)
};
}
