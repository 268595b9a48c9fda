// The provisioning payload and the addresses of one cycle: lengths, check byte from 0, the pairing
// of the bytes and the odd last byte, and names or passwords too long for a one-byte length.
#include "devices/model/WisprSender.h"

#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QHostAddress>

#include <string>
#include <vector>

namespace {

std::string Dotted(uint32_t a)
{
    return QHostAddress(a).toString().toStdString();
}

std::vector<std::string> CycleOf(const QByteArray &ssid, const QByteArray &password)
{
    std::vector<std::string> out;
    for (uint32_t a : WisprSender::cycleAddresses(*WisprSender::payload(ssid, password))) {
        out.push_back(Dotted(a));
    }
    return out;
}

struct CycleCase {
    const char *name;
    QByteArray ssid, password;
    std::vector<std::string> addresses;
};

class WisprCycle : public ::testing::TestWithParam<CycleCase> {};

TEST_P(WisprCycle, HeaderThenOneAddressPerBytePair)
{
    const CycleCase &c = GetParam();
    EXPECT_EQ(c.addresses, CycleOf(c.ssid, c.password));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WisprCycle,
    ::testing::Values(
        // 01 03 02 a b 02 c d 00: n = 9 (odd: the final 0x00 alone), check byte 6.
        CycleCase{"TwoAndTwo",
                  "ab",
                  "cd",
                  {"239.0.9.6", "239.1.1.3", "239.2.2.97", "239.3.98.2", "239.4.99.100", "239.5.0.0"}},
        // No password: length 0.
        CycleCase{"NoPassword",
                  "Cafe",
                  "",
                  {"239.0.9.39", "239.1.1.3", "239.2.4.67", "239.3.97.102", "239.4.101.0", "239.5.0.0"}},
        // n = 10 (even): the byte before the final 0x00 pairs with it.
        CycleCase{"EvenLength",
                  "ab",
                  "cde",
                  {"239.0.10.98", "239.1.1.3", "239.2.2.97", "239.3.98.3", "239.4.99.100", "239.5.101.0"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WisprPayload, LayoutAndCheckByte)
{
    const QByteArray p = *WisprSender::payload("ab", "cd");
    EXPECT_EQ(QByteArray("\x01\x03\x02"
                         "ab"
                         "\x02"
                         "cd"
                         "\x00",
                         9),
              p);
    EXPECT_EQ(6, WisprSender::checkByte(p));
    EXPECT_EQ(0, WisprSender::checkByte(QByteArray()));
}

TEST(WisprPayload, FieldsAbove255BytesAreRefused)
{
    const QByteArray max(255, 'a');
    const QByteArray over(256, 'a');
    EXPECT_TRUE(WisprSender::payload(max, max).has_value());
    EXPECT_EQ(255 + 255 + 5, WisprSender::payload(max, max)->size());
    EXPECT_FALSE(WisprSender::payload(over, "pw").has_value());
    EXPECT_FALSE(WisprSender::payload("net", over).has_value());
}

} // namespace
