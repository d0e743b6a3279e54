#pragma once

namespace dsp
{
/** What a time stretcher calls when the play position wraps from a loop's out point back to
    its in point (either direction). Implemented by the deck's loopers; called on the audio
    thread under the deck's lock. */
class LoopCallback
{
public:
    virtual ~LoopCallback() = default;
    virtual void onLoopWrap() = 0;
};
}
