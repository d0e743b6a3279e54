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
}
