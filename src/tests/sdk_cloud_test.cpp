// The SDK's HTTP services without the cloud: URL encoding, JSON reading, port lists, lookup
// replies, device pages, the request primitives and the device probes against a local server.
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "VoldexNetSDKErr.h"
#include "sdk_base64.h"
#include "device_http_pages.h"
#include "liborvnubra.h"
#include "sdk_cloud_test_support.h"

namespace {

using namespace std::chrono_literals;

// Checks parsers and port decoding on literal texts, and requests and device probes against HTTP
// servers running inside the test process. Most checks walk a table of cases under a trace name,
// so a failure says which row broke. Outputs are filled with recognisable values before a call,
// which lets a test tell a field that was written as zero from one that was left alone. The server
// URL and the DDNS settings are shared by the whole process, so the order of tests and the resets
// around them matter.
std::string Basic(const std::string &userPwd)
{
    // The buffer starts as all NULs and has the size the encoder's macro asks for.
    std::string out(SDK_BASE64_OUT_LEN(userPwd.size()), '\0');
    SDK_Base64Encode(out.data(), reinterpret_cast<const unsigned char *>(userPwd.data()),
                     static_cast<int>(userPwd.size()));
    // Going through c_str() ends the text at the first NUL and drops the unused tail. For "u:p"
    // the result is "Basic dTpw".
    return "Basic " + std::string(out.c_str());
}

constexpr uint32_t kPrefill = 7; // what the caller left in a port slot before a call

// Fills the local and NAT slots alike, so a decoder that clears or overwrites a slot it should
// leave alone is noticed.
SDK_CLOUD_PORT_LIST_S PrefilledPorts()
{
    SDK_CLOUD_PORT_LIST_S p;
    for (uint32_t i = 0; i < SDK_CLOUD_PORT_NUM; ++i) {
        p.aulLocal[i] = kPrefill;
        p.aulNat[i] = kPrefill;
    }
    return p;
}

// The record is zeroed before the texts are copied in, so the bytes behind each text are known and
// two records can be compared with memcmp.
SDK_CLOUD_DEV_INFO_S PrefilledRecord()
{
    SDK_CLOUD_DEV_INFO_S r{};
    r.stPorts = PrefilledPorts();
    std::strcpy(r.szIP, "prev-ip");
    std::strcpy(r.szLanIP, "prev-li");
    std::strcpy(r.szDevUser, "prev-du");
    std::strcpy(r.szDevPass, "prev-dp");
    std::strcpy(r.szSerial, "prev-sn");
    std::strcpy(r.szServerIP, "prev-sip");
    std::strcpy(r.szOnline, "prev-os");
    return r;
}

// ------------------------------------------------------------------ URL encoding

struct EncodeCase {
    const char *name;
    std::string input;
    // Limits the bytes taken from the input, not the length of the encoded result.
    int32_t maxBytes;
    std::string expected;
};

TEST(SdkHttpUrlEncode, EncodesNamesAsTheLookupServiceReadsThem)
{
    // A space turns into a plus sign and not into %20, and "~" and "*" are escaped as %7E and %2A.
    // With a limit of 3, "ab cd" is read as "ab " and gives "ab+". The two bytes of a UTF-8 letter
    // are escaped one by one.
    const EncodeCase cases[] = {
        {"SpaceBecomesPlus", "my dvr", 64, "my+dvr"},
        {"SlashIsEscaped", "a/b", 64, "a%2Fb"},
        {"UnreservedKept", "Az09-._", 64, "Az09-._"},
        {"ReservedEscapedUpperHex", "a&b=c?~*", 64, "a%26b%3Dc%3F%7E%2A"},
        {"HighBytesEscaped", "\xC3\xA9", 64, "%C3%A9"},
        {"CutAtMaxBytes", std::string(70, 'x'), 64, std::string(64, 'x')},
        {"CutBeforeEncoding", "ab cd", 3, "ab+"},
        {"EmptyText", "", 64, ""},
    };
    for (const EncodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at -1 to show that the call writes it. The length is that of the encoded text:
        // "a/b" has 3 bytes, but "a%2Fb" reports 5.
        int32_t len = -1;
        char *out = SDK_HTTP_UrlEncode(c.input.c_str(), c.maxBytes, &len);
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(c.expected, out);
        EXPECT_EQ(static_cast<int32_t>(c.expected.size()), len);
        // The returned text belongs to the caller and is released with free().
        std::free(out);
    }
}

// ------------------------------------------------------------------ port lists

TEST(SdkCloudPortIndex, NamesOfTheTableIgnoringCase)
{
    // The nine known names give 0 to 8, and 9 stands for an unknown one. "stun_" lies between
    // "stun" and "stun_tunnel" and matches neither, so the whole name has to agree.
    const std::pair<const char *, uint32_t> cases[] = {
        {"http", 0}, {"HTTPS", 1}, {"sdk", 2},         {"Rtsp", 3}, {"service", 4}, {"replay", 5},
        {"live", 6}, {"stun", 7},  {"stun_tunnel", 8}, {"ftp", 9},  {"", 9},        {"stun_", 9},
    };
    for (const auto &[name, index] : cases) {
        EXPECT_EQ(index, SDK_CLOUD_GetPortIndex(name)) << name;
    }
    EXPECT_EQ(9u, SDK_CLOUD_GetPortIndex(nullptr));
}

struct PortListCase {
    const char *name;
    // Three lists separated by semicolons. The n-th name belongs to the n-th local and the n-th
    // NAT port.
    std::string names, local, nat;
    uint32_t rc;
    // slot -> {local, nat}; every slot not named must be 0 after success
    std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>> expected;
};

// Built on CloudTest because the tests below look at captured log lines.
class SdkCloudPortListTest : public CloudTest {};

TEST_F(SdkCloudPortListTest, DecodesListsRunningInStep)
{
    // An unknown name still uses up its ports: "ftp" takes 21 and 2121, so "rtsp" gets 554 and
    // 1554. Empty tokens do not count, so ";live;;stun_tunnel;" holds two names. Surplus ports are
    // ignored, but a list with too few of them is an error. A port text is read up to its first
    // non-digit, so "55x" gives 55 and "abc" gives 0.
    const PortListCase cases[] = {
        {"StrayNameSkippedWithItsPorts",
         "http;sdk;ftp;rtsp",
         "80;6060;21;554",
         "8080;16060;2121;1554",
         0,
         {{SDK_CLOUD_PORT_HTTP, {80, 8080}}, {SDK_CLOUD_PORT_SDK, {6060, 16060}}, {SDK_CLOUD_PORT_RTSP, {554, 1554}}}},
        {"NameGivenTwiceKeepsLast", "http;http", "80;81", "1;2", 0, {{SDK_CLOUD_PORT_HTTP, {81, 2}}}},
        {"EmptyTokensSkipped",
         ";live;;stun_tunnel;",
         ";7070;;3479",
         "17070;;13479;",
         0,
         {{SDK_CLOUD_PORT_LIVE, {7070, 17070}}, {SDK_CLOUD_PORT_STUN_TUNNEL, {3479, 13479}}}},
        {"SurplusPortsIgnored", "sdk", "6060;1;2", "16060;3", 0, {{SDK_CLOUD_PORT_SDK, {6060, 16060}}}},
        {"NamesInAnyCase",
         "HTTPS;Replay",
         "443;9000",
         "1443;19000",
         0,
         {{SDK_CLOUD_PORT_HTTPS, {443, 1443}}, {SDK_CLOUD_PORT_REPLAY, {9000, 19000}}}},
        {"NonNumericPortIsZero", "rtsp", "abc", "55x", 0, {{SDK_CLOUD_PORT_RTSP, {0, 55}}}},
        {"EmptyListsGiveZeroes", "", "", "", 0, {}},
        {"LocalPortsRunOut", "http;sdk", "80", "8080;16060", VOLDEX_ERR_PORT_LIST, {}},
        {"NatPortsRunOut", "http;sdk", "80;6060", "8080", VOLDEX_ERR_PORT_LIST, {}},
    };
    for (const PortListCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The decoder takes writable char pointers and the cases are const, so each row hands it
        // copies of its lists.
        std::string names = c.names, local = c.local, nat = c.nat;
        SDK_CLOUD_PORT_LIST_S out = PrefilledPorts();
        ASSERT_EQ(c.rc, SDK_CLOUD_DecodePortList(names.data(), local.data(), nat.data(), &out));
        SDK_CLOUD_PORT_LIST_S expected{};
        // A refused list must leave the output as it was, even for names whose ports were
        // complete: with "http;sdk" and only "80", the http slot stays prefilled too.
        if (c.rc != 0) {
            expected = PrefilledPorts(); // untouched
        }
        for (const auto &[slot, ports] : c.expected) {
            expected.aulLocal[slot] = ports.first;
            expected.aulNat[slot] = ports.second;
        }
        // Comparing the whole structure also checks the slots that no name mentioned, which have
        // to be 0 after success.
        EXPECT_EQ(0, std::memcmp(&expected, &out, sizeof out));
    }
    EXPECT_TRUE(Logged("unknown port[ftp], ignore"));
}

TEST(SdkCloudPortList, NullArgumentRefused)
{
    // Arrays and not literals, since the function takes writable text.
    char a[] = "http", b[] = "80", c[] = "8080";
    SDK_CLOUD_PORT_LIST_S out{};
    EXPECT_EQ(VOLDEX_ERR_NULL_PTR, SDK_CLOUD_DecodePortList(nullptr, b, c, &out));
    EXPECT_EQ(VOLDEX_ERR_NULL_PTR, SDK_CLOUD_DecodePortList(a, b, nullptr, &out));
    EXPECT_EQ(VOLDEX_ERR_NULL_PTR, SDK_CLOUD_DecodePortList(a, b, c, nullptr));
}

// ------------------------------------------------------------------ JSON reading

class SdkJsonTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        obj_ = cJSON_Parse(R"({"s":"hello","e":"","n":null,"i":5,"f":3.9,"neg":-7.5,"big":1e12,"b":true,
                               "a":[1],"o":{},"num":"12abc","txt":"abc"})");
        ASSERT_NE(nullptr, obj_);
        // A parsed document does not yield a string item without text, so this one is made by
        // hand. The text is freed and its pointer cleared, because cJSON_Delete would otherwise
        // free it a second time.
        cJSON *bare = cJSON_CreateString("x"); // a string item without text
        cJSON_free(bare->valuestring);
        bare->valuestring = nullptr;
        // The object now owns the item, so the single delete in TearDown releases both.
        cJSON_AddItemToObject(obj_, "bare", bare);
    }
    void TearDown() override
    {
        cJSON_Delete(obj_);
        CloudTest::TearDown();
    }
    // Null until the document is parsed. cJSON_Delete accepts null, so TearDown also works after a
    // failed parse.
    cJSON *obj_ = nullptr;
};

