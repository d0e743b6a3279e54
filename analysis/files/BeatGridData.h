#pragma once
#include "analysis/files/BeatEntry.h"

#include <cstdint>
#include <vector>

namespace analyzer
{
/** A beat grid as the export hands it in: the beats and the signed millisecond grid shift. */
struct BeatGridData
{
    std::vector<BeatEntry> beats;
    int16_t gridShift = 0;
};
}
