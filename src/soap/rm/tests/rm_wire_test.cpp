// The RTSP client's wire side: stream URLs, request texts, reply parsing, challenges, Digest and
// Basic authorization, framing of what arrives on the connection, masking of secrets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rm_wire.h"

namespace {

struct ParsedUrl {
    uint32_t ulRet;
    std::string user, pass, url, host, ip;
    uint16_t port = 0;
};

ParsedUrl ParseUrl(const std::string &in)
{
    auto s = std::make_unique<RM_WIRE_SESSION_S>();
    ParsedUrl p;
    p.ulRet = RM_GetUserPassword(in.c_str(), s.get(), nullptr);
    if (p.ulRet == RM_OK)
        p.ulRet = RM_GetIpPort(s.get(), nullptr);
    if (p.ulRet == RM_OK) {
        p.user = s->szUserName;
        p.pass = s->szPassword;
        p.url = s->szURL;
        p.host = s->szServerHost;
        p.ip = s->szServerIP;
        p.port = s->usServerPort;
    }
    return p;
}

struct UrlCase {
    const char *name;
    std::string url;
    uint32_t ulRet;
    const char *user = "", *pass = "", *stripped = "", *host = "", *ip = "";
    uint16_t port = 0;
};

class StreamUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(StreamUrl, IsTakenApart)
{
    const UrlCase &c = GetParam();
    ParsedUrl p = ParseUrl(c.url);
    ASSERT_EQ(p.ulRet, c.ulRet);
    if (c.ulRet != RM_OK)
        return;
    EXPECT_EQ(p.user, c.user);
    EXPECT_EQ(p.pass, c.pass);
    EXPECT_EQ(p.url, c.stripped);
    EXPECT_EQ(p.host, c.host);
    EXPECT_EQ(p.ip, c.ip);
    EXPECT_EQ(p.port, c.port);
}

const std::string k255(255, 'u');
const std::string k256(256, 'u');

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamUrl,
    testing::Values(UrlCase{"ShortUrlAccepted", "rtsp://1.2.3.4/live", RM_OK, "", "", "rtsp://1.2.3.4/live", "1.2.3.4",
                            "1.2.3.4", 554},
                    UrlCase{"NoPathAccepted", "rtsp://1.2.3.4", RM_OK, "", "", "rtsp://1.2.3.4", "1.2.3.4", "1.2.3.4",
                            554},
                    UrlCase{"CredentialsAndPort", "rtsp://admin:secret@127.0.0.1:8554/test", RM_OK, "admin", "secret",
                            "rtsp://127.0.0.1:8554/test", "127.0.0.1", "127.0.0.1", 8554},
                    UrlCase{"EmptyPortIsDefault", "rtsp://10.0.0.9:/a", RM_OK, "", "", "rtsp://10.0.0.9:/a", "10.0.0.9",
                            "10.0.0.9", 554},
                    UrlCase{"PasswordWithColon", "rtsp://admin:pa:ss@1.2.3.4/x", RM_OK, "admin", "pa:ss",
                            "rtsp://1.2.3.4/x", "1.2.3.4", "1.2.3.4", 554},
                    UrlCase{"PasswordWithAtSign", "rtsp://admin:p@ss@1.2.3.4/x", RM_OK, "admin", "p@ss",
                            "rtsp://1.2.3.4/x", "1.2.3.4", "1.2.3.4", 554},
                    UrlCase{"PercentEncodedCredentialsDecoded", "rtsp://ad%3Amin:p%40ss%3Aw%2frd%25@1.2.3.4/x", RM_OK,
                            "ad:min", "p@ss:w/rd%", "rtsp://1.2.3.4/x", "1.2.3.4", "1.2.3.4", 554},
                    UrlCase{"PercentWithoutTwoHexDigitsKept", "rtsp://u:50%off%4@1.2.3.4/x", RM_OK, "u", "50%off%4",
                            "rtsp://1.2.3.4/x", "1.2.3.4", "1.2.3.4", 554},
                    UrlCase{"AtSignInPathIsNotCredentials", "rtsp://1.2.3.4/a@b", RM_OK, "", "", "rtsp://1.2.3.4/a@b",
                            "1.2.3.4", "1.2.3.4", 554},
                    UrlCase{"UserWithoutPassword", "rtsp://admin@1.2.3.4/x", RM_OK, "admin", "", "rtsp://1.2.3.4/x",
                            "1.2.3.4", "1.2.3.4", 554},
                    UrlCase{"HostNameKeptForLookup", "rtsp://camera-7.local:10554/x", RM_OK, "", "",
                            "rtsp://camera-7.local:10554/x", "camera-7.local", "", 10554},
                    UrlCase{"UserAndPasswordOf255Accepted", "rtsp://" + k255 + ":" + k255 + "@1.2.3.4/x", RM_OK,
                            k255.c_str(), k255.c_str(), "rtsp://1.2.3.4/x", "1.2.3.4", "1.2.3.4", 554},
                    UrlCase{"UserOf256Refused", "rtsp://" + k256 + ":p@1.2.3.4/x", RM_ERR_TOO_LONG},
                    UrlCase{"PasswordOf256Refused", "rtsp://u:" + k256 + "@1.2.3.4/x", RM_ERR_TOO_LONG},
                    UrlCase{"UrlOver1023Refused", "rtsp://1.2.3.4/" + std::string(1010, 'p'), RM_ERR_TOO_LONG},
                    UrlCase{"NotRtsp", "http://1.2.3.4/live", RM_ERR_FAILED},
                    UrlCase{"SchemeOnly", "rtsp://", RM_ERR_FAILED},
                    UrlCase{"BlankInUrl", "rtsp://1.2.3.4/li ve", RM_ERR_FAILED},
                    UrlCase{"LineBreakInUrl", "rtsp://1.2.3.4/x\r\nX-Injected: 1", RM_ERR_FAILED},
                    UrlCase{"AnyAddress", "rtsp://0.0.0.0/x", RM_ERR_BAD_ADDRESS},
                    UrlCase{"BroadcastAddress", "rtsp://255.255.255.255/x", RM_ERR_BAD_ADDRESS},
                    UrlCase{"IncompleteAddress", "rtsp://1.2.3/x", RM_ERR_BAD_ADDRESS},
                    UrlCase{"PortOutOfRange", "rtsp://1.2.3.4:70000/x", RM_ERR_BAD_ADDRESS},
                    UrlCase{"PortNotNumeric", "rtsp://1.2.3.4:ab/x", RM_ERR_BAD_ADDRESS},
                    UrlCase{"EmptyHost", "rtsp://:554/x", RM_ERR_BAD_ADDRESS}),
    [](const testing::TestParamInfo<UrlCase> &i) { return i.param.name; });

