#pragma once
#include <juce_core/juce_core.h>

#include "analysis/files/CueRecord.h"
#include "library/client/ContentQueries.h"
#include "library/client/Cues.h"
#include "library/client/ListRows.h"
#include "library/client/MyTags.h"
#include "library/model/ListDataCategory.h"
#include "library/model/ListDataPlaylist.h"
#include "library/model/RowDataTrack.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>

/*  DBController.h: the main program's object over one open database: the collection (library
    mode, 0) or one device's export database (device mode, 1).

    The controller opens its database in the constructor and closes it in the destructor; it is
    never reopened. A library that does not open is repaired from the automatic backups beside
    its files (datafile.backup.edb .. datafile.backup3.edb and the same for ExtData), after the
    broken files were preserved in the "Crashes" folder. Closing a library whose files changed
    rotates those backups.

    It keeps the database's tracks in memory (sorted by content ID, with a file-path hash index),
    the cue IDs in use and, for a device, the cues of its tracks; every operation keeps the
    cache in step with the database. Rows handed out are copies owned by the caller unless said.

    Threads: the controller has no lock of its own; the owner runs one operation at a time. Every
    device-mode operation holds the device-database scope for its whole run; library operations
    rely on the functions they call taking section 0 around their engine calls.

    What the controller needs from above (messages to the user, free space of a volume, the
    progress of a long load) comes in through ControllerServices.  */
namespace db
{
/** What the controller asks of the program around it. Every member has a working default. */
struct ControllerServices
{
    /** Shows a message to the user (the repair outcome). Default: the debugger output. */
    std::function<void (const juce::String& message)> showMessage;
    /** Free bytes on the volume that holds the file or folder; negative when unknown. Default:
        the file system's answer. */
    std::function<int64_t (const juce::File& onVolume)> freeSpace;
    /** A random 32-bit DB ID for a new library. Default: the toolkit's random generator. */
    std::function<int32_t()> newDatabaseId;
    /** Whether the deck-mesh link's selected detected device is free (the mobile device's
        settings read asks it). Without a link: a logged error, and the answer is no. */
    std::function<bool()> linkedDeviceFree;
};

/** Where the progress of the track load goes (a window once the user interface has one). */
class LoadProgressSink
{
public:
    virtual ~LoadProgressSink() = default;
    /** 0.0 to 1.0; called from the loading thread. */
    virtual void setProgress (double fraction) = 0;
};

/** One cue of a device track in the controller's cue cache. */
struct CachedCue
{
    int32_t contentId = 0;
    analyzer::CueRecord cue;
};

/** The 24 musical keys with their accepted names and related keys. */
class KeyNameTable
{
public:
    /** Appends the names of key 0-23 in table order; false for another key. */
    static bool appendNames (int key, juce::StringArray& names);
    /** The key of a name (collation equality, keys 0-23 in order, names in table order), or -1
        for an empty name or one not in the table. */
    static int findKey (const juce::String& name);
    /** 0 the same key, 1 B is A's first related key, 2 its second or third, 3 otherwise or when
        either name is not in the table. */
    static int getKeyRelation (const juce::String& nameA, const juce::String& nameB);
    /** Related key 0 (the same number with the other letter), 1 (the next number) or 2 (the
        previous one) of a key; -1 outside the table. */
    static int relatedKey (int key, int which);
};

/** What the related-tracks panel asks for; -1 (or false) switches a condition off. */
struct RelatedTrackCriteria
{
    int bpmPercent = -1;    ///< 0: within half a BPM
    int keyMode = -1;       ///< 0 same key, 1 also the first related key, 2 all three related keys
    bool genre = false;
    int daysSinceAdded = -1;
    bool colour = false;
    int rating = -1;        ///< 0: no rating condition
    int myTagMode = -1;     ///< 0 all of the subject's My Tags, otherwise any of them
};

class tunevaultDBController
{
public:
    static constexpr int32_t MODE_LIBRARY = 0;
    static constexpr int32_t MODE_DEVICE = 1;
    /** The open result of a library whose extension database belongs to another master. */
    static constexpr int32_t EXTENSION_MISMATCH = -99999;
    /** The open result when a broken file could not be preserved before the repair. */
    static constexpr int32_t NOT_PRESERVED = -99998;
    static constexpr uint32_t FIRST_HIGH_CUE_ID = 65537;
    static constexpr uint32_t LAST_LOW_CUE_ID = 65535;

