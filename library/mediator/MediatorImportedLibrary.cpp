/*
 * Keeps one imported library, iTunes or a DJ_PLAYLISTS xml, in memory and answers lookups on it. A
 * reload reads into holder through the replaceable run callback. takeOverHolder then sorts the
 * tracks by id, copies the list entries and builds a path hash index whose values are positions in
 * the sorted track array. Every lookup returns copies tagged with this library's sourceKind, so
 * callers never own or change holder's rows. pathIndex and the binary searches on ids are valid
 * only after takeOverHolder has run on the current holder content. clear empties all three parts
 * together.
 */
#include "library/mediator/MediatorImportedLibrary.h"

#include "app/core/ApplicationSettings.h"
#include "library/interchange/DjPlaylistsAnalyzer.h"
#include "library/interchange/ItunesLibraryReader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <deque>
#include <set>

namespace db
{
namespace
{
// Backslashes become forward slashes, so "C:\Music\a.mp3" and "C:/Music/a.mp3" produce the same
// key.
juce::String slashed (const juce::String& path)
{
    return path.replaceCharacter ('\\', '/');
}

/** Paths compare ignoring case, so they hash the same way. */
uint32_t pathKey (const juce::String& path)
{
    // The hash only picks a bucket. Two different paths can share it, so findTrackByPath still
    // compares the full path text.
    return (uint32_t) slashed (path).toLowerCase().hashCode();
}

ListDataPlaylist* copyList (const ListDataPlaylist& list, int32_t sourceKind)
{
    auto* row = new ListDataPlaylist (list);
    row->setOrigin (ITEM_PLAYLIST, sourceKind, 0, list.attribute);
    return row;
}

// The 64-bit id is split into halves. For example, 0x0000000200000001 matches low 1 and high 2.
bool samePersistentId (int64_t id, uint32_t low, uint32_t high)
{
    const auto u = (uint64_t) id;
    return (uint32_t) (u & 0xffffffffu) == low && (uint32_t) (u >> 32) == high;
}
}

ImportedLibrary::ImportedLibrary (int32_t kind) : sourceKind (kind)
{
    // The defaults are a modal progress window and an asynchronous alert box. Tests replace both.
    run = runInProgressWindow;
    showMessage = [] (const juce::String& text)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, {}, juce::translate (text),
                                                juce::translate ("OK"));
    };
    // The holder's own message callback is switched off. A failed xml read reports once through
    // this object's showMessage in reloadXml instead.
    holder.showMessage = nullptr;
}

ImportedLibrary::~ImportedLibrary() = default;

void ImportedLibrary::clear()
{
    holder.clear();
    entries.clear();
    pathIndex.clear();
}

void ImportedLibrary::takeOverHolder()
{
    // Lookups by key are binary searches: the tracks go in key order whatever the reader made.
    struct ByKey
    {
        static int compareElements (const RowDataTrack* a, const RowDataTrack* b) noexcept
        {
            return a->id < b->id ? -1 : (a->id > b->id ? 1 : 0);
        }
    } byKey;
    // Sorting happens before pathIndex is built because the index stores positions in the sorted
    // array. The true flag keeps tracks with equal ids in the order the reader produced them.
    holder.tracks.sort (byKey, true);

    entries.clearQuick();
    entries.ensureStorageAllocated ((int) holder.entries.size());
    // Each holder entry is copied as list id, track id (used as the track key) and position (used
    // as the entry order).
    for (const auto& e : holder.entries)
        entries.add ({ e.listId, e.trackId, e.position });

    // One hash may stand for several paths: every index is kept.
    pathIndex.clear();
    for (int i = 0; i < holder.tracks.size(); ++i)
    {
        auto* t = holder.tracks.getUnchecked (i);
        t->setOrigin (ITEM_TRACK, sourceKind, 0, 0);
        if (t->filePath.isNotEmpty())
            pathIndex.emplace (pathKey (t->filePath), i);
    }
    for (auto* l : holder.lists)
        l->setOrigin (ITEM_PLAYLIST, sourceKind, 0, l->attribute);
}

