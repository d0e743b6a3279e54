#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

/*  The records of playlist synchronisation, kept as small XML files: the master setting (the
    library's lists and when each last changed), the iTunes setting (imported lists that follow
    automatically) and the device setting (the lists exported to one device and the device list
    each became). A setting has no lock: each thread uses its own objects. */

/** One list taking part in synchronisation. The name is kept in memory only. */
struct SyncNode
{
    int64_t id = 0;
    int attribute = 0;   // 0 playlist, 1 folder, 4 smart playlist
    juce::String name;
    int64_t parentId = 0;
    int libType = 0;   // 0 local library, 1 imported iTunes library
    int devId = 0;
    int64_t timestamp = 0;   // ms since 1970 UTC; 0 when never stamped
};

class SyncSetting
{
public:
    virtual ~SyncSetting() = default;

    /** Reads the file (or folder/fileName when given a folder); a missing, unreadable or
        foreign file changes nothing. */
    virtual void load (const juce::File& file);
    /** Writes the whole file (folder/fileName when given a folder); nothing for the empty file. */
    virtual void save (const juce::File& file) const;

    virtual void addNode (int64_t id, int attribute, int64_t timestamp, int64_t parentId, const juce::String& name, int libType, int devId);
    virtual void addNode (const SyncNode& node);
    virtual void removeNode (int64_t id);
    /** Sets parentId when it is 0 or more, and the timestamp (the current time when negative). */
    virtual bool updateNode (int64_t id, int libType, int64_t timestamp, int64_t parentId);
    /** Inserts every node's id into out, which is kept sorted ascending. */
    virtual void collectIds (juce::Array<int64_t>& out) const;
    virtual int64_t getTimestamp (int64_t id) const;
    /** Different id sets, or a shared id whose attribute or timestamp differs. */
    virtual bool differsFrom (const SyncSetting* other) const;
    virtual bool containsId (int64_t id) const;
    virtual SyncNode* findNode (int64_t id);
    const SyncNode* findNode (int64_t id) const;

    void collectChildren (int64_t parentId, int libType, std::vector<const SyncNode*>& out) const;
    bool isAutomaticSync() const noexcept { return automaticSync; }
    void setAutomaticSync (bool on) noexcept { automaticSync = on; }

    const std::vector<std::unique_ptr<SyncNode>>& getNodes() const noexcept { return nodes; }
    const juce::String& getProductName() const noexcept { return productName; }
    const juce::String& getProductVersion() const noexcept { return productVersion; }

protected:
    SyncSetting (const char* rootTag, const char* fileName, const juce::String& productName, const juce::String& productVersion);
    juce::File resolve (const juce::File& file) const;

    std::vector<std::unique_ptr<SyncNode>> nodes;
    juce::String productName, productVersion;
    const juce::String fileName;
    bool automaticSync = false;
    const juce::String rootTag;
};

class MasterSyncSetting : public SyncSetting
{
public:
    static constexpr const char* FILE_NAME = "masterPlaylists3.xml";
    MasterSyncSetting (const juce::String& productName, const juce::String& productVersion);
    explicit MasterSyncSetting (const juce::File& file);
};

class ItunesSyncSetting : public SyncSetting
{
public:
    static constexpr const char* FILE_NAME = "playlists3.sync";
    ItunesSyncSetting (const juce::String& productName, const juce::String& productVersion);
    explicit ItunesSyncSetting (const juce::File& file);
};

class DeviceSyncSetting : public SyncSetting
{
public:
    static constexpr const char* FILE_NAME = "playlists3.sync";
    DeviceSyncSetting();
    DeviceSyncSetting (int dbId, bool automaticSync, bool allPlaylists, bool includeCue);
    explicit DeviceSyncSetting (const juce::File& file);

    void load (const juce::File& file) override;
    void save (const juce::File& file) const override;

    virtual void collectDevIds (juce::Array<int>& out) const;
    virtual void setDevId (int64_t id, int devId);
    virtual int getDevId (int libType, int64_t id) const;
    virtual int64_t findIdByDevId (int devId) const;

    int getDbId() const noexcept { return dbId; }
    void setIncludeCue (bool on) noexcept { includeCue = on; }
    bool getIncludeCue() const noexcept { return includeCue; }
    bool isAllPlaylists() const noexcept { return allPlaylists; }
    bool isForcedSync() const noexcept { return forcedSync; }
    void setForcedSync (bool on) noexcept { forcedSync = on; }
    int64_t getFileTimestamp() const noexcept { return fileTimestamp; }

private:
    int dbId = 0;
    bool allPlaylists = false;
    bool includeCue = true;
    int64_t fileTimestamp = 0;
    bool forcedSync = false;
};

/** An id as upper-case hexadecimal without leading zeros; a negative id as 16 digits. */
juce::String syncIdToHex (int64_t id);
