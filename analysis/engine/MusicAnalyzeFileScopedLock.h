#pragma once
#include <juce_core/juce_core.h>

namespace analyzer
{
/** Holds the process-wide analysis-file lock for its scope. The lock is re-entrant on one
    thread. Taken around every sequence of store calls; never held while analyses are started,
    cancelled, paused or stopped (a thread being waited for may need it to store its results). */
class MusicAnalyzeFileScopedLock
{
public:
    MusicAnalyzeFileScopedLock();
    virtual ~MusicAnalyzeFileScopedLock();

    MusicAnalyzeFileScopedLock (const MusicAnalyzeFileScopedLock&) = delete;
    MusicAnalyzeFileScopedLock& operator= (const MusicAnalyzeFileScopedLock&) = delete;

    /** The lock itself, for callers that must try it. */
    static juce::CriticalSection& lock();
};
}