    tunevaultDBController (int32_t mode, const juce::String& folder, const juce::String& vantormFolder,
                           bool hiddenFolder, int32_t deviceHandle, ControllerServices services = {});
    ~tunevaultDBController();
    tunevaultDBController (const tunevaultDBController&) = delete;
    tunevaultDBController& operator= (const tunevaultDBController&) = delete;

    // ---- open, repair, rotation ---------------------------------------------------------------
    bool isLibraryDatabase() const noexcept { return mode == MODE_LIBRARY; }
    bool isDeviceDatabase() const noexcept { return mode == MODE_DEVICE; }
    bool isOpenFailed() const noexcept { return ! opened; }
    /** The result of the library open: 0, or the code of the last failed attempt. */
    int32_t getOpenResult() const noexcept { return openResult; }
    void setVantormFolder (const juce::String& path) { vantormFolder = path; }
    const juce::String& getVantormFolder() const noexcept { return vantormFolder; }
    const juce::String& getDatabasePath() const noexcept { return databasePath; }
    const juce::String& getExtensionPath() const noexcept { return extensionPath; }
    const juce::String& getDriveRoot() const noexcept { return driveRoot; }
    int32_t getDeviceHandle() const noexcept { return deviceHandle; }
    int32_t getDatabaseId() const noexcept { return databaseId; }
    int32_t getLinkHistoryId() const noexcept { return linkHistoryId; }
    bool isChanged() const noexcept { return changed; }
    void clearChangedFlag() noexcept { changed = false; }
    bool hasDeviceHistory() const noexcept { return deviceHasHistory; }

    bool getPropertyInfo (int32_t& dbId, int32_t& highestContentId, juce::String& version);
    bool setContentIdMax (int32_t dbId, int32_t highestContentId);
    /** Device mode: closes the export database inside the global section; 0 in library mode. */
    int32_t closeDeviceStore();

    /** The name of backup n (1 to 4) of a data file: the path cut after its last ".", then
        "backup.edb" for 1 and "backup<n>.edb" for 2 to 4. */
    static juce::String backupName (const juce::String& dataFile, int number);
    /** Deletes backup 1, 2 or 3 of both files; other numbers do nothing. */
    void deleteBackup (int number);
    /** 0, -1 (a copy failed), -2 (the new backup does not open), -3 (it does not close). */
    int32_t rotateBackups();

    // ---- paths of device tracks ---------------------------------------------------------------
    void toDeviceRelativePath (juce::String& path) const;
    void toAbsolutePath (juce::String& path) const;
    void makeTrackPathsAbsolute (RowDataTrack& row) const;

    // ---- caches -------------------------------------------------------------------------------
    /** Fills the caches. direct: on the calling thread. Otherwise on a thread of its own titled
        "Reading Tracks..." that reports to progress (may be null); the call waits for it. 0 or
        -1. */
    int32_t loadDatabaseLibrary (bool& hasAnalysedTracks, bool direct, LoadProgressSink* progress = nullptr);
    /** The cache load itself: 0 or the first error. */
    int32_t loadTracks (bool& hasAnalysedTracks, LoadProgressSink* progress);
    void clearCaches();