TEST_F(SdkJsonTest, GetStringReadsTextsAndRefusesOtherTypes)
{
    struct Case {
        const char *key;
        int32_t size;
        uint32_t rc;
        const char *out; // expected text; "untouched" when the call must not write
    };
    // The three refusals have different codes: a missing key is an item error, a wrong type a
    // parse error, and a string item without text a null pointer error. A size of 3 leaves room
    // for "he" and the terminator.
    const Case cases[] = {
        {"s", 32, 0, "hello"},
        {"S", 32, 0, "hello"}, // keys compared without regard to case
        {"s", 3, 0, "he"},     // cut to size - 1
        {"e", 32, 0, ""},
        {"n", 32, 0, ""}, // JSON null becomes the empty text
        {"missing", 32, VOLDEX_ERR_JSON_ITEM, "untouched"},
        {"i", 32, VOLDEX_ERR_JSON_PARSE, "untouched"},
        {"b", 32, VOLDEX_ERR_JSON_PARSE, "untouched"},
        {"a", 32, VOLDEX_ERR_JSON_PARSE, "untouched"},
        {"bare", 32, VOLDEX_ERR_NULL_PTR, "untouched"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // Refilled for each row, so a refused call that writes even one character is caught.
        char out[32] = "untouched";
        EXPECT_EQ(c.rc, SDK_JSON_GetString(obj_, c.key, c.size, out));
        EXPECT_STREQ(c.out, out);
    }
    EXPECT_TRUE(Logged("get item missing failed"));
    EXPECT_TRUE(Logged("unknown json type"));
    EXPECT_TRUE(Logged("item->valuestring is NULL"));
}

// Null is handled differently from GetString: there it reads as an empty text, here it is refused
// because it holds no number.
TEST_F(SdkJsonTest, GetIntReadsNumbersAndNumericTexts)
{
    struct Case {
        const char *key;
        uint32_t rc;
        int32_t out;
    };
    // None of the readable items gives this value, so finding it afterwards means the output was
    // not written.
    constexpr int32_t kUntouched = -12345;
    // Fractions are cut towards zero, so 3.9 gives 3 and -7.5 gives -7. The value 1e12 does not
    // fit and is held at INT32_MAX instead of wrapping. A text counts as its leading number:
    // "12abc" gives 12, and a text with no number gives 0 and still succeeds.
    const Case cases[] = {
        {"i", 0, 5},
        {"f", 0, 3}, // integer part
        {"neg", 0, -7},
        {"big", 0, INT32_MAX}, // held within 32 bits
        {"num", 0, 12},        // leading number of a text
        {"txt", 0, 0},         // a text without a number
        {"e", 0, 0},
        {"n", VOLDEX_ERR_JSON_PARSE, kUntouched}, // null is not a number
        {"b", VOLDEX_ERR_JSON_PARSE, kUntouched},
        {"o", VOLDEX_ERR_JSON_PARSE, kUntouched},
        {"missing", VOLDEX_ERR_JSON_ITEM, kUntouched},
        {"bare", VOLDEX_ERR_NULL_PTR, kUntouched},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        int32_t out = kUntouched;
        EXPECT_EQ(c.rc, SDK_JSON_GetInt(obj_, c.key, &out));
        EXPECT_EQ(c.out, out);
    }
    EXPECT_TRUE(Logged("get item missing fail"));
}

// ------------------------------------------------------------------ lookup replies

struct ReplyCase {
    const char *name;
    const char *reply;
    uint32_t rc;
    // A plain function pointer, so a row can name a shared builder or use a lambda without
    // captures.
    SDK_CLOUD_DEV_INFO_S (*expected)(); // record after the call
};

// Starts from the prefilled record because the DDNS reply has no device credentials, server
// address or online state. Those fields must keep what the caller had in them.
SDK_CLOUD_DEV_INFO_S FullDdnsRecord()
{
    SDK_CLOUD_DEV_INFO_S r = PrefilledRecord();
    // Successful decoding sets unnamed slots to 0, so the prefilled ports must not survive here.
    r.stPorts = SDK_CLOUD_PORT_LIST_S{};
    r.stPorts.aulLocal[SDK_CLOUD_PORT_HTTP] = 80;
    r.stPorts.aulNat[SDK_CLOUD_PORT_HTTP] = 8080;
    r.stPorts.aulLocal[SDK_CLOUD_PORT_SDK] = 6060;
    r.stPorts.aulNat[SDK_CLOUD_PORT_SDK] = 16060;
    std::strcpy(r.szIP, "203.0.113.7");
    std::strcpy(r.szLanIP, "192.168.1.20");
    // Shorter than the "prev-sn" it replaces, so "sn" remains behind the terminator. The
    // comparison therefore also expects the parser to leave the bytes after the text as they were.
    std::strcpy(r.szSerial, "SN42");
    return r;
}

// A macro, so that the literals join with their neighbours at compile time. It has no outer
// braces: a row puts the result item in front and the closing brace behind it.
#define DDNS_DATA                                                                                         \
    R"("data":{"pl":"http;sdk","lp":"80;6060","np":"8080;16060","ip":"203.0.113.7","li":"192.168.1.20",)" \
    R"("sn":"SN42"})"

class SdkCloudReplyTest : public CloudTest {};

TEST_F(SdkCloudReplyTest, DdnsReplyResultsAndItems)
{
    // The result is judged first, then "data", then the presence of the three port lists. A
    // failure in any of these leaves the whole record untouched, even when an address was there to
    // read. After that point the call succeeds and handles the remaining items one by one.
    const ReplyCase cases[] = {
        {"NumberResultZero", R"({"result":0,)" DDNS_DATA "}", 0, FullDdnsRecord},
        {"TextResultZero", R"({"result":"0",)" DDNS_DATA "}", 0, FullDdnsRecord},
        {"NoDeviceOfThatName", R"({"result":23})", VOLDEX_ERR_NO_DOMAIN, PrefilledRecord},
        {"OtherResultRefused", R"({"result":5,)" DDNS_DATA "}", VOLDEX_ERR_FAIL, PrefilledRecord},
        {"MissingResultRefused", "{" DDNS_DATA "}", VOLDEX_ERR_FAIL, PrefilledRecord},
        {"MissingData", R"({"result":0})", VOLDEX_ERR_FAIL, PrefilledRecord},
        {"MissingNatList", R"({"result":0,"data":{"pl":"http","lp":"80","ip":"1.2.3.4"}})", VOLDEX_ERR_JSON_ITEM,
         PrefilledRecord},
        {"Malformed", R"({"result":0,"data":{"pl":)", VOLDEX_ERR_JSON_PARSE, PrefilledRecord},
        {"PortListsOutOfStepKeepPorts",
         R"({"result":0,"data":{"pl":"http;sdk","lp":"80","np":"8080;16060","ip":"203.0.113.7"}})", 0,
         [] {
             // Two names but one local port: the ports stay prefilled, yet the address is still
             // taken and the call returns 0.
             SDK_CLOUD_DEV_INFO_S r = PrefilledRecord();
             std::strcpy(r.szIP, "203.0.113.7");
             return r;
         }},
        {"ItemsOfWrongTypeKeepCallerValues",
         R"({"result":0,"data":{"pl":"","lp":"","np":"","ip":5,"li":null,"sn":["x"]}})", 0,
         [] {
             // Empty port lists are valid and clear the slots. The number for "ip" and the array
             // for "sn" are skipped, so their old texts stay.
             SDK_CLOUD_DEV_INFO_S r = PrefilledRecord();
             r.stPorts = SDK_CLOUD_PORT_LIST_S{};
             // JSON null reads as an empty text. Only the first byte changes, and the rest of
             // "prev-li" stays behind it.
             r.szLanIP[0] = '\0';
             return r;
         }},
        {"LongItemsCut",
         R"({"result":0,"data":{"pl":"","lp":"","np":"","ip":"123456789012345678901234","sn":")"
         "SN-0123456789012345678901234567890123456789012345678901234567890123456789"
         R"("}})",
         0,
         [] {
             SDK_CLOUD_DEV_INFO_S r = PrefilledRecord();
             r.stPorts = SDK_CLOUD_PORT_LIST_S{};
             // The 24 characters of the address are cut to 19 and the serial is cut to 63, each
             // followed by its terminator.
             std::strcpy(r.szIP, "1234567890123456789");
             std::strcpy(r.szSerial, "SN-012345678901234567890123456789012345678901234567890123456789");
             return r;
         }},
    };
    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        SDK_CLOUD_DEV_INFO_S out = PrefilledRecord();
        EXPECT_EQ(c.rc, SDK_CLOUD_ParseDDNSReply(c.reply, std::strlen(c.reply), &out));
        SDK_CLOUD_DEV_INFO_S expected = c.expected();
        // Compares every byte of the record, so a write to a field that the case does not expect
        // also fails.
        EXPECT_EQ(0, std::memcmp(&expected, &out, sizeof out));
    }
    // The line shows the lists whole, so they must still be in one piece when the failure is
    // logged and not already split at their semicolons.
    EXPECT_TRUE(Logged("port decode failed, http;sdk, 80, 8080;16060"));
    EXPECT_TRUE(Logged("item not exist, ports name"));
}

