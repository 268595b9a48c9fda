#pragma once
// What the screens that other folders open by name take (PLMultStoryboard::instantiateWith), and the
// add-device form's mark for the code scanner.

#include <QString>

#include <memory>
#include <vector>

class PLChannelInfoBean;

// One device, by its id: the cloud-device edit and the share screen of the account folder.
struct PLDeviceArguments {
    QString deviceId;
};

// The channels the live screen starts with instead of its saved panes (a device just added).
struct PLLiveChannelsArguments {
    std::vector<std::shared_ptr<PLChannelInfoBean>> channels;
};

// A form that takes a scanned device code: the scanner, opened from one, saves the code
// (PLAppStorage::qrCodeData) and goes back to it; the form reads the code when it shows again.
class PLScannedCodeForm {
public:
    virtual ~PLScannedCodeForm() = default;
};
