/*
 * Each call opens the audio file through ProbedFile, which probes its kind, sample total and
 * stream details. buildVbrIndex zeroes the index and total, then fills the seek table only for
 * kinds 1 to 4. vbrIndexLookup turns a time into a frame number, picks the index entry at or below
 * it as a starting byte, and scans frame headers forward to the frame eight earlier.
 */
#include "analysis/files/VbrIndex.h"

#include "engine/probe/AudioFileProbe.h"

#include <algorithm>
#include <cstdio>

namespace analyzer
{
namespace
{
constexpr int32_t RATE_TABLE[12] = { 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000 };

// Owns the FILE handle passed to probeAudioFile through info.file and closes it on destruction;
// copying is deleted so the handle is closed once. kind stays 0 for a relative path or a file that
// cannot be opened.
struct ProbedFile
{
    FILE* file = nullptr;
    AudioFileInfo info;
    int32_t kind = 0;

    ProbedFile (const juce::String& path, uint32_t* sampleTotal)
    {
        if (! juce::File::isAbsolutePath (path))
            return;
        file = std::fopen (path.toRawUTF8(), "rb");
        if (file == nullptr)
            return;
        info.file = file;
        kind = probeAudioFile (path.toRawUTF8(), &info, sampleTotal);
    }
    ~ProbedFile() { if (file != nullptr) std::fclose (file); }
    ProbedFile (const ProbedFile&) = delete;
    ProbedFile& operator= (const ProbedFile&) = delete;
};
}

int32_t buildVbrIndex (const juce::String& audioPath, uint32_t* index, uint32_t& sampleTotal)
{
    // Zeroing first leaves index and total defined on every early return.
    if (index != nullptr)
        std::fill (index, index + MP3_SEEK_TABLE_ENTRIES, 0u);
    sampleTotal = 0;
    ProbedFile probed (audioPath, &sampleTotal);
    if (probed.file == nullptr)
        return 0;
    if (index != nullptr && probed.kind >= 1 && probed.kind <= 4)
        fillMp3SeekTable (index, &probed.info, &sampleTotal);
    return probed.kind;
}

uint32_t vbrIndexLookup (uint32_t milliseconds, const juce::String& audioPath, const uint32_t* index, uint32_t sampleTotal)
{
    // The time at the start of its 1/75-second frame, in whole milliseconds rounded up.
    const uint64_t frame75 = uint64_t (milliseconds) * 75 / 1000;
    // Example: 20 ms is frame 1 of 1/75 s, whose start (1000 + 74) / 75 gives 14 ms.
    const uint64_t t = (frame75 * 1000 + 74) / 75;

    uint32_t unused = 0;
    ProbedFile probed (audioPath, &unused);
    const auto& info = probed.info;
    const bool mpeg = probed.kind == 1 && info.variableBitRate;
    // AAC counts only when its first stored header begins with byte 0xFF; MPEG needs
    // variableBitRate.
    const bool aac = probed.kind >= 2 && probed.kind <= 4 && info.firstHeader[0] == 0xFF;
    if (probed.file == nullptr || ! (mpeg || aac) || info.rateIndex >= 12)
        return 0;

    int64_t rate = RATE_TABLE[info.rateIndex];
    int64_t samplesPerFrame = 0;
    if (info.kind == 1)
        samplesPerFrame = 1152;
    else if (info.kind == 2 || info.kind == 3)
        samplesPerFrame = 576;
    else if (info.kind == 4)
    {
        samplesPerFrame = 1024;
        if (info.rateIndex >= 6 && info.sbr == 0)
        {
            // Low-rate AAC decodes at twice the stored rate: frames of 2048 output samples.
            samplesPerFrame = 2048;
            rate *= 2;
        }
    }
    if (samplesPerFrame == 0)
        return 0;

    // Example: 14 ms at 44100 Hz is sample 617, frame 0 at 1152 samples per frame, so the answer
    // is 0.
    const int64_t sample = int64_t (t) * rate / 1000;
    const int64_t n = sample / samplesPerFrame;
    const int64_t total = int64_t (sampleTotal) / samplesPerFrame;
    if (n <= 7 || total == 0)
        return 0;

    int32_t target = int32_t (n - 8);
    // g picks the index entry whose span holds frame n. Example: total 4000, n 1234 gives g 123, c
    // 1230, start frame 1222, the frame whose offset index[122] holds.
    const int64_t g = n * 400 / total;
    int32_t startFrame = 0;
    uint32_t startByte = 0;
    if (g >= 1 && g <= 400 && index != nullptr)
    {
        const int64_t c = g * total / 400;
        startFrame = c < 9 ? 0 : int32_t (c - 8);
        startByte = startFrame == 0 ? 0 : index[g - 1];
    }
    AudioFileInfo scanInfo = info;
    // The scan runs on a copy of info so probed.info stays unchanged; a negative position yields
    // 0.
    const auto position = scanMp3Frames (&target, startFrame, startByte, &scanInfo, nullptr);
    return position < 0 ? 0u : uint32_t (position);
}
}
