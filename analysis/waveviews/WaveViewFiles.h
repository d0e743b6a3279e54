#pragma once
#include "analysis/files/BeatEntry.h"
#include "analysis/waveviews/WaveData.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace djplay
{
/*  What a deck reads from the files beside an audio file: the 400-point preview and the beat
    grid out of the analysis-format ".dat" file, and the song information out of the ".xml"
    properties file. These files come with the audio and are read as found: every offset and
    count is checked against the file, and a file larger than MAX_SIDE_FILE_BYTES is not read.  */
constexpr int64_t MAX_SIDE_FILE_BYTES = 16 * 1024 * 1024;
constexpr int PREVIEW_POINTS = 400;

/** One point of the 400-point preview. */
struct PreviewPoint
{
    int32_t colour = 0; ///< 0 to 7
    int32_t height = 0; ///< 0 to 31
};

/** A loaded track's beat grid, copied from the entries it was built from. */
class BeatInfo
{
public:
    BeatInfo (const analyzer::BeatEntry* entries, int count);

    int getNumBeats() const noexcept { return int (beats.size()); }
    const analyzer::BeatEntry* getBeats() const noexcept { return beats.empty() ? nullptr : beats.data(); }

private:
    std::vector<analyzer::BeatEntry> beats;
};

/** A loaded track's song information. Texts are owned UTF-8 copies, absent when empty. */
struct SongInfo
{
    std::unique_ptr<char[]> songName;
    std::unique_ptr<char[]> artistName;
    std::unique_ptr<char[]> albumName;
    std::unique_ptr<char[]> artworkPath;
    float bpm = 0.0f;
    int32_t songTime = 0;
    juce::String audioPath; ///< set by the deck controller
};

/** 400 preview points from the first "TWAV" in the file; all zero when the file cannot be read,
    holds no TWAV or its points do not lie inside the file. */
std::vector<PreviewPoint> readWavePreviewFromAnlz (const juce::String& path);

/** The beats of the first "TQTZ" in the file (those lying inside it), or none when the file
    cannot be read, is empty, holds no TQTZ or ends inside its header. */
std::unique_ptr<BeatInfo> readBeatInfoFromAnlz (const juce::String& path);

/** The song information of the properties file at path (missing keys give empty texts and 0). */
std::unique_ptr<SongInfo> readSongInfoFile (const juce::String& path);

/** Writes a sample song-information file; false when it could not be saved. */
bool writeSongInfoFile (const juce::String& path);

/** The analysis file path of the library track with this audio path (empty when none). */
using AnalysisPathLookup = std::function<juce::String (const juce::String& audioPath)>;
/** The zoom image builder: fills the zoom from the audio file; its last argument is 1000. */
using ZoomImageBuilder = std::function<void (const juce::String& audioPath, WaveZoom& zoom, int)>;

/** Zoom data for a library track: none for an empty path, or when the track's "ext" analysis
    file exists (zoom data cannot be loaded from files); otherwise the builder's zoom. */
std::unique_ptr<WaveDataZoom> loadWaveDataZoom (const juce::String& audioPath, const AnalysisPathLookup& lookup,
                                                const ZoomImageBuilder& build);
}
