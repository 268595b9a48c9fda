/*
 * Converts an address-added device record to its stored row and back, and decides whether two
 * address texts mean one host. Comparison runs through canonicalHost, which reduces the spellings
 * of an address to one text, so isSame and sameHost only compare strings. tableSchema, toRow and
 * fromStoredRow share the column names above them, and a column added to one has to be added to
 * all three. The password is one-way: toRow writes it as empty text, while fromStoredRow still
 * reads whatever the column holds.
 */
#include "devices/model/PLLocalDeviceInfoBean.h"

#include "foundation/PLStoredRow.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {
// INET_ADDRSTRLEN has room for the longest dotted address and its terminator, so the conversion
// always fits the buffer.
QString dotted(const in_addr &address)
{
    char text[INET_ADDRSTRLEN] = {};
    return QString::fromLatin1(inet_ntop(AF_INET, &address, text, sizeof text));
}

constexpr const char *kIsDemo = "isDemo";
constexpr const char *kIsDemoPlaying = "isDemoPlaying";
constexpr const char *kRowid = "rowid";
constexpr const char *kDeviceName = "deviceName";
constexpr const char *kIp = "ip";
constexpr const char *kPort = "port";
constexpr const char *kDeviceUserName = "deviceUserName";
constexpr const char *kPassword = "password";
constexpr const char *kLiveStreamType = "liveStreamType";
constexpr const char *kRecordingStreamType = "recordingStreamType";
} // namespace

bool PLLocalDeviceInfoBean::isSame(const PLLocalDeviceInfoBean &other) const
{
    return port() == other.port() && sameHost(ip(), other.ip());
}

bool PLLocalDeviceInfoBean::sameHost(const QString &a, const QString &b)
{
    // Equal texts skip the parsing; otherwise both sides are reduced first.
    return a == b || canonicalHost(a) == canonicalHost(b);
}

QString PLLocalDeviceInfoBean::canonicalHost(const QString &address)
{
    QString text = address.trimmed().toLower();
    // A dynamic-DNS "<name>/<server>" is kept as written.
    if (text.contains(QLatin1Char('/'))) {
        // Returns the untouched argument, so case and outer spaces still count for such an
        // address.
        return address;
    }
    while (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    const QByteArray latin = text.toLatin1();
    in_addr v4{};
    // inet_aton also takes short, hexadecimal and plain-number forms: 2130706433 is 127 * 16777216
    // + 1 and comes back as 127.0.0.1.
    if (inet_aton(latin.constData(), &v4) != 0) {
        return dotted(v4);
    }
    const QHostAddress parsed(text);
    bool mapped = false;
    const quint32 fromV6 = parsed.protocol() == QAbstractSocket::IPv6Protocol ? parsed.toIPv4Address(&mapped) : 0;
    if (mapped) {
        return QHostAddress(fromV6).toString();
    }
    // Other IPv6 spellings get Qt's single text form, so 0:0:0:0:0:0:0:1 equals ::1.
    if (!parsed.isNull()) {
        return parsed.toString();
    }
    // Loopback names never leave the machine: the system's hosts file answers them.
    if (text == QLatin1String("localhost") || text.endsWith(QLatin1String(".localhost"))) {
        addrinfo hints{};
        // Asking for IPv4 only is what makes the cast to sockaddr_in below valid.
        hints.ai_family = AF_INET;
        addrinfo *found = nullptr;
        if (getaddrinfo("localhost", nullptr, &hints, &found) == 0 && found != nullptr) {
            // Copied out first, because the address lives in the list that freeaddrinfo releases.
            const in_addr loopback = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
            freeaddrinfo(found);
            return dotted(loopback);
        }
        return QStringLiteral("127.0.0.1");
    }
    // Other names are not looked up, so two names of one machine stay different.
    return text;
}

QString PLLocalDeviceInfoBean::description() const
{
    return QStringLiteral("rowid : %1 | ip : %2 | port : %3 | username : %4 | password : ******")
        .arg(rowid())
        .arg(ip())
        .arg(port())
        .arg(deviceUserName());
}

const PLTableSchema &PLLocalDeviceInfoBean::tableSchema()
{
    static const PLTableSchema schema{QLatin1String(kTableName),
                                      QLatin1String(kRowid),
                                      kTableVersion,
                                      PLTableUpgrade::AddMissingColumns,
                                      {{QLatin1String(kIsDemo), PLColumnType::Integer},
                                       {QLatin1String(kIsDemoPlaying), PLColumnType::Integer},
                                       {QLatin1String(kRowid), PLColumnType::Integer},
                                       {QLatin1String(kDeviceName), PLColumnType::Text},
                                       {QLatin1String(kIp), PLColumnType::Text},
                                       {QLatin1String(kPort), PLColumnType::Integer},
                                       {QLatin1String(kDeviceUserName), PLColumnType::Text},
                                       {QLatin1String(kPassword), PLColumnType::Text},
                                       {QLatin1String(kLiveStreamType), PLColumnType::Integer},
                                       {QLatin1String(kRecordingStreamType), PLColumnType::Integer}}};
    return schema;
}

// Includes the row number, 0 for a record not stored yet; an update has to take it out again.
PLRow PLLocalDeviceInfoBean::toRow() const
{
    return {{QLatin1String(kIsDemo), isDemo()},
            {QLatin1String(kIsDemoPlaying), isDemoPlaying()},
            {QLatin1String(kRowid), rowid()},
            {QLatin1String(kDeviceName), deviceName()},
            {QLatin1String(kIp), ip()},
            {QLatin1String(kPort), port()},
            {QLatin1String(kDeviceUserName), deviceUserName()},
            {QLatin1String(kPassword), QStringLiteral("")},
            {QLatin1String(kLiveStreamType), liveStreamType()},
            {QLatin1String(kRecordingStreamType), recordingStreamType()}};
}

std::optional<PLLocalDeviceInfoBean> PLLocalDeviceInfoBean::fromStoredRow(const PLRow &row)
{
    // 0 is the number of an unsaved record, so a missing, zero or negative key gives no record.
    const int32_t key = plrow::int32Field(row, kRowid, 0);
    if (key <= 0) {
        return std::nullopt;
    }
    PLLocalDeviceInfoBean bean;
    bean.setRowid(key);
    bean.setIsDemo(plrow::boolField(row, kIsDemo, false));
    bean.setIsDemoPlaying(plrow::boolField(row, kIsDemoPlaying, false));
    bean.setDeviceName(plrow::textField(row, kDeviceName));
    bean.setIp(plrow::textField(row, kIp));
    bean.setPort(plrow::int32Field(row, kPort, 0));
    bean.setDeviceUserName(plrow::textField(row, kDeviceUserName));
    // Text found here is what PLLocalDeviceInfoDao::storedPassword moves to the secret store.
    bean.setPassword(plrow::textField(row, kPassword));
    bean.setLiveStreamType(plrow::int32Field(row, kLiveStreamType, PLStreamType::kDefault));
    bean.setRecordingStreamType(plrow::int32Field(row, kRecordingStreamType, PLStreamType::kDefault));
    return bean;
}

// An unusable row becomes a default record with rowid 0.
PLLocalDeviceInfoBean PLLocalDeviceInfoBean::fromRow(const PLRow &row)
{
    return fromStoredRow(row).value_or(PLLocalDeviceInfoBean{});
}
