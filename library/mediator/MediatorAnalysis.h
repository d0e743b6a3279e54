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

    int onAnalyzeProgress (int32_t trackId, int percent);
    int onAnalyzeWaveform (int32_t trackId, const analyzer::LoudHeightEntry* heights, int count);
    int onAnalyzeComplete (int32_t trackId, const juce::String& analysisPath, int code,
                           const analyzer::AnalyzeResultInfo& result, const juce::String& keyName);

private:
    DatabaseMediator& mediator;
    JUCE_DECLARE_NON_COPYABLE (MediatorAnalysis)
};
}
