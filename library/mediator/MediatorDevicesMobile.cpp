/*
 * Connects a mobile device by writing the database it sent into a mirror folder under the database
 * folder and opening a device controller on that copy. It then carries send, fetch and delete
 * requests to the device through a replaceable MobileTransferLink, and the calling thread waits
 * for each outcome. The session and the link are shared pointers read under stateLock, so each
 * request keeps its own references while a disconnect clears the members. Every request first
 * checks the device path: it must lie in the device folders, or be an audio file for a fetch, and
 * its mirror copy must stay inside the mirror. closeMobileDevice clears the session's connected
 * flag, wakes any waiting request, and deletes the mirror under the session lock, so a fetch that
 * finishes afterwards writes nothing.
 */
#include "library/mediator/MediatorDevicesMobile.h"

#include "app/core/Logging.h"
#include "library/mediator/MediatorDevices.h"
#include "platform/ResolvedPath.h"

namespace db
{
namespace
{
// The mirror keeps each device file at the same relative place, so this file's local copy is the
// mirror path followed by this same path, as sendMobileMySettingFile builds it.
constexpr const char* MY_SETTING_DEVICE_PATH = "/VANTORM/MYSETTING.DAT";
// connectMobileDevice writes the received database to export.tdb at the mirror root, and
// sendMobileExportDatabase sends that file back to this device path.
constexpr const char* EXPORT_DATABASE_DEVICE_PATH = "/VANTORM/tunevault/export.tdb";

/** The default link: the request goes to the deck-mesh listener's handler on the calling
    thread, which queues it for the link thread. */
class DeckMeshTransferLink : public MobileTransferLink
{
public:
    explicit DeckMeshTransferLink (DatabaseMediator& m) : mediator (m) {}

    // hand() checks the listener again when a request is handed over, so a request made without a
    // listener fails there as well.
    bool isAvailable() override { return mediator.getDeckMeshListener() != nullptr; }

    bool isSelectedDeviceFree() override
    {
        const auto& ask = mediator.getServices().controllerServices.linkedDeviceFree;
        // An unset linkedDeviceFree service counts as not free, so hasAudioExtension then accepts
        // every audio kind.
        return ask ? ask() : false;
    }

    bool sendFile (const juce::String& localPath, const juce::String& devicePath) override
    {
        return hand (MOBILE_SEND, juce::StringArray (localPath, devicePath));
    }
    bool fetchFile (const juce::String& devicePath) override { return hand (MOBILE_FETCH, juce::StringArray (devicePath)); }
    bool deleteFile (const juce::String& devicePath) override { return hand (MOBILE_DELETE, juce::StringArray (devicePath)); }

private:
    // Returns true as soon as the listener has taken the request; the outcome arrives later
    // through the mediator's transfer completions, which runTransfer waits for.
    bool hand (int32_t action, juce::StringArray paths)
    {
        auto* listener = mediator.getDeckMeshListener();
        if (listener == nullptr)
            return false;
        // The request lives on this stack frame, so the listener must finish with it inside
        // handleCommonMessage.
        const MobileTransferRequest request (action, std::move (paths));
        listener->handleCommonMessage (request);
        return true;
    }