// The account reply has no result code and no "data" object around its items. Otherwise it follows
// the same split: port lists are required, other items are optional.
TEST_F(SdkCloudReplyTest, AccountReplyItemsAtTopLevel)
{
    const char *reply = R"({"pl":"sdk;rtsp","lp":"6060;554","np":"16060;1554","ip":"203.0.113.9","li":"10.1.1.2",
        "du":"admin","dp":"s3cr3t-pass","sn":"SN77","sip":"198.51.100.1","os":"false"})";
    SDK_CLOUD_DEV_INFO_S out{};
    ASSERT_EQ(0u, SDK_CLOUD_ParseAccountReply(reply, std::strlen(reply), &out));
    EXPECT_EQ(6060u, out.stPorts.aulLocal[SDK_CLOUD_PORT_SDK]);
    EXPECT_EQ(1554u, out.stPorts.aulNat[SDK_CLOUD_PORT_RTSP]);
    EXPECT_STREQ("203.0.113.9", out.szIP);
    EXPECT_STREQ("10.1.1.2", out.szLanIP);
    EXPECT_STREQ("admin", out.szDevUser);
    EXPECT_STREQ("s3cr3t-pass", out.szDevPass);
    EXPECT_STREQ("SN77", out.szSerial);
    EXPECT_STREQ("198.51.100.1", out.szServerIP);
    EXPECT_STREQ("false", out.szOnline);

    // The local list is missing, so the reply is refused before its credentials are stored,
    // although both are present.
    const char *noLocal = R"({"pl":"sdk","np":"16060","du":"admin","dp":"s3cr3t-pass"})";
    SDK_CLOUD_DEV_INFO_S kept = PrefilledRecord();
    EXPECT_EQ(VOLDEX_ERR_JSON_ITEM, SDK_CLOUD_ParseAccountReply(noLocal, std::strlen(noLocal), &kept));
    EXPECT_STREQ("prev-dp", kept.szDevPass);

    const char *noPassword = R"({"pl":"sdk","lp":"6060","np":"16060","du":"admin"})";
    // Uses the record left by the refused call, which still holds the prefilled values. The user
    // is replaced, while the absent password keeps "prev-dp".
    ASSERT_EQ(0u, SDK_CLOUD_ParseAccountReply(noPassword, std::strlen(noPassword), &kept));
    EXPECT_STREQ("admin", kept.szDevUser);
    EXPECT_STREQ("prev-dp", kept.szDevPass);
}

