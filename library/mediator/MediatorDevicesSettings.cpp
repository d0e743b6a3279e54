/*
 * Serves the browse settings of the collection or of a device: colours, sorts, categories, the
 * right column, and the device's name and background colour. withSettingsController picks the
 * controller from the source kind and handle, takes the device lock for devices, and runs a
 * callback on that controller. Reads hand back row arrays that the caller owns. Changes report
 * success as 0 or as returned rows, and for the mobile device they then send the mirror's export
 * database back while the device lock is still held. setCategoryEnabled builds on the read and
 * change calls, and getDeviceSettings gathers a device's name, colours, root and space.
 */
#include "library/mediator/MediatorDevices.h"

namespace db
{
/*  The browse settings of the collection (source kind 1, the library controller, no mediator
    lock: the client serialises itself) and of a device (source kind 2, under the device lock
    for the whole operation, the send of the changed database to the mobile device included). */
template <typename Result, typename Fn>
Result MediatorDevices::withSettingsController (int32_t sourceKind, int32_t deviceHandle, bool changesData, Result failed, Fn&& fn)
{
    // The collection always uses the library controller with handle 0 and takes no lock.
    if (sourceKind == 1)
        return fn (mediator.getLibraryController(), 0);
    if (sourceKind != 2)
        return failed;
    // A change resolves the handle with resolveHandleForChange, a read with the mediator's
    // resolveDeviceHandle. A result of 0 means no device, so the call returns the failure value.
    const int32_t handle = changesData ? resolveHandleForChange (deviceHandle) : mediator.resolveDeviceHandle (deviceHandle);
    if (handle == 0)
        return failed;
    // The lock is held for all of fn, including any send of the export database to the mobile
    // device.
    const juce::ScopedLock sl (mediator.getDeviceLock());
    auto* controller = mediator.getDeviceController (handle);
    if (controller == nullptr)
        return failed;
    return fn (*controller, handle);
}

namespace
{
template <typename T>
std::unique_ptr<T> own (T* rows)
{
    // Takes ownership of the controller's raw rows. A null result stays empty, so the caller sees
    // a failed read and a missing controller the same way.
    return std::unique_ptr<T> (rows);
}
}

std::unique_ptr<MediatorDevices::ColourRowArray> MediatorDevices::getColorSettings (int32_t sourceKind, int32_t deviceHandle)
{
    return withSettingsController (sourceKind, deviceHandle, false, std::unique_ptr<ColourRowArray>(),
                                   [] (tunevaultDBController& c, int32_t) { return own (c.getColorSetting()); });
}

std::unique_ptr<MediatorDevices::SettingRowArray> MediatorDevices::getSortSettings (int32_t sourceKind, int32_t deviceHandle)
{
    return withSettingsController (sourceKind, deviceHandle, false, std::unique_ptr<SettingRowArray>(),
                                   [] (tunevaultDBController& c, int32_t) { return own (c.initSortSettings()); });
}

std::unique_ptr<MediatorDevices::SettingRowArray> MediatorDevices::getCategorySettings (int32_t sourceKind, int32_t deviceHandle)
{
    return withSettingsController (sourceKind, deviceHandle, false, std::unique_ptr<SettingRowArray>(),
                                   [] (tunevaultDBController& c, int32_t) { return own (c.initCategorySettings()); });
}

std::unique_ptr<MediatorDevices::SettingRowArray> MediatorDevices::getRightColumnSettings (int32_t sourceKind, int32_t deviceHandle)
{
    return withSettingsController (sourceKind, deviceHandle, false, std::unique_ptr<SettingRowArray>(),
                                   [] (tunevaultDBController& c, int32_t) { return own (c.getRightColumnRows()); });
}

int32_t MediatorDevices::setDeviceBackgroundColor (int32_t deviceHandle, int32_t colour)
{
    return withSettingsController (2, deviceHandle, true, int32_t (-1), [&] (tunevaultDBController& c, int32_t handle) {
        // The colour is narrowed to uint8_t, so 257 becomes 1.
        const int32_t r = c.setDeviceBackgroundColor ((uint8_t) colour);
        // Only the mobile device gets the changed database sent, and only when the controller
        // returned 0.
        if (r == 0 && handle == DatabaseMediator::MOBILE_DEVICE_HANDLE)
            sendMobileExportDatabase();
        return r;
    });
}

int32_t MediatorDevices::setDeviceName (int32_t deviceHandle, const juce::String& name)
{
    return withSettingsController (2, deviceHandle, true, int32_t (-1), [&] (tunevaultDBController& c, int32_t handle) {
        const int32_t r = c.setDeviceName (name);
        if (r == 0 && handle == DatabaseMediator::MOBILE_DEVICE_HANDLE)
        {
            sendMobileExportDatabase();
            mediator.notifyUi ({ notify::DATA_CHANGED, notify::LIST_TREE, 2, DatabaseMediator::MOBILE_DEVICE_HANDLE });
        }
        return r;
    });
}

int32_t MediatorDevices::modifyColorName (int32_t colourId, const juce::String& name, int32_t sourceKind, int32_t deviceHandle)
{
    // Stays 0 for the collection. When fn never runs, r is -1 and the handle goes unused.
    int32_t usedHandle = 0;
    const int32_t r = withSettingsController (sourceKind, deviceHandle, true, int32_t (-1), [&] (tunevaultDBController& c, int32_t handle) {
        usedHandle = handle;
        const int32_t result = c.modifyColorName (colourId, name);
        if (result == 0 && handle == DatabaseMediator::MOBILE_DEVICE_HANDLE)
            sendMobileExportDatabase();
        return result;
    });
    // The list change is announced after the device lock has been released.
    if (r == 0)
        mediator.notifyListChanged (ListKey (sourceKind, usedHandle, LIST_COLLECTION, 0, 0), true);
    return r;
}

int32_t MediatorDevices::selectRightColumn (const ListDataCategory& row, int32_t sourceKind, int32_t deviceHandle)
{
    return withSettingsController (sourceKind, deviceHandle, true, int32_t (-1), [&] (tunevaultDBController& c, int32_t handle) {
        const int32_t r = c.selectRightColumn (row.getId());
        if (r == 0 && handle == DatabaseMediator::MOBILE_DEVICE_HANDLE)
            sendMobileExportDatabase();
        return r;
    });
}

namespace
{
/** A change of the rows counts as done when rows came back. */
template <typename Change>
auto rowsChange (MediatorDevices& devices, Change&& change)
{
    // The change is copied into the closure and devices is captured by reference. Rows that come
    // back count as success, and the new rows are what the caller gets.
    return [&devices, change] (tunevaultDBController& c, int32_t handle) {
        auto rows = own (change (c));
        if (rows != nullptr && handle == DatabaseMediator::MOBILE_DEVICE_HANDLE)
            devices.sendMobileExportDatabase();
        return rows;
    };
}
}

std::unique_ptr<MediatorDevices::SettingRowArray> MediatorDevices::moveSort (int32_t menuItemId, int32_t delta, int32_t sourceKind,
                                                                             int32_t deviceHandle)
{
    return withSettingsController (sourceKind, deviceHandle, true, std::unique_ptr<SettingRowArray>(),
                                   rowsChange (*this, [=] (tunevaultDBController& c) { return c.moveSort (menuItemId, delta); }));
}

std::unique_ptr<MediatorDevices::SettingRowArray> MediatorDevices::enableSort (int32_t menuItemId, int32_t sourceKind, int32_t deviceHandle)
{
    return withSettingsController (sourceKind, deviceHandle, true, std::unique_ptr<SettingRowArray>(),
                                   rowsChange (*this, [=] (tunevaultDBController& c) { return c.enableSort (menuItemId); }));
}

std::unique_ptr<MediatorDevices::SettingRowArray> MediatorDevices::moveCategory (int32_t menuItemId, int32_t delta, int32_t sourceKind,
                                                                                 int32_t deviceHandle)
{
    return withSettingsController (sourceKind, deviceHandle, true, std::unique_ptr<SettingRowArray>(),
                                   rowsChange (*this, [=] (tunevaultDBController& c) { return c.moveCategory (menuItemId, delta); }));
}

std::unique_ptr<MediatorDevices::SettingRowArray> MediatorDevices::enableCategory (int32_t menuItemId, int32_t sourceKind,
                                                                                   int32_t deviceHandle)
{
    return withSettingsController (sourceKind, deviceHandle, true, std::unique_ptr<SettingRowArray>(),
                                   rowsChange (*this, [=] (tunevaultDBController& c) { return c.enableCategory (menuItemId); }));
}

bool MediatorDevices::setCategoryEnabled (int32_t menuItemId, bool enabled, int32_t sourceKind, int32_t deviceHandle)
{
    // Gives 1 for enabled, 0 for disabled and -1 when the id is absent.
    auto stateOf = [menuItemId] (const SettingRowArray& rows) {
        for (const auto& row : rows)
            if (row.getId() == menuItemId)
                return row.isEnabled() ? 1 : 0;
        return -1;
    };
    auto before = getCategorySettings (sourceKind, deviceHandle);
    if (before == nullptr)
        return false;
    // An absent id counts as disabled: enabling it goes on to enableCategory, and disabling it
    // returns false. For example, an enabled item with enabled=false reaches enableCategory and
    // then expects a state of 0.
    if ((stateOf (*before) == 1) == enabled)
        return false;
    auto after = enableCategory (menuItemId, sourceKind, deviceHandle);
    // Success requires the rows after the change to show the requested state. A missing row (-1)
    // fails both ways.
    return after != nullptr && stateOf (*after) == (enabled ? 1 : 0);
}

bool MediatorDevices::getDeviceSettings (int32_t deviceHandle, juce::String& rootPath, juce::String& deviceName, int32_t& backgroundColour,
                                         ColourRowArray& colours, int64_t& freeBytes, int64_t& totalBytes)
{
    // Outputs are cleared first, so the early return below hands back zeros and empty values.
    rootPath.clear();
    deviceName.clear();
    backgroundColour = 0;
    colours.clear();
    freeBytes = totalBytes = 0;

    bool ok = false, mobile = false;
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        int index = -1;
        auto* controller = mediator.getDeviceController (deviceHandle, &index);
        if (controller == nullptr)
            return false;
        uint8_t colour = 0;
        controller->getDevicePropertyAndColors (deviceName, colour, colours);
        backgroundColour = colour;
        auto& records = mediator.getDeviceRecordList();
        // The index from getDeviceController points into the record list. An index in range marks
        // an ordinary device, whose root comes from its record.
        if (index >= 0 && index < records.size())
        {
            ok = true;
            rootPath = records[index]->rootPath;
        }
        else if (mediator.resolveDeviceHandle (deviceHandle) == DatabaseMediator::MOBILE_DEVICE_HANDLE)
        {
            ok = mobile = true;
            if (auto l = currentLink())
            {
                // A name from the link is stored in the controller only when the controller has
                // none.
                if (deviceName.isEmpty())
                {
                    deviceName = l->getSelectedDeviceName();
                    if (deviceName.isNotEmpty())
                        controller->setDeviceName (deviceName);
                }
                // The default link leaves both values at the zeros set above.
                l->getDeviceSpace (totalBytes, freeBytes);
            }
            rootPath = getMobileMirrorPath();
        }
    }
    // The volume query runs after the device lock has been released and applies only to ordinary
    // devices, since the mobile device's space came from the link.
    if (ok && ! mobile)
        if (auto* detector = mediator.getDriveDetector())
        {
            juce::String label, fileSystem;
            int64_t total = 0, free = 0;
            if (detector->getVolumeSpace (rootPath, label, fileSystem, total, free))
            {
                totalBytes = total;
                freeBytes = free;
            }
        }
    // A controller was found but no record or mobile handle matched, so the name and colours it
    // filled are cleared.
    if (! ok)
    {
        deviceName.clear();
        backgroundColour = 0;
        colours.clear();
    }
    return ok;
}
}
