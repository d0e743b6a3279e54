/*
 * Updates one track's stored paths after its files have moved. relocateTrackFiles rebases the
 * track's analysis and artwork paths onto a new root and moves its file path. It then hands each
 * analysis file that exists to the rewriteAudioPath service, whose signature matches
 * rewriteAnalysisAudioPath. All database changes go through the RelocationServices callbacks, and
 * each one is skipped when it is empty. rewriteAnalysisAudioPath works on one handle of the shared
 * CMusicAnalyzeFile instance in the order open, read, write, close, and it saves the waveform and
 * key sections of an extension file before the write and puts them back after it.
 */
#include "library/mediator/TrackRelocation.h"

#include "analysis/files/CMusicAnalyzeFile.h"
#include "analysis/files/DeviceAnalysisFiles.h"

#include <vector>

namespace db
{
namespace
{
// Paths are compared and stored with "/" only, so a path written with "\" matches its "/" form.
juce::String slash (const juce::String& path) { return path.replaceCharacter ('\\', '/'); }
// Only a leading "/" counts as absolute, so a drive path such as "C:/x" is treated as relative
// here.
bool isAbsolutePath (const juce::String& path) { return path.startsWithChar ('/'); }
}

juce::String rebaseOntoRoot (const juce::String& path, const juce::String& marker, const juce::String& root)
{
    // at <= 0 covers both a missing marker (-1) and a marker at the very start, where there is no
    // prefix to replace. Example: path "/old/lib/VANTORM/USBANLZ/a.DAT" with marker
    // "VANTORM/USBANLZ" and root "/new" has the prefix "/old/lib" and gives
    // "/new/VANTORM/USBANLZ/a.DAT".
    const auto at = path.indexOf ("/" + marker);
    if (at <= 0)
        return slash (path);
    return slash (path.replace (path.substring (0, at), root));
}

void relocateTrackFiles (RowDataTrack& track, const juce::String& oldPath, const juce::String& newPath,
                         const juce::String& analysisRoot, const RelocationServices& services)
{
    // A relative newPath means the track could not be mapped, so the row and its files are left as
    // they are.
    if (! isAbsolutePath (newPath))
        return;

    // The values on entry are kept so that only paths that actually changed are written back.
    const auto analysisAtEntry = slash (track.analysisFilePath);
    const auto artworkAtEntry = slash (track.artworkPath);
    auto analysisPath = analysisAtEntry;
    auto artworkPath = artworkAtEntry;
    if (analysisPath.isNotEmpty())
        analysisPath = rebaseOntoRoot (analysisPath, "VANTORM/USBANLZ", analysisRoot);
    if (artworkPath.isNotEmpty())
        artworkPath = rebaseOntoRoot (artworkPath, "VANTORM/Artwork", analysisRoot);

    // This runs before the analysis rewrite, which takes track.filePath as the audio path to
    // record.
    if (newPath != oldPath && services.modifyFolderPath)
        services.modifyFolderPath (track, newPath);

    // The audio path is rewritten only in an analysis file that exists at its rebased place. The
    // database learns of the new analysis path only then, and only when it changed.
    if (isAbsolutePath (analysisPath) && juce::File (analysisPath).existsAsFile())
    {
        if (services.rewriteAudioPath)
            services.rewriteAudioPath (analysisPath, false, oldPath, newPath, track.filePath);
        if (analysisPath != analysisAtEntry && services.setAnalysisFilePath)
            services.setAnalysisFilePath (track.id, analysisPath);
    }
    // The ".EXT" sibling shares the main file's folder and name, so ".../ANLZ0001.DAT" gives
    // ".../ANLZ0001.EXT". It is checked on its own, even when the main file is missing.
    if (isAbsolutePath (analysisPath))
    {
        const juce::File main (analysisPath);
        const auto extension = slash (main.getSiblingFile (main.getFileNameWithoutExtension() + ".EXT").getFullPathName());
        if (juce::File (extension).existsAsFile() && services.rewriteAudioPath)
            services.rewriteAudioPath (extension, true, oldPath, newPath, track.filePath);
    }
    // The artwork path is stored only when its file exists and the rebase changed it.
    if (isAbsolutePath (artworkPath) && juce::File (artworkPath).existsAsFile() && artworkPath != artworkAtEntry
        && services.modifyImagePath)
        services.modifyImagePath (track.imageId, artworkPath);
}

void rewriteAnalysisAudioPath (const juce::String& file, bool extension, const juce::String& oldPath,
                               const juce::String& newPath, const juce::String& newAudioPath)
{
    // The store writes an extension file back with its first two sections only: the waveform
    // and key sections are read first and put back after the write.
    std::vector<analyzer::WavePoint> wave;
    std::vector<analyzer::KeyEntry> keys;
    if (extension)
    {
        // The first call, with no buffer, asks only for the point count. Counts above 1 << 24
        // (16,777,216) are not read, which bounds the allocation.
        uint32_t points = 0;
        if (analyzer::readWv3Section (file, nullptr, 0, points) == 0 && points > 0 && points <= (1u << 24))
        {
            wave.resize (points);
            // A failed second read drops the section, so nothing half-read is put back later.
            if (analyzer::readWv3Section (file, wave.data(), (int32_t) points, points) != 0)
                wave.clear();
        }
        uint16_t count = 0;
        // The key section follows the same two-call pattern: first the count, then the entries.
        if (analyzer::readKeySection (file, nullptr, 0, count) == 0 && count > 0)
        {
            keys.resize (count);
            if (analyzer::readKeySection (file, keys.data(), count, count) != 0)
                keys.clear();
        }
    }

    auto* store = analyzer::CMusicAnalyzeFile::getInstance();
    int32_t handle = 0;
    // When the store cannot open the file, nothing is rewritten and no handle needs closing.
    if (store->open (file, handle, extension) != 0)
        return;
    juce::String stored;
    bool written = false;
    if (store->getAudioPath (handle, stored) == 0)
    {
        stored = slash (stored);
        // The store writes only when the stored path still names oldPath, so a file that already
        // points elsewhere is left alone.
        if (stored == oldPath && stored != newPath && store->setAudioPath (handle, newAudioPath) == 0)
            written = store->write (handle, extension) == 0;
    }
    // The handle is closed before the sections are replaced, since those calls take the file by
    // path rather than by handle.
    store->close (handle);

    // Sections are put back only after a successful write; an unwritten file keeps its own
    // sections.
    if (extension && written)
    {
        if (! wave.empty())
            analyzer::replaceWv3Section (file, wave.data(), (int32_t) wave.size());
        if (! keys.empty())
            analyzer::replaceKeySection (file, keys.data(), (int32_t) keys.size());
    }
}
}
