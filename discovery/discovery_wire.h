// discovery_wire.h - discovery messages as XML text and back, through the gSOAP serializers
// generated from gsoap/discovery_soap.h. No sockets: the engine sends and receives the texts.
// gSOAP's types stay inside discovery_wire.cpp.
#ifndef DISCOVERY_WIRE_H
#define DISCOVERY_WIRE_H

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct soap;

namespace discovery_wire {

inline constexpr const char *kDiscoveryNamespace = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
inline constexpr const char *kDiscoveryTo = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
inline constexpr const char *kProbeTypes = "dn:NetworkVideoTransmitter";
inline constexpr const char *kUuidScheme = "urn:uuid:";

// What the engine can send.
enum PacketType : int {
    kPacketProbe = 0,
    kPacketSetDeviceAddrReq = 1,
    kPacketSetDefaultPasswdReq = 2,
    kPacketSetDefaultCfgReq = 3,
    kPacketOrvaneProbe = 4,
};

// The body element of a packet type ("Probe", "OrvaneProbe", ...), or null for an unknown type.
const char *PacketElement(int packetType);

// A gSOAP context set up for discovery messages: the namespace table (SOAP-ENV, SOAP-ENC, xsi,
// xsd, xop, wsa, tns, dn, wsa5), SOAP 1.2, UTF-8 text, and limits that fit one datagram.
class SoapContext {
public:
    SoapContext();
    ~SoapContext();
    SoapContext(const SoapContext &) = delete;
    SoapContext &operator=(const SoapContext &) = delete;
    struct soap *get() const { return soap_; }

private:
    struct soap *soap_;
};

// The XML text of one packet, with a header of wsa:MessageID, wsa:To and wsa:Action (the
// discovery namespace + "/" + the element). None for an unknown packet type or a failed write.
std::optional<std::string> WriteMessage(SoapContext &context, int packetType, const std::string &messageId);

// One ProbeMatch entry as the answer carries it.
struct MatchEntry {
    std::optional<std::string> xaddrs;
    bool hasScopes = false;
    std::optional<std::string> scopes; // none: a Scopes element without text (or empty)
};

struct Message {
    enum class Kind {
        kUnreadable,   // not a SOAP envelope we can read
        kUnknown,      // an element the engine does not take (Hello, Bye, Resolve, ...)
        kIgnored,      // a probe or a private configuration message: accepted, nothing to do
        kProbeMatches, // ProbeMatches or OrvaneProbeMatches
    };
    Kind kind = Kind::kUnreadable;
    std::string element; // the body element's name as read (for the log)
    int soapError = 0;
    bool hasHeader = false;
    std::optional<std::string> relatesTo; // wsa:RelatesTo, else wsa5:RelatesTo
    bool hasMatchList = false;
    std::vector<MatchEntry> entries;
};

// Reads one datagram's text; never throws, any bytes allowed.
Message ReadMessage(SoapContext &context, const char *data, size_t size);

} // namespace discovery_wire

#endif // DISCOVERY_WIRE_H
