#pragma once
// One check per form field. A failed check shows its own warning toast (exactly one) and returns
// false; checks run in the order given and the first failure decides the text.

#include <QString>

struct PLVerifyInputUtil {
    static constexpr int kMinPort = 1;
    static constexpr int kMaxPort = 65535;
    // The longest device name a device form stores (the name fields stop typing there too).
    static constexpr int kMaxDeviceNameLength = 64;

    static bool verifyAccount(const QString &text);
    static bool verifyUsername(const QString &text);
    // Empty: "<name>不能为空"; a null name reads "密码".
    static bool verifyOldPassword(const QString &text, const QString &name);
    // Empty as verifyOldPassword; then the password rule ("密码校验").
    static bool verifyNewPassword(const QString &text, const QString &name);
    static bool verifyMobile(const QString &text);
    static bool verifyEmail(const QString &text);
    static bool verifyCode(const QString &text);
    // Not empty; at most kMaxDeviceNameLength characters.
    static bool verifyDeviceName(const QString &text);
    static bool verifyIpAddress(const QString &text);
    // Not empty; then a whole decimal number (surrounding blanks allowed) in 1..65535.
    static bool verifyPort(const QString &text);
    static bool verifyDeviceUserName(const QString &text);
    static bool verifySerialNumber(const QString &text);

    // Checks without a toast.
    // One integer (optional sign, blanks around it) and nothing else.
    static bool verifyNumberWithString(const QString &text);
    static bool verifyCharacterWithString(const QString &text);
    static bool verifyNumberAndCharacterWithString(const QString &text);
};
