// Pane order, form checks with their warning toasts, language checks, device-time and date-text
// conversions in a fixed time zone, names and guide pictures.

#include "foundation/PLSettings.h"
#include "foundation/AppBundle.h"
#include "foundation/AppWindow.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/PLVerifyInputUtil.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/UserDefaults.h"
#include "foundation/widgets/WToast.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <vector>

namespace {

// Runs the static helpers of PLPublicUtil and PLVerifyInputUtil, largely over tables of input and
// expected result. The helpers read state shared by the whole process: the delegate window, the
// stored language and app model, the time zone and calendar, and the resource roots. A test sets
// what its checks depend on before calling them. Changes to the window, language, time zone,
// calendar and roots are undone at the end of the test or in TearDown, so that they do not leak
// into later tests.
struct PaneOrderCase {
    const char *name;
    int panes;
    std::vector<int> expected; // result for index 0, 1, 2, ...
};

// Rows and columns change places within a page. With 9 panes (3 x 3), index 1 is row 0, column 1
// and becomes row 1, column 0, which is 3. With 4 panes the second page starts at 4, so 5 becomes
// 4 + 2 = 6. A page of one pane leaves each index as it is.
const PaneOrderCase kPaneOrderCases[] = {
    {"OnePane", 1, {0, 1, 2, 3}},
    {"FourPanesTwoPages", 4, {0, 2, 1, 3, 4, 6, 5, 7}},
    {"NinePanes", 9, {0, 3, 6, 1, 4, 7, 2, 5, 8}},
    {"SixteenPanes", 16, {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15}},
};

class PaneOrder : public ::testing::TestWithParam<PaneOrderCase> {};

TEST_P(PaneOrder, TransposesEachPageAndIsItsOwnInverse)
{
    const PaneOrderCase &c = GetParam();
    for (size_t i = 0; i < c.expected.size(); ++i) {
        const int index = static_cast<int>(i);
        EXPECT_EQ(PLPublicUtil::sortLiveIndex(index, c.panes), c.expected[i]) << "index " << index;
    }
    // Covers four full pages, past what the table spells out: for 16 panes the indexes 0 to 63.
    // Swapping rows and columns twice must give the index back.
    for (int index = 0; index < 4 * c.panes; ++index) {
        EXPECT_EQ(PLPublicUtil::sortLiveIndex(PLPublicUtil::sortLiveIndex(index, c.panes), c.panes), index);
    }
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits,
// without spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(Live, PaneOrder, ::testing::ValuesIn(kPaneOrderCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PaneOrder, SecondPageAndDegeneratePageSize)
{
    // Row 1, column 2 of a 4 x 4 page becomes row 2, column 1: 2 * 4 + 1 = 9.
    EXPECT_EQ(PLPublicUtil::sortLiveIndex(6, 16), 9);
    EXPECT_EQ(PLPublicUtil::sortLiveIndex(5, 4), 6);
    // A page size of 0 gives the index back unchanged.
    EXPECT_EQ(PLPublicUtil::sortLiveIndex(5, 0), 5) << "no division by zero";
}

// --------------------------------------------------------------------------------------------
class FormChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(375, 667);
        window.show();
        // The checks take only the text, so the warning finds its parent through this shared
        // pointer; toastsOf then looks for the toasts among the window's children.
        AppWindow::setDelegateWindow(&window);
    }
    // The window is a member of the fixture and goes with it, so the shared pointer is cleared
    // first.
    void TearDown() override { AppWindow::setDelegateWindow(nullptr); }

    // The texts of the toasts shown by one call.
    std::vector<QString> toastsOf(const std::function<bool()> &check, bool *result)
    {
        // Deleted at once rather than by deleteLater: a toast left from the case before would be
        // counted for this one.
        qDeleteAll(window.findChildren<WToast *>());
        *result = check();
        std::vector<QString> texts;
        for (WToast *toast : window.findChildren<WToast *>()) {
            texts.push_back(toast->text());
        }
        return texts;
    }

