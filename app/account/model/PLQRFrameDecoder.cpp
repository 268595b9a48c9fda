/*
 * Reads camera frames on one pool thread and posts the texts back through the event loop. A frame
 * first has to win busy_ in pushFrame; the task gives it back after the read, and in between
 * reader_ belongs to that frame alone and needs no lock. crop_ and read_ can change at any moment
 * and are copied under cropMutex_ for each accepted frame.
 */
#include "account/model/PLQRFrameDecoder.h"

#include <QMetaObject>
#include <QVideoFrameFormat>

#include <cstring>

PLQRFrameDecoder::PLQRFrameDecoder(QObject *parent) : QObject(parent)
{
    pool_.setMaxThreadCount(1);
}

PLQRFrameDecoder::~PLQRFrameDecoder()
{
    // The read under way uses reader_ and read_: let it end before they go.
    pool_.waitForDone();
}

void PLQRFrameDecoder::setCrop(const QRectF &crop)
{
    const QMutexLocker lock(&cropMutex_);
    crop_ = crop;
}

void PLQRFrameDecoder::setReadFunction(ReadFunction read)
{
    const QMutexLocker lock(&cropMutex_);
    read_ = std::move(read);
}

bool PLQRFrameDecoder::pushFrame(const QVideoFrame &frame)
{
    bool idle = false;
    // Validity is tested first: an invalid frame must not take busy_, since no task would follow
    // to release it.
    if (!frame.isValid() || !busy_.compare_exchange_strong(idle, true)) {
        dropped_.fetch_add(1);
        return false;
    }
    accepted_.fetch_add(1);
    // Settings are copied now, so that they may change during the read.
    ReadFunction read;
    {
        const QMutexLocker lock(&cropMutex_);
        reader_.setCrop(crop_);
        read = read_;
    }
    pool_.start([this, frame, read = std::move(read)] {
        const QImage image = imageOfFrame(frame);
        QStringList texts;
        if (!image.isNull()) {
            texts = read ? read(image) : reader_.decode(image);
        }
        // Released before the texts are posted, so a slow receiver does not hold back the next
        // frame.
        busy_.store(false);
        QMetaObject::invokeMethod(
            this, [this, texts] { emit decoded(texts); }, Qt::QueuedConnection);
    });
    return true;
}

QImage PLQRFrameDecoder::imageOfFrame(const QVideoFrame &source)
{
    // map needs a non-const frame, so it works on a copy.
    QVideoFrame frame(source);
    switch (frame.pixelFormat()) {
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12:
    case QVideoFrameFormat::Format_YUV422P:
    case QVideoFrameFormat::Format_Y8: {
        // The first plane is the luma: all the reader needs.
        if (!frame.map(QVideoFrame::ReadOnly)) {
            return {};
        }
        const QSize size = frame.size();
        QImage grey(size, QImage::Format_Grayscale8);
        const int stride = frame.bytesPerLine(0);
        const uchar *bits = frame.bits(0);
        // The stride may be larger than the width, so only the visible bytes of each row are
        // copied. Without bits the loop is skipped, but the frame is still unmapped.
        for (int y = 0; bits && y < size.height(); ++y) {
            std::memcpy(grey.scanLine(y), bits + static_cast<qsizetype>(y) * stride, size_t(size.width()));
        }
        frame.unmap();
        return bits ? grey : QImage();
    }
    default:
        return frame.toImage();
    }
}
