#pragma once
#include <juce_core/juce_core.h>
#include <memory>
#include <vector>
#include "engine/reader/BeatPositionControl.h"
#include "engine/reader/FileReader.h"

namespace common
{
class ReaderOwner;
class SampleRateConverter;

/** One opened audio file shared by the ReaderOwners that opened it: the reader chosen by the
    file's name, an optional converter to the requested rate, and the beat grid. The lock
    guards every field. */
class SharedFileReader
{
public:
    SharedFileReader();
    ~SharedFileReader();

    /** Chooses the reader by the path's ending (".WAV", ".MP3", ".AAC", ".M4A", ".MP4", ".AIF",
        ".AIFF", any letter case; the empty path is CD audio), opens it, keeps the beat grid and,
        when targetRate is non-zero and differs from the file's, adds a converter.
        False leaves the record empty. */
    bool open (const juce::String& path, int beatCount, const db::BeatGridEntry* beats, int targetRate);

    /** Makes a new grid pending (replacing one pending); nothing for a null pointer or count 0. */
    void setPendingBeatGrid (const db::BeatGridEntry* beats, int count);
    /** Swaps a pending grid in; called between audio blocks. */
    void commitPendingBeatGrid();

    BeatPositionControl::Ptr getBeatGrid() const;
    BeatPositionControl::Ptr getPendingBeatGrid() const;

    /** Reads count frames at the output rate (through the converter when there is one). */
    void read (int start, EngineFrame* destination, uint32_t count);

    AbstractFileReader* getReader() const noexcept { return reader.get(); }
    SampleRateConverter* getConverter() const noexcept { return converter.get(); }
    juce::String getPath() const;
    juce::CriticalSection& getLock() noexcept { return lock; }

    void addOwner (ReaderOwner* owner);
    /** Removes the owner; returns true when no owner is left (the caller then deletes the record). */
    bool removeOwner (ReaderOwner* owner);

private:
    void clear();

    juce::CriticalSection lock;
    juce::String path;
    std::unique_ptr<AbstractFileReader> reader;
    std::unique_ptr<SampleRateConverter> converter;
    BeatPositionControl::Ptr beatGrid;
    std::vector<ReaderOwner*> owners;
    BeatPositionControl::Ptr pendingBeatGrid;

    JUCE_DECLARE_NON_COPYABLE (SharedFileReader)
};
}
