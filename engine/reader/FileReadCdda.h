#pragma once
#include "engine/reader/FileReader.h"

namespace common
{
/** Audio CD reader. This platform's toolkit offers no CD reader, so it always finds no drive:
    it opens with length 0 and reads silence. */
class FileReadCdda : public AbstractFileReader
{
public:
    FileReadCdda();
    bool open() override { return true; }
    void read (uint32_t start, EngineFrame* destination, uint32_t count) override;
    bool hasDrive() const noexcept { return false; }
};
}