    /** The cache array itself (not a copy), or null before the first load. */
    TrackRowArray* getAllTracks() noexcept { return tracks.get(); }
    int32_t getTrackCount();
    static bool findTrackIndex (const TrackRowArray* array, int32_t contentId, int& position);
    RowDataTrack* newTrackCopy (int32_t contentId) const;
    bool getTrackCopy (int32_t contentId, RowDataTrack& out) const;
    TrackRowArray* newAllTracksCopy() const;
    bool getTrackByFilePath (const juce::String& path, RowDataTrack& out) const;
    bool getTrackByHash (uint32_t hash, const juce::String& path, RowDataTrack& out) const;
    bool getFilePathOfTrack (const juce::String& path, int32_t& contentId);
    int32_t getAllAnalysisFilePaths (juce::StringArray& paths) const;
    void getDeviceTracksFromLibrary (int32_t libraryDbId, const juce::Array<int32_t>& contentIds,
                                     TrackRowArray& out) const;
    bool updateCachedTrack (const RowDataTrack& row);
    static void copyTrackFields (RowDataTrack& destination, const RowDataTrack& source);
    const juce::Array<int32_t>& getTracksToAnalyse() const noexcept { return tracksToAnalyse; }

    static uint32_t pathHash (const juce::String& path) { return (uint32_t) path.hashCode(); }
    void addHashIndex (uint32_t hash, int position);
    bool removeHashIndex (uint32_t hash, int position);
    void replaceHashIndex (uint32_t oldHash, uint32_t newHash, int position);
    int findTrackByHash (uint32_t hash, const juce::String& path) const;
    void rebuildHashIndex();

    void setTrackStatusWord (int32_t contentId, uint32_t value);
    int32_t clearStatusBit3OfAll();
    int32_t setStatusBit3 (int32_t contentId, bool on);
    void setTrackStatusBit5 (int32_t contentId, bool on);
    int32_t refreshTagListBits();
    int32_t refreshLinkHistoryBits();

    bool getAnalysisState (int32_t contentId, uint16_t& state, const RowDataTrack* hint = nullptr) const;
    static void packAnalysisState (const RowDataTrack& row, uint16_t& state);
    /** Library: writes the analysed byte and the content link and updates the cached row;
        returns the cached row, or null when the track is not cached. */
    RowDataTrack* setAnalysisState (int32_t contentId, uint16_t state, RowDataTrack* hint, bool force);

    uint32_t allocateCueId (bool low);
    void releaseCueId (uint32_t id);
    void registerUsedCueIds (const juce::Array<int32_t>& ids);
    const std::set<uint32_t>& getUsedLowCueIds() const noexcept { return usedLowCueIds; }
    const std::set<uint32_t>& getUsedHighCueIds() const noexcept { return usedHighCueIds; }
    void addCachedCue (int32_t contentId, const analyzer::CueRecord& cue);
    bool getCachedCues (int32_t contentId, juce::Array<analyzer::CueRecord>& out) const;
    bool findCachedCueIndex (uint32_t cueId, int& position) const;
    void removeCachedCue (uint32_t cueId);
    void removeCachedCuesOfTrack (int32_t contentId);

    // ---- My Tags ------------------------------------------------------------------------------
    /** 0 a fresh extension database was tied to the master and given the default My Tags; 1 it
        belongs to the master already; -1 mismatch or failure. */
    int32_t initDefaultMyTagsAndProperties();
    /** Fills the row's My Tag ids and text from the tags set on it; the number of tags, or -1. */
    int32_t loadMyTagsOfTrack (RowDataTrack& row, const TagRowArray& allItems);
    int32_t addNewMyTag (const juce::String& name, int32_t parentId);
    /** 1 when the row's ids or text changed, 0 when not, negative on failure. */
    int32_t refreshMyTagsOfTrack (RowDataTrack& row);
    int32_t refreshMyTagText (RowDataTrack& row);
    bool renameMyTag (int32_t tagId, const juce::String& name, TrackRowArray& changedRows);
    bool moveMyTag (int32_t tagId, int32_t newParentId, uint32_t newPosition, TrackRowArray& changedRows);
    bool deleteMyTag (int32_t tagId, TrackRowArray& changedRows);
    bool putMyTagOnTracks (int32_t tagId, const juce::Array<int>& contentIds);
    bool removeMyTagFromTracks (int32_t tagId, const juce::Array<int>& contentIds);
    int32_t getMyTagsOfTrack (const juce::Array<int>& contentIds, juce::Array<int>& tagIds);
    int32_t getMyTagItem (int32_t parentId, TagRowArray& rows);
    bool getMyTagData (int32_t tagId, ListDataPlaylist& row);
    /** The My Tag text of names: joined by " / ", a name appended while the text is at most 260
        characters long. */
    static juce::String joinMyTagNames (const juce::StringArray& names);

