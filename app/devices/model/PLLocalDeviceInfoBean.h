#pragma once
// The stored part of a device added by address: one row of "PLLocalDeviceInfo". The record is
// shared by its device, the device manager and the edit screens across threads, so every field is
// safe to read while another thread writes it; copies are snapshots.
//
// The password lives in the secret store, never in the row (see PLLocalDeviceInfoDao).

#include "devices/model/PLRecordFields.h"

#include "foundation/PLDatabase.h"
#include "foundation/PLStreamType.h"

#include <QString>

#include <cstdint>
#include <optional>

class PLLocalDeviceInfoBean {
public:
    static constexpr const char *kTableName = "PLLocalDeviceInfo";
    static constexpr int kTableVersion = 2;

    bool isDemo() const { return isDemo_.get(); }
    void setIsDemo(bool v) { isDemo_.set(v); }
    bool isDemoPlaying() const { return isDemoPlaying_.get(); }
    void setIsDemoPlaying(bool v) { isDemoPlaying_.set(v); }
    int32_t rowid() const { return rowid_.get(); }
    void setRowid(int32_t v) { rowid_.set(v); }
    QString deviceName() const { return deviceName_.get(); }
    void setDeviceName(const QString &v) { deviceName_.set(v); }
    // An address or domain name; for a device reached by dynamic DNS "<name>/<server>" with port 0.
    QString ip() const { return ip_.get(); }
    void setIp(const QString &v) { ip_.set(v); }
    int32_t port() const { return port_.get(); }
    void setPort(int32_t v) { port_.set(v); }
    QString deviceUserName() const { return deviceUserName_.get(); }
    void setDeviceUserName(const QString &v) { deviceUserName_.set(v); }
    QString password() const { return password_.get(); }
    void setPassword(const QString &v) { password_.set(v); }
    int32_t liveStreamType() const { return liveStreamType_.get(); }
    void setLiveStreamType(int32_t v) { liveStreamType_.set(v); }
    int32_t recordingStreamType() const { return recordingStreamType_.get(); }
    void setRecordingStreamType(int32_t v) { recordingStreamType_.set(v); }

    // The same host (sameHost) and equal ports.
    bool isSame(const PLLocalDeviceInfoBean &other) const;
    // Whether two address texts name one host: every spelling of one IPv4 address the system
    // accepts (127.1, 0x7f.0.0.1, 2130706433, ::ffff:127.0.0.1), "localhost" and its subdomains as
    // the loopback address the system gives them, names without regard to case or a final dot.
    static bool sameHost(const QString &a, const QString &b);
    // The text sameHost compares.
    static QString canonicalHost(const QString &address);
    // "rowid : %d | ip : %@ | port : %d | username : %@ | password : ******"
    QString description() const;

    // Stored form. The row's password column always holds the empty text.
    static const PLTableSchema &tableSchema();
    PLRow toRow() const;
    // None for a row without a usable key.
    static std::optional<PLLocalDeviceInfoBean> fromStoredRow(const PLRow &row);
    static PLLocalDeviceInfoBean fromRow(const PLRow &row);
    void setPrimaryKeyValue(qint64 key) { setRowid(static_cast<int32_t>(key)); }

private:
    PLAtomicField<bool> isDemo_{false};
    PLAtomicField<bool> isDemoPlaying_{false};
    PLAtomicField<int32_t> rowid_{0};
    PLLockedField<QString> deviceName_;
    PLLockedField<QString> ip_;
    PLAtomicField<int32_t> port_{0};
    PLLockedField<QString> deviceUserName_;
    PLLockedField<QString> password_;
    PLAtomicField<int32_t> liveStreamType_{PLStreamType::kDefault};
    PLAtomicField<int32_t> recordingStreamType_{PLStreamType::kDefault};
};
