#pragma once
#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace analyzer
{
/** The two things the whole-file writers ask of the volume that holds their target: its free
    space, and an atomic replacement of a file's contents. Tests hand in a fake to run out of
    space or fail a replacement. Any thread. */
class AnalysisVolume
{
public:
    virtual ~AnalysisVolume() = default;

    /** Free bytes on the volume that holds file (which may not exist yet). */
    virtual int64_t bytesFree (const juce::File& file) const = 0;

    /** Replaces file's contents with size bytes through a synced temporary file beside it and a
        rename; true when the new contents are durable. */
    virtual bool replaceContents (const juce::File& file, const void* data, size_t size) const = 0;

    /** The real file system. */
    static const AnalysisVolume& system();
};
}
