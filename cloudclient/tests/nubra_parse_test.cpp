// Readers of the cloud's commands, the probes and the device list; the connect request's body,
// session ids, the URL table, burst datagrams and log lines.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "liborvnubra.h"
#include "liborvnubraclient.h"
#include "nubra_parse.h"

namespace {

// Passes the string's bytes with their exact size, so the parser has to work from the length
// given. Tests that care only about the kind leave incomplete null.
NubraCommandKind Parse(const std::string &text, NubraCommand *out, bool *incomplete = nullptr)
{
    return LibOrvNubra_ParseCommand(reinterpret_cast<const uint8_t *>(text.data()), text.size(), out, incomplete);
}

TEST(NubraCommand, TryStunNeedsPeerAddressPortAndSessionId)
{
    const std::string full =
        "<root><t>TryStun</t><sp>40001;40003</sp><ci>198.51.100.7</ci><cid>ABCD-1</cid><op>x;y</op></root>";
    struct Case {
        const char *name;
        std::string text;
        NubraCommandKind kind;
        bool incomplete;
        // Compared with peerPort even when the command is refused, so the cases also pin down what
        // a refused command leaves in the record: NoAddress gives NUBRA_CMD_OTHER and still has
        // port 2.
        int port;
    };
    // The peer port is the number after the semicolon, so "40001;40003" gives 40003. A space is
    // accepted before the second number but not before the semicolon: "1; 40003" gives 40003,
    // while "1 ;2" gives 0. The incomplete flag is set only for a TryStun that lacks something
    // usable; another command type leaves it false and its port unread, even when it carries the
    // same elements.
    const Case cases[] = {
        {"Complete", full, NUBRA_CMD_TRY_STUN, false, 40003},
        {"OneNumberInSp", "<t>TryStun</t><sp>40001</sp><ci>198.51.100.7</ci><cid>A</cid>", NUBRA_CMD_OTHER, true, 0},
        {"SpaceBeforeSecond", "<t>TryStun</t><sp>1; 40003</sp><ci>198.51.100.7</ci><cid>A</cid>", NUBRA_CMD_TRY_STUN,
         false, 40003},
        {"SpaceBeforeSemicolon", "<t>TryStun</t><sp>1 ;2</sp><ci>198.51.100.7</ci><cid>A</cid>", NUBRA_CMD_OTHER, true,
         0},
        {"PortZero", "<t>TryStun</t><sp>1;0</sp><ci>198.51.100.7</ci><cid>A</cid>", NUBRA_CMD_OTHER, true, 0},
        {"NoAddress", "<t>TryStun</t><sp>1;2</sp><cid>A</cid>", NUBRA_CMD_OTHER, true, 2},
        {"EmptySessionId", "<t>TryStun</t><sp>1;2</sp><ci>198.51.100.7</ci><cid></cid>", NUBRA_CMD_OTHER, true, 2},
        {"NumberTooLarge", "<t>TryStun</t><sp>1;99999999999</sp><ci>a</ci><cid>A</cid>", NUBRA_CMD_OTHER, true, 0},
        {"TryDetect", "<t>TryDetect</t>", NUBRA_CMD_TRY_DETECT, false, 0},
        {"Other", "<t>TryTurn</t><sp>1;2</sp><ci>a</ci><cid>A</cid>", NUBRA_CMD_OTHER, false, 0},
        {"Empty", "", NUBRA_CMD_OTHER, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NubraCommand cmd;
        bool incomplete = false;
        EXPECT_EQ(c.kind, Parse(c.text, &cmd, &incomplete));
        EXPECT_EQ(c.incomplete, incomplete);
        EXPECT_EQ(c.port, cmd.stun.peerPort);
    }
    NubraCommand cmd;
    ASSERT_EQ(NUBRA_CMD_TRY_STUN, Parse(full, &cmd));
    EXPECT_STREQ("198.51.100.7", cmd.stun.peerAddr);
    EXPECT_STREQ("ABCD-1", cmd.stun.sessionId);
    EXPECT_STREQ("x;y", cmd.stun.op);
}

TEST(NubraCommand, TextsAreCutToTheirFieldsAndNeverReadPastTheDatagram)
{
    // Both texts are longer than their fields, and the expected results are one character shorter
    // than the field, which leaves room for the terminator. The address is cut in the same way:
    // "198.51.100.200.1" has 16 characters and keeps 15, so it ends in a dot. A cut text does not
    // make the command incomplete.
    const std::string longId(100, 'I');
    const std::string longOp(400, 'o');
    const std::string text =
        "<t>TryStun</t><sp>1;2</sp><ci>198.51.100.200.1</ci><cid>" + longId + "</cid><op>" + longOp + "</op>";
    NubraCommand cmd;
    ASSERT_EQ(NUBRA_CMD_TRY_STUN, Parse(text, &cmd));
    EXPECT_EQ(std::string(NUBRA_ID_LEN - 1, 'I'), cmd.stun.sessionId);
    EXPECT_EQ(std::string(NUBRA_OP_LEN - 1, 'o'), cmd.stun.op);
    EXPECT_STREQ("198.51.100.200.", cmd.stun.peerAddr);

    // The datagram ends inside an element: the text stops there, a number is read up to there.
    const std::string cut = "<t>TryStun</t><cid>AB</cid><ci>10.0.0.1</ci><sp>1;4000";
    std::vector<uint8_t> bytes(cut.begin(), cut.end());
    // With these two bytes in the buffer, a parser that ignored the length would read 40005 and
    // find a proper end of the element. The expected 4000 shows that it stops at cut.size().
    bytes.insert(bytes.end(), {'5', '<'}); // outside the range given
    NubraCommand c2;
    ASSERT_EQ(NUBRA_CMD_TRY_STUN, LibOrvNubra_ParseCommand(bytes.data(), cut.size(), &c2));
    EXPECT_EQ(4000, c2.stun.peerPort);
    // The opening tag is the last thing in the range, so the session id is empty and the command
    // is refused. c2 still holds "AB" from the parse before, which must not stand in for the
    // missing id.
    const std::string tagAtEnd = "<t>TryStun</t><sp>1;2</sp><ci>10.0.0.1</ci><cid>";
    EXPECT_EQ(NUBRA_CMD_OTHER, Parse(tagAtEnd, &c2));
}

TEST(NubraCommand, TryDetectReadsItsNumbersAndAddresses)
{
    struct Case {
        const char *name;
        std::string text;
        NubraTryDetect want;
    };
    // Here sp is a single port, not the pair that TryStun carries, and pl, pn and pt fill the last
    // three values. Missing or non-numeric elements read as 0 and the command still counts as
    // TryDetect. No range is checked at this stage: a count of -5 comes through as it is, so code
    // that uses the numbers has to check them itself.
    const Case cases[] = {
        {"Complete",
         "<t>TryDetect</t><si>0.0.0.0</si><sp>5000</sp><di>198.51.100.9</di><dp>6000</dp><pl>20</pl><pn>3</pn>"
         "<pt>100</pt>",
         {"0.0.0.0", 5000, "198.51.100.9", 6000, 20, 3, 100}},
        {"MissingReadAsZero", "<t>TryDetect</t><pn>3</pn>", {"", 0, "", 0, 0, 3, 0}},
        {"NegativeCount", "<t>TryDetect</t><pn>-5</pn><pl>x</pl>", {"", 0, "", 0, 0, -5, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NubraCommand cmd;
        ASSERT_EQ(NUBRA_CMD_TRY_DETECT, Parse(c.text, &cmd));
        const NubraTryDetect &d = cmd.detect;
        EXPECT_STREQ(c.want.srcAddr, d.srcAddr);
        EXPECT_EQ(c.want.srcPort, d.srcPort);
        EXPECT_STREQ(c.want.dstAddr, d.dstAddr);
        EXPECT_EQ(c.want.dstPort, d.dstPort);
        EXPECT_EQ(c.want.length, d.length);
        EXPECT_EQ(c.want.count, d.count);
        EXPECT_EQ(c.want.intervalMs, d.intervalMs);
    }
}

TEST(NubraProbe, ReadAndWrittenByPlainSearch)
{
    struct Case {
        const char *name;
        std::string text;
        std::string id;
        const char *addr;
        int port;
    };
    // Elements are found without a surrounding root, and missing ones give empty texts and port 0.
    // The address keeps 15 characters, so "2001:db8:1:2:3:4:5:6" ends after "3:". IdCut has no
    // closing tag: the id then runs to the end of the data and is cut to 63 of its 80 characters.
    const Case cases[] = {
        {"FirstProbe", "<root><PeerID>S1</PeerID><PeerIP></PeerIP><PeerPort>0</PeerPort></root>", "S1", "", 0},
        {"Answer", "<root><PeerID>S1</PeerID><PeerIP>203.0.113.5</PeerIP><PeerPort>40002</PeerPort></root>", "S1",
         "203.0.113.5", 40002},
        {"NoElements", "hello", "", "", 0},
        {"PortNotANumber", "<PeerID>S1</PeerID><PeerPort>x</PeerPort>", "S1", "", 0},
        {"AddressCut", "<PeerIP>2001:db8:1:2:3:4:5:6</PeerIP>", "", "2001:db8:1:2:3:", 0},
        {"IdCut", "<PeerID>" + std::string(80, 'z'), std::string(63, 'z'), "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NubraProbe p;
        LibOrvNubra_ParsePeerProbe(reinterpret_cast<const uint8_t *>(c.text.data()), c.text.size(), &p);
        EXPECT_EQ(c.id, p.id);
        EXPECT_STREQ(c.addr, p.addr);
        EXPECT_EQ(c.port, p.port);
    }
    char out[NUBRA_PROBE_MAX + 1];
    // The returned length leaves out the terminator, since exactly n characters make up the
    // expected text.
    const size_t n = LibOrvNubra_FormatProbe("S1", "203.0.113.5", 40002, out, sizeof out);
    EXPECT_EQ("<root><PeerID>S1</PeerID><PeerIP>203.0.113.5</PeerIP><PeerPort>40002</PeerPort></root>",
              std::string(out, n));
}

TEST(NubraDeviceList, SerialNumbersAndNamesPairByPosition)
{
    struct Case {
        const char *name;
        std::string body;
        // The count follows the names, not the serial numbers: three serials with two names give
        // 2, and a serial without a name gives 0 although its slot is filled.
        int count;
        std::vector<std::pair<std::string, std::string>> slots; // sn, name of the first slots
        const char *stun;
    };
    // The nth serial and the nth name share a slot wherever they stand in the body, so "one",
    // "two" and then "X" give the pairs X/one and an empty serial with "two". Of several sip
    // elements the first is kept, cut to 19 characters.
    const Case cases[] = {
        {"ThreeSerialsTwoNames",
         "<r><d><sn>SN-A</sn><n>front</n></d><d><sn>SN-B</sn><n>back</n></d><d><sn>SN-C</sn></d>"
         "<sip>203.0.113.1</sip><sip>203.0.113.2</sip></r>",
         2,
         {{"SN-A", "front"}, {"SN-B", "back"}, {"SN-C", ""}},
         "203.0.113.1"},
        {"NoNames", "<sn>SN-A</sn>", 0, {{"SN-A", ""}}, ""},
        {"NamesBeforeSerials", "<n>one</n><n>two</n><sn>X</sn>", 2, {{"X", "one"}, {"", "two"}}, ""},
        {"StunHostCut", "<n>a</n><sip>stun.example.invalid.host</sip>", 1, {{"", "a"}}, "stun.example.invali"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto list = std::make_unique<NubraDeviceList>();
        LibOrvNubra_ParseDeviceList(c.body.data(), c.body.size(), list.get());
        EXPECT_EQ(c.count, list->count);
        for (size_t i = 0; i < c.slots.size(); ++i) {
            EXPECT_EQ(c.slots[i].first, list->devices[i].sn);
            EXPECT_EQ(c.slots[i].second, list->devices[i].name);
        }
        EXPECT_STREQ(c.stun, list->stunHost);
    }
    // More than 64 devices: the first 64 are kept.
    std::string many;
    // Serials S0 to S69 are offered; slot 63 is the last and holds S63, so S64 to S69 are dropped
    // and the count stays at 64.
    for (int i = 0; i < 70; ++i) {
        many += "<sn>S" + std::to_string(i) + "</sn><n>N" + std::to_string(i) + "</n>";
    }
    auto list = std::make_unique<NubraDeviceList>();
    LibOrvNubra_ParseDeviceList(many.data(), many.size(), list.get());
    EXPECT_EQ(64, list->count);
    EXPECT_STREQ("S63", list->devices[63].sn);
}

TEST(NubraConnectRequest, BodyCarriesEveryElementInOrder)
{
    std::string body;
    // The two ports are joined as "40001;40003", the form from which the TryStun reader takes the
    // second number. The ci element is written even though it is empty, and si joins the NAT
    // type's name and the two addresses with semicolons.
    ASSERT_TRUE(LibOrvNubra_FormatStunReq("TryStun", "front", "alice", "s3cret", 40001, 40003, "CID-1",
                                          LibOrvNubra_NatTypeName(6), "203.0.113.5", "203.0.113.5", "", &body));
    EXPECT_EQ("<root><t>TryStun</t><n>front</n><u>alice</u><p>s3cret</p><ci></ci><pl>stun;stun_tunnel</pl>"
              "<sp>40001;40003</sp><cid>CID-1</cid><si>StunTypePortRestrictedNat;203.0.113.5;203.0.113.5</si>"
              "<op></op></root>",
              body);
    // A text too long for the request makes the call fail instead of being cut, unlike the readers
    // above. The content of body after a failure is not checked here, so nothing should rely on
    // it.
    const std::string longOp(4000, 'o');
    EXPECT_FALSE(LibOrvNubra_FormatStunReq("TryTurn", "n", "u", "p", 0, 0, "c", "x", "", "", longOp.c_str(), &body));

    // Codes 0 to 8 are the NatType values of stun.h; a code outside them, negative ones included,
    // gets a name of its own instead of an out-of-range lookup.
    const std::pair<int, const char *> names[] = {{0, "StunTypeUnknown"},
                                                  {3, "StunTypeBlocked"},
                                                  {8, "StunTypeSymFirewall"},
                                                  {9, "StunTypeOther"},
                                                  {-1, "StunTypeOther"}};
    for (const auto &[code, name] : names) {
        EXPECT_STREQ(name, LibOrvNubra_NatTypeName(code)) << code;
    }
}

TEST(NubraSessionId, EachCallerGetsItsOwnDistinctId)
{
    // The groups hold 8, 4, 4 and 16 hex digits, 32 in all, which spell 16 characters at two
    // digits each: "41" stands for A. The hyphens therefore fall after the 4th, 6th and 8th pair,
    // which is why the second pattern allows an optional hyphen after each pair.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{16}");
    // The hex codes of the alphabet's characters: digits 30-39, letters 41-5A and 61-7A.
    const std::regex codes("((3[0-9]|4[1-9A-F]|5[0-9A]|6[1-9A-F]|7[0-9A])-?){16}");
    std::mutex mutex;
    std::set<std::string> ids;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            // Ids are gathered per thread without the lock, so that the generator really runs in
            // several threads at once; the lock is taken only to merge them.
            std::vector<std::string> mine;
            for (int i = 0; i < 200; ++i) {
                char id[NUBRA_ID_LEN];
                // A failed ASSERT here leaves only this thread's function. Its ids are then never
                // merged, so the size check after the joins fails as well.
                ASSERT_EQ(0, LibOrvNubra_NewRandomId(id, sizeof id));
                mine.emplace_back(id);
            }
            std::lock_guard<std::mutex> lock(mutex);
            ids.insert(mine.begin(), mine.end());
            for (const std::string &id : mine) {
                EXPECT_TRUE(std::regex_match(id, form)) << id;
                EXPECT_TRUE(std::regex_match(id, codes)) << id;
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    // A set drops duplicates, so 1600 entries mean that no id came twice, within a thread or
    // between threads.
    EXPECT_EQ(8u * 200u, ids.size());
    // An id takes 35 characters and a terminator; a buffer that is too small is refused, not
    // filled with a shortened id.
    char small[8];
    EXPECT_EQ(-1, LibOrvNubra_NewRandomId(small, sizeof small));
}

TEST(NubraUrls, TableRebuiltFromTheBaseAndLongBasesRefused)
{
    char list[NUBRA_URL_LEN];
    char req[NUBRA_URL_LEN];
    ASSERT_EQ(0, LibOrvNubra_SetDDNSUrl("http://203.0.113.1:8080"));
    LibOrvNubra_GetListUrl(list, sizeof list);
    LibOrvNubra_GetStunReqUrl(req, sizeof req);
    EXPECT_STREQ("http://203.0.113.1:8080/n", list);
    EXPECT_STREQ("http://203.0.113.1:8080/rs", req);

    const std::string fits = "http://" + std::string(NUBRA_URL_LEN - 1 - 3 - 7, 'h'); // "/rs" URL of 99
    const std::string over = fits + "h";
    EXPECT_EQ(-1, LibOrvNubra_SetDDNSUrl(over.c_str()));
    EXPECT_EQ(-1, LibOrvNubra_SetDDNSUrl(nullptr));
    LibOrvNubra_GetStunReqUrl(req, sizeof req);
    EXPECT_STREQ("http://203.0.113.1:8080/rs", req); // unchanged
    ASSERT_EQ(0, LibOrvNubra_SetDDNSUrl(fits.c_str()));
    LibOrvNubra_GetStunReqUrl(req, sizeof req);
    EXPECT_EQ(fits + "/rs", req);
    // The table belongs to the process, not to a context, so the default has to be put back for
    // tests that run later.
    ASSERT_EQ(0, LibOrvNubra_SetDDNSUrl(NUBRA_DEFAULT_BASE_URL));

    // A sleep time of 0 is refused and the old value stays. Expecting the default here holds only
    // while no earlier test in the same process has set another one.
    EXPECT_EQ(-1, LibOrvNubra_SetSleepTime(0));
    EXPECT_EQ(NUBRA_DEFAULT_SLEEP_S, LibOrvNubra_GetSleepTime());
}

TEST(NubraBurst, DatagramsStartWithIndexAndLengthThenTheDigits)
{
    struct Case {
        int index;
        int length;
        std::string want;
    };
    // The length covers the whole datagram, prefix included: for index 11 and length 8 the prefix
    // "11,8," takes 5 bytes, which leaves room for the digits 012. The digits start again at 0
    // after 9.
    const Case cases[] = {
        {0, 20, "0,20,012345678901234"},
        {2, 20, "2,20,012345678901234"},
        {11, 8, "11,8,012"},
    };
    for (const Case &c : cases) {
        char buf[NUBRA_DETECT_MAX_LENGTH];
        const size_t n = LibOrvNubra_FormatBurstDatagram(c.index, c.length, buf, sizeof buf);
        EXPECT_EQ(c.want, std::string(buf, n));
    }
    char buf[NUBRA_DETECT_MAX_LENGTH];
    const size_t n = LibOrvNubra_FormatBurstDatagram(0, NUBRA_DETECT_MAX_LENGTH, buf, sizeof buf);
    // The result is the datagram's size, not the text's length. A sender must use it, because
    // strlen would stop at the zeros.
    EXPECT_EQ(static_cast<size_t>(NUBRA_DETECT_MAX_LENGTH), n);
    EXPECT_EQ('\0', buf[NUBRA_DETECT_MAX_LENGTH - 1]); // the text ends before, zeros behind it

    // Beyond the limits nothing starts.
    struct Refused {
        const char *name;
        int length;
        int count;
        int interval;
    };
    // Each row breaks one limit by the smallest step and keeps the other values at ordinary ones.
    const Refused refused[] = {{"TooMany", 20, NUBRA_DETECT_MAX_COUNT + 1, 100},
                               {"TooFast", 20, 3, NUBRA_DETECT_MIN_INTERVAL_MS - 1},
                               {"TooLong", NUBRA_DETECT_MAX_LENGTH + 1, 3, 100},
                               {"Empty", 0, 3, 100}};
    for (const Refused &r : refused) {
        EXPECT_EQ(-1,
                  LibOrvNubra_StartUdpForward(nullptr, "127.0.0.1", 0, "127.0.0.1", 9, r.length, r.count, r.interval))
            << r.name;
    }
}

// The log callback gets no user pointer, so the collected lines have to live in a global. There is
// no lock: the lines of this test are logged from its own thread.
std::vector<std::string> g_lines;
void Collect(int level, const char *text)
{
    (void)level;
    g_lines.emplace_back(text);
}

TEST(NubraLog, LinesCarryTheirPlaceEndInANewlineAndLongOnesAreDropped)
{
    g_lines.clear();
    LibOrvNubra_SetLogFunc(Collect);
    // The first message gets a newline added, while the second already has one and must not get
    // another. The level 9 line is not delivered, and the last message, already NUBRA_LOG_LINE_MAX
    // characters long before its place is put in front, is dropped whole.
    NUBRA_LOG(3, "plain %d", 1);
    NUBRA_LOG(3, "ends\n");
    NUBRA_LOG(9, "too verbose");
    NUBRA_LOG(3, "%s", std::string(NUBRA_LOG_LINE_MAX, 'x').c_str());
    // The callback is removed before the checks, because a failed ASSERT returns at once and would
    // leave Collect installed for later tests.
    LibOrvNubra_SetLogFunc(nullptr);
    ASSERT_EQ(2u, g_lines.size());
    // The pattern must match the whole line, so the place is the file name without directories.
    // The line number is left open, so edits above do not break the test, but renaming this file
    // would.
    EXPECT_TRUE(std::regex_match(g_lines[0], std::regex(R"(\[nubra_parse_test\.cpp:\d+\] plain 1\n)"))) << g_lines[0];
    EXPECT_TRUE(std::regex_match(g_lines[1], std::regex(R"(\[nubra_parse_test\.cpp:\d+\] ends\n)"))) << g_lines[1];
}

} // namespace
