#pragma once
#include "engine/reader/FileReader.h"

namespace common
{
/** AIFF and AIFF-C reader ("NONE", "twos" big-endian, "sowt" little-endian samples); the same
    formats as the WAV reader. A zero first byte in a chunk id is taken as a pad byte. */
class FileReadAiff : public AbstractFileReadPcm
{
public:
    FileReadAiff() { bigEndian = true; }
    bool open() override;
    bool isBigEndian() const noexcept { return bigEndian; }
};

}
