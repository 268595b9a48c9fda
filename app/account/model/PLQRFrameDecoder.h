#pragma once
// Camera frames to code texts, off the GUI thread. One frame is read at a time: a frame that
// arrives while the previous one is still being read is dropped, never queued, so a slow reader
// always works on a recent picture and memory stays flat. Results come back on the decoder's
// thread through decoded().

#include "account/model/PLQRCodeReader.h"

#include <QMutex>
#include <QObject>
#include <QRectF>
#include <QStringList>
#include <QThreadPool>
#include <QVideoFrame>

#include <atomic>
#include <functional>

class PLQRFrameDecoder : public QObject {
    Q_OBJECT

public:
    // Reads a picture; by default a PLQRCodeReader with the decoder's crop.
    using ReadFunction = std::function<QStringList(const QImage &)>;

    explicit PLQRFrameDecoder(QObject *parent = nullptr);
    ~PLQRFrameDecoder() override;

    // Unit coordinates of the frame, clamped to it; takes effect from the next accepted frame.
    void setCrop(const QRectF &crop);
    void setReadFunction(ReadFunction read);

    // Starts reading frame unless a read is under way; false when the frame was dropped. Any
    // thread may push.
    bool pushFrame(const QVideoFrame &frame);

    bool isBusy() const { return busy_.load(); }
    int acceptedFrames() const { return accepted_.load(); }
    int droppedFrames() const { return dropped_.load(); }
    // Blocks until the read under way, if any, has finished.
    void waitForIdle() { pool_.waitForDone(); }

    // The frame as a picture the reader takes: the luma plane as 8-bit grey where the frame has
    // one, any other format converted.
    static QImage imageOfFrame(const QVideoFrame &frame);

signals:
    // The texts of one read frame, empty when the frame held no code.
    void decoded(const QStringList &texts);

private:
    PLQRCodeReader reader_;
    ReadFunction read_;
    QMutex cropMutex_; // crop_ and read_
    QRectF crop_{0, 0, 1, 1};
    std::atomic<bool> busy_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> dropped_{0};
    QThreadPool pool_;
};
