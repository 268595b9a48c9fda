// The cloud device record: every key of the list reply, port lookups, the device user to log in
// with, completeness for a cloud login, equality and log text.

#include "devices/model/PLCloudDeviceInfoBean.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Text that does not parse gives an empty object and no error, so a typing slip in a record shows
// up as empty properties in the test.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Each record goes through fromJson, so the tests below cover the reading of the reply together
// with the method they name.
PLCloudDeviceInfoBean device(const char *json)
{
    return PLCloudDeviceInfoBean::fromJson(object(json));
}

struct PortCase {
    const char *name;
    const char *record;
    const char *key;
    // The port expected from "lp"; 0 stands for no usable port.
    int32_t local;
    // The port expected from "np", with 0 used in the same way.
    int32_t nat;
};

// The position of the service in "pl" selects the entry in "lp" and "np": "rtsp" is second, which
// gives 554 and 10554. "sdk" is third, but "np" has two entries, so its NAT port is 0. Values
// outside 0 to 65535 also give 0. 4294967376 is 2^32 + 80, so a reader that cut it to 32 bits
// would wrongly return 80.
const PortCase kPortCases[] = {
    {"FoundByName", R"({"pl":"http;rtsp;sdk","lp":"80;554;8000","np":"8080;10554"})", "rtsp", 554, 10554},
    {"UnlistedService", R"({"pl":"http;rtsp;sdk","lp":"80;554;8000","np":"8080;10554"})", "ftp", 0, 0},
    {"IndexBeyondThePortList", R"({"pl":"http;rtsp;sdk","lp":"80;554;8000","np":"8080;10554"})", "sdk", 8000, 0},
    {"FirstOfTwoEqualNames", R"({"pl":"http;http","lp":"81;82","np":"91;92"})", "http", 81, 91},
    {"NoPortNames", R"({"lp":"80","np":"80"})", "http", 0, 0},
    {"NoPorts", R"({"pl":"http"})", "http", 0, 0},
    {"LeadingDigitsOnly", R"({"pl":"http","lp":"80abc","np":" 81"})", "http", 80, 81},
    {"NoDigits", R"({"pl":"http","lp":"abc","np":""})", "http", 0, 0},
    {"LargestPort", R"({"pl":"http","lp":"65535","np":"0"})", "http", 65535, 0},
    {"BeyondThePortRange", R"({"pl":"http","lp":"65536","np":"70000"})", "http", 0, 0},
    {"NegativePort", R"({"pl":"http","lp":"-80","np":"-1"})", "http", 0, 0},
    {"OverflowingPort", R"({"pl":"http","lp":"4294967376","np":"99999999999999999999999"})", "http", 0, 0},
    {"PortsAsNumbersInTheReply", R"({"pl":"http","lp":80,"np":8080})", "http", 80, 8080},
    {"EmptyNameMatchesAnEmptyEntry", R"({"pl":"http;;rtsp","lp":"1;2;3","np":"4;5;6"})", "", 2, 5},
};

class PortLookup : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortLookup, ReadsThePortOfTheNamedService)
{
    const PortCase &c = GetParam();
    const PLCloudDeviceInfoBean bean = device(c.record);
    EXPECT_EQ(bean.localPortWithKey(QString::fromUtf8(c.key)), c.local);
    EXPECT_EQ(bean.natPortWithKey(QString::fromUtf8(c.key)), c.nat);
}