TEST_F(SdkCloudReplyTest, UnreadableReplyLogsTheErrorNotTheCredentials)
{
    // The text breaks off after the credentials, so a log line that quoted the reply up to the
    // error would contain them.
    const char *reply = R"({"pl":"sdk","lp":"6060","np":"16060","du":"admin-user","dp":"s3cr3t-pass",)";
    SDK_CLOUD_DEV_INFO_S out{};
    EXPECT_EQ(VOLDEX_ERR_JSON_PARSE, SDK_CLOUD_ParseAccountReply(reply, std::strlen(reply), &out));
    // Makes sure that the failure was logged at all, since the search below would also pass on an
    // empty log.
    ASSERT_TRUE(Logged("parse [reply of"));
    for (const LoggedLine &l : Logs()) {
        EXPECT_EQ(std::string::npos, l.text.find("s3cr3t-pass")) << l.text;
        EXPECT_EQ(std::string::npos, l.text.find("admin-user")) << l.text;
    }
}

// ------------------------------------------------------------------ device pages (pure)

class SdkHttpVersionPageTest : public CloudTest {};

TEST_F(SdkHttpVersionPageTest, DeviceTypeGivesTheProtocol)
{
    struct Case {
        const char *name;
        const char *page;
        uint32_t rc;
        uint32_t protocol;
        const char *url;
        const char *log; // a line that must be logged, or null for none of the type lines
    };
    // A value that none of the expected protocols has to share, for telling "not written" from a
    // real answer.
    constexpr uint32_t kUntouched = 99;
    // Only the exact text "IPC" makes a camera. Anything else falls back to VMP and still
    // succeeds, with a log line when the type is unknown or missing. A text containing "NVR", such
    // as "HX-NVR-16", is accepted without one. A missing URL leaves the caller's buffer alone.
    const Case cases[] = {
        {"Camera", R"({"DeviceType":"IPC","URL":"ports.html"})", 0, SDK_PROTOCOL_IPC, "ports.html", nullptr},
        {"CameraInLowerCaseIsUnknown", R"({"DeviceType":"ipc"})", 0, SDK_PROTOCOL_VMP, "keep",
         "unknown dev type ipc, assume VMP protocol"},
        {"TextContainingNvr", R"({"DeviceType":"HX-NVR-16","URL":"p"})", 0, SDK_PROTOCOL_VMP, "p", nullptr},
        {"NoDeviceType", R"({"URL":"p"})", 0, SDK_PROTOCOL_VMP, "p", "get item[DeviceType] failed, assume VMP"},
        {"NoUrlKeepsBuffer", R"({"DeviceType":"NVR"})", 0, SDK_PROTOCOL_VMP, "keep", "get item[URL] failed"},
        {"Malformed", R"({"DeviceType":)", VOLDEX_ERR_JSON_PARSE, kUntouched, "keep", "parse ["},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows with a null log text check that certain lines are absent, so lines from earlier
        // rows must be gone. The lower-case camera, for one, logs "unknown dev type" just before a
        // row that must not have it.
        ClearLogs();
        uint32_t protocol = kUntouched;
        char url[SDK_HTTP_DEV_URL_LEN] = "keep";
        EXPECT_EQ(c.rc, SDK_HTTP_ParseVersionPage(c.page, std::strlen(c.page), &protocol, url));
        EXPECT_EQ(c.protocol, protocol);
        EXPECT_STREQ(c.url, url);
        if (c.log != nullptr) {
            EXPECT_TRUE(Logged(c.log));
        } else {
            EXPECT_FALSE(Logged("dev type"));
            EXPECT_FALSE(Logged("DeviceType"));
        }
    }
}

class SdkCloudPortPageTest : public CloudTest {};

TEST_F(SdkCloudPortPageTest, AddressListGivesTheNatFlagAndPortsFillTheirSlots)
{
    struct Case {
        const char *name;
        const char *page;
        uint32_t rc;
        int32_t natFlag;
    };
    // Neither 0 nor 1, so an unwritten flag stands out.
    constexpr int32_t kUntouched = 5;
    const Case cases[] = {
        {"ListsTheDialledAddress", R"({"IPAddr":["10.0.0.2","127.0.0.1"]})", 0, 0},
        {"DialledAddressFirst", R"({"IPAddr":["127.0.0.1","10.0.0.2"]})", 0, 0},
        {"OnlyOtherAddresses", R"({"IPAddr":["10.0.0.2","127.0.0.10"]})", 0, 1},
        {"EmptyList", R"({"IPAddr":[]})", 0, 1},
        {"EntriesThatAreNotTexts", R"({"IPAddr":[2130706433,null,{"a":"127.0.0.1"}]})", 0, 1},
        {"NoAddressList", R"({"HTTPPort":80})", VOLDEX_ERR_JSON_ITEM, kUntouched},
        {"Malformed", R"({"IPAddr":[)", VOLDEX_ERR_JSON_PARSE, kUntouched},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t nat = kUntouched;
        SDK_CLOUD_PORT_LIST_S ports{};
        EXPECT_EQ(c.rc, SDK_CLOUD_ParsePortPage(c.page, std::strlen(c.page), "127.0.0.1", &nat, &ports));
        EXPECT_EQ(c.natFlag, nat);
    }

    // The search below should see only what the next page logs.
    ClearLogs();
    // Mixes the forms a port item can take: a number, a number given as text, null, and not there
    // at all.
    const char *page = R"({"IPAddr":["127.0.0.1"],"HTTPPort":80,"APPPort":6060,"LivePort":"7070","RTSPPort":554,
        "NATHTTPPort":8080,"NATAPPPort":16060,"NATLivePort":null})";
    int32_t nat = kUntouched;
    SDK_CLOUD_PORT_LIST_S ports = PrefilledPorts();
    ASSERT_EQ(0u, SDK_CLOUD_ParsePortPage(page, std::strlen(page), "127.0.0.1", &nat, &ports));
    // Ports missing from the page keep the caller's values. This differs from the list decoder,
    // which sets unnamed slots to 0.
    SDK_CLOUD_PORT_LIST_S expected = PrefilledPorts();
    expected.aulLocal[SDK_CLOUD_PORT_HTTP] = 80;
    expected.aulLocal[SDK_CLOUD_PORT_SDK] = 6060;
    expected.aulLocal[SDK_CLOUD_PORT_LIVE] = 7070;
    expected.aulLocal[SDK_CLOUD_PORT_RTSP] = 554;
    expected.aulNat[SDK_CLOUD_PORT_HTTP] = 8080;
    expected.aulNat[SDK_CLOUD_PORT_SDK] = 16060; // NATLivePort (null) and NATRTSPPort (missing) stay
    EXPECT_EQ(0, std::memcmp(&expected, &ports, sizeof ports));
    // The log is searched by hand because the code of the line matters here as well as its text.
    bool found = false;
    for (const LoggedLine &l : Logs()) {
        if (l.text.find("get item failed, port list[HTTPPort 80, NATHTTPPort 8080") != std::string::npos) {
            found = true;
            // The null item gives the parse error and the missing one the item error. Both are
            // joined with OR in one line, although the call itself returned 0.
            EXPECT_EQ(VOLDEX_ERR_JSON_PARSE | VOLDEX_ERR_JSON_ITEM, l.code); // the codes combined
        }
    }
    // Without this, the check of the code would be skipped unnoticed if no line matched.
    EXPECT_TRUE(found);
}