    DatabaseMediator& mediator;
};

/** The component-wise prefix test of device paths, without case ("/VANTORM", "/Contents"). */
bool hasFolderPrefix (const juce::String& path, const char* folder)
{
    const juce::String f (folder);
    if (! path.startsWithIgnoreCase (f))
        return false;
    // For "/VANTORM" the path "/vantorm/a" passes, "/VANTORM" alone passes, and "/VANTORMX" fails
    // because the character after the prefix is 'X', not '/'.
    return path.length() == f.length() || path[f.length()] == '/';
}

bool inDeviceFolders (const juce::String& path)
{
    return hasFolderPrefix (path, "/VANTORM") || hasFolderPrefix (path, "/Contents");
}

// The suffix is matched without regard to case, so "/a/B.MP3" matches. A free device accepts only
// mp3, mp4 and m4a; any other device also accepts wav, aif and aiff.
bool hasAudioExtension (const juce::String& path, bool deviceFree)
{
    static const char* const freeKinds[] = { ".mp3", ".mp4", ".m4a" };
    static const char* const allKinds[] = { ".wav", ".aif", ".aiff", ".mp3", ".mp4", ".m4a" };
    if (deviceFree)
    {
        for (auto* e : freeKinds)
            if (path.endsWithIgnoreCase (e))
                return true;
        return false;
    }
    for (auto* e : allKinds)
        if (path.endsWithIgnoreCase (e))
            return true;
    return false;
}

/** The mirror copy of a device path, or empty when the path would leave the mirror (".." or
    "." parts, a NUL, a link inside the mirror that points elsewhere) or is not absolute. */
juce::String mirrorCopyOf (const juce::String& mirror, const juce::String& devicePath)
{
    // Backslashes become slashes, so "\VANTORM\x" is tested as "/VANTORM/x".
    const auto path = devicePath.replace ("\\", "/");
    const auto local = mirror + path;
    if (! juce::File::isAbsolutePath (local) || ! isPlainDevicePath (path))
        return {};
    const auto resolvedMirror = juce::String (platform::resolveExistingPath (mirror.toStdString()));
    const auto resolvedLocal = juce::String (platform::resolveExistingPath (local.toStdString()));
    // A path that cannot be resolved counts as leaving the mirror.
    if (resolvedMirror.isEmpty() || resolvedLocal.isEmpty())
        return {};
    // The trailing "/" keeps a sibling folder such as "<mirror>2" from passing and turns away the
    // mirror itself. The unresolved path is what gets returned, so callers write to the path
    // exactly as built.
    if (! resolvedLocal.startsWith (resolvedMirror + "/"))
        return {};
    return local;
}
}

std::shared_ptr<MobileTransferLink> makeDeckMeshTransferLink (DatabaseMediator& mediator)
{
    return std::make_shared<DeckMeshTransferLink> (mediator);
}

// ---- state -------------------------------------------------------------------------------------

juce::String MediatorDevices::getMobileMirrorPath() const
{
    // This folder is wiped and recreated at each connect and deleted at each disconnect.
    return mediator.getDatabaseFolderPath() + "/Temp";
}

std::shared_ptr<MobileSession> MediatorDevices::currentSession() const
{
    // The caller gets its own reference, so the session stays alive after a disconnect resets the
    // member.
    const juce::ScopedLock sl (stateLock);
    return session;
}

std::shared_ptr<MobileTransferLink> MediatorDevices::currentLink() const
{
    const juce::ScopedLock sl (stateLock);
    return link;
}

// Requests already running keep using the link they took before it was replaced.
void MediatorDevices::setMobileTransferLink (std::shared_ptr<MobileTransferLink> newLink)
{
    const juce::ScopedLock sl (stateLock);
    link = std::move (newLink);
}

bool MediatorDevices::isMobileConnected() const
{
    return currentSession() != nullptr;
}

// ---- connect and disconnect --------------------------------------------------------------------

void MediatorDevices::connectMobileDevice (const void* data, int32_t size)
{
    const auto mirror = getMobileMirrorPath();
    // The folder gets wiped below, so a mirror path that is not absolute is never touched.
    if (! juce::File::isAbsolutePath (mirror))
        return;
    // An empty database leaves any earlier session in place.
    if (data == nullptr || size <= 0)
    {
        debugPrintf ("connectMobileDevice: no database received, nothing is connected\n");
        return;
    }
    // An earlier connection that was never closed is closed first: its controller holds the
    // mirror's database open.
    if (currentSession() != nullptr)
        closeMobileDevice (false);

    const juce::File folder (mirror);
    // Wiping the folder drops every file copied during an earlier connection, so fetchMobileFile
    // cannot take an old copy as current.
    folder.deleteRecursively();
    folder.createDirectory();
    folder.getChildFile ("export.tdb").replaceWithData (data, (size_t) size);

    auto controller = std::make_unique<tunevaultDBController> (tunevaultDBController::MODE_DEVICE, mirror, mirror + "/VANTORM",
                                                               false, DatabaseMediator::MOBILE_DEVICE_HANDLE,
                                                               mediator.getServices().controllerServices);
    // Reported as the last field of DEVICE_ADDED: 1 when the controller returned its tracks, 0
    // otherwise.
    const bool cacheLoaded = controller->getAllTracks() != nullptr;
    // The controller is installed before the session is published, so isMobileConnected turns true
    // only after the controller is set.
    mediator.setMobileController (std::move (controller));
    {
        const juce::ScopedLock sl (stateLock);
        session = std::make_shared<MobileSession> (mirror);
    }
    mediator.notifyUi ({ notify::DEVICE_ADDED, DatabaseMediator::MOBILE_DEVICE_HANDLE, SCAN_MOBILE, 0, cacheLoaded ? 1 : 0 });
}

void MediatorDevices::disconnectMobileDevice()
{
    closeMobileDevice (false);
}

void MediatorDevices::forceDisconnectMobileDevice()
{
    closeMobileDevice (true);
}

void MediatorDevices::closeMobileDevice (bool force)
{
    std::shared_ptr<MobileSession> closing;
    {
        const juce::ScopedLock sl (stateLock);
        closing = std::move (session);
        session.reset();
        // The flag is cleared before the wake below, so runTransfer's check after its wait sees
        // false and does not copy any data.
        if (closing != nullptr)
            closing->connected = false;
    }
    // The waiting request (if any) ends with false now; a completion that comes later finds
    // the session closed and writes nothing.
    mediator.notifyFileTransferResult ({}, false);
    // Without a session, only a forced close goes on to remove the device from the UI, drop its
    // lists, clear the controller and delete the current mirror path.
    if (closing == nullptr && ! force)
        return;

    mediator.notifyUi ({ notify::DEVICE_REMOVED, DatabaseMediator::MOBILE_DEVICE_HANDLE });
    mediator.dropListViewsOfSource (2, DatabaseMediator::MOBILE_DEVICE_HANDLE);
    // Under the device lock: whoever still uses the controller finishes first. A request that
    // held the lock while waiting for the link was woken above.
    mediator.setMobileController (nullptr);

    // A closed session deletes the mirror it was created with, even if the database folder has
    // changed since.
    const auto mirror = closing != nullptr ? closing->mirror : getMobileMirrorPath();
    if (! juce::File::isAbsolutePath (mirror))
        return;
    if (closing != nullptr)
    {
        // fetchMobileFile writes under this same lock after checking connected, which is already
        // false here, so no write can land in a mirror that has been deleted.
        const juce::ScopedLock sl (closing->lock);
        juce::File (mirror).deleteRecursively();
    }
    else
        juce::File (mirror).deleteRecursively();
}

// ---- requests ----------------------------------------------------------------------------------

bool MediatorDevices::runTransfer (MobileSession& s, MobileTransferLink& l, int32_t action, const juce::String& localPath,
                                   const juce::String& devicePath, juce::MemoryBlock* data)
{
    // Only one request runs at a time, because the mediator has a single awaited transfer and a
    // single received-data slot.
    const juce::ScopedLock tl (mediator.getTransferLock());
    mediator.setAwaitedTransfer (devicePath);
    // Checked after the event was reset: a disconnect from now on wakes the wait below.
    if (! s.connected)
        return false;
    bool handed = false;
    // An unknown action is never handed over, so the request returns false without waiting.
    switch (action)
    {
        case MOBILE_SEND: handed = l.sendFile (localPath, devicePath); break;
        case MOBILE_FETCH: handed = l.fetchFile (devicePath); break;
        case MOBILE_DELETE: handed = l.deleteFile (devicePath); break;
        default: break;
    }
    if (! handed)
        return false;
    // The timeout is read once, so the log reports the exact value that was waited for.
    const int timeout = transferTimeoutMs.load();
    const bool ok = mediator.waitForTransfer (timeout);
    if (! s.connected)
        return false;
    if (! ok)
    {
        debugPrintf ("mobile file request (%d) for %s failed or got no answer within %d ms\n", (int) action,
                     devicePath.toRawUTF8(), timeout);
        return false;
    }
    if (data != nullptr)
        *data = mediator.getReceivedTransferInfo();
    return true;
}

bool MediatorDevices::fetchMobileFile (const juce::String& devicePath)
{
    auto s = currentSession();
    auto l = currentLink();
    if (s == nullptr || l == nullptr || ! l->isAvailable() || devicePath.isEmpty())
        return false;
    const bool deviceFree = l->isSelectedDeviceFree();
    // A path inside the device folders passes whatever its extension; any other path must be
    // audio. For example, "/Music/a.wav" passes only when the device is not free.
    if (! inDeviceFolders (devicePath) && ! hasAudioExtension (devicePath, deviceFree))
        return false;
    const auto path = devicePath.replace ("\\", "/");
    const auto local = mirrorCopyOf (s->mirror, path);
    if (local.isEmpty())
        return false;
    // While a mirror copy exists, the device is not asked again.
    if (juce::File (local).existsAsFile())
        return true;

    juce::MemoryBlock data;
    // An empty answer counts as a failure, so an empty device file is never mirrored.
    if (! runTransfer (*s, *l, MOBILE_FETCH, {}, path, &data) || data.isEmpty())
        return false;

    const juce::ScopedLock sl (s->lock);
    // Checked under the session lock, so a disconnect's deletion of the mirror happens either
    // entirely before or entirely after this write.
    if (! s->connected)
        return false;
    const juce::File file (local);
    // At connect the mirror holds only export.tdb, so subfolders are created on first use.
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data.getData(), data.getSize());
    return true;
}

