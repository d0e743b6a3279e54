#pragma once
#include "analysis/files/BeatEntry.h"
#include "analysis/files/CueValue.h"
#include "analysis/files/MusicAnalyzeData.h"
#include "analysis/files/WavePoint.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace analyzer
{
/*  CMusicAnalyzeFile: the process-wide store of open analysis files. A caller opens (or
    creates) a track's file, gets an integer handle, reads and changes the image through the
    accessors, writes it back and closes the handle.
    Invariants, true whenever no call is running:
    (1) At most MAX_FILES slots are not free; openCount and reservedCount count the open and
        reserved slots.
    (2) No two open or reserved slots carry the same handle (the 31-hash of the file's path).
    (3) A slot is open exactly when it holds an image; its modified flag is set by every change
        and cleared only by a successful write.
    Locks: the table lock guards the slots' states, handles, modified flags and the counts. Each
    slot's file lock is held for a whole operation on its image; the table lock may be taken
    inside a file lock, never the other way round. The I/O lock guards the work buffer and is
    taken inside a file lock. Closing a handle while another thread works on it is not
    supported: callers serialise whole sequences under the analysis-file lock.
    Results: 0 or a negative code: -1 no free slot (or the codec's wrong cue-list kind), -2 bad
    argument (or a tag mismatch), -4 unknown handle (or broken memory-cue links), -7 no memory,
    -8 file I/O, -11 cue list full, -128 already open, -130 the section holds data of another
    size, -131 closed with unwritten changes (dropped).  */
class CMusicAnalyzeFile : public juce::DeletedAtShutdown
{
public:
    static constexpr int MAX_FILES = 20;

    JUCE_DECLARE_SINGLETON (CMusicAnalyzeFile, false)

    ~CMusicAnalyzeFile() override;

    /** Reads the .DAT or .EXT file at path (TMAI and TPTH only with extension) into a new image
        and hands out its handle. -128 when a file with the same handle is open, -1 when every
        slot is taken, -7, or the codec's code; a failure leaves no slot reserved. */
    int32_t open (const juce::String& path, int32_t& handle, bool extension);

    /** Makes a new image with the new-file values for path; writes nothing. */
    int32_t create (const juce::String& path, int32_t& handle);

    /** Writes the image to its file (TMAI and TPTH only with extension); clears the modified
        flag on success. The file is replaced only by a complete new one: after a failure (-8)
        the previous file is as it was. */
    int32_t write (int32_t handle, bool extension);

    /** Frees the image and the slot. -131 when the image had unwritten changes (closed all the
        same), -4 for an unknown handle. */
    int32_t close (int32_t handle);

    /** True when path names an existing file (not a folder). */
    bool exists (const juce::String& path) const;

    /** The audio file path of the TPTH section. */
    int32_t getAudioPath (int32_t handle, juce::String& path);
    /** Sets the TPTH path; -2 when it is too long for the section's 16-bit length. */
    int32_t setAudioPath (int32_t handle, const juce::String& path);

    /** The 400 TWAV points; -130 when the file's TWAV payload is not exactly 400 bytes. */
    int32_t getWavePreview (int32_t handle, WavePoint* points);
    /** Sets TWAV points[i] for i from first to min(end, 400) - 1. */
    int32_t setWavePreview (int32_t handle, const WavePoint* points, int32_t first, int32_t end);
    /** Sets TWV2 bytes[i] for i from first to min(end, 100) - 1. */
    int32_t setTinyPreview (int32_t handle, const uint8_t* bytes, int32_t first, int32_t end);

    /** Replaces every beat; gridShift is the signed millisecond shift at TQTZ offset 18. */
    int32_t setBeatGrid (int32_t handle, const BeatEntry* beats, int32_t count, int16_t gridShift);
    int32_t getBeatGridShift (int32_t handle, int16_t& gridShift);
    int32_t getBeatCount (int32_t handle, int32_t& count);
    /** -2 when index is not below the beat count. */
    int32_t getBeat (int32_t handle, int32_t index, BeatEntry& beat);

    /** Replaces the 400-entry seek index; the TVBR payload size stays as it is. */
    int32_t setVbrIndex (int32_t handle, const uint32_t* index);
    /** Copies the index (count 400) when the payload holds one; count 0 for a 4-byte payload;
        -130 for any other payload. */
    int32_t getVbrIndex (int32_t handle, uint32_t* index, int32_t& count);
    /** Stores the sample total; a 1600- or 0-byte payload grows by 4 to make room for it. */
    int32_t setVbrTotal (int32_t handle, uint32_t total);
    /** The sample total when the payload holds one, else 0. */
    int32_t getVbrTotal (int32_t handle, uint32_t& total);

    /** Memory cues: replace the cue that is the same by time, or add it as the newest (-11 when
        14 are held). */
    int32_t setMemoryCue (int32_t handle, const CueValue& cue);
    /** Removes the memory cue that is the same by time; 0 also when there is none (the image
        is then unchanged and not marked modified). */
    int32_t removeMemoryCue (int32_t handle, const CueValue& cue);
    /** Hot cues 1 to 3: replace the one of the same number or add it (-2 bad number, -11 full). */
    int32_t addHotCue (int32_t handle, const CueValue& cue);
    /** -2 for a bad number or when no hot cue has it. */
    int32_t removeHotCue (int32_t handle, const CueValue& cue);
    /** Up to 14 memory cues in link order into cues (room for 14). */
    int32_t getMemoryCues (int32_t handle, uint16_t& count, CueValue* cues);
    int32_t getMemoryCueCount (int32_t handle, int32_t& count);
    /** Up to 3 hot cues in list order into cues (room for 3). */
    int32_t getHotCues (int32_t handle, uint16_t& count, CueValue* cues);
    int32_t getHotCueCount (int32_t handle, int32_t& count);

    /** The path of the track's .DAT (or, with extension, .EXT) file: under analysisRoot (the
        caller's analysis folder, as the settings name it), or in the device form from "/" on
        (hidden: ".VANTORM"; analysisRoot not used). -1 for an empty audio path. */
    int32_t getAnalysisPath (const juce::String& analysisRoot, const juce::String& audioPath, juce::String& path,
                             bool deviceForm, bool extension, bool hidden);
    /** Creates the track's folder under analysisRoot with its parents; 0 when it exists
        afterwards, else -1. */
    int32_t createAnalysisFolder (const juce::String& analysisRoot, const juce::String& audioPath);

    /** The handle a file at path gets: h = h x 31 + code point over the path, 32-bit. */
    static int32_t handleForPath (const juce::String& path) noexcept;

private:
    CMusicAnalyzeFile();

    enum class SlotState { free, reserved, open };
    struct Slot
    {
        int32_t handle = 0;
        std::unique_ptr<MusicAnalyzeData> image;
        juce::CriticalSection fileLock;
        bool modified = false;
        SlotState state = SlotState::free;
    };

    int32_t reserve (int32_t handle, int& slotIndex);
    int32_t commit (int slotIndex, int32_t handle, std::unique_ptr<MusicAnalyzeData> image);
    void dropReservation (int slotIndex);
    // open and create: reserves the slot, makes the image (read from path when fromFile, else
    // the new-file image), commits it; a failure leaves no slot reserved.
    int32_t openImage (const juce::String& path, int32_t& handle, bool fromFile, bool extension);
    // The open slot of handle, or nullptr. Caller holds the table lock.
    Slot* findOpenSlot (int32_t handle) noexcept;

    // Runs operation (image) -> code on the open image of handle under its file lock; a
    // successful operation that modifies sets the modified flag.
    template <typename Operation>
    int32_t withImage (int32_t handle, bool modifies, Operation&& operation);

    // The same for an operation (image, changed) -> code that reports whether it changed it.
    template <typename Operation>
    int32_t withImageChanging (int32_t handle, Operation&& operation);

    juce::CriticalSection tableLock;
    juce::CriticalSection ioLock;
    std::array<Slot, MAX_FILES> slots;     // guarded by tableLock (states), file locks (images)
    int openCount = 0;                     // guarded by tableLock
    int reservedCount = 0;                 // guarded by tableLock
    std::vector<uint8_t> workBuffer;       // guarded by ioLock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CMusicAnalyzeFile)
};
}
