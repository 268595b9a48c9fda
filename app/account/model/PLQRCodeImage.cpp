/*
 * Builds the text of a share code, draws it as a QR picture and writes pictures to disk. qrCodePng
 * takes a payload through renderQRCode to PNG bytes, which writeFileAtomically can store at the
 * path from pngPath. Nothing is kept between calls. Failures come back as an empty optional, a
 * null image, empty bytes or false.
 */
#include "account/model/PLQRCodeImage.h"

#include "foundation/TOBRFileUtil.h"

#include <qrencode.h>

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QSaveFile>

#include <memory>

namespace qrcodeimage {

bool isValidQrid(const QString &qrid)
{
    if (qrid.size() != kQridLength) {
        return false;
    }
    for (const QChar c : qrid) {
        const char16_t u = c.unicode();
        const bool ok =
            (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-' || u == u'_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

QString sharePayload(const QString &qrid)
{
    // The id goes in unescaped, so it must hold no quote or backslash; ids that pass isValidQrid
    // have neither.
    return QStringLiteral("{\"type\":\"share\",\"qrid\":\"%1\"}").arg(qrid);
}

QString folderPath()
{
    const QString path = TOBRFileUtil::documentsPath() + QLatin1Char('/') + QLatin1String(kFolderName);
    // mkpath also succeeds when the folder exists, so it can run on every call.
    QDir().mkpath(path);
    return path;
}

QString pngFileName(const QString &qrid)
{
    return qrid + QStringLiteral(".png");
}

std::optional<QString> pngPath(const QString &qrid)
{
    if (!isValidQrid(qrid)) {
        return std::nullopt;
    }
    return folderPath() + QLatin1Char('/') + pngFileName(qrid);
}

QImage renderQRCode(const QString &payload)
{
    const QByteArray utf8 = payload.toUtf8();
    // Version 0 lets the library pick the smallest symbol, and the final 1 keeps upper and lower
    // case apart. The result is allocated by the C library and must be released with QRcode_free,
    // hence the custom deleter.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
    if (!code) {
        return {};
    }
    QImage image(kImageSide, kImageSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const int n = code->width;
    // The side is fractional. A payload with an eight-character id has 34 bytes, which at level L
    // needs a symbol 29 modules wide: 300 / (29 + 6) is about 8.57 pixels per module.
    const float module = static_cast<float>(kImageSide) / static_cast<float>(n + 2 * kQuietModules);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // Only the lowest bit tells dark from light; the others describe the module's role.
            // The data runs row by row, so i gives the y position and j the x position.
            if ((code->data[i * n + j] & 1) != 0) {
                painter.drawRect(QRectF(module * static_cast<float>(j + kQuietModules),
                                        module * static_cast<float>(i + kQuietModules), module, module));
            }
        }
    }
    return image;
}

QByteArray qrCodePng(const QString &payload)
{
    const QImage image = renderQRCode(payload);
    if (image.isNull()) {
        return {};
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // The result needs no check here: QSaveFile remembers a failed write, and commit then returns
    // false and leaves an existing file at the path untouched.
    file.write(bytes);
    return file.commit();
}

} // namespace qrcodeimage
