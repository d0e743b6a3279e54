/*
 * Reads and writes sync selections as XML. SyncSetting holds a list of SyncNode records, and the
 * three subclasses set their own root tag and file name; DeviceSyncSetting adds database and
 * option attributes, a device list id per node, and its own load and save. Ids are stored as
 * uppercase hex and timestamps as decimal milliseconds. Nodes are held by unique_ptr, so pointers
 * from findNode and collectChildren stay valid until that node is removed or the list is reloaded.
 */
#include "devices/SyncSetting.h"

#include <algorithm>

namespace
{
int64_t nowMs()
{
    return juce::Time::currentTimeMillis();
}

int64_t readHex (const juce::XmlElement& e, const char* name)
{
    // A missing attribute reads as "0", which gives 0; "FF" gives 255.
    return (int64_t) e.getStringAttribute (name, "0").getHexValue64();
}

int64_t readInt64 (const juce::XmlElement& e, const char* name)
{
    return (int64_t) e.getStringAttribute (name, "0").getLargeIntValue();
}

bool writeXml (const juce::XmlElement& root, const juce::File& file)
{
    auto format = juce::XmlElement::TextFormat();
    format.dtd = {};
    // No DTD is written and long lines wrap at 60 columns.
    format.lineWrapLength = 60;
    return root.writeTo (file, format);
}
}

juce::String syncIdToHex (int64_t id)
{
    // Uppercase hex: id 255 is written as "FF", which readHex reads back.
    return juce::String::toHexString ((juce::int64) id).toUpperCase();
}

SyncSetting::SyncSetting (const char* tag, const char* file, const juce::String& name, const juce::String& version)
    : productName (name), productVersion (version), fileName (file), rootTag (tag)
{
}

juce::File SyncSetting::resolve (const juce::File& file) const
{
    // A directory gets the setting's fileName appended; any other path is used as the file itself.
    return file.isDirectory() ? file.getChildFile (fileName) : file;
}

void SyncSetting::load (const juce::File& given)
{
    // An unset file does nothing; a missing, unparsable or wrongly tagged file leaves the setting
    // as it was.
    if (given == juce::File())
        return;
    const auto file = resolve (given);
    auto root = juce::parseXML (file);
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (rootTag))
        return;
    automaticSync = root->getBoolAttribute ("AutomaticSync", false);
    for (auto* child : root->getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase ("PRODUCT"))
        {
            productName = child->getStringAttribute ("Name");
            productVersion = child->getStringAttribute ("Version");
        }
        else if (child->getTagName().equalsIgnoreCase ("PLAYLISTS"))
        {
            // The file's list replaces the nodes in memory rather than adding to them; name and
            // device id are not read here and keep their defaults.
            nodes.clear();
            for (auto* n : child->getChildIterator())
            {
                if (! n->getTagName().equalsIgnoreCase ("NODE"))
                    continue;
                auto node = std::make_unique<SyncNode>();
                node->id = readHex (*n, "Id");
                node->parentId = readHex (*n, "ParentId");
                node->attribute = n->getIntAttribute ("Attribute", 0);
                node->timestamp = readInt64 (*n, "Timestamp");
                node->libType = n->getIntAttribute ("Lib_Type", 0);
                nodes.push_back (std::move (node));
            }
        }
    }
}

void SyncSetting::save (const juce::File& given) const
{
    if (given == juce::File())
        return;
    juce::XmlElement root (rootTag);
    root.setAttribute ("Version", "3.0.0");
    root.setAttribute ("AutomaticSync", automaticSync ? "1" : "0");
    auto* product = root.createNewChildElement ("PRODUCT");
    product->setAttribute ("Name", productName);
    product->setAttribute ("Version", productVersion);
    product->setAttribute ("Company", "Vantorm");
    auto* lists = root.createNewChildElement ("PLAYLISTS");
    for (auto& node : nodes)
    {
        auto* n = lists->createNewChildElement ("NODE");
        n->setAttribute ("Id", syncIdToHex (node->id));
        n->setAttribute ("ParentId", syncIdToHex (node->parentId));
        n->setAttribute ("Attribute", node->attribute);
        // The timestamp is written in decimal, unlike the ids.
        n->setAttribute ("Timestamp", juce::String ((juce::int64) node->timestamp));
        n->setAttribute ("Lib_Type", node->libType);
    }
    writeXml (root, resolve (given));
}

