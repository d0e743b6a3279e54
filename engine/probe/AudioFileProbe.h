#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

/*  AudioFileProbe.h: identifies an audio file by its name and parses its header, and builds the
    400-entry seek index of a variable-bit-rate MPEG or ADTS stream. Works on a file the caller
    opened with the C file library; keeps no shared state (each call uses its own record and
    buffers). Durations are in 1/75 s, rounded up; byte positions in the index and from
    scanMp3Frames are relative to the data start (the first audio frame).  */

/** What a probe found. The caller zeroes it and sets file; the probe fills the rest. */
struct AudioFileInfo
{
    FILE* file = nullptr;
    uint32_t dataLength = 0;   ///< bytes of audio data
    int32_t fileSize = 0;
    uint32_t duration = 0;     ///< 1/75 s; 0xFFFFFFFF when undetermined
    uint8_t firstHeader[4] = { 0, 0, 0, 0 };
    uint32_t dataStart = 0;    ///< file offset of the first audio frame / sample
    uint32_t mp4Tables[6] = { 0, 0, 0, 0, 0, 0 }; ///< stsz, stsz count, stsc, stsc count, stco/co64, chunk count
    uint16_t constantFrameLength = 0;
    int16_t bitRate = 0;       ///< kbit/s; -1 when variable or undetermined
    uint8_t layer = 0;
    bool probed = false;
    bool variableBitRate = false;
    uint8_t copyright = 0, original = 0, emphasis = 0;
    uint8_t kind = 0;          ///< 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5, 4 AAC, 6 AIFF
    uint8_t channels = 0;
    uint8_t sbr = 0;
    uint8_t chunkOffsets64 = 0;
    uint8_t rateIndex = 0;     ///< index in 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000
    uint8_t noSoundTrack = 0;
};

/** A (frame number, byte position) checkpoint recorded by a full frame scan. */
struct Mp3FramePair
{
    int32_t frame = 0;
    uint32_t position = 0;
};

constexpr int MP3_SEEK_TABLE_ENTRIES = 400;

/** Chooses the probe by the path's ending (lower-cased): ".mp3" 1, ".aac" 2, ".mp4" 3, ".m4a" 4,
    ".wav" 11, ".aif"/".aiff" 12; returns that code when the probe succeeds, else 0.
    sampleCount receives the sample count for constant-bit-rate MPEG and MP4 files and the frame
    count for WAV and AIFF; it is left alone for ADTS and variable-bit-rate MPEG. */
int probeAudioFile (const char* path, AudioFileInfo* info, uint32_t* sampleCount);

/** Fills the 400 byte positions and the sample count of a variable-bit-rate stream; does nothing
    unless the probe set the variable-bit-rate flag and found a first header. Entry i-1 is 0 when
    c = i x frames / 400 is below 9, else the position of frame c - 8. */
void fillMp3SeekTable (uint32_t* index, AudioFileInfo* info, uint32_t* sampleCount);

/** Byte position (relative to the data start) of frame *target, walking frame headers from frame
    startFrame at byte startByte. With *target == -1 counts every frame and stores the last frame
    number in *target. -1 when the target cannot be reached. pairs, when given, receives
    checkpoints about every 1/128 of the data. */
int64_t scanMp3Frames (int32_t* target, int32_t startFrame, uint32_t startByte, AudioFileInfo* info,
                       std::vector<Mp3FramePair>* pairs);
