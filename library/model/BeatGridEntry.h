#pragma once
#include <cstdint>

namespace db
{
/** One beat of a track's beat grid as held in memory, handed to the engine and stored as an
    8-byte entry of the analysis file's beat grid. A track's grid is an array of these in
    ascending time order, passed as a pointer and a count. A default entry is all zero: the
    value grid lookups give for an index outside the list. */
struct BeatGridEntry
{
    uint16_t beatNumber = 0; ///< position of the beat within its bar, 1 to 4
    uint16_t tempo = 0;      ///< BPM x 100
    uint32_t time = 0;       ///< milliseconds from the start of the track
};
}
