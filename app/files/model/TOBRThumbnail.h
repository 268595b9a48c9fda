#pragma once
// Thumbnails of the stored files: a JPEG in the Thumb folder per file, made the first time a grid
// cell shows the file and read from disk ever after. Large ones are scaled towards 50 KiB.

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <functional>
#include <optional>

class QLabel;

struct UIImageTOBR {
    static constexpr int kJpegQuality = 100;     // the highest
    static constexpr qint64 kScaleFromKiB = 101; // a first encoding of this many whole KiB is scaled
    static constexpr float kTargetKiB = 50.0f;   // what the scale aims at

    // The factor a thumbnail's sides are scaled by, given the length of its first encoding: none
    // below kScaleFromKiB whole KiB, else sqrt(50 / KiB) in single precision.
    static std::optional<float> thumbScaleForEncodedLength(qint64 bytes);
    // The size a picture of `size` is drawn at for that factor (whole pixels, at least 1 x 1).
    static QSize scaledThumbSize(QSize size, float scale);

    // JPEG bytes of the image at that quality (0..100); empty when it cannot be encoded.
    static QByteArray jpegData(const QImage &image, int quality);
    // Encodes at kJpegQuality, applies the size rule and writes the result atomically (the file is
    // whole or absent), making the folder when missing. True when the file was written.
    static bool writeThumbToPath(const QImage &image, const QString &path);
    // The clip's first picture, upright; null when it has none.
    static QImage getVideoImage(const QString &path);
};

struct UIImageViewTOBR {
    // True when the thumbnail exists at the end (found, or made now).
    using Completion = std::function<void(bool hasThumb)>;

    // Shows the thumbnail in the view: at once when it exists; otherwise the placeholder (when one is
    // given) now, and the thumbnail once a worker has made it from the stored file (a clip's first
    // picture, or the picture itself). A file without a picture gives none, and the next call tries
    // again. The view is held weakly. `done`, when given, runs on the GUI thread when the call is over.
    static void loadThumbWithThumbPath(QLabel *view, const QString &thumbPath, const QString &filePath, bool videoFlag,
                                       const QPixmap &defaultImage = QPixmap(), Completion done = {});
    // The worker's part, blocking: makes the thumbnail from the stored file. True when written.
    static bool makeThumb(const QString &thumbPath, const QString &filePath, bool videoFlag);
};