    // ---- browse settings ----------------------------------------------------------------------
    using SettingRowArray = juce::Array<ListDataCategory>;
    static constexpr int SETTING_CATEGORY = 1;
    static constexpr int SETTING_SORT = 2;
    static constexpr int SETTING_RIGHT_COLUMN = 3;
    /** Read the rows while both arrays of their kind are empty; the kind's rows. */
    SettingRowArray* initCategorySettings();
    SettingRowArray* initSortSettings();
    /** Kinds 1 and 2: the rows not in use, then the rows in use; kind 3: the right-column rows;
        a new array owned by the caller, null for another kind. */
    SettingRowArray* getCategoryRows (int kind) const;
    SettingRowArray* getRightColumnRows();
    SettingRowArray* moveCategory (int32_t menuItemId, int delta) { return moveCategoryOrSort (SETTING_CATEGORY, menuItemId, delta); }
    SettingRowArray* moveSort (int32_t menuItemId, int delta) { return moveCategoryOrSort (SETTING_SORT, menuItemId, delta); }
    SettingRowArray* enableCategory (int32_t menuItemId) { return enableCategoryOrSort (SETTING_CATEGORY, menuItemId); }
    SettingRowArray* enableSort (int32_t menuItemId) { return enableCategoryOrSort (SETTING_SORT, menuItemId); }
    SettingRowArray* moveCategoryOrSort (int kind, int32_t menuItemId, int delta);
    SettingRowArray* enableCategoryOrSort (int kind, int32_t menuItemId);
    int32_t selectRightColumn (int32_t menuItemId);
    int32_t getRightColumnId() const noexcept { return rightColumnId; }
    /** A new array of the colour rows (also when the read failed). */
    juce::OwnedArray<ListDataKeyColor>* getColorSetting();
    int32_t getDevicePropertyAndColors (juce::String& deviceName, uint8_t& colourId, juce::OwnedArray<ListDataKeyColor>& colours);
    int32_t setDeviceName (const juce::String& name);
    int32_t setDeviceBackgroundColor (uint8_t colour);
    void getDeviceCounts (int32_t& publicTracks, int32_t& allTracks);

