/*
 * Finds the codes in a picture and returns their texts. decode cuts the picture to the crop, turns
 * that part into 8-bit grey, packs its rows and passes them to the ZBar scanner that the object
 * owns from construction to destruction. The scanner and the crop are kept between calls, so one
 * reader serves one decode at a time.
 */
#include "account/model/PLQRCodeReader.h"

#include <zbar.h>

#include <QPainter>

#include <algorithm>
#include <cmath>

PLQRCodeReader::PLQRCodeReader() : scanner_(new zbar::ImageScanner)
{
    scanner_->set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
    // ZBAR_NONE above addresses all symbologies at once, so this exception has to come after it or
    // it would be switched on again.
    scanner_->set_config(zbar::ZBAR_I25, zbar::ZBAR_CFG_ENABLE, 0);
}

PLQRCodeReader::~PLQRCodeReader()
{
    delete scanner_;
}

QRect PLQRCodeReader::cropRect(const QRectF &crop, const QSize &size)
{
    // A NaN or infinite edge counts as 0; the cast of a NaN to int further down would be
    // undefined.
    const auto clamp = [](double v) { return std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0); };
    const double left = clamp(crop.left());
    const double top = clamp(crop.top());
    const double right = clamp(crop.left() + crop.width());
    const double bottom = clamp(crop.top() + crop.height());
    // Rounding outwards keeps partly covered pixels: a width of 101 with edges 0.25 and 0.75 gives
    // 25 and 76, so columns 25 to 75.
    const int x0 = static_cast<int>(std::floor(left * size.width()));
    const int y0 = static_cast<int>(std::floor(top * size.height()));
    const int x1 = static_cast<int>(std::ceil(right * size.width()));
    const int y1 = static_cast<int>(std::ceil(bottom * size.height()));
    if (x1 <= x0 || y1 <= y0) {
        return {};
    }
    // QRect's second corner is inclusive, hence the minus one.
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}

QImage PLQRCodeReader::toGray(const QImage &image)
{
    if (!image.hasAlphaChannel()) {
        return image.convertToFormat(QImage::Format_Grayscale8);
    }
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

QStringList PLQRCodeReader::decode(const QImage &image)
{
    if (image.isNull()) {
        return {};
    }
    const QRect area = cropRect(crop_, image.size());
    if (area.isEmpty()) {
        return {};
    }
    const QImage gray = toGray(area == image.rect() ? image : image.copy(area));
    // ZBar wants the rows packed without padding.
    QByteArray packed(static_cast<qsizetype>(gray.width()) * gray.height(), Qt::Uninitialized);
    // QImage pads each row to four bytes, so a row of 101 pixels takes 104 and one block copy
    // would skew the picture.
    for (int y = 0; y < gray.height(); ++y) {
        std::copy_n(gray.constScanLine(y), gray.width(), packed.data() + static_cast<qsizetype>(y) * gray.width());
    }
    zbar::Image frame(static_cast<unsigned>(gray.width()), static_cast<unsigned>(gray.height()), "Y800",
                      packed.constData(), static_cast<unsigned long>(packed.size()));
    QStringList texts;
    if (scanner_->scan(frame) > 0) {
        for (auto symbol = frame.symbol_begin(); symbol != frame.symbol_end(); ++symbol) {
            const std::string data = symbol->get_data();
            texts << QString::fromUtf8(data.data(), static_cast<qsizetype>(data.size()));
        }
    }
    // frame only points at packed, so it lets go of the buffer here.
    frame.set_data(nullptr, 0);
    return texts;
}

QStringList PLQRCodeReader::decodeImage(const QImage &image)
{
    PLQRCodeReader reader;
    return reader.decode(image);
}
