// MD5 (RFC 1321 test suite) and Base64 (RFC 4648 test vectors).
#include "sdk_base64.h"
#include "sdk_md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks MD5 and Base64 against published vectors, each kept in a table that feeds one
// parameterised test. Output buffers are larger than needed and filled with 'X', so a write past
// the terminator shows up as a changed byte. A separate MD5 test feeds one text in pieces and
// compares the result with the one-shot digest, which ties the incremental calls to the function
// the table has checked.
struct Md5Case {
    const char *name;
    std::string input;
    const char *hex;
};

void PrintTo(const Md5Case &c, std::ostream *os)
{
    *os << c.name;
}


// MD5 pads with one 0x80 byte and an 8-byte length up to a multiple of 64. 55 bytes therefore just
// fill one block, 56 push the length into a second, and 64 need a further block for padding alone.
const Md5Case kMd5Cases[] = {
    {"Empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"A", "a", "0cc175b9c0f1b6a831c399e269772661"},
    {"Abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"MessageDigest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"Alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"AlphaNumeric", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"EightyDigits", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    // Lengths around the padding boundary (55, 56, 64 bytes).
    {"Len55", std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
    {"Len56", std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    {"Len64", std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    {"MillionA", std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
};

class Md5Vectors : public ::testing::TestWithParam<Md5Case> {};

TEST_P(Md5Vectors, HexDigestIsLowerCaseAndAgreesWithDigest)
{
    const Md5Case &c = GetParam();
    char hex[MD5_HEX_LEN + 8];
    std::memset(hex, 'X', sizeof hex);
    MD5_HexDigest(c.input.data(), c.input.size(), hex);
    EXPECT_STREQ(c.hex, hex);
    EXPECT_EQ(32u, std::strlen(hex));
    EXPECT_EQ('X', hex[MD5_HEX_LEN]); // nothing written past the terminator

    uint8_t digest[MD5_DIGEST_LEN];
    MD5_Digest(c.input.data(), c.input.size(), digest);
    char fromDigest[MD5_HEX_LEN];
    for (int i = 0; i < MD5_DIGEST_LEN; ++i) {
        // Size 3 covers two digits and a terminator, which the next round overwrites. The last
        // round starts at offset 30 and ends at index 32, so MD5_HEX_LEN has to count the
        // terminator.
        std::snprintf(fromDigest + 2 * i, 3, "%02x", digest[i]);
    }
    EXPECT_STREQ(c.hex, fromDigest);
}

INSTANTIATE_TEST_SUITE_P(Rfc1321, Md5Vectors, ::testing::ValuesIn(kMd5Cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Md5, UpdatesInPiecesGiveTheOneShotDigestAndFinalClearsTheContext)
{
    const std::string text(200, 'q');
    uint8_t expected[MD5_DIGEST_LEN];
    MD5_Digest(text.data(), text.size(), expected);
    // Splits run 0, 7, 14 up to 196, so the first piece ends at many places within a 64-byte
    // block. At 70, one block is complete and 6 bytes must be carried over to the next update.
    for (size_t split = 0; split <= text.size(); split += 7) {
        SDK_MD5_CTX_S ctx;
        MD5Init(&ctx);
        MD5Update(&ctx, text.data(), split);
        // An empty update in the middle must change neither the carried bytes nor the length
        // count.
        MD5Update(&ctx, text.data(), 0);
        MD5Update(&ctx, text.data() + split, text.size() - split);
        uint8_t digest[MD5_DIGEST_LEN];
        MD5Final(&ctx, digest);
        EXPECT_EQ(0, std::memcmp(expected, digest, sizeof digest)) << split;
        // MD5Final is expected to wipe the context, so it needs a new MD5Init before it is used
        // again.
        const SDK_MD5_CTX_S zero{};
        EXPECT_EQ(0, std::memcmp(&zero, &ctx, sizeof ctx));
    }
}

struct Base64Case {
    const char *name;
    std::vector<unsigned char> input;
    const char *encoded;
};

void PrintTo(const Base64Case &c, std::ostream *os)
{
    *os << c.name;
}


// The rows cover each remainder of the length by three, and so no, one and two padding characters.
// Bytes above 0x7f catch sign extension: 0xfb splits into 62 and 48, which are '+' and 'w'.
const Base64Case kBase64Cases[] = {
    {"Empty", {}, ""},
    {"F", {'f'}, "Zg=="},
    {"Fo", {'f', 'o'}, "Zm8="},
    {"Foo", {'f', 'o', 'o'}, "Zm9v"},
    {"Foob", {'f', 'o', 'o', 'b'}, "Zm9vYg=="},
    {"Fooba", {'f', 'o', 'o', 'b', 'a'}, "Zm9vYmE="},
    {"Foobar", {'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy"},
    {"HighBytes", {0xff, 0xfe, 0x80}, "//6A"},
    {"HighSingle", {0xfb}, "+w=="},
    {"BasicCredentials", {'a', 'd', 'm', 'i', 'n', ':', '1', '2', '3', '4', '5', '6'}, "YWAqxU21TFZfZRZ0"},
};

class Base64Vectors : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Vectors, EncodesAndCountsTheTerminator)
{
    const Base64Case &c = GetParam();
    const int len = static_cast<int>(c.input.size());
    std::vector<char> out(SDK_BASE64_OUT_LEN(c.input.size()) + 4, 'X');
    // For the empty row data() may be null, so the encoder has to manage with length 0 and write
    // just the terminator.
    const int written = SDK_Base64Encode(out.data(), c.input.data(), len);
    EXPECT_STREQ(c.encoded, out.data());
    EXPECT_EQ(static_cast<int>(std::strlen(c.encoded)) + 1, written);
    // The macro must be exact, not merely large enough: 4 input bytes give 8 characters and a
    // terminator, so 9.
    EXPECT_EQ(SDK_BASE64_OUT_LEN(c.input.size()), static_cast<size_t>(written));
    EXPECT_EQ('X', out[written]);
}

INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Vectors, ::testing::ValuesIn(kBase64Cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
