#include "library/mediator/MediatorAnalysis.h"

namespace db
{
MediatorAnalysis::MediatorAnalysis (DatabaseMediator& m) : mediator (m) {}
MediatorAnalysis::~MediatorAnalysis() = default;
void MediatorAnalysis::queueAtStartup() {}
void MediatorAnalysis::execAnalyze (DBCommandAnalyze&) {}
void MediatorAnalysis::shutdown() {}
int MediatorAnalysis::onAnalyzeProgress (int32_t, int) { return 0; }
int MediatorAnalysis::onAnalyzeWaveform (int32_t, const analyzer::LoudHeightEntry*, int) { return 0; }
int MediatorAnalysis::onAnalyzeComplete (int32_t, const juce::String&, int, const analyzer::AnalyzeResultInfo&, const juce::String&) { return 0; }
void MediatorAnalysis::addToAnalysisQueue (const juce::Array<int32_t>&) {}
bool MediatorAnalysis::queueAtFront (int32_t, int) { return false; }
int MediatorAnalysis::reanalyzeTracks (const juce::Array<int32_t>&, bool) { return -1; }
bool MediatorAnalysis::isQueued (int32_t) { return false; }
void MediatorAnalysis::getAnalysisQueue (juce::Array<int32_t>& out) { out.clearQuick(); }
bool MediatorAnalysis::isAnalysisPaused() { return false; }
}
