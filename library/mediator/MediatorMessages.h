#pragma once
#include <juce_core/juce_core.h>

#include "app/core/CommonMessage.h"
#include "library/model/RowDataTrack.h"

#include <atomic>
#include <cstdint>
#include <memory>

/*  MediatorMessages.h: what crosses the library mediator's boundary.

    Notifications go outward as db::DBCommonMessage to the user-interface receivers that
    registered with the mediator; commands go inward as db::DBCommandCommon objects wrapped in a
    common::CommonMessage of kind 100 on the mediator's own queue, served by its "Database"
    thread.

    A notification's attached data (a text, an array, a preview block) is held by the message
    through a shared pointer that carries its own deleter: the receiver reads it while handling
    the message, and it is freed with the message whether or not the message is ever
    delivered. */
namespace db
{
/** Notification commands and the sub-codes of command 1. */
namespace notify
{
    enum Command : int32_t
    {
        DATA_CHANGED = 1,
        DEVICE_ADDED = 2,
        DEVICE_REMOVED = 3,
        DEVICE_LOADED = 4,
        EXPORT_CREATED = 5,
        EXPORT_ENDED = 6,
        DEVICE_TRACKS_WRITTEN = 7,
        DEVICE_NO_SPACE = 8,
        EXPORT_FAILED = 9,
        DEVICE_TRACKS_TO_DELETE = 10,
        DATABASE_REINITIALISED = 12,
        ARTWORK_WRITTEN = 13
    };

    enum DataChange : int32_t
    {
        ANALYSIS_PROGRESS = 10,
        ANALYSIS_QUEUE_LENGTH = 11,
        TRACK_STATUS = 12,
        TRACK_ADDED = 13,
        LIST_CONTENTS = 14,
        LIST_TREE = 15,
        FOLDER_TAGS_READ = 16,
        TRACK_CUES = 17,
        TRACK_RELATION = 18,
        TRACKS_REMOVED = 19,
        DEVICE_REMOVING = 20,
        LIBRARY_BACKUP = 21,
        HISTORIES = 25
    };

    /** Refresh codes for the deck-mesh listener. */
    enum Refresh : int32_t { REFRESH_CUES = 27, REFRESH_LISTS = 28 };
}

/** The arguments of one notification. A pointer argument travels in `payload` whatever its
    place in the command's table, and the receiver reads it as the type the command
    documents; numbers travel in the other fields. */
struct Notification
{
    Notification (int32_t c = 0, int32_t p1 = 0, int32_t p2 = 0, int64_t d = 0, int32_t v = 0, int32_t x = 0) noexcept
        : command (c), param1 (p1), param2 (p2), data (d), value (v), extra (x) {}

    int32_t command = 0;
    int32_t param1 = 0;
    int32_t param2 = 0;
    int64_t data = 0;
    int32_t value = 0;
    int32_t extra = 0;
    std::shared_ptr<void> payload;
    std::shared_ptr<juce::String> text;
};

/** One notification of the library mediator (kind 5): the command is the message's id, the
    first argument its action, the second its value. */
class DBCommonMessage : public common::CommonMessage
{
public:
    static constexpr int32_t KIND = 5;

    explicit DBCommonMessage (Notification n);

    const Notification& getNotification() const noexcept { return note; }
    int32_t getCommandCode() const noexcept { return note.command; }
    int32_t getParam1() const noexcept { return note.param1; }
    int32_t getParam2() const noexcept { return note.param2; }

    /** The payload as the type the command documents, or null. */
    template <typename T>
    T* payloadAs() const noexcept { return static_cast<T*> (note.payload.get()); }
    const juce::String* getText() const noexcept { return note.text.get(); }
    /** The added or replaced track of (1, 13), or null. */
    const RowDataTrack* getTrack() const noexcept { return payloadAs<RowDataTrack>(); }

private:
    Notification note;

    JUCE_DECLARE_NON_COPYABLE (DBCommonMessage)
};

/** Makes a notification payload that frees itself with the message. */
template <typename T, typename... Args>
std::shared_ptr<void> makePayload (Args&&... args)
{
    return std::static_pointer_cast<void> (std::make_shared<T> (std::forward<Args> (args)...));
}

class DbBackGroundProcess;

/** Base of the commands served by the "Database" thread. Each command takes the next number
    of the mediator's command counter when it is built. */
class DBCommandCommon
{
public:
    enum Kind : int32_t { DEVICE_CHANGE = 1, ANALYZE = 2, EXPORT = 4 };

    virtual ~DBCommandCommon() = default;

    int32_t getKind() const noexcept { return kind; }
    uint32_t getNumber() const noexcept { return number; }
    DbBackGroundProcess* getProcess() const noexcept { return process; }

protected:
    DBCommandCommon (int32_t commandKind, std::atomic<uint32_t>& counter, DbBackGroundProcess* backgroundProcess = nullptr) noexcept
        : kind (commandKind), number (counter.fetch_add (1)), process (backgroundProcess) {}

private:
    int32_t kind;
    uint32_t number;
    DbBackGroundProcess* process;

    JUCE_DECLARE_NON_COPYABLE (DBCommandCommon)
};

/** Rescans the drives for device libraries. */
class DBCommandDeviceChange : public DBCommandCommon
{
public:
    explicit DBCommandDeviceChange (std::atomic<uint32_t>& counter) noexcept : DBCommandCommon (DEVICE_CHANGE, counter) {}
};

/** Runs the analysis queue. mode: 0 as the settings say, 1 constant tempo, 2 variable tempo. */
class DBCommandAnalyze : public DBCommandCommon
{
public:
    explicit DBCommandAnalyze (std::atomic<uint32_t>& counter) noexcept : DBCommandCommon (ANALYZE, counter) {}
    int32_t mode = 0;
};

/** Finishes a device export: export log and result notification. */
class DBCommandExport : public DBCommandCommon
{
public:
    DBCommandExport (std::atomic<uint32_t>& counter, DbBackGroundProcess* process) noexcept
        : DBCommandCommon (EXPORT, counter, process) {}
};

/** The common::CommonMessage kind that carries a command to the "Database" thread. */
constexpr int32_t COMMAND_MESSAGE_KIND = 100;
/** The common::CommonMessage kind that ends the "Database" thread. */
constexpr int32_t STOP_MESSAGE_KIND = 1;

/** The queue message that carries one command; it owns the command. */
class DBCommandMessage : public common::CommonMessage
{
public:
    explicit DBCommandMessage (std::unique_ptr<DBCommandCommon> c) noexcept
        : common::CommonMessage (COMMAND_MESSAGE_KIND, 0, 0, 0), command (std::move (c)) {}
    DBCommandCommon* getCommandObject() const noexcept { return command.get(); }

private:
    std::unique_ptr<DBCommandCommon> command;
};
}
