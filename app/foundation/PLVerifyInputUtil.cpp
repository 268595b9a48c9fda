/*
 * Form checks built from the NSStringVerify rules and a few local patterns. Blank text is tested
 * first and ends the check, so a later format or range test cannot raise a second warning. fail
 * shows the localized text and returns false, which lets a check end in one conditional
 * expression. The last three checks bypass fail and just give the result.
 */
#include "foundation/PLVerifyInputUtil.h"

#include "foundation/PLStringUtil.h"
#include "foundation/PLLocalization.h"
#include "foundation/widgets/TOBRToast.h"

#include <QRegularExpression>

namespace {
bool fail(const char *key)
{
    TOBRToast::showWarnWithText(PLLocalizedString(key));
    return false;
}

bool notEmpty(const QString &text, const char *key)
{
    return NSStringVerify::isEmpty(text) ? fail(key) : true;
}

bool passwordNotEmpty(const QString &text, const QString &name)
{
    if (!NSStringVerify::isEmpty(text)) {
        return true;
    }
    // Only a null name takes the default word; an empty one is used as given, and the warning then
    // has nothing before its second half.
    const QString field = name.isNull() ? PLLocalizedString("密码") : name;
    TOBRToast::showWarnWithText(QStringLiteral("%1%2").arg(field, PLLocalizedString("不能为空")));
    return false;
}

bool matchesWholeText(const QString &text, const char *pattern)
{
    // The anchoring makes a pattern cover the whole text even when it has no ^ and $ of its own,
    // as in verifyNumberWithString.
    const QRegularExpression re(QRegularExpression::anchoredPattern(QLatin1String(pattern)));
    return re.match(text).hasMatch();
}
} // namespace

bool PLVerifyInputUtil::verifyAccount(const QString &text)
{
    return notEmpty(text, "账号不能为空");
}
bool PLVerifyInputUtil::verifyUsername(const QString &text)
{
    return notEmpty(text, "用户名不能为空");
}

bool PLVerifyInputUtil::verifyOldPassword(const QString &text, const QString &name)
{
    // Tested only for being filled in, so an old password that the rule for new ones refuses can
    // still be entered.
    return passwordNotEmpty(text, name);
}

bool PLVerifyInputUtil::verifyNewPassword(const QString &text, const QString &name)
{
    if (!passwordNotEmpty(text, name)) {
        return false;
    }
    return NSStringVerify::isPassword(text) ? true : fail("密码校验");
}

bool PLVerifyInputUtil::verifyMobile(const QString &text)
{
    if (!notEmpty(text, "手机号码不能为空")) {
        return false;
    }
    return NSStringVerify::isMobileNumber(text) ? true : fail("手机号码不正确");
}

bool PLVerifyInputUtil::verifyEmail(const QString &text)
{
    if (!notEmpty(text, "邮箱不能为空")) {
        return false;
    }
    return NSStringVerify::isEmail(text) ? true : fail("邮箱格式不正确");
}

bool PLVerifyInputUtil::verifyCode(const QString &text)
{
    return notEmpty(text, "验证码不能为空");
}
bool PLVerifyInputUtil::verifyDeviceName(const QString &text)
{
    if (!notEmpty(text, "设备名不能为空")) {
        return false;
    }
    // size() counts UTF-16 units, so a character above U+FFFF uses two of the 64.
    return text.size() <= kMaxDeviceNameLength ? true : fail("设备名不能超过64个字符");
}
bool PLVerifyInputUtil::verifyIpAddress(const QString &text)
{
    return notEmpty(text, "地址不能为空");
}

bool PLVerifyInputUtil::verifyPort(const QString &text)
{
    if (!notEmpty(text, "端口不能为空")) {
        return false;
    }
    // The whole text must be the number: "80x" or "8 0" is not a port.
    const QString digits = text.trimmed();
    // Ten digits at most keep the value well inside qlonglong; leading zeros are accepted, so 0080
    // reads as 80.
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,10}$"));
    if (!number.match(digits).hasMatch()) {
        return fail("端口不正确");
    }
    const qlonglong value = digits.toLongLong();
    // 0 and 65536 pass the digit test and are refused here, with the same warning.
    return (value >= kMinPort && value <= kMaxPort) ? true : fail("端口不正确");
}

bool PLVerifyInputUtil::verifyDeviceUserName(const QString &text)
{
    return notEmpty(text, "用户名不能为空");
}
bool PLVerifyInputUtil::verifySerialNumber(const QString &text)
{
    return notEmpty(text, "注册码不能为空");
}

bool PLVerifyInputUtil::verifyNumberWithString(const QString &text)
{
    // Blanks may surround the number but not split it: " +5 " passes, "+ 5" and an empty text
    // fail.
    return matchesWholeText(text.trimmed(), "[+-]?[0-9]+");
}

bool PLVerifyInputUtil::verifyCharacterWithString(const QString &text)
{
    return matchesWholeText(text, "^[A-Za-z]{1,20}$");
}

bool PLVerifyInputUtil::verifyNumberAndCharacterWithString(const QString &text)
{
    // Any mix of letters and digits will do, so abcdef passes here although isPassword refuses it.
    return matchesWholeText(text, "^[A-Za-z0-9]{6,20}$");
}
