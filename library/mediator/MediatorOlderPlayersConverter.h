#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

/*  MediatorOlderPlayersConverter.h: what the mediator needs of the conversion library that
    builds the older players' DBH files from a device's export database and reads playlists
    edited on those players back into it.

    The library runs its converter and its read-back on a thread of its own; it reports through
    a callback that the mediator's worker threads implement. It holds the callback only between
    creating and deleting a converter (or read-back), and every object it hands out goes back to
    it through the matching Delete call.

    Until the library is built, the mediator's default instance answers every call with a
    failure and says so in the "analysis" log and on the debugger output.  */
namespace db
{
class DatabaseMediator;

/** What a converter reports while it works; called on the converter's own thread. */
class DbhConvCallback
{
public:
    virtual ~DbhConvCallback() = default;
    /** Conversion error kinds: 1 too many tracks, 2 unsupported tracks in playlists, 3 too many
        albums, 4 too many artists, 5 writing to the device failed. */
    virtual void onFailed (int32_t code) = 0;
    /** 0 to 100. */
    virtual void onProgress (int32_t percent) = 0;
};

/** What a read-back reports while it works; called on the read-back's own thread. */
class DbhSyncCallback
{
public:
    virtual ~DbhSyncCallback() = default;
    virtual void onFailed() = 0;
    /** 0 to 100. */
    virtual void onProgress (int32_t percent) = 0;
};

/** One conversion of one model. */
class DbhConv
{
public:
    virtual ~DbhConv() = default;
    /** Starts the conversion thread on the device's export database; false when it cannot start. */
    virtual bool start (const juce::String& exportDatabasePath) = 0;
    /** True while the conversion thread works. */
    virtual bool isRunning() = 0;
    /** Stops the thread and waits for it. */
    virtual void stop() = 0;
};

/** One read-back of playlists edited on an older player. */
class DbhSync
{
public:
    virtual ~DbhSync() = default;
    /** Starts the read-back on the device's export database; false when it cannot start. */
    virtual bool start (const juce::String& exportDatabasePath) = 0;
    /** True while the read-back thread works. */
    virtual bool isRunning() = 0;
    virtual void stop() = 0;
};

/** The conversion library's entry points. Any thread; the checks read the device's volume. */
class MediatorOlderPlayersConverter
{
public:
    virtual ~MediatorOlderPlayersConverter() = default;

    /** True when the DBH files of the model (0 or 1) on the volume of the export database must
        be built again. */
    virtual bool CheckDbhFiles (const juce::String& exportDatabasePath, int32_t model) = 0;
    /** True when the playlist DBH file on that volume was edited on an older player. */
    virtual bool CheckEditedDbh (const juce::String& exportDatabasePath) = 0;

    /** A new converter for the model (0 or 1) that reports to callback, or null. */
    virtual DbhConv* GetDbhConv (DbhConvCallback& callback, int32_t model) = 0;
    virtual void DeleteDbhConv (DbhConv* converter) = 0;
    /** A new read-back that reports to callback, or null. */
    virtual DbhSync* GetDbhSync (DbhSyncCallback& callback) = 0;
    /** Stops the read-back (waiting up to 10000 ms) and deletes it. */
    virtual void DeleteDbhSync (DbhSync* sync) = 0;
};

/** The instance used while the conversion library is not available: every check answers
    false, nothing can be created, and each call writes "<call>: the older-player library is
    not available" to the "analysis" log and the debugger output. */
std::unique_ptr<MediatorOlderPlayersConverter> makeUnavailableOlderPlayersConverter (DatabaseMediator& mediator);
}