    QWidget window;
};

struct VerifyCase {
    const char *name;
    // Holds a plain check function or a lambda that fixes the field name a password check takes as
    // its second argument.
    std::function<bool(const QString &)> check;
    const char *text;
    bool passes;
    // Null for a case that passes, which must show no toast at all.
    const char *toast; // the one warning shown on failure
};

const std::vector<VerifyCase> &verifyCases()
{
    // Static because the table keeps bare pointers from c_str(): the strings must live as long as
    // the cases. One has exactly the greatest length and passes, the other is one character longer
    // and fails.
    static const std::string longestName(PLVerifyInputUtil::kMaxDeviceNameLength, 'n');
    static const std::string tooLongName(PLVerifyInputUtil::kMaxDeviceNameLength + 1, 'n');
    // Most limits come as pairs, one on each side: ports 1 and 65535 pass while 0 and 65536 fail.
    // Blanks around a port are accepted (" 8000 "), blanks inside it are not ("8 0"), and a number
    // too long for an integer is refused like any other wrong port.
    static const std::vector<VerifyCase> cases = {
        {"AccountEmpty", PLVerifyInputUtil::verifyAccount, "", false, "账号不能为空"},
        {"AccountGiven", PLVerifyInputUtil::verifyAccount, "alice", true, nullptr},
        {"UsernameBlank", PLVerifyInputUtil::verifyUsername, " \t ", false, "用户名不能为空"},
        {"OldPasswordNamed",
         [](const QString &t) { return PLVerifyInputUtil::verifyOldPassword(t, QStringLiteral("旧密码")); }, "", false,
         "旧密码不能为空"},
        {"OldPasswordUnnamed", [](const QString &t) { return PLVerifyInputUtil::verifyOldPassword(t, QString()); }, "",
         false, "密码不能为空"},
        {"NewPasswordEmpty",
         [](const QString &t) { return PLVerifyInputUtil::verifyNewPassword(t, QStringLiteral("新密码")); }, "", false,
         "新密码不能为空"},
        {"NewPasswordLettersOnly",
         [](const QString &t) { return PLVerifyInputUtil::verifyNewPassword(t, QStringLiteral("新密码")); }, "abcdef",
         false, "密码校验"},
        {"NewPasswordGood",
         [](const QString &t) { return PLVerifyInputUtil::verifyNewPassword(t, QStringLiteral("新密码")); }, "abc123",
         true, nullptr},
        {"MobileEmpty", PLVerifyInputUtil::verifyMobile, "", false, "手机号码不能为空"},
        {"MobileWrong", PLVerifyInputUtil::verifyMobile, "12345", false, "手机号码不正确"},
        {"MobileGood", PLVerifyInputUtil::verifyMobile, "13812345678", true, nullptr},
        {"EmailEmpty", PLVerifyInputUtil::verifyEmail, "", false, "邮箱不能为空"},
        {"EmailWrong", PLVerifyInputUtil::verifyEmail, "a@b", false, "邮箱格式不正确"},
        {"EmailGood", PLVerifyInputUtil::verifyEmail, "a@b.cn", true, nullptr},
        {"CodeEmpty", PLVerifyInputUtil::verifyCode, "", false, "验证码不能为空"},
        {"DeviceNameEmpty", PLVerifyInputUtil::verifyDeviceName, "", false, "设备名不能为空"},
        {"DeviceNameLongest", PLVerifyInputUtil::verifyDeviceName, longestName.c_str(), true, nullptr},
        {"DeviceNameTooLong", PLVerifyInputUtil::verifyDeviceName, tooLongName.c_str(), false,
         "设备名不能超过64个字符"},
        {"AddressEmpty", PLVerifyInputUtil::verifyIpAddress, "", false, "地址不能为空"},
        {"AddressAnyForm", PLVerifyInputUtil::verifyIpAddress, "not an address", true, nullptr},
        {"PortEmpty", PLVerifyInputUtil::verifyPort, "", false, "端口不能为空"},
        {"PortSpaces", PLVerifyInputUtil::verifyPort, "   ", false, "端口不能为空"},
        {"PortOne", PLVerifyInputUtil::verifyPort, "1", true, nullptr},
        {"PortHighest", PLVerifyInputUtil::verifyPort, "65535", true, nullptr},
        {"PortZero", PLVerifyInputUtil::verifyPort, "0", false, "端口不正确"},
        {"PortTooHigh", PLVerifyInputUtil::verifyPort, "65536", false, "端口不正确"},
        {"PortLetters", PLVerifyInputUtil::verifyPort, "http", false, "端口不正确"},
        {"PortTrailingLetter", PLVerifyInputUtil::verifyPort, "80x", false, "端口不正确"},
        {"PortInnerSpace", PLVerifyInputUtil::verifyPort, "8 0", false, "端口不正确"},
        {"PortNegative", PLVerifyInputUtil::verifyPort, "-80", false, "端口不正确"},
        {"PortHuge", PLVerifyInputUtil::verifyPort, "99999999999999999999", false, "端口不正确"},
        {"PortSurroundingBlanks", PLVerifyInputUtil::verifyPort, " 8000 ", true, nullptr},
        {"DeviceUserEmpty", PLVerifyInputUtil::verifyDeviceUserName, "", false, "用户名不能为空"},
        {"SerialEmpty", PLVerifyInputUtil::verifySerialNumber, "", false, "注册码不能为空"},
    };
    return cases;
}

