/*
 * Opens an analysis file for reading or writing and moves bytes between it and the codec. In read
 * mode a 2048-byte buffer sits in front of a juce::FileInputStream; in write mode writes pass
 * straight to a juce::FileOutputStream. open always returns a stream object and reports a failure
 * through its result field and an empty file. position counts the bytes handed to the caller, so
 * it trails the input by the bytes still buffered; seek empties the buffer so the two agree again.
 */
#include "analysis/files/AnalyzeStream.h"

#include "analysis/files/AnalyzeResult.h"

#include <cstring>

namespace analyzer
{
std::unique_ptr<AnalyzeStream> AnalyzeStream::open (const juce::String& path, uint32_t flags)
{
    auto stream = std::make_unique<AnalyzeStream>();
    // A relative path fails with FILE_IO and leaves file empty, so isOpen reports false.
    if (! juce::File::isAbsolutePath (path))
    {
        stream->result = result::FILE_IO;
        return stream;
    }
    stream->file = juce::File (path);
    // The low two bits pick the mode: 0 reads, 1 writes, and 2 or 3 fall through to BAD_ARGUMENT
    // below.
    const auto mode = flags & 3u;

    if (mode == MODE_READ)
    {
        // A nonzero capacity is what turns on the buffered paths in read.
        stream->buffer.assign (static_cast<size_t> (BUFFER_SIZE), 0);
        stream->capacity = BUFFER_SIZE;
        auto in = std::make_unique<juce::FileInputStream> (stream->file);
        if (in->openedOk())
            stream->input = std::move (in);
        return stream;
    }

    // An existing file is kept with APPEND, or deleted with REPLACE, and refused without either. A
    // missing file needs CREATE. For example, flags 1 | 0x100 on an existing file give -2.
    int32_t code = 0;
    if (mode != MODE_WRITE)
        code = result::BAD_ARGUMENT;
    else if (stream->file.existsAsFile())
    {
        if ((flags & FLAG_APPEND) == 0)
        {
            if ((flags & FLAG_REPLACE) == 0)
                code = result::BAD_ARGUMENT;
            else if (! stream->file.deleteFile())
                code = result::FILE_IO;
        }
    }
    else if ((flags & FLAG_CREATE) == 0)
        code = result::BAD_ARGUMENT;

    if (code == 0)
    {
        // JUCE opens an existing file positioned at its end, so APPEND writes after the old bytes;
        // after REPLACE the file was deleted and starts empty.
        auto out = std::make_unique<juce::FileOutputStream> (stream->file, 32768);
        if (out->openedOk() && out->getStatus().wasOk())
            stream->output = std::move (out);
        else
            code = result::FILE_IO;
    }
    if (code != 0)
    {
        stream->file = juce::File();
        stream->result = code;
    }
    return stream;
}

int32_t AnalyzeStream::readDirect (uint8_t* dest, int32_t count)
{
    const auto n = input->read (dest, count);
    return n < 0 ? -1 : n;
}

int32_t AnalyzeStream::readThroughBuffer (uint8_t* dest, int32_t count)
{
    if (buffered == 0)
    {
        const auto n = readDirect (buffer.data(), capacity);
        offset = 0;
        if (n < 0)
        {
            buffered = 0;
            return n;
        }
        buffered = n;
    }
    const auto take = std::min (count, buffered);
    std::memcpy (dest, buffer.data() + offset, static_cast<size_t> (take));
    offset += take;
    buffered -= take;
    return take;
}

int32_t AnalyzeStream::read (void* destination, int32_t count)
{
    if (input == nullptr || count < 0)
        return -1;
    auto* dest = static_cast<uint8_t*> (destination);
    int32_t result = 0;

    // Capacity 0 means no buffer, as in a write-mode stream or after close, so the input is read
    // directly.
    if (capacity == 0)
        result = readDirect (dest, count);
    else if (buffered >= count)
    {
        std::memcpy (dest, buffer.data() + offset, static_cast<size_t> (count));
        offset += count;
        buffered -= count;
        result = count;
    }
    else
    {
        // With buffered 100, count 500 takes the 100 held bytes, then refills for the other 400.
        // With count 3000, the remaining 2900 are at least capacity and go straight into dest,
        // bypassing the buffer.
        const auto held = buffered;
        if (held > 0)
        {
            std::memcpy (dest, buffer.data() + offset, static_cast<size_t> (held));
            buffered = 0;
            offset = 0;
        }
        const auto rest = count - held;
        const auto n = rest < capacity ? readThroughBuffer (dest + held, rest) : readDirect (dest + held, rest);
        result = n < 0 ? n : n + held;
    }
    // Only delivered bytes move the logical position; a negative result leaves it.
    if (result > 0)
        position += result;
    return result;
}

int32_t AnalyzeStream::write (const void* src, int32_t count)
{
    if (output == nullptr || count < 0)
        return -1;
    if (count == 0)
        return 0;
    return output->write (src, static_cast<size_t> (count)) ? count : -1;
}

int64_t AnalyzeStream::seek (int64_t where, int32_t origin)
{
    int64_t target = 0;
    if (origin == 0)
        target = where;
    else if (origin == 1 && input != nullptr)
        target = input->getTotalLength() + where;
    else if (origin == 2)
        target = position + where;
    else
        return -1;
    if (target < 0)
        return -1;

    bool ok = false;
    if (input != nullptr)
        ok = input->setPosition (target);
    else if (output != nullptr && origin != 1)
        ok = output->setPosition (target);
    if (! ok)
        return -1;
    // The held bytes belong to the old input position, so they are discarded.
    buffered = 0;
    offset = 0;
    position = target;
    return where;
}

void AnalyzeStream::close()
{
    // Clearing file makes isOpen false; the output is flushed before it is released.
    file = juce::File();
    input.reset();
    if (output != nullptr)
        output->flush();
    output.reset();
    buffer.clear();
    buffer.shrink_to_fit();
    capacity = 0;
    buffered = 0;
    offset = 0;
}
}
