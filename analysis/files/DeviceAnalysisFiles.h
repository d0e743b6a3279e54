#pragma once
#include "analysis/files/AnalysisVolume.h"
#include "analysis/files/BeatGridData.h"
#include "analysis/files/CueEntry.h"
#include "analysis/files/KeyEntry.h"
#include "analysis/files/WavePoint.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/*  DeviceAnalysisFiles.h: whole-file work on analysis files. Unlike the store, which streams a
    file section by section, these load a whole file, parse or build it in memory and write it
    back in one piece through a synced temporary file that then replaces the target. They take
    no lock of the store; callers serialise them under the analysis-file lock.
    Used for the device copies of a track's files (the device names the audio file by its own
    path, takes cues and beat grid from the database and the rest from the library's files) and
    for replacing the TWV3 or TKEY section of an .EXT file in place.
    Extension-file sections (after TMAI and TPTH), numbers big-endian:
      TWV3  header 24: fixed u16 0, u16 bytes per entry 1, u32 entry count, u16 150, u16 0;
            then one byte per point (colour x 32 + height).
      TKEY  header 20: fixed u16 0, u16 bytes per entry 12, u16 entry count, u16 0; then 12-byte
            entries (u32, four bytes carried as they are, u32). Written only with entries.
    Checks on every file loaded: longer than 27 bytes and at most MAX_FILE_SIZE; a TMAI header
    with header length 28; for a .DAT the TMAI total equals the file length; for an .EXT it does,
    or the file is a chain of complete TMAI-headed files of which only the first counts. Every
    section's lengths must hold its header and stay inside the file; a section of zero length
    is refused. All functions answer 0, or -1 for every failure, and leave the target as it was
    when they fail before writing.
    Every write target must lie inside an analysis folder (DeviceAnalysisPath).  */

namespace analyzer
{
/** Files larger than this are refused unread. */
constexpr int64_t MAX_ANALYSIS_FILE_SIZE = 64 * 1024 * 1024;

/** Builds the device .DAT from the library .DAT (seek index, TWAV and TWV2 points) and the
    export's cues and beat grid; the TPTH is the device audio path. Cue entries are in host order
    with their links set; entries with time unit 0, a loop with out time 0 or a type above 2 are
    refused. */
int32_t writeDeviceDatFile (const juce::String& libraryDatPath, const juce::File& deviceDat,
                            const juce::String& deviceAudioPath, const std::vector<CueEntry>& hotCues,
                            const std::vector<CueEntry>& memoryCues, const BeatGridData& beatGrid,
                            const AnalysisVolume& volume = AnalysisVolume::system());

/** Builds the device .EXT from the library .EXT (TWV3 points and any TKEY entries) with the
    device audio path; sections of an existing, valid device .EXT other than TPTH, TWV3 and TKEY
    are kept after the new ones. */
int32_t writeExtAnalysisFile (const juce::String& libraryExtPath, const juce::File& deviceExt,
                              const juce::String& deviceAudioPath,
                              const AnalysisVolume& volume = AnalysisVolume::system());

/** Replaces the TKEY entries of an .EXT (adding the section at the end when there is none). */
int32_t replaceKeySection (const juce::String& extPath, const KeyEntry* entries, int32_t count,
                           const AnalysisVolume& volume = AnalysisVolume::system());

/** Replaces the TWV3 points of an .EXT (adding the section at the end when there is none). */
int32_t replaceWv3Section (const juce::String& extPath, const WavePoint* points, int32_t count,
                           const AnalysisVolume& volume = AnalysisVolume::system());

/** The TKEY entries of an .EXT: count always, at most capacity entries when entries is given. */
int32_t readKeySection (const juce::String& extPath, KeyEntry* entries, int32_t capacity, uint16_t& count);

/** The TWV3 points of an .EXT: count always, at most capacity points when points is given. */
int32_t readWv3Section (const juce::String& extPath, WavePoint* points, int32_t capacity, uint32_t& count);

/** The seek index (capacity at least 400) and sample total of a .DAT whose TVBR payload is 1604
    bytes, or only the sample total (index zero) for a 4-byte payload. */
int32_t readVbrFromDat (const juce::String& datPath, uint32_t* index, int32_t capacity, uint32_t& sampleTotal);

/** The TWAV points of a .DAT (height = byte & 0x1F, colour = byte >> 5). */
int32_t readWavePreviewFromDat (const juce::String& datPath, WavePoint* points, int32_t capacity, int32_t& count);

/** The TWV2 bytes of a .DAT. */
int32_t readTinyPreviewFromDat (const juce::String& datPath, uint8_t* bytes, int32_t capacity, int32_t& count);

/** Walks the sections of a loaded file from position up to fileLength: stops with 0 at the first
    section carrying tag (position then points at it), or at fileLength; sections passed are
    appended to copyTarget when given. -1 for a section that does not fit, has zero length or is
    a TMAI header. */
int32_t findSection (size_t fileLength, size_t& position, const uint8_t* file,
                     std::vector<uint8_t>* copyTarget, const char* tag);
}
