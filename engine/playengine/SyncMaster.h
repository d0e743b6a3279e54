#pragma once
#include <cstddef>
#include <vector>

namespace playengine
{
class Player;

/** A deck's play status as beat sync sees it at one update, and its player. */
struct DeckPlayStatus
{
    int status = 0;
    Player* player = nullptr;
};

/*  SyncMaster: works out each deck's play status at every sync update and chooses the master
    deck from it: a deck that plays normally (status 4) becomes master when there is none or the
    master stops playing; a master keeps the role while it plays (status 4 or 8).
    Used only under the beat sync's lock.  */
class SyncMaster
{
public:
    explicit SyncMaster (const std::vector<Player*>& players);
    virtual ~SyncMaster() = default;

    void refreshDeckStatuses();
    /** Chooses the master from the statuses; -1 when no deck qualifies. */
    int selectMaster();

    int getMaster() const noexcept { return master; }
    int getPreviousMaster() const noexcept { return previousMaster; }
    bool hasMasterChanged() const noexcept { return master != previousMaster; }
    int getDeckCount() const noexcept { return deckCount; }
    const std::vector<DeckPlayStatus>& getStatuses() const noexcept { return statuses; }
    int getStatus (int deck) const noexcept { return deck >= 0 && deck < deckCount ? statuses[(size_t) deck].status : 0; }

    /** The status code of a player as it stands (clears its state-changed flag). */
    static int statusOf (Player& player);
    /** The player is loaded and its track has frames. */
    static bool hasTrack (const Player* player);

private:
    bool isCandidate (int deck) const;
    bool isVacant (int deck) const;

    int deckCount = 0;
    int master = -1;
    int previousMaster = -1;
    std::vector<DeckPlayStatus> statuses;
    std::vector<bool> eligible;
};
}
