#pragma once
#include <juce_events/juce_events.h>
#include <vector>

namespace playengine
{
class BpmSync;
class Player;

/*  QuantizedBpm: the decks' tempo figures (BPM x 100) for display, refreshed by a 120 ms
    toolkit timer on the message thread. Every query takes the beat sync's lock when one is set,
    so it never reads a half-made update.  */
class QuantizedBpm : public juce::Timer
{
public:
    explicit QuantizedBpm (const std::vector<Player*>& players);
    ~QuantizedBpm() override;

    void setBpmSync (BpmSync* sync) noexcept { bpmSync = sync; }

    /** The deck's tempo at its play position: the grid's, optionally with its tempo (or its
        sync ratio) and its bend; -1 when the deck has no player or no track. */
    float getBpm (int deck, bool withTempo, bool withBend) const;
    /** The tempo the deck panels show; 0 when unavailable. */
    float getDisplayBpm (int deck, bool scaled) const;

    void timerCallback() override;
    void refreshDeck (int deck);

    static constexpr int PERIOD_MS = 120;

private:
    struct QuantizedBpmEntry
    {
        float ratio = 1.0f;
    };

    int period = PERIOD_MS;
    int deckCount;
    std::vector<Player*> players;
    BpmSync* bpmSync = nullptr;
    std::vector<QuantizedBpmEntry> entries;
};
}
