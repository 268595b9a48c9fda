// What one received datagram yields: the records of the entries that count, and for everything
// refused exactly one log line while the engine goes on. Datagrams are written here as text.
#include "CDiscovery.h"
#include "discovery_test_support.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace discovery_test;

// The identifier already carries the urn:uuid: scheme. DiscoveryReceiver is built from it and
// accepts only answers that relate to the message ID derived from it.
const std::string kIdentifier = "urn:uuid:3f2b8c1e-9d4a-4c6b-a1e2-5b7c9d0e1f23";
// The scheme is put in front a second time, giving urn:uuid:urn:uuid:3f2b8c1e and so on. RelatesTo
// must match this doubled form; the identifier alone is refused.
const std::string kProbeMessageId = "urn:uuid:" + kIdentifier; // what our probe carried
const char *const kSender = "192.168.1.10";
const std::string kXAddrs = "http://192.168.1.10:80/onvif/device_service";

// Changes only the last character, so the length stays the same: a final 3 becomes 4, and any
// other character becomes 3. The ID must not be empty, because back() needs a character.
std::string OffByOne(std::string id)
{
    id.back() = id.back() == '3' ? '4' : '3';
    return id;
}

std::string Answer(const std::vector<std::string> &entries)
{
    return Envelope(Header(kProbeMessageId), MatchesBody(entries));
}

// One datagram and its expected outcome. The size of ips is also the expected return value of
// Handle, and each text in logs is a fragment of its line, not the whole line.
struct AnswerCase {
    const char *name;
    std::string datagram;
    std::vector<std::string> ips;  // of the records delivered, in order
    std::vector<std::string> logs; // one expected log line per text, in order
};

// When both RelatesTo elements are present, the wsa one decides, even if the wsa5 one is right.
// The binary datagrams are given an explicit length: from a plain pointer, the compressed one
// would end at its first zero byte, after three of its eight bytes.
std::vector<AnswerCase> Cases()
{
    const std::string one = Match(kXAddrs, kCameraScopes);
    return {
        {"RelatesToOfWsa", Answer({one}), {kSender}, {}},
        {"RelatesToOfWsa5", Envelope(Header(std::nullopt, kProbeMessageId), MatchesBody({one})), {kSender}, {}},
        {"Soap11Envelope", Envelope(Header(kProbeMessageId), MatchesBody({one}), kSoap11), {kSender}, {}},
        {"PrivateAnswer", Envelope(Header(kProbeMessageId), MatchesBody({one}, "OrvaneProbeMatches")), {kSender}, {}},
        {"ThreeEntriesThreeRecords", Answer({one, one, one}), {kSender, kSender, kSender}, {}},
        {"EntriesWithoutXAddrsOrScopesSkipped",
         Answer({Match(std::nullopt, kCameraScopes), one, Match(kXAddrs, std::nullopt)}),
         {kSender},
         {"tns__XAddrs is null", "tns_Scopes is null"}},
        {"ScopesWithoutText", Answer({Match(kXAddrs, "")}), {}, {"tns_Scopes->__item is null"}},
        {"RelatesToWrongByOne",
         Envelope(Header(OffByOne(kProbeMessageId)), MatchesBody({one})),
         {},
         {"CheckSoapSrc failed"}},
        {"Wsa5RightButWsaWrong",
         Envelope(Header(OffByOne(kProbeMessageId), kProbeMessageId), MatchesBody({one})),
         {},
         {"CheckSoapSrc failed"}},
        {"RelatesToTheIdentifierAlone", Envelope(Header(kIdentifier), MatchesBody({one})), {}, {"CheckSoapSrc failed"}},
        {"NoHeader", Envelope("", MatchesBody({one})), {}, {"CheckSoapSrc failed, header is null"}},
        {"HeaderWithoutRelatesTo", Envelope(Header(std::nullopt), MatchesBody({one})), {}, {"CheckSoapSrc failed"}},
        {"XAddrsOfAnotherHost",
         Answer({Match("http://192.168.1.99/onvif/device_service", kCameraScopes)}),
         {},
         {"is not the sender"}},
        {"XAddrsNotDottedIPv4",
         Answer({Match("http://camera.local/onvif/device_service", kCameraScopes)}),
         {},
         {"has no IPv4 address"}},
        {"NilMatchList",
         Envelope(Header(kProbeMessageId), "<d:ProbeMatches xsi:nil=\"true\"/>"),
         {},
         {"pstProbeMatches is null"}},
        {"EmptyMatchList", Answer({}), {}, {}},
        {"Hello", Envelope(Header(kProbeMessageId), "<d:Hello/>"), {}, {"unknown operation"}},
        {"EmptyBody", Envelope(Header(kProbeMessageId), ""), {}, {"unknown operation"}},
        {"AnotherDevicesProbe",
         Envelope(Header(std::nullopt), "<d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe>"),
         {},
         {}},
        {"PrivateConfigurationAnswer", Envelope(Header(kProbeMessageId), "<d:SetDefaultCfgRsp/>"), {}, {}},
        {"TruncatedXml", Answer({one}).substr(0, 300), {}, {"unreadable message"}},
        {"NotXml", std::string("\x01\x02\x03garbage", 10), {}, {"unreadable message"}},
        {"Compressed", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8), {}, {"unreadable message"}},
        {"Empty", "", {}, {"unreadable message"}},
    };
}