/* A session as the core fills it before its first SETUP. */
std::unique_ptr<RM_WIRE_SESSION_S> Session(int32_t type)
{
    auto s = std::make_unique<RM_WIRE_SESSION_S>();
    std::strcpy(s->szURL, "rtsp://10.1.2.3/live/ch1");
    std::strcpy(s->szVideoURL, s->szURL);
    std::strcpy(s->szSessionID, "12345678");
    std::strcpy(s->szLocalIP, "10.1.2.9");
    s->usClientPort = 53000;
    s->usClientPort2 = 53001;
    s->enStreamType = type;
    return s;
}

std::string Build(RM_METHOD_E m, const RM_WIRE_SESSION_S &s, uint64_t cseq)
{
    RM_REQ_BUF_S req;
    EXPECT_EQ(RM_BuildRequest(m, &s, cseq, &req), RM_OK);
    EXPECT_EQ(std::strlen(req.acText), req.ulLen);
    return std::string(req.acText, req.ulLen);
}

struct RequestCase {
    const char *name;
    RM_METHOD_E method;
    int32_t type;
    const char *text;
};

class RequestText : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestText, IsExact)
{
    const RequestCase &c = GetParam();
    EXPECT_EQ(Build(c.method, *Session(c.type), 7), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestText,
    testing::Values(
        RequestCase{"SetupRtpInterleaved", RM_METHOD_SETUP, 0,
                    "SETUP rtsp://10.1.2.3/live/ch1 RTSP/1.0\r\nCSeq: 7\r\n"
                    "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nUser-Agent: Orvane\r\n\r\n"},
        RequestCase{
            "SetupRtpUdp", RM_METHOD_SETUP, 1,
            "SETUP rtsp://10.1.2.3/live/ch1 RTSP/1.0\r\nCSeq: 7\r\n"
            "Transport: RTP/AVP;unicast;destination=10.1.2.9;client_port=53000-53001\r\nUser-Agent: Orvane\r\n\r\n"},
        RequestCase{"SetupTsTcp", RM_METHOD_SETUP, 2,
                    "SETUP rtsp://10.1.2.3/live/ch1 RTSP/1.0\r\nCSeq: 7\r\n"
                    "Transport: TS/TCP;unicast;interleaved=0-1;destination=10.1.2.9;client_port=53000-53001\r\n"
                    "User-Agent: Orvane\r\n\r\n"},
        RequestCase{
            "SetupTsUdp", RM_METHOD_SETUP, 3,
            "SETUP rtsp://10.1.2.3/live/ch1 RTSP/1.0\r\nCSeq: 7\r\n"
            "Transport: TS/UDP;unicast;destination=10.1.2.9;client_port=53000-53001\r\nUser-Agent: Orvane\r\n\r\n"},
        RequestCase{"SetupPrivate1", RM_METHOD_SETUP, 4,
                    "SETUP rtsp://10.1.2.3/live/ch1 RTSP/1.0\r\nCSeq: 7\r\n"
                    "Transport: ORVANE1/TCP;unicast;interleaved=0-1;destination=10.1.2.9;client_port=53000-53001\r\n"
                    "User-Agent: Orvane\r\n\r\n"},
        RequestCase{"SetupPrivate2", RM_METHOD_SETUP, 5,
                    "SETUP rtsp://10.1.2.3/live/ch1 RTSP/1.0\r\nCSeq: 7\r\n"
                    "Transport: ORVANE2/TCP;unicast;interleaved=0-1;destination=10.1.2.9;client_port=53000-53001\r\n"
                    "User-Agent: Orvane\r\n\r\n"},
        RequestCase{"PlayWithScaleAndRange", RM_METHOD_PLAY, 0,
                    "PLAY rtsp://10.1.2.3/live/ch1 RTSP/1.0\r\nCSeq: 7\r\nSession: 12345678\r\nScale: 1.000000\r\n"
                    "Range: npt=0.000-\r\nUser-Agent: Orvane\r\n\r\n"},
        RequestCase{
            "Options", RM_METHOD_OPTIONS, 0,
            "OPTIONS rtsp://10.1.2.3/live/ch1 RTSP/1.0\r\nCSeq: 7\r\nSession: 12345678\r\nUser-Agent: Orvane\r\n\r\n"},
        RequestCase{
            "Teardown", RM_METHOD_TEARDOWN, 0,
            "TEARDOWN rtsp://10.1.2.3/live/ch1 RTSP/1.0\r\nCSeq: 7\r\nSession: 12345678\r\nUser-Agent: Orvane\r\n\r\n"},
        RequestCase{"KeepStreamAnnounce", RM_METHOD_ANNOUNCE, 0,
                    "ANNOUNCE rtsp://10.1.2.3/live/ch1 RTSP/1.0\r\nCSeq: 7\r\nSession: 12345678\r\n"
                    "Content-Length: 24\r\nContent-Type: text/parameters\r\n\r\nANNOUNCE_KEEP_STREAM\r\n\r\n"}),
    [](const testing::TestParamInfo<RequestCase> &i) { return i.param.name; });

TEST(RequestText, KeepStreamBodyMatchesItsContentLength)
{
    std::string t = Build(RM_METHOD_ANNOUNCE, *Session(0), 1);
    EXPECT_EQ(t.size() - (t.find("\r\n\r\n") + 4), 24u);
}

TEST(RequestText, SetupRefusesUnknownStreamType)
{
    RM_REQ_BUF_S req;
    EXPECT_EQ(RM_BuildRequest(RM_METHOD_SETUP, Session(6).get(), 1, &req), RM_ERR_PARAM);
    EXPECT_EQ(RM_BuildRequest(RM_METHOD_SETUP, Session(-1).get(), 1, &req), RM_ERR_PARAM);
}

TEST(RequestText, PlayScaleIsWrittenWithSixDecimals)
{
    auto s = Session(0);
    s->fScale = 2.0f;
    EXPECT_NE(Build(RM_METHOD_PLAY, *s, 1).find("\r\nScale: 2.000000\r\n"), std::string::npos);
}

TEST(RequestText, CSeqWrapsToOneNeverZero)
{
    EXPECT_EQ(RM_NextCSeq(0), 1u);
    EXPECT_EQ(RM_NextCSeq(41), 42u);
    EXPECT_EQ(RM_NextCSeq(UINT64_MAX), 1u);
}

/* Digest vector: accepted by GStreamer's RTSP server (admin/secret, its realm and a nonce). */
std::unique_ptr<RM_WIRE_SESSION_S> GstDigestSession()
{
    auto s = Session(0);
    std::strcpy(s->szURL, "rtsp://127.0.0.1:36881/test");
    std::strcpy(s->szVideoURL, s->szURL);
    std::strcpy(s->szUserName, "admin");
    std::strcpy(s->szPassword, "secret");
    std::strcpy(s->szRealm, "GStreamer RTSP Server");
    std::strcpy(s->szNonce, "34d09205e0e89cfd");
    s->bNeedAuth = 1;
    s->enAuthType = kRmAuthDigest;
    return s;
}

TEST(Authorization, DigestResponseFollowsRfc2617WithoutQop)
{
    char resp[33];
    RM_DigestResponse("SETUP", GstDigestSession().get(), resp);
    EXPECT_STREQ(resp, "0a18d6967abd01e2e5f1a3f11862bc66");
    RM_DigestResponse("PLAY", GstDigestSession().get(), resp);
    EXPECT_STREQ(resp, "927711bb941cef72edcd994c10b4e801");
}

TEST(Authorization, DigestHeaderStandsRightAfterCSeq)
{
    auto s = GstDigestSession();
    RM_REQ_BUF_S req;
    ASSERT_EQ(RM_BuildRequest(RM_METHOD_SETUP, s.get(), 2, &req), RM_OK);
    ASSERT_EQ(RM_AddDigestAuth("SETUP", s.get(), &req), RM_OK);
    EXPECT_EQ(std::string(req.acText, req.ulLen),
              "SETUP rtsp://127.0.0.1:36881/test RTSP/1.0\r\nCSeq: 2\r\n"
              "Authorization: Digest username=\"admin\", realm=\"GStreamer RTSP Server\", nonce=\"34d09205e0e89cfd\", "
              "uri=\"rtsp://127.0.0.1:36881/test\", response=\"0a18d6967abd01e2e5f1a3f11862bc66\"\r\n"
              "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nUser-Agent: Orvane\r\n\r\n");
}

TEST(Authorization, BasicHeaderIsTheLastHeaderLine)
{
    auto s = GstDigestSession();
    s->enAuthType = kRmAuthBasic;
    RM_REQ_BUF_S req;
    ASSERT_EQ(RM_BuildRequest(RM_METHOD_ANNOUNCE, s.get(), 3, &req), RM_OK);
    ASSERT_EQ(RM_AddBasicAuth(s.get(), &req), RM_OK);
    EXPECT_EQ(std::string(req.acText, req.ulLen),
              "ANNOUNCE rtsp://127.0.0.1:36881/test RTSP/1.0\r\nCSeq: 3\r\nSession: 12345678\r\n"
              "Content-Length: 24\r\nContent-Type: text/parameters\r\nAuthorization: Basic YWRtaW46c2VjcmV0\r\n\r\n"
              "ANNOUNCE_KEEP_STREAM\r\n\r\n");
}

TEST(Authorization, DigestWithoutCSeqLeavesRequestUnchanged)
{
    RM_REQ_BUF_S req;
    std::strcpy(req.acText, "OPTIONS * RTSP/1.0\r\n\r\n");
    req.ulLen = std::strlen(req.acText);
    EXPECT_EQ(RM_AddDigestAuth("OPTIONS", GstDigestSession().get(), &req), RM_ERR_NO_CSEQ);
    EXPECT_STREQ(req.acText, "OPTIONS * RTSP/1.0\r\n\r\n");
}

TEST(Authorization, LongestFieldsFitAndQuotesAreEscaped)
{
    auto s = GstDigestSession();
    std::string user = "a\"b" + std::string(252, 'u');
    std::strcpy(s->szUserName, user.c_str());
    std::strcpy(s->szPassword, std::string(255, 'p').c_str());
    std::strcpy(s->szRealm, std::string(255, 'r').c_str());
    std::strcpy(s->szNonce, std::string(255, 'n').c_str());
    std::string url = "rtsp://127.0.0.1/" + std::string(kRmMaxUrlLen - 17, 'x');
    std::strcpy(s->szURL, url.c_str());
    std::strcpy(s->szVideoURL, url.c_str());
    RM_REQ_BUF_S req;
    ASSERT_EQ(RM_BuildRequest(RM_METHOD_PLAY, s.get(), 9, &req), RM_OK);
    ASSERT_EQ(RM_AddDigestAuth("PLAY", s.get(), &req), RM_OK);
    std::string t(req.acText, req.ulLen);
    EXPECT_NE(t.find("username=\"a\\\"b" + std::string(252, 'u') + "\""), std::string::npos);
    EXPECT_NE(t.find("realm=\"" + std::string(255, 'r') + "\""), std::string::npos);
    EXPECT_NE(t.find("nonce=\"" + std::string(255, 'n') + "\""), std::string::npos);
    ASSERT_EQ(RM_AddBasicAuth(s.get(), &req), RM_OK);
}

struct ReplyCase {
    const char *name;
    const char *text;
    uint32_t ulRet;
    uint64_t status = 0, cseq = 0;
    const char *session = "";
    int32_t tooLong = 0;
};

class ReplyParsing : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyParsing, ReadsStatusCSeqAndSession)
{
    const ReplyCase &c = GetParam();
    RM_REPLY_S r;
    ASSERT_EQ(RM_ParseRTSPMsg(c.text, std::strlen(c.text), &r, nullptr), c.ulRet);
    if (c.ulRet != RM_OK)
        return;
    EXPECT_EQ(r.usKind, 0);
    EXPECT_EQ(r.ulStateCode, c.status);
    EXPECT_EQ(r.ulCSeq, c.cseq);
    EXPECT_STREQ(r.szSessionID, c.session);
    EXPECT_EQ(r.bSessionIdTooLong, c.tooLong);
}

