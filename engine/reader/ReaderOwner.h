#pragma once
#include <juce_core/juce_core.h>
#include <cstdint>
#include "engine/reader/BeatPositionControl.h"
#include "engine/dsp/EngineFrame.h"
#include "library/model/BeatGridEntry.h"

namespace common
{
class AbstractFileReader;
class SharedFileReader;

/** Attaches a user to an opened audio file. Users that need only the file's facts (length,
    rate, bits, bit rate, decoder) use a plain ReaderOwner; PcmReader adds decoding ahead. */
class ReaderOwner
{
public:
    /** targetRate: the rate frames are wanted in; 0 keeps the file's own rate. */
    explicit ReaderOwner (int targetRate = 0);
    virtual ~ReaderOwner();

    /** Reads frames; the base delivers none and answers 0. */
    virtual int read (uint32_t firstFrame, EngineFrame* destination, int count);
    virtual int reserved();

    /** Detaches from any open file, then opens path with the decoder chosen by its type (files of
        2 GiB or more are refused). With target rate 0 the file's rate becomes the target. */
    bool openFile (const juce::String& path, int beatCount = 0, const db::BeatGridEntry* beats = nullptr);
    /** Leaves the opened file; the record closes when its last owner leaves. */
    void detach();

    bool isOpen() const noexcept { return shared != nullptr; }
    /** The converter's length when the file is converted, else the decoder's; 0 when closed. */
    uint32_t getTotalFrames() const;
    /** The decoder's rate, or the target rate when nothing is open. */
    int getSampleRate() const;
    int getBitsPerSample() const;
    int getBitRate() const;
    AbstractFileReader* getDecoder() const;
    juce::String getFilePath() const;
    BeatPositionControl::Ptr getBeatGrid() const;
    SharedFileReader* getSharedFile() const noexcept { return shared; }
    int getTargetSampleRate() const noexcept { return targetSampleRate; }

protected:
    SharedFileReader* shared = nullptr;
    int targetSampleRate = 0;

    JUCE_DECLARE_NON_COPYABLE (ReaderOwner)
};
}
