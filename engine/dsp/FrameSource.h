#pragma once
#include <cstdint>
#include "engine/dsp/EngineFrame.h"

namespace dsp
{
/** The decoded track a time stretcher plays from. The deck adapts its background reader to
    this, so the stretchers need nothing from the reader layer. Called on the audio thread
    under the deck's lock. */
class FrameSource
{
public:
    virtual ~FrameSource() = default;

    /** Frames in the track; the last readable frame is one less. */
    virtual int getTotalFrames() = 0;

    /** Copies count frames (1..512) starting at frame position into destination. The caller
        keeps the range inside 0..getTotalFrames(). */
    virtual void readFrames (int position, EngineFrame* destination, int count) = 0;

    /** Tells the source which way playback runs, so that it decodes ahead on that side. */
    virtual void setReverse (bool reverse) = 0;
};
}