const std::string kId63 = std::string(63, 's');
const std::string kReply63 = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: " + kId63 + "\r\n\r\n";
const std::string kReply64 = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: " + kId63 + "x\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyParsing,
    testing::Values(
        ReplyCase{"SetupOk", "RTSP/1.0 200 OK\r\nCSeq: 3\r\nSession: 12345678\r\n\r\n", RM_OK, 200, 3, "12345678", 0},
        ReplyCase{"TimeoutNotPartOfSession", "RTSP/1.0 200 OK\r\nCSeq: 4\r\nSession: abc;timeout=60\r\n\r\n", RM_OK,
                  200, 4, "abc", 0},
        ReplyCase{"HeaderNamesAnyCase", "RTSP/1.0 200 OK\r\ncseq:12\r\nsession:   xyz  \r\n\r\n", RM_OK, 200, 12, "xyz",
                  0},
        ReplyCase{"RtpInfoUrlIsNoSession",
                  "RTSP/1.0 200 OK\r\nCSeq: 5\r\nRTP-Info: url=rtsp://h/Session;seq=1\r\nSession: s1\r\n\r\n", RM_OK,
                  200, 5, "s1", 0},
        ReplyCase{"NoSession", "RTSP/1.0 200 OK\r\nCSeq: 8\r\n\r\n", RM_OK, 200, 8, "", 0},
        ReplyCase{"Unauthorized", "RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n",
                  RM_OK, 401, 2, "", 0},
        ReplyCase{"Busy", "RTSP/1.0 503 Service Unavailable\r\nCSeq: 2\r\n\r\n", RM_OK, 503, 2, "", 0},
        ReplyCase{"NotFound", "RTSP/1.0 404 Not Found\r\nCSeq: 2\r\n\r\n", RM_OK, 404, 2, "", 0},
        ReplyCase{"SessionNotFound", "RTSP/1.0 454 Session Not Found\r\nCSeq: 9\r\n\r\n", RM_OK, 454, 9, "", 0},
        ReplyCase{"SessionOf63Kept", kReply63.c_str(), RM_OK, 200, 1, kId63.c_str(), 0},
        ReplyCase{"SessionOf64FlaggedNotCut", kReply64.c_str(), RM_OK, 200, 1, "", 1},
        ReplyCase{"EmptySession", "RTSP/1.0 200 OK\r\nCSeq: 8\r\nSession:\r\n\r\n", RM_ERR_FAILED},
        ReplyCase{"NoCSeq", "RTSP/1.0 200 OK\r\nSession: 1\r\n\r\n", RM_ERR_FAILED},
        ReplyCase{"CSeqNotNumeric", "RTSP/1.0 200 OK\r\nCSeq: x\r\n\r\n", RM_ERR_FAILED},
        ReplyCase{"RequestFromServer", "ANNOUNCE rtsp://h/x RTSP/1.0\r\nCSeq: 1\r\n\r\n", RM_ERR_FAILED},
        ReplyCase{"NoVersion", "HTTP/1.1 200 OK\r\nCSeq: 1\r\n\r\n", RM_ERR_FAILED},
        ReplyCase{"NoStatus", "RTSP/1.0 OK\r\nCSeq: 1\r\n\r\n", RM_ERR_FAILED}),
    [](const testing::TestParamInfo<ReplyCase> &i) { return i.param.name; });

