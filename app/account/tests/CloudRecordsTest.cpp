// The reply records of the cloud account service: what the mapper makes of each reply field (the
// other scalar type converted, any other shape left empty) and the keys of every record.

#include "account/model/PLCloudDeviceBean.h"
#include "account/model/PLHttpApiBeans.h"
#include "foundation/PLUserInfoBean.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

namespace {

// Text that does not parse, or whose top level is not an object, gives an empty QJsonObject and no
// error, so a mistyped case shows up as a record with missing fields.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// One field of a reply record and what the mapper makes of it.
struct FieldCase {
    const char *name;
    const char *json;
    // Returns the field as text so that records of different types fit one table. Fields that are
    // numbers in the record go through number(), so they never come back null: their empty value
    // reads "0".
    std::function<QString(const QJsonObject &)> read;
    const char *expected; // nullptr: left empty (null text)
};

// Takes 64 bits because the expiry rows need them: 4102444800000 would not survive a 32-bit
// parameter. The error codes widen without loss.
QString number(qint64 value)
{
    return QString::number(value);
}

// Each row feeds one key to one record, and its name becomes part of the test's name. The two
// numeric fields differ in range: the error code "99999999999" is held at 2147483647, the largest
// 32-bit value, while the expiry 4102444800000 comes through whole. A list given as an error code
// ends as 0, whereas an object, list or null given for a text field ends as null text.
const FieldCase kFieldCases[] = {
    {"ErrorCodeAsNumber", R"({"fr":15})", [](auto &o) { return number(PLShareCloudDeviceBean::fromJson(o).errorCode); },
     "15"},
    {"ErrorCodeAsText", R"({"fr":"24"})", [](auto &o) { return number(PLShareCloudDeviceBean::fromJson(o).errorCode); },
     "24"},
    {"ErrorCodeAsList", R"({"fr":[15]})", [](auto &o) { return number(PLDeleteQRCodeBean::fromJson(o).errorCode); },
     "0"},
    {"ErrorCodeBeyondInt32", R"({"fr":"99999999999"})",
     [](auto &o) { return number(PLDeleteQRCodeBean::fromJson(o).errorCode); }, "2147483647"},
    {"DelayAsNumber", R"({"delay":35})", [](auto &o) { return PLNetDelayBean::fromJson(o).delay; }, "35"},
    {"DelayAsText", R"({"delay":"35"})", [](auto &o) { return PLNetDelayBean::fromJson(o).delay; }, "35"},
    {"DelayAsFraction", R"({"delay":12.5})", [](auto &o) { return PLNetDelayBean::fromJson(o).delay; }, "12.5"},
    {"DelayAsObject", R"({"delay":{"ms":35}})", [](auto &o) { return PLNetDelayBean::fromJson(o).delay; }, nullptr},
    {"DelayNull", R"({"delay":null})", [](auto &o) { return PLNetDelayBean::fromJson(o).delay; }, nullptr},
    {"ExpiryAsText", R"({"ed":"600"})", [](auto &o) { return number(PLCodeBean::fromJson(o).expired); }, "600"},
    {"ExpiryBeyondInt32", R"({"ed":4102444800000})", [](auto &o) { return number(PLCodeBean::fromJson(o).expired); },
     "4102444800000"},
    {"ExistAsTrue", R"({"exist":true})", [](auto &o) { return PLCreateQRCodeBean::fromJson(o).exist; }, "true"},
    {"ExistAsNumber", R"({"exist":1})", [](auto &o) { return PLCreateQRCodeBean::fromJson(o).exist; }, "1"},
    {"ExistAsList", R"({"exist":[true]})", [](auto &o) { return PLCreateQRCodeBean::fromJson(o).exist; }, nullptr},
    {"SerialAsNumber", R"({"sn":12345678901})", [](auto &o) { return PLNetTestInfoBean::fromJson(o).serialNumber; },
     "12345678901"},
    {"TestIdAsObject", R"({"tid":{}})", [](auto &o) { return PLNetTestInfoBean::fromJson(o).testId; }, nullptr},
    {"ShareValidityAsNumber", R"({"dt":3600})", [](auto &o) { return PLShareInfoBean::fromJson(o).expired; }, "3600"},
    {"SizeShareAsNumber", R"({"sizeper":10000})", [](auto &o) { return PLNetResultInfoBean::fromJson(o).size; },
     "10000"},
    {"UserNameAsTruthValue", R"({"u":false})", [](auto &o) { return PLSignUpBean::fromJson(o).username; }, "false"},
    {"BindTypeFromDt", R"({"t":"IPC","dt":"NVR"})", [](auto &o) { return PLCloudDeviceBean::fromJson(o).deviceType; },
     "NVR"},
};

class ReplyField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(ReplyField, OtherScalarTypeConvertedOtherShapesLeftEmpty)
{
    const FieldCase &c = GetParam();
    const QString value = c.read(object(c.json));
    // Null has to be asked for with isNull(): QString's == takes null and empty text as equal, so
    // a plain comparison would also accept a field that was set to "".
    if (c.expected == nullptr) {
        EXPECT_TRUE(value.isNull()) << value.toStdString();
    } else {
        EXPECT_EQ(value, QString::fromUtf8(c.expected));
    }
}

// GoogleTest takes only letters, digits and underscores in these names and wants each one unique,
// which binds the first column of the table. A failing row can then be run alone by its name, such
// as DelayNull.
INSTANTIATE_TEST_SUITE_P(CloudRecords, ReplyField, ::testing::ValuesIn(kFieldCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Goes through fromJson first, so isExist() judges the converted text: the number 1 arrives as "1"
// and counts as true, 0 arrives as "0" and does not. " 007" is true in spite of its leading blank
// and zeros. A missing key and an object both leave the text empty, which reads as false.
TEST(CloudRecords, ShareCodeExistsAsTheTextSays)
{
    const struct {
        const char *json;
        bool exists;
    } cases[] = {
        {R"({"exist":true})", true},     {R"({"exist":"true"})", true},
        {R"({"exist":1})", true},        {R"({"exist":"YES"})", true},
        {R"({"exist":" 007"})", true},   {R"({"exist":false})", false},
        {R"({"exist":"false"})", false}, {R"({"exist":0})", false},
        {R"({"exist":"no"})", false},    {R"({})", false},
        {R"({"exist":{"a":1}})", false},
    };
    for (const auto &c : cases) {
        // The rows have no names, so the JSON itself marks the failing one.
        SCOPED_TRACE(c.json);
        EXPECT_EQ(PLCreateQRCodeBean::fromJson(object(c.json)).isExist(), c.exists);
    }
}

// Compares whole records, with the expected one listed in member order, so moving a member in a
// record means moving its value here too. Within a record the keys carry different values, so two
// swapped keys fail the comparison.
TEST(CloudRecords, EveryRecordTakesItsKeys)
{
    EXPECT_EQ(PLSignUpBean::fromJson(object(R"({"uid":"7","u":"user7"})")),
              (PLSignUpBean{QStringLiteral("7"), QStringLiteral("user7")}));
    EXPECT_EQ(
        PLShareInfoBean::fromJson(object(
            R"({"n":"cam1","n2":"Hall","stu":"bob","stm":"138","ste":"b@x.org","dt":"60","du":"guest","sd":"hi"})")),
        (PLShareInfoBean{QStringLiteral("cam1"), QStringLiteral("Hall"), QStringLiteral("bob"), QStringLiteral("138"),
                         QStringLiteral("b@x.org"), QStringLiteral("60"), QStringLiteral("guest"),
                         QStringLiteral("hi")}));
    EXPECT_EQ(PLShareCloudDeviceBean::fromJson(object(R"({"su":"bob","fr":15})")),
              (PLShareCloudDeviceBean{QStringLiteral("bob"), 15}));
    EXPECT_EQ(PLCreateQRCodeBean::fromJson(object(R"({"qrid":"AbCd1234","exist":"false"})")),
              (PLCreateQRCodeBean{QStringLiteral("AbCd1234"), QStringLiteral("false")}));
    EXPECT_EQ(PLDeleteQRCodeBean::fromJson(object(R"({"qrid":"AbCd1234","fr":28})")),
              (PLDeleteQRCodeBean{QStringLiteral("AbCd1234"), 28}));
    EXPECT_EQ(PLNetTestInfoBean::fromJson(object(R"({"sn":"SN1","url":"udp://h/1","tid":"T1"})")),
              (PLNetTestInfoBean{QStringLiteral("SN1"), QStringLiteral("udp://h/1"), QStringLiteral("T1")}));
    EXPECT_EQ(PLNetResultInfoBean::fromJson(object(R"({"sizeper":"9990","numper":"3600"})")),
              (PLNetResultInfoBean{QStringLiteral("9990"), QStringLiteral("3600")}));
    // Here "dt" is the only source of the device type; the BindTypeFromDt row above also sends "t"
    // and expects "dt" to be the one taken.
    EXPECT_EQ(PLCloudDeviceBean::fromJson(object(R"({"sn":"SN1","n2":"Hall","n":"cam1","dt":"NVR"})")),
              (PLCloudDeviceBean{QStringLiteral("SN1"), QStringLiteral("Hall"), QStringLiteral("cam1"),
                                 QStringLiteral("NVR")}));
    EXPECT_EQ(PLCodeBean::fromJson(object(R"({"ed":600})")).expired, 600);
}

} // namespace
