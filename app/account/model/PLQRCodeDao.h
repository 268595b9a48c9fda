#pragma once
// The share codes the user generated: one row of the table "PLQRCodeBean" per code, kept by the
// owner that was signed in when it was written ("DefaultUID" when nobody was). Rows of
// "DefaultUID" are visible to every user, a user's rows only while that user is signed in. Every
// value (serials and owner ids come from the cloud) travels as a bound parameter.

#include "foundation/PLDatabase.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct PLQRCodeBean {
    static constexpr const char *kTableName = "PLQRCodeBean";
    static constexpr int kTableVersion = 2;

    int32_t rowid = 0; // 0 until read from or written to the table
    QString uid;
    QString deviceName;
    QString expirationTime; // "yyyy-MM-dd HH:mm"
    QString serialNumber;
    QString creationDate; // "yyyy-MM-dd HH:mm:ss", local time
    QString fileName;     // "<qrid>.png"
    int64_t size = 0;     // bytes of the PNG
    QString qrid;
    bool isSelected = false; // selection of the list screen; stored as 0

    static const PLTableSchema &tableSchema();
    PLRow toRow() const;
    static PLQRCodeBean fromRow(const PLRow &row);
    void setPrimaryKeyValue(qint64 key) { rowid = static_cast<int32_t>(key); }
    bool operator==(const PLQRCodeBean &) const = default;
};

class PLQRCodeDao {
public:
    // The application's store; creates or upgrades the table once.
    static PLQRCodeDao &sharedInstance();
    explicit PLQRCodeDao(PLDatabase &db);
    PLQRCodeDao(const PLQRCodeDao &) = delete;
    PLQRCodeDao &operator=(const PLQRCodeDao &) = delete;

    // Every row visible to the current owner, in insertion order.
    std::vector<PLQRCodeBean> queryAllQRCode();
    std::optional<PLQRCodeBean> queryQRCodeWithSerialNumber(const QString &serialNumber);
    bool existQRCodeDeviceSerialNumber(const QString &serialNumber);
    // Stamps the current owner into the record, inserts it and writes its new rowid back.
    bool insertQRCode(PLQRCodeBean &bean);
    bool updateQRCode(const PLQRCodeBean &bean);
    bool deleteQRCode(const PLQRCodeBean &bean);
    // The row of the serial (not its image files); false when there is none.
    bool deleteQRCodeWithDeviceSerialNumber(const QString &serialNumber);

    // The owner condition with its arguments: "uid = ?" for "DefaultUID", else "(uid = ? Or uid = ?)".
    static std::pair<QString, QVariantList> ownerCondition();

private:
    PLDatabase &db_;
};
