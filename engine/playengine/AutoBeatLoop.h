#pragma once
#include <cstdint>
#include "engine/dsp/LoopCallback.h"

namespace playengine
{
class Player;

/*  AutoBeatLoop: a loop of a given number of beats from the play position, its length from the
    tempo of the beat nearest to the position (120 BPM without a beat grid). It owns no audio: it
    sets the deck's slot 0 and stretcher loop through the deck. Runs under the deck lock (the
    stretcher calls onLoopWrap from the render, which holds it).  */
class AutoBeatLoop : public dsp::LoopCallback
{
public:
    explicit AutoBeatLoop (Player& deck) noexcept : player (deck) {}
    ~AutoBeatLoop() override = default;

    void onLoopWrap() override;
    /** Starts a loop of num/den beats at the deck's position; false when refused. */
    virtual bool start (int num, int den);
    virtual void reset();
    /** Makes the running loop num/den beats long, keeping its start; false when refused. */
    virtual bool changeWidth (int num, int den);
    /** Called by the render once per block while the deck plays and this looper is active. */
    virtual void checkBlock() {}
    virtual void applyDelayedOut() {}
    virtual void applyDelayedWidth() {}
    virtual bool isRunning (bool includePending) const { return running; }

    /** Adopts the loop (in, out) of num/den beats set through a cue; the running flag is kept. */
    bool setLoop (int in, int out, int num, int den);

    int getBegin() const noexcept { return begin; }
    int getCurrentOut() const noexcept { return currentOut; }
    int getCurrentNumerator() const noexcept { return currentNum; }
    int getCurrentDenominator() const noexcept { return currentDen; }
    int getMinimumLength() const noexcept { return minimumLength; }

    /** trunc(rate x 0.01f): 440 frames at 44100 Hz, 479 at 48000. */
    static int minimumLengthFor (uint32_t rate) noexcept;

protected:
    void takeDeckFacts();
    int lengthFromTempo (int tempo, int num, int den) const noexcept;

    Player& player;
    bool running = false;
    uint32_t sampleRate = 0;
    uint32_t totalFrames = 0;
    int minimumLength = 0;
    int positionAtChange = 0;
    int initialNum = 0, initialDen = 1;
    int begin = 0;
    int end = 0;
    int currentNum = 0, currentDen = 1;
    int currentOut = 0;
};
}