TEST_F(FormChecks, EachFailureShowsExactlyItsOwnWarning)
{
    for (const VerifyCase &c : verifyCases()) {
        bool result = false;
        // The table's texts are UTF-8 literals, hence fromUtf8 here and for the expected toast.
        const std::vector<QString> toasts = toastsOf([&] { return c.check(QString::fromUtf8(c.text)); }, &result);
        EXPECT_EQ(result, c.passes) << c.name;
        if (c.toast) {
            // An assertion, not an expectation: front() on an empty list would be undefined. A
            // wrong count therefore ends the loop, and the later cases do not run.
            ASSERT_EQ(toasts.size(), 1u) << c.name;
            EXPECT_EQ(toasts.front(), QString::fromUtf8(c.toast)) << c.name;
        } else {
            EXPECT_TRUE(toasts.empty()) << c.name;
        }
    }
}

TEST(SilentChecks, NumbersAndLettersWithoutToast)
{
    // Blanks around the number and a leading minus are accepted; a letter or an empty text is not.
    EXPECT_TRUE(PLVerifyInputUtil::verifyNumberWithString(QStringLiteral(" -12 ")));
    EXPECT_FALSE(PLVerifyInputUtil::verifyNumberWithString(QStringLiteral("12a")));
    EXPECT_FALSE(PLVerifyInputUtil::verifyNumberWithString(QStringLiteral("")));
    EXPECT_TRUE(PLVerifyInputUtil::verifyCharacterWithString(QStringLiteral("abcXYZ")));
    // 21 letters, refused although each is a letter, while the six above pass: the length counts
    // too.
    EXPECT_FALSE(PLVerifyInputUtil::verifyCharacterWithString(QStringLiteral("abcdefghijklmnopqrstu")));
    EXPECT_TRUE(PLVerifyInputUtil::verifyNumberAndCharacterWithString(QStringLiteral("abc123")));
    // Five characters fail where the same mix with six passes.
    EXPECT_FALSE(PLVerifyInputUtil::verifyNumberAndCharacterWithString(QStringLiteral("abc12")));
}

