#pragma once
#include "engine/dsp/TimeStretchScratch.h"

namespace dsp
{
/** Master-tempo playback (speed changes tempo, pitch stays). For now it plays through the
    varispeed path; the pitch-keeping chain replaces it. */
class TimeStretchFGPR : public TimeStretchScratch
{
public:
    TimeStretchFGPR() = default;
};
}
