// Fuzzes the STUN decoder and the cloud layer's response reader: no input reads outside the
// datagram, a message that decodes encodes again into one that decodes to the same record, and
// the reader always leaves a terminated dotted text.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "nubra_stun.h"
#include "stun.h"

namespace {

// Feeds the input to stunDecodeMessage and, when it decodes, encodes the record, decodes that
// again and compares the two records. The same bytes then go through NubraStun_ParseResponse,
// whose verdict must agree with the decoder's. A broken rule ends in a trap, which the fuzzer
// records as a crash. Optional attributes match when both are absent, or when both are present
// with equal values, so leftovers in an absent one do not count.
bool SameAddress(bool hasA, const StunAtrAddress4 &a, bool hasB, const StunAtrAddress4 &b)
{
    return hasA == hasB && (!hasA || (a.ipv4.addr == b.ipv4.addr && a.ipv4.port == b.ipv4.port));
}

// The sizes are compared before the bytes, so memcmp runs over a length that both values have.
bool SameString(bool hasA, const StunAtrString &a, bool hasB, const StunAtrString &b)
{
    return hasA == hasB && (!hasA || (a.sizeValue == b.sizeValue && std::memcmp(a.value, b.value, a.sizeValue) == 0));
}

void CheckRoundTrip(const StunMessage &m)
{
    uint8_t buf[STUN_MAX_MESSAGE_SIZE * 2];
    const size_t len = stunEncodeMessage(m, buf, sizeof buf, StunAtrString{});
    if (len == 0) {
        return; /* a record the encoder refuses (an error reason that is not a multiple of 4) */
    }
    StunMessage d;
    if (!stunDecodeMessage(buf, len, d)) {
        __builtin_trap();
    }
    // The change request, the error number and the count of unknown attributes are compared even
    // when their flags are off, so the decoder has to leave the same values in absent ones. The
    // error's reason text and the list of unknown types are not compared.
    const bool same =
        d.msgHdr.msgType == m.msgHdr.msgType && std::memcmp(d.msgHdr.id, m.msgHdr.id, sizeof d.msgHdr.id) == 0 &&
        SameAddress(m.hasMappedAddress, m.mappedAddress, d.hasMappedAddress, d.mappedAddress) &&
        SameAddress(m.hasResponseAddress, m.responseAddress, d.hasResponseAddress, d.responseAddress) &&
        SameAddress(m.hasSourceAddress, m.sourceAddress, d.hasSourceAddress, d.sourceAddress) &&
        SameAddress(m.hasChangedAddress, m.changedAddress, d.hasChangedAddress, d.changedAddress) &&
        SameAddress(m.hasReflectedFrom, m.reflectedFrom, d.hasReflectedFrom, d.reflectedFrom) &&
        SameAddress(m.hasXorMappedAddress, m.xorMappedAddress, d.hasXorMappedAddress, d.xorMappedAddress) &&
        SameAddress(m.hasSecondaryAddress, m.secondaryAddress, d.hasSecondaryAddress, d.secondaryAddress) &&
        SameString(m.hasUsername, m.username, d.hasUsername, d.username) &&
        SameString(m.hasPassword, m.password, d.hasPassword, d.password) &&
        SameString(m.hasServerName, m.serverName, d.hasServerName, d.serverName) &&
        d.hasChangeRequest == m.hasChangeRequest && d.changeRequest.value == m.changeRequest.value &&
        d.hasErrorCode == m.hasErrorCode && d.errorCode.number == m.errorCode.number &&
        d.hasUnknownAttributes == m.hasUnknownAttributes &&
        d.unknownAttributes.numAttributes == m.unknownAttributes.numAttributes && d.xorOnly == m.xorOnly;
    if (!same) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    StunMessage msg;
    if (stunDecodeMessage(data, size, msg)) {
        CheckRoundTrip(msg);
    }

    char addr[NUBRA_STUN_ADDR_LEN];
    // Filled with a non-zero byte so that a terminator found later must have been written by the
    // reader. The port starts at -1 for the same reason: if it is left unset, the range check
    // catches it.
    std::memset(addr, 'x', sizeof addr);
    int port = -1;
    uint8_t id[STUN_TRANSACTION_ID_SIZE];
    const int valid = NubraStun_ParseResponse(data, static_cast<int>(size), addr, &port, id);
    // The size test comes first, so input shorter than a header has to be refused by the reader:
    // for 10 bytes it must return 0, and still leave a terminated text and a port from 0 to 65535.
    if ((valid != 0) != (size >= STUN_HEADER_SIZE && stunDecodeMessage(data, size, msg)) ||
        std::memchr(addr, 0, sizeof addr) == nullptr || port < 0 || port > 0xFFFF) {
        __builtin_trap();
    }
    return 0;
}
