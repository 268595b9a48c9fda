#pragma once
// The devices added by address, in the table "PLLocalDeviceInfo". A device's password is kept in
// the secret store under a key made from its row number; the row's password column holds the empty
// text. A row of an earlier file that still has its password in the column has it moved to the
// store (and the column cleared) when it is read.

#include "devices/model/PLLocalDeviceInfoBean.h"

#include "foundation/PLDatabase.h"

#include <QString>

#include <memory>
#include <vector>

class SecretStore;

class PLLocalDeviceInfoDao {
public:
    static PLLocalDeviceInfoDao &sharedInstance();
    // Creates the table or brings it to version 2; passwords go to the standard secret store.
    explicit PLLocalDeviceInfoDao(PLDatabase &db);
    PLLocalDeviceInfoDao(PLDatabase &db, SecretStore &secrets);
    PLLocalDeviceInfoDao(const PLLocalDeviceInfoDao &) = delete;
    PLLocalDeviceInfoDao &operator=(const PLLocalDeviceInfoDao &) = delete;

    // Stores the record as a new row and its password in the secret store; the row number is
    // written into its rowid. When the password cannot be kept the row is taken out again: false.
    bool insertLocalDeviceInfo(PLLocalDeviceInfoBean &info);
    // Every row, by rowid, each with its password.
    std::vector<std::shared_ptr<PLLocalDeviceInfoBean>> allLocalDeviceInfoList();
    // Rewrites every column of the row with the record's rowid and its stored password.
    bool updateLocalDeviceInfo(const PLLocalDeviceInfoBean &info);
    // Deletes the row with the record's rowid and its stored password.
    bool deleteLocalDeviceInfo(const PLLocalDeviceInfoBean &info);
    // True when at least one row has exactly that address.
    bool existLocalDeviceInfo(const QString &ip);

    // The secret-store key of a row's password.
    static QString passwordKey(int32_t rowid);

private:
    // The password of a stored row: moved out of its column into the store when it is still there.
    QString storedPassword(const PLLocalDeviceInfoBean &row);

    PLDatabase &db_;
    SecretStore &secrets_;
};
