#pragma once
#include "engine/reader/FileReader.h"

namespace common
{
/** RIFF WAVE reader: 16 or 24-bit integer PCM, 1 or 2 channels, 44100 or 48000 Hz, delivered
    at 16-bit precision (24-bit samples lose their lowest byte). Chunks are walked without pad
    bytes. */
class FileReadWav : public AbstractFileReadPcm
{
public:
    bool open() override;
};

}
