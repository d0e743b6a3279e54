#pragma once
#include "library/model/RowDataTrack.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace db
{
/** The library-controller changes a relocation makes; each may be left empty. */
struct RelocationServices
{
    /** Moves the track to newPath in the database and in the cached row. */
    std::function<void (RowDataTrack&, const juce::String& newPath)> modifyFolderPath;
    /** Stores the track's analysis file path. */
    std::function<void (int32_t contentId, const juce::String& path)> setAnalysisFilePath;
    /** Stores the path of an artwork image. */
    std::function<void (int32_t imageId, const juce::String& path)> modifyImagePath;
    /** Rewrites the audio path recorded in the analysis file at path to newAudioPath when it
        still names oldPath (and differs from newPath); extension selects the ".EXT" file,
        whose other sections must come through unchanged. Empty: no analysis file is touched. */
    std::function<void (const juce::String& file, bool extension, const juce::String& oldPath,
                        const juce::String& newPath, const juce::String& newAudioPath)> rewriteAudioPath;
};

/** path with every occurrence of the text before "/" + marker replaced by root, "\" turned
    into "/"; unchanged (but for the separators) when the marker is missing or at position 0. */
juce::String rebaseOntoRoot (const juce::String& path, const juce::String& marker, const juce::String& root);

/** Brings one track row in line with the restored files: rebases its analysis and artwork
    paths onto analysisRoot, moves its file path to newPath when that differs from oldPath, and
    has the audio path in its analysis files rewritten when it still names oldPath. The
    database learns only of paths whose files exist. Nothing happens for a relative newPath. */
void relocateTrackFiles (RowDataTrack& track, const juce::String& oldPath, const juce::String& newPath,
                         const juce::String& analysisRoot, const RelocationServices& services);

/** The rewrite through the analysis-file store: the file's audio path becomes newAudioPath
    when it names oldPath and differs from newPath. An extension file keeps its waveform (TWV3)
    and key (TKEY) sections: they are read before and written again after the store's write. */
void rewriteAnalysisAudioPath (const juce::String& file, bool extension, const juce::String& oldPath,
                               const juce::String& newPath, const juce::String& newAudioPath);
}
