#pragma once
// What the screens that other folders open by name take (PLMultStoryboard::instantiateWith), and the
// way back from the code scanner to the form that opened it.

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

// A form that takes a scanned device code: the scanner it opened hands the code back and goes back
// to it.
class PLScannedCodeForm {
public:
    virtual ~PLScannedCodeForm() = default;
    virtual void takeScannedCode(const QString &code) = 0;
};

// The code scanner: the form that opened it, or none (a device code then opens a new add-device form).
struct PLCodeScannerArguments {
    PLScannedCodeForm *form = nullptr;
};

// The add-device form: a device code the scanner read, for the serial field.
struct PLAddDeviceArguments {
    QString scannedCode;
};
