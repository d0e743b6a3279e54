#pragma once
#include "library/model/BeatGridEntry.h"

namespace analyzer
{
/** One beat of a stored beat grid (an 8-byte TQTZ entry): the place in the bar (1 to 4), the
    tempo in BPM x 100 and the time of the beat in milliseconds from the start of the track.
    The same record the library and the engine hold, so grids pass between them unconverted. */
using BeatEntry = db::BeatGridEntry;
}
