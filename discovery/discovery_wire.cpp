/*
 * Writes the outgoing discovery packets and reads incoming datagrams, both through gSOAP on a
 * SoapContext that the caller supplies. WriteMessage fills a header and one body and serialises
 * them into a string. ReadMessage feeds the datagram to the parser through a receive hook, reads
 * header and body, and reports a kind plus the match entries. Each call frees its gSOAP memory on
 * return, while the context itself lives on for the next message. The two change the state of that
 * context, so calls on the same one must not overlap.
 */
#include "discovery_wire.h"

#include "wsdiscH.h"

#include <cstring>
#include <sstream>

namespace discovery_wire {
namespace {

// The namespace table of every message, in wire order. No entry accepts another entry's URI,
// so RelatesTo of WS-Addressing 2004/08 and of 2005/08 stay apart.
const struct Namespace kNamespaces[] = {
    {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope", "http://schemas.xmlsoap.org/soap/envelope/", nullptr},
    {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding", "http://schemas.xmlsoap.org/soap/encoding/", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"xop", "http://www.w3.org/2004/08/xop/include", nullptr, nullptr},
    {"wsa", "http://schemas.xmlsoap.org/ws/2004/08/addressing", nullptr, nullptr},
    {"tns", kDiscoveryNamespace, nullptr, nullptr},
    {"dn", "http://www.onvif.org/ver10/network/wsdl", nullptr, nullptr},
    {"wsa5", "http://www.w3.org/2005/08/addressing", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

constexpr short kMaxXmlDepth = 64;  // a ProbeMatches nests six deep
constexpr size_t kMaxOccurs = 4096; // more entries than one datagram can carry
// Just above the largest UDP payload over IPv4 (65,507 bytes), so no complete datagram is refused
// for its size.
constexpr size_t kMaxMessageBytes = 65536;

// PacketElement indexes this table with the packet type, so the order of the names is part of the
// numbering and must not change on its own.
const char *const kPacketElements[] = {"Probe", "SetDeviceAddrReq", "SetDefaultPasswdReq", "SetDefaultCfgReq",
                                       "OrvaneProbe"};

// Body elements the engine accepts and leaves alone.
const char *const kIgnoredElements[] = {
    "tns:Probe",
    "tns:OrvaneProbe",
    "tns:SetDeviceAddrReq",
    "tns:SetDeviceAddrRsp",
    "tns:SetDefaultCfgReq",
    "tns:SetDefaultCfgRsp",
    "tns:SetDefaultPasswdReq",
    "tns:SetDefaultPasswdRsp",
};

// The datagram being read, handed to gSOAP through its receive hook.
struct Source {
    // Borrowed, not copied: the caller's buffer has to stay valid until parsing ends. offset never
    // passes size.
    const char *data;
    size_t size;
    size_t offset;
};

size_t ReceiveFromSource(struct soap *soap, char *buffer, size_t length)
{
    auto *source = static_cast<Source *>(soap->user);
    // Copies what is left, up to the parser's buffer size. For 1,500 bytes and a larger buffer the
    // first call returns 1,500 and the next 0, which gSOAP takes as the end of the input.
    const size_t n = std::min(length, source->size - source->offset);
    memcpy(buffer, source->data + source->offset, n);
    source->offset += n;
    return n;
}

// SOAP over UDP carries XML text: anything else (gSOAP would also take compressed or DIME input)
// is refused before the parser sees it.
bool LooksLikeXml(const char *data, size_t size)
{
    size_t i = 0;
    // A UTF-8 byte order mark may come before the white space; text that is empty or holds nothing
    // else is refused.
    if (size >= 3 && memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        i = 3;
    }
    while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) {
        ++i;
    }
    return i < size && data[i] == '<';
}

// Frees what one message allocated, whatever path it took.
struct MessageMemory {
    struct soap *soap;
    ~MessageMemory()
    {
        // gSOAP wants soap_destroy, which deletes the C++ objects, before soap_end, which releases
        // the remaining memory.
        soap_destroy(soap);
        soap_end(soap);
    }
};

std::string ActionOf(const char *element)
{
    return std::string(kDiscoveryNamespace) + "/" + element;
}

} // namespace

const char *PacketElement(int packetType)
{
    // Types 0 to 4 have a name; -1 and 5 give null, which WriteMessage turns into no message.
    if (packetType < 0 || packetType >= static_cast<int>(sizeof kPacketElements / sizeof kPacketElements[0])) {
        return nullptr;
    }
    return kPacketElements[packetType];
}

// SOAP_C_UTFSTRING makes gSOAP keep char strings as UTF-8, so text in other scripts survives
// reading.
SoapContext::SoapContext() : soap_(soap_new1(SOAP_C_UTFSTRING))
{
    soap_set_namespaces(soap_, kNamespaces);
    soap_->maxlevel = kMaxXmlDepth;
    soap_->maxoccurs = kMaxOccurs;
    soap_->recv_maxlength = kMaxMessageBytes;
}

SoapContext::~SoapContext()
{
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
}

std::optional<std::string> WriteMessage(SoapContext &context, int packetType, const std::string &messageId)
{
    const char *element = PacketElement(packetType);
    if (element == nullptr) {
        return std::nullopt;
    }
    struct soap *soap = context.get();
    MessageMemory memory{soap};
    soap_begin(soap);
    // Version 2 selects SOAP 1.2; with a null encodingStyle the envelope carries no such
    // attribute.
    soap_set_version(soap, 2);
    soap->encodingStyle = nullptr;

    const std::string action = ActionOf(element);
    wsdisc::DiscoveryHeader header;
    wsdisc::soap_default_DiscoveryHeader(soap, &header);
    // The header only points at these strings, so messageId and action must outlive the sending
    // below. The casts are needed because gSOAP declares the members as char pointers; sending
    // only reads them.
    header.wsa__MessageID = const_cast<char *>(messageId.c_str());
    header.wsa__To = const_cast<char *>(kDiscoveryTo);
    header.wsa__Action = const_cast<char *>(action.c_str());

    wsdisc::tns__ProbeType probe;
    wsdisc::soap_default_tns__ProbeType(soap, &probe);
    probe.Types = const_cast<char *>(kProbeTypes);
    wsdisc::tns__ConfigType config;
    wsdisc::soap_default_tns__ConfigType(soap, &config);

    // gSOAP writes no element for a struct whose name starts with two underscores, so these
    // wrappers merely carry the body element. Both probes share one ProbeType and the three Set
    // requests one default ConfigType; putBody sends just the wrapper that fits the packet type.
    wsdisc::__tns__Probe probeBody;
    probeBody.tns__Probe = &probe;
    wsdisc::__tns__OrvaneProbe orvaneBody;
    orvaneBody.tns__OrvaneProbe = &probe;
    wsdisc::__tns__SetDeviceAddrReq addrBody;
    addrBody.tns__SetDeviceAddrReq = &config;
    wsdisc::__tns__SetDefaultPasswdReq passwdBody;
    passwdBody.tns__SetDefaultPasswdReq = &config;
    wsdisc::__tns__SetDefaultCfgReq cfgBody;
    cfgBody.tns__SetDefaultCfgReq = &config;
    const std::string tag = std::string("-tns:") + element;

    auto putBody = [&]() -> int {
        switch (packetType) {
        case kPacketProbe:
            return wsdisc::soap_put___tns__Probe(soap, &probeBody, tag.c_str(), "");
        case kPacketOrvaneProbe:
            return wsdisc::soap_put___tns__OrvaneProbe(soap, &orvaneBody, tag.c_str(), "");
        case kPacketSetDeviceAddrReq:
            return wsdisc::soap_put___tns__SetDeviceAddrReq(soap, &addrBody, tag.c_str(), "");
        case kPacketSetDefaultPasswdReq:
            return wsdisc::soap_put___tns__SetDefaultPasswdReq(soap, &passwdBody, tag.c_str(), "");
        // PacketElement has already turned away numbers outside the table, so only the remaining
        // Set request arrives here.
        default:
            return wsdisc::soap_put___tns__SetDefaultCfgReq(soap, &cfgBody, tag.c_str(), "");
        }
    };

    wsdisc::soap_serialize_DiscoveryHeader(soap, &header);
    wsdisc::soap_serialize_tns__ProbeType(soap, &probe);
    std::ostringstream out;
    soap->os = &out;
    int failed = soap_begin_send(soap) || soap_envelope_begin_out(soap);
    if (!failed) {
        // This header type is not the one gSOAP keeps in soap->header, so it is written directly,
        // with the part marks set by hand around it.
        soap->part = SOAP_IN_HEADER;
        failed = wsdisc::soap_out_DiscoveryHeader(soap, "SOAP-ENV:Header", 0, &header, "");
        soap->part = SOAP_END_HEADER;
    }
    // The chain stops at the first step that fails, yet still falls through to the reset of
    // soap->os below.
    failed = failed || soap_body_begin_out(soap) || putBody() || soap_body_end_out(soap) ||
             soap_envelope_end_out(soap) || soap_end_send(soap);
    // The stream is a local object; the context outlives it and must not keep its address.
    soap->os = nullptr;
    if (failed) {
        return std::nullopt;
    }
    return out.str();
}

Message ReadMessage(SoapContext &context, const char *data, size_t size)
{
    Message message;
    if (data == nullptr || !LooksLikeXml(data, size)) {
        return message;
    }
    struct soap *soap = context.get();
    MessageMemory memory{soap};
    soap_begin(soap);
    Source source{data, size, 0};
    void *const savedUser = soap->user;
    auto *const savedReceive = soap->frecv;
    soap->user = &source;
    soap->frecv = ReceiveFromSource;
    // Puts the context's own hooks back on every return path, since source dies with this call.
    // Declared after memory, it runs before the memory is freed.
    struct Restore {
        struct soap *soap;
        void *user;
        size_t (*receive)(struct soap *, char *, size_t);
        ~Restore()
        {
            soap->user = user;
            soap->frecv = receive;
        }
    } restore{soap, savedUser, savedReceive};

    auto unreadable = [&]() {
        // Entries are dropped, so a message that fails halfway never shows a partial list; header
        // facts read before the failure stay.
        message.kind = Message::Kind::kUnreadable;
        message.soapError = soap->error;
        message.entries.clear();
        return message;
    };

    if (soap_begin_recv(soap) || soap_envelope_begin_in(soap)) {
        return unreadable();
    }
    wsdisc::DiscoveryHeader *header = wsdisc::soap_in_DiscoveryHeader(soap, "SOAP-ENV:Header", nullptr, nullptr);
    if (header == nullptr) {
        // These two errors only mean that the next element is not a header, which is allowed. The
        // error is cleared so that reading goes on with the body; any other error ends the
        // message.
        if (soap->error != SOAP_TAG_MISMATCH && soap->error != SOAP_NO_TAG) {
            return unreadable();
        }
        soap->error = SOAP_OK;
    } else {
        message.hasHeader = true;
        // The 2004/08 element takes precedence and the 2005/08 one is used only without it. An
        // element without text gives an empty relatesTo.
        if (header->wsa__RelatesTo != nullptr) {
            message.relatesTo = header->wsa__RelatesTo->__item ? header->wsa__RelatesTo->__item : "";
        } else if (header->wsa5__RelatesTo != nullptr) {
            message.relatesTo = header->wsa5__RelatesTo->__item ? header->wsa5__RelatesTo->__item : "";
        }
    }
    if (soap_body_begin_in(soap)) {
        return unreadable();
    }
    if (soap_peek_element(soap)) {
        message.kind = Message::Kind::kUnknown; // an empty body
        return message;
    }
    // The name as the sender wrote it, with the sender's own prefix; the comparisons below go by
    // namespace instead.
    message.element = soap->tag;

    wsdisc::tns__ProbeMatchesType *matches = nullptr;
    // soap_match_tag returns 0 on a match, hence the negation. Both kinds of answer hold the same
    // ProbeMatchesType, so one loop further down serves them both.
    if (!soap_match_tag(soap, soap->tag, "tns:ProbeMatches")) {
        wsdisc::__tns__ProbeMatches body;
        wsdisc::soap_default___tns__ProbeMatches(soap, &body);
        if (!wsdisc::soap_get___tns__ProbeMatches(soap, &body, "-tns:ProbeMatches", nullptr)) {
            return unreadable();
        }
        matches = body.tns__ProbeMatches;
    } else if (!soap_match_tag(soap, soap->tag, "tns:OrvaneProbeMatches")) {
        wsdisc::__tns__OrvaneProbeMatches body;
        wsdisc::soap_default___tns__OrvaneProbeMatches(soap, &body);
        if (!wsdisc::soap_get___tns__OrvaneProbeMatches(soap, &body, "-tns:OrvaneProbeMatches", nullptr)) {
            return unreadable();
        }
        matches = body.tns__OrvaneProbeMatches;
    } else {
        // Returns without reading the rest, so damage behind the first body element's tag goes
        // unnoticed for these kinds.
        message.kind = Message::Kind::kUnknown;
        for (const char *ignored : kIgnoredElements) {
            if (!soap_match_tag(soap, soap->tag, ignored)) {
                message.kind = Message::Kind::kIgnored;
            }
        }
        return message;
    }
    // The closing tags must parse as well before any match is reported: a datagram cut off after
    // its last entry is unreadable, not a shorter list.
    if (soap_body_end_in(soap) || soap_envelope_end_in(soap) || soap_end_recv(soap)) {
        return unreadable();
    }

    message.kind = Message::Kind::kProbeMatches;
    message.hasMatchList = matches != nullptr;
    if (matches != nullptr && matches->ProbeMatch != nullptr) {
        // A negative count would become a huge size_t, so it is raised to 0 before the cast.
        message.entries.reserve(static_cast<size_t>(std::max(0, matches->__sizeProbeMatch)));
        for (int i = 0; i < matches->__sizeProbeMatch; ++i) {
            const wsdisc::tns__ProbeMatchType &match = matches->ProbeMatch[i];
            // Every ProbeMatch yields an entry, even one without XAddrs or Scopes; hasScopes tells
            // a missing Scopes element from an empty one. The strings behind match are freed on
            // return, so no pointer into them may be kept.
            MatchEntry entry;
            if (match.XAddrs != nullptr) {
                entry.xaddrs = match.XAddrs;
            }
            if (match.Scopes != nullptr) {
                entry.hasScopes = true;
                // gSOAP reads an element without text as the empty text.
                if (match.Scopes->__item != nullptr && match.Scopes->__item[0] != '\0') {
                    entry.scopes = match.Scopes->__item;
                }
            }
            message.entries.push_back(std::move(entry));
        }
    }
    return message;
}

} // namespace discovery_wire