void SyncSetting::addNode (int64_t id, int attribute, int64_t timestamp, int64_t parentId, const juce::String& name, int libType, int devId)
{
    SyncNode node;
    node.id = id;
    node.attribute = attribute;
    node.timestamp = timestamp;
    node.parentId = parentId;
    node.name = name;
    node.libType = libType;
    node.devId = devId;
    addNode (node);
}

void SyncSetting::addNode (const SyncNode& node)
{
    // Id 0 is refused; an id already present is not checked and is added again.
    if (node.id == 0)
        return;
    nodes.push_back (std::make_unique<SyncNode> (node));
}

void SyncSetting::removeNode (int64_t id)
{
    auto it = std::find_if (nodes.begin(), nodes.end(), [id] (auto& n) { return n->id == id; });
    if (it == nodes.end())
        return;
    // Stamps the current time on the parent node with the same lib type; -1 keeps the parent's own
    // parent id.
    updateNode ((*it)->parentId, (*it)->libType, -1, -1);
    // updateNode never adds or removes, so the iterator still holds.
    nodes.erase (it);
}

// Matches both id and lib type and changes only the first such node; a negative parentId keeps the
// parent, and a negative timestamp stamps the current time.
bool SyncSetting::updateNode (int64_t id, int libType, int64_t timestamp, int64_t parentId)
{
    for (auto& n : nodes)
        if (n->id == id && n->libType == libType)
        {
            if (parentId >= 0)
                n->parentId = parentId;
            n->timestamp = timestamp >= 0 ? timestamp : nowMs();
            return true;
        }
    return false;
}

void SyncSetting::collectIds (juce::Array<int64_t>& out) const
{
    for (auto& n : nodes)
    {
        // Insertion sort: each id goes after all smaller or equal ones, so ids 5, 2, 9 give [2, 5,
        // 9]. Duplicates are kept, and ids already in out take part in the ordering.
        int at = out.size();
        while (at > 0 && out.getReference (at - 1) > n->id)
            --at;
        out.insert (at, n->id);
    }
}

int64_t SyncSetting::getTimestamp (int64_t id) const
{
    auto* n = findNode (id);
    return n != nullptr ? n->timestamp : 0;
}

bool SyncSetting::differsFrom (const SyncSetting* other) const
{
    if (other == nullptr)
        return true;
    juce::Array<int64_t> ours, theirs;
    collectIds (ours);
    other->collectIds (theirs);
    // Comparing sorted ids makes node order irrelevant. Same-id nodes are then compared by
    // attribute and timestamp, but not by parent or lib type.
    if (ours != theirs)
        return true;
    for (auto& a : nodes)
        for (auto& b : other->nodes)
            if (a->id == b->id && (a->attribute != b->attribute || a->timestamp != b->timestamp))
                return true;
    return false;
}

bool SyncSetting::containsId (int64_t id) const
{
    return findNode (id) != nullptr;
}

SyncNode* SyncSetting::findNode (int64_t id)
{
    for (auto& n : nodes)
        if (n->id == id)
            return n.get();
    return nullptr;
}

const SyncNode* SyncSetting::findNode (int64_t id) const
{
    // The const overload reuses the non-const search, which only reads.
    return const_cast<SyncSetting*> (this)->findNode (id);
}

void SyncSetting::collectChildren (int64_t parentId, int libType, std::vector<const SyncNode*>& out) const
{
    // Appends without clearing out; only nodes of the same lib type count as children.
    for (auto& n : nodes)
        if (n->parentId == parentId && n->libType == libType)
            out.push_back (n.get());
}

//==============================================================================
MasterSyncSetting::MasterSyncSetting (const juce::String& name, const juce::String& version)
    : SyncSetting ("MASTER_PLAYLIST", FILE_NAME, name, version)
{
}

MasterSyncSetting::MasterSyncSetting (const juce::File& file)
    : SyncSetting ("MASTER_PLAYLIST", FILE_NAME, {}, {})
{
    load (file);
}

ItunesSyncSetting::ItunesSyncSetting (const juce::String& name, const juce::String& version)
    : SyncSetting ("SYNC_ITUNES_PLAYLIST", FILE_NAME, name, version)
{
}