// --------------------------------------------------------------------------------------------
TEST(Language, ChineseInterfaceOnlyForSimplifiedChinese)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    const struct {
        const char *language;
        bool english;
    } cases[] = {{"zh-Hans-CN", false}, {"zh-Hans", false}, {"zh-Hant", true}, {"en", true}, {"de-DE", true}};
    for (const auto &c : cases) {
        // Stored as a list, the form in which preferred languages are kept; the single entry is
        // thus the first choice.
        defaults.saveObject(QStringList{QLatin1String(c.language)},
                            QLatin1String(PLSettings::kPreferredLanguages.storageKey));
        // "zh-Hant" is Chinese too but gets English: the script decides, not the language alone.
        EXPECT_EQ(PLPublicUtil::showEnglish(), c.english) << c.language;
        EXPECT_EQ(PLPublicUtil::isLocalEnvironment(), !c.english) << c.language;
    }
    defaults.removeObjectForKey(QLatin1String(PLSettings::kPreferredLanguages.storageKey));
}

TEST(CloudHost, NeverEmptyAndHttpsByDefault)
{
    // Model 2 has no host of its own, as the check further down shows, so hostName() has to fall
    // back to another to stay non-empty.
    UserDefaults::standardUserDefaults().saveInteger(2, QLatin1String(PLSettings::kAppModel.storageKey));
    const QString host = PLPublicUtil::hostName();
    EXPECT_FALSE(host.isEmpty());
    EXPECT_TRUE(host.startsWith(QStringLiteral("https://")));
    // QString compares a null and an empty string as equal, so this accepts either.
    EXPECT_EQ(PLPublicUtil::hostNameForAppModel(2), QString());
    EXPECT_NE(PLPublicUtil::hostNameForAppModel(1), PLPublicUtil::hostNameForAppModel(3));
}

// --------------------------------------------------------------------------------------------
class DeviceTime : public ::testing::Test {
protected:
    // Times are turned into text in this zone, so the expected strings hold whatever zone the
    // machine is set to.
    void SetUp() override { SystemEnvironment::setTimeZone(QTimeZone("Asia/Shanghai")); }
    void TearDown() override { SystemEnvironment::reset(); }
};

// Seconds since 1970 in UTC: 03:04:05 in Shanghai, eight hours ahead, is 19:04:05 UTC on January
// 4th.
constexpr int32_t kJan5th2016At030405Shanghai = 1451934245;

TEST_F(DeviceTime, TimeStructTextAndTimestampRoundTrip)
{
    const tagVOLDEXTime t{2016, 1, 5, 3, 4, 5};
    // Month and day carry no leading zero here while the clock does; the Gregorian text made from
    // the timestamp below pads them all ("2016-01-05").
    EXPECT_EQ(PLPublicUtil::getDateStringWithTimeStruct(t), QStringLiteral("2016-1-5 03:04:05"));
    EXPECT_EQ(PLPublicUtil::getTimestampWithTimeStruct(t), kJan5th2016At030405Shanghai);
    const tagVOLDEXTime back = PLPublicUtil::getTimeStructWithTimestamp(kJan5th2016At030405Shanghai);
    // The struct is compared through its text, which covers all six fields at once.
    EXPECT_EQ(PLPublicUtil::getDateStringWithTimeStruct(back), QStringLiteral("2016-1-5 03:04:05"));
    EXPECT_EQ(PLPublicUtil::getGregorianDateStringWithTimeStamp(kJan5th2016At030405Shanghai),
              QStringLiteral("2016-01-05 03:04:05"));
}

