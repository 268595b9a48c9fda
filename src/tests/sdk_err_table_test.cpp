// Translation of player, recorder and SOAP-side codes into the SDK's numbers.
#include <gtest/gtest.h>

#include <string>

#include "sdk_err_table.h"

namespace {

// Checks the code translators with one table: each row names a translate function, the code fed to
// it and the SDK number it must return. One parameterized test calls the row's function and
// compares the result, so a new mapping needs only a new row. The functions share one signature,
// which lets player, recorder and SOAP codes, and the recorder's refusal rule, run through the
// same test body.
struct TranslationCase {
    const char *name;
    uint32_t (*translate)(uint32_t);
    uint32_t code;
    uint32_t expected;
};

// gtest finds this by argument-dependent lookup when it prints a parameter; without it a failing
// row would show up as raw bytes.
void PrintTo(const TranslationCase &c, std::ostream *os)
{
    *os << c.name;
}

// Several rows sit on the edge of a rule. Codes 50500 to 50508 become 300 to 308, the code minus
// 50200, while 50509 already falls to the general code 1. The source of a code matters too: 259
// becomes 400 from the player but 500 from the SOAP side, so a row must name the right function.
const TranslationCase kCases[] = {
    // Player codes.
    {"PlayerSuccess", SDK_PlayerErrToSdk, 0, 0},
    {"PlayerBadArgument", SDK_PlayerErrToSdk, 2, 5},
    {"PlayerOutOfMemory", SDK_PlayerErrToSdk, 3, 12},
    {"PlayerStartupFailed", SDK_PlayerErrToSdk, 257, 407},
    {"PlayerChannel", SDK_PlayerErrToSdk, 258, 401},
    {"PlayerNoPort", SDK_PlayerErrToSdk, 259, 400},
    {"PlayerOpenStream", SDK_PlayerErrToSdk, 513, 402},
    {"PlayerCloseStream", SDK_PlayerErrToSdk, 514, 405},
    {"PlayerNotPlaying", SDK_PlayerErrToSdk, 517, 406},
    {"PlayerDataCallback", SDK_PlayerErrToSdk, 520, 408},
    {"PlayerUnlisted", SDK_PlayerErrToSdk, 526, 1},
    // Recorder result codes: only codes above 50000 are translated.
    {"RecorderWrongPassword", SDK_VmpErrToSdk, 50801, 101},
    {"RecorderCodeAt50000PassesUnchanged", SDK_VmpErrToSdk, 50000, 50000},
    {"RecorderLowCodePassesUnchanged", SDK_VmpErrToSdk, 19, 19},
    {"RecorderUnlisted", SDK_VmpErrToSdk, 50810, 1},
    {"RecorderBuildMessage", SDK_VmpErrToSdk, 50002, 16},
    {"RecorderResourceCode", SDK_VmpErrToSdk, 50100, 28},
    {"RecorderMessageContent", SDK_VmpErrToSdk, 50103, 31},
    {"RecorderLiveBusy", SDK_VmpErrToSdk, 50399, 152},
    {"RecorderPlaybackFull", SDK_VmpErrToSdk, 50404, 252},
    {"RecorderPresetRangeFirst", SDK_VmpErrToSdk, 50500, 300},
    {"RecorderPresetRangeLast", SDK_VmpErrToSdk, 50508, 308},
    {"RecorderPresetRangeAfter", SDK_VmpErrToSdk, 50509, 1},
    {"RecorderUserOffline", SDK_VmpErrToSdk, 50800, 103},
    {"RecorderLoginLimit", SDK_VmpErrToSdk, 50806, 102},
    {"RecorderTalkFail", SDK_VmpErrToSdk, 50903, 354},
    {"RecorderVoiceBusy", SDK_VmpErrToSdk, 50904, 353},
    // A recorder's refusal is never 0: without a word it is a code of its own.
    {"RefusalWithoutAWord", SDK_VmpRefusalCode, 0, 36},
    {"RefusalKeepsItsWord", SDK_VmpRefusalCode, 50801, 50801},
    // SOAP-side codes.
    {"SoapSuccess", SDK_SoapErrToSdk, 0, 0},
    {"SoapGenericFailure", SDK_SoapErrToSdk, 357, 1},
    {"SoapTimeOut", SDK_SoapErrToSdk, 472, 19},
    {"SoapStreamsFull", SDK_SoapErrToSdk, 259, 500},
    {"SoapPasswordChanged", SDK_SoapErrToSdk, 262, 108},
    {"SoapBadArgument", SDK_SoapErrToSdk, 358, 5},
    {"SoapWeakPassword", SDK_SoapErrToSdk, 456, 801},
    {"SoapWrongPassword", SDK_SoapErrToSdk, 460, 101},
    {"SoapNoFreePort", SDK_SoapErrToSdk, 468, 9},
    {"SoapUpgradeAdmin", SDK_SoapErrToSdk, 473, 507},
    {"SoapConfigFile", SDK_SoapErrToSdk, 507, 515},
    {"SoapTrackPoints", SDK_SoapErrToSdk, 626, 313},
    {"SoapPlayerInit", SDK_SoapErrToSdk, 657, 407},
    {"SoapStartPlay", SDK_SoapErrToSdk, 662, 404},
    {"SoapAudioDevice", SDK_SoapErrToSdk, 682, 424},
    {"SoapStreamNotReady", SDK_SoapErrToSdk, 50301, 151},
    {"SoapUnlisted", SDK_SoapErrToSdk, 661, 1},
};

class CodeTranslation : public ::testing::TestWithParam<TranslationCase> {};

TEST_P(CodeTranslation, MapsToTheSdkNumber)
{
    const TranslationCase &c = GetParam();
    EXPECT_EQ(c.expected, c.translate(c.code));
}

// The row name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tables, CodeTranslation, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
