// The login password's scrambled form: what the SDK sends and what the camera reads back.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "soap_codes.h"
#include "soap_scramble.h"

namespace {

// The buffer takes passwords of up to 256 bytes: two letters for each byte and the terminator, 513
// characters.
std::string Scramble(const MW_SDK_SCRAMBLE_SETTINGS_S &settings, const std::string &password)
{
    char out[2 * 256 + 1];
    EXPECT_EQ(0u, MW_SDK_ScramblePassword(&settings, password.data(), password.size(), sizeof out, out));
    return out;
}

// A failure returns an empty string, which is also what an empty password gives; callers that must
// tell the two apart pass rc. The buffer holds 255 bytes and the terminator, just enough for the
// longest password used here.
std::string Unscramble(const MW_SDK_SCRAMBLE_SETTINGS_S &settings, const std::string &text, uint32_t *rc = nullptr)
{
    char out[256];
    const uint32_t r = MW_SDK_UnscramblePassword(&settings, text.data(), text.size(), sizeof out, out);
    if (rc != nullptr)
        *rc = r;
    return r == 0 ? std::string(out) : std::string();
}

TEST(PasswordScramble, RoundTripsEveryPasswordWithTwoLettersPerByte)
{
    const MW_SDK_SCRAMBLE_SETTINGS_S settings = MW_SDK_DefaultScrambleSettings();
    // Holds each byte value from 1 to 255. Zero is left out because the result is read back as a C
    // string and would end there.
    std::string every;
    for (int c = 1; c < 256; ++c)
        every.push_back(static_cast<char>(c));
    for (const std::string &password : {std::string("a"), std::string("cam-pass1"), std::string(32, 'Z'), every}) {
        const std::string text = Scramble(settings, password);
        ASSERT_EQ(2 * password.size(), text.size());
        // A byte becomes one capital from A to P followed by one small letter from a to p. That
        // makes 16 x 16 = 256 pairs, one for each byte value.
        for (size_t i = 0; i < text.size(); i += 2) {
            EXPECT_TRUE(text[i] >= 'A' && text[i] <= 'P') << text;
            EXPECT_TRUE(text[i + 1] >= 'a' && text[i + 1] <= 'p') << text;
        }
        EXPECT_EQ(password, Unscramble(settings, text));
    }
}

TEST(PasswordScramble, KeyChangesFromOneByteToTheNext)
{
    const MW_SDK_SCRAMBLE_SETTINGS_S settings = MW_SDK_DefaultScrambleSettings();
    // Eight equal bytes give eight pairs. With one fixed key they would all be the same and the
    // set would hold a single entry; at least five different ones are required.
    const std::string text = Scramble(settings, std::string(8, 'x'));
    std::set<std::string> pairs;
    for (size_t i = 0; i < text.size(); i += 2)
        pairs.insert(text.substr(i, 2));
    EXPECT_GT(pairs.size(), 4u) << "repeated bytes must not repeat in the scrambled text: " << text;
}

TEST(PasswordScramble, EmptyPasswordTravelsAsThePlaceholderWord)
{
    const MW_SDK_SCRAMBLE_SETTINGS_S settings = MW_SDK_DefaultScrambleSettings();
    EXPECT_EQ(MW_SDK_EMPTY_WORD_DEFAULT, Scramble(settings, ""));
    EXPECT_EQ("", Unscramble(settings, MW_SDK_EMPTY_WORD_DEFAULT));
    // An empty password has no bytes to scramble, but the output still has to hold the placeholder
    // word, and a buffer of this size is refused.
    char small[MW_SDK_EMPTY_WORD_LEN];
    EXPECT_EQ(SOAP_ERR_COMMON, MW_SDK_ScramblePassword(&settings, "", 0, sizeof small, small));
}

TEST(PasswordScramble, OutputMustHoldTwoCharactersPerByteAndTerminator)
{
    const MW_SDK_SCRAMBLE_SETTINGS_S settings = MW_SDK_DefaultScrambleSettings();
    // 81 characters are exactly 2 x 40 + 1, so 40 bytes fit and 41 bytes, which need 83, don't.
    char out[81];
    EXPECT_EQ(0u, MW_SDK_ScramblePassword(&settings, std::string(40, 'p').data(), 40, sizeof out, out));
    EXPECT_EQ(SOAP_ERR_COMMON, MW_SDK_ScramblePassword(&settings, std::string(41, 'p').data(), 41, sizeof out, out));
}

TEST(PasswordScramble, SettingsChangeTheTextAndBothSidesMustAgree)
{
    // Both the key and the placeholder differ from the defaults, so each setting is shown to have
    // its own effect on the text.
    MW_SDK_SCRAMBLE_SETTINGS_S other = MW_SDK_DefaultScrambleSettings();
    other.ucKey = 0x21;
    std::snprintf(other.szEmptyWord, sizeof other.szEmptyWord, "nothingatall");
    const MW_SDK_SCRAMBLE_SETTINGS_S defaults = MW_SDK_DefaultScrambleSettings();
    const std::string text = Scramble(other, "secret");
    EXPECT_NE(Scramble(defaults, "secret"), text);
    EXPECT_EQ("secret", Unscramble(other, text));
    // Text read with the wrong key may be refused or may come out as other characters; the check
    // only demands that it isn't the password.
    EXPECT_NE("secret", Unscramble(defaults, text));
    EXPECT_EQ("nothingatall", Scramble(other, ""));

    // The process's settings are what MW_SDK_EncryptPassword uses.
    ASSERT_EQ(0u, MW_SDK_SetScrambleSettings(&other));
    char out[32];
    ASSERT_EQ(0u, MW_SDK_EncryptPassword("secret", 6, sizeof out, out));
    EXPECT_EQ(text, out);
    // The settings belong to the whole process, so they must be put back or later tests would
    // scramble with the changed key. Null restores the defaults, which the next call confirms.
    MW_SDK_SetScrambleSettings(nullptr);
    ASSERT_EQ(0u, MW_SDK_EncryptPassword("secret", 6, sizeof out, out));
    EXPECT_EQ(Scramble(defaults, "secret"), out);
}

TEST(PasswordScramble, PlaceholderMustBeTwelveLowerCaseLetters)
{
    MW_SDK_SCRAMBLE_SETTINGS_S bad = MW_SDK_DefaultScrambleSettings();
    // Each word breaks the rule in its own way: too short, capitals, spaces, and eleven letters
    // instead of twelve. The second and third do have twelve characters, so length alone isn't
    // enough.
    for (const char *word : {"short", "UPPERCASEABC", "with space a", "elevenchars"}) {
        std::snprintf(bad.szEmptyWord, sizeof bad.szEmptyWord, "%s", word);
        EXPECT_EQ(SOAP_ERR_PARAM, MW_SDK_SetScrambleSettings(&bad)) << word;
    }
}

TEST(PasswordUnscramble, RefusesTextsThatAreNoScrambledForm)
{
    const MW_SDK_SCRAMBLE_SETTINGS_S settings = MW_SDK_DefaultScrambleSettings();
    // In order: an odd length ("AaB"), the two cases swapped, a first letter beyond P, a second
    // letter beyond p, and no text at all. Empty text is refused because an empty password travels
    // as the placeholder.
    for (const std::string &text : {std::string("Aa"
                                                "B"),
                                    std::string("aA"), std::string("Qa"), std::string("Aq"), std::string("")}) {
        uint32_t rc = 0;
        Unscramble(settings, text, &rc);
        EXPECT_EQ(SOAP_ERR_PARAM, rc) << '"' << text << '"';
    }
}

} // namespace