TEST_F(DeviceTime, FieldsThatMakeNoDateGiveZeroOrNull)
{
    const tagVOLDEXTime zero{};
    EXPECT_TRUE(PLPublicUtil::isEmptyTimeStruct(zero));
    // Zero stands for "no date", so a caller must not take it for a moment in 1970.
    EXPECT_EQ(PLPublicUtil::getTimestampWithTimeStruct(zero), 0);
    // 2016 is a leap year, yet February ends at 29: a day too many is refused, not carried into
    // March. Hour 24 below is likewise not carried into the next day.
    EXPECT_EQ(PLPublicUtil::getTimestampWithTimeStruct(tagVOLDEXTime{2016, 2, 30, 0, 0, 0}), 0);
    EXPECT_EQ(PLPublicUtil::getTimestampWithTimeStruct(tagVOLDEXTime{2016, 1, 5, 24, 0, 0}), 0);
    EXPECT_FALSE(PLPublicUtil::getDateWithGregorianDateString(QStringLiteral("2016-13-01 00:00:00")).isValid());
    EXPECT_FALSE(PLPublicUtil::getDateWithGregorianDateString(QStringLiteral("yesterday")).isValid());
    // The text is well formed; it is the calendar name that is not accepted, and the result is an
    // invalid date rather than a Gregorian reading.
    EXPECT_FALSE(PLPublicUtil::getDateWithDateString(QStringLiteral("2016-01-05 03:04:05"), QStringLiteral("japanese"))
                     .isValid());
    // A single field other than zero, even the seconds, makes the struct count as filled.
    EXPECT_FALSE(PLPublicUtil::isEmptyTimeStruct(tagVOLDEXTime{0, 0, 0, 0, 0, 1}));
}

TEST_F(DeviceTime, CurrentCalendarNamesAnotherYear)
{
    // The Buddhist year runs 543 ahead of the Gregorian one with the same months and days, so 2016
    // becomes 2559. TearDown's reset takes the calendar back.
    SystemEnvironment::setCurrentCalendar(PLCalendar::calendarWithIdentifier(QLatin1String(PLCalendar::kBuddhist)));
    EXPECT_EQ(PLPublicUtil::getCurCalendarDateStringWithTimeStamp(kJan5th2016At030405Shanghai),
              QStringLiteral("2559-01-05 03:04:05"));
    // The Gregorian text must not follow the current calendar.
    EXPECT_EQ(PLPublicUtil::getGregorianDateStringWithTimeStamp(kJan5th2016At030405Shanghai),
              QStringLiteral("2016-01-05 03:04:05"));
    // The way back: 2559 is read in the current calendar and gives the same timestamp.
    EXPECT_EQ(PLPublicUtil::getDateWithCurCalendarDateString(QStringLiteral("2559-01-05 03:04:05")).toSecsSinceEpoch(),
              kJan5th2016At030405Shanghai);
    EXPECT_EQ(
        PLPublicUtil::getCurCalendarTimeStructWithDate(PLPublicUtil::getDateWithTimestamp(kJan5th2016At030405Shanghai))
            .dwYear,
        2559u);
    // One day written in two calendars must give the same short date.
    EXPECT_EQ(PLPublicUtil::getShortDateWithDateString(QStringLiteral("2016-01-05"), QStringLiteral("gregorian")),
              PLPublicUtil::getShortDateWithCurCalendarDateString(QStringLiteral("2559-01-05")));
    // The fields are in the current calendar, while the text made from them is Gregorian: 2559
    // goes in and 2016 comes out.
    PLDateComponents c;
    c.year = 2559;
    c.month = 1;
    c.day = 5;
    c.hour = 3;
    c.minute = 4;
    c.second = 5;
    EXPECT_EQ(PLPublicUtil::getDateStringwithComponents(c), QStringLiteral("2016-01-05 03:04:05"));
}

// --------------------------------------------------------------------------------------------
TEST(Names, DomainNamesAndTrimming)
{
    // Three characters are too few, although all are letters.
    EXPECT_FALSE(PLPublicUtil::isLegalDomainName(QStringLiteral("abc")));
    // Refused for its dot: the length lies within the range, as the shorter "ab_1-x" and the 63
    // letters below pass.
    EXPECT_FALSE(PLPublicUtil::isLegalDomainName(QStringLiteral("cam.home")));
    EXPECT_TRUE(PLPublicUtil::isLegalDomainName(QStringLiteral("ab_1-x")));
    // 63 characters is the longest name accepted; 64 fails.
    EXPECT_TRUE(PLPublicUtil::isLegalDomainName(QString(63, QLatin1Char('a'))));
    EXPECT_FALSE(PLPublicUtil::isLegalDomainName(QString(64, QLatin1Char('a'))));
    // Blanks and tabs go from both ends only; the space inside the name stays.
    EXPECT_EQ(PLPublicUtil::modifyDeviceName(QStringLiteral(" \tcam 1\t ")), QStringLiteral("cam 1"));
}

