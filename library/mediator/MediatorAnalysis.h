#pragma once
#include "library/mediator/DatabaseMediator.h"

namespace db
{
/** The mediator's analysis queue and the analysis runs on the "Database" thread. */
class MediatorAnalysis
{
public:
    explicit MediatorAnalysis (DatabaseMediator& mediator);
    ~MediatorAnalysis();

    /** Start-up after a full library load: empties the queue, clears the pause and, with
        "AutoAnalysis" on, queues the tracks the load found unanalysed. */
    void queueAtStartup();
    /** An analyse command ("Database" thread). */
    void execAnalyze (DBCommandAnalyze& command);
    /** Stops every analysis (mediator shutdown). */
    void shutdown();

    // Used by the other groups (keep these signatures).
    /** With "AutoAnalysis" on: appends the ids, clears the pause and posts the next analyse
        command. */
    void addToAnalysisQueue (const juce::Array<int32_t>& contentIds);
    /** Puts a track at the front of the queue (moving it there when it is queued further
        back); when it was not queued, logs "postCommand(new DBCommandAnalyze(commandNo=N)) "
        + logSuffix and posts an analyse command. True when it was newly queued. */
    bool queueAtFront (int32_t contentId, int logSuffix);
    /** Queues tracks for a full new analysis; 0 when queued. */
    int reanalyzeTracks (const juce::Array<int32_t>& contentIds, bool stopRunning);
    bool isQueued (int32_t contentId);
    void getAnalysisQueue (juce::Array<int32_t>& out);
    bool isAnalysisPaused();

    int onAnalyzeProgress (int32_t trackId, int percent);
    int onAnalyzeWaveform (int32_t trackId, const analyzer::LoudHeightEntry* heights, int count);
    int onAnalyzeComplete (int32_t trackId, const juce::String& analysisPath, int code,
                           const analyzer::AnalyzeResultInfo& result, const juce::String& keyName);

private:
    DatabaseMediator& mediator;
    JUCE_DECLARE_NON_COPYABLE (MediatorAnalysis)
};
}
