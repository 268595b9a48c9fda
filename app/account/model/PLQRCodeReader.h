#pragma once
// Reading codes from pictures with ZBar: every symbology it reads by default but Interleaved 2 of 5.
// A picture with transparency is laid on white first (a transparent background would read as black).

#include <QImage>
#include <QRectF>
#include <QStringList>

namespace zbar {
class ImageScanner;
}

class PLQRCodeReader {
public:
    PLQRCodeReader();
    ~PLQRCodeReader();
    PLQRCodeReader(const PLQRCodeReader &) = delete;
    PLQRCodeReader &operator=(const PLQRCodeReader &) = delete;

    // Only the part of the picture inside crop (unit coordinates, clamped to the picture) is read.
    void setCrop(const QRectF &crop) { crop_ = crop; }
    QRectF crop() const { return crop_; }

    // The texts of the symbols found, in ZBar's order; empty when there is none.
    QStringList decode(const QImage &image);
    // One reader for one picture.
    static QStringList decodeImage(const QImage &image);
    // The crop's pixels in a picture of that size (empty when they do not meet).
    static QRect cropRect(const QRectF &crop, const QSize &size);
    // The picture over white, as 8-bit grey.
    static QImage toGray(const QImage &image);

private:
    zbar::ImageScanner *scanner_;
    QRectF crop_{0, 0, 1, 1};
};