TEST_F(SdkCloudPortPageTest, PortValuesOutsideOneTo65535RefuseThePage)
{
    struct Case {
        const char *name;
        // Raw JSON that is pasted into the page, so the quotes inside some of the values make them
        // JSON texts.
        const char *value;
        uint32_t rc;
        uint32_t port; // the HTTP slot afterwards
    };
    // 4294967297 is 2 to the power of 32 plus 1 and would become the valid port 1 if cut to 32
    // bits, so the range has to be checked on the full number. Texts follow the same limits as
    // numbers. A boolean or a fraction is refused, whereas a null item on the page of the previous
    // test was merely skipped.
    const Case cases[] = {
        {"MinusOne", "-1", VOLDEX_ERR_PORT_LIST, kPrefill},
        {"Zero", "0", VOLDEX_ERR_PORT_LIST, kPrefill},
        {"JustAbove", "65536", VOLDEX_ERR_PORT_LIST, kPrefill},
        {"WrapsToOneIn32Bits", "4294967297", VOLDEX_ERR_PORT_LIST, kPrefill},
        {"Huge", "1e308", VOLDEX_ERR_PORT_LIST, kPrefill},
        {"Fraction", "80.5", VOLDEX_ERR_PORT_LIST, kPrefill},
        {"Text", "\"http\"", VOLDEX_ERR_PORT_LIST, kPrefill},
        {"NegativeText", "\"-1\"", VOLDEX_ERR_PORT_LIST, kPrefill},
        {"TextAbove", "\"65536\"", VOLDEX_ERR_PORT_LIST, kPrefill},
        {"Boolean", "true", VOLDEX_ERR_PORT_LIST, kPrefill},
        {"First", "1", 0, 1},
        {"Last", "65535", 0, 65535},
        {"LastAsText", "\"65535\"", 0, 65535},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearLogs();
        // A valid APPPort goes along on each page, to show whether a refusal also holds back the
        // good ports.
        const std::string page =
            std::string(R"({"IPAddr":["127.0.0.1"],"APPPort":6060,"HTTPPort":)") + c.value + R"(,"RTSPPort":554})";
        int32_t nat = 5;
        SDK_CLOUD_PORT_LIST_S ports = PrefilledPorts();
        EXPECT_EQ(c.rc, SDK_CLOUD_ParsePortPage(page.data(), page.size(), "127.0.0.1", &nat, &ports));
        EXPECT_EQ(c.port, ports.aulLocal[SDK_CLOUD_PORT_HTTP]);
        // A refused page writes no slot at all, and says which item it refused.
        EXPECT_EQ(c.rc == 0 ? 6060u : kPrefill, ports.aulLocal[SDK_CLOUD_PORT_SDK]);
        if (c.rc != 0) {
            EXPECT_TRUE(Logged("port page refused: HTTPPort is not a port of 1-65535"));
        }
    }
}

// ------------------------------------------------------------------ request primitives

class SdkHttpRequestTest : public CloudTest {
protected:
    // The routes are registered before the server starts, and the handlers then run on the
    // server's threads.
    void SetUp() override
    {
        CloudTest::SetUp();
        auto &s = server_.Server();
        s.Get("/echo", [this](const httplib::Request &req, httplib::Response &res) {
            Remember(req);
            res.set_content("{\"got\":\"get\"}", "application/json");
        });
        s.Post("/echo", [this](const httplib::Request &req, httplib::Response &res) {
            Remember(req);
            // A status other than 200, so a test can tell that the server's own code is passed on.
            res.status = 201;
            res.set_content("posted", "text/plain");
        });
        s.Put("/echo", [this](const httplib::Request &req, httplib::Response &res) {
            Remember(req);
            res.set_content("put", "text/plain");
        });
        s.Get("/moved", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/echo"); });
        // Answers after at most 200 steps of 10 ms, about 2 seconds, which is longer than the
        // time-outs used against it. The flag lets it end sooner.
        auto slow = [this](const httplib::Request &, httplib::Response &res) {
            for (int i = 0; i < 200 && !stopping_; ++i) {
                std::this_thread::sleep_for(10ms);
            }
            res.set_content("late", "text/plain");
        };
        s.Get("/slow", slow);
        s.Post("/slow", slow);
        s.Get("/huge", [](const httplib::Request &, httplib::Response &res) {
            // Exceeds the accepted reply size by 4096 bytes.
            res.set_content(std::string(SDK_HTTP_RESP_MAX_BYTES + 4096, 'x'), "text/plain");
        });
        ASSERT_TRUE(server_.Start());
    }
    void TearDown() override
    {
        // Set before the server is stopped, so a slow handler still running ends at its next step
        // instead of using up its 2 seconds.
        stopping_ = true;
        server_.Stop();
        CloudTest::TearDown();
    }
    void Remember(const httplib::Request &req)
    {
        // The handler writes on a server thread while the test reads on its own, so both sides
        // take the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        last_ = req;
    }
    // Returns a copy made under the lock, so the test can inspect it while further requests
    // arrive.
    httplib::Request Last()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_;
    }
    std::string Url(const char *path) { return server_.Base() + path; }

    StubServer server_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    httplib::Request last_;
};

TEST_F(SdkHttpRequestTest, GetSendsAgentAndBasicCredentialsAndKeepsTheBody)
{
    RespGuardForTest resp;
    // The password itself contains colons. The header must carry the whole text as given, with the
    // first colon parting user from password.
    EXPECT_EQ(200, SDK_HTTP_Get(Url("/echo").c_str(), "cloud-user:pw:with:colons", 5, &resp.r));
    ASSERT_NE(nullptr, resp.r.data);
    EXPECT_EQ("{\"got\":\"get\"}", std::string(resp.r.data, resp.r.size));
    // The body is followed by a terminator that its size does not count, so it can be used as a C
    // string.
    EXPECT_EQ('\0', resp.r.data[resp.r.size]);
    httplib::Request req = Last();
    EXPECT_EQ("libcurl-agent/1.0", req.get_header_value("User-Agent"));
    EXPECT_EQ(Basic("cloud-user:pw:with:colons"), req.get_header_value("Authorization"));

    RespGuardForTest anon;
    // Null credentials must leave the header out altogether, not send an empty one.
    EXPECT_EQ(200, SDK_HTTP_Get(Url("/echo").c_str(), nullptr, 0, &anon.r));
    EXPECT_FALSE(Last().has_header("Authorization"));
}

TEST_F(SdkHttpRequestTest, PostAndPutSendTheFormBody)
{
    const char *body = "a=1&b=two";
    RespGuardForTest post;
    EXPECT_EQ(201, SDK_HTTP_Post(Url("/echo").c_str(), "u:p", body, &post.r));
    httplib::Request req = Last();
    EXPECT_EQ("POST", req.method);
    EXPECT_EQ(body, req.body);
    EXPECT_EQ("application/x-www-form-urlencoded", req.get_header_value("Content-Type"));
    // Unlike GET, POST sends no agent name.
    EXPECT_FALSE(req.has_header("User-Agent"));
    EXPECT_EQ(Basic("u:p"), req.get_header_value("Authorization"));
    EXPECT_EQ("posted", std::string(post.r.data, post.r.size));

    RespGuardForTest put;
    // PUT sends the same form content type as POST, here without credentials.
    EXPECT_EQ(200, SDK_HTTP_Put(Url("/echo").c_str(), nullptr, body, &put.r));
    req = Last();
    EXPECT_EQ("PUT", req.method);
    EXPECT_EQ(body, req.body);
    EXPECT_EQ("application/x-www-form-urlencoded", req.get_header_value("Content-Type"));
}