struct ChallengeCase {
    const char *name;
    std::string text;
    uint32_t ulRet;
    int32_t type = 0;
    std::string realm = "", nonce = "";
};

class Challenge : public testing::TestWithParam<ChallengeCase> {};

TEST_P(Challenge, IsRead)
{
    const ChallengeCase &c = GetParam();
    auto s = std::make_unique<RM_WIRE_SESSION_S>();
    std::string text = "RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\n" + c.text + "\r\n";
    ASSERT_EQ(GetAuthenticateInfo(text.c_str(), text.size(), s.get(), nullptr), c.ulRet);
    if (c.ulRet != RM_OK)
        return;
    EXPECT_EQ(s->enAuthType, c.type);
    EXPECT_EQ(s->szRealm, c.realm);
    EXPECT_EQ(s->szNonce, c.nonce);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Challenge,
    testing::Values(
        ChallengeCase{"Digest", "WWW-Authenticate: Digest realm=\"GStreamer RTSP Server\", nonce=\"34d0\"\r\n", RM_OK,
                      kRmAuthDigest, "GStreamer RTSP Server", "34d0"},
        ChallengeCase{"Basic", "WWW-Authenticate: Basic realm=\"IPC\"\r\n", RM_OK, kRmAuthBasic, "IPC", ""},
        ChallengeCase{"DigestPreferredWhateverOrder",
                      "WWW-Authenticate: Basic realm=\"b\"\r\nWWW-Authenticate: Digest realm=\"d\", nonce=\"n\"\r\n",
                      RM_OK, kRmAuthDigest, "d", "n"},
        ChallengeCase{"SpacesAndUnquoted", "www-authenticate: Digest nonce = abc , realm = \"r\"\r\n", RM_OK,
                      kRmAuthDigest, "r", "abc"},
        ChallengeCase{"EscapedQuoteInRealm", "WWW-Authenticate: Digest realm=\"a\\\"b\", nonce=\"n\"\r\n", RM_OK,
                      kRmAuthDigest, "a\"b", "n"},
        ChallengeCase{"RealmAndNonceOf255",
                      "WWW-Authenticate: Digest realm=\"" + std::string(255, 'r') + "\", nonce=\"" +
                          std::string(255, 'n') + "\"\r\n",
                      RM_OK, kRmAuthDigest, std::string(255, 'r'), std::string(255, 'n')},
        ChallengeCase{"RealmOf256Refused",
                      "WWW-Authenticate: Digest realm=\"" + std::string(256, 'r') + "\", nonce=\"n\"\r\n",
                      RM_ERR_TOO_LONG},
        ChallengeCase{"NonceOf256Refused",
                      "WWW-Authenticate: Digest realm=\"r\", nonce=\"" + std::string(256, 'n') + "\"\r\n",
                      RM_ERR_TOO_LONG},
        ChallengeCase{"DigestWithoutNonce", "WWW-Authenticate: Digest realm=\"r\"\r\n", RM_ERR_PARAM},
        ChallengeCase{"UnclosedQuote", "WWW-Authenticate: Basic realm=\"r\r\n", RM_ERR_PARAM},
        ChallengeCase{"NoChallenge", "Server: x\r\n", RM_ERR_AUTH_TYPE}),
    [](const testing::TestParamInfo<ChallengeCase> &i) { return i.param.name; });