    // ---- tracks -------------------------------------------------------------------------------
    /** The new content ID, 0 on failure. */
    int32_t addTracksToDatabase (RowDataTrack& row);
    /** Edit flags: three bytes saying which fields of the row to write. */
    struct EditFlags
    {
        uint8_t bytes[3] = { 0, 0, 0 };
    };
    int32_t modifyTrackInfo (const EditFlags& flags, RowDataTrack& row);
    int32_t deleteTracks (const RowDataTrack& row);
    int32_t modifyFolderPath (const RowDataTrack& row, const juce::String& newPath);
    int32_t setAnalysisFilePath (int32_t contentId, const juce::String& path);
    int32_t getFilePath (int32_t contentId, juce::String& path);
    int32_t modifyFileType (int32_t contentId, uint8_t fileType);
    int32_t modifyDeliveryControl (int32_t contentId, bool on);
    int32_t addPlayCounts (const juce::Array<int32_t>& contentIds, juce::Array<int32_t>& changedIds);
    int32_t modifyColorName (int32_t colourId, const juce::String& name);
    bool setModifiedFlag (int32_t contentId);
    /** Library: the cached row after all five writes succeeded, else null. */
    RowDataTrack* modifyAudioProperties (int32_t contentId, int32_t bpm, int32_t sampleRate, int32_t bitRate,
                                         int16_t bitDepth, int16_t length);
    RowDataTrack* modifyKeyName (int32_t contentId, const juce::String& keyName);
    int32_t modifyContentLink (int32_t contentId, int32_t word);
    int32_t setContentLinkBits (int32_t contentId);
    void setAnalysedBits (int32_t contentId);
    bool getContentLink (int32_t contentId);
    int32_t updateAnalysisOfTrack (int32_t contentId, const juce::String& analysisPath);
    int32_t updateDeviceTrackStamps (int32_t contentId, int32_t masterDbId, int32_t masterContentId);
    int32_t modifyDeviceAnalysed (int32_t contentId, uint8_t analysedByte);
    int32_t touchDeviceAnalysisAndCues (int32_t contentId, uint8_t analysedByte, const juce::String& analysisStamp,
                                        const juce::String& cueStamp);
    int32_t touchDeviceTrackInfo (int32_t contentId, const juce::String& stamp);
    bool getDeviceIdByMasterId (int32_t masterDbId, int32_t masterContentId, int32_t& deviceContentId);
    void getDeviceIdsByMasterIds (int32_t masterDbId, const juce::Array<int32_t>& masterContentIds,
                                  juce::Array<int32_t>& deviceContentIds);
    int32_t addImage (int32_t kind, int32_t contentId, int32_t& imageId, juce::String& path);
    int32_t deleteImage (int32_t kind, int32_t contentId, juce::String& path);
    int32_t getImageInfo (int32_t kind, int32_t id, juce::String& path);
    int32_t modifyImagePath (int32_t imageId, const juce::String& path);
    int32_t addDeviceImage (int32_t kind, int32_t contentId, juce::String& path);
    int32_t getAllImagePaths (juce::OwnedArray<ListDataCommon>& rows);
    int32_t compareTrackUpdated (const juce::String& value, int32_t contentId);
    int32_t compareAnalysisUpdated (const juce::String& value, int32_t contentId);
    int32_t compareCueUpdated (const juce::String& value, int32_t contentId);
    int32_t getUpdatedInfo (int32_t contentId, juce::String& trackInfo, juce::String& analysis, juce::String& cue);
    void touchTrackInfoUpdated (int32_t contentId);
    void touchAnalysisUpdated (int32_t contentId);
    void touchCueUpdated (int32_t contentId);

    // ---- cues ---------------------------------------------------------------------------------
    void setCue (int32_t contentId, analyzer::CueRecord& cue, bool& bitChanged, uint32_t& status);
    void deleteCue (int32_t contentId, uint32_t cueId, bool& bitChanged, uint32_t& status);
    int32_t setCueList (int32_t contentId, const juce::Array<analyzer::CueRecord>& oldCues,
                        juce::Array<analyzer::CueRecord> newCues);
    int32_t getCues (int32_t contentId, juce::Array<analyzer::CueRecord>& out);
    int32_t refreshHasCuesBit (int32_t contentId, bool& bitChanged, uint32_t& status);
    bool modifyCueComment (uint32_t cueId, const juce::String& comment);
    bool modifyCueColor (uint32_t cueId, uint8_t colour);
    int32_t getContentIdByCueId (uint32_t cueId);
    int32_t setActiveLoop (int32_t contentId, uint32_t cueId) { return switchActiveLoop (contentId, cueId, true); }
    int32_t resetActiveLoop (int32_t contentId, uint32_t cueId) { return switchActiveLoop (contentId, cueId, false); }
    /** Device: the track's status word after its cues were read, or 0. */
    uint32_t importCuesFromAnalysisFile (int32_t contentId);
    int32_t getCueInfoFromDatabase (uint32_t cueId, analyzer::CueRecord& cue);
    /** Kind 101 only: the new cue ID, or 0. */
    int32_t setHotCueBankListCue (int32_t listId, int32_t contentId, int32_t entryNo, const analyzer::CueRecord& cue);
    int32_t addTrackToHotCueBankList (int32_t listId, int32_t contentId, int32_t entryNo, const analyzer::CueRecord& cue);
    int32_t addTracksToHotCueBankList (int32_t listId, HotCueBankTrack& entry);
    int32_t deleteTrackFromHotCueBankList (int32_t listId, const HotCueBankTrack& entry);
    /** The entries of a hot cue bank list as new rows owned by the caller, or null. */
    juce::OwnedArray<HotCueBankTrack>* getHotCueBankListCues (int32_t listId);