bool MediatorDevices::deleteMobileFile (const juce::String& devicePath)
{
    auto s = currentSession();
    auto l = currentLink();
    // Deletion has no audio exception: the path must lie in the device folders. Any mirror copy
    // stays in place.
    if (s == nullptr || l == nullptr || ! l->isAvailable() || devicePath.isEmpty() || ! inDeviceFolders (devicePath))
        return false;
    const auto path = devicePath.replace ("\\", "/");
    // The mirror copy only proves that the path stays inside the mirror; no file is touched here.
    if (mirrorCopyOf (s->mirror, path).isEmpty())
        return false;
    return runTransfer (*s, *l, MOBILE_DELETE, {}, path, nullptr);
}

bool MediatorDevices::sendFileToMobileDevice (const juce::String& localPath, const juce::String& devicePath)
{
    auto s = currentSession();
    auto l = currentLink();
    if (s == nullptr || l == nullptr || ! l->isAvailable())
        return false;
    if (! juce::File::isAbsolutePath (localPath) || ! juce::File (localPath).existsAsFile())
        return false;
    if (devicePath.isEmpty() || ! inDeviceFolders (devicePath))
        return false;
    const auto path = devicePath.replace ("\\", "/");
    // The device path goes through the same mirror check as fetch and delete, although nothing is
    // written locally.
    if (mirrorCopyOf (s->mirror, path).isEmpty())
        return false;
    return runTransfer (*s, *l, MOBILE_SEND, localPath, path, nullptr);
}

bool MediatorDevices::fetchMobileMySettingFile()
{
    return isMobileConnected() && fetchMobileFile (MY_SETTING_DEVICE_PATH);
}

bool MediatorDevices::sendMobileMySettingFile()
{
    // The mirror copy that fetchMobileMySettingFile writes is sent back to the same device path.
    return isMobileConnected() && sendFileToMobileDevice (getMobileMirrorPath() + "/VANTORM/MYSETTING.DAT", MY_SETTING_DEVICE_PATH);
}

bool MediatorDevices::deleteMobileMySettingFile()
{
    return isMobileConnected() && deleteMobileFile (MY_SETTING_DEVICE_PATH);
}

void MediatorDevices::sendMobileExportDatabase()
{
    // The result is dropped; callers learn nothing of a failed send.
    if (isMobileConnected())
        sendFileToMobileDevice (getMobileMirrorPath() + "/export.tdb", EXPORT_DATABASE_DEVICE_PATH);
}
}
