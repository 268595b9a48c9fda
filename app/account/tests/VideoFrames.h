#pragma once
// Camera-like frames for the scanner's tests: a picture laid in the middle of a white frame, in
// a packed RGB format or in a planar YUV one (luma from the grey level, neutral chroma).

#include <QImage>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <cstring>

namespace videoframes {

inline QImage centredOnWhite(const QImage &picture, const QSize &size)
{
    QImage canvas(size, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage((size.width() - picture.width()) / 2, (size.height() - picture.height()) / 2, picture);
    return canvas;
}

inline QVideoFrame frameOf(const QImage &picture, QVideoFrameFormat::PixelFormat format)
{
    QVideoFrame frame(QVideoFrameFormat(picture.size(), format));
    if (!frame.map(QVideoFrame::WriteOnly)) {
        return {};
    }
    if (format == QVideoFrameFormat::Format_BGRA8888) {
        const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height(); ++y) {
            std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), argb.constScanLine(y), size_t(argb.width()) * 4);
        }
    } else {
        const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
        for (int y = 0; y < grey.height(); ++y) {
            std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), grey.constScanLine(y), size_t(grey.width()));
        }
        for (int plane = 1; plane < frame.planeCount(); ++plane) {
            const int rows = format == QVideoFrameFormat::Format_NV12 || format == QVideoFrameFormat::Format_YUV420P
                                 ? (grey.height() + 1) / 2
                                 : grey.height();
            std::memset(frame.bits(plane), 128, size_t(frame.bytesPerLine(plane)) * size_t(rows));
        }
    }
    frame.unmap();
    return frame;
}

} // namespace videoframes
