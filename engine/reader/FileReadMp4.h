#pragma once
#include "engine/reader/AacDecoderBase.h"

namespace common
{
/** AAC in an MP4 container. Only the first box of each known type anywhere in the file counts,
    so only the first track is read. */
class FileReadMp4 : public AacDecoderBase
{
public:
    struct Atom
    {
        uint32_t type = 0;
        uint32_t payloadSize = 0;
        int64_t payloadPosition = 0;
    };

    bool open() override;
    bool decodeBlock (int frame, unsigned block, bool restart) override;
    int getSampleRate() const override { return containerRate; }
    const std::vector<Atom>& getAtoms() const noexcept { return atoms; }

    /** Whether an AudioSpecificConfig rules SBR out. */
    static bool configRulesOutSbr (const uint8_t* config, size_t length);
    /** The bit rate reported for an average and a maximum bit rate. */
    static int chooseBitRate (uint32_t average, uint32_t maximum);

private:
    void walk (int64_t start, int64_t length, uint32_t parent, int depth);
    const Atom* find (const char* type) const;
    bool readConfiguration();
    bool readFormat (bool& sbrAssumed);
    bool buildFrameMap (bool sbrAssumed);
    bool initDecoder (void* handle, unsigned long& rate, unsigned char& ch);

    int containerRate = 0;
    std::vector<Atom> atoms;
    std::vector<uint8_t> configuration;
};
}
