/*
 * Backs the scoped lock with one function-local static section, built on first use; the
 * constructor enters it and the destructor exits it.
 */
#include "analysis/engine/MusicAnalyzeFileScopedLock.h"

namespace analyzer
{
juce::CriticalSection& MusicAnalyzeFileScopedLock::lock()
{
    static juce::CriticalSection section;
    return section;
}

MusicAnalyzeFileScopedLock::MusicAnalyzeFileScopedLock() { lock().enter(); }

MusicAnalyzeFileScopedLock::~MusicAnalyzeFileScopedLock() { lock().exit(); }
}