    // ---- lists --------------------------------------------------------------------------------
    static constexpr int DEVICE_PLAYLIST_LIMIT = 1000;
    static constexpr int TAG_LIST_LIMIT = 100;
    /** Kind 2 (playlist tree) or 4 (hot cue bank list tree); the new list ID, 0 on failure. */
    int32_t addList (int kind, uint8_t attribute, const juce::String& name, int32_t parentId, int32_t position);
    int32_t addPlaylist (int32_t parentId, uint8_t attribute, const juce::String& name);
    int32_t moveList (int kind, int32_t listId, int32_t newParentId, int32_t position);
    int32_t addTracksToList (int kind, const juce::Array<int32_t>& contentIds, int32_t listId, bool& truncated);
    int32_t deleteTracksFromList (int kind, const juce::Array<int32_t>& positions, juce::Array<int32_t>& removed,
                                  int32_t listId);
    int32_t deleteList (int kind, int32_t listId, ListRowArray* deletedRows, juce::Array<int32_t>* removedContentIds);
    int32_t getPlaylistTracks (int32_t playlistId, juce::Array<int32_t>& contentIds);
    /** Copies of the cached rows of the playlist's tracks in list order, or null on failure. */
    TrackRowArray* getPlaylistTrackRows (int32_t playlistId);
    /** Copies of the cached rows of the tag list in list order. */
    TrackRowArray* getTagListTracks();
    ListRowArray* getPlaylistItems (int32_t parentId);
    /** A smart playlist's matching tracks, or the tracks of every plain playlist below a folder,
        as copies of the cached rows: -1 without cache, else 0 or the first error. */
    int32_t getTrackIdsOfList (const ListDataPlaylist& list, TrackRowArray& out);
    int32_t getSmartPlaylistTrackIds (int32_t smartPlaylistId, juce::Array<int32_t>& ids);
    /** New rows of the tracks that meet the smart playlist, or null when none does. */
    TrackRowArray* getSmartPlaylistRows (int32_t smartPlaylistId);

    int32_t renameList (int kind, int32_t listId, const juce::String& name);
    int32_t renumberListOrder (int kind, const juce::Array<int32_t>& orderedIds, int32_t parentId);
    int32_t renumberListChildren (int kind, const juce::Array<int32_t>& orderedIds, int32_t parentId);
    /** The caller's array is emptied and gets the child rows of kind 2, 4 or 5; 0 or -1. */
    int32_t getListItems (int kind, int32_t parentId, ListRowArray& out);
    ListRowArray* getHotCueBankListItems (int32_t parentId);
    ListRowArray* getHistoryItems (int32_t parentId);

    int32_t getListChildren (int kind, int32_t listId, ListRowArray& out);
    int32_t getListData (int kind, int32_t listId, ListDataPlaylist& row);
    int32_t getPlaylistData (int32_t playlistId, ListDataPlaylist& row);
    /** The ID of the child list of that name (0 when none), with its attribute and SEQ. */
    int32_t existsListName (int kind, int32_t parentId, const juce::String& name, uint8_t& attribute, int32_t& seq);
    bool existsInAnyOfLists (int32_t contentId);
    int32_t getBelongPlaylists (int32_t contentId, juce::Array<int32_t>& playlistIds);
    int32_t getTableRowCount (int kind);
    int32_t getSmartPlaylistCount();
    void getDatabaseSummary (int32_t& dbId, int32_t& trackCount, int32_t& listCount);
    int32_t renewModifiedPlaylistIds (int32_t playlistId);
    int32_t deleteAllTracksFromPlaylist (const juce::Array<int32_t>& playlistIds, juce::Array<int32_t>& removed);
    int32_t renumberListTracks (int kind, const juce::Array<int32_t>& orderedIds, int32_t listId);
    int32_t removeTracksFromTagList (const juce::Array<int32_t>& contentIds);
    int32_t getHotCueBankListTracks (int32_t listId, juce::Array<int32_t>& contentIds, juce::Array<int32_t>& cueIds,
                                     juce::Array<int32_t>& trackNumbers);
    /** Library: for each playlist holding the track, the lists from the root down to it. */
    int32_t getPlaylistsContainingTrack (int32_t contentId, juce::OwnedArray<ListRowArray>& paths);