TEST(Names, MachineModelNames)
{
    EXPECT_EQ(PLPublicUtil::deviceNameForMachine(QStringLiteral("iPhone7,2")), QStringLiteral("iPhone 6"));
    EXPECT_EQ(PLPublicUtil::deviceNameForMachine(QStringLiteral("iPad4,8")), QStringLiteral("iPad mini 3"));
    EXPECT_EQ(PLPublicUtil::deviceNameForMachine(QStringLiteral("x86_64")), QStringLiteral("Simulator"));
    // An identifier without a known name comes back as it was given, so the result is still usable
    // as a label.
    EXPECT_EQ(PLPublicUtil::deviceNameForMachine(QStringLiteral("aarch64")), QStringLiteral("aarch64"));
    // The answer depends on the machine running the test, so only its presence can be checked.
    EXPECT_FALSE(PLPublicUtil::deviceName().isEmpty());
}

TEST(Names, LogDictionaryIsReadableAndNullWhenEmpty)
{
    // Null and not merely empty, which isNull() tells apart.
    EXPECT_TRUE(PLPublicUtil::logDic({}).isNull());
    const QString text = PLPublicUtil::logDic({{QStringLiteral("name"), QStringLiteral("前门")}});
    // The characters must appear as themselves and not as escape sequences, or the log could not
    // be read.
    EXPECT_TRUE(text.contains(QStringLiteral("前门")));
}

TEST(GuidePictures, PathFollowsScreenAndLanguage)
{
    // The X's are replaced to make a fresh directory, which is deleted with its contents when the
    // test returns.
    QTemporaryDir bundle(apptest::tempRoot() + QStringLiteral("/bundle-XXXXXX"));
    QDir().mkpath(bundle.path() + QStringLiteral("/Guide/iphone5/local"));
    QFile picture(bundle.path() + QStringLiteral("/Guide/iphone5/local/live_guide.png"));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    // Left empty: the lookup goes by the file's path, so no picture data is needed.
    picture.close();
    // The temporary directory becomes the only root, so no picture from elsewhere can satisfy a
    // lookup.
    AppBundle::setResourceRoots({bundle.path()});

    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.saveObject(QStringList{QStringLiteral("zh-Hans-CN")},
                        QLatin1String(PLSettings::kPreferredLanguages.storageKey));
    // Simplified Chinese leads to the "local" folder, the one place where the picture was put.
    EXPECT_EQ(PLPublicUtil::guideImagePathWithName(QStringLiteral("live_guide"), QStringLiteral("png")),
              picture.fileName());
    // The same name and type, but looked up as an intro picture: the one under Guide must not be
    // returned for it.
    EXPECT_TRUE(PLPublicUtil::introImagePathWithName(QStringLiteral("live_guide"), QStringLiteral("png")).isNull());
    defaults.saveObject(QStringList{QStringLiteral("en")}, QLatin1String(PLSettings::kPreferredLanguages.storageKey));
    // The file is still there, but English does not use the "local" folder, so null comes back and
    // not the Chinese picture.
    EXPECT_TRUE(PLPublicUtil::guideImagePathWithName(QStringLiteral("live_guide"), QStringLiteral("png")).isNull());
    EXPECT_TRUE(
        AppBundle::pathForResource(QStringLiteral("../live_guide"), QStringLiteral("png"), QStringLiteral("Guide"))
            .isNull());
    // Cleared so that later lookups do not go to a directory that is about to be deleted.
    AppBundle::setResourceRoots({});
    defaults.removeObjectForKey(QLatin1String(PLSettings::kPreferredLanguages.storageKey));
}

} // namespace