ItunesSyncSetting::ItunesSyncSetting (const juce::File& file)
    : SyncSetting ("SYNC_ITUNES_PLAYLIST", FILE_NAME, {}, {})
{
    load (file);
}

//==============================================================================
DeviceSyncSetting::DeviceSyncSetting()
    : SyncSetting ("Sync", FILE_NAME, {}, {})
{
}

DeviceSyncSetting::DeviceSyncSetting (int id, bool automatic, bool all, bool cue)
    : DeviceSyncSetting()
{
    dbId = id;
    automaticSync = automatic;
    allPlaylists = all;
    includeCue = cue;
}

DeviceSyncSetting::DeviceSyncSetting (const juce::File& file)
    : DeviceSyncSetting()
{
    load (file);
}

void DeviceSyncSetting::load (const juce::File& file)
{
    if (file == juce::File())
        return;
    // Unlike the base load, the file is used as given; a directory is not resolved to fileName.
    auto root = juce::parseXML (file);
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (rootTag))
        return;
    dbId = root->getIntAttribute ("DBID", 0);
    automaticSync = root->getBoolAttribute ("AutomaticSync", false);
    allPlaylists = root->getBoolAttribute ("AllPlaylists", false);
    forcedSync = root->getBoolAttribute ("ForcedSync", false);
    fileTimestamp = readInt64 (*root, "Timestamp");
    // Cue points always travel with the tracks, whatever an older file says.
    includeCue = true;
    for (auto* child : root->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("Playlists"))
            continue;
        for (auto* n : child->getChildIterator())
        {
            if (! n->getTagName().equalsIgnoreCase ("NODE"))
                continue;
            auto node = std::make_unique<SyncNode>();
            node->id = readHex (*n, "Id");
            node->parentId = readHex (*n, "ParentId");
            node->attribute = n->getIntAttribute ("Attribute", 0);
            node->libType = n->getIntAttribute ("Lib_Type", 0);
            // The device list id is 0 when the attribute is absent.
            node->devId = n->getIntAttribute ("Dev_ID", 0);
            node->timestamp = readInt64 (*n, "Timestamp");
            nodes.push_back (std::move (node));
        }
    }
}

void DeviceSyncSetting::save (const juce::File& file) const
{
    if (file == juce::File())
        return;
    juce::XmlElement root (rootTag);
    root.setAttribute ("DBID", dbId);
    root.setAttribute ("AutomaticSync", automaticSync ? "1" : "0");
    root.setAttribute ("AllPlaylists", allPlaylists ? "1" : "0");
    // IncludeCue is always written as 1, as load assumes, and the file Timestamp is always written
    // as 0.
    root.setAttribute ("IncludeCue", "1");
    root.setAttribute ("ForcedSync", forcedSync ? "1" : "0");
    root.setAttribute ("Timestamp", "0");
    auto* lists = root.createNewChildElement ("Playlists");
    for (auto& node : nodes)
    {
        auto* n = lists->createNewChildElement ("NODE");
        n->setAttribute ("Id", syncIdToHex (node->id));
        n->setAttribute ("ParentId", syncIdToHex (node->parentId));
        n->setAttribute ("Attribute", node->attribute);
        n->setAttribute ("Lib_Type", node->libType);
        n->setAttribute ("Dev_ID", node->devId);
        n->setAttribute ("Timestamp", juce::String ((juce::int64) node->timestamp));
    }
    writeXml (root, file);
}

void DeviceSyncSetting::collectDevIds (juce::Array<int>& out) const
{
    // Distinct device ids, including 0 when a node has none.
    for (auto& n : nodes)
        out.addIfNotAlreadyThere (n->devId);
}

void DeviceSyncSetting::setDevId (int64_t id, int devId)
{
    // Sets every node with that id, whatever its lib type.
    for (auto& n : nodes)
        if (n->id == id)
            n->devId = devId;
}

int DeviceSyncSetting::getDevId (int libType, int64_t id) const
{
    // Returns 0 when no node matches both lib type and id.
    for (auto& n : nodes)
        if (n->libType == libType && n->id == id)
            return n->devId;
    return 0;
}

int64_t DeviceSyncSetting::findIdByDevId (int devId) const
{
    // The first match wins; asking for 0 returns the first node that has no device list.
    for (auto& n : nodes)
        if (n->devId == devId)
            return n->id;
    return 0;
}
