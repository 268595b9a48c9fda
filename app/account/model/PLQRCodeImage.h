#pragma once
// The share code's payload and its QR image. A code id names files, so only ids of exactly eight
// letters, digits, "-" or "_" are ever turned into a path; every other id is refused.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace qrcodeimage {

inline constexpr int kImageSide = 300;  // pixels
inline constexpr int kQuietModules = 3; // margin around the symbol, in modules
inline constexpr int kQridLength = 8;
inline constexpr const char *kFolderName = "QRCodeImage";

// Exactly eight of A-Z, a-z, 0-9, "-", "_".
bool isValidQrid(const QString &qrid);
// {"type":"share","qrid":"<qrid>"}
QString sharePayload(const QString &qrid);
// Documents/QRCodeImage (created when missing).
QString folderPath();
// "<qrid>.png"
QString pngFileName(const QString &qrid);
// The PNG's full path; none for an id that is not valid.
std::optional<QString> pngPath(const QString &qrid);
// The payload as a QR symbol (smallest version, level L, 8-bit mode) drawn in black on a
// transparent 300 x 300 picture with a three-module margin; a null image when encoding fails.
QImage renderQRCode(const QString &payload);
// The PNG bytes of renderQRCode.
QByteArray qrCodePng(const QString &payload);
// Writes the bytes to the path atomically; false on failure.
bool writeFileAtomically(const QString &path, const QByteArray &bytes);

} // namespace qrcodeimage
