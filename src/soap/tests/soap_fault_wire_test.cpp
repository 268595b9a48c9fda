// The faults of the camera simulator as they go on the wire, for a request in each SOAP version:
// a SOAP 1.2 request gets a SOAP 1.2 fault (env:Code with env:Subcode, env:Reason, as
// application/soap+xml), a SOAP 1.1 request a SOAP 1.1 fault (faultcode, faultstring, text/xml),
// and neither carries a header the request did not bring.
#include <gtest/gtest.h>

#include <httplib.h>

#include <regex>
#include <string>

#include "soap_test_support.h"

namespace soaptest {
namespace {

constexpr const char *kSoap11Ns = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char *kSoap12Ns = "http://www.w3.org/2003/05/soap-envelope";

// A GotoPreset without WS-Security: the camera refuses it with ter:NotAuthorized.
std::string GotoPresetRequest(const char *envelopeNs)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><e:Envelope xmlns:e=\"") + envelopeNs +
           "\" xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\"><e:Body><tptz:GotoPreset>"
           "<tptz:ProfileToken>token_main</tptz:ProfileToken><tptz:PresetToken>1</tptz:PresetToken>"
           "</tptz:GotoPreset></e:Body></e:Envelope>";
}

struct WireCase {
    const char *name;
    const char *requestNs;
    const char *requestType;
    const char *answerType;           // the start of the answer's Content-Type
    std::vector<std::string> present; // patterns the fault must hold
    std::vector<std::string> absent;  // and must not
};

class FaultOnTheWire : public CameraTest, public ::testing::WithParamInterface<WireCase> {};

TEST_P(FaultOnTheWire, ComesInTheRequestsVersionWithoutForeignHeaders)
{
    const WireCase &c = GetParam();
    httplib::Client client("127.0.0.1", sim_->Port());
    const auto reply = client.Post("/onvif/ptz_service", GotoPresetRequest(c.requestNs), c.requestType);
    ASSERT_TRUE(reply);
    EXPECT_GE(reply->status, 400);
    EXPECT_EQ(0u, reply->get_header_value("Content-Type").rfind(c.answerType, 0))
        << reply->get_header_value("Content-Type");
    for (const std::string &p : c.present)
        EXPECT_TRUE(std::regex_search(reply->body, std::regex(p))) << p << "\n" << reply->body;
    for (const std::string &p : c.absent)
        EXPECT_FALSE(std::regex_search(reply->body, std::regex(p))) << p << "\n" << reply->body;
    EXPECT_EQ(1u, sim_->Count("GotoPreset"));
}

INSTANTIATE_TEST_SUITE_P(Versions, FaultOnTheWire,
                         ::testing::Values(WireCase{"Soap12",
                                                    kSoap12Ns,
                                                    "application/soap+xml; charset=utf-8",
                                                    "application/soap+xml",
                                                    {std::string("Envelope xmlns:([A-Za-z0-9-]+)=\"") + kSoap12Ns,
                                                     ":Code>\\s*<[A-Za-z0-9-]+:Value>[A-Za-z0-9-]+:Sender<",
                                                     ":Subcode>\\s*<[A-Za-z0-9-]+:Value>ter:NotAuthorized<",
                                                     ":Reason>\\s*<[A-Za-z0-9-]+:Text"},
                                                    {"faultcode", "faultstring", "mustUnderstand", "<wsa5:"}},
                                           WireCase{"Soap11",
                                                    kSoap11Ns,
                                                    "text/xml; charset=utf-8",
                                                    "text/xml",
                                                    {std::string("Envelope xmlns:([A-Za-z0-9-]+)=\"") + kSoap11Ns,
                                                     "<faultcode>ter:NotAuthorized</faultcode>", "<faultstring>"},
                                                    {"Subcode", "mustUnderstand", "<wsa5:"}}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace soaptest
