/*
 * Forwards each iTunesBridge operation to a private Pimpl whose methods do no work and give fixed
 * answers. Creation calls and removeTracksFromPlaylist give 0. Move and rename give back the
 * playlist id they were passed, and getTracks empties the caller's array. Each public method also
 * checks for a null pimpl and then gives the same answer itself, so the result does not depend on
 * whether a Pimpl exists. isItunesInstalled asks getInstallLocation, which returns an empty
 * string, so it is false.
 */
#include "library/interchange/iTunesBridge.h"

/** The connection to the iTunes application: references to the application and its playlists,
    which stay empty here. */
class iTunesBridge::Pimpl
{
public:
    // Keeps a reference to the bridge that owns it; the Pimpl is created in the bridge's
    // constructor and must not outlive it.
    explicit Pimpl (iTunesBridge& o) : owner (o) {}

    // Returns 0, the ItemId meaning none, so a caller checking the result sees that nothing was
    // created.
    iTunesBridge::ItemId createFolder (const juce::String&, iTunesBridge::ItemId) { return 0; }
    iTunesBridge::ItemId createPlaylist (const juce::String&, iTunesBridge::ItemId) { return 0; }
    // Gives back the id it was given, so a caller that stores the result keeps its current id.
    iTunesBridge::ItemId moveList (iTunesBridge::ItemId playlist, iTunesBridge::ItemId) { return playlist; }
    iTunesBridge::ItemId renameList (iTunesBridge::ItemId playlist, const juce::String&) { return playlist; }
    void reorderList (iTunesBridge::ItemId, const juce::Array<iTunesBridge::ItemId>&) {}
    void deletePlaylist (uint32_t) {}
    void addTracksToPlaylist (uint32_t, const juce::Array<int32_t>&) {}
    // Reports that zero tracks were removed.
    int removeTracksFromPlaylist (uint32_t, const juce::Array<int32_t>&) { return 0; }
    void getTracks (iTunesBridge::ItemId, juce::OwnedArray<db::RowDataTrack>& tracks) { tracks.clear (true); }

private:
    iTunesBridge& owner;
    // These handles are all null and nothing in this code sets them.
    bool quitOnDestroy = false;
    void* application = nullptr;
    void* libraryPlaylist = nullptr;
    void* audioCdPlaylist = nullptr;
    void* userPlaylists = nullptr;
};

iTunesBridge::iTunesBridge() : pimpl (std::make_unique<Pimpl> (*this)) {}

iTunesBridge::~iTunesBridge() = default;

iTunesBridge::ItemId iTunesBridge::createFolder (const juce::String& name, ItemId parent)
{
    // Without a Pimpl the answer is 0, the same as the Pimpl's own answer.
    return pimpl != nullptr ? pimpl->createFolder (name, parent) : 0;
}

iTunesBridge::ItemId iTunesBridge::createPlaylist (const juce::String& name, ItemId parent)
{
    return pimpl != nullptr ? pimpl->createPlaylist (name, parent) : 0;
}

iTunesBridge::ItemId iTunesBridge::moveListInItunes (ItemId playlist, ItemId newParent)
{
    // Falls back to the input id, matching what Pimpl::moveList returns.
    return pimpl != nullptr ? pimpl->moveList (playlist, newParent) : playlist;
}

iTunesBridge::ItemId iTunesBridge::renameListInItunes (ItemId playlist, const juce::String& newName)
{
    return pimpl != nullptr ? pimpl->renameList (playlist, newName) : playlist;
}

void iTunesBridge::reorderListInItunes (ItemId playlist, const juce::Array<ItemId>& trackIds)
{
    if (pimpl != nullptr)
        pimpl->reorderList (playlist, trackIds);
}

void iTunesBridge::deletePlaylist (uint32_t playlistId)
{
    if (pimpl != nullptr)
        pimpl->deletePlaylist (playlistId);
}

void iTunesBridge::addTracksToPlaylist (uint32_t playlistId, const juce::Array<int32_t>& trackIds)
{
    if (pimpl != nullptr)
        pimpl->addTracksToPlaylist (playlistId, trackIds);
}

int iTunesBridge::removeTracksFromPlaylist (uint32_t playlistId, const juce::Array<int32_t>& trackIds)
{
    return pimpl != nullptr ? pimpl->removeTracksFromPlaylist (playlistId, trackIds) : 0;
}

void iTunesBridge::getTracks (ItemId playlist, juce::OwnedArray<db::RowDataTrack>& tracks)
{
    // The array is cleared on both paths, so a caller never keeps rows from an earlier call.
    if (pimpl != nullptr)
        pimpl->getTracks (playlist, tracks);
    else
        tracks.clear (true);
}

bool iTunesBridge::isItunesInstalled()
{
    // The name is matched exactly, so any other display name would not count as iTunes.
    return getInstallLocation ("iTunes").isNotEmpty();
}

// A free function that ignores its argument and returns an empty String for every name.
juce::String getInstallLocation (const juce::String&)
{
    return {};
}
