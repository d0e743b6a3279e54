#pragma once
#include "library/mediator/MediatorDevices.h"

#include <vector>

namespace db
{
/** The "DB Status Updater" thread: refreshes device tracks' cues from their analysis files
    while the track list is drawn. Requests are queued on the caller's thread and run in
    batches here; the queue has its own lock (a leaf). */
class MediatorDevices::DBStatusUpdater : public juce::Thread
{
public:
    /** One queued request; only the analysis-file path is used by the processing. */
    struct Request
    {
        int32_t sourceKind = 0;
        int32_t deviceHandle = 0;
        int32_t contentId = 0;
        juce::String filePath;
        juce::String analysisPath;
    };

    /** How long the destructor waits before it says so (and goes on waiting). */
    static constexpr int STOP_WAIT_MS = 3000;

    explicit DBStatusUpdater (MediatorDevices& owner);
    /** Asks the thread to end and waits for it. */
    ~DBStatusUpdater() override;

    /** Appends the request and wakes the thread. Any thread. */
    void postRequest (Request request);

    void run() override;

private:
    MediatorDevices& owner;
    juce::CriticalSection queueLock;
    std::vector<Request> queue;   // Guarded by queueLock.

    JUCE_DECLARE_NON_COPYABLE (DBStatusUpdater)
};
}
