/*
 * Keeps up to 20 analysis-file images in fixed slots and hands out handles derived from their
 * paths. Opening reserves a slot under the table lock, builds or reads the image without that
 * lock, then commits it or drops the reservation, so a slow read does not block other handles
 * while a duplicate handle is still refused. Every image accessor goes through withImage or
 * withImageChanging: these find the slot under the table lock, then hold the slot's file lock for
 * the operation and mark it modified afterwards. write encodes through the codec with the shared
 * work buffer under the I/O lock; close frees the slot and reports dropped changes.
 */
#include "analysis/files/CMusicAnalyzeFile.h"

#include "analysis/files/AnalyzeFileCodec.h"
#include "analysis/files/AnalyzeResult.h"
#include "analysis/files/AnlzFolderPath.h"
#include "analysis/files/Utf16Text.h"

#include <algorithm>
#include <new>

namespace analyzer
{
JUCE_IMPLEMENT_SINGLETON (CMusicAnalyzeFile)

CMusicAnalyzeFile::CMusicAnalyzeFile()
    : workBuffer (size_t (AnalyzeFileCodec::WORK_BUFFER_SIZE), 0)
{
}

// The work buffer is sized once for the codec and shared by every read and write.
CMusicAnalyzeFile::~CMusicAnalyzeFile()
{
    {
        const juce::ScopedLock sl (tableLock);
        for (auto& s : slots)
        {
            // Unwritten changes are lost here; no image is written.
            s.image.reset();      // nothing is written at shutdown
            s.state = SlotState::free;
        }
        openCount = reservedCount = 0;
    }
    // This clears the singleton pointer so that getInstance does not hand out the destroyed
    // object.
    clearSingletonInstance();
}

int32_t CMusicAnalyzeFile::handleForPath (const juce::String& path) noexcept
{
    // The hash is 31-based over code points, wrapping in 32 bits. For example, "ab" gives 97 x 31
    // + 98 = 3105. Two paths with the same hash share a handle, so the second open gets
    // ALREADY_OPEN.
    uint32_t h = 0;
    for (auto p = path.getCharPointer(); ! p.isEmpty();)
        h = h * 31u + static_cast<uint32_t> (p.getAndAdvance());
    return static_cast<int32_t> (h);
}

int32_t CMusicAnalyzeFile::reserve (int32_t handle, int& slotIndex)
{
    const juce::ScopedLock sl (tableLock);
    // Reserved slots count too, so a second open of the same path is refused while the first is
    // still reading.
    for (const auto& s : slots)
        if (s.state != SlotState::free && s.handle == handle)
            return result::ALREADY_OPEN;
    if (openCount + reservedCount >= MAX_FILES)
        return result::NO_FREE_SLOT;
    for (int i = 0; i < MAX_FILES; ++i)
    {
        auto& s = slots[size_t (i)];
        if (s.state == SlotState::free)
        {
            s.state = SlotState::reserved;
            s.handle = handle;
            // The flag is cleared for the new image, since a fresh open has no unwritten changes.
            s.modified = false;
            ++reservedCount;
            slotIndex = i;
            return 0;
        }
    }
    return result::NO_FREE_SLOT;
}

int32_t CMusicAnalyzeFile::commit (int slotIndex, int32_t handle, std::unique_ptr<MusicAnalyzeData> image)
{
    const juce::ScopedLock sl (tableLock);
    auto& s = slots[size_t (slotIndex)];
    // The slot must still be reserved for this handle; otherwise NO_FREE_SLOT is returned and the
    // caller drops its reservation.
    if (s.state != SlotState::reserved || s.handle != handle)
        return result::NO_FREE_SLOT;
    s.image = std::move (image);
    s.state = SlotState::open;
    --reservedCount;
    ++openCount;
    return 0;
}

void CMusicAnalyzeFile::dropReservation (int slotIndex)
{
    const juce::ScopedLock sl (tableLock);
    auto& s = slots[size_t (slotIndex)];
    // Only a reserved slot is freed; an open slot is left as it is.
    if (s.state == SlotState::reserved)
    {
        s.state = SlotState::free;
        --reservedCount;
    }
}

int32_t CMusicAnalyzeFile::open (const juce::String& path, int32_t& handle, bool extension)
{
    return openImage (path, handle, true, extension);
}

int32_t CMusicAnalyzeFile::create (const juce::String& path, int32_t& handle)
{
    return openImage (path, handle, false, false);
}

int32_t CMusicAnalyzeFile::openImage (const juce::String& path, int32_t& handle, bool fromFile, bool extension)
{
    const auto h = handleForPath (path);
    int slotIndex = -1;
    if (const auto rc = reserve (h, slotIndex); rc != 0)
        return rc;

    std::unique_ptr<MusicAnalyzeData> image;
    int32_t rc = 0;
    try
    {
        // A file read starts from the blank image that the codec then fills; create takes the
        // new-file values and reads nothing.
        image = std::make_unique<MusicAnalyzeData> (fromFile ? MusicAnalyzeData::makeBlank (path)
                                                             : MusicAnalyzeData::makeNew (path));
    }
    catch (const std::bad_alloc&)
    {
        rc = result::NO_MEMORY;
    }
    if (rc == 0 && fromFile)
    {
        // The I/O lock keeps codec calls from sharing the work buffer at once; the table lock is
        // not held, so other handles go on.
        const juce::ScopedLock io (ioLock);
        rc = AnalyzeFileCodec::read (path, *image, extension, workBuffer.data());
    }
    if (rc == 0)
        rc = commit (slotIndex, h, std::move (image));
    // Any failure (memory, codec or commit) gives the slot back and leaves handle untouched.
    if (rc != 0)
    {
        dropReservation (slotIndex);
        return rc;
    }
    handle = h;
    return 0;
}

CMusicAnalyzeFile::Slot* CMusicAnalyzeFile::findOpenSlot (int32_t handle) noexcept
{
    Slot* slot = nullptr;
    // By invariant (2), at most one slot matches.
    for (auto& s : slots)
        if (s.state == SlotState::open && s.handle == handle)
            slot = &s;
    return slot;
}

template <typename Operation>
int32_t CMusicAnalyzeFile::withImageChanging (int32_t handle, Operation&& operation)
{
    Slot* slot = nullptr;
    {
        const juce::ScopedLock sl (tableLock);
        // The table lock is released before the file lock is taken, keeping the order in which the
        // table lock may only be nested inside a file lock.
        slot = findOpenSlot (handle);
    }
    if (slot == nullptr)
        return result::UNKNOWN_HANDLE;

    const juce::ScopedLock fl (slot->fileLock);
    // The image is checked again once the file lock is held.
    if (slot->image == nullptr)
        return result::UNKNOWN_HANDLE;
    bool changed = false;
    const int32_t rc = operation (*slot->image, changed);
    // Only a successful operation that reports a change marks the slot; the flag is written under
    // the table lock, which guards it.
    if (rc == 0 && changed)
    {
        const juce::ScopedLock sl (tableLock);
        slot->modified = true;
    }
    return rc;
}

template <typename Operation>
int32_t CMusicAnalyzeFile::withImage (int32_t handle, bool modifies, Operation&& operation)
{
    // changed is simply modifies: a successful setter marks the image even when the values it
    // stores equal the old ones.
    return withImageChanging (handle, [&] (MusicAnalyzeData& d, bool& changed)
    {
        changed = modifies;
        return operation (d);
    });
}

int32_t CMusicAnalyzeFile::write (int32_t handle, bool extension)
{
    Slot* slot = nullptr;
    {
        const juce::ScopedLock sl (tableLock);
        slot = findOpenSlot (handle);
    }
    if (slot == nullptr)
        return result::UNKNOWN_HANDLE;

    const juce::ScopedLock fl (slot->fileLock);
    if (slot->image == nullptr)
        return result::UNKNOWN_HANDLE;
    int32_t rc = 0;
    {
        const juce::ScopedLock io (ioLock);
        rc = AnalyzeFileCodec::write (*slot->image, extension, workBuffer.data());
    }
    if (rc == 0)
    {
        // The flag is cleared only on success, so after a failed write the image still counts as
        // changed.
        const juce::ScopedLock sl (tableLock);
        slot->modified = false;
    }
    return rc;
}

int32_t CMusicAnalyzeFile::close (int32_t handle)
{
    std::unique_ptr<MusicAnalyzeData> image;
    bool modified = false;
    {
        const juce::ScopedLock sl (tableLock);
        Slot* slot = findOpenSlot (handle);
        if (slot == nullptr)
            return result::UNKNOWN_HANDLE;
        modified = slot->modified;
        // The image is moved out and destroyed at 610, after the table lock is released.
        image = std::move (slot->image);
        slot->state = SlotState::free;
        slot->modified = false;
        --openCount;
    }
    image.reset();
    // The slot is freed in both cases; -131 only reports that changes were dropped.
    return modified ? result::CHANGES_DROPPED : result::OK;
}

bool CMusicAnalyzeFile::exists (const juce::String& path) const
{
    return juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}

int32_t CMusicAnalyzeFile::getAudioPath (int32_t handle, juce::String& path)
{
    return withImage (handle, false, [&] (MusicAnalyzeData& d)
    {
        path = Utf16Text::toString (d.path.path);
        return 0;
    });
}

int32_t CMusicAnalyzeFile::setAudioPath (int32_t handle, const juce::String& path)
{
    const auto units = Utf16Text::fromString (path);
    // pathLength is in bytes with the terminator, (units + 1) x 2. It fits 16 bits up to 32766
    // units (65534 bytes); 32767 units would need 65536.
    if ((units.size() + 1) * 2 > 0xFFFF)
        return result::BAD_ARGUMENT;
    return withImage (handle, true, [&] (MusicAnalyzeData& d)
    {
        d.path.path = units;
        d.path.pathLength = static_cast<uint16_t> ((units.size() + 1) * 2);
        // The section total is recomputed so the codec writes the new length.
        d.path.totalLength = d.path.headerLength + d.path.pathLength;
        return 0;
    });
}

int32_t CMusicAnalyzeFile::getWavePreview (int32_t handle, WavePoint* points)
{
    if (points == nullptr)
        return result::BAD_ARGUMENT;
    return withImage (handle, false, [&] (MusicAnalyzeData& d)
    {
        // Both the declared payload and the held points must be 400, or the loop below could read
        // past the vector.
        if (d.wavePreview.payloadSize() != uint32_t (MusicAnalyzeData::WAVE_POINTS)
            || d.wavePreview.points.size() < size_t (MusicAnalyzeData::WAVE_POINTS))
            return result::SIZE_MISMATCH;
        for (int i = 0; i < MusicAnalyzeData::WAVE_POINTS; ++i)
        {
            const auto b = d.wavePreview.points[size_t (i)];
            // Each byte packs height in its low 5 bits and colour in its high 3. For example, 0xA5
            // gives height 5 and colour 5.
            points[i] = { static_cast<uint8_t> (b & 0x1F), static_cast<uint8_t> (b >> 5) };
        }
        return 0;
    });
}

int32_t CMusicAnalyzeFile::setWavePreview (int32_t handle, const WavePoint* points, int32_t first, int32_t end)
{
    if (points == nullptr || first < 0)
        return result::BAD_ARGUMENT;
    return withImage (handle, true, [&] (MusicAnalyzeData& d)
    {
        // end is clipped to the held points; a first at or past that limit writes nothing.
        const auto last = std::min<int32_t> (end, int32_t (d.wavePreview.points.size()));
        for (int32_t i = first; i < last; ++i)
            d.wavePreview.points[size_t (i)] = static_cast<uint8_t> (points[i].colour * 32 + (points[i].height & 0x1F));
        return 0;
    });
}

int32_t CMusicAnalyzeFile::setTinyPreview (int32_t handle, const uint8_t* bytes, int32_t first, int32_t end)
{
    if (bytes == nullptr || first < 0)
        return result::BAD_ARGUMENT;
    return withImage (handle, true, [&] (MusicAnalyzeData& d)
    {
        const auto last = std::min<int32_t> (end, int32_t (d.tinyPreview.points.size()));
        for (int32_t i = first; i < last; ++i)
            d.tinyPreview.points[size_t (i)] = bytes[i];
        return 0;
    });
}

int32_t CMusicAnalyzeFile::setBeatGrid (int32_t handle, const BeatEntry* beats, int32_t count, int16_t gridShift)
{
    // The section's 32-bit total must hold the header and 8 bytes per beat.
    if (count < 0 || (count > 0 && beats == nullptr) || uint64_t (count) > (0xFFFFFFFFu - 24) / 8)
        return result::BAD_ARGUMENT;
    return withImage (handle, true, [&] (MusicAnalyzeData& d)
    {
        try
        {
            d.beatGrid.beats.assign (beats, beats + count);
        }
        catch (const std::bad_alloc&)
        {
            // A failed allocation returns NO_MEMORY, so the slot is not marked modified.
            return result::NO_MEMORY;
        }
        // beatCount is set to match the new vector.
        d.beatGrid.beatCount = static_cast<uint32_t> (count);
        d.beatGrid.gridShift = gridShift;
        return 0;
    });
}

int32_t CMusicAnalyzeFile::getBeatGridShift (int32_t handle, int16_t& gridShift)
{
    return withImage (handle, false, [&] (MusicAnalyzeData& d)
    {
        gridShift = d.beatGrid.gridShift;
        return 0;
    });
}

int32_t CMusicAnalyzeFile::getBeatCount (int32_t handle, int32_t& count)
{
    return withImage (handle, false, [&] (MusicAnalyzeData& d)
    {
        count = static_cast<int32_t> (d.beatGrid.beats.size());
        return 0;
    });
}

int32_t CMusicAnalyzeFile::getBeat (int32_t handle, int32_t index, BeatEntry& beat)
{
    return withImage (handle, false, [&] (MusicAnalyzeData& d)
    {
        if (index < 0 || size_t (index) >= d.beatGrid.beats.size())
            return result::BAD_ARGUMENT;
        beat = d.beatGrid.beats[size_t (index)];
        return 0;
    });
}

int32_t CMusicAnalyzeFile::setVbrIndex (int32_t handle, const uint32_t* index)
{
    if (index == nullptr)
        return result::BAD_ARGUMENT;
    return withImage (handle, true, [&] (MusicAnalyzeData& d)
    {
        // Exactly ENTRIES values are read from index, so the caller must supply that many.
        std::copy (index, index + MusicAnalyzeData::SeekIndexSection::ENTRIES, d.seekIndex.index.begin());
        return 0;
    });
}

int32_t CMusicAnalyzeFile::getVbrIndex (int32_t handle, uint32_t* index, int32_t& count)
{
    return withImage (handle, false, [&] (MusicAnalyzeData& d)
    {
        const auto payload = d.seekIndex.payloadSize();
        // 1600 bytes are 400 four-byte entries; 1604 also carries the sample total.
        if (payload >= 1600)
        {
            if (index != nullptr)
                std::copy (d.seekIndex.index.begin(), d.seekIndex.index.end(), index);
            count = MusicAnalyzeData::SeekIndexSection::ENTRIES;
            return 0;
        }
        if (payload == 4)
        {
            count = 0;
            return 0;
        }
        return result::SIZE_MISMATCH;
    });
}

int32_t CMusicAnalyzeFile::setVbrTotal (int32_t handle, uint32_t total)
{
    return withImage (handle, true, [&] (MusicAnalyzeData& d)
    {
        const auto payload = d.seekIndex.payloadSize();
        // A 1600- or 0-byte payload gains 4 bytes for the total, so 1600 becomes 1604; a 4- or
        // 1604-byte payload already has room and keeps its length.
        if (payload == 1600 || payload == 0)
            d.seekIndex.totalLength = d.seekIndex.headerLength + payload + 4;
        d.seekIndex.sampleTotal = total;
        return 0;
    });
}

int32_t CMusicAnalyzeFile::getVbrTotal (int32_t handle, uint32_t& total)
{
    return withImage (handle, false, [&] (MusicAnalyzeData& d)
    {
        const auto payload = d.seekIndex.payloadSize();
        // A 4-byte payload is the total alone and above 1603 the index plus total; a bare
        // 1600-byte index gives 0.
        total = (payload == 4 || payload > 1603) ? d.seekIndex.sampleTotal : 0;
        return 0;
    });
}

int32_t CMusicAnalyzeFile::setMemoryCue (int32_t handle, const CueValue& cue)
{
    return withImage (handle, true, [&] (MusicAnalyzeData& d) { return d.memoryCues.setMemoryCue (cue); });
}

int32_t CMusicAnalyzeFile::removeMemoryCue (int32_t handle, const CueValue& cue)
{
    return withImageChanging (handle, [&] (MusicAnalyzeData& d, bool& changed)
    {
        const auto before = d.memoryCues.size;
        const auto rc = d.memoryCues.removeMemoryCue (cue);
        changed = d.memoryCues.size != before;      // removing a cue that is not there changes nothing
        return rc;
    });
}

int32_t CMusicAnalyzeFile::addHotCue (int32_t handle, const CueValue& cue)
{
    return withImage (handle, true, [&] (MusicAnalyzeData& d) { return d.hotCues.addHotCue (cue); });
}

// Any successful removal marks the image modified.
int32_t CMusicAnalyzeFile::removeHotCue (int32_t handle, const CueValue& cue)
{
    return withImage (handle, true, [&] (MusicAnalyzeData& d) { return d.hotCues.removeHotCue (cue); });
}

namespace
{
// The list's cues as take gives them, into cues unless that is null; BROKEN_CUE_LINKS for a list
// without its room of entries.
int32_t copyCues (const CueList& list, std::vector<CueValue> (CueList::*take)() const, uint16_t& count, CueValue* cues)
{
    // A list with no room of entries fails before take is called.
    if (list.room.empty())
        return result::BROKEN_CUE_LINKS;
    const auto values = (list.*take)();
    // count is narrowed to 16 bits; a null cues lets the caller ask for the count alone.
    count = static_cast<uint16_t> (values.size());
    if (cues != nullptr)
        std::copy (values.begin(), values.end(), cues);
    return 0;
}
}

int32_t CMusicAnalyzeFile::getMemoryCues (int32_t handle, uint16_t& count, CueValue* cues)
{
    return withImage (handle, false, [&] (MusicAnalyzeData& d)
    {
        return copyCues (d.memoryCues, &CueList::getMemoryCues, count, cues);
    });
}

int32_t CMusicAnalyzeFile::getMemoryCueCount (int32_t handle, int32_t& count)
{
    return withImage (handle, false, [&] (MusicAnalyzeData& d)
    {
        count = d.memoryCues.size;
        return 0;
    });
}

int32_t CMusicAnalyzeFile::getHotCues (int32_t handle, uint16_t& count, CueValue* cues)
{
    return withImage (handle, false, [&] (MusicAnalyzeData& d)
    {
        return copyCues (d.hotCues, &CueList::getHotCues, count, cues);
    });
}

int32_t CMusicAnalyzeFile::getHotCueCount (int32_t handle, int32_t& count)
{
    return withImage (handle, false, [&] (MusicAnalyzeData& d)
    {
        count = d.hotCues.size;
        return 0;
    });
}

int32_t CMusicAnalyzeFile::getAnalysisPath (const juce::String& analysisRoot, const juce::String& audioPath,
                                            juce::String& path, bool deviceForm, bool extension, bool hidden)
{
    if (audioPath.isEmpty())
        return result::NO_PATH;
    // The device form drops the root, so the path starts with "/".
    const auto root = deviceForm ? juce::String() : analysisRoot;
    path = buildAnlzFolderPath (root, audioPath, deviceForm, hidden) + "/" + (extension ? "ANLZ0000.EXT" : "ANLZ0000.DAT");
    return 0;
}

int32_t CMusicAnalyzeFile::createAnalysisFolder (const juce::String& analysisRoot, const juce::String& audioPath)
{
    const auto folder = buildAnlzFolderPath (analysisRoot, audioPath, false, false);
    // A folder that is not absolute is refused before anything is created.
    if (! juce::File::isAbsolutePath (folder))
        return result::NO_PATH;
    const juce::File dir (folder);
    // JUCE's createDirectory makes missing parents too; isDirectory is checked once more to
    // confirm the result.
    if (! dir.isDirectory() && ! dir.createDirectory().wasOk())
        return result::NO_PATH;
    return dir.isDirectory() ? result::OK : result::NO_PATH;
}
}
