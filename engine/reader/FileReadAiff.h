#pragma once
#include "engine/reader/FileReader.h"

namespace common
{
/** AIFF and AIFF-C reader ("NONE", "twos" big-endian, "sowt" little-endian samples); the same
    formats as the WAV reader. A zero first byte in a chunk id is taken as a pad byte. */
class FileReadAiff : public AbstractFileReader
{
public:
    bool open() override;
    void read (uint32_t start, EngineFrame* destination, uint32_t count) override;
    int64_t getDataOffset() const noexcept { return dataOffset; }
    bool isBigEndian() const noexcept { return bigEndian; }

private:
    int64_t dataOffset = 0;
    bool bigEndian = true;
    std::vector<uint8_t> conversion;
};

}
