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

// The live screen: the channels it starts with instead of its saved panes (a device just added), or
// an event's channel in one pane, a look that leaves the user's arrangement of panes as it was.
struct PLLiveChannelsArguments {
    std::vector<std::shared_ptr<PLChannelInfoBean>> channels;
    std::shared_ptr<PLChannelInfoBean> alarmEventChannel;
};

// The playback screen: the channel played from the time "yyyy-MM-dd HH:mm:ss" (an event's).
struct PLPlaybackArguments {
    std::shared_ptr<PLChannelInfoBean> channel;
    QString time;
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
