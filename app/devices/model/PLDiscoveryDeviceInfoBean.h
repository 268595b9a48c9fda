#pragma once
// One device that answered the LAN search, with its tick and the outcome of the last batch add.
// Lives on the GUI thread.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

struct DiscoveryDeviceRecord;

class PLDiscoveryDeviceInfoBean {
public:
    // The bean of an answer record; none when its address is not a dotted IPv4 address.
    static std::shared_ptr<PLDiscoveryDeviceInfoBean> fromRecord(const DiscoveryDeviceRecord &record);
    // The address as a number (first part in the top byte), or none when not four numbers of 0-255.
    static std::optional<uint32_t> ipNumber(const QString &ip);

    QString ip;
    uint32_t u32Ip = 0;
    QString deviceType;         // model
    QString deviceSN;           // serial number
    QString deviceMAC;          // MAC address
    QString deviceManuFacturer; // the name scope
    QString deviceVersion;      // firmware version
    QString deviceName;         // "<model>(<last part of the address>)"
    std::optional<QString> deviceAddError;
    bool isSelected = false;
    bool isAdd = false;

    // Same address.
    bool isSame(const PLDiscoveryDeviceInfoBean &other) const { return ip == other.ip; }
    QString description() const;
};

using PLDiscoveryDeviceInfoBeanPtr = std::shared_ptr<PLDiscoveryDeviceInfoBean>;
