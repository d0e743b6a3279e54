#pragma once
#include <juce_core/juce_core.h>

#include "app/core/CommonMessage.h"

#include <atomic>
#include <cstdint>
#include <memory>

/*  MediatorDevicesMobile.h: how the mediator reaches the mobile device's files over the link.

    The mediator hands each file request (send, fetch, delete) to a MobileTransferLink and
    waits, on the requesting thread, for the link thread to report the outcome through the
    mediator's transfer completions. The link in the running program is the deck-mesh
    listener; tests hand in a fake peer.

    The state a transfer works on (the mirror folder and whether the device is still
    connected) is a MobileSession held by shared ownership: a disconnect only marks the session
    closed and lets go of it, so a transfer that ends after the disconnect still works on a
    live object and finds it closed.  */
namespace db
{
class DatabaseMediator;

/** The request actions of a file transfer. */
enum MobileTransferAction : int32_t { MOBILE_SEND = 0, MOBILE_FETCH = 1, MOBILE_DELETE = 2 };

/** Where the mediator's file requests go. Each request returns at once; its outcome arrives
    later through DatabaseMediator::notifyFileTransferResult (delete),
    notifyFileTransferResultWithInfo (fetch, with the file's bytes) or
    notifyFileTransferResultForFile (send). Any thread. */
class MobileTransferLink
{
public:
    virtual ~MobileTransferLink() = default;

    /** True when requests can be handed over now (the link is up). */
    virtual bool isAvailable() = 0;
    /** Whether the link's selected detected device is free (it then plays fewer file types). */
    virtual bool isSelectedDeviceFree() = 0;
    /** Queues a send of localPath to devicePath; false when the link refused it. */
    virtual bool sendFile (const juce::String& localPath, const juce::String& devicePath) = 0;
    /** Queues a fetch of devicePath; false when the link refused it. */
    virtual bool fetchFile (const juce::String& devicePath) = 0;
    /** Queues a deletion of devicePath; false when the link refused it. */
    virtual bool deleteFile (const juce::String& devicePath) = 0;
    /** The name the link shows for its selected detected device; empty when unknown. */
    virtual juce::String getSelectedDeviceName() { return {}; }
    /** Total and free bytes of the mobile device; false when the link does not know them. */
    virtual bool getDeviceSpace (int64_t& totalBytes, int64_t& freeBytes)
    {
        juce::ignoreUnused (totalBytes, freeBytes);
        return false;
    }
};

/** The file request as the deck-mesh listener receives it: kind 5, id 11, the action and value
    0; the paths travel in the message (send: local path, device path; fetch and delete: the
    device path). The listener handles it on the requesting thread and must not keep it. */
class MobileTransferRequest : public common::CommonMessage
{
public:
    static constexpr int32_t KIND = 5;
    static constexpr int32_t ID = 11;

    MobileTransferRequest (int32_t action, juce::StringArray paths) noexcept
        : common::CommonMessage (KIND, ID, action, 0), payload (std::move (paths)) {}

    const juce::StringArray& getPaths() const noexcept { return payload; }

private:
    juce::StringArray payload;
};

/** The running program's link: each request goes as a MobileTransferRequest to the mediator's
    deck-mesh listener; available while that listener is set. */
std::shared_ptr<MobileTransferLink> makeDeckMeshTransferLink (DatabaseMediator& mediator);

/** One connection of the mobile device: its mirror folder and whether it is still connected.
    Guarded by its own lock, taken after the device and transfer locks and never held while
    waiting for the link. */
struct MobileSession
{
    explicit MobileSession (const juce::String& mirrorFolder) : mirror (mirrorFolder) {}

    const juce::String mirror;
    std::atomic<bool> connected { true };
    /** Held around writes into the mirror and around its deletion at disconnect. */
    juce::CriticalSection lock;
};
}