// The name field becomes the end of the test's name, so a failure points to its row. GoogleTest
// requires these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(CloudDevice, PortLookup, ::testing::ValuesIn(kPortCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CloudDevice, DeviceUserToLogInWith)
{
    // "du" is a list split at semicolons. An entry that is exactly "admin" wins wherever it
    // stands; otherwise the first entry is taken, even if it is empty, as in ";guest". "admin2" is
    // no match for "admin" and is returned only because it comes first. A value that is not text,
    // such as an array, counts as no user.
    const struct {
        const char *record;
        const char *user;
    } cases[] = {
        {R"({"du":"guest;admin"})", "admin"},
        {R"({"du":"guest;viewer"})", "guest"},
        {R"({})", ""},
        {R"({"du":""})", ""},
        {R"({"du":";admin"})", "admin"},
        {R"({"du":"admin2;x"})", "admin2"},
        {R"({"du":";guest"})", ""},
        {R"({"du":["admin"]})", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        const QString user = device(c.record).aUserName();
        EXPECT_EQ(user, QString::fromUtf8(c.user));
        // QString's comparison does not tell null from empty, so this separate check is needed to
        // hold the rule that the user name is never null.
        EXPECT_FALSE(user.isNull());
    }
}

TEST(CloudDevice, CompleteEnoughForACloudLogin)
{
    // A cloud login needs a serial number, a name, a user and a password. A user or password made
    // of white space counts as missing, while a password sent as a JSON number is read as its
    // digits and accepted.
    const struct {
        const char *record;
        bool product;
    } cases[] = {
        {R"({"sn":"SN1","n2":"Hall","du":"admin","dp":"pw"})", true},
        {R"({"sn":"SN1","n2":"Hall","du":"admin","dp":""})", false},
        {R"({"sn":"SN1","n2":"Hall","du":"admin","dp":" \t "})", false},
        {R"({"sn":"SN1","n2":"Hall","du":"admin"})", false},
        {R"({"sn":"SN1","n2":"","du":"admin","dp":"pw"})", false},
        {R"({"sn":"SN1","n2":"Hall","du":" ","dp":"pw"})", false},
        {R"({"sn":"","n2":"Hall","du":"admin","dp":"pw"})", false},
        {R"({"sn":"SN1","n2":"Hall","du":"admin","dp":12345})", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(device(c.record).isProduct(), c.product);
    }
}

TEST(CloudDevice, SameDeviceBySerialNumberAlone)
{
    // The serial number is compared with case, and differing names do not matter. Two records
    // without a serial number are never the same device, even if everything else in them agrees.
    const struct {
        const char *a;
        const char *b;
        bool same;
    } cases[] = {
        {R"({"sn":"SN1","n2":"Hall","n":"cam1"})", R"({"sn":"SN1","n2":"Yard","n":"cam2"})", true},
        {R"({"sn":"SN1"})", R"({"sn":"sn1"})", false},
        {R"({"sn":"SN1"})", R"({"sn":"SN2","n2":"Hall"})", false},
        {R"({"n2":"Hall"})", R"({"n2":"Hall"})", false}, // no serial number names no device
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        EXPECT_EQ(device(c.a).isSame(device(c.b)), c.same);
        // Asked the other way round too, since the answer must not depend on which record is
        // asked.
        EXPECT_EQ(device(c.b).isSame(device(c.a)), c.same);
    }
}

TEST(CloudDevice, EveryKeyOfTheListReplyLandsInItsProperty)
{
    // All the values differ from one another, so a key that landed in the wrong property would
    // show. The flag and the expiry are kept as text and not converted.
    const PLCloudDeviceInfoBean bean = device(
        R"({"sn":"SN1","n2":"Hall","n":"cam1","t":"NVR","ip":"203.0.113.7","dp":"s3cret","li":"10.0.0.7",
            "pl":"http","lp":"80","np":"8080","si":"stun","sf":"false","dt":"3600","du":"admin","sip":"198.51.100.1",
            "dip":"198.51.100.2","ek":"key"})");
    const QString expected[] = {
        QStringLiteral("SN1"),          QStringLiteral("Hall"),        QStringLiteral("cam1"),
        QStringLiteral("NVR"),          QStringLiteral("203.0.113.7"), QStringLiteral("s3cret"),
        QStringLiteral("10.0.0.7"),     QStringLiteral("http"),        QStringLiteral("80"),
        QStringLiteral("8080"),         QStringLiteral("stun"),        QStringLiteral("false"),
        QStringLiteral("3600"),         QStringLiteral("admin"),       QStringLiteral("198.51.100.1"),
        QStringLiteral("198.51.100.2"), QStringLiteral("key")};
    // In the same order as the expected values; the failure message gives just the index, which
    // counts along both arrays.
    const QString actual[] = {bean.serialNumber, bean.deviceName,      bean.deviceVdName, bean.deviceType,
                              bean.ip,           bean.dynamicPassword, bean.localIp,      bean.ports,
                              bean.localPorts,   bean.natPorts,        bean.STUNInfo,     bean.shareDeviceFlag,
                              bean.expired,      bean.deviceUserName,  bean.stunIp,       bean.nubraIp,
                              bean.encryptionKey};
    // The bound comes from the expected array alone, so a new property has to be added to both
    // arrays at the same position.
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(actual[i], expected[i]) << "property " << i;
    }
}

TEST(CloudDevice, LogTextMasksTheDevicePassword)
{
    const QString text = device(R"({"sn":"SN1","n2":"Hall","n":"cam1","du":"admin","dp":"s3cret"})").description();
    // The whole line is compared, so the separators and the order of the fields are fixed here
    // along with the masked password; the user name stays readable.
    EXPECT_EQ(text, QStringLiteral("serialNumber : SN1 | deviceName : Hall deviceVdName : cam1 | username : admin | "
                                   "dynamicPassword : ******"));
}

} // namespace
