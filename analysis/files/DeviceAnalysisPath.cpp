/*
 * Confines analysis-file paths to an analysis folder. hasSafeComponents refuses NUL and "." or
 * ".." components, resolve joins a device-relative path to a root, and isInsideAnalysisFolder
 * checks an absolute file path. Both of the latter resolve symbolic links through
 * platform::resolveExistingPath and then test the resolved file against a resolved folder with
 * isUnder; an empty resolution counts as refusal.
 */
#include "analysis/files/DeviceAnalysisPath.h"

#include "platform/ResolvedPath.h"

namespace analyzer
{
namespace
{
// True only when path continues past folder with a '/', so "/a/USBANLZ2/x" is not under
// "/a/USBANLZ", and a folder is never under itself.
bool isUnder (const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare (0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}
}

bool DeviceAnalysisPath::hasSafeComponents (const juce::String& text)
{
    if (text.containsChar (0))
        return false;
    juce::StringArray parts;
    // Backslashes count as separators too; empty tokens from doubled slashes pass, since only
    // exact "." and ".." are refused.
    parts.addTokens (text.replaceCharacter ('\\', '/'), "/", "");
    for (const auto& p : parts)
        if (p == "." || p == "..")
            return false;
    return true;
}

juce::File DeviceAnalysisPath::resolve (const juce::String& deviceRoot, const juce::String& relativePath)
{
    if (! juce::File::isAbsolutePath (deviceRoot) || ! hasSafeComponents (deviceRoot) || ! hasSafeComponents (relativePath))
        return {};
    auto rel = relativePath.replaceCharacter ('\\', '/');
    // Leading separators are stripped so the path is always joined below root, e.g.
    // "\VANTORM\USBANLZ\P01\ANLZ.DAT" becomes "VANTORM/USBANLZ/P01/ANLZ.DAT".
    while (rel.startsWithChar ('/'))
        rel = rel.substring (1);
    if (rel.isEmpty())
        return {};
    const auto root = juce::File (deviceRoot).getFullPathName();
    const auto candidate = juce::File (root + "/" + rel);

    const auto resolvedRoot = platform::resolveExistingPath (root.toStdString());
    const auto resolvedFile = platform::resolveExistingPath (candidate.getFullPathName().toStdString());
    if (resolvedRoot.empty() || resolvedFile.empty())
        return {};
    for (const char* maker : { "/VANTORM/USBANLZ", "/.VANTORM/USBANLZ" })
    {
        // A resolved root of "/" would otherwise give "//VANTORM/USBANLZ"; both folder spellings
        // are tried in turn.
        const auto folder = (resolvedRoot == "/" ? std::string() : resolvedRoot) + maker;
        if (isUnder (resolvedFile, folder))
            return candidate;
    }
    return {};
}

bool DeviceAnalysisPath::isInsideAnalysisFolder (const juce::File& file)
{
    const auto full = file.getFullPathName();
    if (! juce::File::isAbsolutePath (full) || ! hasSafeComponents (full))
        return false;
    juce::StringArray parts;
    parts.addTokens (full, "/", "");
    parts.removeEmptyStrings();
    int folderEnd = -1;
    // The loop ends before the last component so the file itself is never taken as the folder, and
    // a later matching pair overrides an earlier one.
    for (int i = 1; i < parts.size() - 1; ++i)
        if (parts[i] == "USBANLZ" && (parts[i - 1] == "VANTORM" || parts[i - 1] == ".VANTORM"))
            folderEnd = i;
    if (folderEnd < 0)
        return false;
    // Tokenising dropped the leading slash, so the folder is rebuilt as an absolute path from the
    // first folderEnd + 1 components.
    const auto folder = "/" + parts.joinIntoString ("/", 0, folderEnd + 1);
    const auto resolvedFolder = platform::resolveExistingPath (folder.toStdString());
    const auto resolvedFile = platform::resolveExistingPath (full.toStdString());
    return ! resolvedFolder.empty() && isUnder (resolvedFile, resolvedFolder);
}
}
