#pragma once
#include "library/model/RowDataTrack.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

/** Raised when the iTunes application reports a failure. */
class iTunesBridgeException : public std::runtime_error
{
public:
    iTunesBridgeException() : std::runtime_error ("iTunesBridgeException") {}
};

/*  iTunesBridge: list operations inside the iTunes application. There is no iTunes application
    on this system, so the bridge opens no connection: every operation finds no application and
    answers its empty result, and isItunesInstalled() is false. The iTunes source the browser
    shows comes from the iTunes library XML file instead. A bridge belongs to the thread that
    made it; the mediator makes one per operation.  */
class iTunesBridge
{
public:
    /** An iTunes playlist or track id; 0 is none. */
    using ItemId = intptr_t;

    iTunesBridge();
    ~iTunesBridge();

    ItemId createFolder (const juce::String& name, ItemId parent);
    ItemId createPlaylist (const juce::String& name, ItemId parent);
    ItemId moveListInItunes (ItemId playlist, ItemId newParent);
    ItemId renameListInItunes (ItemId playlist, const juce::String& newName);
    void reorderListInItunes (ItemId playlist, const juce::Array<ItemId>& trackIds);
    void deletePlaylist (uint32_t playlistId);
    void addTracksToPlaylist (uint32_t playlistId, const juce::Array<int32_t>& trackIds);
    int removeTracksFromPlaylist (uint32_t playlistId, const juce::Array<int32_t>& trackIds);
    /** Deletes the array's rows and leaves it empty. */
    void getTracks (ItemId playlist, juce::OwnedArray<db::RowDataTrack>& tracks);

    /** True when an application installed as "iTunes" (exact name) has an install folder. */
    static bool isItunesInstalled();

    class Pimpl;

private:
    std::unique_ptr<Pimpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE (iTunesBridge)
};

/** The install folder of the installed application with this display name (compared exactly),
    empty when there is none; this system keeps no register of installed Windows applications,
    so it is always empty. */
juce::String getInstallLocation (const juce::String& displayName);
