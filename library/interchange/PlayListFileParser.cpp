#include "library/interchange/PlayListFileParser.h"

#include "library/interchange/DjPlaylistsAnalyzer.h"
#include "library/interchange/ItunesLibraryReader.h"
#include "platform/ThreadPriority.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace db
{
PlayListFileParser::PlayListFileParser()
{
    showMessage = [] (const juce::String& text)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, {}, text, "OK");
    };
}

void PlayListFileParser::clear()
{
    tracks.clear();
    lists.clear();
    entries.clear();
    artists.clear();
    genres.clear();
    albums.clear();
    pathIndex.clear();
    lowerCasePaths.clear();
    lowerCasePathsBuilt = false;
}

int32_t PlayListFileParser::findOrInsert (std::vector<NameRow>& table, int low, int high, const juce::String& name)
{
    low = juce::jlimit (0, (int) table.size(), low);
    high = juce::jlimit (low - 1, (int) table.size() - 1, high);
    while (low <= high)
    {
        const int mid = (low + high) / 2;
        const int order = name.compareIgnoreCase (table[(size_t) mid].name);
        if (order == 0)
            return table[(size_t) mid].id;
        if (order < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    const int32_t id = (int32_t) table.size() + 1;
    table.insert (table.begin() + low, NameRow { id, name });
    return id;
}

int32_t PlayListFileParser::findTrackIdByPath (const juce::String& path)
{
    if (! lowerCasePathsBuilt)
    {
        for (int i = tracks.size(); --i >= 0;)
            lowerCasePaths[tracks.getUnchecked (i)->filePath.toLowerCase()] = i;
        lowerCasePathsBuilt = true;
    }
    const auto it = lowerCasePaths.find (path.toLowerCase());
    return it == lowerCasePaths.end() ? -1 : tracks.getUnchecked (it->second)->id;
}

bool PlayListFileParser::loadDjPlaylists()
{
    clear();
    bool loaded = false;
    bool finished = false;
    {
        DjPlaylistsAnalyzer analyzer (*this);
        finished = analyzer.runThread (platform::threadPriority (5));
        loaded = analyzer.isDocumentLoaded();
    }
    if (! finished || ! loaded)
    {
        if (showMessage)
            showMessage ("The tunevault xml file specified is unable to be read properly.");
        return false;
    }
    return true;
}

bool PlayListFileParser::loadItunes()
{
    iTunesAnalyser analyser;
    if (! analyser.runThread (platform::threadPriority (5)))
        return false;
    analyser.takeResults (*this);
    return true;
}
}
