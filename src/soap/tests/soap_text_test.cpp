// Stream URI texts: the rewrite that makes a camera's URI reach it the way the login did, the
// address taken from it, the credentials written into it, and the log form without password.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "soap_codes.h"
#include "soap_text.h"

namespace {

struct RewriteCase {
    const char *name;
    const char *uri;
    const char *serverIP;
    uint16_t rtspPort;
    uint32_t result;
    const char *expected;
};

const RewriteCase kRewriteCases[] = {
    {"PortAndPathGetLoginAddressAndRtspPort", "rtsp://192.168.1.20:554/media/video1", "10.0.0.5", 10554, 0,
     "rtsp://10.0.0.5:10554/media/video1"},
    {"NoPortGetsRtspPortAfterHost", "rtsp://10.0.0.5/live", "10.0.0.5", 554, 0, "rtsp://10.0.0.5:554/live"},
    {"PortWithoutPathIsRewrittenToo", "rtsp://10.0.0.5:554", "10.0.0.5", 10554, 0, "rtsp://10.0.0.5:10554"},
    {"HostOnlyGetsPort", "rtsp://192.0.2.10", "127.0.0.1", 8554, 0, "rtsp://127.0.0.1:8554"},
    {"ColonWithoutSlashSoonKeepsRestButNotHost", "rtsp://192.0.2.10:5541234/x", "10.0.0.5", 10554, 0,
     "rtsp://10.0.0.5:5541234/x"},
    {"FiveDigitPortFollowedByPath", "rtsp://192.0.2.10:65535/x", "10.0.0.5", 10554, 0, "rtsp://10.0.0.5:10554/x"},
    {"SixDigitsBeforeThePathKeepTheRest", "rtsp://192.0.2.10:123456/x", "10.0.0.5", 10554, 0,
     "rtsp://10.0.0.5:123456/x"},
    {"QueryAfterPathKept", "rtsp://192.0.2.10:554/live?ch=1&st=0", "10.0.0.5", 554, 0,
     "rtsp://10.0.0.5:554/live?ch=1&st=0"},
    {"HostOf64CharactersRefused", "rtsp://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/x",
     "10.0.0.5", 554, SOAP_ERR_PARAM, nullptr},
    {"TextShorterThanSchemeRefused", "rtsp:/", "10.0.0.5", 554, SOAP_ERR_PARAM, nullptr},
};

class RewriteStreamUri : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteStreamUri, ReachesTheCameraTheWayTheLoginDid)
{
    const RewriteCase &c = GetParam();
    char uri[MW_SDK_STREAM_URI_LEN];
    std::snprintf(uri, sizeof uri, "%s", c.uri);
    EXPECT_EQ(c.result, MW_SDK_ONVIF_RewriteStreamUri(uri, sizeof uri, c.serverIP, c.rtspPort));
    if (c.expected != nullptr) {
        EXPECT_STREQ(c.expected, uri);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RewriteStreamUri, ::testing::ValuesIn(kRewriteCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RewriteStreamUriLimits, ResultIsCutToTheText)
{
    char uri[MW_SDK_STREAM_URI_LEN];
    std::string longUri = "rtsp://192.0.2.10/" + std::string(240, 'p');
    std::snprintf(uri, sizeof uri, "%s", longUri.c_str());
    ASSERT_EQ(0u, MW_SDK_ONVIF_RewriteStreamUri(uri, sizeof uri, "10.0.0.5", 10554));
    EXPECT_EQ(MW_SDK_STREAM_URI_LEN - 1, std::strlen(uri));
    EXPECT_EQ(0, std::strncmp(uri, "rtsp://10.0.0.5:10554/ppp", 25));
}

TEST(RewriteStreamUriLimits, UnterminatedTextRefused)
{
    char uri[16];
    std::memset(uri, 'a', sizeof uri);
    EXPECT_EQ(SOAP_ERR_PARAM, MW_SDK_ONVIF_RewriteStreamUri(uri, sizeof uri, "10.0.0.5", 554));
}

struct AddressCase {
    const char *name;
    const char *uri;
    uint32_t result;
    const char *address;
};

const AddressCase kAddressCases[] = {
    {"AddressBeforePort", "rtsp://10.0.0.5:554/live", 0, "10.0.0.5"},
    {"AddressBeforePath", "rtsp://10.0.0.5/live", 0, "10.0.0.5"},
    {"AddressAlone", "rtsp://10.0.0.5", 0, "10.0.0.5"},
    {"HostNameRefused", "rtsp://camera.local:554/live", SOAP_ERR_PARAM, nullptr},
    {"AnyAddressRefused", "rtsp://0.0.0.0:554/live", SOAP_ERR_PARAM, nullptr},
    {"BroadcastRefused", "rtsp://255.255.255.255/live", SOAP_ERR_PARAM, nullptr},
    {"TrailingGarbageRefused", "rtsp://10.0.0.5x/live", SOAP_ERR_PARAM, nullptr},
    {"TooShortRefused", "rtsp:", SOAP_ERR_PARAM, nullptr},
};

class AddressFromUri : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressFromUri, IsADottedIPv4AddressOrRefused)
{
    const AddressCase &c = GetParam();
    char out[64] = "unchanged";
    EXPECT_EQ(c.result, MW_SDK_GetIPFromURI(c.uri, out, sizeof out));
    if (c.address != nullptr) {
        EXPECT_STREQ(c.address, out);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AddressFromUri, ::testing::ValuesIn(kAddressCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct AuthCase {
    const char *name;
    const char *user;
    const char *password;
    const char *expected;
};

const AuthCase kAuthCases[] = {
    {"PlainCredentials", "admin", "secret", "rtsp://admin:secret@10.0.0.5:554/live"},
    {"DelimitersArePercentEncoded", "ad:min", "p@ss/w:rd%", "rtsp://ad%3Amin:p%40ss%2Fw%3Ard%25@10.0.0.5:554/live"},
    {"SubDelimitersStay", "admin", "a!b$c&d'e(f)g*h+i,j;k=l", "rtsp://admin:a!b$c&d'e(f)g*h+i,j;k=l@10.0.0.5:554/live"},
    {"BlankAndNonAsciiEncoded", "admin", "a b\xC3\xA9", "rtsp://admin:a%20b%C3%A9@10.0.0.5:554/live"},
    {"EmptyPassword", "admin", "", "rtsp://admin:@10.0.0.5:554/live"},
};

class CredentialsInUri : public ::testing::TestWithParam<AuthCase> {};

TEST_P(CredentialsInUri, ArePercentEncoded)
{
    const AuthCase &c = GetParam();
    char uri[MW_SDK_STREAM_URI_LEN] = "rtsp://10.0.0.5:554/live";
    ASSERT_EQ(0u, MW_SDK_AddAuthToURI(uri, sizeof uri, c.user, c.password));
    EXPECT_STREQ(c.expected, uri);
}

INSTANTIATE_TEST_SUITE_P(Cases, CredentialsInUri, ::testing::ValuesIn(kAuthCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CredentialsInUriLimits, LongResultIsCutTo255Characters)
{
    char uri[MW_SDK_STREAM_URI_LEN];
    const std::string path = "rtsp://10.0.0.5:554/" + std::string(220, 'v');
    std::snprintf(uri, sizeof uri, "%s", path.c_str());
    ASSERT_EQ(0u, MW_SDK_AddAuthToURI(uri, sizeof uri, "admin", "0123456789abcdef0123456789"));
    EXPECT_EQ(MW_SDK_STREAM_URI_LEN - 1, std::strlen(uri));
    EXPECT_EQ(0, std::strncmp(uri, "rtsp://admin:0123456789abcdef0123456789@10.0.0.5:554/vvv", 56));
}

TEST(CredentialsInUriLimits, UriShorterThanSchemeRefused)
{
    char uri[MW_SDK_STREAM_URI_LEN] = "rtsp";
    EXPECT_EQ(SOAP_ERR_PARAM, MW_SDK_AddAuthToURI(uri, sizeof uri, "admin", "x"));
}

TEST(MaskedUri, HidesThePasswordOnly)
{
    char out[MW_SDK_STREAM_URI_LEN];
    MW_SDK_MaskUriPassword("rtsp://admin:p%40ss@10.0.0.5:554/live", out, sizeof out);
    EXPECT_STREQ("rtsp://admin:***@10.0.0.5:554/live", out);
    MW_SDK_MaskUriPassword("rtsp://10.0.0.5:554/live", out, sizeof out);
    EXPECT_STREQ("rtsp://10.0.0.5:554/live", out);
}

struct NumberCase {
    const char *text;
    uint32_t width;
    uint32_t value;
};

TEST(ParseNumber, FirstDecimalNumberInsideTheWidth)
{
    const NumberCase cases[] = {
        {"00001234", 8, 1234},
        {"ab12cd34", 8, 12},
        {"abcdefgh", 8, 0},
        {"12345678901", 8, 12345678},
        {"  7", 2, 0},
        {"  7", 3, 7},
        {"", 8, 0},
        {"x9", 1, 0},
        {"4294967296", 10, 0},
        {"4294967295", 10, 4294967295u},
    };
    for (const NumberCase &c : cases) {
        EXPECT_EQ(c.value, SOAP_ParseNumber(c.text, c.width)) << '"' << c.text << "\" width " << c.width;
    }
    EXPECT_EQ(0u, SOAP_ParseNumber(nullptr, 8));
}

} // namespace
