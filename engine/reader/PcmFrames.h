#pragma once
#include "engine/reader/FileReader.h"

namespace common
{
/** Reads PCM frames of either reader from the file into frames (shared by both). */
void readPcmFrames (juce::InputStream* input, int64_t dataOffset, int channels,
                    int bytesPerSample, bool bigEndian, uint32_t totalFrames, std::vector<uint8_t>& buffer,
                    const EngineFrame& scale, uint32_t start, EngineFrame* destination, uint32_t count);
}
