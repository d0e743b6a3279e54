#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace analyzer
{
/*  AnalyzeStream: the stream the analysis-file codec reads and writes through. Reads go
    through a 2048-byte buffer; writes go straight to the output stream (which has its own
    32768-byte buffer); seeks are explicit. The logical position counts the bytes delivered to
    the caller since opening or since the last seek target; it runs behind the underlying input
    by the bytes still held in the buffer.
    Not thread-safe: the analysis-file store calls it with its I/O lock held.  */
struct AnalyzeStream
{
    /** Open modes (low two bits) and write-mode flags. */
    static constexpr uint32_t MODE_READ = 0;
    static constexpr uint32_t MODE_WRITE = 1;
    static constexpr uint32_t FLAG_CREATE = 0x100;   ///< create a missing file
    static constexpr uint32_t FLAG_REPLACE = 0x200;  ///< delete an existing file, then create it anew
    static constexpr uint32_t FLAG_APPEND = 0x400;   ///< keep an existing file, writing at its end
    static constexpr int32_t BUFFER_SIZE = 2048;

    /** Opens path. The result's file is empty (and result holds the code) on failure:
        -2 the flags do not allow the case, -8 the file could not be deleted or created. */
    static std::unique_ptr<AnalyzeStream> open (const juce::String& path, uint32_t flags);

    /** Delivers up to count bytes into dest: fewer at the end of the file (0 at the very end),
        -1 when there is no input or the input fails. */
    int32_t read (void* dest, int32_t count);

    /** Writes count bytes; count when all were accepted, else -1. */
    int32_t write (const void* src, int32_t count);

    /** origin 0: from the start; 1: from the end (input only); 2: from the logical position.
        Returns offset on success, -1 on failure; empties the read buffer. */
    int64_t seek (int64_t offset, int32_t origin);

    /** Releases the input, flushes and releases the output, frees the buffer. */
    void close();

    ~AnalyzeStream() { close(); }

    /** True when the stream was opened. */
    bool isOpen() const noexcept { return file != juce::File(); }

    juce::File file;                                    // empty when opening failed
    std::unique_ptr<juce::FileInputStream> input;       // read mode
    std::unique_ptr<juce::FileOutputStream> output;     // write mode
    int64_t position = 0;
    std::vector<uint8_t> buffer;
    int32_t capacity = 0;
    int32_t buffered = 0;
    int32_t offset = 0;
    int32_t result = 0;                                 // code of open()

private:
    int32_t readThroughBuffer (uint8_t* dest, int32_t count);
    int32_t readDirect (uint8_t* dest, int32_t count);
};
}
