#include "library/mediator/TrackRelocation.h"

#include "analysis/files/CMusicAnalyzeFile.h"

namespace db
{
namespace
{
juce::String slash (const juce::String& path) { return path.replaceCharacter ('\\', '/'); }
bool isAbsolutePath (const juce::String& path) { return path.startsWithChar ('/'); }
}

juce::String rebaseOntoRoot (const juce::String& path, const juce::String& marker, const juce::String& root)
{
    const auto at = path.indexOf ("/" + marker);
    if (at <= 0)
        return slash (path);
    return slash (path.replace (path.substring (0, at), root));
}

void relocateTrackFiles (RowDataTrack& track, const juce::String& oldPath, const juce::String& newPath,
                         const juce::String& analysisRoot, const RelocationServices& services)
{
    if (! isAbsolutePath (newPath))
        return;

    const auto analysisAtEntry = slash (track.analysisFilePath);
    const auto artworkAtEntry = slash (track.artworkPath);
    auto analysisPath = analysisAtEntry;
    auto artworkPath = artworkAtEntry;
    if (analysisPath.isNotEmpty())
        analysisPath = rebaseOntoRoot (analysisPath, "VANTORM/USBANLZ", analysisRoot);
    if (artworkPath.isNotEmpty())
        artworkPath = rebaseOntoRoot (artworkPath, "VANTORM/Artwork", analysisRoot);

    if (newPath != oldPath && services.modifyFolderPath)
        services.modifyFolderPath (track, newPath);

    if (isAbsolutePath (analysisPath) && juce::File (analysisPath).existsAsFile())
    {
        if (services.rewriteAudioPath)
            services.rewriteAudioPath (analysisPath, false, oldPath, newPath, track.filePath);
        if (analysisPath != analysisAtEntry && services.setAnalysisFilePath)
            services.setAnalysisFilePath (track.id, analysisPath);
    }
    if (isAbsolutePath (analysisPath))
    {
        const juce::File main (analysisPath);
        const auto extension = slash (main.getSiblingFile (main.getFileNameWithoutExtension() + ".EXT").getFullPathName());
        if (juce::File (extension).existsAsFile() && services.rewriteAudioPath)
            services.rewriteAudioPath (extension, true, oldPath, newPath, track.filePath);
    }
    if (isAbsolutePath (artworkPath) && juce::File (artworkPath).existsAsFile() && artworkPath != artworkAtEntry
        && services.modifyImagePath)
        services.modifyImagePath (track.imageId, artworkPath);
}

void rewriteAnalysisAudioPath (const juce::String& file, bool extension, const juce::String& oldPath,
                               const juce::String& newPath, const juce::String& newAudioPath)
{
    if (extension)
        return;
    auto* store = analyzer::CMusicAnalyzeFile::getInstance();
    int32_t handle = 0;
    if (store->open (file, handle, false) != 0)
        return;
    juce::String stored;
    if (store->getAudioPath (handle, stored) == 0)
    {
        stored = slash (stored);
        if (stored == oldPath && stored != newPath && store->setAudioPath (handle, newAudioPath) == 0)
            store->write (handle, false);
    }
    store->close (handle);
}
}
