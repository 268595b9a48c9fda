// Helpers for the codec tests: hex byte strings and received-message wrappers.
#ifndef VMP_TEST_UTIL_H
#define VMP_TEST_UTIL_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vmp/msg/vmp_msg.h"
#include "vmp/tests/vmp_test_frame.h"

namespace vmp_test {

// Bytes from hex digits; blanks are ignored.
std::vector<uint8_t> Hex(std::string_view hex);
// Lower-case hex digits of the bytes, no blanks.
std::string ToHex(const std::vector<uint8_t> &bytes);
// Hex of n zero bytes.
std::string Zeros(size_t n);
// Hex of the text's characters followed by zero bytes up to width.
std::string Text(std::string_view text, size_t width);

// A whole message: the header (host order, little-endian flag) for type, operation code and
// sequence, with the body length of the given body, then the body.
std::vector<uint8_t> Frame(uint8_t type, uint16_t op, std::string_view bodyHex, uint32_t seq = 1);

// A received flat message holding exactly these bytes.
struct RecvMsg {
    explicit RecvMsg(const std::vector<uint8_t> &bytes);
    ~RecvMsg();
    RecvMsg(const RecvMsg &) = delete;
    RecvMsg &operator=(const RecvMsg &) = delete;
    VMP_MSG_HEAD_S *head = nullptr;
};

// Tags of a flat message's elements, in order (stops at a bad element).
std::vector<uint16_t> TagsOf(const std::vector<uint8_t> &flat);

// A calloc for BP_SetCallocHook that succeeds g_allocsLeft more times, then returns nullptr.
extern int g_allocsLeft;
void *FailingCalloc(size_t n, size_t size);

} // namespace vmp_test

#endif // VMP_TEST_UTIL_H
