#pragma once
// The string utilities: checks (NSStringVerify), digests (Coding) and the file-name piece of a path
// (TOBR). All are operations without state.

#include <QString>
#include <QVariant>

// Emptiness and pattern checks. Patterns match the whole text.
struct NSStringVerify {
    // True for a null text, or one that is empty after trimming spaces and tabs (not line breaks).
    static bool isEmpty(const QString &text);
    // The same for a loosely typed value: an invalid or null value is empty; a non-text value is not.
    static bool isEmpty(const QVariant &value);
    static bool isMobileNumber(const QString &text);
    static bool isEmail(const QString &text);
    static bool isPassword(const QString &text);
    static bool onlyContainsNumber(const QString &text);
    static bool onlyContainsCharacter(const QString &text);
    // The text with spaces and tabs removed at both ends.
    static QString trimSpacesAndTabs(const QString &text);
};

// Digests as lower-case hexadecimal text.
struct Coding {
    // MD5 of the UTF-8 bytes up to the first zero byte: 32 digits.
    static QString md5String32(const QString &text);
    // Digits 8..23 of md5String32.
    static QString md5String16(const QString &text);
    static QString sha1String(const QString &text);
    static QString getSha256String(const QString &text);
    static QString getSha384String(const QString &text);
    static QString getSha512String(const QString &text);
};

struct TOBR {
    // The text after the last "/" cut before its first "."; an empty text is returned unchanged.
    static QString fileNamePieceWithFileName(const QString &path);
};