// Returns true when the load was cancelled or did not finish, and false once the new content has
// been taken over.
bool ImportedLibrary::reloadItunes()
{
    ItunesLibraryContent content;
    bool finished = false;
    const bool ran = run ({ juce::translate ("Loading iTunes Library."), juce::translate ("Cancel") },
                          [&] (MediatorImportProgress& p)
                          {
                              finished = readItunesLibrary (content, [&p] { return p.shouldStop(); },
                                                            [&p] (double f) { p.setProgress (f); });
                          });
    // The previous library stays in place after a cancelled or unfinished read, because clear runs
    // only after a complete read.
    if (! ran || ! finished)
        return true;
    clear();
    takeItunesLibrary (content, holder);
    takeOverHolder();
    return false;
}

bool ImportedLibrary::reloadXml()
{
    // Unlike reloadItunes, the library is cleared before reading, so a cancelled or failed xml
    // load leaves it empty.
    clear();
    bool loaded = false;
    const juce::File file = getBridgeImportedLibraryFile();
    const bool ran = run ({ juce::translate ("Loading DjPlaylists xml"), juce::translate ("Cancel") },
                          [&] (MediatorImportProgress& p)
                          {
                              if (! file.existsAsFile())
                                  return;
                              juce::String error;
                              loaded = readDjPlaylistsFile (file, holder, error,
                                                            [&p] (double f, const juce::String&) { p.setProgress (f); });
                          });
    const auto setting = ApplicationSettings::getInstance()->getStringValue ("bridgeImportedLibraryFile", {});
    // A load counts as failed when it was cancelled, the setting is empty or does not start with
    // '/', the file is gone, or the reader reported no success.
    const bool failed = ! ran || setting.isEmpty() || ! setting.startsWithChar ('/') || ! file.existsAsFile() || ! loaded;
    if (failed)
    {
        // Whatever a failed read left behind is not shown.
        clear();
        if (showMessage)
            showMessage ("The tunevault xml file specified is unable to be read properly.");
    }
    else
        takeOverHolder();
    // Returns true only when the runner reports that it did not run to the end, for example after
    // cancellation. A read failure still returns false.
    return ! ran;
}

RowDataTrack* ImportedLibrary::copyTrack (int index, int32_t itemKind) const
{
    auto* row = new RowDataTrack (*holder.tracks.getUnchecked (index));
    row->setOrigin (itemKind, sourceKind, 0, 0);
    return row;
}

std::unique_ptr<juce::OwnedArray<RowDataTrack>> ImportedLibrary::getAllTracks() const
{
    auto rows = std::make_unique<juce::OwnedArray<RowDataTrack>>();
    rows->ensureStorageAllocated (holder.tracks.size());
    for (int i = 0; i < holder.tracks.size(); ++i)
        rows->add (copyTrack (i, ITEM_TRACK));
    return rows;
}

bool ImportedLibrary::findTrackByPath (const juce::String& path, RowDataTrack& row) const
{
    const auto wanted = slashed (path);
    const auto range = pathIndex.equal_range (pathKey (wanted));
    int best = -1;
    for (auto it = range.first; it != range.second; ++it)
    {
        const int index = it->second;
        // The hash bucket can hold several matching tracks. The smallest index, which is the
        // lowest id after sorting, wins. Indices outside holder.tracks are ignored.
        if (index >= 0 && index < holder.tracks.size() && (best < 0 || index < best)
            && holder.tracks.getUnchecked (index)->filePath.equalsIgnoreCase (wanted))
            best = index;
    }
    if (best < 0)
        return false;
    row = *holder.tracks.getUnchecked (best);
    row.setOrigin (ITEM_TRACK, sourceKind, 0, 0);
    return true;
}