/* ---- framing ---- */

std::string Packet(uint8_t channel, size_t len, char fill = 'p')
{
    std::string s = {'$', static_cast<char>(channel), static_cast<char>(len >> 8), static_cast<char>(len & 0xff)};
    return s + std::string(len, fill);
}

struct UnitCase {
    const char *name;
    std::string bytes;
    RM_UNIT_KIND_E kind;
    size_t take;
    uint32_t rcvState;
};

constexpr size_t kWhole = SIZE_MAX; /* the unit is every byte given */

class Framing : public testing::TestWithParam<UnitCase> {};

TEST_P(Framing, FindsTheNextUnit)
{
    const UnitCase &c = GetParam();
    RM_UNIT_S u = RM_NextUnit(reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(u.enKind, c.kind);
    EXPECT_EQ(u.ulTake, c.take == kWhole ? c.bytes.size() : c.take);
    EXPECT_EQ(u.ulRcvState, c.rcvState);
}

const std::string kReplyNoBody = "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n";
const std::string kReplyBody = "RTSP/1.0 200 OK\r\nContent-Length: 5\r\nCSeq: 1\r\n\r\nhello";

INSTANTIATE_TEST_SUITE_P(
    Cases, Framing,
    testing::Values(
        UnitCase{"InterleavedPacket", Packet(0, 10) + "tail", RM_UNIT_INTERLEAVED, 14, 0},
        UnitCase{"InterleavedHeadSplit", std::string("$\0\0", 3), RM_UNIT_NEED_MORE, 0, 2},
        UnitCase{"InterleavedBodySplit", Packet(0, 100).substr(0, 60), RM_UNIT_NEED_MORE, 0, 2},
        UnitCase{"PlayerLimitAccepted", Packet(2, kRmMaxInterleavedLen), RM_UNIT_INTERLEAVED, 4 + kRmMaxInterleavedLen,
                 0},
        UnitCase{"OverPlayerLimitDropped", Packet(0, kRmMaxInterleavedLen + 1), RM_UNIT_GARBAGE,
                 4 + kRmMaxInterleavedLen + 1, 0},
        UnitCase{"RtcpChannelIsAUnit", Packet(1, 8), RM_UNIT_INTERLEAVED, 12, 0},
        UnitCase{"ChannelThreeIsNoHead", Packet(3, 2) + kReplyNoBody, RM_UNIT_GARBAGE, 6, 0},
        UnitCase{"ReplyWithoutBody", kReplyNoBody + "$", RM_UNIT_RTSP, kReplyNoBody.size(), 0},
        UnitCase{"ReplyWithBody", kReplyBody, RM_UNIT_RTSP, kReplyBody.size(), 0},
        UnitCase{"ReplyBodyIncomplete", kReplyBody.substr(0, kReplyBody.size() - 1), RM_UNIT_NEED_MORE, 0, 1},
        UnitCase{"ContentLengthAnyCaseAndSpacing", "RTSP/1.0 200 OK\r\ncontent-length:2\r\n\r\nab", RM_UNIT_RTSP,
                 kWhole, 0},
        UnitCase{"ContentLengthSpacesAroundColon", "RTSP/1.0 200 OK\r\nCONTENT-LENGTH :   2  \r\n\r\nab", RM_UNIT_RTSP,
                 kWhole, 0},
        UnitCase{"ContentLengthTooBig", "RTSP/1.0 200 OK\r\nContent-Length: 99999999\r\n\r\n", RM_UNIT_GARBAGE, kWhole,
                 0},
        UnitCase{"ReplyHeaderIncomplete", "RTSP/1.0 200 OK\r\nCSeq: 1\r\n", RM_UNIT_NEED_MORE, 0, 1},
        UnitCase{"AnnounceFromServer", "ANNOUNCE rtsp://x RTSP/1.0\r\nCSeq: 2\r\n\r\n", RM_UNIT_RTSP, kWhole, 0},
        UnitCase{"MarkerStillArriving", "RTSP/1.", RM_UNIT_NEED_MORE, 0, 0},
        UnitCase{"GarbageBeforePacket", "xyz" + Packet(0, 1), RM_UNIT_GARBAGE, 3, 0},
        UnitCase{"GarbageBeforeReply", "??" + kReplyNoBody, RM_UNIT_GARBAGE, 2, 0},
        UnitCase{"GarbageKeepsPossibleMarkerStart", "garbageRTS", RM_UNIT_GARBAGE, 7, 0},
        UnitCase{"GarbageOnly", "garbage!", RM_UNIT_GARBAGE, 8, 0}),
    [](const testing::TestParamInfo<UnitCase> &i) { return i.param.name; });

/* The receive step over a stream cut into reads of every size: each packet and reply comes out
 * once, whole and in order, whatever the cuts; RTCP is a unit of its own. */
TEST(Framing, UnitsSurviveEveryReadSize)
{
    std::string stream = "junk" + Packet(0, 1400, 'a') + kReplyBody + Packet(1, 28, 'r') + Packet(2, 7, 'b') +
                         "RTSP/1.0 401 Unauthorized\r\nCSeq: 9\r\n\r\n" + Packet(0, kRmMaxInterleavedLen, 'c');
    struct Seen {
        std::vector<std::string> units;
    };
    auto onUnit = [](void *p, const RM_UNIT_S *u, const uint8_t *b) {
        if (u->enKind != RM_UNIT_GARBAGE)
            static_cast<Seen *>(p)->units.emplace_back(reinterpret_cast<const char *>(b), u->ulTake);
    };
    for (size_t chunk : {1u, 2u, 3u, 7u, 100u, 1399u, 8000u}) {
        Seen seen;
        std::vector<uint8_t> buf(kRmRcvBufLen);
        size_t held = 0;
        for (size_t pos = 0; pos < stream.size(); pos += chunk) {
            size_t n = std::min(chunk, stream.size() - pos);
            ASSERT_LE(held + n, buf.size());
            std::memcpy(buf.data() + held, stream.data() + pos, n);
            held = RM_ConsumeUnits(buf.data(), held + n, onUnit, &seen, nullptr);
        }
        EXPECT_EQ(held, 0u) << "chunk " << chunk;
        ASSERT_EQ(seen.units.size(), 6u) << "chunk " << chunk;
        EXPECT_EQ(seen.units[0], Packet(0, 1400, 'a'));
        EXPECT_EQ(seen.units[1], kReplyBody);
        EXPECT_EQ(seen.units[3], Packet(2, 7, 'b'));
        EXPECT_EQ(seen.units[5], Packet(0, kRmMaxInterleavedLen, 'c'));
    }
}

TEST(Framing, ResynchronisationAlwaysDropsAtLeastOneByte)
{
    std::string s = Packet(0, 4);
    EXPECT_EQ(RM_CorrectBufError(reinterpret_cast<const uint8_t *>(s.data()), s.size()), s.size());
    std::string t = "$" + Packet(0, 4);
    EXPECT_EQ(RM_CorrectBufError(reinterpret_cast<const uint8_t *>(t.data()), t.size()), 1u);
}

/* ---- masking ---- */

TEST(Masking, UrlCredentialsNeverShow)
{
    char out[512];
    RM_MaskUrl("rtsp://admin:secret@1.2.3.4/live", out, sizeof(out));
    EXPECT_STREQ(out, "rtsp://admin:***@1.2.3.4/live");
    RM_MaskUrl("rtsp://admin:p@ss:w@1.2.3.4/a@b", out, sizeof(out));
    EXPECT_STREQ(out, "rtsp://admin:***@1.2.3.4/a@b");
    RM_MaskUrl("rtsp://1.2.3.4/live", out, sizeof(out));
    EXPECT_STREQ(out, "rtsp://1.2.3.4/live");
}

TEST(Masking, AuthorizationAndSessionValuesNeverShow)
{
    auto s = GstDigestSession();
    RM_REQ_BUF_S req;
    ASSERT_EQ(RM_BuildRequest(RM_METHOD_PLAY, s.get(), 4, &req), RM_OK);
    ASSERT_EQ(RM_AddDigestAuth("PLAY", s.get(), &req), RM_OK);
    char out[kRmMsgBufLen];
    RM_MaskMessage(req.acText, out, sizeof(out));
    std::string m = out;
    EXPECT_EQ(m.find("927711bb"), std::string::npos);
    EXPECT_EQ(m.find("12345678"), std::string::npos);
    EXPECT_EQ(m.find("admin"), std::string::npos);
    EXPECT_NE(m.find("Authorization: ***\r\n"), std::string::npos);
    EXPECT_NE(m.find("Session: ***\r\n"), std::string::npos);
    EXPECT_NE(m.find("Scale: 1.000000\r\n"), std::string::npos);
    RM_MaskMessage("SETUP rtsp://u:pw@1.2.3.4/x RTSP/1.0\r\nCSeq: 1\r\n\r\n", out, sizeof(out));
    EXPECT_STREQ(out, "SETUP rtsp://u:***@1.2.3.4/x RTSP/1.0\r\nCSeq: 1\r\n\r\n");
}

} // namespace
