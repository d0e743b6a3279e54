#pragma once
#include "engine/reader/FileReader.h"

namespace common
{
/** Audio CD reader. This platform's toolkit offers no CD reader, so it always finds no drive:
    like a drive without a disc, it keeps the fields of an empty reader (length 0) and reads
    silence. */
class FileReadCdda : public AbstractFileReader
{
public:
    FileReadCdda();
    /** Always true: whatever could be found was found at construction. */
    bool open() override { return true; }
    void read (uint32_t start, EngineFrame* destination, uint32_t count) override;
    bool hasDrive() const noexcept { return false; }
};
}