    // ---- histories ----------------------------------------------------------------------------
    static constexpr int HISTORY_LIMIT = 1000;
    /** The year and month folders of a date, made when missing: 0, or -1. */
    int32_t addHistoryList (juce::Time date, int32_t& yearFolderId, int32_t& monthFolderId);
    int32_t addNewHistory (const juce::String& name, int8_t attribute, int32_t parentId, int64_t time);
    int32_t addTrackToHistory (int32_t historyId, const juce::Array<int>& contentIds);
    /** Action 1 adds the track to the day's link history, 2 takes the in-memory list over. */
    int32_t addLinkHistoryTrack (int32_t contentId, int action, bool& playCountsChanged);
    int32_t limitHistoryCount();
    int32_t getAllHistoryItems();
    TrackRowArray* getHistoryTracks (int32_t historyId);
    /** Library: the histories that hold the track, oldest first, each with up to two folders
        above it (folders first). */
    int32_t getHistoryItemInfo (int32_t contentId, juce::OwnedArray<ListRowArray>& paths);
    void emptyDeviceHistory();

    // ---- related tracks -----------------------------------------------------------------------
    /** Library: the cached tracks that match the subject by the criteria, closest first. */
    bool selectTracksByFilter (const RowDataTrack& subject, const RelatedTrackCriteria& criteria, TrackRowArray& out);
    bool getLikeTracks (int32_t contentId, TrackRowArray& out);
    bool getHistoryTracksAsRows (int32_t contentId, TrackRowArray& out);
    bool getTrackRelations (int32_t contentIdA, int32_t contentIdB);
    bool setTrackRelations (int32_t contentId, const juce::Array<int>& others, bool add);
    void getAllAlbumNames (juce::StringArray& names);
    void getAllArtistNames (juce::StringArray& names);
    void getAllGenreNames (juce::StringArray& names);

private:
    int32_t openLibrary();
    void openDeviceDatabase();
    void createDatabaseTables();
    int32_t restoreFromBackup (int attempt, int failedAttempt, int32_t errorCode);
    /** Moves a file over its target (the target deleted first); a failed move leaves both. */
    static bool moveOver (const juce::File& from, const juce::File& to);
    static bool copyOver (const juce::File& from, const juce::File& to);
    int64_t freeBytes (const juce::File& onVolume) const;
    RowDataTrack* cachedRow (int32_t contentId) const;
    juce::Array<RowDataTrack*> cacheView() const;
    int32_t switchActiveLoop (int32_t contentId, uint32_t cueId, bool on);
    void setStatusBit0 (int32_t contentId, bool on, bool& bitChanged, uint32_t& status);
    bool readAllMyTagItems (TagRowArray& items);
    void readSettings (int kind);
    void buildMyTags (const RowDataTrack& row, const TagRowArray& items, const juce::Array<int>& onTrack,
                      juce::Array<int32_t>& ids, juce::String& text) const;

    ControllerServices services;
    bool opened = false;
    int32_t mode = MODE_LIBRARY;
    int32_t deviceHandle = 0;
    juce::String folder;
    juce::String databasePath;
    juce::String driveRoot;
    juce::String vantormFolder;
    bool hiddenFolder = false;
    int32_t databaseId = 0;
    int32_t linkHistoryId = 0;
    bool changed = false;
    bool deviceHasHistory = false;
    std::unique_ptr<TrackRowArray> tracks;
    std::multimap<uint32_t, int> pathHashIndex;
    juce::Array<int32_t> tracksToAnalyse;
    juce::String extensionPath;
    std::set<uint32_t> usedLowCueIds;
    std::set<uint32_t> usedHighCueIds;
    juce::Array<CachedCue> cueCache;
    SettingRowArray categoriesInUse, categoriesNotInUse, sortsInUse, sortsNotInUse, rightColumns;
    int32_t rightColumnId = 0;
    int32_t openResult = 0;
};
}