TEST_F(SdkHttpRequestTest, FailuresGiveTheirOwnResults)
{
    struct Case {
        const char *name;
        // A plain function pointer, so the lambdas in the table cannot capture anything and get
        // the server address as an argument.
        int32_t (*call)(const std::string &base);
        int32_t expected;
    };
    // Static, because a lambda without captures can still use it. It is assigned separately so
    // that a repeated run gets a fresh port.
    static std::string closed;
    closed = "http://127.0.0.1:" + std::to_string(ClosedTcpPort());
    // GET reports a transport failure as 0, while POST and PUT report -1. A redirect is no
    // failure: its 302 is returned as the answer, whereas following it to /echo would give 200. A
    // reply over the size limit and a scheme other than HTTP count as transport failures.
    const Case cases[] = {
        {"RedirectNotFollowed",
         [](const std::string &b) {
             RespGuardForTest r;
             return SDK_HTTP_Get((b + "/moved").c_str(), nullptr, 5, &r.r);
         },
         302},
        {"GetTimesOut",
         [](const std::string &b) {
             RespGuardForTest r;
             // 200 ms against a handler that waits up to 2 seconds.
             return SDK_HTTP_GetMs((b + "/slow").c_str(), nullptr, 200, &r.r);
         },
         0},
        {"GetCannotConnect",
         [](const std::string &) {
             RespGuardForTest r;
             return SDK_HTTP_Get((closed + "/echo").c_str(), nullptr, 5, &r.r);
         },
         0},
        {"PostCannotConnect",
         [](const std::string &) {
             RespGuardForTest r;
             return SDK_HTTP_Post((closed + "/echo").c_str(), nullptr, "x=1", &r.r);
         },
         -1},
        {"PutCannotConnect",
         [](const std::string &) {
             RespGuardForTest r;
             return SDK_HTTP_Put((closed + "/echo").c_str(), nullptr, "x=1", &r.r);
         },
         -1},
        {"PostTimesOut",
         [](const std::string &b) {
             RespGuardForTest r;
             return SDK_HTTP_Post((b + "/slow").c_str(), nullptr, "x=1", &r.r);
         },
         -1},
        {"ReplyLongerThanTheLimit",
         [](const std::string &b) {
             RespGuardForTest r;
             int32_t status = SDK_HTTP_Get((b + "/huge").c_str(), nullptr, 5, &r.r);
             // Even when the transfer is broken off, the stored part must not exceed the limit.
             EXPECT_LE(r.r.size, SDK_HTTP_RESP_MAX_BYTES);
             return status;
         },
         0},
        {"OtherSchemesRefused",
         [](const std::string &) {
             RespGuardForTest r;
             return SDK_HTTP_Get("file:///etc/hostname", nullptr, 5, &r.r);
         },
         0},
        {"OtherSchemesRefusedForPost",
         [](const std::string &) {
             RespGuardForTest r;
             return SDK_HTTP_Post("dict://127.0.0.1:1/x", nullptr, "x=1", &r.r);
         },
         -1},
    };
    UseShortTimeouts(300); // POST and PUT
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, c.call(server_.Base()));
    }
    EXPECT_TRUE(Logged("curl_easy_perform() failed"));
}

// Eight threads send their requests at the same moment, so the library's one-time setup has to
// hold up against a race.
TEST(SdkHttpGlobalInit, FirstRequestsFromManyThreadsAtOnce)
{
    StubServer server;
    server.Server().Get(
        "/ok", [](const httplib::Request &, httplib::Response &res) { res.set_content("fine", "text/plain"); });
    ASSERT_TRUE(server.Start());
    constexpr int kThreads = 8;
    std::atomic<int> ok{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            // The threads wait here until all of them exist. Without that, the first ones could
            // finish before the last were created and nothing would overlap.
            while (!go) {
                std::this_thread::yield();
            }
            // Each thread has its own response, so the SDK's shared state is the only thing they
            // contend for.
            RespGuardForTest r;
            if (SDK_HTTP_Get((server.Base() + "/ok").c_str(), nullptr, 5, &r.r) == 200) {
                ++ok;
            }
        });
    }
    go = true;
    for (std::thread &t : threads) {
        t.join();
    }
    EXPECT_EQ(kThreads, ok.load());
    // Another call after the setup has been done still reports success.
    EXPECT_EQ(0, SDK_HTTP_GlobalInit());
}

TEST(SdkHttpCallbacks, WriteGrowsTheBufferAndReadFollowsTheCursor)
{
    SDK_HTTP_RESP_S resp{};
    // Returning fewer bytes than offered makes libcurl stop the transfer, so a null source is
    // answered with 0.
    EXPECT_EQ(0u, SDK_HTTP_WriteCallback(nullptr, 1, 4, &resp));
    EXPECT_EQ(3u, SDK_HTTP_WriteCallback(const_cast<char *>("abc"), 1, 3, &resp));
    // Two items of 2 bytes are 4 bytes, so "defg" is appended and the "h" is left out. With the
    // first 3 bytes the size becomes 7.
    EXPECT_EQ(4u, SDK_HTTP_WriteCallback(const_cast<char *>("defgh"), 2, 2, &resp));
    ASSERT_EQ(7u, resp.size);
    EXPECT_STREQ("abcdefg", resp.data);
    SDK_HTTP_FreeResp(&resp);
    EXPECT_EQ(nullptr, resp.data);

    const char *body = "0123456789";
    // The cursor holds the next byte to send and how many are left.
    SDK_HTTP_READ_CURSOR_S cursor{body, 10};
    char dest[8];
    // Room for 2 times 3 bytes takes 6 of the 10. The next call offers 8 but gets the remaining 4,
    // and the last one gets 0, which tells libcurl that the body has ended.
    EXPECT_EQ(6u, SDK_HTTP_ReadCallback(dest, 2, 3, &cursor));
    EXPECT_EQ(0, std::memcmp(dest, "012345", 6));
    EXPECT_EQ(4u, SDK_HTTP_ReadCallback(dest, 1, 8, &cursor));
    EXPECT_EQ(0, std::memcmp(dest, "6789", 4));
    EXPECT_EQ(0u, SDK_HTTP_ReadCallback(dest, 1, 8, &cursor));
}

// ------------------------------------------------------------------ device probes

struct ProbeResult {
    uint32_t rc;
    uint32_t protocol;
    int32_t natFlag;
    SDK_CLOUD_PORT_LIST_S ports;
};

// Presets the protocol and the flag to values a probe does not return, so callers can see which of
// them were written. The ports start at 0.
ProbeResult Probe(uint16_t port)
{
    ProbeResult r{};
    r.protocol = 99;
    r.natFlag = 5;
    r.rc = SDK_CLOUD_GetPortList("127.0.0.1", port, &r.protocol, &r.natFlag, &r.ports);
    return r;
}

class SdkHttpProbeTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        // The pages are mounted before the start. Tests then change their content on the running
        // server through Set.
        pages_.Mount(server_.Server());
        ASSERT_TRUE(server_.Start());
    }
    void TearDown() override
    {
        server_.Stop();
        CloudTest::TearDown();
    }
    uint16_t Port() const { return static_cast<uint16_t>(server_.Port()); }
    static device_http::PagesConfig Recorder()
    {
        device_http::PagesConfig c;
        c.deviceType = "NVR";
        c.portPageUrl = "PortList.html";
        c.ports.ipAddrs = {"192.168.1.20", "127.0.0.1"};
        c.ports.httpPort = 80;
        c.ports.appPort = 6060;
        c.ports.livePort = 7070;
        c.ports.rtspPort = 554;
        c.ports.natHttpPort = 8080;
        c.ports.natAppPort = 16060;
        c.ports.natLivePort = 17070;
        c.ports.natRtspPort = 1554;
        return c;
    }

    // Declared before the server and therefore destroyed after it, so the pages outlive the
    // handlers that use them.
    device_http::DevicePages pages_;
    StubServer server_;
};

