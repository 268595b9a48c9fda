#pragma once
// What the device list decides, apart from its screen: the devices it lists (the device manager's,
// without those shared to the user when only the user's own are asked for), each device's kind,
// which says the actions its row offers and how it is deleted, and the deletion of a device with
// what is stored for it: its alarm events, its panes in the favourite groups and its share codes.

#include "devices/model/PLDeviceStores.h"

#include "foundation/TOBRHttpUtil.h"

#include <functional>
#include <memory>
#include <vector>

class PLAlarmEventDao;
class PLLocalDeviceInfoDao;

class PLDeviceListModel {
public:
    using DevicePtr = PLDeviceStores::DevicePtr;
    using DeviceList = std::vector<DevicePtr>;

    enum class Kind {
        Local,        // added by address or found on the network
        OwnCloud,     // bound to the signed-in account
        SharedToUser, // shared to the account by its owner
        OtherCloud,   // a cloud device of no known share flag: listed, never deleted
    };

    struct Stores {
        PLDeviceStores live;
        PLLocalDeviceInfoDao &localDevices;
        PLAlarmEventDao &alarmEvents;
    };

    explicit PLDeviceListModel(Stores stores);

    static Kind kindOf(const PLDeviceStores::DevicePtr &device);

    bool onlyShowMyDevice() const { return onlyShowMyDevice_; }
    void setOnlyShowMyDevice(bool value) { onlyShowMyDevice_ = value; }
    // The devices the list shows, in the device manager's order.
    DeviceList devices() const;

    // Deletes the device: a local one's stored row at once, an own cloud device once the cloud has
    // unbound it, a shared one once the cloud has taken it back; then, off the GUI thread, forget().
    // `done(true)` runs on the GUI thread after that. A refusal of the cloud goes to `refused` and
    // leaves everything; a device of no known kind is not deleted: `done(false)` at once.
    void deleteDevice(const DevicePtr &device, TOBRHttpUtil::Handler refused, std::function<void(bool)> done) const;
    // The device leaves the device manager (which logs it out and drops its channels) with its
    // alarm events, its favourite panes and its share codes, and the menu's badge follows the unread
    // events left. Any thread.
    void forget(const DevicePtr &device) const;

private:
    Stores stores_;
    bool onlyShowMyDevice_ = false;
};
