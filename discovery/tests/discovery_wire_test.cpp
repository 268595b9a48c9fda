// What the engine puts on the wire: one SOAP 1.2 envelope per packet type with the fixed namespace
// list, MessageID, To and Action in the header, and the probe's Types without Scopes.
#include "discovery_wire.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kMessageId = "urn:uuid:urn:uuid:9f1c0b52-2a7d-4e3f-8b6a-0c1d2e3f4a5b";

// With probeBody set, the body is checked in full, Types included; without it, only the start of
// the body element is.
struct PacketCase {
    int type;
    const char *element;
    bool probeBody;
};

// The element name serves three times: as the body element, as the last part of the Action and as
// the test's name.
const PacketCase kPackets[] = {
    {discovery_wire::kPacketProbe, "Probe", true},
    {discovery_wire::kPacketSetDeviceAddrReq, "SetDeviceAddrReq", false},
    {discovery_wire::kPacketSetDefaultPasswdReq, "SetDefaultPasswdReq", false},
    {discovery_wire::kPacketSetDefaultCfgReq, "SetDefaultCfgReq", false},
    {discovery_wire::kPacketOrvaneProbe, "OrvaneProbe", true},
};

class PacketText : public ::testing::TestWithParam<PacketCase> {};

// Writes one message per packet type and checks it as text, so prefixes, element order and the
// absence of white space between elements all count.
TEST_P(PacketText, CarriesTheNamespacesHeaderAndBodyOfItsType)
{
    const PacketCase &c = GetParam();
    discovery_wire::SoapContext soap;
    const std::optional<std::string> text = discovery_wire::WriteMessage(soap, c.type, kMessageId);
    ASSERT_TRUE(text.has_value());

    // Every namespace of the table, declared in this order.
    const char *const kDeclarations[] = {
        "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\"",
        "xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\"",
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"",
        "xmlns:xop=\"http://www.w3.org/2004/08/xop/include\"",
        "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\"",
        "xmlns:tns=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"",
        "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\"",
        "xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\"",
    };
    // Each search begins at the start of the text, so comparing positions proves the order.
    // Starting from 0 works because the root element's name always stands before its first
    // declaration.
    size_t last = 0;
    for (const char *declaration : kDeclarations) {
        // The equals sign in the searched text keeps "xmlns:wsa=" from matching the declaration of
        // wsa5.
        const size_t at = text->find(declaration);
        ASSERT_NE(std::string::npos, at) << declaration << "\n" << *text;
        EXPECT_GT(at, last) << declaration;
        last = at;
    }

    // One unbroken string, so nothing may stand between MessageID, To and Action. For the type
    // Probe the Action ends in "/discovery/Probe".
    const std::string header = "<SOAP-ENV:Header><wsa:MessageID>" + kMessageId +
                               "</wsa:MessageID><wsa:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>"
                               "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/" +
                               c.element + "</wsa:Action></SOAP-ENV:Header>";
    EXPECT_NE(std::string::npos, text->find(header)) << *text;

    // For the other requests the string stops right after the element name, without a closing
    // bracket, which leaves attributes and content open.
    const std::string body = c.probeBody ? std::string("<SOAP-ENV:Body><tns:") + c.element +
                                               "><tns:Types>dn:NetworkVideoTransmitter</tns:Types></tns:" + c.element +
                                               "></SOAP-ENV:Body>"
                                         : std::string("<SOAP-ENV:Body><tns:") + c.element;
    EXPECT_NE(std::string::npos, text->find(body)) << *text;
    // Holds for every type: no message limits its search by scope, and none claims to answer
    // another.
    EXPECT_EQ(std::string::npos, text->find("Scopes"));
    EXPECT_EQ(std::string::npos, text->find("RelatesTo"));
}

INSTANTIATE_TEST_SUITE_P(Types, PacketText, ::testing::ValuesIn(kPackets),
                         [](const auto &info) { return std::string(info.param.element); });

// A plain test beside the parameterised ones. Those are registered as "Types/PacketText", so the
// two suites keep separate names.
TEST(PacketText, UnknownTypesAreRefused)
{
    discovery_wire::SoapContext soap;
    // A type outside the table must give no value at all, not an envelope with an empty body.
    for (int type : {-1, 5, 100}) {
        EXPECT_FALSE(discovery_wire::WriteMessage(soap, type, kMessageId).has_value()) << type;
    }
}

// A broadcast probe can come back to its sender, so the reader must recognise a request as
// something other than an answer.
TEST(PacketText, OwnProbeReadsBackAsAnIgnoredMessage)
{
    discovery_wire::SoapContext soap;
    const std::string text = *discovery_wire::WriteMessage(soap, discovery_wire::kPacketProbe, kMessageId);
    // The same context writes and then reads, so this also shows that one use leaves it fit for
    // the next.
    const discovery_wire::Message m = discovery_wire::ReadMessage(soap, text.data(), text.size());
    EXPECT_EQ(discovery_wire::Message::Kind::kIgnored, m.kind);
    // Ignored does not mean unparsed: the header was read although the body is of no interest.
    EXPECT_TRUE(m.hasHeader);
}

} // namespace
