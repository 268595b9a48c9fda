/*
 * Builds codec-test messages from hex text and reads results back. Zeros and Text return hex, so
 * their output can be joined into a body string that Frame decodes with Hex and puts behind a
 * header. RecvMsg copies such bytes into a message from the codec's allocator, and TagsOf walks
 * the elements after the header.
 */
#include "vmp_test_util.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vmp_test {

std::vector<uint8_t> Hex(std::string_view hex)
{
    std::vector<uint8_t> out;
    // -1 means no digit is pending; 0 would be mistaken for a real zero digit.
    int high = -1;
    for (const char c : hex) {
        if (c == ' ' || c == '\n') {
            continue;
        }
        int v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else {
            throw std::invalid_argument("not a hex digit");
        }
        if (high < 0) {
            high = v;
        } else {
            // "1f" gives 1 << 4 | 15 = 31.
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) {
        throw std::invalid_argument("odd number of hex digits");
    }
    return out;
}

std::string ToHex(const std::vector<uint8_t> &bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::string Zeros(size_t n)
{
    return std::string(2 * n, '0');
}

std::string Text(std::string_view text, size_t width)
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // Pads or cuts: "ab" at width 4 gives "61620000", while longer text loses its tail.
    bytes.resize(width, 0);
    return ToHex(bytes);
}

std::vector<uint8_t> Frame(uint8_t type, uint16_t op, std::string_view bodyHex, uint32_t seq)
{
    return FrameBytes(type, op, seq, 0, Hex(bodyHex));
}

RecvMsg::RecvMsg(const std::vector<uint8_t> &bytes)
{
    // A throw here skips the destructor, so BP_FreeMsgData runs only after a successful
    // allocation.
    if (BP_AllocRecvMsg(static_cast<uint32_t>(bytes.size()), &head) != VMP_OK) {
        throw std::runtime_error("BP_AllocRecvMsg failed");
    }
    std::memcpy(head, bytes.data(), bytes.size());
}

RecvMsg::~RecvMsg()
{
    BP_FreeMsgData(head);
}

std::vector<uint16_t> TagsOf(const std::vector<uint8_t> &flat)
{
    std::vector<uint16_t> tags;
    size_t off = VMP_MSG_HEAD_LEN;
    while (off + BP_IE_HEAD_LEN <= flat.size()) {
        // Low byte first: 34 12 reads as 0x1234.
        const uint16_t tag = static_cast<uint16_t>(flat[off] | flat[off + 1] << 8);
        const uint16_t len = static_cast<uint16_t>(flat[off + 2] | flat[off + 3] << 8);
        // The length excludes the element's own head.
        if (off + BP_IE_HEAD_LEN + len > flat.size()) {
            break;
        }
        tags.push_back(tag);
        off += BP_IE_HEAD_LEN + len;
    }
    return tags;
}

int g_allocsLeft = 0;

void *FailingCalloc(size_t n, size_t size)
{
    // The count drops on failing calls too, so set it again before each use.
    return g_allocsLeft-- > 0 ? calloc(n, size) : nullptr;
}

} // namespace vmp_test