int ImportedLibrary::findTrackIndexByKey (int32_t key, int low, int high) const
{
    const int count = holder.tracks.size();
    // Searches only positions low..high of the id-sorted tracks. An empty library gives high -1,
    // which fails the range check and returns -1.
    if (low < 0 || high >= count || low > high)
        return -1;
    // Ids outside the first and last id of the range end the search at once. For example, with ids
    // 3..90, key 95 returns -1 without looping.
    if (key < holder.tracks.getUnchecked (low)->id || key > holder.tracks.getUnchecked (high)->id)
        return -1;
    while (low <= high)
    {
        const int mid = low + (high - low) / 2;
        const int32_t at = holder.tracks.getUnchecked (mid)->id;
        if (at < key)
            low = mid + 1;
        else if (at > key)
            high = mid - 1;
        else
            return mid;
    }
    return -1;
}

const ListDataPlaylist* ImportedLibrary::findList (int32_t listId) const
{
    for (const auto* l : holder.lists)
        if (l->id == listId)
            return l;
    return nullptr;
}

bool ImportedLibrary::getListRow (int32_t listId, ListDataPlaylist& row) const
{
    const auto* list = findList (listId);
    if (list == nullptr)
        return false;
    row = *list;
    row.setOrigin (ITEM_PLAYLIST, sourceKind, 0, list->attribute);
    return true;
}

bool ImportedLibrary::getListByPersistentId (uint32_t low, uint32_t high, ListDataPlaylist& row) const
{
    // Persistent ids exist only for the iTunes library. The xml library never matches here.
    if (sourceKind != SOURCE_ITUNES)
        return false;
    for (const auto* l : holder.lists)
        if (samePersistentId (l->persistentId, low, high))
        {
            row = *l;
            row.setOrigin (ITEM_PLAYLIST, sourceKind, 0, l->attribute);
            return true;
        }
    return false;
}

int ImportedLibrary::getListsByParentPersistentId (uint32_t low, uint32_t high, juce::OwnedArray<ListDataPlaylist>& lists) const
{
    if (sourceKind != SOURCE_ITUNES)
        return -1;
    for (const auto* l : holder.lists)
        if (samePersistentId (l->parentPersistentId, low, high))
            lists.add (copyList (*l, sourceKind));
    return 0;
}

int ImportedLibrary::getChildren (int32_t parentId, juce::OwnedArray<ListDataPlaylist>& lists) const
{
    for (const auto* l : holder.lists)
        if (l->parentId == parentId)
            lists.add (copyList (*l, sourceKind));
    return 0;
}

std::unique_ptr<juce::OwnedArray<ListDataPlaylist>> ImportedLibrary::getChildrenArray (int32_t parentId) const
{
    auto lists = std::make_unique<juce::OwnedArray<ListDataPlaylist>>();
    getChildren (parentId, *lists);
    return lists;
}

int ImportedLibrary::getDescendants (int32_t folderId, juce::OwnedArray<ListDataPlaylist>& lists) const
{
    // Pre-order without recursion; a list that names itself (or a cycle) as parent is visited once.
    std::set<int32_t> seen { folderId };
    std::vector<std::pair<int32_t, int>> stack { { folderId, 0 } };
    while (! stack.empty())
    {
        // Each stack frame is a parent id and the list position to resume scanning from. Children
        // therefore come out in list order, and each child's subtree is emitted before that
        // child's next sibling.
        auto& [parent, from] = stack.back();
        int found = -1;
        for (int i = from; i < holder.lists.size(); ++i)
            if (holder.lists.getUnchecked (i)->parentId == parent)
            {
                found = i;
                break;
            }
        if (found < 0)
        {
            stack.pop_back();
            continue;
        }
        // The resume position is stored before a frame is pushed, so the current parent continues
        // after this child once the child's subtree is done.
        from = found + 1;
        const auto* l = holder.lists.getUnchecked (found);
        lists.add (copyList (*l, sourceKind));
        // Non-folders and folders seen before are still added to the output but are not descended
        // into.
        if (l->isFolder() && seen.insert (l->id).second)
            stack.push_back ({ l->id, 0 });
    }
    return 0;
}

