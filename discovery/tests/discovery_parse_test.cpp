// The device facts of an answer entry: the address from XAddrs, the five scope values, and the
// record they make.
#include "discovery_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct XAddrsCase {
    const char *name;
    const char *xaddrs;
    const char *ip; // null: none
};

// Only the first URI counts: an IPv4 address in second place does not rescue an entry whose first
// host is IPv6. A host name, three number parts or a part above 255 give no address, while scheme,
// port and path are optional.
const XAddrsCase kXAddrsCases[] = {
    {"DeviceServiceUrl", "http://192.168.1.10:80/onvif/device_service", "192.168.1.10"},
    {"NoPort", "http://192.168.1.10/onvif/device_service", "192.168.1.10"},
    {"NoPath", "http://10.0.0.5", "10.0.0.5"},
    {"Https", "https://10.0.0.5/onvif/device_service", "10.0.0.5"},
    {"IPv4FirstIPv6Second", "http://192.168.1.10/onvif/device_service http://[fe80::1]/onvif/device_service",
     "192.168.1.10"},
    {"LeadingAndTrailingSpace", "  http://172.16.0.9/x\n", "172.16.0.9"},
    {"BareAddress", "192.168.1.20", "192.168.1.20"},
    {"IPv6First", "http://[fe80::1]/onvif/device_service http://192.168.1.10/", nullptr},
    {"HostName", "http://camera.local/onvif/device_service", nullptr},
    {"ThreeParts", "http://192.168.1/onvif", nullptr},
    {"PartAbove255", "http://192.168.1.300/onvif", nullptr},
    {"Empty", "", nullptr},
    {"OnlySpace", " \t ", nullptr},
};

class XAddrsAddress : public ::testing::TestWithParam<XAddrsCase> {};

// Runs once per table row. A null ip in the row means the parser must return no value, which is
// different from returning an empty string.
TEST_P(XAddrsAddress, IsTheHostOfTheFirstUriWhenDottedIPv4)
{
    const XAddrsCase &c = GetParam();
    const std::optional<std::string> ip = DiscoveryXAddrsIPv4(c.xaddrs);
    if (c.ip == nullptr) {
        // The streamed *ip is evaluated only when the expectation fails, which is exactly when ip
        // holds a value, so the dereference is valid.
        EXPECT_FALSE(ip.has_value()) << *ip;
    } else {
        ASSERT_TRUE(ip.has_value());
        EXPECT_EQ(c.ip, *ip);
    }
}

// The row's name becomes part of the test name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, XAddrsAddress, ::testing::ValuesIn(kXAddrsCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The expected values stand in the order model, name, MAC, firmware, serial. They come from the
// scopes hardware, name, macaddr, version and serial, and an empty string means the scope was
// absent or had no value.
struct ScopesCase {
    const char *name;
    std::string scopes;
    const char *model, *deviceName, *mac, *firmware, *serial;
};

// Seven characters more than the 63 a record keeps.
const std::string kLong70(70, 'M');

// The rows fix the edges of the splitting: spaces, tabs and line breaks around a value are
// dropped, so "V1.2" followed by two spaces gives "V1.2". Text before the first scope is skipped,
// the first scope of a kind wins, and a bare prefix at the end of the text adds nothing.
const ScopesCase kScopesCases[] = {
    {"TypeHardwareNameVersion",
     "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/hardware/IPC-B12 "
     "onvif://www.onvif.org/name/Gate onvif://www.onvif.org/version/V1.2  ",
     "IPC-B12", "Gate", "", "V1.2", ""},
    {"AllFive",
     "onvif://www.onvif.org/hardware/H onvif://www.onvif.org/name/N onvif://www.onvif.org/macaddr/00:11:22:33:44:55 "
     "onvif://www.onvif.org/version/V onvif://www.onvif.org/serial/S123",
     "H", "N", "00:11:22:33:44:55", "V", "S123"},
    {"FirstOfAKindWins", "onvif://www.onvif.org/name/First onvif://www.onvif.org/name/Second", "", "First", "", "", ""},
    {"NewlinesAndTabsBetween", "onvif://www.onvif.org/hardware/H\n\tonvif://www.onvif.org/serial/S\r\n", "H", "", "",
     "", "S"},
    {"UnknownScopesIgnored", "onvif://www.onvif.org/location/country/china onvif://www.onvif.org/Profile/Streaming", "",
     "", "", "", ""},
    {"EmptyVersionStaysEmpty", "onvif://www.onvif.org/version/   ", "", "", "", "", ""},
    {"TextBeforeTheFirstScope", "garbage onvif://www.onvif.org/name/Gate", "", "Gate", "", "", ""},
    {"NoScopePrefix", "just some text", "", "", "", "", ""},
    {"Empty", "", "", "", "", "", ""},
    {"PrefixAtTheVeryEnd", "onvif://www.onvif.org/name/A onvif://www.onvif.org", "", "A", "", "", ""},
};

class ScopeValues : public ::testing::TestWithParam<ScopesCase> {};

// All five fields are compared in every row, so a value that lands in the wrong field fails as
// surely as a missing one.
TEST_P(ScopeValues, AreCutAtEveryScopeAndClassified)
{
    const ScopesCase &c = GetParam();
    const DiscoveryScopeValues v = DiscoveryParseScopes(c.scopes);
    EXPECT_EQ(c.model, v.model);
    EXPECT_EQ(c.deviceName, v.name);
    EXPECT_EQ(c.mac, v.mac);
    EXPECT_EQ(c.firmware, v.firmware);
    EXPECT_EQ(c.serial, v.serial);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScopeValues, ::testing::ValuesIn(kScopesCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DiscoveryRecord, ValuesAreCutTo63Characters)
{
    const DiscoveryScopeValues v =
        DiscoveryParseScopes("onvif://www.onvif.org/hardware/" + kLong70 + " onvif://www.onvif.org/name/" + kLong70);
    // The parser keeps all 70 characters; the cut is made only when the record is built. Without
    // this check a parser that shortened the value itself would pass unnoticed.
    ASSERT_EQ(70u, v.model.size());
    const DiscoveryDeviceRecord r = DiscoveryMakeRecord("192.168.1.10", v);
    // The comparison reads the field up to its terminating null, so it proves the cut text is
    // terminated as well as 63 characters long.
    EXPECT_EQ(std::string(63, 'M'), r.szModel);
    EXPECT_EQ(std::string(63, 'M'), r.szDevName);
    EXPECT_STREQ("192.168.1.10", r.szIPAddr);
    // Scopes that were not in the list leave empty strings in the record.
    EXPECT_STREQ("", r.szSerialNo);
    EXPECT_STREQ("", r.szMACAddr);
    EXPECT_STREQ("", r.szFirmwareVer);
}

} // namespace
