#pragma once
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>

namespace deckmesh
{
/*  The link object: the binding to the players on the network. In this build the link itself
    is absent, so it is never active and no linked player can be playing one of our tracks:
    confirmDisable never needs to ask. The process-wide link object is constructed on first
    use (getInstance) and deleted by deleteInstance or at shutdown. */
class DeckMesh : public juce::DeletedAtShutdown
{
public:
    JUCE_DECLARE_SINGLETON (DeckMesh, false)

    ~DeckMesh() override { clearSingletonInstance(); }

    /** True when the link may go down (no linked player is playing a track of ours, or the
        user said Yes). */
    bool confirmDisable();
    /** From now on player track-status events are ignored. */
    void suspendTrackStatus() noexcept { trackStatusSuspended = true; }
    bool isTrackStatusSuspended() const noexcept { return trackStatusSuspended; }
    /** Whether the link is switched on. */
    bool isLinkActive() const noexcept { return linkActive; }

private:
    DeckMesh() = default;
    std::atomic<bool> trackStatusSuspended { false };
    std::atomic<bool> linkActive { false };
    JUCE_DECLARE_NON_COPYABLE (DeckMesh)
};
}