TEST_F(SdkHttpProbeTest, PagesGiveTypeNatFlagAndPorts)
{
    pages_.Set(Recorder());
    ProbeResult r = Probe(Port());
    ASSERT_EQ(0u, r.rc);
    EXPECT_EQ(SDK_PROTOCOL_VMP, r.protocol);
    EXPECT_EQ(0, r.natFlag);
    EXPECT_EQ(80u, r.ports.aulLocal[SDK_CLOUD_PORT_HTTP]);
    EXPECT_EQ(6060u, r.ports.aulLocal[SDK_CLOUD_PORT_SDK]);
    EXPECT_EQ(7070u, r.ports.aulLocal[SDK_CLOUD_PORT_LIVE]);
    EXPECT_EQ(554u, r.ports.aulLocal[SDK_CLOUD_PORT_RTSP]);
    EXPECT_EQ(8080u, r.ports.aulNat[SDK_CLOUD_PORT_HTTP]);
    EXPECT_EQ(16060u, r.ports.aulNat[SDK_CLOUD_PORT_SDK]);
    EXPECT_EQ(17070u, r.ports.aulNat[SDK_CLOUD_PORT_LIVE]);
    EXPECT_EQ(1554u, r.ports.aulNat[SDK_CLOUD_PORT_RTSP]);

    // A page naming a port that is none is refused, not read as port 0 or cut to 16 bits.
    device_http::PagesConfig bad = Recorder();
    // Reaches the page as an invalid APPPort, and the probe must hand on the parser's refusal
    // instead of falling back to a guess.
    bad.ports.appPort = -1;
    pages_.Set(bad);
    EXPECT_EQ(static_cast<uint32_t>(VOLDEX_ERR_PORT_LIST), Probe(Port()).rc);

    device_http::PagesConfig camera = Recorder();
    camera.deviceType = "IPC";
    camera.ports.ipAddrs = {"192.168.1.20"}; // dialled through a router
    pages_.Set(camera);
    r = Probe(Port());
    ASSERT_EQ(0u, r.rc);
    EXPECT_EQ(SDK_PROTOCOL_IPC, r.protocol);
    EXPECT_EQ(1, r.natFlag);
}