// GoogleTest finds this through the namespace of AnswerCase and prints the case name in place of
// the raw bytes of the struct.
void PrintTo(const AnswerCase &c, std::ostream *out)
{
    *out << c.name;
}

class AnswerDatagram : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerDatagram, YieldsTheEntriesThatCountAndOneLogLinePerRefusal)
{
    const AnswerCase &c = GetParam();
    std::vector<DiscoveryDeviceRecord> records;
    // The callback stores into a local vector, which is declared first so that it outlives the
    // receiver.
    DiscoveryReceiver receiver(kIdentifier, [&](const DiscoveryDeviceRecord &r) { records.push_back(r); });
    in_addr sender{};
    inet_pton(AF_INET, kSender, &sender);

    // The comma runs LogPath() before LogSize(). The offset then marks the present end of the log,
    // so lines of earlier cases are not counted.
    size_t offset = (LogPath(), LogSize());
    const int delivered = receiver.Handle(c.datagram.data(), c.datagram.size(), sender);
    const std::vector<std::string> lines = NewLogLines(&offset);

    EXPECT_EQ(static_cast<int>(c.ips.size()), delivered);
    // Asserted, not just expected, because the loop below indexes both vectors by the same number.
    ASSERT_EQ(c.ips.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(c.ips[i], records[i].szIPAddr);
        // Every case that delivers a record uses kCameraScopes, so these values hold for all of
        // them.
        EXPECT_STREQ("IPC-B12", records[i].szModel);
        EXPECT_STREQ("Gate", records[i].szDevName);
        EXPECT_STREQ("V1.2", records[i].szFirmwareVer);
        EXPECT_STREQ("", records[i].szSerialNo);
        EXPECT_STREQ("", records[i].szMACAddr);
    }
    ASSERT_EQ(c.logs.size(), lines.size()) << ::testing::PrintToString(lines);
    // Matched as fragments, since the rest of a log line varies from run to run.
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NE(std::string::npos, lines[i].find(c.logs[i])) << lines[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AnswerDatagram, ::testing::ValuesIn(Cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// Feeds every case to one receiver, so state left behind by a refusal would show in the last call.
// Some cases deliver records too, so the final check uses the return value and not the size of the
// vector.
TEST(AnswerDatagram, EngineGoesOnAfterRefusals)
{
    std::vector<DiscoveryDeviceRecord> records;
    DiscoveryReceiver receiver(kIdentifier, [&](const DiscoveryDeviceRecord &r) { records.push_back(r); });
    in_addr sender{};
    inet_pton(AF_INET, kSender, &sender);
    for (const AnswerCase &c : Cases()) {
        receiver.Handle(c.datagram.data(), c.datagram.size(), sender);
    }
    const std::string good = Answer({Match(kXAddrs, kCameraScopes)});
    EXPECT_EQ(1, receiver.Handle(good.data(), good.size(), sender));
}

TEST(EngineIdentifier, IsARandomUuidAndTheMessageIdDoublesItsScheme)
{
    const std::string a = DiscoveryNewIdentifier();
    const std::string b = DiscoveryNewIdentifier();
    EXPECT_NE(a, b);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(0u, a.rfind("urn:uuid:", 0));
    // 9 is the length of the urn:uuid: prefix.
    const std::string uuid = a.substr(9);
    ASSERT_EQ(36u, uuid.size());
    EXPECT_EQ('4', uuid[14]); // version 4
    // Position 19 starts the fourth group (8+1+4+1+4+1). The variant bits there are binary 10,
    // which leaves only 8, 9, a or b.
    EXPECT_NE(std::string::npos, std::string("89ab").find(uuid[19]));
    DiscoveryReceiver receiver(a, nullptr);
    EXPECT_EQ("urn:uuid:urn:uuid:" + uuid, receiver.MessageId());
}

} // namespace