// Breadth-first walk that collects only lists with the playlist attribute. Every other child is
// treated as a folder and walked, each at most once.
void ImportedLibrary::getPlaylistsUnderFolder (int32_t folderId, juce::Array<int32_t>& ids) const
{
    std::set<int32_t> seen { folderId };
    std::deque<int32_t> queue { folderId };
    while (! queue.empty())
    {
        const int32_t parent = queue.front();
        queue.pop_front();
        for (const auto* l : holder.lists)
        {
            if (l->parentId != parent)
                continue;
            if (l->attribute == ATTRIBUTE_PLAYLIST)
                ids.add (l->id);
            else if (seen.insert (l->id).second)
                queue.push_back (l->id);
        }
    }
}

int ImportedLibrary::getTracksOfList (const ListDataPlaylist& list, juce::OwnedArray<RowDataTrack>& rows) const
{
    juce::Array<int32_t> ids;
    if (list.attribute == ATTRIBUTE_FOLDER)
        getPlaylistsUnderFolder (list.id, ids);
    else
        ids.add (list.id);

    // A track that appears in several lists, or several times in one list, is added only once, at
    // its first appearance. Entries whose key is not among the tracks are skipped.
    std::set<int> taken;
    const int last = holder.tracks.size() - 1;
    for (const auto listId : ids)
        for (const auto& e : entries)
        {
            if (e.listId != listId)
                continue;
            const int index = findTrackIndexByKey (e.trackKey, 0, last);
            if (index >= 0 && taken.insert (index).second)
                rows.add (copyTrack (index, ITEM_TRACK));
        }
    return 0;
}

std::unique_ptr<juce::OwnedArray<RowDataTrack>> ImportedLibrary::getEntriesOfList (int32_t listId) const
{
    auto rows = std::make_unique<juce::OwnedArray<RowDataTrack>>();
    const int last = holder.tracks.size() - 1;
    for (const auto& e : entries)
    {
        if (e.listId != listId)
            continue;
        const int index = findTrackIndexByKey (e.trackKey, 0, last);
        if (index < 0)
            continue;
        // Unlike getTracksOfList, repeated entries are all kept, each with its own order and this
        // list as parent.
        auto* row = rows->add (copyTrack (index, ITEM_LIST_ENTRY));
        row->order = e.order;
        row->setParentListId (listId);
    }
    return rows;
}

int ImportedLibrary::countEntriesOfList (const ListDataPlaylist& list) const
{
    int n = 0;
    // Counts entries even when their track key is not among the tracks, so the count can exceed
    // the rows getEntriesOfList returns.
    for (const auto& e : entries)
        if (e.listId == list.id)
            ++n;
    return n;
}

int ImportedLibrary::findListsOfTrack (const juce::String& path, juce::OwnedArray<ListDataPlaylist>& lists) const
{
    RowDataTrack track;
    if (! findTrackByPath (path, track))
        return 0;
    // A path with no track returns 0 and adds nothing, not even the "All Tracks" entry.
    const int insertAt = lists.size();

    juce::Array<int32_t> listIds;
    for (const auto& e : entries)
        if (e.trackKey == track.id)
            listIds.addIfNotAlreadyThere (e.listId);

    for (const auto listId : listIds)
    {
        // The chain from the topmost folder down to the list; a broken parent chain ends it.
        juce::Array<const ListDataPlaylist*> chain;
        std::set<int32_t> seen;
        // The walk goes from the list up through its parents, prepending each one, and stops at a
        // missing parent or at a list already seen.
        for (const auto* l = findList (listId); l != nullptr && seen.insert (l->id).second; l = findList (l->parentId))
            chain.insert (0, l);
        for (const auto* l : chain)
            lists.add (copyList (*l, sourceKind));
    }

    // Inserted in front of this call's new lists, even when lists already held rows.
    auto* all = new ListDataPlaylist (0, juce::translate ("All Tracks"));
    all->setOrigin (ITEM_NONE, sourceKind, 0, 0);
    lists.insert (insertAt, all);
    return 0;
}

void ImportedLibrary::setTrackMark (int32_t key, bool on)
{
    const int index = findTrackIndexByKey (key, 0, holder.tracks.size() - 1);
    // An unknown key is ignored.
    if (index >= 0)
        holder.tracks.getUnchecked (index)->setStatusBit5 (on);
}
}
