/*
 * Reads the files that sit beside a track. Binary analysis files are loaded whole, within
 * MAX_SIDE_FILE_BYTES, and searched for a 4-byte tag. Big-endian fields after that tag are decoded
 * only where they lie inside the buffer. Song information comes from a juce::PropertiesFile, with
 * texts copied into owned UTF-8 buffers. Zoom data is loaded from the track's "ext" analysis file
 * with a PcmReader attached; otherwise it comes from a builder callback.
 */
#include "analysis/waveviews/WaveViewFiles.h"

#include "app/core/ByteOrder.h"
#include "engine/reader/PcmReader.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <cstring>

namespace djplay
{
namespace
{
// The whole file, or nothing when it cannot be opened or read, or is larger than we read.
std::vector<uint8_t> readWholeFile (const juce::String& path)
{
    std::vector<uint8_t> bytes;
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return bytes;
    const juce::File file (path);
    if (! file.existsAsFile())
        return bytes;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return bytes;
    const auto size = in.getTotalLength();
    // An empty file is refused as well, and the size cap keeps the int cast on the next read in
    // range.
    if (size <= 0 || size > MAX_SIDE_FILE_BYTES)
        return bytes;
    bytes.resize ((size_t) size);
    // A short read discards everything, so callers see either the whole file or nothing.
    if (in.read (bytes.data(), (int) size) != (int) size)
        bytes.clear();
    return bytes;
}

// Offset of the first occurrence of the 4-byte tag, or -1.
int64_t findTag (const std::vector<uint8_t>& bytes, const char* tag)
{
    // Matches anywhere in the buffer, including inside data; an empty buffer gives -1.
    const auto it = std::search (bytes.begin(), bytes.end(), tag, tag + 4);
    return it == bytes.end() ? -1 : int64_t (it - bytes.begin());
}

std::unique_ptr<char[]> copyText (const juce::String& text)
{
    // An empty text gives null, which is how SongInfo marks an absent text.
    if (text.isEmpty())
        return nullptr;
    const auto* utf8 = text.toRawUTF8();
    const auto length = std::strlen (utf8);
    // Length plus one copies the terminating zero as well.
    std::unique_ptr<char[]> copy (new char[length + 1]);
    std::memcpy (copy.get(), utf8, length + 1);
    return copy;
}

juce::PropertiesFile::Options defaultOptions()
{
    return juce::PropertiesFile::Options();
}
}

BeatInfo::BeatInfo (const analyzer::BeatEntry* entries, int count)
{
    // A null array or a count of zero or less leaves the grid empty.
    if (entries != nullptr && count > 0)
        beats.assign (entries, entries + count);
}

std::vector<PreviewPoint> readWavePreviewFromAnlz (const juce::String& path)
{
    // Built zeroed up front, so every refusal below returns 400 zero points.
    std::vector<PreviewPoint> points (PREVIEW_POINTS);
    const auto bytes = readWholeFile (path);
    const auto at = findTag (bytes, "TWAV");
    // Points start 20 bytes after the tag; with the tag at offset 100, the file must hold at least
    // 520 bytes.
    if (at < 0 || at + 20 + PREVIEW_POINTS > int64_t (bytes.size()))
        return points;
    const auto* p = bytes.data() + at + 20;
    for (int i = 0; i < PREVIEW_POINTS; ++i)
    {
        // The top three bits give the colour and the low five the height: 0xE3 gives colour 7 and
        // height 3.
        points[(size_t) i].colour = (p[i] >> 5) & 7;
        points[(size_t) i].height = p[i] & 0x1F;
    }
    return points;
}

std::unique_ptr<BeatInfo> readBeatInfoFromAnlz (const juce::String& path)
{
    const auto bytes = readWholeFile (path);
    if (bytes.empty())
        return nullptr;
    const auto at = findTag (bytes, "TQTZ");
    // The section header is 24 bytes, and the entry count sits at offset 20.
    if (at < 0 || at + 24 > int64_t (bytes.size()))
        return nullptr;
    const auto* section = bytes.data() + at;
    const uint32_t count = common::readU32BE (section + 20);
    // Only whole entries that lie inside the file.
    const uint64_t room = (uint64_t (bytes.size()) - uint64_t (at) - 24) / 8;
    const auto used = (size_t) std::min<uint64_t> (count, room);
    std::vector<analyzer::BeatEntry> beats (used);
    for (size_t i = 0; i < used; ++i)
    {
        // Each entry is a u16 beat number, a u16 tempo and a u32 time.
        const auto* e = section + 24 + 8 * i;
        beats[i].beatNumber = common::readU16BE (e);
        beats[i].tempo = common::readU16BE (e + 2);
        beats[i].time = common::readU32BE (e + 4);
    }
    // Zero usable entries still give a BeatInfo, one with no beats.
    return std::make_unique<BeatInfo> (beats.data(), int (used));
}

std::unique_ptr<SongInfo> readSongInfoFile (const juce::String& path)
{
    // A default SongInfo is returned on every early exit, never null.
    auto info = std::make_unique<SongInfo>();
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return info;
    const juce::File file (path);
    if (file.getSize() > MAX_SIDE_FILE_BYTES)
        return info;
    juce::PropertiesFile props (file, defaultOptions());
    info->songName = copyText (props.getValue ("SongName"));
    info->artistName = copyText (props.getValue ("ArtistName"));
    info->albumName = copyText (props.getValue ("AlbumName"));
    info->artworkPath = copyText (props.getValue ("Artwork"));
    // Missing or unparsable keys fall back to the defaults of 0.
    info->bpm = (float) props.getDoubleValue ("SongBpm", 0.0);
    info->songTime = (int32_t) props.getIntValue ("SongTime", 0);
    return info;
}

bool writeSongInfoFile (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;
    juce::PropertiesFile props (juce::File (path), defaultOptions());
    props.setValue ("SongName", "Song Name");
    props.setValue ("ArtistName", "Artist Name");
    props.setValue ("AlbumName", "Album Name");
    props.setValue ("SongBpm", 100);
    props.setValue ("SongTime", 12345);
    return props.saveIfNeeded();
}

std::unique_ptr<WaveDataZoom> loadWaveDataZoom (const juce::String& audioPath, const AnalysisPathLookup& lookup,
                                                const ZoomImageBuilder& build)
{
    if (audioPath.isEmpty())
        return nullptr;
    // Without a lookup the path is empty, so only the builder branch can produce data.
    const auto analysisPath = lookup ? lookup (audioPath) : juce::String();
    if (analysisPath.isNotEmpty() && juce::File::isAbsolutePath (analysisPath)
        && juce::File (analysisPath).withFileExtension ("ext").existsAsFile())
    {
        auto zoom = std::make_unique<WaveZoom>();
        auto reader = std::make_unique<common::PcmReader> (audioPath, 0, 5);
        // Prepare reads the reader's rate and frame count before ownership of the reader moves to
        // the zoom.
        zoom->prepare (reader->getSampleRate(), (int) reader->getTotalFrames(), 2, 150);
        zoom->attachReader (std::move (reader));
        // A failed load drops the zoom and its reader.
        if (zoom->load (juce::File (analysisPath).withFileExtension ("ext").getFullPathName()) != 0)
            return nullptr;
        return std::make_unique<WaveDataZoom> (std::move (zoom));
    }
    // Without a builder there is no way to make zoom data.
    if (! build)
        return nullptr;
    auto zoom = std::make_unique<WaveZoom>();
    // The builder reports nothing back, so the zoom is wrapped in whatever state the builder left
    // it.
    build (audioPath, *zoom, 1000);
    return std::make_unique<WaveDataZoom> (std::move (zoom));
}
}