TEST_F(SdkHttpProbeTest, FallbacksWhenPagesAreMissing)
{
    struct Case {
        const char *name;
        // Changes one aspect of the full recorder, so the row shows exactly what differs from a
        // device that answers normally.
        void (*configure)(device_http::PagesConfig &c);
        uint32_t protocol;        // 0xFFFF: the guess from an ordinary port (2)
        int32_t natFlag;          // 5: not written
        uint32_t sdk, rtsp, live; // 0xFFFF: the dialled port
    };
    // Stands for the stub server's port, which is known only at run time and so cannot be written
    // in the table.
    constexpr uint32_t kDialled = 0xFFFF;
    // Without a page URL the type is still known and decides the SDK port. Without a usable
    // version page the dialled port itself is taken as the SDK port and the type stays unknown.
    // The body "{}" is valid JSON but counts as no page. If only the port page fails, the type
    // already read is dropped as well, the flag is not written, and the RTSP and live ports stay
    // 0.
    const Case cases[] = {
        {"VersionWithoutUrlCamera",
         [](device_http::PagesConfig &c) {
             c.deviceType = "IPC";
             c.portPageUrl.reset();
         },
         SDK_PROTOCOL_IPC, 0, SDK_HTTP_IPC_SDK_PORT, 554, 7070},
        {"VersionWithoutUrlRecorder", [](device_http::PagesConfig &c) { c.portPageUrl.reset(); }, SDK_PROTOCOL_VMP, 0,
         SDK_HTTP_NVR_SDK_PORT, 554, 7070},
        {"VersionWithEmptyUrl", [](device_http::PagesConfig &c) { c.portPageUrl = ""; }, SDK_PROTOCOL_VMP, 0,
         SDK_HTTP_NVR_SDK_PORT, 554, 7070},
        {"NoVersionPage", [](device_http::PagesConfig &c) { c.serveVersion = false; }, SDK_PROTOCOL_UNKNOWN, 0,
         kDialled, 554, 7070},
        {"VersionTooShort", [](device_http::PagesConfig &c) { c.versionBody = "{}"; }, SDK_PROTOCOL_UNKNOWN, 0,
         kDialled, 554, 7070},
        {"NoPortPage",
         [](device_http::PagesConfig &c) {
             c.deviceType = "IPC";
             c.servePortPage = false;
         },
         SDK_PROTOCOL_UNKNOWN, 5, kDialled, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        device_http::PagesConfig config = Recorder();
        c.configure(config);
        pages_.Set(config);
        ProbeResult r = Probe(Port());
        ASSERT_EQ(0u, r.rc);
        EXPECT_EQ(c.protocol, r.protocol);
        EXPECT_EQ(c.natFlag, r.natFlag);
        auto port = [this](uint32_t v) { return v == kDialled ? static_cast<uint32_t>(Port()) : v; };
        EXPECT_EQ(port(c.sdk), r.ports.aulLocal[SDK_CLOUD_PORT_SDK]);
        EXPECT_EQ(c.rtsp, r.ports.aulLocal[SDK_CLOUD_PORT_RTSP]);
        EXPECT_EQ(c.live, r.ports.aulLocal[SDK_CLOUD_PORT_LIVE]);
        // The configuration names 16060, but a port that was guessed has no NAT side.
        EXPECT_EQ(0u, r.ports.aulNat[SDK_CLOUD_PORT_SDK]);
    }
    EXPECT_TRUE(Logged("get http msg failed, try as sdk port"));
    EXPECT_TRUE(Logged("get http msg failed, guess sdk port from protocol"));
}

// A page that cannot be fetched leads to a guess, but one that arrives and cannot be read ends the
// probe with the parser's error.
TEST_F(SdkHttpProbeTest, UnreadablePagesFailTheProbe)
{
    struct Case {
        const char *name;
        void (*configure)(device_http::PagesConfig &c);
        uint32_t rc;
    };
    const Case cases[] = {
        {"MalformedVersion", [](device_http::PagesConfig &c) { c.versionBody = R"({"DeviceType":"NVR",)"; },
         VOLDEX_ERR_JSON_PARSE},
        {"MalformedPortPage", [](device_http::PagesConfig &c) { c.portPageBody = "[1,2"; }, VOLDEX_ERR_JSON_PARSE},
        {"PortPageWithoutAddresses", [](device_http::PagesConfig &c) { c.ports.includeIpAddrs = false; },
         VOLDEX_ERR_JSON_ITEM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        device_http::PagesConfig config = Recorder();
        c.configure(config);
        pages_.Set(config);
        EXPECT_EQ(c.rc, Probe(Port()).rc);
    }
    EXPECT_TRUE(Logged("get version failed"));
    EXPECT_TRUE(Logged("get item IPAddr failed"));
}

// A device that serves no pages is guessed from its well-known port. Nothing listens on these
// ports of 127.0.0.1, so each probe ends at once with a refused connection.
TEST_F(SdkHttpProbeTest, DeviceWithoutPagesGuessedFromWellKnownPorts)
{
    struct Case {
        uint16_t port;
        uint32_t protocol;
        uint32_t sdk;
    };
    // The two SDK ports identify a camera and a recorder. Port 80 says nothing about the type, so
    // it stays unknown and 80 itself is returned as the SDK port.
    const Case cases[] = {
        {SDK_HTTP_IPC_SDK_PORT, SDK_PROTOCOL_IPC, SDK_HTTP_IPC_SDK_PORT},
        {SDK_HTTP_NVR_SDK_PORT, SDK_PROTOCOL_VMP, SDK_HTTP_NVR_SDK_PORT},
        {80, SDK_PROTOCOL_UNKNOWN, 80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        ProbeResult r = Probe(c.port);
        ASSERT_EQ(0u, r.rc);
        EXPECT_EQ(c.protocol, r.protocol);
        EXPECT_EQ(0, r.natFlag);
        EXPECT_EQ(c.sdk, r.ports.aulLocal[SDK_CLOUD_PORT_SDK]);
        EXPECT_EQ(SDK_HTTP_DEFAULT_RTSP_PORT, r.ports.aulLocal[SDK_CLOUD_PORT_RTSP]);
        EXPECT_EQ(SDK_HTTP_DEFAULT_LIVE_PORT, r.ports.aulLocal[SDK_CLOUD_PORT_LIVE]);
    }
}

TEST_F(SdkHttpProbeTest, SlowPagesTimeOutIntoTheGuess)
{
    StubServer slow;
    std::atomic<bool> stopping{false};
    // Counts finished answers, so the test can prove that the result came before the page and not
    // from it.
    std::atomic<int> answered{0};
    slow.Server().Get("/Version.html", [&](const httplib::Request &, httplib::Response &res) {
        // The page comes once the test has its answer (a minute at most, so the server ends).
        for (int i = 0; i < 6000 && !stopping; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ++answered;
        res.set_content(R"({"DeviceType":"IPC","URL":"p.html"})", "text/html");
    });
    ASSERT_TRUE(slow.Start());
    // 200 ms, far less than the handler is prepared to wait.
    UseShortTimeouts(200);
    uint32_t protocol = 99;
    // The last argument may be null when the caller has no use for the page URL. Giving up on a
    // page still counts as success.
    EXPECT_EQ(0u, SDK_HTTP_GetDevType("127.0.0.1", static_cast<uint16_t>(slow.Port()), &protocol, nullptr));
    EXPECT_EQ(0, answered.load()) << "the guess came before any page did: the client gave up waiting";
    // The delayed page would have said "IPC", so this value must come from the guess.
    EXPECT_EQ(SDK_PROTOCOL_UNKNOWN, protocol);
    // Releases the waiting handler, so the server can shut down without sitting out the full
    // minute.
    stopping = true;
}

// ------------------------------------------------------------------ base URL, settings, host names

// Defined before any test that sets the URL, for runs of the whole program in one process.
TEST(SdkCloudBaseUrl, DefaultIsTheProjectsOwnLookupHost)
{
    char base[SDK_CLOUD_BASE_URL_LEN];
    // No URL has been set at this point, so the call returns the built-in value.
    SDK_CLOUD_GetServerUrl(base, sizeof base);
    EXPECT_STREQ(SDK_CLOUD_DEFAULT_BASE_URL, base);
}

class SdkCloudBaseUrlTest : public CloudTest {};

TEST_F(SdkCloudBaseUrlTest, UrlGoesToTheTunnelSideFirstAndTooLongIsRefused)
{
    char base[SDK_CLOUD_BASE_URL_LEN];
    ASSERT_EQ(0, SDK_CLOUD_SetServerUrl("http://127.0.0.1:9"));
    // A null URL is refused and the one set before stays, as the next lines check.
    EXPECT_EQ(-1, SDK_CLOUD_SetServerUrl(nullptr));
    SDK_CLOUD_GetServerUrl(base, sizeof base);
    EXPECT_STREQ("http://127.0.0.1:9", base);
    // Listed in the order of the URL indexes, so the array needs an entry for each index below
    // SDK_T2U_URL_COUNT. The first is the bare base.
    const char *suffixes[] = {"", "/m", "/n", "/s", "/r", "/p", "/rs"};
    for (uint32_t i = 0; i < SDK_T2U_URL_COUNT; ++i) {
        char url[SDK_T2U_URL_LEN];
        ASSERT_EQ(0, SDK_T2U_GetCloudUrl(i, url, sizeof url));
        EXPECT_EQ(std::string("http://127.0.0.1:9") + suffixes[i], url);
    }

    // A base whose "/rs" URL would pass 99 characters changes nothing anywhere.
    std::string longUrl = "http://" + std::string(120, 'h');
    EXPECT_EQ(-1, SDK_CLOUD_SetServerUrl(longUrl.c_str()));
    SDK_CLOUD_GetServerUrl(base, sizeof base);
    EXPECT_STREQ("http://127.0.0.1:9", base);
    char rs[SDK_T2U_URL_LEN];
    ASSERT_EQ(0, SDK_T2U_GetCloudUrl(SDK_T2U_URL_RS, rs, sizeof rs));
    EXPECT_STREQ("http://127.0.0.1:9/rs", rs);
    // The tunnel library keeps a URL of its own. It must still show the earlier base, so a refusal
    // has to come before any of the three places is changed.
    char coreRs[NUBRA_URL_LEN];
    LibOrvNubra_GetStunReqUrl(coreRs, sizeof coreRs);
    EXPECT_STREQ("http://127.0.0.1:9/rs", coreRs);
}

TEST(SdkCloudSettings, DdnsWordsAreSettingsWithTheirDefaults)
{
    // The settings belong to the whole process, so values from an earlier test are cleared before
    // the defaults are read.
    SDK_CLOUD_ResetSettings();
    SDK_CLOUD_SETTINGS_S s;
    SDK_CLOUD_GetSettings(&s);
    EXPECT_STREQ(SDK_CLOUD_DEFAULT_DDNS_USER, s.szDdnsUser);
    EXPECT_STREQ(SDK_CLOUD_DEFAULT_DDNS_WORD, s.szDdnsWord);
    EXPECT_EQ(7u, std::strlen(s.szDdnsWord));

    EXPECT_EQ(0u, SDK_CLOUD_SetDdnsUser("someone"));
    EXPECT_EQ(0u, SDK_CLOUD_SetDdnsWord("another"));
    EXPECT_EQ(VOLDEX_ERR_INVALID_PARAM, SDK_CLOUD_SetDdnsUser(""));
    EXPECT_EQ(VOLDEX_ERR_INVALID_PARAM, SDK_CLOUD_SetDdnsWord(nullptr));
    // A text as long as the field leaves no room for its terminator and is refused, not cut.
    EXPECT_EQ(VOLDEX_ERR_INVALID_PARAM, SDK_CLOUD_SetDdnsWord(std::string(SDK_CLOUD_SETTING_LEN, 'w').c_str()));
    // Read again after the refusals, to show that the last accepted values are still in place.
    SDK_CLOUD_GetSettings(&s);
    EXPECT_STREQ("someone", s.szDdnsUser);
    EXPECT_STREQ("another", s.szDdnsWord);
    // Gives later tests the defaults again.
    SDK_CLOUD_ResetSettings();
}

TEST(SdkHostIP, DottedTextCopiedAndNamesResolvedFromManyThreads)
{
    char out[SDK_IPV4_TEXT_LEN];
    ASSERT_EQ(0u, SDK_GetHostIP("192.0.2.14", out));
    EXPECT_STREQ("192.0.2.14", out);
    // An empty name is reported as a connection error and is not resolved to some default address.
    EXPECT_EQ(VOLDEX_ERR_CONNECT, SDK_GetHostIP("", out));

    std::vector<std::thread> threads;
    std::atomic<int> resolved{0};
    // Six lookups run at once, each into its own buffer, so a correct count needs a resolver that
    // can be used from several threads.
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&] {
            char text[SDK_IPV4_TEXT_LEN];
            // Expects the IPv4 form as dotted text, since the buffer is sized for that.
            if (SDK_GetHostIP("localhost", text) == 0 && std::strcmp(text, "127.0.0.1") == 0) {
                ++resolved;
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    EXPECT_EQ(6, resolved.load());
}

} // namespace
