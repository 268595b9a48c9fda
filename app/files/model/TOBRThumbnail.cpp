/*
 * Makes JPEG thumbnails and puts them into labels. A request first looks for the thumbnail file;
 * when it is missing, a background task decodes the source, encodes it, shrinks it if the encoding
 * is long and saves it, then a main thread task loads the saved file into the label. The file on
 * disk is the only thing passed between the two threads.
 */
#include "files/model/TOBRThumbnail.h"

#include "files/model/PLClipAsset.h"
#include "foundation/ThreadHandoff.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QPointer>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

std::optional<float> UIImageTOBR::thumbScaleForEncodedLength(qint64 bytes)
{
    // Whole KiB, rounded down: 103,423 bytes count as 100 and stay unscaled, 103,424 count as 101.
    // At 200 KiB the factor is sqrt(50 / 200) = 0.5, which halves each side and leaves a quarter
    // of the pixels.
    const qint64 kib = bytes / 1024;
    if (kib < kScaleFromKiB) {
        return std::nullopt;
    }
    return std::sqrt(kTargetKiB / static_cast<float>(kib));
}

QSize UIImageTOBR::scaledThumbSize(QSize size, float scale)
{
    // Fractions are cut off, so a 1000 x 1 picture at 0.5 would become 500 x 0; the lower bound
    // makes it 500 x 1.
    const int width = static_cast<int>(static_cast<float>(size.width()) * scale);
    const int height = static_cast<int>(static_cast<float>(size.height()) * scale);
    return {std::max(width, 1), std::max(height, 1)};
}

QByteArray UIImageTOBR::jpegData(const QImage &image, int quality)
{
    if (image.isNull()) {
        return {};
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image)) {
        return {};
    }
    return bytes;
}

bool UIImageTOBR::writeThumbToPath(const QImage &image, const QString &path)
{
    QByteArray bytes = jpegData(image, kJpegQuality);
    if (bytes.isEmpty()) {
        return false;
    }
    if (const std::optional<float> scale = thumbScaleForEncodedLength(bytes.size())) {
        const QImage smaller =
            image.scaled(scaledThumbSize(image.size(), *scale), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The second encoding is kept whatever its length; there is no further round of scaling.
        bytes = jpegData(smaller, kJpegQuality);
        if (bytes.isEmpty()) {
            return false;
        }
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The bytes go to a temporary file that replaces the target on commit, so an early return
    // leaves an existing thumbnail as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QImage UIImageTOBR::getVideoImage(const QString &path)
{
    return PLClipAsset::firstFrame(path);
}

bool UIImageViewTOBR::makeThumb(const QString &thumbPath, const QString &filePath, bool videoFlag)
{
    QImage source;
    if (videoFlag) {
        source = UIImageTOBR::getVideoImage(filePath);
    } else {
        QImageReader reader(filePath);
        source = reader.read();
    }
    if (source.isNull()) {
        return false;
    }
    return UIImageTOBR::writeThumbToPath(source, thumbPath);
}

void UIImageViewTOBR::loadThumbWithThumbPath(QLabel *view, const QString &thumbPath, const QString &filePath,
                                             bool videoFlag, const QPixmap &defaultImage, Completion done)
{
    if (QFileInfo(thumbPath).isFile()) {
        if (view) {
            view->setPixmap(QPixmap(thumbPath));
        }
        // On this path the callback runs before the call returns.
        if (done) {
            done(true);
        }
        return;
    }
    if (view && !defaultImage.isNull()) {
        view->setPixmap(defaultImage);
    }
    QPointer<QLabel> weakView(view);
    NSObjectThreadExtendsMethod::postBackgroundThread([weakView, thumbPath, filePath, videoFlag, done] {
        const bool written = makeThumb(thumbPath, filePath, videoFlag);
        // QPixmap and the label belong to the GUI thread, so the worker passes back just the
        // result. The label may have been deleted meanwhile, which the weak pointer shows; the
        // callback runs even then.
        NSObjectThreadExtendsMethod::postMainThread([weakView, thumbPath, written, done] {
            if (written && weakView) {
                weakView->setPixmap(QPixmap(thumbPath));
            }
            if (done) {
                done(written);
            }
        });
    });
}
