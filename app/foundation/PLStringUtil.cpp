/*
 * Text checks, digests and a path helper that keep nothing between calls. The pattern checks first
 * turn away blank text through isEmpty, then hand the untrimmed text to matchesWhole, so blanks at
 * the ends are part of what is matched. The digests take the UTF-8 bytes of the text and share
 * hexDigest.
 */
#include "foundation/PLStringUtil.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace {
bool isSpaceOrTab(QChar c)
{
    // Separator_Space covers the no-break and ideographic spaces as well as the plain one; a line
    // feed is a control character and stays.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool matchesWhole(const QString &text, const QString &pattern)
{
    // anchoredPattern ties the match to both ends, where a bare $ would also match before a final
    // line feed. With the Unicode option \w and \d accept letters and digits of other scripts,
    // while [0-9] stays ASCII.
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern),
                                QRegularExpression::UseUnicodePropertiesOption);
    return re.match(text).hasMatch();
}

QString hexDigest(const QByteArray &bytes, QCryptographicHash::Algorithm algorithm)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, algorithm).toHex());
}
} // namespace

QString NSStringVerify::trimSpacesAndTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text.at(begin))) {
        ++begin;
    }
    // For a text of blanks alone the first loop has moved begin up to end, so this one does not
    // run and the result has length 0.
    while (end > begin && isSpaceOrTab(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

bool NSStringVerify::isEmpty(const QString &text)
{
    return text.isNull() || trimSpacesAndTabs(text).isEmpty();
}

bool NSStringVerify::isEmpty(const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        return true;
    }
    if (value.typeId() == QMetaType::QString) {
        return isEmpty(value.toString());
    }
    return false;
}

bool NSStringVerify::isMobileNumber(const QString &text)
{
    return !isEmpty(text) && matchesWhole(text, QStringLiteral("^[1][34578][0-9]{9}$"));
}

bool NSStringVerify::isEmail(const QString &text)
{
    // The lookahead checks the shape of the address; .{0,64} then limits its whole length.
    return !isEmpty(text) &&
           matchesWhole(text, QStringLiteral("^(?=\\w+([-+.']\\w+)*@\\w+([-.]\\w+)*\\.\\w+([-.]\\w+)*$).{0,64}$"));
}

bool NSStringVerify::isPassword(const QString &text)
{
    // Needs 6 to 20 characters, with either a digit and a letter or at least one character outside
    // A-Z, a-z and 0-9: abc123 and abcde_ pass, abcdef and 123456 fail.
    return !isEmpty(text) &&
           matchesWhole(text, QStringLiteral("(?=^.{6,20}$)((?=.*\\d)(?=.*[A-Za-z])|(?=.*\\d)(?=.*[^A-Za-z0-9])|"
                                             "(?=.*[^A-Za-z0-9]))^.*"));
}

bool NSStringVerify::onlyContainsNumber(const QString &text)
{
    return !isEmpty(text) && matchesWhole(text, QStringLiteral("^[0-9]+$"));
}

bool NSStringVerify::onlyContainsCharacter(const QString &text)
{
    return !isEmpty(text) && matchesWhole(text, QStringLiteral("^[A-Za-z]+$"));
}

QString Coding::md5String32(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0) {
        bytes.truncate(zero);
    }
    return hexDigest(bytes, QCryptographicHash::Md5);
}

QString Coding::md5String16(const QString &text)
{
    return md5String32(text).mid(8, 16);
}

QString Coding::sha1String(const QString &text)
{
    return hexDigest(text.toUtf8(), QCryptographicHash::Sha1);
}

QString Coding::getSha256String(const QString &text)
{
    return hexDigest(text.toUtf8(), QCryptographicHash::Sha256);
}

QString Coding::getSha384String(const QString &text)
{
    return hexDigest(text.toUtf8(), QCryptographicHash::Sha384);
}

QString Coding::getSha512String(const QString &text)
{
    return hexDigest(text.toUtf8(), QCryptographicHash::Sha512);
}

QString TOBR::fileNamePieceWithFileName(const QString &path)
{
    if (NSStringVerify::isEmpty(path)) {
        return path;
    }
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // The first dot counts, not the last: "/a/b.tar.gz" gives "b", and ".conf" gives an empty
    // text.
    const qsizetype dot = last.indexOf(QLatin1Char('.'));
    return dot >= 0 ? last.left(dot) : last;
}
