#pragma once
#include <algorithm>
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
    /** The frame of a grid time, at most the track's last frame (a grid from a file may hold
        any time). */
    int beatFrame (uint32_t ms) const noexcept
    {
        const double f = (double) ms * (double) framesPerMs;
        const double last = totalFrames == 0 ? 0.0 : (double) totalFrames - 1.0;
        return (int) std::min ({ f, last, 2147483647.0 });
    }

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
