#pragma once
#include "engine/playengine/AutoBeatLoop.h"

namespace playengine
{
/*  AutoBeatLoopQuantize: the auto beat loop snapped to the beat grid. Whole-beat loops end on a
    grid beat; a start ahead of the position waits until the position reaches it, and width
    changes that would cut the loop behind the position wait for the next wrap.  */
class AutoBeatLoopQuantize : public AutoBeatLoop
{
public:
    explicit AutoBeatLoopQuantize (Player& deck) noexcept : AutoBeatLoop (deck) {}

    bool start (int num, int den) override;
    void reset() override;
    bool changeWidth (int num, int den) override;
    void checkBlock() override;
    void applyDelayedOut() override;
    void applyDelayedWidth() override;
    bool isRunning (bool includePending) const override { return running || (includePending && pendingStart); }

    bool hasPendingStart() const noexcept { return pendingStart; }
    bool hasPendingOut() const noexcept { return pendingOut; }
    bool hasPendingWidth() const noexcept { return pendingWidth; }

private:
    /** The out point n whole beats after the beat nearest to begin; the last frame when the grid
        ends first. */
    int beatEnd (int n) const;
    int beatFrame (uint32_t ms) const noexcept { return (int) ((float) ms * framesPerMs); }

    float framesPerMs = 0.0f;
    float msPerFrame = 0.0f;
    int beginCopy = 0;
    int startTempo = 0;
    bool pendingStart = false;
    bool pendingOut = false;
    bool pendingWidth = false;
    int pendingNum = 0;
    int pendingDen = 1;
};
}
