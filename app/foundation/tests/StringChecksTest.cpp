// Emptiness and pattern checks, digests and the file-name piece of a path.

#include "foundation/PLStringUtil.h"

#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

namespace {

// One row is one test: PatternChecks calls `check` on `text` and compares the answer with
// `expected`, so a new case needs a new row and no new code. `name` becomes part of the test's
// name.
struct PatternCase {
    const char *name;
    bool (*check)(const QString &);
    const char *text;
    bool expected;
};

// Rows come in pairs around a limit. The two long addresses differ by one letter, and that letter
// turns the answer from true to false. For passwords, 5 characters fail, 20 pass and 21 fail.
// Length alone is not enough: six letters or six digits fail, while six punctuation marks pass.
const PatternCase kPatternCases[] = {
    {"MobileWithValidPrefix", NSStringVerify::isMobileNumber, "13812345678", true},
    {"MobileWithPrefix19", NSStringVerify::isMobileNumber, "19812345678", false},
    {"MobileTooShort", NSStringVerify::isMobileNumber, "1381234567", false},
    {"MobileWithTrailingText", NSStringVerify::isMobileNumber, "13812345678x", false},
    {"EmailPlain", NSStringVerify::isEmail, "user.name@example.com", true},
    {"EmailWithoutDomainDot", NSStringVerify::isEmail, "user@example", false},
    {"EmailOf64Chars", NSStringVerify::isEmail, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa@example.com",
     true},
    {"EmailOf65Chars", NSStringVerify::isEmail, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa@example.com",
     false},
    {"PasswordLettersAndDigits", NSStringVerify::isPassword, "abc123", true},
    {"PasswordSixPunctuationMarks", NSStringVerify::isPassword, "!@#$%^", true},
    {"PasswordSixLetters", NSStringVerify::isPassword, "abcdef", false},
    {"PasswordSixDigits", NSStringVerify::isPassword, "123456", false},
    {"PasswordFiveChars", NSStringVerify::isPassword, "ab12!", false},
    {"PasswordTwentyChars", NSStringVerify::isPassword, "abcdefghij1234567890", true},
    {"PasswordTwentyOneChars", NSStringVerify::isPassword, "abcdefghij12345678901", false},
    {"OnlyNumberDigits", NSStringVerify::onlyContainsNumber, "0123", true},
    {"OnlyNumberWithSign", NSStringVerify::onlyContainsNumber, "-12", false},
    {"OnlyNumberBlank", NSStringVerify::onlyContainsNumber, "   ", false},
    {"OnlyCharacterLetters", NSStringVerify::onlyContainsCharacter, "AbcZ", true},
    {"OnlyCharacterWithDigit", NSStringVerify::onlyContainsCharacter, "Abc1", false},
};

class PatternChecks : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternChecks, MatchesWholeText)
{
    const PatternCase &c = GetParam();
    // The text is added to the message because a mismatch would otherwise print just two booleans.
    EXPECT_EQ(c.check(QString::fromUtf8(c.text)), c.expected) << c.text;
}

// The lambda replaces googletest's running numbers with the row's name. Names must therefore be
// unique and made of letters and digits, or the suite is rejected at registration.
INSTANTIATE_TEST_SUITE_P(Strings, PatternChecks, ::testing::ValuesIn(kPatternCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(StringChecks, EmptyTrimsSpacesAndTabsButNotLineBreaks)
{
    // A null QString and an empty one are different states in Qt, and both have to count as empty.
    EXPECT_TRUE(NSStringVerify::isEmpty(QString()));
    EXPECT_TRUE(NSStringVerify::isEmpty(QStringLiteral("")));
    EXPECT_TRUE(NSStringVerify::isEmpty(QStringLiteral("  \t  ")));
    // Pins that a line break is content. QString::trimmed() would strip it too, so using that for
    // the check would turn this answer around.
    EXPECT_FALSE(NSStringVerify::isEmpty(QStringLiteral("\n")));
    EXPECT_FALSE(NSStringVerify::isEmpty(QStringLiteral(" a ")));
    // The QVariant form treats an invalid variant and one holding nullptr as empty, while a number
    // such as 12 counts as content.
    EXPECT_TRUE(NSStringVerify::isEmpty(QVariant()));
    EXPECT_TRUE(NSStringVerify::isEmpty(QVariant::fromValue(nullptr)));
    EXPECT_FALSE(NSStringVerify::isEmpty(QVariant(12)));
}

struct DigestCase {
    const char *name;
    QString (*digest)(const QString &);
    const char *text;
    const char *hex;
};

// The 16-digit MD5 is the middle of the 32-digit one: 900150983cd24fb0d6963f7d28e17f72 without its
// first and last eight digits is 3cd24fb0d6963f7d. The Chinese row pins the bytes that get hashed,
// since another text encoding would give another digest.
const DigestCase kDigestCases[] = {
    {"Md5Empty", Coding::md5String32, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"Md5A", Coding::md5String32, "a", "0cc175b9c0f1b6a831c399e269772661"},
    {"Md5Abc", Coding::md5String32, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"Md5MessageDigest", Coding::md5String32, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"Md5Alphabet", Coding::md5String32, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"Md5Sixteen", Coding::md5String16, "abc", "3cd24fb0d6963f7d"},
    {"Sha1Abc", Coding::sha1String, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"Sha256Abc", Coding::getSha256String, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"Sha384Abc", Coding::getSha384String, "abc",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {"Sha512Abc", Coding::getSha512String, "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2"
     "a9ac94fa54ca49f"},
    {"Md5Utf8", Coding::md5String32, "密码", "a8105204604a0b11e916f3879aae3b0b"},
};

class Digests : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Digests, LowerCaseHex)
{
    const DigestCase &c = GetParam();
    // The comparison is exact, so upper-case hex digits would fail as well.
    EXPECT_EQ(c.digest(QString::fromUtf8(c.text)), QLatin1String(c.hex));
}

INSTANTIATE_TEST_SUITE_P(Strings, Digests, ::testing::ValuesIn(kDigestCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(StringChecks, Md5StopsAtFirstZeroByte)
{
    // Seven characters with the zero in the middle: three before it and three after.
    const QString withZero = QStringLiteral("abc") + QChar(0) + QStringLiteral("def");
    // MD5 sees "abc" in both cases, so texts that differ after a zero character share one MD5.
    // SHA-1 covers the whole text and tells them apart.
    EXPECT_EQ(Coding::md5String32(withZero), Coding::md5String32(QStringLiteral("abc")));
    EXPECT_NE(Coding::sha1String(withZero), Coding::sha1String(QStringLiteral("abc")));
}

TEST(StringChecks, FileNamePieceCutsAtFirstDotOfLastComponent)
{
    // The directory is dropped first, so the dot in "b.c" does not matter. The remaining
    // "2016-01-05 03-04-05-123.jpg.thumb" is cut at its first dot, which removes both suffixes at
    // once.
    EXPECT_EQ(TOBR::fileNamePieceWithFileName(QStringLiteral("/a/b.c/2016-01-05 03-04-05-123.jpg.thumb")),
              QStringLiteral("2016-01-05 03-04-05-123"));
    EXPECT_EQ(TOBR::fileNamePieceWithFileName(QStringLiteral("clip")), QStringLiteral("clip"));
    // A blank name comes back unchanged, not trimmed to an empty one.
    EXPECT_EQ(TOBR::fileNamePieceWithFileName(QStringLiteral("  ")), QStringLiteral("  "));
}

} // namespace
