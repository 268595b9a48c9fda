// The LAN search's record of one device: made from the discovery library's answer record, with
// the address as a number to order by, the row name, the same-device test and the description.
#include "devices/model/PLDiscoveryDeviceInfoBean.h"

#include "Discovery.h"

#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Zeroing the record and copying at most size - 1 bytes leaves a terminator in both fields, which
// strncpy alone would not guarantee for a long text.
DiscoveryDeviceRecord Record(const char *ip, const char *model = "IPC-B12")
{
    DiscoveryDeviceRecord r;
    memset(&r, 0, sizeof r);
    strncpy(r.szIPAddr, ip, sizeof r.szIPAddr - 1);
    strncpy(r.szModel, model, sizeof r.szModel - 1);
    return r;
}

struct BeanCase {
    const char *name;
    const char *ip;
    bool made;
    uint32_t u32Ip;
    const char *deviceName;
};

const BeanCase kBeanCases[] = {
    {"Camera", "192.168.1.10", true, 0xC0A8010Au, "IPC-B12(10)"},
    {"TopBitSet", "200.0.0.1", true, 0xC8000001u, "IPC-B12(1)"},
    {"Lowest", "0.0.0.0", true, 0u, "IPC-B12(0)"},
    {"Highest", "255.255.255.255", true, 0xFFFFFFFFu, "IPC-B12(255)"},
    {"ThreeParts", "192.168.1", false, 0, nullptr},
    {"FiveParts", "1.2.3.4.5", false, 0, nullptr},
    {"PartAbove255", "10.0.0.256", false, 0, nullptr},
    {"EmptyPart", "10..0.1", false, 0, nullptr},
    {"SignedPart", "10.0.-1.1", false, 0, nullptr},
    {"IPv6", "fe80::1", false, 0, nullptr},
    {"Empty", "", false, 0, nullptr},
};

class DiscoveryDeviceBean : public ::testing::TestWithParam<BeanCase> {};

TEST_P(DiscoveryDeviceBean, IsMadeOnlyForADottedIPv4AddressWhichGivesItsNumberAndRowName)
{
    const BeanCase &c = GetParam();
    const PLDiscoveryDeviceInfoBeanPtr bean = PLDiscoveryDeviceInfoBean::fromRecord(Record(c.ip));
    // Ends the test when a record was made or refused against expectation, so the lines below
    // never dereference null.
    ASSERT_EQ(c.made, bean != nullptr);
    if (!c.made) {
        return;
    }
    EXPECT_EQ(QString::fromLatin1(c.ip), bean->ip);
    EXPECT_EQ(c.u32Ip, bean->u32Ip);
    EXPECT_EQ(QString::fromLatin1(c.deviceName), bean->deviceName);
    EXPECT_FALSE(bean->isSelected);
    EXPECT_FALSE(bean->isAdd);
    EXPECT_FALSE(bean->deviceAddError.has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, DiscoveryDeviceBean, ::testing::ValuesIn(kBeanCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DiscoveryDeviceBeanFields, EveryScopeOfTheRecordLandsInItsPropertyAndTheDescription)
{
    // Each field gets a different text, so two fields swapped on the way would show. Note that
    // szDevName is expected in deviceManuFacturer and as "Manu" in the description.
    DiscoveryDeviceRecord r = Record("10.0.0.5", "IPC-B12");
    strcpy(r.szSerialNo, "SN1");
    strcpy(r.szMACAddr, "00:11:22:33:44:55");
    strcpy(r.szDevName, "Gate");
    strcpy(r.szFirmwareVer, "V1.2");
    const PLDiscoveryDeviceInfoBeanPtr bean = PLDiscoveryDeviceInfoBean::fromRecord(r);
    ASSERT_NE(nullptr, bean);
    EXPECT_EQ(QStringLiteral("IPC-B12"), bean->deviceType);
    EXPECT_EQ(QStringLiteral("SN1"), bean->deviceSN);
    EXPECT_EQ(QStringLiteral("00:11:22:33:44:55"), bean->deviceMAC);
    EXPECT_EQ(QStringLiteral("Gate"), bean->deviceManuFacturer);
    EXPECT_EQ(QStringLiteral("V1.2"), bean->deviceVersion);
    EXPECT_EQ(QStringLiteral("Name : IPC-B12(5) | Addr : 10.0.0.5 | Type : IPC-B12 | Sn : SN1 | "
                             "Mac : 00:11:22:33:44:55 | Manu : Gate | Ver : V1.2"),
              bean->description());
}

TEST(DiscoveryDeviceBeanFields, AFieldFilledToItsLastByteIsReadWithinIt)
{
    DiscoveryDeviceRecord r = Record("10.0.0.5");
    memset(r.szDevName, 'n', sizeof r.szDevName); // no terminator
    const PLDiscoveryDeviceInfoBeanPtr bean = PLDiscoveryDeviceInfoBean::fromRecord(r);
    ASSERT_NE(nullptr, bean);
    // Exactly kDiscoveryFieldBytes letters: reading on to the next zero byte could take in the
    // neighbouring field. The model is checked too, to show that the other fields are still read
    // properly.
    EXPECT_EQ(QString(kDiscoveryFieldBytes, QLatin1Char('n')), bean->deviceManuFacturer);
    EXPECT_EQ(QStringLiteral("IPC-B12"), bean->deviceType);
}

TEST(DiscoveryDeviceBeanFields, SameDeviceMeansSameAddress)
{
    const auto a = PLDiscoveryDeviceInfoBean::fromRecord(Record("10.0.0.7", "A"));
    const auto b = PLDiscoveryDeviceInfoBean::fromRecord(Record("10.0.0.7", "B"));
    const auto c = PLDiscoveryDeviceInfoBean::fromRecord(Record("10.0.0.70", "A"));
    EXPECT_TRUE(a->isSame(*b));
    EXPECT_FALSE(a->isSame(*c));
}

} // namespace
